#include <windows.h>

#include "platform/clock.h"
#include "precise_wait.h"
#include "system_library.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace platform {

namespace win32 {
namespace {

using TimePeriodFn = UINT(WINAPI*)(UINT);

// timeBeginPeriod and timeEndPeriod; Winmm is no KnownDLL, so it comes from
// the system folder at run time.
struct TimePeriod {
  TimePeriodFn begin = nullptr;
  TimePeriodFn end = nullptr;
  TimePeriod() {
    HMODULE winmm = LoadSystemLibrary("Winmm.dll");
    if (winmm == nullptr) return;
    begin = reinterpret_cast<TimePeriodFn>(reinterpret_cast<void (*)()>(::GetProcAddress(winmm, "timeBeginPeriod")));
    end = reinterpret_cast<TimePeriodFn>(reinterpret_cast<void (*)()>(::GetProcAddress(winmm, "timeEndPeriod")));
    if (begin == nullptr || end == nullptr) begin = end = nullptr;
  }
};

TimePeriod& Multimedia() {
  static TimePeriod period;
  return period;
}

// One high-resolution timer per thread, made at the thread's first wait;
// null where the system has none (before Windows 10 1803 the flag is refused).
class ThreadTimer {
 public:
  ThreadTimer()
      : handle_(::CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS)) {}
  ~ThreadTimer() {
    if (handle_ != nullptr) ::CloseHandle(handle_);
  }
  ThreadTimer(const ThreadTimer&) = delete;
  ThreadTimer& operator=(const ThreadTimer&) = delete;
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

HANDLE TimerOfThisThread() {
  thread_local ThreadTimer timer;
  return timer.get();
}

bool WaitOnTimer(HANDLE timer, std::uint32_t ms, bool alertable) {
  LARGE_INTEGER due;
  due.QuadPart = -static_cast<LONGLONG>(ms) * 10000;  // relative, in 100 ns
  if (!::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  const DWORD result = ::WaitForSingleObjectEx(timer, INFINITE, alertable ? TRUE : FALSE);
  if (result == WAIT_IO_COMPLETION) ::CancelWaitableTimer(timer);
  return result == WAIT_OBJECT_0 || result == WAIT_IO_COMPLETION;
}

}  // namespace

WaitMechanism BestWaitMechanism() {
  if (Multimedia().begin != nullptr) return WaitMechanism::RaisedResolution;
  if (TimerOfThisThread() != nullptr) return WaitMechanism::HighResolutionTimer;
  return WaitMechanism::PlainSleep;
}

const char* WaitMechanismName(WaitMechanism mechanism) {
  switch (mechanism) {
    case WaitMechanism::HighResolutionTimer:
      return "high-resolution waitable timer";
    case WaitMechanism::RaisedResolution:
      return "Sleep with the timer resolution raised to 1 ms";
    case WaitMechanism::PlainSleep:
      return "plain Sleep";
  }
  return "?";
}

bool WaitWith(WaitMechanism mechanism, std::uint32_t ms, bool alertable) {
  switch (mechanism) {
    case WaitMechanism::HighResolutionTimer: {
      const HANDLE timer = TimerOfThisThread();
      return timer != nullptr && WaitOnTimer(timer, ms, alertable);
    }
    case WaitMechanism::RaisedResolution: {
      TimePeriod& period = Multimedia();
      if (period.begin == nullptr) return false;
      // Raised for this wait alone: the system's timer goes back to its
      // power-saving default between waits and after the run.
      const bool raised = period.begin(1) == 0;
      ::SleepEx(ms, alertable ? TRUE : FALSE);
      if (raised) period.end(1);
      return true;
    }
    case WaitMechanism::PlainSleep:
      ::SleepEx(ms, alertable ? TRUE : FALSE);
      return true;
  }
  return false;
}

}  // namespace win32

namespace {

class Win32Clock final : public Clock {
 public:
  void Sleep(std::uint32_t ms) override { Wait(ms, false); }
  void SleepAlertable(std::uint32_t ms) override { Wait(ms, true); }
  std::uint64_t NowMs() override { return ::GetTickCount64(); }

 private:
  static void Wait(std::uint32_t ms, bool alertable) {
    // 0 gives up the rest of the time slice; no timer is finer than that.
    if (ms == 0 || ms == INFINITE) {
      ::SleepEx(ms, alertable ? TRUE : FALSE);
      return;
    }
    if (!win32::WaitWith(win32::BestWaitMechanism(), ms, alertable)) ::SleepEx(ms, alertable ? TRUE : FALSE);
  }
};

}  // namespace

Clock& SystemClock() {
  static Win32Clock clock;
  return clock;
}

}  // namespace platform
