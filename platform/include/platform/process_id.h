// The running process's identifier. Replaceable so a test can fix what is
// derived from it (the LED test's seed).
#pragma once

#include <cstdint>

namespace platform {

class ProcessIdSource {
 public:
  virtual ~ProcessIdSource() = default;
  virtual std::uint32_t CurrentProcessId() = 0;
};

// The process-wide source: the system's own unless a test overrides it.
ProcessIdSource& CurrentProcessIdSource();

// Installs another source for the lifetime of the object.
class ScopedProcessIdOverride {
 public:
  explicit ScopedProcessIdOverride(ProcessIdSource& source);
  ~ScopedProcessIdOverride();
  ScopedProcessIdOverride(const ScopedProcessIdOverride&) = delete;
  ScopedProcessIdOverride& operator=(const ScopedProcessIdOverride&) = delete;

 private:
  ProcessIdSource* previous_;
};

}  // namespace platform
