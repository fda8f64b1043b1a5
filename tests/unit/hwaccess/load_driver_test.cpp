#include "hwaccess/load_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_services.h"
#include "platform/files.h"

namespace {

const std::string kSep(1, platform::kPathSeparator);

const std::uint8_t kX86Image[] = {'M', 'Z', 0x86};
const std::uint8_t kX64Image[] = {'M', 'Z', 0x64, 0x64};
const std::uint8_t kIa64Image[] = {'M', 'Z', 0x01};
const std::uint8_t kWin9xImage[] = {'M', 'Z', 0x95};

DriverImages Images() {
  DriverImages images;
  images.x86 = {kX86Image, sizeof kX86Image};
  images.x64 = {kX64Image, sizeof kX64Image};
  images.ia64 = {kIa64Image, sizeof kIa64Image};
  images.win9x = {kWin9xImage, sizeof kWin9xImage};
  return images;
}

OsFacts Facts(std::uint32_t platformId, std::uint32_t major, std::uint32_t minor, std::uint16_t arch, bool wow64,
              std::uint8_t productType = 1) {
  OsFacts f;
  f.versionAvailable = true;
  f.version.platformId = platformId;
  f.version.majorVersion = major;
  f.version.minorVersion = minor;
  f.version.buildNumber = 1000;
  f.version.productType = productType;
  f.system.processorArchitecture = arch;
  f.system.processorCount = 2;
  f.wow64 = wow64;
  return f;
}

OsFacts Win10Wow64() { return Facts(2, 10, 0, platform::kProcessorArchitectureAmd64, true); }

TEST(ChooseDriverImageTest, FirstMatchingRowWins) {
  const bool build64 = sizeof(void*) == 8;
  struct Row {
    const char* what;
    OsFacts facts;
    const std::uint8_t* image;
  } rows[] = {
      {"unrecognised system", OsFacts{}, kWin9xImage},
      {"Windows 98", Facts(1, 4, 10, platform::kProcessorArchitectureIntel, false), kWin9xImage},
      {"native process", Facts(2, 6, 1, platform::kProcessorArchitectureIntel, false), build64 ? kX64Image : kX86Image},
      {"native process on x64", Facts(2, 10, 0, platform::kProcessorArchitectureAmd64, false),
       build64 ? kX64Image : kX86Image},
      {"32-bit process on IA-64", Facts(2, 5, 2, platform::kProcessorArchitectureIa64, true, 3), kIa64Image},
      {"32-bit process on x64", Win10Wow64(), kX64Image},
      {"32-bit process on ARM64", Facts(2, 10, 0, platform::kProcessorArchitectureArm64, true), nullptr},
  };
  for (const Row& row : rows) {
    const TOsVersion os(row.facts);
    EXPECT_EQ(ChooseDriverImage(os, Images()).image, row.image) << row.what;
  }
  // What a 32-bit build carries: no Windows 9x image.
  DriverImages carried = Images();
  carried.win9x = {};
  const TOsVersion win98(Facts(1, 4, 10, platform::kProcessorArchitectureIntel, false));
  EXPECT_EQ(ChooseDriverImage(win98, carried).length, 0u);
}

class LoadDriverTest : public ::testing::Test {
 protected:
  std::string Wow64DriverFile() const {
    return "C:\\windows" + kSep + "SysWOW64" + kSep + "Drivers" + kSep + "TlvDrv103.sys";
  }
  FakeServices services_;
  FakeDialogs dialogs_;
  platform::ScopedServicesOverride servicesOverride_{services_};
  platform::ScopedDialogsOverride dialogsOverride_{dialogs_};
};

TEST_F(LoadDriverTest, InstallRuns) {
  const std::vector<std::uint8_t> x64(kX64Image, kX64Image + sizeof kX64Image);
  const std::vector<std::uint8_t> other = {'o', 't', 'h', 'e', 'r'};
  struct Row {
    const char* what;
    bool admin, fileThere, serviceThere, running, driverStarts;
    // outcome
    bool opened;
    int dialogs, writes, creates;
    std::vector<std::uint8_t> fileAfter;  // empty: no file
  } rows[] = {
      {"first run as administrator", true, false, false, false, true, true, 0, 1, 1, x64},
      {"second run", true, true, true, true, true, true, 0, 0, 0, other},
      {"file with other content, no service", true, true, false, false, true, true, 0, 0, 1, other},
      {"no rights on a clean system", false, false, false, false, true, false, 0, 1, 0, {}},
      {"service whose driver will not start", true, true, true, false, false, false, 1, 0, 0, other},
      {"service registered, stopped", true, true, true, false, true, true, 0, 0, 0, other},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    FakeServices fresh;
    services_ = fresh;
    dialogs_.shown.clear();
    services_.admin = row.admin;
    if (row.fileThere) services_.files[Wow64DriverFile()] = other;
    services_.serviceExists = row.serviceThere;
    if (row.serviceThere) services_.serviceImagePath = Wow64DriverFile();
    services_.running = row.running;
    services_.driverStarts = row.driverStarts;

    const TOsVersion os(Win10Wow64());
    {
      TLoadDriver loader(os, Images(), false, false, false);
      EXPECT_EQ(loader.DriverData().image, kX64Image);
      EXPECT_EQ(loader.Handle() != platform::kInvalidDevice, row.opened);
      EXPECT_EQ(services_.writes, row.writes);
      EXPECT_EQ(services_.creates, row.creates);
      ASSERT_EQ(dialogs_.shown.size(), static_cast<std::size_t>(row.dialogs));
      if (row.dialogs != 0) { EXPECT_EQ(dialogs_.shown[0], kDriverCannotBeLoaded); }
      if (row.fileAfter.empty()) {
        EXPECT_EQ(services_.files.count(Wow64DriverFile()), 0u);
      } else {
        EXPECT_EQ(services_.files[Wow64DriverFile()], row.fileAfter);
      }
      if (row.creates != 0) { EXPECT_EQ(services_.serviceImagePath, Wow64DriverFile()); }
      if (row.serviceThere && row.admin) { EXPECT_GE(services_.starts, 1); }  // started again, harmless when running
      // Only the device stays open; every service handle is closed.
      EXPECT_EQ(services_.openHandles, row.opened ? 1 : 0);
    }
    // Releasing closes the device and leaves the service running.
    EXPECT_EQ(services_.openHandles, 0);
    EXPECT_EQ(services_.stops + services_.deletes, 0);
  }
}

TEST_F(LoadDriverTest, ForceWriteReplacesTheFile) {
  services_.files[Wow64DriverFile()] = {'o', 'l', 'd'};
  const TOsVersion os(Win10Wow64());
  TLoadDriver loader(os, Images(), true, false, false);
  EXPECT_NE(loader.Handle(), platform::kInvalidDevice);
  EXPECT_EQ(services_.files[Wow64DriverFile()], std::vector<std::uint8_t>(kX64Image, kX64Image + sizeof kX64Image));
}

TEST_F(LoadDriverTest, NativeProcessUsesTheSystemFolder) {
  const TOsVersion os(Facts(2, 10, 0, platform::kProcessorArchitectureAmd64, false));
  TLoadDriver loader(os, Images(), false, false, false);
  EXPECT_NE(loader.Handle(), platform::kInvalidDevice);
  EXPECT_EQ(services_.serviceImagePath, "C:\\windows\\system32" + kSep + "Drivers" + kSep + "TlvDrv103.sys");
}

TEST_F(LoadDriverTest, UnrecognisedSystemTouchesNothing) {
  const TOsVersion os{OsFacts{}};
  TLoadDriver loader(os, Images(), true, true, true);
  EXPECT_EQ(loader.Handle(), platform::kInvalidDevice);
  EXPECT_EQ(services_.writes + services_.deviceOpens + services_.creates, 0);
  EXPECT_TRUE(dialogs_.shown.empty());
}

TEST_F(LoadDriverTest, NoImageForTheSystemStillShowsOneDialog) {
  const TOsVersion os(Facts(2, 10, 0, platform::kProcessorArchitectureArm64, true));
  TLoadDriver loader(os, Images(), false, false, false);
  EXPECT_EQ(loader.Handle(), platform::kInvalidDevice);
  EXPECT_EQ(services_.writes, 0);
  EXPECT_EQ(dialogs_.shown.size(), 1u);
}

TEST_F(LoadDriverTest, ReleaseStopsAndDeletesWhenAsked) {
  const TOsVersion os(Win10Wow64());
  {
    TLoadDriver loader(os, Images(), false, true, true);
    ASSERT_NE(loader.Handle(), platform::kInvalidDevice);
  }
  EXPECT_EQ(services_.stops, 1);
  EXPECT_EQ(services_.deletes, 1);
  EXPECT_FALSE(services_.running);
  EXPECT_FALSE(services_.serviceExists);
  EXPECT_EQ(services_.openHandles, 0);
}

}  // namespace
