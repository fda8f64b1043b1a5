#include "lighting/lighting_commands.h"

#include <cstring>

#include "isp/isp_ld_cmd.h"

namespace {

constexpr int kZoneCount = 8;
constexpr std::uint8_t kLightingCommand = 0x10;

void FillLightingReport(std::uint8_t* report, std::uint8_t zone, std::uint8_t mode, const std::uint8_t colour[3],
                        std::uint8_t param, std::uint8_t allZonesByte) {
  const std::uint8_t head[11] = {0x00, kLightingCommand, 0x00, zone, mode, colour[0], colour[1], colour[2],
                                 param, 0xFF, allZonesByte};
  std::memcpy(report, head, sizeof head);
}

}  // namespace

bool SendLightReport(const std::uint8_t* report, int /*length*/) {
  ISPLdCMD* command = IspCommand().get();
  if (command == nullptr) return false;
  std::uint8_t reply[ISPLdCMD::kReportSize] = {};
  std::uint32_t count = 0;
  command->SendAndRead(report, reply, &count);
  return true;
}

bool SetLightingMode(std::uint8_t mode, const std::uint8_t colour[3], std::uint8_t param, std::uint8_t allZones) {
  std::uint8_t report[kLightReportBufferSize] = {};
  if (allZones != 0) {
    FillLightingReport(report, 0, mode, colour, param, 1);
    SendLightReport(report, kLightingReportLength);
    return true;
  }
  for (int zone = 0; zone < kZoneCount; ++zone) {
    FillLightingReport(report, static_cast<std::uint8_t>(zone), mode, colour, param, 0);
    SendLightReport(report, kLightingReportLength);
  }
  return true;
}
