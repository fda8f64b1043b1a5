// Clock and sleep. Replaceable so tests can observe or skip the waits.
#pragma once

#include <cstdint>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Blocks the calling thread for ms milliseconds.
  virtual void Sleep(std::uint32_t ms) = 0;
  // An alertable sleep (queued completion routines may run meanwhile).
  virtual void SleepAlertable(std::uint32_t ms) = 0;
  // Monotonic milliseconds since an arbitrary start.
  virtual std::uint64_t NowMs() = 0;
  // Calendar time in whole seconds since 1970, as the runtime's time() gives it.
  virtual std::int64_t EpochSeconds();
};

// The process-wide clock: the system's own unless a test overrides it.
Clock& CurrentClock();

// Installs another clock for the lifetime of the object.
class ScopedClockOverride {
 public:
  explicit ScopedClockOverride(Clock& clock);
  ~ScopedClockOverride();
  ScopedClockOverride(const ScopedClockOverride&) = delete;
  ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

 private:
  Clock* previous_;
};

}  // namespace platform
