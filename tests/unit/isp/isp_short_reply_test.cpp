// Short USB replies around the header boundary, through both HID backends:
// the in-process fake, and the real hidraw backend against a controller that
// a umockdev testbed serves. The caller must get exactly the data bytes the
// controller sent, never a byte left in the buffer by the request or by a
// stale reply the loader device skipped.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "isp/isp_ld_cmd.h"
#include "isp_test_support.h"
#include "testbed/testbed_environment.h"
#include "usb/usb_testbed.h"

namespace {

// The hidraw backend sees the testbed only under the umockdev preload.
const bool preloaded = sim::testbed::RestartUnderPreload();

enum class Backend { Fake, Hidraw };

// One controller, as the requested device or as the loader device, and an
// ISPLdCMD opened on it over USB.
class Rig {
 public:
  Rig(Backend backend, bool loader) {
    if (backend == Backend::Fake) {
      fake_ = std::make_unique<isptest::SimulatedUsb>();
      model_ = &fake_->model;
      if (loader)
        fake_->AttachLoader();
      else
        fake_->AttachController();
    } else {
      model_ = &hidrawModel_;
      testbed_ = std::make_unique<sim::usb::UsbTestbed>();
      sim::usb::DeviceOptions o;
      o.vendorId = loader ? ISPLdCMD::kLoaderVendorId : isptest::kVendorId;
      o.productId = loader ? ISPLdCMD::kLoaderProductId : isptest::kProductId;
      EXPECT_FALSE(testbed_->AddDevice(o, hidrawModel_).empty());
    }
    command_ = std::make_unique<ISPLdCMD>(nullptr);
    command_->SetInterface(ISPLdCMD::kTransportUsb, "");
    EXPECT_TRUE(command_->Open(isptest::kDeviceId));
    EXPECT_EQ(command_->MatchedDevice, loader ? ISPLdCMD::kMatchedLoader : ISPLdCMD::kMatchedRequested);
  }
  ~Rig() { command_.reset(); }  // handles go before the devices serving them

  sim::ControllerModel& model() { return *model_; }
  ISPLdCMD& command() { return *command_; }

 private:
  sim::ControllerModel hidrawModel_;  // outlives the testbed serving it
  std::unique_ptr<sim::usb::UsbTestbed> testbed_;
  std::unique_ptr<isptest::SimulatedUsb> fake_;
  sim::ControllerModel* model_ = nullptr;
  std::unique_ptr<ISPLdCMD> command_;
};

constexpr std::uint8_t kUntouched = 0xEE;

struct Row {
  std::uint32_t reportBytes;  // report ID included
  bool ok;
  std::array<std::uint8_t, 4> word;  // the 4-byte request's destination after the read
  std::uint32_t config0, config1;    // ReadConfig's result
};

// Replies carry 11 22 33 44 55 66 77 88 as data; a leftover byte shows as
// AA BB CC DD (the request's payload) or A1 B2 .. E8 (the skipped reply).
const Row kRows[] = {
    {8, false, {kUntouched, kUntouched, kUntouched, kUntouched}, 0xFFFFFFFF, 0xFFFFFFFF},  // header cut short
    {9, true, {kUntouched, kUntouched, kUntouched, kUntouched}, 0, 0},                     // header, no data
    {10, true, {0x11, kUntouched, kUntouched, kUntouched}, 0x11, 0},                       // one data byte
    {13, true, {0x11, 0x22, 0x33, 0x44}, 0x44332211, 0},                                   // four data bytes
};

// Leaves an earlier answer (A1 B2 C3 D4 E5 E6 E7 E8) in the device, then
// arms the short reply, behind one stale reply from the loader device.
void Prepare(Rig& rig, const Row& row, bool loader) {
  sim::ControllerSettings s = rig.model().Settings();
  s.config0 = 0xD4C3B2A1;
  s.config1 = 0xE8E7E6E5;
  rig.model().SetSettings(s);
  std::uint32_t earlier[2] = {};
  ASSERT_TRUE(rig.command().ReadConfig(earlier));
  ASSERT_EQ(earlier[1], 0xE8E7E6E5u);

  s.firmwareVersion = s.config0 = 0x44332211;
  s.config1 = 0x88776655;
  rig.model().SetSettings(s);
  sim::Faults f;
  f.shortReply = 1;
  f.shortReplyBytes = row.reportBytes;
  f.staleLeadIn = loader ? 1 : 0;
  rig.model().SetFaults(f);
}

class IspShortReply : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(preloaded);
    // Waits that fail are the time limit: keep it short on the real backend.
    timeoutMs_ = GetParam() == Backend::Fake ? ISPLdCMD::kRequestTimeoutMs : 800;
  }
  std::uint32_t timeoutMs_ = 0;
};

TEST_P(IspShortReply, FourByteRequestGetsOnlyReceivedBytes) {
  for (bool loader : {false, true}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(loader ? "loader device, " : "ordinary device, ") + std::to_string(row.reportBytes) +
                   "-byte report");
      Rig rig(GetParam(), loader);
      Prepare(rig, row, loader);
      const std::uint8_t payload[4] = {0xAA, 0xBB, 0xCC, 0xDD};
      ASSERT_TRUE(rig.command().WritePacket(0xA6, payload, sizeof payload, ISPLdCMD::kRequestTimeoutMs));
      std::array<std::uint8_t, 4> word;
      word.fill(kUntouched);
      EXPECT_EQ(rig.command().ReadPacket(word.data(), 4, timeoutMs_, true), row.ok);
      EXPECT_EQ(word, row.word);
    }
  }
}

TEST_P(IspShortReply, ReadConfigGetsOnlyReceivedBytes) {
  for (bool loader : {false, true}) {
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(loader ? "loader device, " : "ordinary device, ") + std::to_string(row.reportBytes) +
                   "-byte report");
      Rig rig(GetParam(), loader);
      Prepare(rig, row, loader);
      std::uint32_t config[2] = {0x5A5A5A5A, 0x5A5A5A5A};
      EXPECT_EQ(rig.command().ReadConfig(config), row.ok);
      EXPECT_EQ(config[0], row.config0);
      EXPECT_EQ(config[1], row.config1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, IspShortReply, ::testing::Values(Backend::Fake, Backend::Hidraw),
                         [](const auto& info) { return info.param == Backend::Fake ? "Fake" : "Hidraw"; });

}  // namespace
