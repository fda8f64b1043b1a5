#include "usb/usb_testbed.h"

#include <fcntl.h>
#include <linux/hidraw.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "ioctl_emulation/ioctl_emulation.h"
#include "testbed/hex_bytes.h"
#include "testbed/testbed_environment.h"

namespace sim::usb {
namespace {

using Clock = std::chrono::steady_clock;

// Reports the kernel keeps for a hidraw reader.
constexpr std::size_t kReportQueue = 64;

// Vendor-defined page, 64-byte input and output reports.
const std::uint8_t kDescriptorHead[] = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
const std::uint8_t kReportId1[] = {0x85, 0x01};
const std::uint8_t kDescriptorTail[] = {0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x40, 0x09, 0x01, 0x81, 0x02,
                                        0x95, 0x40, 0x09, 0x01, 0x91, 0x02, 0xC0};

std::vector<std::uint8_t> ReportDescriptor(bool numbered) {
  std::vector<std::uint8_t> d(std::begin(kDescriptorHead), std::end(kDescriptorHead));
  if (numbered) d.insert(d.end(), std::begin(kReportId1), std::end(kReportId1));
  d.insert(d.end(), std::begin(kDescriptorTail), std::end(kDescriptorTail));
  return d;
}


std::string IdText(std::uint16_t vendor, std::uint16_t product) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", vendor, product);
  return buf;
}

// The controller model as a device's responder.
class ModelResponder : public ReportResponder {
 public:
  explicit ModelResponder(ControllerModel& model) : model_(model) {}
  std::vector<Reply> HandleReport(const std::uint8_t* report, std::size_t size) override {
    return model_.HandleReport(report, size);
  }
  bool Present() const override { return model_.Present(); }

 private:
  ControllerModel& model_;
};

struct Outgoing {
  Clock::time_point due;
  std::vector<std::uint8_t> bytes;
};

struct Device {
  std::string node;
  std::string syspath;
  std::string parentSyspath;
  DeviceOptions options;
  ReportResponder* model = nullptr;
  std::unique_ptr<ReportResponder> ownResponder;  // the model's, when a model serves
  int master = -1;
  int slave = -1;  // held open so the master never sees a hang-up
  std::vector<std::uint8_t> partial;  // bytes of a report not yet complete
  std::vector<Outgoing> queue;        // in due order, equal dues in arrival order
  std::unique_ptr<IoctlEmulation> ioctls;  // the node's descriptor and identity requests
  bool attached = true;
};

const char kProductName[] = "Simulated lighting controller";

// Copies text into the caller's buffer of the size the request names, as the
// kernel does for the name and physical-path requests: the length written.
bool AnswerText(IoctlCall& call, const std::string& text) {
  const std::size_t room = _IOC_SIZE(call.Request());
  IoctlBuffer buf = call.Argument(room);
  if (!buf.Valid() || room == 0) return false;
  const std::size_t n = std::min(room, text.size() + 1);
  std::memcpy(buf.Data(), text.c_str(), n);
  buf.Data()[n - 1] = 0;
  call.Complete(static_cast<long>(n));
  return true;
}

// The hidraw requests a HID host asks before it uses a node: the report
// descriptor (its size first), the bus and the IDs, the name.
IoctlHandler HidrawRequests(std::vector<std::uint8_t> descriptor, std::uint16_t vendor, std::uint16_t product,
                            std::string phys) {
  return [descriptor = std::move(descriptor), vendor, product, phys = std::move(phys)](IoctlCall& call) {
    const unsigned long request = call.Request();
    if (request == HIDIOCGRDESCSIZE) {
      IoctlBuffer buf = call.Argument(sizeof(int));
      if (!buf.Valid()) return false;
      const int size = static_cast<int>(descriptor.size());
      std::memcpy(buf.Data(), &size, sizeof size);
      call.Complete(0);
      return true;
    }
    if (request == HIDIOCGRDESC) {
      IoctlBuffer buf = call.Argument(sizeof(hidraw_report_descriptor));
      if (!buf.Valid()) return false;
      std::uint32_t asked = 0;
      std::memcpy(&asked, buf.Data(), sizeof asked);
      // The kernel refuses a size beyond the largest descriptor it keeps.
      if (asked > HID_MAX_DESCRIPTOR_SIZE) {
        call.Complete(-1, EINVAL);
        return true;
      }
      const std::size_t n = std::min<std::size_t>(asked, descriptor.size());
      std::memcpy(buf.Data() + offsetof(hidraw_report_descriptor, value), descriptor.data(), n);
      call.Complete(0);
      return true;
    }
    if (request == HIDIOCGRAWINFO) {
      IoctlBuffer buf = call.Argument(sizeof(hidraw_devinfo));
      if (!buf.Valid()) return false;
      hidraw_devinfo info{};
      info.bustype = BUS_USB;
      info.vendor = static_cast<__s16>(vendor);
      info.product = static_cast<__s16>(product);
      std::memcpy(buf.Data(), &info, sizeof info);
      call.Complete(0);
      return true;
    }
    if (_IOC_TYPE(request) == 'H' && _IOC_DIR(request) == _IOC_READ) {
      if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWNAME(0))) return AnswerText(call, kProductName);
      if (_IOC_NR(request) == _IOC_NR(HIDIOCGRAWPHYS(0))) return AnswerText(call, phys);
    }
    return false;
  };
}

}  // namespace

struct UsbTestbed::Impl {
  UMockdevTestbed* testbed = nullptr;
  std::string root;
  mutable std::mutex mutex;
  std::vector<std::unique_ptr<Device>> devices;
  std::FILE* log = nullptr;
  int wake[2] = {-1, -1};
  std::atomic<bool> stop{false};
  std::thread server;

  void Wake() {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(wake[1], &c, 1);
  }

  // "<node> <VID:PID> <event>[ <detail>]"
  void Log(const Device& d, const char* what, const std::string& detail = std::string()) {
    if (!log) return;
    std::fprintf(log, "%s %s %s%s%s\n", d.node.c_str(), IdText(d.options.vendorId, d.options.productId).c_str(),
                 what, detail.empty() ? "" : " ", detail.c_str());
    std::fflush(log);
  }

  // Holding mutex.
  void Detach(Device& d) {
    if (!d.attached) return;
    d.attached = false;
    d.queue.clear();
    d.ioctls.reset();
    ::close(d.master);
    ::close(d.slave);
    d.master = d.slave = -1;
    ::unlink((root + d.node).c_str());
    umockdev_testbed_remove_device(testbed, d.syspath.c_str());
    umockdev_testbed_remove_device(testbed, d.parentSyspath.c_str());
    Log(d, "gone");
  }

  // Holding mutex: takes what the host wrote and hands whole reports to the model.
  void Receive(Device& d) {
    std::uint8_t buf[4096];
    for (;;) {
      const ssize_t n = ::read(d.master, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      d.partial.insert(d.partial.end(), buf, buf + n);
    }
    while (d.attached && d.partial.size() >= kReportSize) {
      std::vector<std::uint8_t> report(d.partial.begin(), d.partial.begin() + kReportSize);
      d.partial.erase(d.partial.begin(), d.partial.begin() + kReportSize);
      Log(d, "rx", testbed::HexBytes(report.data(), report.size()));
      const auto now = Clock::now();
      for (Reply& reply : d.model->HandleReport(report.data(), report.size())) {
        Outgoing out{now + std::chrono::milliseconds(reply.delayMs), std::move(reply.bytes)};
        // Without numbered reports the kernel hands over the report without its ID.
        if (!d.options.numberedReports && !out.bytes.empty()) out.bytes.erase(out.bytes.begin());
        auto at = std::upper_bound(d.queue.begin(), d.queue.end(), out.due,
                                   [](Clock::time_point t, const Outgoing& o) { return t < o.due; });
        d.queue.insert(at, std::move(out));
      }
      if (!d.model->Present()) Detach(d);
    }
  }

  // Holding mutex: delivers every reply that is due.
  void Send(Device& d, Clock::time_point now) {
    while (d.attached && !d.queue.empty() && d.queue.front().due <= now) {
      // One report at a time: a pty keeps no report boundaries, so the next
      // goes out only once the host has read the last, as each hidraw read
      // returns one report.
      if (Unread(d) > 0) {
        // The kernel keeps at most 64 reports for a reader; later ones are lost.
        std::size_t due = 0;
        while (due < d.queue.size() && d.queue[due].due <= now) ++due;
        if (due > kReportQueue) d.queue.erase(d.queue.begin() + kReportQueue, d.queue.begin() + static_cast<std::ptrdiff_t>(due));
        return;
      }
      Outgoing out = std::move(d.queue.front());
      d.queue.erase(d.queue.begin());
      if (out.bytes.empty()) continue;
      ssize_t n;
      do {
        n = ::write(d.master, out.bytes.data(), out.bytes.size());
      } while (n < 0 && errno == EINTR);
      if (n > 0) Log(d, "tx", testbed::HexBytes(out.bytes.data(), out.bytes.size()));
    }
  }

  // Bytes of delivered reports the host has not read yet.
  static int Unread(const Device& d) {
    int n = 0;
    return ::ioctl(d.slave, FIONREAD, &n) == 0 ? n : 0;
  }

  void Serve() {
    while (!stop.load()) {
      std::vector<pollfd> fds;
      std::vector<Device*> polled;
      int timeout = 50;  // also notices a model made absent from outside
      {
        std::lock_guard<std::mutex> lock(mutex);
        const auto now = Clock::now();
        fds.push_back({wake[0], POLLIN, 0});
        for (auto& d : devices) {
          if (!d->attached) continue;
          if (!d->model->Present()) {
            Detach(*d);
            continue;
          }
          fds.push_back({d->master, POLLIN, 0});
          polled.push_back(d.get());
          if (!d->queue.empty()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(d->queue.front().due - now).count();
            // A due report waits for the host to read the last one.
            if (left <= 0 && Unread(*d) > 0) left = 2;
            timeout = std::min<int>(timeout, static_cast<int>(std::max<long long>(left, 0)));
          }
        }
      }
      const int r = ::poll(fds.data(), fds.size(), timeout);
      if (r < 0 && errno != EINTR) break;
      if (fds[0].revents & POLLIN) {
        char drain[64];
        while (::read(wake[0], drain, sizeof drain) > 0) {
        }
      }
      std::lock_guard<std::mutex> lock(mutex);
      for (std::size_t i = 0; i < polled.size(); ++i) {
        if (polled[i]->attached && (fds[i + 1].revents & POLLIN)) Receive(*polled[i]);
      }
      const auto now = Clock::now();
      for (auto& d : devices) Send(*d, now);
    }
  }
};

UsbTestbed::UsbTestbed() : impl_(std::make_unique<Impl>()) {
  impl_->testbed = umockdev_testbed_new();
  if (!impl_->testbed) return;
  gchar* root = umockdev_testbed_get_root_dir(impl_->testbed);
  impl_->root = root ? root : "";
  g_free(root);
  if (::pipe2(impl_->wake, O_CLOEXEC | O_NONBLOCK) != 0) {
    impl_->wake[0] = impl_->wake[1] = -1;
    return;
  }
  impl_->server = std::thread([impl = impl_.get()] { impl->Serve(); });
}

UsbTestbed::~UsbTestbed() {
  if (impl_->server.joinable()) {
    impl_->stop = true;
    impl_->Wake();
    impl_->server.join();
  }
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    for (auto& d : impl_->devices) {
      d->ioctls.reset();  // before the testbed it is attached to goes
      if (d->master >= 0) ::close(d->master);
      if (d->slave >= 0) ::close(d->slave);
    }
  }
  for (int fd : impl_->wake) {
    if (fd >= 0) ::close(fd);
  }
  if (impl_->testbed) g_object_unref(impl_->testbed);
}

bool UsbTestbed::Valid() const { return impl_->testbed != nullptr && impl_->server.joinable(); }

std::string UsbTestbed::RootDir() const { return impl_->root; }

std::string UsbTestbed::AddDevice(const DeviceOptions& options, ControllerModel& model) {
  auto responder = std::make_unique<ModelResponder>(model);
  ReportResponder& answering = *responder;
  return AddDevice(options, answering, std::move(responder));
}

std::string UsbTestbed::AddDevice(const DeviceOptions& options, ReportResponder& responder) {
  return AddDevice(options, responder, nullptr);
}

std::string UsbTestbed::AddDevice(const DeviceOptions& options, ReportResponder& model,
                                  std::unique_ptr<ReportResponder> owned) {
  if (!Valid()) return std::string();
  std::lock_guard<std::mutex> lock(impl_->mutex);
  const std::size_t n = impl_->devices.size();
  auto d = std::make_unique<Device>();
  d->options = options;
  d->model = &model;
  d->ownResponder = std::move(owned);
  d->node = "/dev/hidraw" + std::to_string(n);

  char parentName[64];
  std::snprintf(parentName, sizeof parentName, "0003:%04X:%04X.%04zX", options.vendorId, options.productId, n + 1);
  char hidId[32];
  std::snprintf(hidId, sizeof hidId, "0003:%08X:%08X", options.vendorId, options.productId);
  const std::string rawName = "hidraw" + std::to_string(n);
  const std::string devNumbers = "241:" + std::to_string(n);

  const gchar* parentAttrs[] = {nullptr};
  const gchar* parentProps[] = {"HID_ID", hidId, "HID_NAME", kProductName, nullptr};
  gchar* parent = umockdev_testbed_add_devicev(impl_->testbed, "hid", parentName, nullptr,
                                               const_cast<gchar**>(parentAttrs), const_cast<gchar**>(parentProps));
  if (!parent) return std::string();
  d->parentSyspath = parent;
  g_free(parent);
  std::vector<std::uint8_t> descriptor = ReportDescriptor(options.numberedReports);
  umockdev_testbed_set_attribute_binary(impl_->testbed, d->parentSyspath.c_str(), "report_descriptor",
                                        descriptor.data(), static_cast<gint>(descriptor.size()));

  const gchar* rawAttrs[] = {"dev", devNumbers.c_str(), nullptr};
  const gchar* rawProps[] = {"DEVNAME", d->node.c_str(), nullptr};
  gchar* raw = umockdev_testbed_add_devicev(impl_->testbed, "hidraw", rawName.c_str(), d->parentSyspath.c_str(),
                                            const_cast<gchar**>(rawAttrs), const_cast<gchar**>(rawProps));
  if (!raw) {
    umockdev_testbed_remove_device(impl_->testbed, d->parentSyspath.c_str());
    return std::string();
  }
  d->syspath = raw;
  g_free(raw);

  // The node becomes a link to a raw pty: the host opens, writes, polls and
  // reads it like a hidraw node.
  bool ok = ::openpty(&d->master, &d->slave, nullptr, nullptr, nullptr) == 0;
  char slaveName[128] = {};
  if (ok) {
    termios t{};
    ok = ::tcgetattr(d->slave, &t) == 0;
    ::cfmakeraw(&t);
    ok = ok && ::tcsetattr(d->slave, TCSANOW, &t) == 0 && ::ptsname_r(d->master, slaveName, sizeof slaveName) == 0;
    ok = ok && ::fcntl(d->master, F_SETFL, ::fcntl(d->master, F_GETFL) | O_NONBLOCK) == 0;
    ok = ok && ::fcntl(d->master, F_SETFD, FD_CLOEXEC) == 0 && ::fcntl(d->slave, F_SETFD, FD_CLOEXEC) == 0;
  }
  const std::string nodeFile = impl_->root + d->node;
  ::unlink(nodeFile.c_str());
  ok = ok && ::symlink(slaveName, nodeFile.c_str()) == 0;
  if (!ok) {
    if (d->master >= 0) ::close(d->master);
    if (d->slave >= 0) ::close(d->slave);
    umockdev_testbed_remove_device(impl_->testbed, d->syspath.c_str());
    umockdev_testbed_remove_device(impl_->testbed, d->parentSyspath.c_str());
    return std::string();
  }
  // Reads, writes and poll stay on the pty; the descriptor requests are
  // answered here, so HID hosts that parse the descriptor accept the node.
  d->ioctls = std::make_unique<IoctlEmulation>(
      impl_->testbed, d->node,
      HidrawRequests(std::move(descriptor), options.vendorId, options.productId,
                     "usb-sim-" + std::to_string(n + 1) + "/input0"));
  if (!d->ioctls->Attached()) {
    d->ioctls.reset();
    ::close(d->master);
    ::close(d->slave);
    ::unlink(nodeFile.c_str());
    umockdev_testbed_remove_device(impl_->testbed, d->syspath.c_str());
    umockdev_testbed_remove_device(impl_->testbed, d->parentSyspath.c_str());
    return std::string();
  }
  const std::string node = d->node;
  impl_->Log(*d, "attach");
  impl_->devices.push_back(std::move(d));
  impl_->Wake();
  return node;
}

void UsbTestbed::RemoveDevice(const std::string& node) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (auto& d : impl_->devices) {
    if (d->node == node) impl_->Detach(*d);
  }
}

bool UsbTestbed::Attached(const std::string& node) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const auto& d : impl_->devices) {
    if (d->node == node) return d->attached;
  }
  return false;
}

void UsbTestbed::SetLog(std::FILE* file) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  impl_->log = file;
}

std::map<std::string, std::string> UsbTestbed::ChildEnvironment() const { return testbed::TestbedEnvironment(impl_->root); }

}  // namespace sim::usb
