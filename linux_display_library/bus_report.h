// The bus-listing command's work: every card with its I2C buses, what the
// driver uses each for, which bus the line table gives lines 1 and 4, and,
// only when asked, whether the lighting controller answers its
// firmware-version request there. The probe goes only to the buses of lines
// 1 and 4, or to the one bus the technician names: other buses of a card
// (display DDC, the power-management firmware's) are left alone, since
// unexpected traffic there has hung GPUs.
#pragma once

#include <string>
#include <vector>

#include "gpu_cards.h"
#include "i2c_transfer.h"
#include "line_table.h"

namespace linuxadl {

// What the driver uses a bus for, from the name it gave the bus.
std::string BusPurpose(const std::string& name);

// The ISP request for the firmware version as the program frames it on the
// I2C lines: one write of the register byte 0xA6 and 4 bytes 00 01 00 00,
// 20 ms, then a read of 8 bytes from register 0.
struct ProbeResult {
  bool answered = false;
  std::string detail;  // the outcome, or the version read
};
ProbeResult ProbeController(const I2cTarget& bus, int address7);
// What the probe sends, as the report shows it.
extern const char* const kProbeBytes;

struct ReportOptions {
  bool probe = false;
  int onlyBus = -1;  // probe this bus number (-1: the buses of lines 1 and 4)
  int address7 = 0x36;
};

// The report as text.
std::string BusReport(const std::vector<GpuCard>& cards, const LineTable& table, const ReportOptions& options);

}  // namespace linuxadl
