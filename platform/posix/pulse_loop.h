// A single-threaded main loop for libpulse, for the peak meter. libpulse's
// own pa_mainloop writes to a wake-up pipe whenever an event changes, and
// reads it back at each iteration: four to six system calls for every value
// the server sends, for a loop that only ever runs on the thread that
// changes its events. This one polls the events' descriptors and nothing
// else.
#pragma once

#include <poll.h>
#include <pulse/mainloop-api.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

class PulseLoop {
 public:
  PulseLoop();
  ~PulseLoop();  // frees every event left, with its destroy callback
  PulseLoop(const PulseLoop&) = delete;
  PulseLoop& operator=(const PulseLoop&) = delete;

  pa_mainloop_api* Api() { return &api_; }

  // Waits at most timeoutMs (-1: without limit) for an event, then
  // dispatches what is due: the enabled deferred events if there are any
  // (without waiting), else expired timers and then ready descriptors.
  // Returns how many callbacks ran, or -1 when quit was asked for or poll
  // failed.
  int Iterate(int timeoutMs);

 private:
  template <class OpaqueEvent, class Callback, class DestroyCallback>
  struct Event;
  struct Io;
  struct Timer;
  struct Defer;

  template <class E>
  static void MarkFreed(E* e);

  static pa_io_event* IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                            void* userdata);
  static void IoEnable(pa_io_event* e, pa_io_event_flags_t events);
  static void IoFree(pa_io_event* e);
  static void IoSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb);
  static pa_time_event* TimeNew(pa_mainloop_api* api, const struct timeval* tv, pa_time_event_cb_t cb,
                                void* userdata);
  static void TimeRestart(pa_time_event* e, const struct timeval* tv);
  static void TimeFree(pa_time_event* e);
  static void TimeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb);
  static pa_defer_event* DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t cb, void* userdata);
  static void DeferEnable(pa_defer_event* e, int enable);
  static void DeferFree(pa_defer_event* e);
  static void DeferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb);
  static void Quit(pa_mainloop_api* api, int retval);

  template <class E>
  void SweepEvents(std::vector<std::unique_ptr<E>>& events);
  void Sweep();
  int DispatchDeferred();
  int DispatchTimers();

  pa_mainloop_api api_{};
  std::vector<std::unique_ptr<Io>> ios_;
  std::vector<std::unique_ptr<Timer>> timers_;
  std::vector<std::unique_ptr<Defer>> defers_;
  std::vector<pollfd> fds_;
  bool dead_ = false;  // an event was freed and waits to be swept
  bool quit_ = false;
};

// The loop's clock (CLOCK_MONOTONIC, libpulse's real-time clock), in
// microseconds.
std::uint64_t MonotonicNowUs();

}  // namespace platform
