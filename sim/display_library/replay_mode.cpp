#include "display_library/replay_mode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace sim::adl {
namespace {

using sim::replay::Event;
using sim::replay::EventKind;

struct Replay {
  std::mutex mutex;
  bool read = false;
  std::vector<Event> calls;  // the recording's display-library calls, in order
  std::size_t next = 0;
  std::FILE* verdict = nullptr;
  bool diverged = false;
};

// What every call gets once the replay has diverged: a plain failure, so the
// program ends its own way (its clean-up included) while tlv-replay reports
// the divergence.
Event FailedCall() {
  Event e;
  e.kind = EventKind::AdlCall;
  e.numbers["result"] = -1;
  return e;
}
const Event& Failed() {
  static const Event failed = FailedCall();
  return failed;
}

Replay& R() {
  static Replay replay;
  return replay;
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::uint8_t b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// What the verdict file (TLV_ADL_REPLAY_VERDICT, read by tlv-replay) gets:
// one "consumed N" line per call answered, or one "diverged MESSAGE" line.
void Verdict(Replay& r, const std::string& line) {
  if (r.verdict == nullptr) return;
  std::fputs(line.c_str(), r.verdict);
  std::fputc('\n', r.verdict);
  std::fflush(r.verdict);
}

// Reports the first difference, once.
void Diverge(Replay& r, const std::string& message) {
  if (r.diverged) return;
  r.diverged = true;
  if (r.verdict != nullptr)
    Verdict(r, "diverged " + message);
  else
    std::fprintf(stderr, "stand-in display library: %s\n", message.c_str());
}

void ReadOnce(Replay& r) {
  if (r.read) return;
  r.read = true;
  if (const char* path = std::getenv("TLV_ADL_REPLAY_VERDICT"); path != nullptr && *path != '\0')
    r.verdict = std::fopen(path, "ab");
  sim::replay::Recording recording;
  std::string error;
  if (!sim::replay::ReadRecordingFile(std::getenv("TLV_ADL_REPLAY"), recording, error))
    return Diverge(r, "the recording was refused: " + error);
  for (Event& e : recording.events)
    if (e.kind == EventKind::AdlCall) r.calls.push_back(std::move(e));
}

// The call's inputs as "key=value ..." (after its name when withEntry).
std::string Describe(const char* entry, const std::vector<ReplayInput>& inputs, bool withEntry = true) {
  std::string text = withEntry ? entry : "";
  for (const ReplayInput& in : inputs)
    text += std::string(text.empty() ? "" : " ") + in.key + "=" + (in.isBytes ? Hex(in.bytes) : std::to_string(in.number));
  return text.empty() ? "no inputs" : text;
}

// The recorded call told with the same inputs, for the message.
std::string DescribeRecorded(const Event& e, const std::vector<ReplayInput>& inputs) {
  std::string text;
  for (const ReplayInput& in : inputs) {
    text += std::string(text.empty() ? "" : " ") + in.key + "=";
    if (in.isBytes) {
      auto it = e.bytes.find(in.key);
      text += it != e.bytes.end() ? Hex(it->second) : "(none)";
    } else {
      auto it = e.numbers.find(in.key);
      text += it != e.numbers.end() ? std::to_string(it->second) : "(none)";
    }
  }
  return text;
}

bool Matches(const Event& e, const char* entry, const std::vector<ReplayInput>& inputs) {
  if (e.path != entry) return false;
  for (const ReplayInput& in : inputs) {
    if (in.isBytes) {
      auto it = e.bytes.find(in.key);
      if (it == e.bytes.end() || it->second != in.bytes) return false;
    } else {
      auto it = e.numbers.find(in.key);
      if (it == e.numbers.end() || it->second != in.number) return false;
    }
  }
  return true;
}

std::string Exchange(const Event& e) { return "exchange " + std::to_string(e.number) + " (adl.call " + e.path + ")"; }

}  // namespace

bool ReplayRequested() {
  const char* path = std::getenv("TLV_ADL_REPLAY");
  return path != nullptr && *path != '\0';
}

const Event& ReplayNext(const char* entry, const std::vector<ReplayInput>& inputs) {
  Replay& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  ReadOnce(r);
  if (r.diverged) return Failed();
  if (r.next >= r.calls.size()) {
    Diverge(r, "after the last display-library call of the recording the run called " + Describe(entry, inputs));
    return Failed();
  }
  const Event& e = r.calls[r.next];
  if (!Matches(e, entry, inputs)) {
    if (e.path != entry)
      Diverge(r, Exchange(e) + ": the recording expected " + e.path + ", the run called " + Describe(entry, inputs));
    else
      Diverge(r, Exchange(e) + ": the recording expected " + DescribeRecorded(e, inputs) + ", the run asked " +
                     Describe(entry, inputs, false));
    return Failed();
  }
  ++r.next;
  Verdict(r, "consumed " + std::to_string(e.number));
  return e;
}

int ReplayUnrecorded(const char* entry) {
  Replay& r = R();
  std::lock_guard<std::mutex> lock(r.mutex);
  ReadOnce(r);
  Diverge(r, "the run called " + std::string(entry) + ", which recordings do not hold (after " +
                 std::to_string(r.next) + " of the recording's " + std::to_string(r.calls.size()) +
                 " display-library calls)");
  return -1;
}

int RecordedInt(const Event& call, const char* key) {
  auto it = call.numbers.find(key);
  if (it != call.numbers.end() && it->second >= -2147483648LL && it->second <= 2147483647LL)
    return static_cast<int>(it->second);
  if (&call != &Failed()) {
    Replay& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    Diverge(r, Exchange(call) + ": the recording holds no \"" + key + "\" the run needs");
  }
  return std::strcmp(key, "result") == 0 ? -1 : 0;
}

bool CopyRecordedBytes(const Event& call, const char* key, void* buffer, std::size_t size) {
  auto it = call.bytes.find(key);
  if (it == call.bytes.end()) return false;
  if (it->second.size() != size) {
    Replay& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    Diverge(r, Exchange(call) + ": the recording's \"" + key + "\" holds " + std::to_string(it->second.size()) +
                   " bytes, the run's buffer " + std::to_string(size));
    return false;
  }
  if (size > 0) std::memcpy(buffer, it->second.data(), size);
  return true;
}

}  // namespace sim::adl
