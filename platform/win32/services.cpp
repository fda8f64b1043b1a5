#include <windows.h>

#include "platform/services.h"

namespace platform {
namespace {

HANDLE AsHandle(DeviceHandle device) { return reinterpret_cast<HANDLE>(device); }
SC_HANDLE AsService(ServiceHandle handle) { return reinterpret_cast<SC_HANDLE>(handle); }
ServiceHandle FromService(SC_HANDLE handle) { return reinterpret_cast<ServiceHandle>(handle); }

std::string Folder(UINT (WINAPI* query)(LPSTR, UINT)) {
  char path[MAX_PATH + 1] = {};
  const UINT n = query(path, MAX_PATH);
  return n == 0 || n >= MAX_PATH ? std::string() : std::string(path, n);
}

class Win32Services final : public Services {
  static constexpr int kMarkedRetries = 5;
  static constexpr DWORD kMarkedRetryMs = 100;

  static SC_HANDLE Create(ServiceHandle manager, const std::string& name, const std::string& imagePath, DWORD& error) {
    SC_HANDLE service = ::CreateServiceA(AsService(manager), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                         SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                         imagePath.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    error = service == nullptr ? ::GetLastError() : ERROR_SUCCESS;
    return service;
  }

 public:
  std::string SystemFolder() override { return Folder(::GetSystemDirectoryA); }
  // The system's own folder: on a Remote Desktop host the plain query gives
  // a folder of the user's, not where drivers live.
  std::string WindowsFolder() override { return Folder(::GetSystemWindowsDirectoryA); }

  FileProbe ProbeFile(const std::string& path) override {
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileProbe::Missing : FileProbe::Unreadable;
    }
    ::CloseHandle(file);
    return FileProbe::Exists;
  }

  bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) override {
    if (size > MAXDWORD) return false;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, data, static_cast<DWORD>(size), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == size;
  }

  DeviceHandle OpenDevice(const std::string& path, DeviceOpen how) override {
    HANDLE device = how == DeviceOpen::DynamicDriver
                        ? ::CreateFileA(path.c_str(), 0, 0, nullptr, 0, FILE_FLAG_DELETE_ON_CLOSE, nullptr)
                        : ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return device == INVALID_HANDLE_VALUE ? kInvalidDevice : reinterpret_cast<DeviceHandle>(device);
  }

  void CloseDevice(DeviceHandle device) override {
    if (device != kInvalidDevice) ::CloseHandle(AsHandle(device));
  }

  bool DeviceControl(DeviceHandle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned, std::uint32_t* error) override {
    DWORD bytes = 0;
    const BOOL ok = ::DeviceIoControl(AsHandle(device), code, const_cast<void*>(in), inSize, out, outSize, &bytes, nullptr);
    if (returned) *returned = bytes;
    if (!ok && error) *error = ::GetLastError();
    return ok != FALSE;
  }

  ServiceHandle OpenManager() override { return FromService(::OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)); }

  ServiceHandle CreateKernelService(ServiceHandle manager, const std::string& name, const std::string& imagePath,
                                    bool* exists) override {
    if (exists) *exists = false;
    DWORD error = ERROR_SUCCESS;
    SC_HANDLE service = Create(manager, name, imagePath, error);
    if (service == nullptr && error == ERROR_SERVICE_MARKED_FOR_DELETE) {
      // Deleted while its driver still runs or someone holds it open: it
      // goes once the driver stops and the last handle closes. Stop it (our
      // own driver, and no other run of ours is using it), give the system a
      // moment to finish, and create it anew.
      if (SC_HANDLE old = ::OpenServiceA(AsService(manager), name.c_str(), SERVICE_STOP)) {
        SERVICE_STATUS status{};
        ::ControlService(old, SERVICE_CONTROL_STOP, &status);
        ::CloseServiceHandle(old);
      }
      for (int attempt = 0; attempt < kMarkedRetries && error == ERROR_SERVICE_MARKED_FOR_DELETE; ++attempt) {
        ::Sleep(kMarkedRetryMs);
        service = Create(manager, name, imagePath, error);
      }
    }
    // Still on its way out: it exists, and whether its driver answers is for
    // the device open to tell, not for a failure dialog.
    if (exists) *exists = service == nullptr && (error == ERROR_SERVICE_EXISTS || error == ERROR_SERVICE_MARKED_FOR_DELETE);
    return FromService(service);
  }

  ServiceHandle OpenService(ServiceHandle manager, const std::string& name) override {
    return FromService(::OpenServiceA(AsService(manager), name.c_str(), SERVICE_ALL_ACCESS));
  }

  bool StartService(ServiceHandle service) override { return ::StartServiceA(AsService(service), 0, nullptr) != FALSE; }

  bool StopService(ServiceHandle service) override {
    SERVICE_STATUS status{};
    return ::ControlService(AsService(service), SERVICE_CONTROL_STOP, &status) != FALSE;
  }

  bool DeleteService(ServiceHandle service) override { return ::DeleteService(AsService(service)) != FALSE; }

  void CloseService(ServiceHandle handle) override {
    if (handle != 0) ::CloseServiceHandle(AsService(handle));
  }
};

}  // namespace

Services& SystemServices() {
  static Win32Services services;
  return services;
}

}  // namespace platform
