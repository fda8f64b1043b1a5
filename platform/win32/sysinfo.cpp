#include <windows.h>

#include "platform/sysinfo.h"

namespace platform {
namespace {

// Entry points that older systems lack are looked up by name.
template <typename Fn>
Fn Kernel32Function(const char* name) {
  HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
  if (kernel32 == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(kernel32, name)));
}

}  // namespace

bool QueryOsVersion(OsVersionRecord& record) {
  record = OsVersionRecord{};
  OSVERSIONINFOEXA info{};
  static_assert(sizeof(OSVERSIONINFOEXA) == 156, "extended version record size");
  info.dwOSVersionInfoSize = sizeof(info);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
  const BOOL ok = ::GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info));
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
  if (!ok) return false;
  record.majorVersion = info.dwMajorVersion;
  record.minorVersion = info.dwMinorVersion;
  record.buildNumber = info.dwBuildNumber;
  record.platformId = info.dwPlatformId;
  info.szCSDVersion[sizeof(info.szCSDVersion) - 1] = '\0';
  record.servicePack = info.szCSDVersion;
  record.servicePackMajor = info.wServicePackMajor;
  record.servicePackMinor = info.wServicePackMinor;
  record.suiteMask = info.wSuiteMask;
  record.productType = info.wProductType;
  return true;
}

NativeSystemInfo QueryNativeSystemInfo() {
  using GetNativeSystemInfoFn = void(WINAPI*)(LPSYSTEM_INFO);
  SYSTEM_INFO si{};
  if (auto fn = Kernel32Function<GetNativeSystemInfoFn>("GetNativeSystemInfo")) {
    fn(&si);
  } else {
    ::GetSystemInfo(&si);
  }
  NativeSystemInfo info;
  info.processorArchitecture = si.wProcessorArchitecture;
  info.processorCount = si.dwNumberOfProcessors;
  return info;
}

bool QueryProductInfo(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePackMajor,
                      std::uint32_t servicePackMinor, std::uint32_t& productType) {
  using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, PDWORD);
  productType = 0;
  auto fn = Kernel32Function<GetProductInfoFn>("GetProductInfo");
  if (fn == nullptr) return false;
  DWORD type = 0;
  if (!fn(major, minor, servicePackMajor, servicePackMinor, &type)) return false;
  productType = type;
  return true;
}

int QueryServerR2Metric() { return ::GetSystemMetrics(89 /* SM_SERVERR2 */); }

bool IsWow64() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto fn = Kernel32Function<IsWow64ProcessFn>("IsWow64Process");
  if (fn == nullptr) return false;
  BOOL wow64 = FALSE;
  return fn(::GetCurrentProcess(), &wow64) && wow64;
}

}  // namespace platform
