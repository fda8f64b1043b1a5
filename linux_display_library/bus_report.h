// The bus-listing command's work: every card with its I2C buses, what the
// driver uses each for, which bus the line table gives lines 1 and 4, and,
// only when asked, whether the lighting controller answers a harmless
// firmware-version request on each bus.
#pragma once

#include <string>
#include <vector>

#include "gpu_cards.h"
#include "line_table.h"

namespace linuxadl {

// What the driver uses a bus for, from the name it gave the bus.
std::string BusPurpose(const std::string& name);

// The ISP request for the firmware version as the program frames it on the
// I2C lines (register byte, then 4 bytes), and the 8-byte answer it expects.
struct ProbeResult {
  bool answered = false;
  std::string detail;  // the outcome, or the version read
};
ProbeResult ProbeController(const std::string& node, int address7);

struct ReportOptions {
  bool probe = false;
  int onlyBus = -1;  // probe only this bus number (-1: every bus)
  int address7 = 0x36;
};

// The report as text.
std::string BusReport(const std::vector<GpuCard>& cards, const LineTable& table, const ReportOptions& options);

}  // namespace linuxadl
