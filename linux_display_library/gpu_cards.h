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
  std::string root;       // the root the card was found under ("" for the running system)
  std::string sysPath;    // the device's sysfs folder (root included)
  std::string hwmonPath;  // its first hwmon folder, empty when it has none
  std::vector<I2cBus> buses;  // by bus number
  // power/runtime_status as the kernel shows it ("active", "suspended", ...),
  // empty when the card has none.
  std::string runtimeStatus;
  // The driver shows no mem_info_vram_vendor: memory of its own is what tells
  // a discrete card from a GPU built into the processor.
  bool integrated = false;
};

// Longest PCI ID database taken in (today's is under 2 MB).
inline constexpr std::size_t kMaxIdsBytes = 16 * 1024 * 1024;

// Whether the I2C adapter numbered bus.number is still the card's own bus of
// that name: its sysfs folder lies under the card's and keeps its name. The
// kernel hands a freed number to the next adapter, so a node worked out
// earlier may by now reach another device.
bool BusBelongsToCard(const GpuCard& card, const I2cBus& bus);

// Cards in PCI address order. Unreadable entries are skipped.
std::vector<GpuCard> FindCards(const std::string& root);

// "PCI_VEN_1002&DEV_73BF&SUBSYS_23181DA2&REV_C1_..." as the Windows library
// shapes its unique device IDs, made from the PCI identity and location.
std::string CardUdid(const GpuCard& card);

// The card's name from the PCI ID database at idsPath: the subsystem's name
// when it is listed, else the device's; "PCI 1002:73BF" when neither is.
std::string CardName(const GpuCard& card, const std::string& idsPath);

}  // namespace linuxadl
