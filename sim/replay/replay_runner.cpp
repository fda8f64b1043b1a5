#include "replay/replay_runner.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <memory>

#include "replay/display_library_replay.h"
#include "replay/recording_reader.h"
#include "replay/replay_script.h"
#include "testbed/run_command.h"
#include "usb/usb_testbed.h"

namespace sim::replay {

const char* const kReplayUsageText =
    "usage: tlv-replay [--loose] [--recorded-args] [--display-library FILE] RECORDING -- COMMAND [ARG...]\n"
    "Runs COMMAND with the hardware of RECORDING (a TLVISP_RECORD file): its USB\n"
    "devices answer each report with the recorded reply, strictly in order, and\n"
    "the stand-in display library, put beside the program, answers each display\n"
    "library call from the recording.\n"
    "  --loose          answer by a request's bytes instead of its position\n"
    "  --recorded-args  append the recorded run's arguments to COMMAND\n"
    "  --display-library FILE  the stand-in display library to put beside the\n"
    "                   program (default: the one built for the program's system)\n"
    "Exit codes: 0 the run matched the recording; 2 usage; 3 the recording was\n"
    "refused; 4 the run asked the hardware something the recording did not;\n"
    "5 the console text or exit code differ; 125 the replay could not start.\n";

bool ParseReplayArgs(const std::vector<std::string>& args, ReplayArgs& out, std::string& error) {
  out = ReplayArgs{};
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      ++i;
      break;
    }
    if (a == "-h" || a == "--help") {
      out.help = true;
      return true;
    }
    if (a == "--loose") {
      out.loose = true;
    } else if (a == "--recorded-args") {
      out.recordedArgs = true;
    } else if (a == "--display-library") {
      if (i + 1 >= args.size() || args[i + 1] == "--") {
        error = "--display-library needs a file";
        return false;
      }
      out.displayLibrary = args[++i];
    } else if (!a.empty() && a[0] == '-') {
      error = "unknown option " + a;
      return false;
    } else if (out.recording.empty()) {
      out.recording = a;
    } else {
      error = "more than one recording (the command follows --)";
      return false;
    }
  }
  out.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  if (out.recording.empty()) {
    error = "no recording named";
    return false;
  }
  if (out.command.empty()) {
    error = "no command after --";
    return false;
  }
  return true;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start) + "  (no line end)");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Windows programs end lines with CR LF in a pipe; the recording holds what
// the program wrote.
std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

std::string LineDiff(const std::string& expected, const std::string& actual) {
  if (expected == actual) return std::string();
  const std::vector<std::string> a = Lines(expected), b = Lines(actual);
  // Common head and tail first; the longest common subsequence of the rest,
  // when it is small enough, else the rest shown whole.
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  const std::size_t n = a.size() - head - tail, m = b.size() - head - tail;
  std::vector<std::string> out;
  const std::size_t context = 3;
  for (std::size_t i = head > context ? head - context : 0; i < head; ++i) out.push_back("  " + a[i]);
  if (n * m <= 4000000) {
    std::vector<std::vector<unsigned>> l(n + 1, std::vector<unsigned>(m + 1, 0));
    for (std::size_t i = n; i-- > 0;)
      for (std::size_t j = m; j-- > 0;)
        l[i][j] = a[head + i] == b[head + j] ? l[i + 1][j + 1] + 1 : std::max(l[i + 1][j], l[i][j + 1]);
    std::size_t i = 0, j = 0;
    while (i < n || j < m) {
      if (i < n && j < m && a[head + i] == b[head + j]) {
        out.push_back("  " + a[head + i]);
        ++i, ++j;
      } else if (i < n && (j == m || l[i + 1][j] >= l[i][j + 1])) {
        out.push_back("- " + a[head + i++]);
      } else {
        out.push_back("+ " + b[head + j++]);
      }
    }
  } else {
    for (std::size_t i = 0; i < n; ++i) out.push_back("- " + a[head + i]);
    for (std::size_t j = 0; j < m; ++j) out.push_back("+ " + b[head + j]);
  }
  for (std::size_t i = a.size() - tail; i < a.size() && i < a.size() - tail + context; ++i) out.push_back("  " + a[i]);
  std::string text;
  for (const std::string& line : out) text += line + "\n";
  return text;
}

std::string ExchangeBeforeDifference(const Recording& recording, const std::string& actual) {
  const std::string run = WithoutCarriageReturns(actual);
  std::string expected;
  std::size_t at = std::string::npos;  // the first byte that differs
  std::uint64_t textEvent = 0;         // the console text event holding it
  for (const Event& e : recording.events) {
    if (e.kind != EventKind::ConsoleText) continue;
    const std::size_t start = expected.size();
    expected += WithoutCarriageReturns(e.text);
    std::size_t i = start;
    while (i < expected.size() && i < run.size() && expected[i] == run[i]) ++i;
    if (i < expected.size()) {
      at = i;
      textEvent = e.number;
      break;
    }
  }
  // The run printed more than the recording: it differs after the last text.
  if (at == std::string::npos) {
    if (run.size() <= expected.size()) return std::string();
    for (const Event& e : recording.events)
      if (e.kind == EventKind::ConsoleText) textEvent = e.number;
  }
  const Event* before = nullptr;
  for (const Event& e : recording.events) {
    if (e.number > textEvent && textEvent != 0) break;
    if (e.kind == EventKind::HidWrite || e.kind == EventKind::HidRead || e.kind == EventKind::AdlCall) before = &e;
  }
  if (before == nullptr) return std::string();
  return "exchange " + std::to_string(before->number) + " (" + before->name +
         (before->kind == EventKind::AdlCall ? " " + before->path : std::string()) + ")";
}

namespace {

class ReplayResponder : public usb::ReportResponder {
 public:
  ReplayResponder(ReplayScript& script, std::size_t device) : script_(script), device_(device) {}
  std::vector<Reply> HandleReport(const std::uint8_t* report, std::size_t size) override {
    return script_.Take(device_, report, size);
  }
  bool Present() const override { return true; }

 private:
  ReplayScript& script_;
  std::size_t device_;
};

}  // namespace

int RunReplay(const ReplayArgs& args) {
  Recording recording;
  std::string error;
  if (!ReadRecordingFile(args.recording, recording, error)) {
    std::fprintf(stderr, "tlv-replay: %s\n", error.c_str());
    return kReplayBadRecording;
  }
  ReplayScript script;
  if (!script.Build(recording, args.loose, error)) {
    std::fprintf(stderr, "tlv-replay: %s: %s\n", args.recording.c_str(), error.c_str());
    return kReplayBadRecording;
  }

  // Declared before the testbed, so they outlive the thread that serves
  // the devices with them (it ends with the testbed).
  std::vector<std::unique_ptr<ReplayResponder>> responders;
  usb::UsbTestbed testbed;
  if (!testbed.Valid()) {
    std::fprintf(stderr, "tlv-replay: cannot create the device testbed\n");
    return kReplayRunnerFailure;
  }
  for (std::size_t i = 0; i < script.Devices().size(); ++i) {
    const HidDevice& d = script.Devices()[i];
    usb::DeviceOptions options;
    options.vendorId = d.vendorId;
    options.productId = d.productId;
    responders.push_back(std::make_unique<ReplayResponder>(script, i));
    if (testbed.AddDevice(options, *responders.back()).empty()) {
      std::fprintf(stderr, "tlv-replay: cannot attach device %04x:%04x\n", d.vendorId, d.productId);
      return kReplayRunnerFailure;
    }
  }

  std::vector<std::string> command = args.command;
  if (args.recordedArgs && !recording.header.args.empty())
    command.insert(command.end(), recording.header.args.begin() + 1, recording.header.args.end());

  // The operator's keys, as the terminal would have sent them.
  std::string keys;
  for (const Event& e : recording.events) {
    if (e.kind != EventKind::ConsoleKey || e.value < 0) continue;
    const auto cp = static_cast<unsigned>(e.value);
    if (cp < 0x80) {
      keys += static_cast<char>(cp);
    } else if (cp < 0x800) {
      keys += static_cast<char>(0xC0 | (cp >> 6));
      keys += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      keys += static_cast<char>(0xE0 | (cp >> 12));
      keys += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      keys += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      keys += static_cast<char>(0xF0 | (cp >> 18));
      keys += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      keys += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      keys += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // What the run read of the clock and its process ID (the LED tests' seed),
  // given back in order; only builds made for replay read these.
  std::map<std::string, std::string> environment = testbed.ChildEnvironment();
  std::string epochs, pids;
  for (const Event& e : recording.events) {
    std::string& list = e.kind == EventKind::ClockEpoch ? epochs : pids;
    if (e.kind != EventKind::ClockEpoch && e.kind != EventKind::ProcessId) continue;
    if (!list.empty()) list += ',';
    list += std::to_string(e.integer);
  }
  if (!epochs.empty()) environment["TLVISP_REPLAY_EPOCH"] = epochs;
  if (!pids.empty()) environment["TLVISP_REPLAY_PID"] = pids;

  std::string output;
  RunControl control;
  control.output = &output;
  control.input = &keys;
  control.stop = &script.FailedFlag();
  DisplayLibraryReplay display;
  if (!display.Prepare(recording, args.recording, command, args.displayLibrary, environment, error)) {
    std::fprintf(stderr, "tlv-replay: %s\n", error.c_str());
    return kReplayRunnerFailure;
  }
  const int code = RunCommand(command, environment, "tlv-replay", kReplayRunnerFailure, control);
  std::fflush(stdout);
  if (code == 127 || (code == kReplayRunnerFailure && !script.Failed())) return kReplayRunnerFailure;

  if (script.Failed()) {
    std::fprintf(stderr, "tlv-replay: %s\n", script.Failure().c_str());
    return kReplayDiverged;
  }
  if (const std::string left = display.Divergence(); !left.empty()) {
    std::fprintf(stderr, "tlv-replay: %s\n", left.c_str());
    return kReplayDiverged;
  }
  if (const std::string left = script.Unfinished(); !left.empty()) {
    std::fprintf(stderr, "tlv-replay: %s\n", left.c_str());
    return kReplayDiverged;
  }

  std::string expected;
  bool haveExit = false;
  int expectedCode = 0;
  for (const Event& e : recording.events) {
    if (e.kind == EventKind::ConsoleText) expected += e.text;
    if (e.kind == EventKind::Exit) haveExit = true, expectedCode = e.value;
  }
  int result = kReplayMatched;
  const std::string diff = LineDiff(WithoutCarriageReturns(expected), WithoutCarriageReturns(output));
  if (!diff.empty()) {
    std::fprintf(stderr, "tlv-replay: the console text differs from the recording (- recorded, + this run):\n%s",
                 diff.c_str());
    if (const std::string where = ExchangeBeforeDifference(recording, output); !where.empty())
      std::fprintf(stderr, "tlv-replay: it first differs in text recorded after %s\n", where.c_str());
    result = kReplayOutputDiffers;
  }
  if (!haveExit) {
    std::fprintf(stderr, "tlv-replay: the recorded run did not end: its exit code is not compared\n");
  } else if (code != expectedCode) {
    std::fprintf(stderr, "tlv-replay: exit code %d, the recording's was %d\n", code, expectedCode);
    result = kReplayOutputDiffers;
  }
  return result;
}

}  // namespace sim::replay
