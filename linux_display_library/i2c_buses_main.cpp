// tlvisp-i2c-buses: lists the graphics cards' I2C buses and the display
// library's line table; probes for the lighting controller only when asked.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bus_report.h"
#include "sysfs_text.h"

namespace {

const char kUsage[] =
    "Usage: tlvisp-i2c-buses [--probe [BUS]] [--address 0xNN]\n"
    "Lists every graphics card driven by amdgpu, its I2C buses (/dev node, name,\n"
    "what the driver uses it for) and which bus the display library uses for the\n"
    "lines 1 (/I 2) and 4 (/I 3). --probe sends the lighting controller's harmless\n"
    "firmware-version request on every bus (or only on bus number BUS) at the\n"
    "address (0x36 unless given) and says who answers.\n";

}  // namespace

int main(int argc, char** argv) {
  // A reader that goes away makes the writes fail: the exit code says so.
  ::signal(SIGPIPE, SIG_IGN);
  linuxadl::ReportOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--probe") {
      options.probe = true;
      if (i + 1 < argc && argv[i + 1][0] != '-') {
        const std::optional<std::int64_t> n = linuxadl::ParseDecimal(argv[++i]);
        if (!n || *n < 0 || *n > 1000000) {
          std::fprintf(stderr, "tlvisp-i2c-buses: not a bus number: %s\n%s", argv[i], kUsage);
          return 2;
        }
        options.onlyBus = static_cast<int>(*n);
      }
    } else if (arg == "--address" && i + 1 < argc) {
      const std::optional<std::uint64_t> a = linuxadl::ParseHex(argv[++i]);
      if (!a || *a < 0x08 || *a > 0x77) {
        std::fprintf(stderr, "tlvisp-i2c-buses: not a 7-bit device address: %s\n%s", argv[i], kUsage);
        return 2;
      }
      options.address7 = static_cast<int>(*a);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else {
      std::fprintf(stderr, "tlvisp-i2c-buses: unknown argument: %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
  }
  std::vector<std::string> problems;
  const linuxadl::LineTable table = linuxadl::LoadLineTable(&problems);
  const std::string path = linuxadl::SettingsPath();
  for (const std::string& p : problems) std::fprintf(stderr, "tlvisp-i2c-buses: %s: %s\n", path.c_str(), p.c_str());
  const std::string report = linuxadl::BusReport(linuxadl::FindCards(""), table, options);
  std::fputs(report.c_str(), stdout);
  std::printf("Line table: %s%s\n", path.c_str(),
              linuxadl::ReadAttribute(path) ? "" : " (not present: built-in table)");
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
