// The running system: version record, processors, product edition, WOW64.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Processor architectures in Windows' numbering.
inline constexpr std::uint16_t kProcessorArchitectureIntel = 0;
inline constexpr std::uint16_t kProcessorArchitectureIa64 = 6;
inline constexpr std::uint16_t kProcessorArchitectureAmd64 = 9;
inline constexpr std::uint16_t kProcessorArchitectureArm64 = 12;
inline constexpr std::uint16_t kProcessorArchitectureUnknown = 0xFFFF;

// The extended operating system version record (OSVERSIONINFOEXA).
struct OsVersionRecord {
  std::uint32_t majorVersion = 0;
  std::uint32_t minorVersion = 0;
  std::uint32_t buildNumber = 0;
  std::uint32_t platformId = 0;
  std::string servicePack;  // e.g. "Service Pack 1", "" for none
  std::uint16_t servicePackMajor = 0;
  std::uint16_t servicePackMinor = 0;
  std::uint16_t suiteMask = 0;
  std::uint8_t productType = 0;  // 1 workstation, 2 domain controller, 3 server
};

// Windows: GetVersionExA with the extended record (size field 156). Linux
// has no such record: always false.
bool QueryOsVersion(OsVersionRecord& record);

struct NativeSystemInfo {
  std::uint16_t processorArchitecture = kProcessorArchitectureUnknown;
  std::uint32_t processorCount = 0;
};

// Windows: GetNativeSystemInfo when kernel32.dll has it, else
// GetSystemInfo. Linux: the machine's architecture and online processors.
NativeSystemInfo QueryNativeSystemInfo();

// Windows: GetProductInfo (looked up by name in kernel32.dll) for the given
// version; false when it is missing or fails. Linux: false.
bool QueryProductInfo(std::uint32_t major, std::uint32_t minor, std::uint32_t servicePackMajor,
                      std::uint32_t servicePackMinor, std::uint32_t& productType);

// Windows: GetSystemMetrics(SM_SERVERR2). Linux: 0.
int QueryServerR2Metric();

// True when the process is a 32-bit one under a 64-bit Windows (WOW64):
// IsWow64Process, looked up by name in kernel32, says so. False when the
// function is missing or fails, and on Linux.
bool IsWow64();

}  // namespace platform
