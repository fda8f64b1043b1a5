// Simulated USB lighting controllers for programs that use the real hidraw
// backend. A umockdev testbed shows each device in sysfs (a `hid` parent
// with HID_ID and a report descriptor, a `hidraw` child); its /dev/hidrawN
// node is a raw pty whose other side a serving thread drives with a
// controller model, with the kernel's hidraw semantics: the host writes the
// report ID first, and reads of a device without numbered reports come
// without it.
//
// Code that should see the devices must run under the umockdev preload
// library: a child started with ChildEnvironment(), or this process when it
// was itself started with LD_PRELOAD (tests).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "controller/controller_model.h"

namespace sim::usb {

struct DeviceOptions {
  std::uint16_t vendorId = 0x0416;
  std::uint16_t productId = 0xA316;
  // The report descriptor declares a report ID: replies then keep their
  // first byte, as the kernel delivers numbered reports.
  bool numberedReports = false;
};

// What answers the reports a device receives: the controller model, or a
// recording being replayed.
class ReportResponder {
 public:
  virtual ~ReportResponder() = default;
  // Replies to one report the host wrote (report ID first), each with its delay.
  virtual std::vector<Reply> HandleReport(const std::uint8_t* report, std::size_t size) = 0;
  // False once the device has gone.
  virtual bool Present() const = 0;
};

class UsbTestbed {
 public:
  // Creates the testbed (and points UMOCKDEV_DIR of this process at it).
  UsbTestbed();
  // Stops serving and removes the testbed with everything in it.
  ~UsbTestbed();
  UsbTestbed(const UsbTestbed&) = delete;
  UsbTestbed& operator=(const UsbTestbed&) = delete;

  // False when the testbed could not be made.
  bool Valid() const;
  // The testbed's root folder (UMOCKDEV_DIR).
  std::string RootDir() const;

  // Attaches a device served by model, which must outlive the device (until
  // RemoveDevice or the testbed's end). Devices get hidraw0, hidraw1, ... in
  // the order added. Returns the node ("/dev/hidrawN"); empty on failure.
  std::string AddDevice(const DeviceOptions& options, ControllerModel& model);
  // The same with any responder, which must outlive the device likewise.
  std::string AddDevice(const DeviceOptions& options, ReportResponder& responder);
  // The device goes away: it no longer enumerates and open handles fail.
  // The same happens on its own when the model stops being present.
  void RemoveDevice(const std::string& node);
  // Whether node is still attached.
  bool Attached(const std::string& node) const;

  // Writes one line per report moved ("rx"/"tx") and per departure ("gone")
  // to file, flushed at once (see README.md). Null stops logging. The file
  // stays the caller's.
  void SetLog(std::FILE* file);

  // Variables a child process needs to see the devices: LD_PRELOAD (the
  // preload library ahead of any inherited one), UMOCKDEV_DIR, and an
  // ASAN_OPTIONS that lets a sanitized child start behind the preload.
  std::map<std::string, std::string> ChildEnvironment() const;

  struct Impl;

 private:
  std::string AddDevice(const DeviceOptions& options, ReportResponder& responder,
                        std::unique_ptr<ReportResponder> owned);
  std::unique_ptr<Impl> impl_;
};

}  // namespace sim::usb
