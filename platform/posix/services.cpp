// Linux has no service manager and no TlvDrv103 device: the folders are
// unknown and every service or device call fails. Files work as files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/services.h"

namespace platform {
namespace {

class PosixServices final : public Services {
 public:
  std::string SystemFolder() override { return ""; }
  std::string WindowsFolder() override { return ""; }

  FileProbe ProbeFile(const std::string& path) override {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? FileProbe::Missing : FileProbe::Unreadable;
    ::close(fd);
    return FileProbe::Exists;
  }

  bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) override {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, data + done, size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == size;
  }

  DeviceHandle OpenDevice(const std::string&, DeviceOpen) override { return kInvalidDevice; }
  void CloseDevice(DeviceHandle) override {}
  bool DeviceControl(DeviceHandle, std::uint32_t, const void*, std::uint32_t, void*, std::uint32_t,
                     std::uint32_t* returned, std::uint32_t* error) override {
    if (returned) *returned = 0;
    if (error) *error = 6;  // invalid handle
    return false;
  }

  ServiceHandle OpenManager() override { return 0; }
  ServiceHandle CreateKernelService(ServiceHandle, const std::string&, const std::string&, bool* exists) override {
    if (exists) *exists = false;
    return 0;
  }
  ServiceHandle OpenService(ServiceHandle, const std::string&) override { return 0; }
  bool StartService(ServiceHandle) override { return false; }
  bool StopService(ServiceHandle) override { return false; }
  bool DeleteService(ServiceHandle) override { return false; }
  void CloseService(ServiceHandle) override {}
};

}  // namespace

Services& SystemServices() {
  static PosixServices services;
  return services;
}

}  // namespace platform
