// HID on Windows: SetupAPI enumeration of the HID interface class, hid.dll
// loaded at run time for the class GUID and the attributes, overlapped
// transfers with time limits.
#include <windows.h>
// windows.h first: setupapi.h depends on it.
#include <setupapi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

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

bool ReportTransfer(HANDLE handle, HANDLE event, bool write, std::uint8_t* data, std::size_t size,
                    std::size_t* transferred, std::uint32_t timeoutMs, std::size_t reportLength) {
  // A read into a larger buffer than the report is what Windows accepts.
  const bool asGiven = reportLength == 0 || reportLength == size || (!write && reportLength < size);
  if (asGiven) return OverlappedTransfer(handle, event, write, data, size, transferred, timeoutMs);
  if (transferred) *transferred = 0;
  if (data == nullptr) return false;
  std::vector<std::uint8_t> report(reportLength, 0);
  if (write) std::memcpy(report.data(), data, std::min(size, reportLength));
  std::size_t moved = 0;
  if (!OverlappedTransfer(handle, event, write, report.data(), report.size(), &moved, timeoutMs)) return false;
  if (!write) std::memcpy(data, report.data(), std::min(moved, size));
  if (transferred) *transferred = write ? size : std::min(moved, size);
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

struct HIDP_CAPS {
  USHORT Usage;
  USHORT UsagePage;
  USHORT InputReportByteLength;
  USHORT OutputReportByteLength;
  USHORT FeatureReportByteLength;
  USHORT Reserved[17];
  USHORT Counts[10];  // link collection nodes, button, value and data index counts
};
static_assert(sizeof(HIDP_CAPS) == 64, "HIDP_CAPS is 64 bytes");
constexpr LONG kHidpStatusSuccess = 0x00110000;

using HidD_GetHidGuid_t = void(WINAPI*)(GUID*);
using HidD_GetAttributes_t = BOOLEAN(WINAPI*)(HANDLE, HIDD_ATTRIBUTES*);
using HidD_GetPreparsedData_t = BOOLEAN(WINAPI*)(HANDLE, void**);
using HidD_FreePreparsedData_t = BOOLEAN(WINAPI*)(void*);
using HidP_GetCaps_t = LONG(WINAPI*)(void*, HIDP_CAPS*);

template <typename F>
F EntryPoint(HMODULE module, const char* name) {
  // Through the generic function type: a direct cast trips -Wcast-function-type.
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

class WinHidHandle final : public HidHandle {
 public:
  WinHidHandle(HANDLE handle, HANDLE readEvent, HANDLE writeEvent, std::size_t inputLength, std::size_t outputLength)
      : handle_(handle),
        readEvent_(readEvent),
        writeEvent_(writeEvent),
        inputLength_(inputLength),
        outputLength_(outputLength) {}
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
    return win32::ReportTransfer(handle_, writeEvent_, true, const_cast<std::uint8_t*>(data), size, transferred,
                                 timeoutMs, outputLength_);
  }
  bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    return win32::ReportTransfer(handle_, readEvent_, false, data, size, transferred, timeoutMs, inputLength_);
  }
  void CancelIo() override { ::CancelIo(handle_); }

 private:
  HANDLE handle_;
  HANDLE readEvent_;
  HANDLE writeEvent_;
  std::size_t inputLength_;   // report lengths with the ID byte; 0: unknown
  std::size_t outputLength_;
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
      getPreparsedData_ = EntryPoint<HidD_GetPreparsedData_t>(library_, "HidD_GetPreparsedData");
      freePreparsedData_ = EntryPoint<HidD_FreePreparsedData_t>(library_, "HidD_FreePreparsedData");
      getCaps_ = EntryPoint<HidP_GetCaps_t>(library_, "HidP_GetCaps");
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
        HIDP_CAPS caps{};
        const bool haveCaps = ok && GetCaps(query, caps);
        ::CloseHandle(query);
        if (!ok) continue;
        out.push_back(HidDeviceInfo{std::move(path), attributes.VendorID, attributes.ProductID,
                                    haveCaps ? caps.UsagePage : std::uint16_t{0}});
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
    // Reports go out and come in at the device's own lengths; a device that
    // tells none (or a handle that is no HID device) takes them as given.
    HIDP_CAPS caps{};
    const bool haveCaps = GetCaps(handle, caps);
    return std::make_unique<WinHidHandle>(handle, readEvent, writeEvent, haveCaps ? caps.InputReportByteLength : 0u,
                                          haveCaps ? caps.OutputReportByteLength : 0u);
  }

 private:
  // The top-level collection's capabilities; works on a query-only handle.
  bool GetCaps(HANDLE handle, HIDP_CAPS& caps) const {
    if (!getPreparsedData_ || !freePreparsedData_ || !getCaps_) return false;
    void* preparsed = nullptr;
    if (!getPreparsedData_(handle, &preparsed) || preparsed == nullptr) return false;
    const bool ok = getCaps_(preparsed, &caps) == kHidpStatusSuccess;
    freePreparsedData_(preparsed);
    return ok;
  }

  HMODULE library_ = nullptr;
  HidD_GetHidGuid_t getHidGuid_ = nullptr;
  HidD_GetAttributes_t getAttributes_ = nullptr;
  HidD_GetPreparsedData_t getPreparsedData_ = nullptr;
  HidD_FreePreparsedData_t freePreparsedData_ = nullptr;
  HidP_GetCaps_t getCaps_ = nullptr;
};

}  // namespace

Hid& SystemHid() {
  static WinHid hid;
  return hid;
}

}  // namespace platform
