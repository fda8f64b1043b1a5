// HID on Linux: hidraw devices found through libudev, transfers with poll
// time limits. libudev is loaded when HID is first used, so runs that never
// touch HID do not pay for loading it. Callers see Windows' reports both ways: byte 0 is always the
// report ID, also for devices without numbered reports, whose hidraw reads
// lack it.
#include "platform/hid.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/hidraw.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "run_time_library.h"

namespace platform {
namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// The libudev entry points in use (the header gives their types only).
struct UdevApi {
  decltype(&::udev_new) newContext;
  decltype(&::udev_unref) unref;
  decltype(&::udev_enumerate_new) enumerateNew;
  decltype(&::udev_enumerate_unref) enumerateUnref;
  decltype(&::udev_enumerate_add_match_subsystem) addMatchSubsystem;
  decltype(&::udev_enumerate_scan_devices) scanDevices;
  decltype(&::udev_enumerate_get_list_entry) listEntry;
  decltype(&::udev_list_entry_get_next) nextEntry;
  decltype(&::udev_list_entry_get_name) entryName;
  decltype(&::udev_device_new_from_syspath) deviceFromSyspath;
  decltype(&::udev_device_new_from_subsystem_sysname) deviceFromSysname;
  decltype(&::udev_device_get_parent_with_subsystem_devtype) parentWithSubsystem;
  decltype(&::udev_device_ref) deviceRef;
  decltype(&::udev_device_unref) deviceUnref;
  decltype(&::udev_device_get_syspath) syspath;
  decltype(&::udev_device_get_devnode) devnode;
  decltype(&::udev_device_get_property_value) propertyValue;
};

// Null when the library or one of its entry points is missing. Loaded once
// and kept for the life of the process.
const UdevApi* Udev() {
  static const UdevApi* const api =
      OpenLibrary<UdevApi>("libudev.so.1", [](const DynamicLibrary& lib, UdevApi& a) {
        return Bind(lib, "udev_new", a.newContext) && Bind(lib, "udev_unref", a.unref) &&
               Bind(lib, "udev_enumerate_new", a.enumerateNew) && Bind(lib, "udev_enumerate_unref", a.enumerateUnref) &&
               Bind(lib, "udev_enumerate_add_match_subsystem", a.addMatchSubsystem) &&
               Bind(lib, "udev_enumerate_scan_devices", a.scanDevices) &&
               Bind(lib, "udev_enumerate_get_list_entry", a.listEntry) &&
               Bind(lib, "udev_list_entry_get_next", a.nextEntry) &&
               Bind(lib, "udev_list_entry_get_name", a.entryName) &&
               Bind(lib, "udev_device_new_from_syspath", a.deviceFromSyspath) &&
               Bind(lib, "udev_device_new_from_subsystem_sysname", a.deviceFromSysname) &&
               Bind(lib, "udev_device_get_parent_with_subsystem_devtype", a.parentWithSubsystem) &&
               Bind(lib, "udev_device_ref", a.deviceRef) && Bind(lib, "udev_device_unref", a.deviceUnref) &&
               Bind(lib, "udev_device_get_syspath", a.syspath) && Bind(lib, "udev_device_get_devnode", a.devnode) &&
               Bind(lib, "udev_device_get_property_value", a.propertyValue);
      });
  return api;
}

// Only ever holds objects made through Udev(), so the api is there.
struct UdevDeleter {
  void operator()(udev* u) const { Udev()->unref(u); }
  void operator()(udev_enumerate* e) const { Udev()->enumerateUnref(e); }
  void operator()(udev_device* d) const { Udev()->deviceUnref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using EnumeratePtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using DevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// True when a report descriptor declares report IDs (a Report ID global item).
bool DescriptorHasReportIds(const std::uint8_t* d, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    const std::uint8_t prefix = d[i];
    if (prefix == 0xFE) {  // long item: size byte, tag byte, data
      if (i + 1 >= n) break;
      i += 3 + d[i + 1];
      continue;
    }
    std::size_t size = prefix & 0x03u;
    if (size == 3) size = 4;
    if ((prefix & 0xFCu) == 0x84u) return true;
    i += 1 + size;
  }
  return false;
}

// The parent `hid` device of a hidraw device. Under a simulated sysfs the
// parent link can be missing, so the syspath's parent folder is tried too.
DevicePtr HidParent(const UdevApi& api, udev* u, udev_device* raw) {
  if (udev_device* p = api.parentWithSubsystem(raw, "hid", nullptr)) {
    return DevicePtr(api.deviceRef(p));
  }
  const char* sys = api.syspath(raw);
  if (!sys) return nullptr;
  std::string folder(sys);
  const std::size_t slash = folder.rfind('/');
  if (slash == std::string::npos || slash == 0) return nullptr;
  folder.resize(slash);
  return DevicePtr(api.deviceFromSyspath(u, folder.c_str()));
}

// "0003:0000VVVV:0000PPPP" -> vendor, product.
bool ParseHidId(const char* text, std::uint16_t& vendor, std::uint16_t& product) {
  if (!text) return false;
  unsigned bus = 0;
  unsigned long v = 0, p = 0;
  char tail = 0;
  if (std::sscanf(text, "%x:%lx:%lx%c", &bus, &v, &p, &tail) != 3) return false;
  if (v > 0xFFFFu || p > 0xFFFFu) return false;
  vendor = static_cast<std::uint16_t>(v);
  product = static_cast<std::uint16_t>(p);
  return true;
}

// N of "hidrawN" (for a stable, natural order); large when there is none.
unsigned long RawNumber(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.rfind("hidraw", 0) != 0 || base.size() == 6) return ULONG_MAX;
  char* end = nullptr;
  const unsigned long n = std::strtoul(base.c_str() + 6, &end, 10);
  return (end && *end == '\0') ? n : ULONG_MAX;
}

// Whether the device behind fd (opened from path) numbers its reports: from
// the kernel's report descriptor when the node answers the hidraw ioctls,
// otherwise from the parent's report_descriptor in sysfs. Unknown counts as
// unnumbered, the common case for vendor-defined devices.
bool UsesReportIds(int fd, const std::string& path) {
  int size = 0;
  if (ioctl(fd, HIDIOCGRDESCSIZE, &size) == 0 && size > 0 && size <= HID_MAX_DESCRIPTOR_SIZE) {
    hidraw_report_descriptor desc{};
    desc.size = static_cast<std::uint32_t>(size);
    if (ioctl(fd, HIDIOCGRDESC, &desc) == 0) return DescriptorHasReportIds(desc.value, desc.size);
  }
  const std::size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const UdevApi* api = Udev();
  if (api == nullptr) return false;
  UdevPtr u(api->newContext());
  if (!u) return false;
  DevicePtr raw(api->deviceFromSysname(u.get(), "hidraw", name.c_str()));
  if (!raw) return false;
  DevicePtr parent = HidParent(*api, u.get(), raw.get());
  if (!parent) return false;
  const std::string file = std::string(api->syspath(parent.get())) + "/report_descriptor";
  const int dfd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (dfd < 0) return false;
  std::uint8_t buf[HID_MAX_DESCRIPTOR_SIZE];
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = read(dfd, buf + got, sizeof buf - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got == sizeof buf) break;
  }
  close(dfd);
  return DescriptorHasReportIds(buf, got);
}

// Waits until fd is ready for events or the time limit passes; EINTR resumes
// with the time that is left. Returns the revents, 0 on time-out, -1 on error.
int WaitReady(int fd, short events, std::uint32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int wait = -1;
    if (timeoutMs != kInfinite) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      wait = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
    }
    pollfd p{fd, events, 0};
    const int r = poll(&p, 1, wait);
    if (r > 0) return p.revents;
    if (r == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

class PosixHidHandle final : public HidHandle {
 public:
  PosixHidHandle(int fd, bool read, bool write, bool numbered)
      : fd_(fd), read_(read), write_(write), numbered_(numbered) {}
  ~PosixHidHandle() override { close(fd_); }
  PosixHidHandle(const PosixHidHandle&) = delete;
  PosixHidHandle& operator=(const PosixHidHandle&) = delete;

  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    if (transferred) *transferred = 0;
    if (!write_ || !data || size == 0) return false;
    // hidraw takes the report ID first, 0 for unnumbered reports: exactly
    // Windows' layout, so the report goes out as is. Retries share the one
    // time limit.
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t left = timeoutMs;
    for (;;) {
      const int ready = WaitReady(fd_, POLLOUT, left);
      if (ready <= 0 || (ready & (POLLERR | POLLHUP | POLLNVAL))) return false;
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
        if (timeoutMs == kInfinite) continue;
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (spent >= timeoutMs) return false;
        left = timeoutMs - static_cast<std::uint32_t>(spent);
        continue;
      }
      if (n < 0 || static_cast<std::size_t>(n) != size) return false;
      if (transferred) *transferred = size;
      return true;
    }
  }

  bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    if (transferred) *transferred = 0;
    if (!read_ || !data || size == 0) return false;
    // Without numbered reports hidraw delivers the report without its ID:
    // read behind byte 0 and put the 0 there ourselves.
    const std::size_t skip = numbered_ ? 0 : 1;
    if (size <= skip) return false;
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (;;) {
      std::uint32_t left = timeoutMs;
      if (timeoutMs != kInfinite) {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        left = spent >= timeoutMs ? 0 : timeoutMs - static_cast<std::uint32_t>(spent);
      }
      const int ready = WaitReady(fd_, POLLIN, left);
      if (ready <= 0) return false;
      if (!(ready & POLLIN)) return false;  // hang-up or error with nothing to read
      const ssize_t n = ::read(fd_, data + skip, size - skip);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) return false;
      if (skip) data[0] = 0;
      if (transferred) *transferred = static_cast<std::size_t>(n) + skip;
      return true;
    }
  }

  // Transfers are synchronous here: nothing can be left pending.
  void CancelIo() override {}

 private:
  int fd_;
  bool read_;
  bool write_;
  bool numbered_;
};

class PosixHid final : public Hid {
 public:
  bool Available() override {
    const UdevApi* api = Udev();
    if (api == nullptr) return false;
    UdevPtr u(api->newContext());
    return u != nullptr;
  }

  bool Enumerate(std::vector<HidDeviceInfo>& out) override {
    out.clear();
    try {
      const UdevApi* api = Udev();
      if (api == nullptr) return false;
      UdevPtr u(api->newContext());
      if (!u) return false;
      EnumeratePtr e(api->enumerateNew(u.get()));
      if (!e) return false;
      if (api->addMatchSubsystem(e.get(), "hidraw") < 0) return false;
      if (api->scanDevices(e.get()) < 0) return false;
      std::vector<std::pair<unsigned long, HidDeviceInfo>> found;
      for (udev_list_entry* entry = api->listEntry(e.get()); entry != nullptr; entry = api->nextEntry(entry)) {
        DevicePtr raw(api->deviceFromSyspath(u.get(), api->entryName(entry)));
        if (!raw) continue;
        const char* node = api->devnode(raw.get());
        if (!node) continue;
        DevicePtr parent = HidParent(*api, u.get(), raw.get());
        if (!parent) continue;
        HidDeviceInfo info;
        if (!ParseHidId(api->propertyValue(parent.get(), "HID_ID"), info.vendorId, info.productId)) {
          continue;
        }
        info.path = node;
        found.emplace_back(RawNumber(info.path), std::move(info));
      }
      std::stable_sort(found.begin(), found.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      out.reserve(found.size());
      for (auto& f : found) out.push_back(std::move(f.second));
      return true;
    } catch (const std::bad_alloc&) {
      out.clear();
      return false;
    }
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, bool read, bool write) override {
    if (!read && !write) return nullptr;
    const int mode = read && write ? O_RDWR : (read ? O_RDONLY : O_WRONLY);
    const int fd = ::open(path.c_str(), mode | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    const bool numbered = UsesReportIds(fd, path);
    return std::make_unique<PosixHidHandle>(fd, read, write, numbered);
  }
};

}  // namespace

Hid& SystemHid() {
  static PosixHid hid;
  return hid;
}

}  // namespace platform
