#include "hwaccess/os_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr std::uint16_t kX86 = platform::kProcessorArchitectureIntel;
constexpr std::uint16_t kIa64 = platform::kProcessorArchitectureIa64;
constexpr std::uint16_t kAmd64 = platform::kProcessorArchitectureAmd64;
constexpr std::uint8_t kWorkstation = 1;
constexpr std::uint8_t kServer = 3;
constexpr int kNoProductInfo = -1;

struct Row {
  const char* what;
  std::uint32_t platformId, major, minor, build;
  const char* servicePack;
  std::uint16_t suite;
  std::uint8_t productType;
  int r2;
  std::uint16_t arch;
  int productInfo;  // GetProductInfo's type, or kNoProductInfo
  const char* description;
  std::uint32_t flags;
};

OsFacts Facts(const Row& r) {
  OsFacts f;
  f.versionAvailable = true;
  f.version.platformId = r.platformId;
  f.version.majorVersion = r.major;
  f.version.minorVersion = r.minor;
  f.version.buildNumber = r.build;
  f.version.servicePack = r.servicePack;
  f.version.suiteMask = r.suite;
  f.version.productType = r.productType;
  f.serverR2Metric = r.r2;
  f.system.processorArchitecture = r.arch;
  f.system.processorCount = 4;
  f.productInfoAvailable = r.productInfo != kNoProductInfo;
  f.productInfoType = r.productInfo == kNoProductInfo ? 0 : static_cast<std::uint32_t>(r.productInfo);
  return f;
}

const Row kRows[] = {
    {"Win32s", 0, 3, 1, 0, "", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows  (build 0)", 0},
    {"95", 1, 4, 0, 950, "", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows 95  (build 950)", 16},
    {"95 OSR2 B", 1, 4, 0, 1111, "B", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows 95 OSR2  B (build 1111)", 16},
    {"95 OSR2 C", 1, 4, 0, 1212, "C", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows 95 OSR2  C (build 1212)", 16},
    {"95 other letter", 1, 4, 0, 950, "A", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows 95  A (build 950)", 16},
    {"98", 1, 4, 10, 1998, "", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows 98  (build 1998)", 16},
    {"98 SE", 1, 4, 10, 2222, "A", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows 98 SE  A (build 2222)", 16},
    {"Me", 1, 4, 90, 3000, "", 0, 0, 0, kX86, kNoProductInfo, "Microsoft Windows Me  (build 3000)", 16},
    {"9x unknown minor", 1, 4, 5, 1, "", 0, 0, 0, kX86, kNoProductInfo, "Microsoft  (build 1)", 0},
    {"NT 4", 2, 4, 0, 1381, "Service Pack 6", 0, kWorkstation, 0, kX86, kNoProductInfo,
     "Microsoft  Service Pack 6 (build 1381)", 0},
    {"2000 Professional", 2, 5, 0, 2195, "Service Pack 4", 0, kWorkstation, 0, kX86, kNoProductInfo,
     "Microsoft Windows 2000 Professional Service Pack 4 (build 2195), 32-bit", 32},
    {"2000 Datacenter", 2, 5, 0, 2195, "", 0x0082, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows 2000 Datacenter Server (build 2195), 32-bit", 32},
    {"2000 Advanced", 2, 5, 0, 2195, "", 0x0002, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows 2000 Advanced Server (build 2195), 32-bit", 32},
    {"2000 Server", 2, 5, 0, 2195, "", 0, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows 2000 Server (build 2195), 32-bit", 32},
    {"XP Home", 2, 5, 1, 2600, "Service Pack 3", 0x0200, kWorkstation, 0, kX86, kNoProductInfo,
     "Microsoft Windows XP Home Edition Service Pack 3 (build 2600), 32-bit", 32},
    {"XP Professional", 2, 5, 1, 2600, "", 0, kWorkstation, 0, kX86, kNoProductInfo,
     "Microsoft Windows XP Professional (build 2600), 32-bit", 32},
    {"2003 R2", 2, 5, 2, 3790, "", 0, kServer, 1, kX86, kNoProductInfo,
     "Microsoft Windows Server 2003 R2, Standard Edition (build 3790), 32-bit", 32},
    {"Storage Server 2003", 2, 5, 2, 3790, "", 0x2000, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows Storage Server 2003Standard Edition (build 3790), 32-bit", 32},
    {"Home Server", 2, 5, 2, 3790, "", 0x8000, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows Home ServerStandard Edition (build 3790), 32-bit", 32},
    {"XP x64", 2, 5, 2, 3790, "Service Pack 2", 0, kWorkstation, 0, kAmd64, kNoProductInfo,
     "Microsoft Windows XP Professional x64 Edition Service Pack 2 (build 3790), 64-bit", 33},
    {"5.2 workstation on x86", 2, 5, 2, 3790, "", 0, kWorkstation, 0, kX86, kNoProductInfo,
     "Microsoft Windows Server 2003,  (build 3790), 32-bit", 32},
    {"2003 Itanium Datacenter", 2, 5, 2, 3790, "", 0x0080, kServer, 0, kIa64, kNoProductInfo,
     "Microsoft Windows Server 2003, Datacenter Edition for Itanium-based Systems (build 3790), 64-bit", 34},
    {"2003 Itanium Enterprise", 2, 5, 2, 3790, "", 0x0002, kServer, 0, kIa64, kNoProductInfo,
     "Microsoft Windows Server 2003, Enterprise Edition for Itanium-based Systems (build 3790), 64-bit", 34},
    {"2003 Itanium plain", 2, 5, 2, 3790, "", 0, kServer, 0, kIa64, kNoProductInfo,
     "Microsoft Windows Server 2003,  (build 3790), 64-bit", 34},
    {"2003 x64 Datacenter", 2, 5, 2, 3790, "", 0x0080, kServer, 0, kAmd64, kNoProductInfo,
     "Microsoft Windows Server 2003, Datacenter x64 Edition (build 3790), 64-bit", 33},
    {"2003 x64 Enterprise", 2, 5, 2, 3790, "", 0x0002, kServer, 0, kAmd64, kNoProductInfo,
     "Microsoft Windows Server 2003, Enterprise x64 Edition (build 3790), 64-bit", 33},
    {"2003 x64 Standard", 2, 5, 2, 3790, "", 0, kServer, 0, kAmd64, kNoProductInfo,
     "Microsoft Windows Server 2003, Standard x64 Edition (build 3790), 64-bit", 33},
    {"2003 Compute Cluster first", 2, 5, 2, 3790, "", 0x4082, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows Server 2003, Compute Cluster Edition (build 3790), 32-bit", 32},
    {"2003 Datacenter before Enterprise", 2, 5, 2, 3790, "", 0x0082, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows Server 2003, Datacenter Edition (build 3790), 32-bit", 32},
    {"2003 Enterprise before Web", 2, 5, 2, 3790, "", 0x0402, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows Server 2003, Enterprise Edition (build 3790), 32-bit", 32},
    {"2003 Web", 2, 5, 2, 3790, "", 0x0400, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows Server 2003, Web Edition (build 3790), 32-bit", 32},
    {"2003 Standard", 2, 5, 2, 3790, "", 0, kServer, 0, kX86, kNoProductInfo,
     "Microsoft Windows Server 2003, Standard Edition (build 3790), 32-bit", 32},
    {"5.3 unknown", 2, 5, 3, 1, "", 0, kWorkstation, 0, kX86, kNoProductInfo, "Microsoft  (build 1), 32-bit", 0},
    {"Vista", 2, 6, 0, 6002, "Service Pack 2", 0, kWorkstation, 0, kX86, 1,
     "Microsoft Windows Vista Ultimate Edition Service Pack 2 (build 6002), 32-bit", 64},
    {"Server 2008", 2, 6, 0, 6001, "", 0, kServer, 0, kAmd64, 8,
     "Microsoft Windows Server 2008 Datacenter Edition (build 6001), 64-bit", 65},
    {"7 SP1 x86", 2, 6, 1, 7601, "Service Pack 1", 0, kWorkstation, 0, kX86, 1,
     "Microsoft Windows 7 Ultimate Edition Service Pack 1 (build 7601), 32-bit", 192},
    {"7 without product info", 2, 6, 1, 7600, "", 0, kWorkstation, 0, kX86, kNoProductInfo,
     "Microsoft Windows 7  (build 7600), 32-bit", 192},
    {"Server 2008 R2", 2, 6, 1, 7600, "", 0, kServer, 0, kAmd64, 7,
     "Microsoft Windows Server 2008 R2 Standard Edition (build 7600), 64-bit", 193},
    {"8", 2, 6, 2, 9200, "", 0, kWorkstation, 0, kAmd64, 48, "Microsoft Windows 8 Professional (build 9200), 64-bit",
     449},
    {"8 on a server", 2, 6, 2, 9200, "", 0, kServer, 0, kX86, 7,
     "Microsoft Windows 8 Standard Edition (build 9200), 32-bit", 448},
    {"8.1", 2, 6, 3, 9600, "", 0, kWorkstation, 0, kX86, 4, "Microsoft Windows 8.1 Enterprise Edition (build 9600), 32-bit",
     704},
    {"6.4 unrecognised", 2, 6, 4, 9999, "", 0, kWorkstation, 0, kAmd64, 1,
     "Microsoft Ultimate Edition (build 9999), 64-bit", 1},
    {"10 x64", 2, 10, 0, 19045, "", 0, kWorkstation, 0, kAmd64, 48,
     "Microsoft Windows 10 Professional (build 19045), 64-bit", 1217},
    {"10 server", 2, 10, 0, 17763, "", 0, kServer, 0, kAmd64, 7, "Microsoft Standard Edition (build 17763), 64-bit",
     1217},
    {"10.1 unrecognised", 2, 10, 1, 20000, "", 0, kWorkstation, 0, kX86, 0, "Microsoft  (build 20000), 32-bit", 0},
    {"10 on an unknown processor", 2, 10, 0, 1, "", 0, kWorkstation, 0, platform::kProcessorArchitectureArm64, 48,
     "Microsoft Windows 10 Professional (build 1)", 1216},
};

TEST(OsVersionTest, ClassifiesEveryKnownSystem) {
  for (const Row& r : kRows) {
    const OsClassification c = ClassifyOs(Facts(r));
    EXPECT_EQ(c.description, r.description) << r.what;
    EXPECT_EQ(c.osFlags, r.flags) << r.what;
    EXPECT_EQ(c.processors, 4u) << r.what;
  }
}

TEST(OsVersionTest, ProductTypesNameTheirEdition) {
  const std::pair<int, const char*> editions[] = {
      {1, "Ultimate Edition"},
      {2, "Home Basic Edition"},
      {3, "Home Premium Edition"},
      {4, "Enterprise Edition"},
      {6, "Business Edition"},
      {7, "Standard Edition"},
      {8, "Datacenter Edition"},
      {9, "Small Business Server"},
      {10, "Enterprise Edition"},
      {11, "Starter Edition"},
      {12, "Datacenter Edition (core installation)"},
      {13, "Standard Edition (core installation)"},
      {14, "Enterprise Edition (core installation)"},
      {15, "Enterprise Edition for Itanium-based Systems"},
      {17, "Web Server Edition"},
      {18, "Cluster Server Edition"},
      {25, "Small Business Server Premium Edition"},
      {48, "Professional"},
      {0, ""},
      {5, ""},
      {16, ""},
      {49, ""},
  };
  for (const auto& [type, edition] : editions) {
    const Row r{"7", 2, 6, 1, 7601, "", 0, kWorkstation, 0, kX86, type, "", 0};
    EXPECT_EQ(ClassifyOs(Facts(r)).description,
              std::string("Microsoft Windows 7 ") + edition + " (build 7601), 32-bit")
        << type;
  }
}

TEST(OsVersionTest, FailedQueryLeavesNothing) {
  OsFacts f;
  f.versionAvailable = false;
  f.system.processorArchitecture = kAmd64;
  f.system.processorCount = 8;
  const TOsVersion v(f);
  EXPECT_STREQ(v.Description(), "");
  EXPECT_EQ(v.OsFlags(0xFFFFFFFF), 0u);
  EXPECT_EQ(v.Processors(), 0u);
  EXPECT_FALSE(v.IsX64System());
}

TEST(OsVersionTest, DescriptionIsCutAt255Characters) {
  const std::string longPack(400, 'S');
  Row r{"7", 2, 6, 1, 7601, longPack.c_str(), 0, kWorkstation, 0, kAmd64, 1, "", 0};
  const TOsVersion v(Facts(r));
  EXPECT_EQ(std::strlen(v.Description()), 255u);
  EXPECT_EQ(std::string(v.Description()).rfind("Microsoft Windows 7 Ultimate Edition SSS", 0), 0u);
  EXPECT_EQ(v.OsFlags(0xFFFF), 193u) << "flags do not depend on the text fitting";
}

TEST(OsVersionTest, QueriesReadTheFlagsAndTheEmulationState) {
  Row x64{"10", 2, 10, 0, 19045, "", 0, kWorkstation, 0, kAmd64, 48, "", 0};
  OsFacts f = Facts(x64);
  f.wow64 = true;
  const TOsVersion v(f);
  EXPECT_TRUE(v.IsX64System());
  EXPECT_FALSE(v.IsItaniumSystem());
  EXPECT_FALSE(v.IsNativeProcess());
  EXPECT_EQ(v.OsFlags(0xFFFF), 1217u);
  EXPECT_EQ(v.OsFlags(kOsWin10), kOsWin10);
  EXPECT_EQ(v.OsFlags(kOsWin8 | kOsWin81), 0u);
  EXPECT_EQ(v.Processors(), 4u);
  EXPECT_EQ(v.VersionInfo().buildNumber, 19045u);

  Row itanium{"2003", 2, 5, 2, 3790, "", 0, kServer, 0, kIa64, kNoProductInfo, "", 0};
  const TOsVersion i(Facts(itanium));
  EXPECT_TRUE(i.IsItaniumSystem());
  EXPECT_FALSE(i.IsX64System());
  EXPECT_TRUE(i.IsNativeProcess());
}

TEST(OsVersionTest, RunningSystem) {
  const TOsVersion& v = GetOsVersion();
  EXPECT_EQ(&v, &GetOsVersion());
#ifdef _WIN32
  EXPECT_EQ(std::string(v.Description()).rfind("Microsoft ", 0), 0u) << v.Description();
  EXPECT_GT(v.OsFlags(0xFFFF), 16u) << "an NT system";
  EXPECT_GT(v.Processors(), 0u);
  EXPECT_TRUE(v.IsNativeProcess()) << "a 64-bit test program is native";
#else
  // No Windows version record here: an unrecognised system.
  EXPECT_STREQ(v.Description(), "");
  EXPECT_EQ(v.OsFlags(0xFFFFFFFF), 0u);
  EXPECT_TRUE(v.IsNativeProcess());
#endif
}

}  // namespace
