// A plain folder laid out like the kernel's sysfs for amdgpu cards: PCI
// device folders with their attributes, driver link, hwmon folder and I2C
// buses. The library's scanning code reads it given the folder as root.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace linuxadl_test {

struct FixtureCard {
  std::string address = "0000:03:00.0";
  std::string driver = "amdgpu";
  std::string cls = "0x030000";
  std::map<std::string, std::string> attributes{{"vendor", "0x1002\n"},
                                                {"device", "0x73bf\n"},
                                                {"subsystem_vendor", "0x1da2\n"},
                                                {"subsystem_device", "0xe439\n"},
                                                {"revision", "0xc1\n"}};
  bool hwmon = true;
  std::map<std::string, std::string> hwmonAttributes;
  std::map<int, std::string> buses{{5, "AMDGPU DM i2c hw bus 0"}, {9, "AMDGPU DM i2c OEM bus"}};
};

class SysfsFixture {
 public:
  std::string Root() const { return folder_.path(); }
  std::string DevicePath(const std::string& address) const {
    return folder_.path() + "/sys/bus/pci/devices/" + address;
  }

  void Add(const FixtureCard& card) {
    namespace fs = std::filesystem;
    const std::string dev = DevicePath(card.address);
    fs::create_directories(dev);
    fs::create_directories(folder_.path() + "/sys/bus/pci/drivers/" + card.driver);
    fs::create_directory_symlink("../../../../bus/pci/drivers/" + card.driver, dev + "/driver");
    Write(dev + "/class", card.cls + "\n");
    for (const auto& [name, value] : card.attributes) {
      fs::create_directories(fs::path(dev + "/" + name).parent_path());  // power/runtime_status
      Write(dev + "/" + name, value);
    }
    if (card.hwmon) {
      fs::create_directories(dev + "/hwmon/hwmon3");
      for (const auto& [name, value] : card.hwmonAttributes) Write(dev + "/hwmon/hwmon3/" + name, value);
    }
    for (const auto& [number, name] : card.buses) {
      fs::create_directories(dev + "/i2c-" + std::to_string(number));
      Write(dev + "/i2c-" + std::to_string(number) + "/name", name + "\n");
    }
  }

  void Write(const std::string& path, const std::string& text) const {
    ASSERT_TRUE(testing_support::WriteFile(path, text)) << path;
  }
  void Remove(const std::string& path) const { std::filesystem::remove_all(path); }

 private:
  testing_support::TempFolder folder_;
};

}  // namespace linuxadl_test
