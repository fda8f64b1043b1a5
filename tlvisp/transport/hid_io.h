// USB HID transport: finds the lighting controller among the present HID
// interfaces by vendor and product ID and moves whole reports both ways with
// a time limit per transfer. A report is exactly what the caller passes; no
// report ID is added or stripped.
//
// The HID backend is platform::CurrentHid() at the time of each Open, so a
// test may install its ScopedHidOverride before or after constructing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "transport/share_area.h"

namespace platform {
class HidHandle;
}  // namespace platform

class CHidIO {
 public:
  CHidIO();
  virtual ~CHidIO();
  CHidIO(const CHidIO&) = delete;
  CHidIO& operator=(const CHidIO&) = delete;

  // Lists every present HID interface whose vendor ID is vendorId and whose
  // product ID is one of the three (slots left at 0 match product ID 0),
  // whose usage page is vendor-defined or not told, and whose data handle
  // (two when separateHandles) opens, and selects index 0. True when at
  // least one interface was listed. Handles still listed from an earlier Open
  // are dropped (closed); call Close first to end their transfers.
  bool Open(bool separateHandles, std::uint16_t vendorId, std::uint16_t productId1, std::uint16_t productId2,
            std::uint16_t productId3);
  // Makes list entry index current and attaches that device's share area;
  // returns the previous index.
  std::uint32_t SelectDevice(std::uint32_t index);
  // One output report of size bytes to the current device. *transferred
  // (when given) is 0 unless the write succeeded.
  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* transferred, std::uint32_t timeoutMs);
  // One input report of up to size bytes from the current device; same
  // contract as Write.
  bool Read(void* buffer, std::uint32_t size, std::uint32_t* transferred, std::uint32_t timeoutMs);
  // Ends pending transfers, closes every data handle and empties the lists.
  // The current index and the share area stay as they are.
  void Close();

  // Observers.
  std::uint32_t DeviceCount() const { return static_cast<std::uint32_t>(devicePaths_.size()); }
  std::uint32_t CurrentIndex() const { return currentIndex_; }
  bool SeparateHandles() const { return separateHandles_; }
  const std::vector<std::string>& DevicePaths() const { return devicePaths_; }
  // Whether list entry index holds an open read (write) handle.
  bool HasReadHandle(std::uint32_t index) const;
  bool HasWriteHandle(std::uint32_t index) const;
  // The share area of the current device (unnamed and unmapped until a
  // device was selected).
  const ShareArea<CHidShare>& Share() const { return shareArea_; }

  // The share-area base name for a device path: every character that is not
  // an ASCII letter or digit becomes '_'.
  static std::string BaseNameFromPath(const std::string& path);

 private:
  bool Transfer(bool write, void* buffer, std::uint32_t size, std::uint32_t* transferred, std::uint32_t timeoutMs);

  bool separateHandles_ = true;
  std::uint32_t currentIndex_ = 0;
  // Null entries are the invalid handle. Without separate handles both lists
  // hold the same handle.
  std::vector<std::shared_ptr<platform::HidHandle>> readHandles_;
  std::vector<std::shared_ptr<platform::HidHandle>> writeHandles_;
  std::vector<std::string> devicePaths_;
  ShareArea<CHidShare> shareArea_;
};
