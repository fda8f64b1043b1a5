#include "frontend/connect.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "expected_text.h"
#include "isp/isp_ld_cmd.h"
#include "isp_test_support.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::kFailedChip;

class ConnectTest : public ::testing::Test {
 protected:
  void TearDown() override {
    IspCommand().reset();
  }

  bool Connect() {
    testing::internal::CaptureStdout();
    const bool connected = ConnectController(options, adapterName);
    std::fflush(stdout);
    connectOutput = testing::internal::GetCapturedStdout();
    return connected;
  }

  std::string Report() {
    testing::internal::CaptureStdout();
    PrintInformationReport(options, adapterName);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::string MakeFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = fs::path(folder_.path()) / name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  void UseUsbController() {
    usb.AttachController();
    options.InterfaceIndex = 0;
    options.DeviceIdRequested = true;
    options.DeviceId = isptest::kDeviceId;
    ASSERT_TRUE(Connect());
  }

  isptest::SimulatedUsb usb;
  RunOptions options;
  std::string adapterName;
  std::string connectOutput;
  testing_support::TempFolder folder_;
};

// Interface 1 selects no transport: every request fails and the report shows
// the failed values, the configuration pair as all ones.
TEST_F(ConnectTest, InterfaceOneReportsFailedValues) {
  options.InterfaceIndex = 1;
  EXPECT_TRUE(Connect());
  EXPECT_EQ(connectOutput, "");
  ASSERT_TRUE(IspCommand());
  EXPECT_EQ(IspCommand()->TransportType, 0);
  EXPECT_EQ(Report(), std::string("[ Configuration ]\n"
                                  "Program Interface ...... I2C\n"
                                  "\n") +
                          kFailedChip);
}

TEST_F(ConnectTest, GpuI2CWithoutDisplayLibrary) {
  for (int interface : {2, 3}) {
    SCOPED_TRACE(interface);
    options.InterfaceIndex = interface;
    EXPECT_TRUE(Connect());
    EXPECT_EQ(connectOutput, "Can't Init ADL\n");
    EXPECT_EQ(adapterName, "");
    ISPLdCMD& command = *IspCommand();
    EXPECT_EQ(command.TransportType, ISPLdCMD::kTransportI2C);
    EXPECT_EQ(command.AdapterIndex, 0);
    EXPECT_EQ(command.SlaveAddress, 0x6C);
    EXPECT_EQ(command.I2CLine, interface == 2 ? 1 : 4);
    EXPECT_FALSE(command.Connected);  // no Open for GPU I2C
    EXPECT_EQ(Report(), std::string("[ Configuration ]\n"
                                    "Program Interface ...... ") +
                            (interface == 2 ? "ADL_I2C_OEM" : "ADL_I2C_OEM3") + "\n\n" + kFailedChip);
  }
}

TEST_F(ConnectTest, ConnectReplacesTheCommandObject) {
  options.InterfaceIndex = 1;
  ASSERT_TRUE(Connect());
  IspCommand()->PacketNumber = 77;
  ASSERT_TRUE(Connect());
  EXPECT_EQ(IspCommand()->PacketNumber, 18u);
}

TEST_F(ConnectTest, UsbConnection) {
  options.InterfaceIndex = 0;
  EXPECT_FALSE(Connect());  // no /ID: no message
  EXPECT_EQ(connectOutput, "");
  options.DeviceIdRequested = true;
  options.DeviceId = 0xFFFFFFFF;
  EXPECT_FALSE(Connect());
  EXPECT_EQ(connectOutput, "");

  options.DeviceId = isptest::kDeviceId;
  EXPECT_FALSE(Connect());  // nothing attached
  EXPECT_EQ(connectOutput, "USB Connection                    [ Fail ]\n");

  usb.AttachLoader();
  EXPECT_TRUE(Connect());
  EXPECT_EQ(connectOutput, "");
  EXPECT_TRUE(IspCommand()->Connected);
  EXPECT_EQ(IspCommand()->MatchedDevice, ISPLdCMD::kMatchedLoader);
}

TEST_F(ConnectTest, WholeReportFromAController) {
  sim::ControllerSettings s;
  s.firmwareVersion = 0x00000112;
  s.firmwareRelease = 0x20240315;
  s.hardwareVersion = 0x00000002;
  s.firmwareFeature = 0x00000005;
  s.deviceId = 0x00235100;
  s.flashMode = 0x20;
  s.config0 = 0xFFFFFF7F;
  s.config1 = 0x0001F000;
  s.ldromState = 0x0000A5A5;
  s.apromState = 0xFFFFFFFF;
  usb.model.SetSettings(s);
  UseUsbController();
  EXPECT_EQ(Report(),
            "[ Configuration ]\n"
            "Program Interface ...... USB\n"
            "\n"
            "[ Chip - Current]\n"
            "FW Version ............. 0x00000112\n"
            "FW Release ............. 0x20240315\n"
            "FW Feature ............. 0x00000005\n"
            "HW Version ............. 0x00000002\n"
            "Device ID .............. 0x00235100\n"
            "Flash Mode ............. APROM (0x20)\n"
            "Config0 : Config1 ...... 0xFFFFFF7F : 0x0001F000\n"
            "ROM Data ............... LDROM[ OK ] APROM[ Empty ]\n"
            "\n");
  // Sync, then the eight requests, in the report's order.
  std::vector<std::uint16_t> codes;
  for (const auto& r : usb.model.History()) codes.push_back(r.command);
  EXPECT_EQ(codes, (std::vector<std::uint16_t>{0xA4, 0xA6, 0xA7, 0xA8, 0xA9, 0xB1, 0xCA, 0xA2, 0xA5}));
}

TEST_F(ConnectTest, ReportedValues) {
  struct Case {
    const char* name;
    void (*tweak)(sim::ControllerSettings&);
    const char* line;
  } cases[] = {
      {"version above F0000000", [](sim::ControllerSettings& s) { s.firmwareVersion = 0xF1234567; },
       "FW Version ............. 0x00000067\n"},
      {"version F0000000", [](sim::ControllerSettings& s) { s.firmwareVersion = 0xF0000000; },
       "FW Version ............. 0xF0000000\n"},
      {"flash mode 0x10", [](sim::ControllerSettings& s) { s.flashMode = 0x10; },
       "Flash Mode ............. LDROM (0x10)\n"},
      {"flash mode 2", [](sim::ControllerSettings& s) { s.flashMode = 2; },
       "Flash Mode ............. LDROM (0x02)\n"},
      {"flash mode 0x33", [](sim::ControllerSettings& s) { s.flashMode = 0x33; },
       "Flash Mode ............. Unknown (0x33)\n"},
      {"both areas empty",
       [](sim::ControllerSettings& s) { s.ldromState = s.apromState = 0xFFFFFFFF; },
       "ROM Data ............... LDROM[ Empty ] APROM[ Empty ]\n"},
      {"both areas filled", [](sim::ControllerSettings& s) { s.ldromState = 0, s.apromState = 1; },
       "ROM Data ............... LDROM[ OK ] APROM[ OK ]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ControllerSettings s;
    c.tweak(s);
    usb.model.SetSettings(s);
    if (!IspCommand()) UseUsbController();
    EXPECT_NE(Report().find(c.line), std::string::npos);
  }
}

// A controller whose configuration read fails shows all ones; a failing ROM
// state request drops its line.
TEST_F(ConnectTest, FailedReadsInTheReport) {
  UseUsbController();
  sim::Faults faults;
  faults.silence = sim::kAlways;
  usb.model.SetFaults(faults);
  const std::string report = Report();
  EXPECT_NE(report.find(kFailedChip), std::string::npos);
}

TEST_F(ConnectTest, ImageFileLines) {
  options.InterfaceIndex = 1;
  ASSERT_TRUE(Connect());

  options.ApromRequested = true;
  options.ApromPath = MakeFile("isp_connect_aprom.bin", std::vector<std::uint8_t>(4096, 0x01));
  options.LdromRequested = true;
  options.LdromPath = MakeFile("isp_connect_ldrom.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_EQ(Report(), std::string("[ Configuration ]\n"
                                  "Program Interface ...... I2C\n"
                                  "APROM file size ........ 4096 bytes (0x1000)\n"
                                  "APROM file checksum .... 1000\n"
                                  "\n"
                                  "LDROM file size ........ 10 bytes\n"
                                  "LDROM file checksum .... 0037\n") +
                          kFailedChip);

  // /UL alone still prints the blank line first; a missing file drops its lines.
  options.ApromRequested = false;
  EXPECT_EQ(Report(), std::string("[ Configuration ]\n"
                                  "Program Interface ...... I2C\n"
                                  "\n"
                                  "LDROM file size ........ 10 bytes\n"
                                  "LDROM file checksum .... 0037\n") +
                          kFailedChip);
  options.LdromPath = folder_.file("isp_connect_missing.bin");
  EXPECT_EQ(Report(), std::string("[ Configuration ]\n"
                                  "Program Interface ...... I2C\n"
                                  "\n") +
                          kFailedChip);
}

TEST_F(ConnectTest, AdapterLineWhenNamed) {
  options.InterfaceIndex = 1;
  ASSERT_TRUE(Connect());
  adapterName = "Simulated Card";
  const std::string report = Report();
  EXPECT_EQ(report.substr(0, report.find("\n\n") + 2), "[ Configuration ]\n"
                                                       "Program Interface ...... I2C\n"
                                                       "Adapter ................ Simulated Card\n"
                                                       "\n");
}

}  // namespace
