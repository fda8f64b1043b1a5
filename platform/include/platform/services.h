// Kernel services and device I/O: the system folders, driver file placement,
// the service control manager and device-control requests. Replaceable so
// tests can play every answer of the system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// An open device: a HANDLE on Windows. kInvalidDevice when missing.
using DeviceHandle = std::intptr_t;
inline constexpr DeviceHandle kInvalidDevice = -1;

// A service manager or service handle; 0 when missing.
using ServiceHandle = std::uintptr_t;

enum class FileProbe { Exists, Missing, Unreadable };

// How a device path is opened.
enum class DeviceOpen {
  ReadWrite,      // read and write, shared read and write, existing only
  DynamicDriver,  // the Windows 95 family's dynamic driver: no access, delete on close
};

class Services {
 public:
  virtual ~Services() = default;

  // The system folder and the Windows folder, without a trailing separator;
  // "" when the system cannot tell.
  virtual std::string SystemFolder() = 0;
  virtual std::string WindowsFolder() = 0;

  // Tries to open path for reading and closes it again.
  virtual FileProbe ProbeFile(const std::string& path) = 0;
  // Creates or replaces path and writes all of data in one call; true only
  // when every byte was written.
  virtual bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) = 0;

  virtual DeviceHandle OpenDevice(const std::string& path, DeviceOpen how) = 0;
  virtual void CloseDevice(DeviceHandle device) = 0;
  // One buffered device-control request. *returned gets the bytes written to
  // out; *error (when given) the system's error code on failure.
  virtual bool DeviceControl(DeviceHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                             void* out, std::uint32_t outSize, std::uint32_t* returned,
                             std::uint32_t* error = nullptr) = 0;

  // The service manager with all access.
  virtual ServiceHandle OpenManager() = 0;
  // A demand-start kernel driver service whose display name is its name.
  // *exists is set when creation failed because the service already exists,
  // or still exists while marked for deletion.
  virtual ServiceHandle CreateKernelService(ServiceHandle manager, const std::string& name,
                                            const std::string& imagePath, bool* exists) = 0;
  virtual ServiceHandle OpenService(ServiceHandle manager, const std::string& name) = 0;
  virtual bool StartService(ServiceHandle service) = 0;
  virtual bool StopService(ServiceHandle service) = 0;
  virtual bool DeleteService(ServiceHandle service) = 0;
  virtual void CloseService(ServiceHandle handle) = 0;
};

// The process-wide services: the system's own unless a test overrides them.
Services& CurrentServices();

class ScopedServicesOverride {
 public:
  explicit ScopedServicesOverride(Services& services);
  ~ScopedServicesOverride();
  ScopedServicesOverride(const ScopedServicesOverride&) = delete;
  ScopedServicesOverride& operator=(const ScopedServicesOverride&) = delete;

 private:
  Services* previous_;
};

}  // namespace platform
