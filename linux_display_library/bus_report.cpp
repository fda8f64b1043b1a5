#include "bus_report.h"

#include <time.h>

#include <cstdarg>
#include <cstdio>


namespace linuxadl {
namespace {

void Pause20ms() {
  timespec t{0, 20 * 1000 * 1000};
  while (::nanosleep(&t, &t) != 0) {
  }
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

std::string BusPurpose(const std::string& name) {
  if (name.find("OEM") != std::string::npos) return "board OEM line (lighting, fans)";
  if (name.find("DM i2c hw bus") != std::string::npos) return "display output DDC";
  if (name.find("DM aux hw bus") != std::string::npos) return "DisplayPort AUX channel";
  if (name.find("SMU") != std::string::npos) return "power management firmware (board EEPROM)";
  return "unknown";
}

const char* const kProbeBytes = "write a6 00 01 00 00, read 8 bytes from register 00";

ProbeResult ProbeController(const I2cTarget& node, int address7) {
  // Firmware version request (0xA6), packet number 1, 2-byte fields: the
  // register byte carries the command's low byte, the rest follows.
  const std::uint8_t request[4] = {0x00, 0x01, 0x00, 0x00};
  const std::uint16_t checksum = 0xA6 + 0x01;
  ProbeResult result;
  I2cOutcome outcome = I2cWrite(node, address7, 0xA6, request, 4);
  if (outcome != I2cOutcome::Done) {
    result.detail = OutcomeText(outcome);
    return result;
  }
  Pause20ms();
  std::uint8_t reply[8] = {};
  outcome = I2cRead(node, address7, 0x00, reply, 8);
  if (outcome != I2cOutcome::Done) {
    result.detail = OutcomeText(outcome);
    return result;
  }
  const unsigned echoed = reply[0] | (reply[1] << 8);
  const unsigned number = reply[2] | (reply[3] << 8);
  if (echoed != checksum || number != 2) {
    result.detail = Format("something answers, but not as the controller does (%02x %02x %02x %02x)", reply[0],
                           reply[1], reply[2], reply[3]);
    return result;
  }
  result.answered = true;
  result.detail = Format("controller answers, firmware version 0x%02X%02X%02X%02X", reply[7], reply[6], reply[5],
                         reply[4]);
  return result;
}

std::string BusReport(const std::vector<GpuCard>& cards, const LineTable& table, const ReportOptions& options) {
  std::string out;
  if (cards.empty()) return "No graphics card driven by amdgpu was found.\n";
  const std::string ids = IdsFile(table);
  for (const GpuCard& card : cards) {
    out += Format("Card %s  %04X:%04X  subsystem %04X:%04X  %s\n", card.address.c_str(), card.vendorId, card.deviceId,
                  card.subsystemVendorId, card.subsystemId, CardName(card, ids).c_str());
    if (!card.runtimeStatus.empty())
      out += Format("  runtime power: %s%s\n", card.runtimeStatus.c_str(),
                    card.runtimeStatus == "suspended"
                        ? " (asleep: the driver refuses reads of its clock and sensor files until it wakes)"
                        : "");
    if (card.buses.empty()) out += "  no I2C buses\n";
    for (const I2cBus& bus : card.buses) {
      std::string lines;
      for (int line : {1, 4}) {
        const std::optional<I2cBus> chosen = BusForLine(table, card, line);
        if (chosen && chosen->number == bus.number) lines += (lines.empty() ? "  <- line " : ", line ") + std::to_string(line);
      }
      out += Format("  i2c-%-4d %-14s %-28s %s%s\n", bus.number, bus.node.c_str(),
                    bus.name.empty() ? "(no name)" : bus.name.c_str(), BusPurpose(bus.name).c_str(), lines.c_str());
      const bool probe = options.onlyBus >= 0 ? options.onlyBus == bus.number : !lines.empty();
      if (options.probe && probe) {
        const I2cTarget target{bus.node, bus.number, [&card, &bus] { return BusBelongsToCard(card, bus); }};
        const ProbeResult result = ProbeController(target, options.address7);
        out += Format("           probe 0x%02X (%s): %s\n", options.address7, kProbeBytes, result.detail.c_str());
      }
    }
    for (int line : {1, 4}) {
      const std::string selector = SelectorFor(table, card, line);
      if (BusForLine(table, card, line)) continue;
      // The default bus exists only on newer kernels, and only on boards whose
      // firmware declares an OEM I2C line.
      const bool oem = selector == std::string("name:") + kOemBusName;
      out += Format("  line %d: no bus (%s%s)\n", line, selector.empty() ? "none set" : selector.c_str(),
                    oem ? "; amdgpu registers it from Linux 6.15 on, on boards that declare an OEM I2C line" : "");
    }
  }
  return out;
}

}  // namespace linuxadl
