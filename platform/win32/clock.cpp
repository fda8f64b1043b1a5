#include <windows.h>

#include "platform/clock.h"

namespace platform {
namespace {

class Win32Clock final : public Clock {
 public:
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
  void SleepAlertable(std::uint32_t ms) override { ::SleepEx(ms, TRUE); }
  std::uint64_t NowMs() override { return ::GetTickCount64(); }
};

}  // namespace

Clock& SystemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace platform
