// HID on Windows: SetupAPI enumeration of the HID interface class, hid.dll
// loaded at run time for the class GUID and the attributes, overlapped
// transfers with time limits.
#include <windows.h>
// windows.h first: setupapi.h depends on it.
#include <setupapi.h>

#include <cstdlib>
#include <new>

#include "hid_transfer.h"
#include "platform/hid.h"
#include "system_library.h"

namespace platform {

namespace win32 {

bool OverlappedTransfer(HANDLE handle, HANDLE event, bool write, std::uint8_t* data, std::size_t size,
                        std::size_t* transferred, std::uint32_t timeoutMs) {
  if (transferred) *transferred = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || event == nullptr || data == nullptr) return false;
  if (size > MAXDWORD) return false;
  OVERLAPPED ov{};
  ov.hEvent = event;
  ::ResetEvent(event);
  const DWORD count = static_cast<DWORD>(size);
  const BOOL started = write ? ::WriteFile(handle, data, count, nullptr, &ov) : ::ReadFile(handle, data, count, nullptr, &ov);
  if (!started) {
    if (::GetLastError() != ERROR_IO_PENDING) return false;
    if (::WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0) {
      // Abandon the transfer, and wait until the system has let go of data.
      ::CancelIo(handle);
      DWORD ignored = 0;
      ::GetOverlappedResult(handle, &ov, &ignored, TRUE);
      ::ResetEvent(event);
      return false;
    }
  }
  DWORD moved = 0;
  const BOOL done = ::GetOverlappedResult(handle, &ov, &moved, TRUE);
  ::ResetEvent(event);
  if (!done) return false;
  if (transferred) *transferred = moved;
  return true;
}

}  // namespace win32

namespace {

// hid.dll's records and entry points, declared here so no DDK header is needed.
struct HIDD_ATTRIBUTES {
  ULONG Size;
  USHORT VendorID;
  USHORT ProductID;
  USHORT VersionNumber;
};
static_assert(sizeof(HIDD_ATTRIBUTES) == 12, "HIDD_ATTRIBUTES is 12 bytes");

using HidD_GetHidGuid_t = void(WINAPI*)(GUID*);
using HidD_GetAttributes_t = BOOLEAN(WINAPI*)(HANDLE, HIDD_ATTRIBUTES*);

template <typename F>
F EntryPoint(HMODULE module, const char* name) {
  // Through the generic function type: a direct cast trips -Wcast-function-type.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

class WinHidHandle final : public HidHandle {
 public:
  WinHidHandle(HANDLE handle, HANDLE readEvent, HANDLE writeEvent)
      : handle_(handle), readEvent_(readEvent), writeEvent_(writeEvent) {}
  ~WinHidHandle() override {
    ::CancelIo(handle_);
    ::CloseHandle(handle_);
    ::CloseHandle(readEvent_);
    ::CloseHandle(writeEvent_);
  }
  WinHidHandle(const WinHidHandle&) = delete;
  WinHidHandle& operator=(const WinHidHandle&) = delete;

  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    // WriteFile only reads from the buffer.
    return win32::OverlappedTransfer(handle_, writeEvent_, true, const_cast<std::uint8_t*>(data), size, transferred,
                                     timeoutMs);
  }
  bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    return win32::OverlappedTransfer(handle_, readEvent_, false, data, size, transferred, timeoutMs);
  }
  void CancelIo() override { ::CancelIo(handle_); }

 private:
  HANDLE handle_;
  HANDLE readEvent_;
  HANDLE writeEvent_;
};

class DeviceSet {
 public:
  explicit DeviceSet(HDEVINFO set) : set_(set) {}
  ~DeviceSet() {
    if (set_ != INVALID_HANDLE_VALUE) ::SetupDiDestroyDeviceInfoList(set_);
  }
  DeviceSet(const DeviceSet&) = delete;
  DeviceSet& operator=(const DeviceSet&) = delete;
  HDEVINFO get() const { return set_; }

 private:
  HDEVINFO set_;
};

class WinHid final : public Hid {
 public:
  WinHid() {
    library_ = win32::LoadSystemLibrary("hid.dll");
    if (library_) {
      getHidGuid_ = EntryPoint<HidD_GetHidGuid_t>(library_, "HidD_GetHidGuid");
      getAttributes_ = EntryPoint<HidD_GetAttributes_t>(library_, "HidD_GetAttributes");
    }
  }
  // The library stays loaded for the life of the process.

  bool Available() override { return getHidGuid_ && getAttributes_; }

  bool Enumerate(std::vector<HidDeviceInfo>& out) override {
    out.clear();
    if (!Available()) return false;
    GUID hidGuid{};
    getHidGuid_(&hidGuid);
    DeviceSet set(::SetupDiGetClassDevsA(&hidGuid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (set.get() == INVALID_HANDLE_VALUE) return false;
    try {
      for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA iface{};
        iface.cbSize = sizeof iface;
        if (!::SetupDiEnumDeviceInterfaces(set.get(), nullptr, &hidGuid, index, &iface)) break;
        // First call: the size of the detail record.
        DWORD needed = 0;
        ::SetupDiGetDeviceInterfaceDetailA(set.get(), &iface, nullptr, 0, &needed, nullptr);
        if (needed < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A)) continue;
        auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(std::malloc(needed));
        if (!detail) {
          out.clear();
          return false;
        }
        // The size field holds the fixed header's size, not the whole record's.
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
        const BOOL fetched = ::SetupDiGetDeviceInterfaceDetailA(set.get(), &iface, detail, needed, nullptr, nullptr);
        std::string path;
        if (fetched) path = detail->DevicePath;
        std::free(detail);
        if (!fetched) continue;

        // Query-only handle: enough for the attributes, works on devices
        // that others hold open exclusively (keyboards, mice).
        HANDLE query = ::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     0, nullptr);
        if (query == INVALID_HANDLE_VALUE) continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        const BOOLEAN ok = getAttributes_(query, &attributes);
        ::CloseHandle(query);
        if (!ok) continue;
        out.push_back(HidDeviceInfo{std::move(path), attributes.VendorID, attributes.ProductID});
      }
    } catch (const std::bad_alloc&) {
      out.clear();
      return false;
    }
    return true;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, bool read, bool write) override {
    const DWORD access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
    if (access == 0) return nullptr;
    HANDLE handle = ::CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE readEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE writeEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (!readEvent || !writeEvent) {
      if (readEvent) ::CloseHandle(readEvent);
      if (writeEvent) ::CloseHandle(writeEvent);
      ::CloseHandle(handle);
      return nullptr;
    }
    return std::make_unique<WinHidHandle>(handle, readEvent, writeEvent);
  }

 private:
  HMODULE library_ = nullptr;
  HidD_GetHidGuid_t getHidGuid_ = nullptr;
  HidD_GetAttributes_t getAttributes_ = nullptr;
};

}  // namespace

Hid& SystemHid() {
  static WinHid hid;
  return hid;
}

}  // namespace platform
