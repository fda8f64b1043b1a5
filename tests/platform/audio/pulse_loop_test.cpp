// The meter's own main loop, through the interface libpulse drives it with:
// descriptors, timers on both of libpulse's clocks, deferred events, and
// events freed from inside callbacks.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <unistd.h>

#include <vector>

#include "pulse_loop.h"

namespace {

using platform::MonotonicNowUs;
using platform::PulseLoop;

// A time on libpulse's real-time clock, as pa_context_rttime_new passes it.
timeval RtTime(std::uint64_t us) {
  return timeval{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000) | (1L << 30)};
}

struct Pipe {
  Pipe() { EXPECT_EQ(::pipe(fd), 0); }
  ~Pipe() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2];
};

struct Seen {
  int calls = 0;
  pa_io_event_flags_t flags{};
  std::vector<std::string> destroyed;
};

void OnIo(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t flags, void* data) {
  auto* seen = static_cast<Seen*>(data);
  ++seen->calls;
  seen->flags = flags;
}

void OnTime(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) { ++static_cast<Seen*>(data)->calls; }

void OnDefer(pa_mainloop_api*, pa_defer_event*, void* data) { ++static_cast<Seen*>(data)->calls; }

TEST(PulseLoopTest, DescriptorsAreDispatchedWhenReadyAndAsEnabled) {
  PulseLoop loop;
  pa_mainloop_api* api = loop.Api();
  Pipe pipe;
  Seen seen;
  pa_io_event* e = api->io_new(api, pipe.fd[0], PA_IO_EVENT_INPUT, &OnIo, &seen);

  EXPECT_EQ(loop.Iterate(0), 0);
  EXPECT_EQ(seen.calls, 0);

  ASSERT_EQ(::write(pipe.fd[1], "x", 1), 1);
  EXPECT_EQ(loop.Iterate(-1), 1);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.flags, PA_IO_EVENT_INPUT);

  api->io_enable(e, PA_IO_EVENT_NULL);
  EXPECT_EQ(loop.Iterate(0), 0);
  api->io_enable(e, static_cast<pa_io_event_flags_t>(PA_IO_EVENT_INPUT | PA_IO_EVENT_OUTPUT));
  EXPECT_EQ(loop.Iterate(0), 1);
  EXPECT_EQ(seen.calls, 2);

  ::close(pipe.fd[1]);
  pipe.fd[1] = ::dup(pipe.fd[0]);  // the writer gone: a hang-up once the byte is read
  char byte;
  ASSERT_EQ(::read(pipe.fd[0], &byte, 1), 1);
  EXPECT_EQ(loop.Iterate(0), 1);
  EXPECT_TRUE(seen.flags & PA_IO_EVENT_HANGUP);
}

TEST(PulseLoopTest, TimersFireOnceAtTheirTimeOnEitherClock) {
  PulseLoop loop;
  pa_mainloop_api* api = loop.Api();
  Seen rt;
  Seen wall;

  const std::uint64_t start = MonotonicNowUs();
  const timeval rtAt = RtTime(start + 30000);
  pa_time_event* rtTimer = api->time_new(api, &rtAt, &OnTime, &rt);
  timeval wallAt{};
  ::gettimeofday(&wallAt, nullptr);
  wallAt.tv_sec += 3600;
  pa_time_event* wallTimer = api->time_new(api, &wallAt, &OnTime, &wall);

  // Blocks until the sooner timer, not for the hour, and not past it.
  EXPECT_EQ(loop.Iterate(0), 0);
  while (rt.calls == 0) ASSERT_GE(loop.Iterate(-1), 0);
  EXPECT_GE(MonotonicNowUs(), start + 30000);
  EXPECT_EQ(rt.calls, 1);
  EXPECT_EQ(wall.calls, 0);
  EXPECT_EQ(loop.Iterate(0), 0);  // once

  // A wall-clock time already past fires at once; a timer restarted without
  // a time stays off.
  wallAt.tv_sec -= 7200;
  api->time_restart(wallTimer, &wallAt);
  const timeval soon = RtTime(MonotonicNowUs());
  api->time_restart(rtTimer, &soon);
  api->time_restart(rtTimer, nullptr);
  EXPECT_EQ(loop.Iterate(-1), 1);
  EXPECT_EQ(wall.calls, 1);
  EXPECT_EQ(rt.calls, 1);
}

// They run first and alone: what they do may take in what a descriptor had
// ready when the loop looked.
TEST(PulseLoopTest, EnabledDeferredEventsRunAloneAtEveryIterationWithoutWaiting) {
  PulseLoop loop;
  pa_mainloop_api* api = loop.Api();
  Seen seen;
  Seen io;
  Pipe pipe;
  ASSERT_EQ(::write(pipe.fd[1], "x", 1), 1);
  api->io_new(api, pipe.fd[0], PA_IO_EVENT_INPUT, &OnIo, &io);
  pa_defer_event* e = api->defer_new(api, &OnDefer, &seen);
  EXPECT_EQ(loop.Iterate(-1), 1);
  EXPECT_EQ(loop.Iterate(-1), 1);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(io.calls, 0);
  api->defer_enable(e, 0);
  EXPECT_EQ(loop.Iterate(0), 1);
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(io.calls, 1);
}

// libpulse frees events from inside callbacks, its own and others'.
struct Freeing {
  pa_mainloop_api* api;
  pa_io_event* self = nullptr;
  pa_time_event* other = nullptr;
  std::vector<std::string>* destroyed;
};

TEST(PulseLoopTest, EventsFreedInACallbackGoAfterTheDispatchWithTheirDestroyCallbacks) {
  std::vector<std::string> destroyed;
  Seen timerSeen;
  Pipe pipe;
  {
    PulseLoop loop;
    pa_mainloop_api* api = loop.Api();
    Freeing freeing{api, nullptr, nullptr, &destroyed};
    freeing.self = api->io_new(
        api, pipe.fd[0], PA_IO_EVENT_INPUT,
        [](pa_mainloop_api*, pa_io_event* e, int, pa_io_event_flags_t, void* data) {
          auto* f = static_cast<Freeing*>(data);
          f->api->io_free(e);
          f->api->time_free(f->other);
          EXPECT_TRUE(f->destroyed->empty());  // not while the dispatch runs
        },
        &freeing);
    api->io_set_destroy(freeing.self, [](pa_mainloop_api*, pa_io_event*, void* data) {
      static_cast<Freeing*>(data)->destroyed->push_back("io");
    });
    // Due in the same iteration, but freed by the descriptor's callback first:
    // timers run before descriptors, so this one still fires.
    const timeval now = RtTime(MonotonicNowUs());
    freeing.other = api->time_new(api, &now, &OnTime, &timerSeen);
    api->time_set_destroy(freeing.other, [](pa_mainloop_api*, pa_time_event*, void* data) {
      ++static_cast<Seen*>(data)->calls;
    });
    pa_defer_event* kept = api->defer_new(api, &OnDefer, &timerSeen);
    api->defer_enable(kept, 0);
    api->defer_set_destroy(kept, [](pa_mainloop_api*, pa_defer_event*, void* data) {
      static_cast<Seen*>(data)->destroyed.push_back("defer");
    });

    ASSERT_EQ(::write(pipe.fd[1], "x", 1), 1);
    EXPECT_EQ(loop.Iterate(-1), 2);  // the timer, then the descriptor
    EXPECT_EQ(destroyed, std::vector<std::string>{"io"});
    EXPECT_EQ(timerSeen.calls, 2);  // fired, then destroyed
    EXPECT_EQ(loop.Iterate(0), 0);  // the freed descriptor is not polled again
    EXPECT_TRUE(timerSeen.destroyed.empty());
  }
  EXPECT_EQ(timerSeen.destroyed, std::vector<std::string>{"defer"});  // with the loop
}

TEST(PulseLoopTest, QuitEndsTheIteration) {
  PulseLoop loop;
  pa_mainloop_api* api = loop.Api();
  api->quit(api, 0);
  EXPECT_EQ(loop.Iterate(-1), -1);
}

}  // namespace
