// Audio on Linux: the audio server's native protocol (PulseAudio, or
// PipeWire's server for it) for playback and metering, libmpg123 for decoding.
// Both libraries are opened on first use, not linked: they pull in some thirty
// shared objects, which every start of the program would otherwise pay for.
// A missing library or entry point means no audio.
#include "platform/audio.h"

#include <mpg123.h>
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "pulse_loop.h"
#include "run_time_library.h"

namespace platform {
namespace {

// A server that accepts the connection but never answers would hold a client
// for half a minute; every set-up step gets this long at most.
constexpr pa_usec_t kStepLimitUs = 2 * PA_USEC_PER_SEC;
// Playback buffer: short, so the end of the file and a stop are quick.
constexpr pa_usec_t kPlaybackBufferUs = 250 * PA_USEC_PER_MSEC;
// One peak value per 20 ms metering period. Each value the server sends
// costs the client about ten system calls to take in (four of them
// libpulse's checks for a fork); at 100 a second the music loop made 1.55
// times the calls of a bare loop of the same reports, at 50 1.3 times, and
// the lights still follow every beat, a report at most 20 ms behind the
// sound.
constexpr std::uint32_t kMeterRate = 50;

constexpr char kClientName[] = "TlvISP";

// The libpulse entry points in use (the header gives their types only).
#define TLV_PULSE_ENTRIES(X) \
  X(context_connect) X(context_disconnect) X(context_get_sink_info_by_index) X(context_get_sink_info_by_name) \
  X(context_get_state) X(context_new) X(context_rttime_new) X(context_set_state_callback) \
  X(context_set_subscribe_callback) X(context_subscribe) X(context_unref) X(operation_cancel) X(operation_get_state) \
  X(operation_unref) X(rtclock_now) X(sample_spec_valid) X(stream_connect_playback) X(stream_connect_record) \
  X(stream_disconnect) X(stream_drain) X(stream_drop) X(stream_get_state) X(stream_new) X(stream_peek) \
  X(stream_readable_size) X(stream_set_read_callback) X(stream_set_state_callback) \
  X(stream_set_write_callback) X(stream_unref) X(stream_writable_size) X(stream_write) \
  X(threaded_mainloop_free) X(threaded_mainloop_get_api) X(threaded_mainloop_lock) X(threaded_mainloop_new) \
  X(threaded_mainloop_signal) X(threaded_mainloop_start) X(threaded_mainloop_stop) \
  X(threaded_mainloop_unlock) X(threaded_mainloop_wait) X(usec_to_bytes)

struct PulseApi {
#define TLV_PULSE_MEMBER(name) decltype(&::pa_##name) name;
  TLV_PULSE_ENTRIES(TLV_PULSE_MEMBER)
#undef TLV_PULSE_MEMBER
};

// The libmpg123 entry points in use. mpg123.h may rename some of them for
// large files, so the symbol names come from the macros themselves.
struct Mpg123Api {
  decltype(&::mpg123_init) init;
  decltype(&::mpg123_new) newHandle;
  decltype(&::mpg123_delete) deleteHandle;
  decltype(&::mpg123_param) param;
  decltype(&::mpg123_open) open;
  decltype(&::mpg123_close) close;
  decltype(&::mpg123_getformat) getformat;
  decltype(&::mpg123_format_none) formatNone;
  decltype(&::mpg123_format) format;
  decltype(&::mpg123_read) read;
};

#define TLV_SYMBOL_NAME(symbol) TLV_SYMBOL_TEXT(symbol)
#define TLV_SYMBOL_TEXT(symbol) #symbol

// Null when the library or one of its entry points is missing. Loaded once
// and kept for the life of the process.
const PulseApi* Pulse() {
  static const PulseApi* const api =
      OpenLibrary<PulseApi>("libpulse.so.0", [](const DynamicLibrary& lib, PulseApi& a) {
        bool ok = true;
#define TLV_PULSE_BIND(name) ok = ok && Bind(lib, "pa_" #name, a.name);
        TLV_PULSE_ENTRIES(TLV_PULSE_BIND)
#undef TLV_PULSE_BIND
        return ok;
      });
  return api;
}

const Mpg123Api* Mpg123() {
  static const Mpg123Api* const api =
      OpenLibrary<Mpg123Api>("libmpg123.so.0", [](const DynamicLibrary& lib, Mpg123Api& a) {
        return Bind(lib, TLV_SYMBOL_NAME(mpg123_init), a.init) && Bind(lib, TLV_SYMBOL_NAME(mpg123_new), a.newHandle) &&
               Bind(lib, TLV_SYMBOL_NAME(mpg123_delete), a.deleteHandle) &&
               Bind(lib, TLV_SYMBOL_NAME(mpg123_param), a.param) && Bind(lib, TLV_SYMBOL_NAME(mpg123_open), a.open) &&
               Bind(lib, TLV_SYMBOL_NAME(mpg123_close), a.close) &&
               Bind(lib, TLV_SYMBOL_NAME(mpg123_getformat), a.getformat) &&
               Bind(lib, TLV_SYMBOL_NAME(mpg123_format_none), a.formatNone) &&
               Bind(lib, TLV_SYMBOL_NAME(mpg123_format), a.format) && Bind(lib, TLV_SYMBOL_NAME(mpg123_read), a.read);
      });
  return api;
}

// Everything below runs only once PosixAudio found the libraries it needs.
const PulseApi& Pa() { return *Pulse(); }
const Mpg123Api& Mpg() { return *Mpg123(); }

class LoopLock {
 public:
  explicit LoopLock(pa_threaded_mainloop* loop) : loop_(loop) { Pa().threaded_mainloop_lock(loop_); }
  ~LoopLock() { Pa().threaded_mainloop_unlock(loop_); }
  LoopLock(const LoopLock&) = delete;
  LoopLock& operator=(const LoopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

void SignalLoop(pa_threaded_mainloop* loop) { Pa().threaded_mainloop_signal(loop, 0); }

// A connection to the audio server with its own event thread. Waits and
// every call on the context happen with the loop locked.
class PulseConnection {
 public:
  PulseConnection() = default;
  ~PulseConnection() {
    Close();
    if (loop_) {
      Pa().threaded_mainloop_stop(loop_);
      Pa().threaded_mainloop_free(loop_);
    }
  }
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Starts the event thread.
  bool Start() {
    loop_ = Pa().threaded_mainloop_new();
    if (!loop_) return false;
    if (Pa().threaded_mainloop_start(loop_) < 0) {
      Pa().threaded_mainloop_free(loop_);
      loop_ = nullptr;
      return false;
    }
    return true;
  }

  // Connects without starting a server; false when none answered in time.
  bool Connect(const std::atomic<bool>* cancel = nullptr) {
    LoopLock lock(loop_);
    context_ = Pa().context_new(Pa().threaded_mainloop_get_api(loop_), kClientName);
    if (!context_) return false;
    Pa().context_set_state_callback(context_, &PulseConnection::OnState, this);
    if (Pa().context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    return WaitFor([&] { return Pa().context_get_state(context_) == PA_CONTEXT_READY; }, kStepLimitUs, cancel);
  }

  // Disconnects; pending operations are dropped without their callbacks.
  void Close() {
    if (!loop_ || !context_) return;
    LoopLock lock(loop_);
    Pa().context_set_state_callback(context_, nullptr, nullptr);
    Pa().context_set_subscribe_callback(context_, nullptr, nullptr);
    Pa().context_disconnect(context_);
    Pa().context_unref(context_);
    context_ = nullptr;
  }

  pa_threaded_mainloop* Loop() const { return loop_; }
  pa_context* Context() const { return context_; }
  bool Broken() const { return broken_.load(std::memory_order_relaxed); }

  // With the loop locked: waits until done() holds; false when the
  // connection fails, the time limit passes or cancel is set first.
  template <class Done>
  bool WaitFor(Done done, pa_usec_t limitUs, const std::atomic<bool>* cancel = nullptr) {
    Timer timer{loop_, false};
    pa_time_event* event = Pa().context_rttime_new(context_, Pa().rtclock_now() + limitUs, &OnTimer, &timer);
    bool ok = false;
    for (;;) {
      if (done()) {
        ok = true;
        break;
      }
      if (!PA_CONTEXT_IS_GOOD(Pa().context_get_state(context_)) || timer.fired || (cancel && cancel->load())) break;
      Pa().threaded_mainloop_wait(loop_);
    }
    if (event) Pa().threaded_mainloop_get_api(loop_)->time_free(event);
    return ok;
  }

 private:
  struct Timer {
    pa_threaded_mainloop* loop;
    bool fired;
  };

  static void OnTimer(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) {
    auto* timer = static_cast<Timer*>(data);
    timer->fired = true;
    SignalLoop(timer->loop);
  }

  static void OnState(pa_context* context, void* data) {
    auto* self = static_cast<PulseConnection*>(data);
    if (!PA_CONTEXT_IS_GOOD(Pa().context_get_state(context))) self->broken_ = true;
    SignalLoop(self->loop_);
  }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  std::atomic<bool> broken_{false};
};

// Mute state and peak of the default sink. The server pushes both (sink
// change events, and one peak per metering period from a peak-detecting
// record stream on the sink's monitor). The meter has no thread of its own:
// each reading first takes in what the server sent since the last one, on
// the caller's thread, without waiting.
class PulseMeter final : public AudioMeter {
 public:
  PulseMeter() = default;
  ~PulseMeter() override {
    if (stream_) {
      Pa().stream_set_state_callback(stream_, nullptr, nullptr);
      Pa().stream_set_read_callback(stream_, nullptr, nullptr);
      Pa().stream_disconnect(stream_);
      Pa().stream_unref(stream_);
    }
    if (context_) {
      Pa().context_set_state_callback(context_, nullptr, nullptr);
      Pa().context_set_subscribe_callback(context_, nullptr, nullptr);
      Pa().context_disconnect(context_);
      Pa().context_unref(context_);
    }
  }
  PulseMeter(const PulseMeter&) = delete;
  PulseMeter& operator=(const PulseMeter&) = delete;

  bool Open() {
    context_ = Pa().context_new(loop_.Api(), kClientName);
    if (!context_) return false;
    if (Pa().context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (!WaitFor([&] { return Pa().context_get_state(context_) == PA_CONTEXT_READY; })) return false;

    // Subscribe before asking, so no change between the two is missed.
    Pa().context_set_subscribe_callback(context_, &PulseMeter::OnSinkEvent, this);
    if (pa_operation* op = Pa().context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr))
      Pa().operation_unref(op);

    SinkQuery query;
    pa_operation* op = Pa().context_get_sink_info_by_name(context_, "@DEFAULT_SINK@", &PulseMeter::OnSinkInfo, &query);
    if (!op) return false;
    const bool answered = WaitFor([&] { return query.done; });
    if (!answered) Pa().operation_cancel(op);
    Pa().operation_unref(op);
    if (!answered || !query.found || query.monitor.empty()) return false;
    muted_ = query.muted;
    sinkIndex_ = query.index;

    const pa_sample_spec format{PA_SAMPLE_FLOAT32NE, kMeterRate, 1};
    stream_ = Pa().stream_new(context_, "peak meter", &format, nullptr);
    if (!stream_) return false;
    Pa().stream_set_state_callback(stream_, &PulseMeter::OnStreamState, this);
    Pa().stream_set_read_callback(stream_, &PulseMeter::OnRead, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xFF, sizeof attr);
    attr.fragsize = sizeof(float);
    const auto flags =
        static_cast<pa_stream_flags_t>(PA_STREAM_PEAK_DETECT | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (Pa().stream_connect_record(stream_, query.monitor.c_str(), &attr, flags) < 0) return false;
    return WaitFor([&] { return Pa().stream_get_state(stream_) != PA_STREAM_CREATING; }) &&
           Pa().stream_get_state(stream_) == PA_STREAM_READY;
  }

  bool GetMute(bool& muted) override {
    if (!TakeIn()) return false;
    muted = muted_;
    return true;
  }

  // The music loop asks for the peak right after the mute state: what came
  // in since then is nothing, and another round of the loop would cost
  // system calls every cycle for it.
  bool GetPeak(float& peak) override {
    if (!TookInJustNow() && !TakeIn()) return false;
    peak = peak_;
    return true;
  }

 private:
  struct SinkQuery {
    bool done = false;
    bool found = false;
    bool muted = false;
    std::uint32_t index = PA_INVALID_INDEX;
    std::string monitor;
  };

  // Handles everything the server sent, without waiting; false once the
  // connection, the stream or the sink is gone.
  bool TakeIn() {
    int dispatched = 0;
    while (!lost_ && (dispatched = loop_.Iterate(0)) > 0) {
    }
    if (dispatched < 0) lost_ = true;
    const bool good = !lost_ && PA_CONTEXT_IS_GOOD(Pa().context_get_state(context_));
    lastIntake_ = good ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    return good;
  }

  // Whether the last intake succeeded less than a millisecond ago.
  bool TookInJustNow() const {
    return lastIntake_ != std::chrono::steady_clock::time_point{} &&
           std::chrono::steady_clock::now() - lastIntake_ < std::chrono::milliseconds(1);
  }

  // Runs the loop until done() holds; false when the connection fails or
  // the time limit passes first.
  template <class Done>
  bool WaitFor(Done done) {
    bool fired = false;
    pa_time_event* timer = Pa().context_rttime_new(
        context_, Pa().rtclock_now() + kStepLimitUs,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* data) { *static_cast<bool*>(data) = true; },
        &fired);
    bool ok = false;
    for (;;) {
      if (done()) {
        ok = true;
        break;
      }
      if (fired || !PA_CONTEXT_IS_GOOD(Pa().context_get_state(context_)) ||
          loop_.Iterate(-1) < 0)
        break;
    }
    if (timer) loop_.Api()->time_free(timer);
    return ok;
  }

  static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* query = static_cast<SinkQuery*>(data);
    if (eol) {
      query->done = true;
      return;
    }
    if (!info) return;
    query->found = true;
    query->muted = info->mute != 0;
    query->index = info->index;
    query->monitor = info->monitor_source_name ? info->monitor_source_name : "";
  }

  static void OnSinkEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* data) {
    auto* self = static_cast<PulseMeter*>(data);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK || index != self->sinkIndex_) return;
    const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
    if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
      self->lost_ = true;
    } else if (kind == PA_SUBSCRIPTION_EVENT_CHANGE) {
      if (pa_operation* op = Pa().context_get_sink_info_by_index(context, index, &PulseMeter::OnMuteInfo, self))
        Pa().operation_unref(op);
    }
  }

  static void OnMuteInfo(pa_context*, const pa_sink_info* info, int eol, void* data) {
    if (eol || !info) return;
    static_cast<PulseMeter*>(data)->muted_ = info->mute != 0;
  }

  static void OnStreamState(pa_stream* stream, void* data) {
    if (!PA_STREAM_IS_GOOD(Pa().stream_get_state(stream))) static_cast<PulseMeter*>(data)->lost_ = true;
  }

  // Each float is the peak of one metering period; the newest one counts.
  static void OnRead(pa_stream* stream, std::size_t, void* data) {
    auto* self = static_cast<PulseMeter*>(data);
    while (Pa().stream_readable_size(stream) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      if (Pa().stream_peek(stream, &bytes, &size) < 0 || size == 0) return;
      if (bytes && size >= sizeof(float)) {
        float peak;
        std::memcpy(&peak, static_cast<const char*>(bytes) + (size / sizeof(float) - 1) * sizeof(float), sizeof peak);
        // A float sink can carry samples beyond full scale; the meter's range is 0..1.
        if (!(peak >= 0.0f)) peak = 0.0f;
        self->peak_ = std::min(peak, 1.0f);
      }
      Pa().stream_drop(stream);  // data or a hole
    }
  }

  PulseLoop loop_;  // declared first: freed after the stream and context
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  std::uint32_t sinkIndex_ = PA_INVALID_INDEX;
  bool muted_ = false;
  float peak_ = 0.0f;
  bool lost_ = false;
  std::chrono::steady_clock::time_point lastIntake_{};
};

class Mpg123Decoder {
 public:
  Mpg123Decoder() = default;
  ~Mpg123Decoder() {
    if (handle_) {
      Mpg().close(handle_);
      Mpg().deleteHandle(handle_);
    }
  }
  Mpg123Decoder(const Mpg123Decoder&) = delete;
  Mpg123Decoder& operator=(const Mpg123Decoder&) = delete;

  // Opens the file and fixes the output to 16-bit samples at the file's rate.
  bool Open(const std::string& path) {
    static std::once_flag initOnce;
    static bool initialised = false;
    std::call_once(initOnce, [] { initialised = Mpg().init() == MPG123_OK; });
    if (!initialised) return false;
    int error = 0;
    handle_ = Mpg().newHandle(nullptr, &error);
    if (!handle_) return false;
    Mpg().param(handle_, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    if (Mpg().open(handle_, path.c_str()) != MPG123_OK) return false;
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (Mpg().getformat(handle_, &rate, &channels, &encoding) != MPG123_OK) return false;
    Mpg().formatNone(handle_);
    if (Mpg().format(handle_, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    format_.format = PA_SAMPLE_S16NE;
    format_.rate = static_cast<std::uint32_t>(rate);
    format_.channels = static_cast<std::uint8_t>(channels);
    return rate > 0 && Pa().sample_spec_valid(&format_);
  }

  const pa_sample_spec& Format() const { return format_; }

  // Decodes up to size bytes; false at the end of the file or on an error.
  bool Read(unsigned char* buffer, std::size_t size, std::size_t& produced) {
    produced = 0;
    const int result = Mpg().read(handle_, buffer, size, &produced);
    return result == MPG123_OK || result == MPG123_NEW_FORMAT;
  }

 private:
  mpg123_handle* handle_ = nullptr;
  pa_sample_spec format_{};
};

// Playback threads of the process. They end with their file, or when the
// process ends: the destructor (at exit) stops and joins them.
class Playback {
 public:
  Playback() = default;
  ~Playback() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
      for (pa_threaded_mainloop* loop : loops_) {
        LoopLock lock(loop);
        SignalLoop(loop);
      }
    }
    for (std::thread& thread : threads_) thread.join();
  }
  Playback(const Playback&) = delete;
  Playback& operator=(const Playback&) = delete;

  void Start(const std::string& path) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (stop_) return;
    threads_.emplace_back([this, path] { Play(path); });
  }

 private:
  void Play(const std::string& path) {
    Mpg123Decoder decoder;
    if (!decoder.Open(path)) return;
    PulseConnection connection;
    if (!connection.Start()) return;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      loops_.push_back(connection.Loop());
    }
    if (connection.Connect(&stop_)) Stream(connection, decoder);
    connection.Close();
    std::lock_guard<std::mutex> guard(mutex_);
    loops_.erase(std::find(loops_.begin(), loops_.end(), connection.Loop()));
  }

  void Stream(PulseConnection& connection, Mpg123Decoder& decoder) {
    pa_threaded_mainloop* loop = connection.Loop();
    Pa().threaded_mainloop_lock(loop);
    pa_stream* stream = Pa().stream_new(connection.Context(), "music", &decoder.Format(), nullptr);
    if (!stream) {
      Pa().threaded_mainloop_unlock(loop);
      return;
    }
    auto signal = [](pa_stream*, void* data) { SignalLoop(static_cast<pa_threaded_mainloop*>(data)); };
    Pa().stream_set_state_callback(stream, signal, loop);
    Pa().stream_set_write_callback(
        stream, [](pa_stream*, std::size_t, void* data) { SignalLoop(static_cast<pa_threaded_mainloop*>(data)); },
        loop);
    pa_buffer_attr attr;
    std::memset(&attr, 0xFF, sizeof attr);
    attr.tlength = static_cast<std::uint32_t>(Pa().usec_to_bytes(kPlaybackBufferUs, &decoder.Format()));
    auto good = [&] { return PA_STREAM_IS_GOOD(Pa().stream_get_state(stream)); };
    bool ok = Pa().stream_connect_playback(stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) == 0 &&
              connection.WaitFor([&] { return Pa().stream_get_state(stream) != PA_STREAM_CREATING; }, kStepLimitUs,
                                 &stop_) &&
              Pa().stream_get_state(stream) == PA_STREAM_READY;

    std::vector<unsigned char> buffer(64 * 1024);
    bool more = true;
    while (ok && more) {
      ok = connection.WaitFor([&] { return !good() || Pa().stream_writable_size(stream) > 0; }, kStepLimitUs, &stop_) &&
           good();
      if (!ok) break;
      const std::size_t want = std::min(Pa().stream_writable_size(stream), buffer.size());
      Pa().threaded_mainloop_unlock(loop);
      std::size_t produced = 0;
      more = decoder.Read(buffer.data(), want, produced);
      Pa().threaded_mainloop_lock(loop);
      if (produced > 0 && Pa().stream_write(stream, buffer.data(), produced, nullptr, 0, PA_SEEK_RELATIVE) < 0) ok = false;
    }
    if (ok) {
      // Let the buffered end of the file play out.
      pa_operation* drain = Pa().stream_drain(
          stream, [](pa_stream*, int, void* data) { SignalLoop(static_cast<pa_threaded_mainloop*>(data)); }, loop);
      if (drain) {
        connection.WaitFor([&] { return Pa().operation_get_state(drain) != PA_OPERATION_RUNNING; }, kStepLimitUs, &stop_);
        if (Pa().operation_get_state(drain) == PA_OPERATION_RUNNING) Pa().operation_cancel(drain);
        Pa().operation_unref(drain);
      }
    }
    Pa().stream_set_state_callback(stream, nullptr, nullptr);
    Pa().stream_set_write_callback(stream, nullptr, nullptr);
    Pa().stream_disconnect(stream);
    Pa().stream_unref(stream);
    Pa().threaded_mainloop_unlock(loop);
  }

  std::mutex mutex_;
  std::atomic<bool> stop_{false};
  std::vector<pa_threaded_mainloop*> loops_;
  std::vector<std::thread> threads_;
};

class PosixAudio final : public Audio {
 public:
  void PlayFile(const std::string& path) override {
    if (!Pulse() || !Mpg123()) return;
    static Playback playback;
    playback.Start(path);
  }

  std::unique_ptr<AudioMeter> OpenMeter() override {
    if (!Pulse()) return nullptr;
    auto meter = std::make_unique<PulseMeter>();
    if (!meter->Open()) return nullptr;
    return meter;
  }
};

}  // namespace

Audio& SystemAudio() {
  static PosixAudio audio;
  return audio;
}

}  // namespace platform
