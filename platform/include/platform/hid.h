// HID devices: enumeration by vendor and product, and report transfers with
// time limits. Replaceable so tests can attach simulated devices in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One present HID interface.
struct HidDeviceInfo {
  std::string path;  // the system's device interface path (Windows) or /dev/hidrawN (Linux)
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  // Usage page of the interface's top-level collection (0xFF00 and above:
  // vendor-defined; 1: generic desktop, a keyboard or mouse the system keeps
  // for itself). 0 when the backend does not tell.
  std::uint16_t usagePage = 0;
};

// An open data handle to one HID interface. Reports are exactly what the
// caller passes: byte 0 is the report ID. On Linux the backend turns this
// into the kernel's hidraw semantics both ways, so callers always see
// Windows' reports (65 bytes for a 64-byte report with ID 0).
class HidHandle {
 public:
  virtual ~HidHandle() = default;
  // Writes size bytes as one output report. On success *transferred (when
  // given) is set to the bytes written. Fails after timeoutMs without
  // leaving the transfer pending.
  virtual bool Write(const std::uint8_t* data, std::size_t size, std::size_t* transferred,
                     std::uint32_t timeoutMs) = 0;
  // Reads one input report of up to size bytes. After a time-out nothing
  // more is written into data and a later read is not disturbed.
  virtual bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) = 0;
  // Ends any pending transfer on this handle.
  virtual void CancelIo() = 0;
};

class Hid {
 public:
  virtual ~Hid() = default;
  // False when the system's HID library or its entry points are missing.
  virtual bool Available() = 0;
  // Every present HID interface, in the system's enumeration order. False
  // when enumeration itself failed (e.g. allocation); out is then empty.
  virtual bool Enumerate(std::vector<HidDeviceInfo>& out) = 0;
  // Opens a data handle on path for the given directions; null on failure.
  virtual std::unique_ptr<HidHandle> Open(const std::string& path, bool read, bool write) = 0;
};

// The process-wide HID access: the system's own unless a test overrides it.
Hid& CurrentHid();

class ScopedHidOverride {
 public:
  explicit ScopedHidOverride(Hid& hid);
  ~ScopedHidOverride();
  ScopedHidOverride(const ScopedHidOverride&) = delete;
  ScopedHidOverride& operator=(const ScopedHidOverride&) = delete;

 private:
  Hid* previous_;
};

}  // namespace platform
