// tlv-replay: runs a command with a recorded run's hardware and compares the
// run with the recording.
#include <cstdio>
#include <string>
#include <vector>

#include "replay/replay_runner.h"
#include "testbed/testbed_environment.h"

// glib and umockdev keep type and testbed bookkeeping until exit; that is
// not a leak of ours, and a leak report would replace the replay's exit code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libumockdev\nleak:libudev\n";
}

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  sim::replay::ReplayArgs parsed;
  std::string error;
  if (!sim::replay::ParseReplayArgs(args, parsed, error)) {
    std::fprintf(stderr, "tlv-replay: %s\n%s", error.c_str(), sim::replay::kReplayUsageText);
    return sim::replay::kReplayUsage;
  }
  if (parsed.help) {
    std::fputs(sim::replay::kReplayUsageText, stdout);
    return 0;
  }
  if (!sim::testbed::RestartUnderPreload()) {
    std::fprintf(stderr, "tlv-replay: cannot restart under %s\n", sim::testbed::kPreloadLibrary);
    return sim::replay::kReplayRunnerFailure;
  }
  return sim::replay::RunReplay(parsed);
}
