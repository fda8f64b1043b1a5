// Runs a command the way the simulator runners do: like a shell would, with
// the testbed's variables over the inherited environment.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace sim {

// Starts command (looked up in PATH) with extra set over this process's
// environment and waits for it. Keyboard signals reach the child from the
// terminal while this process ignores them; SIGTERM and SIGHUP are passed
// on. Returns the child's exit code, 128 + the signal that ended it, 127
// when it could not start (with a line on standard error that names runner),
// or failureCode when waiting failed.
int RunCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& extra,
               const char* runner, int failureCode);

// What a runner may want beyond that.
struct RunControl {
  // When set, the command's standard output goes through a pipe: passed on
  // to ours as it comes and kept here.
  std::string* output = nullptr;
  // When set, the command's standard input is a pipe holding these bytes,
  // then the end of input.
  const std::string* input = nullptr;
  // When set and it turns true, the command is asked to end (SIGTERM, then
  // SIGKILL after a grace period).
  const std::atomic<bool>* stop = nullptr;
};

int RunCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& extra,
               const char* runner, int failureCode, const RunControl& control);

}  // namespace sim
