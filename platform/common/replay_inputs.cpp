#include "platform/replay_inputs.h"

#ifdef TLV_REPLAY_INPUTS

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/process_id.h"

namespace platform {
namespace {

// Whole numbers in [min, max] separated by commas, nothing else.
bool ParseList(const char* text, long long min, long long max, std::vector<long long>& out) {
  out.clear();
  const char* p = text;
  for (;;) {
    bool negative = false;
    if (*p == '-') negative = true, ++p;
    if (*p < '0' || *p > '9') return false;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
      if (value > (max + 1) / 10 + 1) return false;
      value = value * 10 + (*p - '0');
    }
    if (negative) value = -value;
    if (value < min || value > max) return false;
    out.push_back(value);
    if (*p == '\0') return true;
    if (*p++ != ',') return false;
  }
}

bool ListFrom(const char* name, long long min, long long max, std::vector<long long>& out) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  if (ParseList(text, min, max, out)) return true;
  std::fprintf(stderr, "TlvISP: %s ignored: not a list of whole numbers in range\n", name);
  std::fflush(stderr);
  return false;
}

// Gives out values in order, then asks fallback.
class Given {
 public:
  explicit Given(std::vector<long long> values) : values_(std::move(values)) {}
  bool Next(long long& out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (next_ >= values_.size()) return false;
    out = values_[next_++];
    return true;
  }

 private:
  std::mutex mutex_;
  std::vector<long long> values_;
  std::size_t next_ = 0;
};

class ReplayClock : public Clock {
 public:
  ReplayClock(Clock& inner, std::vector<long long> values) : inner_(inner), given_(std::move(values)) {}
  void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
  void SleepAlertable(std::uint32_t ms) override { inner_.SleepAlertable(ms); }
  std::uint64_t NowMs() override { return inner_.NowMs(); }
  std::int64_t EpochSeconds() override {
    long long value = 0;
    return given_.Next(value) ? static_cast<std::int64_t>(value) : inner_.EpochSeconds();
  }

 private:
  Clock& inner_;
  Given given_;
};

class ReplayProcessId : public ProcessIdSource {
 public:
  ReplayProcessId(ProcessIdSource& inner, std::vector<long long> values) : inner_(inner), given_(std::move(values)) {}
  std::uint32_t CurrentProcessId() override {
    long long value = 0;
    return given_.Next(value) ? static_cast<std::uint32_t>(value) : inner_.CurrentProcessId();
  }

 private:
  ProcessIdSource& inner_;
  Given given_;
};

ScopedClockOverride* g_clockGiven = nullptr;
ScopedProcessIdOverride* g_processIdGiven = nullptr;

}  // namespace

void InstallReplayInputs() {
  // Installed before anything reads them and never destroyed: a thread still
  // running at exit may read the clock.
  std::vector<long long> values;
  if (ListFrom("TLVISP_REPLAY_EPOCH", -(1LL << 50), 1LL << 50, values))
    g_clockGiven = new ScopedClockOverride(*new ReplayClock(CurrentClock(), values));
  if (ListFrom("TLVISP_REPLAY_PID", 0, 0xFFFFFFFFLL, values))
    g_processIdGiven = new ScopedProcessIdOverride(*new ReplayProcessId(CurrentProcessIdSource(), values));
}

}  // namespace platform

#else

namespace platform {

void InstallReplayInputs() {}

}  // namespace platform

#endif
