#include "hwaccess/load_driver.h"

#include <cstdint>
#include <memory>

#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "tlvdrv103/protocol.h"

namespace {

// Not destroyed at exit: the device stays open until the process ends, and
// the services it would call on release may be gone by then.
TLoadDriver* g_loadDriver = nullptr;

TRwDrvData ProgramData(const char* name) {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  if (!platform::FindProgramData(name, data, size) || size > UINT32_MAX) return {};
  return {data, static_cast<std::uint32_t>(size)};
}

bool Present(const TRwDrvData& data) { return data.image != nullptr && data.length != 0; }

}  // namespace

DriverImages EmbeddedDriverImages() {
  DriverImages images;
  images.x86 = ProgramData(kDriverImageX86);
  images.x64 = ProgramData(kDriverImageX64);
  return images;
}

TRwDrvData ChooseDriverImage(const TOsVersion& os, const DriverImages& images) {
  if (os.OsFlags(0xFFFF) <= kOsWin9x) return images.win9x;
  if (os.IsNativeProcess()) return sizeof(void*) == 8 ? images.x64 : images.x86;
  if (os.IsItaniumSystem()) return images.ia64;
  if (os.IsX64System()) return images.x64;
  return {};
}

TLoadDriver& TLoadDriver::Instance(bool forceWrite, bool stopOnRelease, bool deleteOnRelease) {
  if (g_loadDriver == nullptr) {
    g_loadDriver = new TLoadDriver(GetOsVersion(), EmbeddedDriverImages(), forceWrite, stopOnRelease, deleteOnRelease);
  }
  return *g_loadDriver;
}

void TLoadDriver::FreeInstance() {
  delete g_loadDriver;
  g_loadDriver = nullptr;
}

TLoadDriver::TLoadDriver(const TOsVersion& os, const DriverImages& images, bool forceWrite, bool stopOnRelease,
                         bool deleteOnRelease)
    : ForceWrite(forceWrite), StopOnRelease(stopOnRelease), DeleteOnRelease(deleteOnRelease), os_(os) {
  data_ = ChooseDriverImage(os, images);
  handle_ = Install(TLVDRV103_NAME, data_);
}

TLoadDriver::~TLoadDriver() {
  Uninstall();
  data_ = {};
}

bool TLoadDriver::PlaceImage(const std::string& driverFile, const TRwDrvData& data) {
  platform::Services& services = platform::CurrentServices();
  bool write = false;
  if (ForceWrite) {
    write = Present(data);
  } else {
    // An existing file is used as it is, whatever it holds.
    write = services.ProbeFile(driverFile) == platform::FileProbe::Missing && Present(data);
  }
  return !write || services.WriteWholeFile(driverFile, data.image, data.length);
}

platform::DeviceHandle TLoadDriver::Install(const std::string& name, const TRwDrvData& data) {
  const std::uint32_t flags = os_.OsFlags(0xFFFF);
  if (flags < kOsWin9x) return platform::kInvalidDevice;  // unrecognised system: no message
  const bool ntFamily = flags > kOsWin9x;
  platform::Services& services = platform::CurrentServices();
  const std::string sep(1, platform::kPathSeparator);

  std::string folder;
  if (!ntFamily || os_.IsNativeProcess()) {
    folder = services.SystemFolder();
  } else {
    folder = services.WindowsFolder();
    if (!folder.empty()) folder += sep + "SysWOW64";
  }
  // Without the folder there is nowhere to put the file.
  if (folder.empty()) return platform::kInvalidDevice;
  const std::string driverFile =
      ntFamily ? folder + sep + "Drivers" + sep + name + ".sys" : folder + sep + name + ".vxd";
  const std::string devicePath = "\\\\.\\" + (ntFamily ? name : driverFile);

  if (!PlaceImage(driverFile, data)) return platform::kInvalidDevice;  // e.g. no administrator rights

  platform::DeviceHandle result =
      ntFamily ? InstallNt(name, driverFile, devicePath)
               : services.OpenDevice(devicePath, platform::DeviceOpen::DynamicDriver);
  if (result == platform::kInvalidDevice) platform::CurrentDialogs().ShowError(kDriverCannotBeLoaded);
  return result;
}

platform::DeviceHandle TLoadDriver::InstallNt(const std::string& name, const std::string& driverFile,
                                              const std::string& devicePath) {
  platform::Services& services = platform::CurrentServices();
  const platform::DeviceHandle first = services.OpenDevice(devicePath, platform::DeviceOpen::ReadWrite);
  if (first != platform::kInvalidDevice) {
    services.CloseDevice(first);
    // Start the existing service (no effect when it runs). Should the manager
    // refuse us, the device opened a moment ago: open it again all the same.
    const platform::ServiceHandle manager = services.OpenManager();
    if (manager != 0) {
      const platform::ServiceHandle service = services.OpenService(manager, name);
      if (service != 0) {
        services.StartService(service);
        services.CloseService(service);
      }
      services.CloseService(manager);
    }
    return services.OpenDevice(devicePath, platform::DeviceOpen::ReadWrite);
  }

  const platform::ServiceHandle manager = services.OpenManager();
  if (manager == 0) return platform::kInvalidDevice;
  bool exists = false;
  platform::ServiceHandle service = services.CreateKernelService(manager, name, driverFile, &exists);
  if (service == 0 && exists) service = services.OpenService(manager, name);
  
  if (service == 0) {
    services.CloseService(manager);
    return platform::kInvalidDevice;
  }
  services.StartService(service);  // a refusal is ignored: the device open decides
  services.CloseService(service);
  services.CloseService(manager);
  return services.OpenDevice(devicePath, platform::DeviceOpen::ReadWrite);
}

void TLoadDriver::Uninstall() {
  if (handle_ == platform::kInvalidDevice) return;
  platform::Services& services = platform::CurrentServices();
  services.CloseDevice(handle_);
  handle_ = platform::kInvalidDevice;
  if (os_.OsFlags(0xFFFF) <= kOsWin9x) return;
  for (const bool stop : {true, false}) {
    if (stop ? !StopOnRelease : !DeleteOnRelease) continue;
    const platform::ServiceHandle manager = services.OpenManager();
    const platform::ServiceHandle service = manager != 0 ? services.OpenService(manager, TLVDRV103_NAME) : 0;
    if (service != 0) {
      if (stop) {
        services.StopService(service);
      } else {
        services.DeleteService(service);
      }
      services.CloseService(service);
    }
    services.CloseService(manager);
  }
}
