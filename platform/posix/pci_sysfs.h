// The sysfs side of the PCI configuration read, with the folder that holds
// the devices as a parameter so tests can point it at a fixture tree.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

inline constexpr const char* kSysfsPciDevices = "/sys/bus/pci/devices";

// Reads devicesFolder/0000:BB:DD.F/config at offset (4 bytes, little-endian);
// 0xFFFFFFFF for a missing device, a short file or no permission.
std::uint32_t ReadPciConfigSysfs(const std::string& devicesFolder, std::uint8_t bus, std::uint8_t device,
                                 std::uint8_t function, std::uint16_t offset);

}  // namespace platform
