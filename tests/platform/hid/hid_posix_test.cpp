// The hidraw backend against simulated controllers: a umockdev testbed made
// in this process, whose nodes are ptys served with the kernel's semantics.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "controller/controller_model.h"
#include "platform/hid.h"
#include "testbed/testbed_environment.h"
#include "usb/usb_testbed.h"

namespace {

// The backend sees the testbed only under the umockdev preload: start over
// with it before any test runs.
const bool preloaded = sim::testbed::RestartUnderPreload();

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A 65-byte report carrying the ISP "get firmware version" request number n.
std::vector<std::uint8_t> FirmwareVersionRequest(std::uint8_t n) {
  std::vector<std::uint8_t> r(sim::kReportSize, 0);
  r[1] = static_cast<std::uint8_t>(sim::isp::kGetFirmwareVersion);
  r[5] = n;
  return r;
}

platform::Hid& SystemHid() { return platform::CurrentHid(); }

std::unique_ptr<platform::HidHandle> OpenFirst() {
  std::vector<platform::HidDeviceInfo> list;
  EXPECT_TRUE(SystemHid().Enumerate(list));
  if (list.empty()) return nullptr;
  return SystemHid().Open(list[0].path, true, true);
}

class Hidraw : public ::testing::Test {
 protected:
  // Attaches a device; returns its model (kept until after the testbed).
  sim::ControllerModel& Add(std::uint16_t vid, std::uint16_t pid, const sim::Faults& faults = {}) {
    sim::ControllerModel& model = models_.emplace_back();
    model.SetFaults(faults);
    sim::usb::DeviceOptions o;
    o.vendorId = vid;
    o.productId = pid;
    nodes_.push_back(testbed_.AddDevice(o, model));
    EXPECT_FALSE(nodes_.back().empty());
    return model;
  }

  std::deque<sim::ControllerModel> models_;  // outlive the testbed that serves them
  std::vector<std::string> nodes_;
  sim::usb::UsbTestbed testbed_;
  platform::Hid& hid_ = SystemHid();
};

TEST_F(Hidraw, EnumeratesSimulatedDevicesInOrderWithTheirIds) {
  ASSERT_TRUE(preloaded);
  ASSERT_TRUE(testbed_.Valid());
  EXPECT_TRUE(hid_.Available());
  std::vector<platform::HidDeviceInfo> list;
  ASSERT_TRUE(hid_.Enumerate(list));
  EXPECT_TRUE(list.empty());

  Add(0x0416, 0x5020);
  Add(0x0416, 0xA316);
  EXPECT_EQ(nodes_, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1"}));
  ASSERT_TRUE(hid_.Enumerate(list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "/dev/hidraw0");
  EXPECT_EQ(list[0].vendorId, 0x0416);
  EXPECT_EQ(list[0].productId, 0x5020);
  EXPECT_EQ(list[1].path, "/dev/hidraw1");
  EXPECT_EQ(list[1].productId, 0xA316);
}

// The caller always sees Windows' 65-byte reports with the ID first,
// whether or not the device numbers its reports.
TEST(HidrawLayout, ReportRoundTripKeepsWindowsLayout) {
  for (bool numbered : {false, true}) {
    SCOPED_TRACE(numbered ? "numbered reports" : "unnumbered reports");
    sim::ControllerSettings settings;
    settings.firmwareVersion = 0x12345678;
    sim::ControllerModel model(settings);
    sim::usb::UsbTestbed testbed;
    sim::usb::DeviceOptions o;
    o.numberedReports = numbered;
    ASSERT_FALSE(testbed.AddDevice(o, model).empty());
    auto handle = OpenFirst();
    ASSERT_TRUE(handle);

    const auto request = FirmwareVersionRequest(7);
    std::size_t n = 99;
    ASSERT_TRUE(handle->Write(request.data(), request.size(), &n, 500));
    EXPECT_EQ(n, 65u);
    std::uint8_t reply[100];
    std::memset(reply, 0xEE, sizeof reply);
    ASSERT_TRUE(handle->Read(reply, sizeof reply, &n, 2000));
    ASSERT_EQ(n, 65u);
    EXPECT_EQ(reply[0], 0);
    const std::uint16_t sum = sim::PacketSum(request.data() + 1, 64);
    EXPECT_EQ(reply[1] | reply[2] << 8, sum);
    EXPECT_EQ(reply[5], 8);  // packet number + 1
    EXPECT_EQ(reply[9] | reply[10] << 8 | reply[11] << 16 | static_cast<std::uint32_t>(reply[12]) << 24, 0x12345678u);
    EXPECT_EQ(reply[65], 0xEE);

    const auto history = model.History();
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].bytes, request);
  }
}

TEST_F(Hidraw, SilentDeviceTimesOutAtTheLimit) {
  sim::Faults faults;
  faults.silence = 1;
  Add(0x0416, 0x5020, faults);
  auto handle = OpenFirst();
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->Write(FirmwareVersionRequest(1).data(), 65, nullptr, 500));
  std::uint8_t reply[65];
  std::size_t n = 99;
  const auto start = Clock::now();
  EXPECT_FALSE(handle->Read(reply, sizeof reply, &n, 500));
  const auto spent = MsSince(start);
  EXPECT_GE(spent, 480);
  EXPECT_LT(spent, 3000);
  EXPECT_EQ(n, 0u);

  // The device talks again: the next exchange is whole.
  ASSERT_TRUE(handle->Write(FirmwareVersionRequest(2).data(), 65, nullptr, 500));
  ASSERT_TRUE(handle->Read(reply, sizeof reply, &n, 2000));
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(reply[5], 3);
}

// An abandoned read leaves the late report for the next read, whole, and
// never touches the abandoned buffer.
TEST_F(Hidraw, LateReplyGoesToTheNextRead) {
  sim::Faults faults;
  faults.delayMs = 700;
  Add(0x0416, 0x5020, faults);
  auto handle = OpenFirst();
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->Write(FirmwareVersionRequest(4).data(), 65, nullptr, 500));
  std::uint8_t abandoned[65];
  std::memset(abandoned, 0xEE, sizeof abandoned);
  EXPECT_FALSE(handle->Read(abandoned, sizeof abandoned, nullptr, 200));
  std::uint8_t reply[65];
  std::size_t n = 0;
  ASSERT_TRUE(handle->Read(reply, sizeof reply, &n, 3000));
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(reply[5], 5);
  for (std::uint8_t b : abandoned) ASSERT_EQ(b, 0xEE);
}

TEST_F(Hidraw, DepartedDeviceFailsAtOnceAndNoLongerEnumerates) {
  sim::Faults faults;
  faults.disappearAfter = 1;
  Add(0x0416, 0x5020, faults);
  auto handle = OpenFirst();
  ASSERT_TRUE(handle);
  ASSERT_TRUE(handle->Write(FirmwareVersionRequest(1).data(), 65, nullptr, 500));
  std::uint8_t reply[65];
  const auto start = Clock::now();
  EXPECT_FALSE(handle->Read(reply, sizeof reply, nullptr, 5000));
  EXPECT_LT(MsSince(start), 2500);
  EXPECT_FALSE(testbed_.Attached(nodes_[0]));
  EXPECT_FALSE(handle->Write(FirmwareVersionRequest(2).data(), 65, nullptr, 500));
  std::vector<platform::HidDeviceInfo> list;
  ASSERT_TRUE(hid_.Enumerate(list));
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(hid_.Open(nodes_[0], true, true));
}

TEST_F(Hidraw, DirectionsAndBadArgumentsFail) {
  Add(0x0416, 0x5020);
  const std::string node = nodes_[0];
  EXPECT_FALSE(hid_.Open("/dev/hidraw-none", true, true));
  EXPECT_FALSE(hid_.Open(node, false, false));

  auto readOnly = hid_.Open(node, true, false);
  auto writeOnly = hid_.Open(node, false, true);
  ASSERT_TRUE(readOnly && writeOnly);
  std::uint8_t report[65] = {};
  std::size_t n = 99;
  EXPECT_FALSE(readOnly->Write(report, sizeof report, &n, 100));
  EXPECT_EQ(n, 0u);
  n = 99;
  EXPECT_FALSE(writeOnly->Read(report, sizeof report, &n, 100));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(readOnly->Read(report, 1, nullptr, 100));  // no room behind the ID

  // Separate handles still make one exchange.
  ASSERT_TRUE(writeOnly->Write(FirmwareVersionRequest(9).data(), 65, &n, 500));
  ASSERT_TRUE(readOnly->Read(report, sizeof report, &n, 2000));
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(report[5], 10);
}

}  // namespace
