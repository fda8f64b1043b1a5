#include "hwaccess/os_version.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr std::uint8_t kWorkstation = 1;  // VER_NT_WORKSTATION

constexpr std::uint16_t kSuiteEnterprise = 0x0002;
constexpr std::uint16_t kSuiteDatacenter = 0x0080;
constexpr std::uint16_t kSuitePersonal = 0x0200;
constexpr std::uint16_t kSuiteBlade = 0x0400;
constexpr std::uint16_t kSuiteStorageServer = 0x2000;
constexpr std::uint16_t kSuiteComputeServer = 0x4000;
constexpr std::uint16_t kSuiteHomeServer = 0x8000;

// Appends stop at the description's size: the text is cut, never overrun.
class Description {
 public:
  void Append(const char* text) {
    for (; *text != '\0' && text_.size() < TOsVersion::kDescriptionSize - 1; ++text) text_.push_back(*text);
  }
  void Append(const std::string& text) { Append(text.c_str()); }
  std::string Take() { return std::move(text_); }

 private:
  std::string text_;
};

const char* ProductEdition(std::uint32_t type) {
  switch (type) {
    case 1: return "Ultimate Edition";
    case 2: return "Home Basic Edition";
    case 3: return "Home Premium Edition";
    case 4: return "Enterprise Edition";
    case 6: return "Business Edition";
    case 7: return "Standard Edition";
    case 8: return "Datacenter Edition";
    case 9: return "Small Business Server";
    case 10: return "Enterprise Edition";
    case 11: return "Starter Edition";
    case 12: return "Datacenter Edition (core installation)";
    case 13: return "Standard Edition (core installation)";
    case 14: return "Enterprise Edition (core installation)";
    case 15: return "Enterprise Edition for Itanium-based Systems";
    case 17: return "Web Server Edition";
    case 18: return "Cluster Server Edition";
    case 25: return "Small Business Server Premium Edition";
    case 48: return "Professional";
    default: return "";
  }
}

void ClassifyServer2003(const OsFacts& f, Description& d, std::uint32_t& flags) {
  const auto& v = f.version;
  const std::uint16_t arch = f.system.processorArchitecture;
  const bool workstation = v.productType == kWorkstation;
  if (f.serverR2Metric != 0) {
    d.Append("Windows Server 2003 R2, ");
  } else if (v.suiteMask & kSuiteStorageServer) {
    d.Append("Windows Storage Server 2003");
  } else if (v.suiteMask & kSuiteHomeServer) {
    d.Append("Windows Home Server");
  } else if (workstation && arch == platform::kProcessorArchitectureAmd64) {
    d.Append("Windows XP Professional x64 Edition");
    flags |= kOsX64;
  } else {
    d.Append("Windows Server 2003, ");
  }
  if (workstation) return;
  if (arch == platform::kProcessorArchitectureIa64) {
    flags |= kOsItanium;
    if (v.suiteMask & kSuiteDatacenter) {
      d.Append("Datacenter Edition for Itanium-based Systems");
    } else if (v.suiteMask & kSuiteEnterprise) {
      d.Append("Enterprise Edition for Itanium-based Systems");
    }
  } else if (arch == platform::kProcessorArchitectureAmd64) {
    flags |= kOsX64;
    if (v.suiteMask & kSuiteDatacenter) {
      d.Append("Datacenter x64 Edition");
    } else if (v.suiteMask & kSuiteEnterprise) {
      d.Append("Enterprise x64 Edition");
    } else {
      d.Append("Standard x64 Edition");
    }
  } else {
    if (v.suiteMask & kSuiteComputeServer) {
      d.Append("Compute Cluster Edition");
    } else if (v.suiteMask & kSuiteDatacenter) {
      d.Append("Datacenter Edition");
    } else if (v.suiteMask & kSuiteEnterprise) {
      d.Append("Enterprise Edition");
    } else if (v.suiteMask & kSuiteBlade) {
      d.Append("Web Edition");
    } else {
      d.Append("Standard Edition");
    }
  }
}

void ClassifyNt(const OsFacts& f, Description& d, std::uint32_t& flags) {
  const auto& v = f.version;
  const bool workstation = v.productType == kWorkstation;
  if (v.majorVersion == 5) {
    if (v.minorVersion == 0) {
      flags = kOsWin2000To2003;
      d.Append("Windows 2000 ");
      if (workstation) {
        d.Append("Professional");
      } else if (v.suiteMask & kSuiteDatacenter) {
        d.Append("Datacenter Server");
      } else if (v.suiteMask & kSuiteEnterprise) {
        d.Append("Advanced Server");
      } else {
        d.Append("Server");
      }
    } else if (v.minorVersion == 1) {
      flags = kOsWin2000To2003;
      d.Append("Windows XP ");
      d.Append((v.suiteMask & kSuitePersonal) ? "Home Edition" : "Professional");
    } else if (v.minorVersion == 2) {
      flags = kOsWin2000To2003;
      ClassifyServer2003(f, d, flags);
    }
    return;
  }
  if (v.majorVersion != 6 && v.majorVersion != 10) return;
  if (v.majorVersion == 6) {
    switch (v.minorVersion) {
      case 0:
        flags = kOsVersion6;
        d.Append(workstation ? "Windows Vista " : "Windows Server 2008 ");
        break;
      case 1:
        flags = kOsVersion6 | kOsWin7;
        d.Append(workstation ? "Windows 7 " : "Windows Server 2008 R2 ");
        break;
      case 2:
        flags = kOsVersion6 | kOsWin7 | kOsWin8;
        d.Append("Windows 8 ");
        break;
      case 3:
        flags = kOsVersion6 | kOsWin7 | kOsWin81;
        d.Append("Windows 8.1 ");
        break;
      default:
        break;
    }
  } else if (v.minorVersion == 0) {
    flags = kOsVersion6 | kOsWin7 | kOsWin10;
    if (workstation) d.Append("Windows 10 ");
  }
  if (f.productInfoAvailable) d.Append(ProductEdition(f.productInfoType));
}

}  // namespace

OsFacts GatherOsFacts() {
  OsFacts f;
  f.versionAvailable = platform::QueryOsVersion(f.version);
  f.system = platform::QueryNativeSystemInfo();
  f.serverR2Metric = platform::QueryServerR2Metric();
  if (f.versionAvailable) {
    f.productInfoAvailable =
        platform::QueryProductInfo(f.version.majorVersion, f.version.minorVersion, 0, 0, f.productInfoType);
  }
  f.wow64 = platform::IsWow64();
  return f;
}

OsClassification ClassifyOs(const OsFacts& f) {
  OsClassification out;
  if (!f.versionAvailable) return out;
  out.processors = f.system.processorCount;
  const auto& v = f.version;
  Description d;
  std::uint32_t flags = 0;
  d.Append("Microsoft ");
  switch (v.platformId) {
    case 0:  // Win32s
      d.Append("Windows ");
      break;
    case 1:  // Windows 95 family
      if (v.majorVersion == 4) {
        const char first = v.servicePack.empty() ? '\0' : v.servicePack[0];
        if (v.minorVersion == 0) {
          flags = kOsWin9x;
          d.Append(first == 'B' || first == 'C' ? "Windows 95 OSR2 " : "Windows 95 ");
        } else if (v.minorVersion == 10) {
          flags = kOsWin9x;
          d.Append(first == 'A' ? "Windows 98 SE " : "Windows 98 ");
        } else if (v.minorVersion == 90) {
          flags = kOsWin9x;
          d.Append("Windows Me ");
        }
      }
      break;
    case 2:  // NT
      ClassifyNt(f, d, flags);
      break;
    default:
      break;
  }
  if (!v.servicePack.empty()) {
    d.Append(" ");
    d.Append(v.servicePack);
  }
  char build[32];
  std::snprintf(build, sizeof build, " (build %d)", static_cast<int>(v.buildNumber));
  d.Append(build);
  if (v.majorVersion >= 5) {
    switch (f.system.processorArchitecture) {
      case platform::kProcessorArchitectureAmd64:
        flags |= kOsX64;
        d.Append(", 64-bit");
        break;
      case platform::kProcessorArchitectureIa64:
        flags |= kOsItanium;
        d.Append(", 64-bit");
        break;
      case platform::kProcessorArchitectureIntel:
        d.Append(", 32-bit");
        break;
      default:
        break;
    }
  }
  out.description = d.Take();
  out.osFlags = flags;
  return out;
}

TOsVersion::TOsVersion() { Build(GatherOsFacts()); }

TOsVersion::TOsVersion(const OsFacts& facts) { Build(facts); }

TOsVersion::~TOsVersion() = default;

void TOsVersion::Build(const OsFacts& facts) {
  const OsClassification c = ClassifyOs(facts);
  std::memset(description_, 0, sizeof description_);
  std::memcpy(description_, c.description.data(), c.description.size());  // at most 255 characters
  processors_ = c.processors;
  osFlags_ = c.osFlags;
  versionInfo_ = facts.version;
  wow64_ = facts.wow64;
}

TOsVersion& GetOsVersion() {
  static TOsVersion version;
  return version;
}
