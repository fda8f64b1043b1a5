// The connect step and the whole information report over the real hidraw
// backend: a controller served through a umockdev testbed, found by /ID and
// asked through /dev/hidrawN like a real device.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/connect.h"
#include "isp/isp_ld_cmd.h"
#include "testbed/testbed_environment.h"
#include "usb/usb_testbed.h"

namespace {

// The hidraw backend sees the testbed only under the umockdev preload.
const bool preloaded = sim::testbed::RestartUnderPreload();

TEST(ReportOverHidraw, WholeReportFromASimulatedController) {
  ASSERT_TRUE(preloaded);
  sim::ControllerModel model;
  sim::ControllerSettings s;
  s.firmwareVersion = 0x00000112;
  s.firmwareRelease = 0x20240315;
  s.hardwareVersion = 0x00000002;
  s.firmwareFeature = 0x00000005;
  s.deviceId = 0x00235100;
  s.flashMode = 0x10;
  s.config0 = 0xFFFFFF7F;
  s.config1 = 0x0001F000;
  s.ldromState = 0x0000A5A5;
  s.apromState = 0xFFFFFFFF;
  model.SetSettings(s);
  sim::usb::UsbTestbed testbed;
  sim::usb::DeviceOptions device;
  device.vendorId = 0x0416;
  device.productId = 0x5020;
  ASSERT_FALSE(testbed.AddDevice(device, model).empty());

  RunOptions options;
  options.InterfaceIndex = 0;
  options.DeviceIdRequested = true;
  options.DeviceId = 0x04165020;
  std::string adapterName;
  testing::internal::CaptureStdout();
  const bool connected = ConnectController(options, adapterName);
  PrintInformationReport(options, adapterName);
  std::fflush(stdout);
  const std::string out = testing::internal::GetCapturedStdout();
  IspCommand().reset();  // the handle goes before the device serving it

  EXPECT_TRUE(connected);
  EXPECT_EQ(out,
            "[ Configuration ]\n"
            "Program Interface ...... USB\n"
            "\n"
            "[ Chip - Current]\n"
            "FW Version ............. 0x00000112\n"
            "FW Release ............. 0x20240315\n"
            "FW Feature ............. 0x00000005\n"
            "HW Version ............. 0x00000002\n"
            "Device ID .............. 0x00235100\n"
            "Flash Mode ............. LDROM (0x10)\n"
            "Config0 : Config1 ...... 0xFFFFFF7F : 0x0001F000\n"
            "ROM Data ............... LDROM[ OK ] APROM[ Empty ]\n"
            "\n");
  std::vector<std::uint16_t> codes;
  for (const auto& r : model.History()) codes.push_back(r.command);
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0xA4, 0xA6, 0xA7, 0xA8, 0xA9, 0xB1, 0xCA, 0xA2, 0xA5}));
}

}  // namespace
