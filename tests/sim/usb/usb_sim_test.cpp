// tlv-usb-sim: device options, and commands run under it with simulated
// controllers attached.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"
#include "text.h"
#include "usb/led_view.h"
#include "usb/usb_runner.h"

namespace {

std::string Zeros(std::size_t bytes) { return std::string(bytes * 2, '0'); }

testing_support::RunResult Sim(const std::vector<std::string>& args, const std::string& input = std::string()) {
  std::vector<std::string> argv{TLV_USB_SIM};
  argv.insert(argv.end(), args.begin(), args.end());
  testing_support::TempFolder folder;
  return testing_support::RunProgram(argv, {folder.path()}, input);
}

TEST(UsbSimDeviceSpec, ParsesIdsValuesAndFaults) {
  sim::usb::DeviceSpec deviceSpec;
  std::string error;
  ASSERT_TRUE(sim::usb::ParseDeviceSpec("0416:5020", deviceSpec, error));
  EXPECT_EQ(deviceSpec.options.vendorId, 0x0416);
  EXPECT_EQ(deviceSpec.options.productId, 0x5020);
  EXPECT_EQ(deviceSpec.settings.flashMode, sim::ControllerSettings{}.flashMode);

  ASSERT_TRUE(sim::usb::ParseDeviceSpec(
      "1b1c:0c1a:fw=0x123,flash=0x10,config0=4294967295,silence=always,delay=20,leadin=2,disappear=3,buttons=0x5,"
      "numbered",
      deviceSpec, error))
      << error;
  EXPECT_EQ(deviceSpec.options.vendorId, 0x1B1C);
  EXPECT_EQ(deviceSpec.settings.firmwareVersion, 0x123u);
  EXPECT_EQ(deviceSpec.settings.flashMode, 0x10u);
  EXPECT_EQ(deviceSpec.settings.config0, 0xFFFFFFFFu);
  EXPECT_EQ(deviceSpec.faults.silence, sim::kAlways);
  EXPECT_EQ(deviceSpec.faults.delayMs, 20u);
  EXPECT_EQ(deviceSpec.faults.staleLeadIn, 2u);
  EXPECT_EQ(deviceSpec.faults.disappearAfter, 3u);
  EXPECT_EQ(deviceSpec.buttons, 5);
  EXPECT_TRUE(deviceSpec.options.numberedReports);

  ASSERT_TRUE(sim::usb::ParseDeviceSpec("loader:silent", deviceSpec, error));
  EXPECT_EQ(deviceSpec.options.vendorId, 0x0416);
  EXPECT_EQ(deviceSpec.options.productId, 0xA316);
  EXPECT_EQ(deviceSpec.settings.flashMode, 2u);
  EXPECT_EQ(deviceSpec.faults.silence, sim::kAlways);

  for (const char* bad : {"", "0416", "0416:", "12345:1", "0416:xyz", "0416:5020:", "0416:5020:fw",
                          "0416:5020:fw=0x100000000", "0416:5020:delay=-1", "0416:5020:buttons=256",
                          "0416:5020:colour=1", "loader:nonsense"}) {
    SCOPED_TRACE(bad);
    error.clear();
    EXPECT_FALSE(sim::usb::ParseDeviceSpec(bad, deviceSpec, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(UsbSimRunner, CommandSeesTheDevicesInOrder) {
  auto r = Sim({"--device", "0416:5020", "--device=loader", "--", HID_PROBE});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "/dev/hidraw0 0416:5020\n/dev/hidraw1 0416:A316\n");
}

TEST(UsbSimRunner, ServesTheControllerAndLogsTheTraffic) {
  testing_support::TempFolder folder;
  const std::string log = folder.file("usb.log");
  auto r = Sim({"--device", "0416:5020:fw=0x123", "--log", log, "--", HID_PROBE, "send", "0416:5020", "a600000001"});
  EXPECT_EQ(r.exitCode, 0);
  // Checksum 0xA7 echoed, packet number 2, firmware version, ID 0 first.
  const std::string reply = "a7000000" "02000000" "23010000" + Zeros(52);
  EXPECT_EQ(r.out, "reply 00" + reply + "\n");
  EXPECT_EQ(testing_support::ReadFile(log),
            "/dev/hidraw0 0416:5020 attach\n"
            "/dev/hidraw0 0416:5020 rx 00a600000001" + Zeros(59) + "\n"
            "/dev/hidraw0 0416:5020 tx " + reply + "\n");
}

// What a HID host asks a node before it uses it: the descriptor declares the
// 64-byte reports (with report ID 1 for a numbered device), the identity is
// the device's own.
TEST(UsbSimRunner, NodesAnswerTheHidHostRequests) {
  const std::string plain = "0600ff0901a101" "150026ff007508954009018102954009019102c0";
  const std::string numbered = "0600ff0901a101" "8501" "150026ff007508954009018102954009019102c0";
  auto r = Sim({"--device", "0416:5020", "--device", "1b1c:0c1a:numbered", "--", "sh", "-c",
                std::string(HID_PROBE) + " info /dev/hidraw0 && " + HID_PROBE + " info /dev/hidraw1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "desc " + plain + "\nbus 3 id 0416:5020\nname Simulated lighting controller\n"
                   "desc " + numbered + "\nbus 3 id 1B1C:0C1A\nname Simulated lighting controller\n");
  // Reports still travel on the node after the requests.
  r = Sim({"--device", "0416:5020", "--", "sh", "-c",
           std::string(HID_PROBE) + " info /dev/hidraw0 >/dev/null && " + HID_PROBE + " send 0416:5020 a600000001"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.rfind("reply 00a7000000", 0), 0u) << r.out;
}

TEST(UsbSimRunner, SilentAndDepartingDevices) {
  testing_support::TempFolder folder;
  const std::string log = folder.file("usb.log");
  auto r = Sim({"--device", "0416:5020:silent", "--log", log, "--", HID_PROBE, "send", "0416:5020", "a600000001"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "no reply\n");
  EXPECT_EQ(testing_support::ReadFile(log).find(" tx "), std::string::npos);

  r = Sim({"--device", "0416:5020:disappear=1", "--log", log, "--", "sh", "-c",
           std::string(HID_PROBE) + " send 0416:5020 a600000001; " + HID_PROBE});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "no reply\n");  // and then no device listed
  EXPECT_NE(testing_support::ReadFile(log).find("/dev/hidraw0 0416:5020 gone\n"), std::string::npos);
}

// The operator robot's hook: buttons pressed and devices pulled while the
// command runs.
TEST(UsbSimRunner, ControlChannelActsOnTheDevices) {
  sim::ControllerModel first, second;
  std::vector<sim::ControllerModel*> models{&first, &second};
  EXPECT_TRUE(sim::usb::ApplyControlCommand("press 1 0x05", models));
  EXPECT_EQ(second.ButtonBits(), 5);
  EXPECT_EQ(first.ButtonBits(), 0);
  EXPECT_TRUE(sim::usb::ApplyControlCommand("disappear  0", models));
  EXPECT_FALSE(first.Present());
  for (const char* bad : {"press 2 1", "press 0 256", "press 0", "disappear", "disappear 0 1", "jump 0"}) {
    EXPECT_FALSE(sim::usb::ApplyControlCommand(bad, models)) << bad;
  }

  testing_support::TempFolder folder;
  const std::string fifo = folder.file("control");
  const std::string probe = HID_PROBE;
  // Read-buttons report (0x34): the held bits come back in reply byte 8.
  // The runner acts on a line when it reads it: the script asks again until
  // the press shows, and lists the devices until the pulled one is gone.
  // timeout ends the script's whole process group well before the test's own
  // limit, so a runner that never acts fails the test with exit code 124 and
  // leaves no loop behind, even when the runner itself is killed.
  const std::string pressed = "reply 0034000000000000" "06" + Zeros(56);
  auto r = Sim({"--device", "0416:5020", "--control", fifo, "--", "timeout", "-k", "5", "30", "sh", "-c",
                "echo 'press 0 6' >" + fifo + "; until [ \"$(" + probe + " send 0416:5020 34)\" = '" + pressed +
                    "' ]; do sleep 0.01; done; echo '" + pressed + "'; echo 'disappear 0' >" + fifo +
                    "; while [ -n \"$(" + probe + ")\" ]; do sleep 0.01; done"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, pressed + "\n");
  EXPECT_FALSE(testing_support::Exists(fifo));
}

TEST(UsbSimRunner, PassesInputOutputAndExitCode) {
  auto r = Sim({"--", "sh", "-c", "cat; exit 7"}, "hello\n");
  EXPECT_EQ(r.exitCode, 7);
  EXPECT_EQ(r.out, "hello\n");
  EXPECT_EQ(Sim({"--", "sh", "-c", "kill -TERM $$"}).exitCode, 128 + 15);
  EXPECT_EQ(Sim({"--", "/nonexistent/program"}).exitCode, 127);
}

// The LED view: what the zones show, drawn as they change.
TEST(UsbSimLedView, DrawsZonesTestColourAndMusic) {
  sim::LedView view;
  EXPECT_EQ(sim::usb::RenderLedView(view, 0, false), "LEDs 0  .. .. .. .. .. .. .. ..  off");
  view.zones[0] = {2, 0, 255, 0, 80, 0};
  view.zones[1] = {2, 0, 255, 0, 80, 0};
  EXPECT_EQ(sim::usb::RenderLedView(view, 0, false), "LEDs 0  ## ## .. .. .. .. .. ..  modes 2 2 0 0 0 0 0 0");
  for (sim::ZoneLight& zone : view.zones) zone = {1, 255, 0, 0, 80, 0};
  EXPECT_EQ(sim::usb::RenderLedView(view, 1, false), "LEDs 1  ## ## ## ## ## ## ## ##  mode 1, parameter 80");
  const std::string lit = sim::usb::RenderLedView(view, 0, true);
  EXPECT_NE(lit.find("\033[38;2;255;0;0m"), std::string::npos) << lit;
  for (sim::ZoneLight& zone : view.zones) zone = {6, 0, 0, 0, 0, 45};
  EXPECT_EQ(sim::usb::RenderLedView(view, 0, false), "LEDs 0  ## ## ## ## .. .. .. ..  music, loudness 45");
  view.ledTestMode = 1;
  view.testColour = 0x0000FF;
  EXPECT_EQ(sim::usb::RenderLedView(view, 0, false), "LEDs 0  ## ## ## ## ## ## ## ##  LED test: colour 0,0,255");
  view.ledTestMode = 2;
  view.buttons = 0x05;
  EXPECT_EQ(sim::usb::RenderLedView(view, 0, false), "LEDs 0  .. .. .. .. .. .. .. ..  LED test: buttons, pressed + 1");

  testing_support::TempFolder folder;
  const std::string shown = folder.file("leds");
  auto r = Sim({"--device", "0416:5020", "--show=" + shown, "--", HID_PROBE, "send", "0416:5020",
                "100000030000ff64ff01"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(testing_support::ReadFile(shown), "LEDs 0  ## ## ## ## ## ## ## ##  mode 3, parameter 100\n");
}

TEST(UsbSimRunner, RejectsBadArguments) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--device", "12345:1", "--", "true"}, {"--device", "0416:5020"}, {"--", }, {"--bogus", "--", "true"},
           {"--log"}, {"--device"}, {"--control", "", "--", "true"}, {"--show=", "--", "true"}}) {
    EXPECT_EQ(Sim(args).exitCode, 2) << ::testing::PrintToString(args);
  }
  auto help = Sim({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: tlv-usb-sim", 0), 0u);
}

}  // namespace
