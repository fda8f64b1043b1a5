#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pci_sysfs.h"
#include "platform/pci.h"

namespace platform {

std::uint32_t ReadPciConfigSysfs(const std::string& devicesFolder, std::uint8_t bus, std::uint8_t device,
                                 std::uint8_t function, std::uint16_t offset) {
  constexpr std::uint32_t kFailed = 0xFFFFFFFF;
  if (device > 31 || function > 7) return kFailed;
  char name[32];
  std::snprintf(name, sizeof name, "/0000:%02x:%02x.%x/config", bus, device, function);
  const int fd = ::open((devicesFolder + name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return kFailed;
  unsigned char bytes[4];
  ssize_t got;
  do {
    got = ::pread(fd, bytes, sizeof bytes, offset);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got != static_cast<ssize_t>(sizeof bytes)) return kFailed;
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

std::uint32_t ReadPciConfigDirect(std::uint8_t bus, std::uint8_t device, std::uint8_t function,
                                  std::uint16_t offset) {
  return ReadPciConfigSysfs(kSysfsPciDevices, bus, device, function, offset);
}

}  // namespace platform
