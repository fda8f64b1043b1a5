#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "pci_sysfs.h"
#include "platform/pci.h"

namespace fs = std::filesystem;

namespace {

class PciSysfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tlv-pci.XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
  }
  void AddDevice(const std::string& name, const std::vector<std::uint8_t>& config) {
    fs::create_directories(root_ / name);
    std::ofstream(root_ / name / "config", std::ios::binary)
        .write(reinterpret_cast<const char*>(config.data()), static_cast<std::streamsize>(config.size()));
  }
  std::uint32_t Read(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t offset) {
    return platform::ReadPciConfigSysfs(root_.string(), bus, device, function, offset);
  }
  fs::path root_;
};

TEST_F(PciSysfsTest, ReadsLittleEndianRegistersOfTheNamedFunction) {
  std::vector<std::uint8_t> config(64, 0);
  config[0] = 0x02; config[1] = 0x10; config[2] = 0xBF; config[3] = 0x73;      // vendor 1002, device 73BF
  config[0x2C] = 0x02; config[0x2D] = 0x10; config[0x2E] = 0x01; config[0x2F] = 0x0E;
  AddDevice("0000:03:00.0", config);
  std::vector<std::uint8_t> other(64, 0x55);
  AddDevice("0000:03:00.1", other);
  AddDevice("0000:1a:1f.7", other);

  EXPECT_EQ(Read(3, 0, 0, 0), 0x73BF1002u);
  EXPECT_EQ(Read(3, 0, 0, 0x2C), 0x0E011002u);
  EXPECT_EQ(Read(3, 0, 1, 0), 0x55555555u);
  EXPECT_EQ(Read(0x1A, 31, 7, 4), 0x55555555u);  // hexadecimal bus, highest device and function
}

TEST_F(PciSysfsTest, UnreadableRegistersGiveAllOnes) {
  AddDevice("0000:03:00.0", std::vector<std::uint8_t>(64, 0));
  AddDevice("0000:04:00.0", std::vector<std::uint8_t>(64, 0));
  fs::permissions(root_ / "0000:04:00.0" / "config", fs::perms::none);
  const bool root = ::geteuid() == 0;

  EXPECT_EQ(Read(5, 0, 0, 0), 0xFFFFFFFFu);        // no such device
  EXPECT_EQ(Read(3, 0, 0, 0x3C), 0u);              // last whole register of the file
  EXPECT_EQ(Read(3, 0, 0, 0x3D), 0xFFFFFFFFu);     // short read
  EXPECT_EQ(Read(3, 0, 0, 0x40), 0xFFFFFFFFu);     // past the end
  EXPECT_EQ(Read(3, 32, 0, 0), 0xFFFFFFFFu);       // no device 32
  EXPECT_EQ(Read(3, 0, 8, 0), 0xFFFFFFFFu);        // no function 8
  if (!root) {
    EXPECT_EQ(Read(4, 0, 0, 0), 0xFFFFFFFFu);  // no permission
  }
}

// Where the machine has PCI devices, the first one's vendor ID matches what
// its sysfs attribute says.
TEST(PciSysfsMachineTest, FirstDeviceVendorMatchesSysfs) {
  const fs::path devices = platform::kSysfsPciDevices;
  std::error_code ec;
  std::vector<fs::path> entries;
  for (const auto& e : fs::directory_iterator(devices, ec)) entries.push_back(e.path());
  if (entries.empty()) GTEST_SKIP() << "no PCI devices on this machine";
  std::sort(entries.begin(), entries.end());
  const std::string name = entries.front().filename().string();  // 0000:BB:DD.F
  unsigned domain = 0, bus = 0, device = 0, function = 0;
  ASSERT_EQ(std::sscanf(name.c_str(), "%x:%x:%x.%x", &domain, &bus, &device, &function), 4);
  if (domain != 0) GTEST_SKIP() << "first device is outside domain 0";
  std::ifstream vendorFile(entries.front() / "vendor");
  std::string vendorText;
  vendorFile >> vendorText;
  const auto vendor = static_cast<std::uint32_t>(std::strtoul(vendorText.c_str(), nullptr, 16));

  const std::uint32_t value = platform::ReadPciConfigDirect(static_cast<std::uint8_t>(bus),
      static_cast<std::uint8_t>(device), static_cast<std::uint8_t>(function), 0);
  EXPECT_EQ(value & 0xFFFF, vendor);
}

}  // namespace
