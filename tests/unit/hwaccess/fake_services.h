// A service manager, driver folder and TlvDrv103 device played in memory,
// and a dialog that only counts.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/services.h"

class FakeServices : public platform::Services {
 public:
  // The machine.
  std::string systemFolder = "C:\\windows\\system32";
  std::string windowsFolder = "C:\\windows";
  std::map<std::string, std::vector<std::uint8_t>> files;
  bool admin = true;          // may write driver files and open the manager
  bool serviceExists = false;
  std::string serviceImagePath;
  bool running = false;
  bool driverStarts = true;   // the service's driver loads when started

  // Answer of the device to each request; the envelope is kept.
  std::function<bool(const std::uint8_t* in, std::uint32_t inSize, void* out, std::uint32_t outSize,
                     std::uint32_t* returned)>
      device = [](const std::uint8_t*, std::uint32_t, void*, std::uint32_t, std::uint32_t* returned) {
        *returned = 0;
        return false;
      };
  std::vector<std::vector<std::uint8_t>> envelopes;
  std::vector<std::uint32_t> codes;

  // What happened.
  int writes = 0, creates = 0, starts = 0, stops = 0, deletes = 0, deviceOpens = 0;
  int openHandles = 0;  // devices and service handles not closed yet

  std::string SystemFolder() override { return systemFolder; }
  std::string WindowsFolder() override { return windowsFolder; }

  platform::FileProbe ProbeFile(const std::string& path) override {
    return files.count(path) ? platform::FileProbe::Exists : platform::FileProbe::Missing;
  }
  bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) override {
    ++writes;
    if (!admin) return false;
    files[path].assign(data, data + size);
    return true;
  }

  platform::DeviceHandle OpenDevice(const std::string& path, platform::DeviceOpen how) override {
    ++deviceOpens;
    if (path != "\\\\.\\TlvDrv103" || how != platform::DeviceOpen::ReadWrite || !running || !admin) {
      return platform::kInvalidDevice;
    }
    ++openHandles;
    return kDevice;
  }
  void CloseDevice(platform::DeviceHandle device) override {
    if (device == kDevice) --openHandles;
  }
  bool DeviceControl(platform::DeviceHandle handle, std::uint32_t code, const void* in, std::uint32_t inSize,
                     void* out, std::uint32_t outSize, std::uint32_t* returned, std::uint32_t*) override {
    std::uint32_t dummy = 0;
    if (!returned) returned = &dummy;
    *returned = 0;
    if (handle != kDevice) return false;
    const auto* bytes = static_cast<const std::uint8_t*>(in);
    envelopes.emplace_back(bytes, bytes + inSize);
    codes.push_back(code);
    return device(bytes, inSize, out, outSize, returned);
  }

  platform::ServiceHandle OpenManager() override {
    if (!admin) return 0;
    ++openHandles;
    return kManager;
  }
  platform::ServiceHandle CreateKernelService(platform::ServiceHandle manager, const std::string& name,
                                              const std::string& imagePath, bool* exists) override {
    *exists = false;
    if (manager != kManager || name != "TlvDrv103") return 0;
    if (serviceExists) {
      *exists = true;
      return 0;
    }
    ++creates;
    serviceExists = true;
    serviceImagePath = imagePath;
    ++openHandles;
    return kService;
  }
  platform::ServiceHandle OpenService(platform::ServiceHandle manager, const std::string& name) override {
    if (manager != kManager || name != "TlvDrv103" || !serviceExists) return 0;
    ++openHandles;
    return kService;
  }
  bool StartService(platform::ServiceHandle service) override {
    ++starts;
    if (service != kService) return false;
    if (running) return false;  // already running
    running = driverStarts && files.count(serviceImagePath) != 0;
    return running;
  }
  bool StopService(platform::ServiceHandle service) override {
    ++stops;
    const bool was = running;
    running = false;
    return service == kService && was;
  }
  bool DeleteService(platform::ServiceHandle service) override {
    ++deletes;
    if (service != kService) return false;
    serviceExists = false;
    return true;
  }
  void CloseService(platform::ServiceHandle handle) override {
    if (handle == kManager || handle == kService) --openHandles;
  }

  static constexpr platform::DeviceHandle kDevice = 0x1234;
  static constexpr platform::ServiceHandle kManager = 0x10;
  static constexpr platform::ServiceHandle kService = 0x20;
};

class FakeDialogs : public platform::Dialogs {
 public:
  void ShowError(const std::string& text) override { shown.push_back(text); }
  std::vector<std::string> shown;
};
