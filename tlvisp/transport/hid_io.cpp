#include "transport/hid_io.h"

#include <cstddef>

#include "platform/hid.h"

// The overlapped I/O, its two completion events and the system's HID library
// live in the platform backend: a HidHandle transfer already waits with a
// time limit and cancels (and waits for the cancellation) on time-out.
// Whether the library is usable is asked of the backend at each Open.

CHidIO::CHidIO() = default;

CHidIO::~CHidIO() { Close(); }

bool CHidIO::Open(bool separateHandles, std::uint16_t vendorId, std::uint16_t productId1, std::uint16_t productId2,
                  std::uint16_t productId3) {
  separateHandles_ = separateHandles;
  bool result = false;
  readHandles_.clear();
  writeHandles_.clear();
  devicePaths_.clear();

  platform::Hid& hid = platform::CurrentHid();
  if (hid.Available()) {
    std::vector<platform::HidDeviceInfo> devices;
    if (!hid.Enumerate(devices)) return false;  // enumeration failed outright
    for (const platform::HidDeviceInfo& device : devices) {
      if (device.vendorId != vendorId) continue;
      if (device.productId != productId1 && device.productId != productId2 && device.productId != productId3)
        continue;
      // A device with these IDs may also list a keyboard or mouse collection,
      // which Windows opens for itself alone: only a vendor-defined one (or
      // one the system does not describe) carries the controller's reports,
      // and only one whose data handle opens counts as found.
      if (device.usagePage != 0 && device.usagePage < 0xFF00) continue;
      std::shared_ptr<platform::HidHandle> readHandle;
      std::shared_ptr<platform::HidHandle> writeHandle;
      if (separateHandles_) {
        readHandle = hid.Open(device.path, true, false);
        writeHandle = hid.Open(device.path, false, true);
      } else {
        readHandle = hid.Open(device.path, true, true);
        writeHandle = readHandle;
      }
      if (!readHandle || !writeHandle) continue;
      result = true;
      readHandles_.push_back(std::move(readHandle));
      writeHandles_.push_back(std::move(writeHandle));
      devicePaths_.push_back(device.path);
    }
  }
  SelectDevice(0);
  return result;
}

std::string CHidIO::BaseNameFromPath(const std::string& path) {
  std::string name = path;
  for (char& c : name) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return name;
}

std::uint32_t CHidIO::SelectDevice(std::uint32_t index) {
  shareArea_.Close();
  const std::uint32_t previous = currentIndex_;
  currentIndex_ = index;
  if (index < devicePaths_.size()) {
    const std::string base = BaseNameFromPath(devicePaths_[index]);
    shareArea_.SetName(base.c_str());
    shareArea_.Open();
  }
  return previous;
}

bool CHidIO::Transfer(bool write, void* buffer, std::uint32_t size, std::uint32_t* transferred,
                      std::uint32_t timeoutMs) {
  // Zeroed before anything can fail, so a failed call never leaves a stale count.
  if (transferred) *transferred = 0;
  const auto& handles = write ? writeHandles_ : readHandles_;
  if (currentIndex_ >= handles.size()) return false;
  platform::HidHandle* handle = handles[currentIndex_].get();
  if (!handle) return false;  // the device's data handle could not be opened
  std::size_t moved = 0;
  const bool ok = write ? handle->Write(static_cast<const std::uint8_t*>(buffer), size, &moved, timeoutMs)
                        : handle->Read(static_cast<std::uint8_t*>(buffer), size, &moved, timeoutMs);
  if (!ok) return false;
  if (transferred) *transferred = static_cast<std::uint32_t>(moved > size ? size : moved);
  return true;
}

bool CHidIO::Write(const void* buffer, std::uint32_t size, std::uint32_t* transferred, std::uint32_t timeoutMs) {
  // Transfer only reads from the buffer when writing.
  return Transfer(true, const_cast<void*>(buffer), size, transferred, timeoutMs);
}

bool CHidIO::Read(void* buffer, std::uint32_t size, std::uint32_t* transferred, std::uint32_t timeoutMs) {
  return Transfer(false, buffer, size, transferred, timeoutMs);
}

void CHidIO::Close() {
  for (const auto& handle : readHandles_)
    if (handle) handle->CancelIo();
  if (separateHandles_) {
    for (const auto& handle : writeHandles_)
      if (handle) handle->CancelIo();
  }
  // Dropping the last reference closes a handle; shared handles close once.
  readHandles_.clear();
  writeHandles_.clear();
  devicePaths_.clear();
}

bool CHidIO::HasReadHandle(std::uint32_t index) const {
  return index < readHandles_.size() && readHandles_[index] != nullptr;
}

bool CHidIO::HasWriteHandle(std::uint32_t index) const {
  return index < writeHandles_.size() && writeHandles_[index] != nullptr;
}
