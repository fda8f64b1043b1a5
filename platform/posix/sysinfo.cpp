#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "platform/sysinfo.h"

namespace platform {

bool QueryOsVersion(OsVersionRecord& record) {
  record = OsVersionRecord{};
  return false;
}

NativeSystemInfo QueryNativeSystemInfo() {
  NativeSystemInfo info;
  struct utsname name {};
  if (::uname(&name) == 0) {
    const char* m = name.machine;
    if (std::strcmp(m, "x86_64") == 0) {
      info.processorArchitecture = kProcessorArchitectureAmd64;
    } else if (std::strcmp(m, "ia64") == 0) {
      info.processorArchitecture = kProcessorArchitectureIa64;
    } else if (std::strcmp(m, "aarch64") == 0) {
      info.processorArchitecture = kProcessorArchitectureArm64;
    } else if (m[0] == 'i' && std::strcmp(m + 2, "86") == 0) {
      info.processorArchitecture = kProcessorArchitectureIntel;
    }
  }
  const long count = ::sysconf(_SC_NPROCESSORS_ONLN);
  info.processorCount = count > 0 ? static_cast<std::uint32_t>(count) : 1;
  return info;
}

bool QueryProductInfo(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t& productType) {
  productType = 0;
  return false;
}

int QueryServerR2Metric() { return 0; }

bool IsWow64() { return false; }

}  // namespace platform
