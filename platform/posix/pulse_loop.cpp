#include "pulse_loop.h"

#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace platform {

// libpulse's mark for a time on its real-time clock (pa_timeval_rtstore).
constexpr long kRtClockFlag = 1L << 30;

std::uint64_t MonotonicNowUs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

namespace {

// Deadline of a libpulse timeval on the monotonic clock, in microseconds.
// libpulse marks times on its real-time clock (CLOCK_MONOTONIC) with a flag
// bit in tv_usec; any other time is wall-clock time.
std::uint64_t PulseDeadlineUs(const struct timeval& tv) {
  if (tv.tv_usec & kRtClockFlag) {
    return static_cast<std::uint64_t>(tv.tv_sec) * 1000000u + static_cast<std::uint64_t>(tv.tv_usec & ~kRtClockFlag);
  }
  timeval wall{};
  ::gettimeofday(&wall, nullptr);
  const std::int64_t aheadUs = (static_cast<std::int64_t>(tv.tv_sec) - wall.tv_sec) * 1000000 + (tv.tv_usec - wall.tv_usec);
  const std::uint64_t now = MonotonicNowUs();
  if (aheadUs <= 0) return now - std::min<std::uint64_t>(now, static_cast<std::uint64_t>(-aheadUs));
  return now + static_cast<std::uint64_t>(aheadUs);
}

}  // namespace

// What every kind of event has; libpulse sees only the opaque pointer.
template <class OpaqueEvent, class Callback, class DestroyCallback>
struct PulseLoop::Event {
  using Opaque = OpaqueEvent;
  PulseLoop* loop;
  Callback cb;
  void* userdata;
  DestroyCallback destroy = nullptr;
  bool dead = false;
};

struct PulseLoop::Io : Event<pa_io_event, pa_io_event_cb_t, pa_io_event_destroy_cb_t> {
  int fd;
  pa_io_event_flags_t events;
};

struct PulseLoop::Timer : Event<pa_time_event, pa_time_event_cb_t, pa_time_event_destroy_cb_t> {
  bool enabled;
  std::uint64_t deadlineUs;
};

struct PulseLoop::Defer : Event<pa_defer_event, pa_defer_event_cb_t, pa_defer_event_destroy_cb_t> {
  bool enabled = true;
};

namespace {

template <class Event, class Opaque>
Event* From(Opaque* e) {
  return reinterpret_cast<Event*>(e);
}

short PollEvents(pa_io_event_flags_t flags) {
  return static_cast<short>(((flags & PA_IO_EVENT_INPUT) ? POLLIN : 0) | ((flags & PA_IO_EVENT_OUTPUT) ? POLLOUT : 0) |
                            ((flags & PA_IO_EVENT_HANGUP) ? POLLHUP : 0) | ((flags & PA_IO_EVENT_ERROR) ? POLLERR : 0));
}

pa_io_event_flags_t IoFlags(short revents) {
  return static_cast<pa_io_event_flags_t>(
      ((revents & POLLIN) ? PA_IO_EVENT_INPUT : 0) | ((revents & POLLOUT) ? PA_IO_EVENT_OUTPUT : 0) |
      ((revents & (POLLHUP | POLLNVAL)) ? PA_IO_EVENT_HANGUP : 0) | ((revents & POLLERR) ? PA_IO_EVENT_ERROR : 0));
}

}  // namespace

PulseLoop::PulseLoop() {
  api_.userdata = this;
  api_.io_new = &IoNew;
  api_.io_enable = &IoEnable;
  api_.io_free = &IoFree;
  api_.io_set_destroy = &IoSetDestroy;
  api_.time_new = &TimeNew;
  api_.time_restart = &TimeRestart;
  api_.time_free = &TimeFree;
  api_.time_set_destroy = &TimeSetDestroy;
  api_.defer_new = &DeferNew;
  api_.defer_enable = &DeferEnable;
  api_.defer_free = &DeferFree;
  api_.defer_set_destroy = &DeferSetDestroy;
  api_.quit = &Quit;
}

PulseLoop::~PulseLoop() {
  // A destroy callback may free other events: mark them all first.
  for (auto& e : ios_) e->dead = true;
  for (auto& e : timers_) e->dead = true;
  for (auto& e : defers_) e->dead = true;
  dead_ = true;
  Sweep();
}

pa_io_event* PulseLoop::IoNew(pa_mainloop_api* api, int fd, pa_io_event_flags_t events, pa_io_event_cb_t cb,
                              void* userdata) {
  auto* loop = static_cast<PulseLoop*>(api->userdata);
  loop->ios_.push_back(std::make_unique<Io>(Io{{loop, cb, userdata}, fd, events}));
  return reinterpret_cast<pa_io_event*>(loop->ios_.back().get());
}

void PulseLoop::IoEnable(pa_io_event* e, pa_io_event_flags_t events) { From<Io>(e)->events = events; }

// Freed events stay until the dispatch under way is over.
template <class E>
void PulseLoop::MarkFreed(E* e) {
  e->dead = true;
  e->loop->dead_ = true;
}

void PulseLoop::IoFree(pa_io_event* e) { MarkFreed(From<Io>(e)); }

void PulseLoop::IoSetDestroy(pa_io_event* e, pa_io_event_destroy_cb_t cb) { From<Io>(e)->destroy = cb; }

pa_time_event* PulseLoop::TimeNew(pa_mainloop_api* api, const struct timeval* tv, pa_time_event_cb_t cb,
                                  void* userdata) {
  auto* loop = static_cast<PulseLoop*>(api->userdata);
  loop->timers_.push_back(
      std::make_unique<Timer>(Timer{{loop, cb, userdata}, tv != nullptr, tv ? PulseDeadlineUs(*tv) : 0}));
  return reinterpret_cast<pa_time_event*>(loop->timers_.back().get());
}

void PulseLoop::TimeRestart(pa_time_event* e, const struct timeval* tv) {
  Timer* t = From<Timer>(e);
  t->enabled = tv != nullptr;
  if (tv) t->deadlineUs = PulseDeadlineUs(*tv);
}

void PulseLoop::TimeFree(pa_time_event* e) { MarkFreed(From<Timer>(e)); }

void PulseLoop::TimeSetDestroy(pa_time_event* e, pa_time_event_destroy_cb_t cb) { From<Timer>(e)->destroy = cb; }

pa_defer_event* PulseLoop::DeferNew(pa_mainloop_api* api, pa_defer_event_cb_t cb, void* userdata) {
  auto* loop = static_cast<PulseLoop*>(api->userdata);
  loop->defers_.push_back(std::make_unique<Defer>(Defer{{loop, cb, userdata}}));
  return reinterpret_cast<pa_defer_event*>(loop->defers_.back().get());
}

void PulseLoop::DeferEnable(pa_defer_event* e, int enable) { From<Defer>(e)->enabled = enable != 0; }

void PulseLoop::DeferFree(pa_defer_event* e) { MarkFreed(From<Defer>(e)); }

void PulseLoop::DeferSetDestroy(pa_defer_event* e, pa_defer_event_destroy_cb_t cb) { From<Defer>(e)->destroy = cb; }

void PulseLoop::Quit(pa_mainloop_api* api, int) { static_cast<PulseLoop*>(api->userdata)->quit_ = true; }

template <class E>
void PulseLoop::SweepEvents(std::vector<std::unique_ptr<E>>& events) {
  for (std::size_t i = 0; i < events.size();) {
    if (!events[i]->dead) {
      ++i;
      continue;
    }
    std::unique_ptr<E> gone = std::move(events[i]);
    events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
    if (gone->destroy) gone->destroy(&api_, reinterpret_cast<typename E::Opaque*>(gone.get()), gone->userdata);
  }
}

// Removes freed events, outside any dispatch, calling their destroy
// callbacks; those may free further events, hence the loop.
void PulseLoop::Sweep() {
  while (dead_) {
    dead_ = false;
    SweepEvents(ios_);
    SweepEvents(timers_);
    SweepEvents(defers_);
  }
}

int PulseLoop::DispatchDeferred() {
  int ran = 0;
  // Events made by a callback wait for the next iteration.
  const std::size_t count = defers_.size();
  for (std::size_t i = 0; i < count && !quit_; ++i) {
    Defer* d = defers_[i].get();
    if (d->dead || !d->enabled) continue;
    d->cb(&api_, reinterpret_cast<pa_defer_event*>(d), d->userdata);
    ++ran;
  }
  return ran;
}

int PulseLoop::DispatchTimers() {
  int ran = 0;
  const std::uint64_t now = MonotonicNowUs();
  const std::size_t count = timers_.size();
  for (std::size_t i = 0; i < count && !quit_; ++i) {
    Timer* t = timers_[i].get();
    if (t->dead || !t->enabled || t->deadlineUs > now) continue;
    t->enabled = false;  // a timer fires once; its callback may restart it
    const timeval when{static_cast<time_t>(t->deadlineUs / 1000000u),
                       static_cast<suseconds_t>(t->deadlineUs % 1000000u) | kRtClockFlag};
    t->cb(&api_, reinterpret_cast<pa_time_event*>(t), &when, t->userdata);
    ++ran;
  }
  return ran;
}

int PulseLoop::Iterate(int timeoutMs) {
  Sweep();
  if (quit_) return -1;

  bool deferred = false;
  for (const auto& d : defers_) deferred = deferred || (d->enabled && !d->dead);
  int waitMs = deferred ? 0 : timeoutMs;
  const std::uint64_t now = MonotonicNowUs();
  for (const auto& t : timers_) {
    if (t->dead || !t->enabled) continue;
    const std::uint64_t leftUs = t->deadlineUs > now ? t->deadlineUs - now : 0;
    const int leftMs = static_cast<int>(std::min<std::uint64_t>((leftUs + 999) / 1000, INT_MAX));
    if (waitMs < 0 || leftMs < waitMs) waitMs = leftMs;
  }

  // Events a callback adds are polled from the next iteration on.
  fds_.clear();
  for (const auto& io : ios_) fds_.push_back(pollfd{io->fd, PollEvents(io->events), 0});
  if (::poll(fds_.data(), fds_.size(), waitMs) < 0) {
    if (errno != EINTR) return -1;
    for (pollfd& p : fds_) p.revents = 0;
  }

  // While deferred events are on, they alone run, as in libpulse's own
  // loop: they may take in what the poll saw ready.
  int ran = deferred ? DispatchDeferred() : DispatchTimers();
  for (std::size_t i = 0; i < fds_.size() && !deferred && !quit_; ++i) {
    Io* io = ios_[i].get();
    if (io->dead || fds_[i].revents == 0) continue;
    io->cb(&api_, reinterpret_cast<pa_io_event*>(io), io->fd, IoFlags(fds_[i].revents), io->userdata);
    ++ran;
  }
  Sweep();
  return quit_ ? -1 : ran;
}

}  // namespace platform
