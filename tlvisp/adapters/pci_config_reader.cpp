#include "adapters/video_adapter_builder.h"
#include "hwaccess/read_write.h"

PciConfigReader SystemPciConfigReader() {
  return [](std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint32_t reg) -> std::uint32_t {
    if (reg > 0xFF) return TReadWrite::kReadFailed;
    return TReadWrite::Instance().ReadPciConfig(bus, device, function, static_cast<std::uint16_t>(reg));
  };
}
