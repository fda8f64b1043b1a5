// The runner behind tlv-gpu-sim: a command line describing simulated cards,
// and running a command with them present.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controller/controller_model.h"
#include "gpu/gpu_testbed.h"

namespace sim::gpu {

struct CardSetup {
  SimCard card;
  std::string recording;  // a umockdev-record file instead of card (its controllers only)
  std::vector<int> controllerBuses;  // bus numbers that carry a controller
  ControllerSettings settings;
  Faults faults;
};

struct RunnerArgs {
  std::vector<CardSetup> cards;  // none given: the default card
  BusFaults busFaults;
  std::string logPath;
  std::string snapshotFrom, snapshotTo;
  std::vector<std::string> command;
  bool help = false;
};

bool ParseRunnerArgs(const std::vector<std::string>& args, RunnerArgs& out, std::string& error);

// Makes the cards, runs the command under the preload with standard input
// and output passed through, and returns its exit code (128 + signal number
// when a signal ended it); kRunnerFailure for problems of the runner itself.
int RunWithCards(const RunnerArgs& args);

inline constexpr int kRunnerFailure = 125;
extern const char* const kUsage;

}  // namespace sim::gpu
