// PCI configuration space read without a driver.
#pragma once

#include <cstdint>

namespace platform {

// 32 bits of the configuration space of bus:device.function at offset.
// Linux: the kernel's configuration file in sysfs (unprivileged users may
// read the first 64 bytes). Windows: the configuration ports, only on the
// Windows 95 family, where a program may use them. 0xFFFFFFFF when the
// register cannot be read.
std::uint32_t ReadPciConfigDirect(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                  std::uint16_t offset);

}  // namespace platform
