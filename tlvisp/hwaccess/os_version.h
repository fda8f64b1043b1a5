// Classification of the running Windows system (unit Osversion).
#pragma once

#include <cstdint>
#include <string>

#include "platform/sysinfo.h"

// OsFlags bits.
inline constexpr std::uint32_t kOsX64 = 0x0001;
inline constexpr std::uint32_t kOsItanium = 0x0002;
inline constexpr std::uint32_t kOsWin9x = 0x0010;        // 95, 98, Me (the whole value is 16)
inline constexpr std::uint32_t kOsWin2000To2003 = 0x0020;
inline constexpr std::uint32_t kOsVersion6 = 0x0040;     // Vista, Server 2008 and later
inline constexpr std::uint32_t kOsWin7 = 0x0080;         // 7 / Server 2008 R2 and later
inline constexpr std::uint32_t kOsWin8 = 0x0100;
inline constexpr std::uint32_t kOsWin81 = 0x0200;
inline constexpr std::uint32_t kOsWin10 = 0x0400;

// Everything the classification looks at, as the system reports it.
struct OsFacts {
  bool versionAvailable = false;  // the extended version query succeeded
  platform::OsVersionRecord version;
  platform::NativeSystemInfo system;
  int serverR2Metric = 0;             // GetSystemMetrics(SM_SERVERR2)
  bool productInfoAvailable = false;  // GetProductInfo exists and answered
  std::uint32_t productInfoType = 0;  // its product type
  bool wow64 = false;                 // IsWow64Process said so
};

// Asks the system (nothing on Linux: versionAvailable is false).
OsFacts GatherOsFacts();

struct OsClassification {
  std::string description;  // at most 255 characters
  std::uint32_t osFlags = 0;
  std::uint32_t processors = 0;
};

// The description and flags for the given facts; a failed version query
// gives an empty description, flags 0 and no processors.
OsClassification ClassifyOs(const OsFacts& facts);

class TOsVersion {
 public:
  static constexpr std::size_t kDescriptionSize = 256;

  // Classifies the running system.
  TOsVersion();
  // Classifies the given facts (tests, or a caller that has them).
  explicit TOsVersion(const OsFacts& facts);
  virtual ~TOsVersion();

  const char* Description() const { return description_; }
  std::uint32_t Processors() const { return processors_; }
  std::uint32_t OsFlags(std::uint32_t mask) const { return osFlags_ & mask; }
  // False only when the process is a 32-bit one under a 64-bit system.
  bool IsNativeProcess() const { return !wow64_; }
  bool IsX64System() const { return (osFlags_ & kOsX64) != 0; }
  bool IsItaniumSystem() const { return (osFlags_ & kOsItanium) != 0; }
  const platform::OsVersionRecord& VersionInfo() const { return versionInfo_; }

 private:
  void Build(const OsFacts& facts);

  char description_[kDescriptionSize] = {};
  std::uint32_t processors_ = 0;
  std::uint32_t osFlags_ = 0;
  platform::OsVersionRecord versionInfo_;
  bool wow64_ = false;
};

// The process's shared instance, classified on first use.
TOsVersion& GetOsVersion();
