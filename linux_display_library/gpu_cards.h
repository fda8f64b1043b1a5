// The graphics cards this library serves: PCI display-class devices bound to
// the kernel's amdgpu driver, found in sysfs under a root folder ("" for the
// running system), with their hwmon folder and I2C buses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace linuxadl {

struct I2cBus {
  int number = -1;   // N of i2c-N
  std::string name;  // the adapter name the driver gave it
  std::string node;  // "/dev/i2c-N"
};

struct GpuCard {
  std::string address;  // "0000:03:00.0"
  int domain = 0, bus = 0, device = 0, function = 0;
  std::uint16_t vendorId = 0, deviceId = 0, subsystemVendorId = 0, subsystemId = 0;
  std::uint8_t revision = 0;
  std::string sysPath;    // the device's sysfs folder (root included)
  std::string hwmonPath;  // its first hwmon folder, empty when it has none
  std::vector<I2cBus> buses;  // by bus number
};

// Cards in PCI address order. Unreadable entries are skipped.
std::vector<GpuCard> FindCards(const std::string& root);

// "PCI_VEN_1002&DEV_73BF&SUBSYS_23181DA2&REV_C1_..." as the Windows library
// shapes its unique device IDs, made from the PCI identity and location.
std::string CardUdid(const GpuCard& card);

// The card's name from the PCI ID database at idsPath: the subsystem's name
// when it is listed, else the device's; "PCI 1002:73BF" when neither is.
std::string CardName(const GpuCard& card, const std::string& idsPath);

}  // namespace linuxadl
