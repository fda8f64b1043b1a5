#include "adapters/video_adapter_builder.h"

PciConfigReader SystemPciConfigReader() {
  // Until the hardware access library's request channel is part of the build,
  // every read fails as a refused driver request does.
  return [](std::uint8_t, std::uint8_t, std::uint8_t, std::uint32_t) -> std::uint32_t { return 0xFFFFFFFF; };
}
