// Measures waits of 10 ms (the music mode's report pace) and 20 ms (the I2C
// pause) as the program's clock makes them, and as each mechanism of the
// system makes them, timed with the performance counter.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/clock.h"
#include "precise_wait.h"

namespace {

using platform::win32::WaitMechanism;

struct Figures {
  double mean = 0;
  double median = 0;
  double min = 0;
  double max = 0;
};

double Now(const LARGE_INTEGER& frequency) {
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

template <typename Wait>
Figures Measure(int waits, Wait wait) {
  LARGE_INTEGER frequency;
  ::QueryPerformanceFrequency(&frequency);
  std::vector<double> lasted;
  for (int i = 0; i < waits; ++i) {
    const double start = Now(frequency);
    wait();
    lasted.push_back(Now(frequency) - start);
  }
  Figures f;
  std::sort(lasted.begin(), lasted.end());
  f.min = lasted.front();
  f.max = lasted.back();
  f.median = lasted[lasted.size() / 2];
  for (double d : lasted) f.mean += d;
  f.mean /= static_cast<double>(lasted.size());
  return f;
}

void Print(const char* what, unsigned ms, const Figures& f) {
  std::printf("  %-46s %2u ms: median %6.2f ms, mean %6.2f, min %6.2f, max %6.2f\n", what, ms, f.median, f.mean,
              f.min, f.max);
}

}  // namespace

int main(int argc, char** argv) {
  const int waits = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const WaitMechanism best = platform::win32::BestWaitMechanism();
  std::printf("Wait probe, %d waits each. The clock waits with: %s\n\n", waits,
              platform::win32::WaitMechanismName(best));

  bool clockWithinOneMs = true;
  std::printf("The program's clock (platform::CurrentClock().Sleep):\n");
  for (unsigned ms : {10u, 20u}) {
    const Figures f = Measure(waits, [ms] { platform::CurrentClock().Sleep(ms); });
    Print("Sleep", ms, f);
    // The median: a loaded machine stretches a few waits by whole time slices.
    clockWithinOneMs = clockWithinOneMs && f.median >= ms && f.median < ms + 1.0;
  }

  std::printf("\nEach mechanism of this system:\n");
  for (WaitMechanism m :
       {WaitMechanism::HighResolutionTimer, WaitMechanism::RaisedResolution, WaitMechanism::PlainSleep}) {
    for (unsigned ms : {10u, 20u}) {
      if (!platform::win32::WaitWith(m, 0, false)) {
        std::printf("  %-46s not available here\n", platform::win32::WaitMechanismName(m));
        break;
      }
      Print(platform::win32::WaitMechanismName(m), ms,
                Measure(waits, [m, ms] { platform::win32::WaitWith(m, ms, false); }));
    }
  }

  std::printf(
      "\nExpected on Windows (7 to 11): the clock raises the timer resolution to 1 ms for each wait; its\n"
      "10 ms and 20 ms waits last 10-11 and 20-21 ms (median), and so does the high-resolution timer\n"
      "(Windows 10 1803 and later). A plain Sleep lasts about 15.6 and 31.2 ms on the default 15.6 ms\n"
      "timer (less only while another program raises the resolution, before Windows 10 2004). Under\n"
      "wine Sleep is exact, and a waitable timer overshoots by 1 to 2 ms.\n\n");
  std::printf("Clock waits within a millisecond of what they ask (median): %s\n", clockWithinOneMs ? "yes" : "NO");
  return clockWithinOneMs ? 0 : 1;
}
