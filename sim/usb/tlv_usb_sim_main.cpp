// tlv-usb-sim: runs a command with simulated USB lighting controllers attached.
#include <cstdio>
#include <string>
#include <vector>

#include "testbed/testbed_environment.h"
#include "usb/usb_runner.h"

// glib and umockdev keep type and testbed bookkeeping until exit; that is
// not a leak of ours, and a leak report would replace the command's exit code.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\nleak:libgobject-2.0\nleak:libumockdev\nleak:libudev\n";
}

int main(int argc, char** argv) {
  if (!sim::testbed::RestartUnderPreload()) {
    std::fprintf(stderr, "tlv-usb-sim: cannot restart under %s\n", sim::testbed::kPreloadLibrary);
    return sim::usb::kRunnerFailure;
  }
  const std::vector<std::string> args(argv + 1, argv + argc);
  sim::usb::RunnerArgs parsed;
  std::string error;
  if (!sim::usb::ParseRunnerArgs(args, parsed, error)) {
    std::fprintf(stderr, "tlv-usb-sim: %s\n%s", error.c_str(), sim::usb::kUsage);
    return 2;
  }
  if (parsed.help) {
    std::fputs(sim::usb::kUsage, stdout);
    return 0;
  }
  return sim::usb::RunWithDevices(parsed);
}
