// The driver's side of a run, recorded: the system folders, where the driver
// file goes, the service manager's answers, each device open and control
// request; and the PCI registers read through it or directly.
#include <map>
#include <mutex>

#include "platform/recording.h"

namespace platform {
namespace {

// Bytes of a control request's reply shown at most (a reader's limit too).
constexpr std::uint32_t kMaxShown = 4096;

const char* ProbeText(FileProbe probe) {
  switch (probe) {
    case FileProbe::Exists: return "exists";
    case FileProbe::Missing: return "missing";
    case FileProbe::Unreadable: break;
  }
  return "unreadable";
}

class RecordingServices : public Services {
 public:
  RecordingServices(Services& inner, Recording& recording) : inner_(inner), recording_(recording) {}

  std::string SystemFolder() override {
    std::string folder = inner_.SystemFolder();
    recording_.Write(RecordLine("svc.system_folder").Str("folder", folder));
    return folder;
  }
  std::string WindowsFolder() override {
    std::string folder = inner_.WindowsFolder();
    recording_.Write(RecordLine("svc.windows_folder").Str("folder", folder));
    return folder;
  }
  FileProbe ProbeFile(const std::string& path) override {
    const FileProbe probe = inner_.ProbeFile(path);
    recording_.Write(RecordLine("svc.probe").Str("path", path).Str("found", ProbeText(probe)));
    return probe;
  }
  bool WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) override {
    const bool ok = inner_.WriteWholeFile(path, data, size);
    recording_.Write(RecordLine("svc.write_file")
                         .Str("path", path)
                         .Int("size", static_cast<long long>(size))
                         .Bool("result", ok));
    return ok;
  }
  DeviceHandle OpenDevice(const std::string& path, DeviceOpen how) override {
    const DeviceHandle device = inner_.OpenDevice(path, how);
    const int number = device != kInvalidDevice ? Number(device) : 0;
    recording_.Write(RecordLine("svc.open_device")
                         .Str("path", path)
                         .Str("how", how == DeviceOpen::ReadWrite ? "read_write" : "dynamic_driver")
                         .Bool("result", device != kInvalidDevice)
                         .Int("device", number));
    return device;
  }
  void CloseDevice(DeviceHandle device) override {
    const int number = Lookup(device);
    inner_.CloseDevice(device);
    recording_.Write(RecordLine("svc.close_device").Int("device", number));
  }
  bool DeviceControl(DeviceHandle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned, std::uint32_t* error) override {
    std::uint32_t got = 0, failure = 0;
    const bool ok = inner_.DeviceControl(device, code, in, inSize, out, outSize, &got, &failure);
    if (returned != nullptr) *returned = got;
    if (error != nullptr) *error = failure;
    std::uint32_t shown = ok && out != nullptr ? (got < outSize ? got : outSize) : 0;
    if (shown > kMaxShown) shown = kMaxShown;
    recording_.Write(RecordLine("svc.ioctl")
                         .Int("device", Lookup(device))
                         .Int("code", code)
                         .Int("in_size", inSize)
                         .Int("out_size", outSize)
                         .Hex("data", static_cast<const std::uint8_t*>(out), shown)
                         .Bool("result", ok)
                         .Int("returned", got)
                         .Int("error", ok ? 0 : failure));
    return ok;
  }
  ServiceHandle OpenManager() override {
    const ServiceHandle manager = inner_.OpenManager();
    recording_.Write(RecordLine("svc.open_manager").Bool("result", manager != 0));
    return manager;
  }
  ServiceHandle CreateKernelService(ServiceHandle manager, const std::string& name, const std::string& imagePath,
                                    bool* exists) override {
    bool already = false;
    const ServiceHandle service = inner_.CreateKernelService(manager, name, imagePath, &already);
    if (exists != nullptr) *exists = already;
    recording_.Write(RecordLine("svc.create_service")
                         .Str("name", name)
                         .Str("image", imagePath)
                         .Bool("result", service != 0)
                         .Bool("exists", already));
    return service;
  }
  ServiceHandle OpenService(ServiceHandle manager, const std::string& name) override {
    const ServiceHandle service = inner_.OpenService(manager, name);
    recording_.Write(RecordLine("svc.open_service").Str("name", name).Bool("result", service != 0));
    return service;
  }
  bool StartService(ServiceHandle service) override {
    const bool ok = inner_.StartService(service);
    recording_.Write(RecordLine("svc.start_service").Bool("result", ok));
    return ok;
  }
  bool StopService(ServiceHandle service) override {
    const bool ok = inner_.StopService(service);
    recording_.Write(RecordLine("svc.stop_service").Bool("result", ok));
    return ok;
  }
  bool DeleteService(ServiceHandle service) override {
    const bool ok = inner_.DeleteService(service);
    recording_.Write(RecordLine("svc.delete_service").Bool("result", ok));
    return ok;
  }
  void CloseService(ServiceHandle handle) override {
    inner_.CloseService(handle);
    recording_.Write(RecordLine("svc.close_service"));
  }

 private:
  // Devices are named by the order they opened in, not by the system's handle.
  int Number(DeviceHandle device) {
    std::lock_guard<std::mutex> lock(mutex_);
    return numbers_[device] = ++opened_;
  }
  int Lookup(DeviceHandle device) {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = numbers_.find(device);
    return found != numbers_.end() ? found->second : 0;
  }

  Services& inner_;
  Recording& recording_;
  std::mutex mutex_;
  std::map<DeviceHandle, int> numbers_;
  int opened_ = 0;
};

}  // namespace

std::unique_ptr<Services> MakeRecordingServices(Services& inner, Recording& recording) {
  return std::make_unique<RecordingServices>(inner, recording);
}

void RecordPciRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t offset,
                   std::uint32_t value, std::string_view via) {
  Recording* recording = CurrentRecording();
  if (recording == nullptr) return;
  recording->Write(RecordLine("pci.read")
                       .Int("bus", bus)
                       .Int("device", device)
                       .Int("function", function)
                       .Int("offset", offset)
                       .Int("value", value)
                       .Str("via", via));
}

}  // namespace platform
