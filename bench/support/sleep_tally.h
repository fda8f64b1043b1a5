// A clock for benchmarks: forwards to another clock and adds up every sleep
// asked for, so a run's wall time can be set against its mandated waits.
#pragma once

#include <cstdint>

#include "platform/clock.h"

class SleepTally : public platform::Clock {
 public:
  explicit SleepTally(platform::Clock& real) : real_(real) {}
  void Sleep(std::uint32_t ms) override {
    total += ms;
    real_.Sleep(ms);
  }
  void SleepAlertable(std::uint32_t ms) override {
    total += ms;
    real_.SleepAlertable(ms);
  }
  std::uint64_t NowMs() override { return real_.NowMs(); }
  std::uint64_t total = 0;

 private:
  platform::Clock& real_;
};
