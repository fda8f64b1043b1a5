// tlvisp-i2c-buses: lists the graphics cards' I2C buses and the display
// library's line table; probes for the lighting controller only when asked.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bus_report.h"
#include "line_table.h"
#include "sysfs_text.h"

namespace {

const char kUsage[] =
    "Usage: tlvisp-i2c-buses [--probe [BUS]] [--address 0xNN]\n"
    "Lists every graphics card driven by amdgpu, its I2C buses (/dev node, name,\n"
    "what the driver uses it for) and which bus the display library uses for the\n"
    "lines 1 (/I 2) and 4 (/I 3). --probe sends the lighting controller's\n"
    "firmware-version request (write a6 00 01 00 00, then read 8 bytes from\n"
    "register 00) at the 7-bit address (0x36 unless given) on the buses of lines 1\n"
    "and 4, or on bus number BUS alone, and says who answers. Other buses are\n"
    "never probed unless named.\n";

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
    } else if (arg == "--address") {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tlvisp-i2c-buses: --address needs a value (a 7-bit address such as 0x36)\n%s", kUsage);
        return 2;
      }
      const std::optional<std::uint64_t> a = linuxadl::ParseHex(argv[++i]);
      // The 8-bit form (the 7-bit address shifted left by one): TlvISP's own
      // 0x6C, or any even value past the 7-bit range.
      if (a && (*a == 0x6C || (*a > 0x77 && *a <= 0xEE && *a % 2 == 0))) {
        std::fprintf(stderr, "tlvisp-i2c-buses: 0x%02X is the 8-bit form TlvISP uses; it means 7-bit 0x%02X\n",
                     static_cast<unsigned>(*a), static_cast<unsigned>(*a >> 1));
        options.address7 = static_cast<int>(*a >> 1);
        continue;
      }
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
  const linuxadl::LoadedSettings settings = linuxadl::LoadSettings();
  const std::string& path = settings.path;
  for (const std::string& p : settings.problems)
    std::fprintf(stderr, "tlvisp-i2c-buses: %s: %s\n", path.c_str(), p.c_str());
  // In the order the display library offers the cards as adapters.
  const std::string report =
      linuxadl::BusReport(linuxadl::OrderCards(linuxadl::FindCards(""), settings.table), settings.table, options);
  std::fputs(report.c_str(), stdout);
  switch (settings.state) {
    case linuxadl::SettingsState::Applied: std::printf("Line table: %s\n", path.c_str()); break;
    case linuxadl::SettingsState::Absent: std::printf("Line table: %s (not present: built-in table)\n", path.c_str()); break;
    case linuxadl::SettingsState::Refused:
      std::printf("Line table: %s (%s: built-in table)\n", path.c_str(), settings.refusal.c_str());
      break;
  }
  return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
