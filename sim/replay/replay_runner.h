// The runner behind tlv-replay: runs a command with a recording's hardware
// and nothing else, then compares what it printed and its exit code with
// the recording's.
#pragma once

#include <string>
#include <vector>

#include "replay/recording_reader.h"

namespace sim::replay {

// Exit codes of tlv-replay; the command's own code is compared, never passed on.
inline constexpr int kReplayMatched = 0;
inline constexpr int kReplayUsage = 2;
inline constexpr int kReplayBadRecording = 3;     // the recording was refused
inline constexpr int kReplayDiverged = 4;         // the run asked the hardware something else
inline constexpr int kReplayOutputDiffers = 5;    // console text or exit code differ
inline constexpr int kReplayRunnerFailure = 125;  // the testbed or the command could not start

struct ReplayArgs {
  std::string recording;
  bool loose = false;
  bool recordedArgs = false;  // append the recording's arguments to the command
  std::string displayLibrary;  // the stand-in display library to use instead of the built one
  std::vector<std::string> command;
  bool help = false;
};

bool ParseReplayArgs(const std::vector<std::string>& args, ReplayArgs& out, std::string& error);

int RunReplay(const ReplayArgs& args);

// Where to look first when the run's console text differs: the last
// exchange of the recording before the recorded text where it first
// differs (an altered or mended reply shows up in what is printed next).
// Empty when the text does not differ or no exchange came before.
std::string ExchangeBeforeDifference(const Recording& recording, const std::string& actual);

// Line-by-line differences of expected and actual, as "-" and "+" lines
// with a few lines of context; empty when equal.
std::string LineDiff(const std::string& expected, const std::string& actual);

extern const char* const kReplayUsageText;

}  // namespace sim::replay
