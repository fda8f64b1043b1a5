#include "gpu_cards.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <tuple>

#include "sysfs_text.h"

namespace linuxadl {
namespace {

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// "i2c-12" gives 12; -1 for anything else.
int NumberAfter(const std::string& name, const std::string& prefix) {
  if (name.compare(0, prefix.size(), prefix) != 0) return -1;
  const std::optional<std::int64_t> n = ParseDecimal(name.substr(prefix.size()));
  if (!n || *n < 0 || *n > 1000000 || name.size() > prefix.size() + 7) return -1;
  return static_cast<int>(*n);
}

bool ParseAddress(const std::string& name, GpuCard& card) {
  unsigned domain = 0, bus = 0, device = 0, function = 0;
  char tail = 0;
  if (name.size() != 12 ||
      std::sscanf(name.c_str(), "%4x:%2x:%2x.%1x%c", &domain, &bus, &device, &function, &tail) != 4 ||
      device > 31 || function > 7)
    return false;
  card.address = name;
  card.domain = static_cast<int>(domain);
  card.bus = static_cast<int>(bus);
  card.device = static_cast<int>(device);
  card.function = static_cast<int>(function);
  return true;
}

std::string DriverName(const std::string& devicePath) {
  char target[4096];
  const ssize_t n = ::readlink((devicePath + "/driver").c_str(), target, sizeof target - 1);
  if (n <= 0) return std::string();
  target[n] = '\0';
  const char* slash = std::strrchr(target, '/');
  return slash != nullptr ? slash + 1 : target;
}

template <typename T>
bool ReadId(const std::string& path, T& out) {
  const std::optional<std::uint64_t> value = ReadHex(path);
  if (!value || *value > static_cast<std::uint64_t>(static_cast<T>(~T{0}))) return false;
  out = static_cast<T>(*value);
  return true;
}

}  // namespace

std::vector<GpuCard> FindCards(const std::string& root) {
  std::vector<GpuCard> cards;
  const std::string folder = root + "/sys/bus/pci/devices";
  for (const std::string& name : Entries(folder)) {
    GpuCard card;
    if (!ParseAddress(name, card)) continue;
    card.root = root;
    card.sysPath = folder + "/" + name;
    const std::optional<std::uint64_t> cls = ReadHex(card.sysPath + "/class");
    if (!cls || ((*cls >> 16) & 0xFF) != 0x03) continue;  // display controllers only
    if (DriverName(card.sysPath) != "amdgpu") continue;
    if (!ReadId(card.sysPath + "/vendor", card.vendorId) || !ReadId(card.sysPath + "/device", card.deviceId))
      continue;
    ReadId(card.sysPath + "/subsystem_vendor", card.subsystemVendorId);
    ReadId(card.sysPath + "/subsystem_device", card.subsystemId);
    ReadId(card.sysPath + "/revision", card.revision);
    card.runtimeStatus = Trim(ReadAttribute(card.sysPath + "/power/runtime_status").value_or(std::string()));
    struct stat st {};
    card.integrated = ::stat((card.sysPath + "/mem_info_vram_vendor").c_str(), &st) != 0;
    for (const std::string& entry : Entries(card.sysPath + "/hwmon")) {
      if (NumberAfter(entry, "hwmon") >= 0) {
        card.hwmonPath = card.sysPath + "/hwmon/" + entry;
        break;
      }
    }
    for (const std::string& entry : Entries(card.sysPath)) {
      const int number = NumberAfter(entry, "i2c-");
      if (number < 0) continue;
      I2cBus bus;
      bus.number = number;
      bus.name = Trim(ReadAttribute(card.sysPath + "/" + entry + "/name").value_or(std::string()));
      bus.node = "/dev/i2c-" + std::to_string(number);
      card.buses.push_back(bus);
    }
    std::sort(card.buses.begin(), card.buses.end(),
              [](const I2cBus& a, const I2cBus& b) { return a.number < b.number; });
    cards.push_back(std::move(card));
  }
  std::sort(cards.begin(), cards.end(), [](const GpuCard& a, const GpuCard& b) {
    return std::tie(a.domain, a.bus, a.device, a.function) < std::tie(b.domain, b.bus, b.device, b.function);
  });
  return cards;
}

std::string CardUdid(const GpuCard& card) {
  char text[128];
  std::snprintf(text, sizeof text, "PCI_VEN_%04X&DEV_%04X&SUBSYS_%04X%04X&REV_%02X_%04X&%02X&%02X&%X", card.vendorId,
                card.deviceId, card.subsystemId, card.subsystemVendorId, card.revision, card.domain, card.bus,
                card.device, card.function);
  return text;
}

namespace {

// "<hex id>" at the start of text after its tabs, then blanks and the name.
bool IdLine(const char* line, int tabs, std::uint16_t& id, std::string& rest) {
  for (int i = 0; i < tabs; ++i)
    if (line[i] != '\t') return false;
  line += tabs;
  if (*line == '\t') return false;
  unsigned value = 0;
  int used = 0;
  if (std::sscanf(line, "%4x%n", &value, &used) != 1 || used != 4) return false;
  id = static_cast<std::uint16_t>(value);
  rest = Trim(line + used);
  return true;
}

}  // namespace

std::string CardName(const GpuCard& card, const std::string& idsPath) {
  char fallback[32];
  std::snprintf(fallback, sizeof fallback, "PCI %04X:%04X", card.vendorId, card.deviceId);
  // Like the settings file: a regular file of bounded size, or nothing.
  const std::optional<std::string> text = idsPath.empty() ? std::nullopt : ReadBounded(idsPath, kMaxIdsBytes).text;
  if (!text) return fallback;
  std::string deviceName, subsystemName;
  bool inVendor = false, inDevice = false;
  for (std::string line : SplitLines(*text)) {
    if (line.size() > 1024) line.resize(1024);
    if (line.empty() || line[0] == '#') continue;
    std::uint16_t id = 0;
    std::string rest;
    if (line[0] != '\t') {
      if (inVendor) break;  // the vendor's block is over
      inVendor = IdLine(line.c_str(), 0, id, rest) && id == card.vendorId;
      continue;
    }
    if (!inVendor) continue;
    if (IdLine(line.c_str(), 1, id, rest)) {
      if (inDevice) break;
      inDevice = id == card.deviceId;
      if (inDevice) deviceName = rest;
    } else if (inDevice && IdLine(line.c_str(), 2, id, rest) && id == card.subsystemVendorId) {
      // "\t\tsvid sdid  name"
      std::uint16_t sub = 0;
      std::string name;
      if (IdLine(("\t\t" + rest).c_str(), 2, sub, name) && sub == card.subsystemId) subsystemName = name;
    }
  }
  std::string name = !subsystemName.empty() ? subsystemName : deviceName;
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
             name.end());
  return name.empty() ? fallback : name;
}

bool BusBelongsToCard(const GpuCard& card, const I2cBus& bus) {
  // The adapter's folder sits directly in the card's: compare the folders
  // themselves (the links in /sys/bus lead there).
  const std::string adapter = card.root + "/sys/bus/i2c/devices/i2c-" + std::to_string(bus.number);
  struct stat parent {}, device {};
  if (::stat((adapter + "/..").c_str(), &parent) != 0 || ::stat(card.sysPath.c_str(), &device) != 0 ||
      parent.st_dev != device.st_dev || parent.st_ino != device.st_ino)
    return false;
  const std::optional<std::string> name = ReadAttribute(adapter + "/name");
  return name && Trim(*name) == bus.name;
}

}  // namespace linuxadl
