// tlv-gpu-sim: runs a command with simulated graphics cards, their I2C buses
// and the lighting controller on one of them.
#include <cstdio>
#include <string>
#include <vector>

#include "gpu/gpu_runner.h"
#include "testbed/testbed_environment.h"

// glib and umockdev keep type and testbed bookkeeping until exit; that is
// not a leak of ours, and a leak report would replace the command's exit code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libumockdev\nleak:libudev\n";
}

int main(int argc, char** argv) {
  if (!sim::testbed::RestartUnderPreload()) {
    std::fprintf(stderr, "tlv-gpu-sim: cannot restart under %s\n", sim::testbed::kPreloadLibrary);
    return sim::gpu::kRunnerFailure;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  sim::gpu::RunnerArgs parsed;
  std::string error;
  if (!sim::gpu::ParseRunnerArgs(args, parsed, error)) {
    std::fprintf(stderr, "tlv-gpu-sim: %s\n%s", error.c_str(), sim::gpu::kUsage);
    return 2;
  }
  if (parsed.help) {
    std::fputs(sim::gpu::kUsage, stdout);
    return 0;
  }
  return sim::gpu::RunWithCards(parsed);
}
