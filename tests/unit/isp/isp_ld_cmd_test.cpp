#include "isp/isp_ld_cmd.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "i2c_model_adapter.h"
#include "isp_test_support.h"
#include "platform/serial.h"

namespace {

using isptest::kDeviceId;
using isptest::kDevicePath;
using isptest::kLoaderPath;

std::vector<std::uint8_t> Zeros(std::size_t n) { return std::vector<std::uint8_t>(n, 0); }

class IspLdCmdUsbTest : public ::testing::Test {
 protected:
  std::unique_ptr<ISPLdCMD> OpenUsb() {
    auto command = std::make_unique<ISPLdCMD>(nullptr);
    command->SetInterface(ISPLdCMD::kTransportUsb, "");
    EXPECT_TRUE(command->Open(kDeviceId));
    return command;
  }

  isptest::SimulatedUsb usb;
};

// The request goes out as report ID 0 + 64-byte packet: code, zero, number,
// zero (4-byte fields), payload, zeros; the checksum covers the packet.
TEST_F(IspLdCmdUsbTest, PacketLayoutChecksumAndNumbering) {
  usb.AttachController();
  auto command = OpenUsb();
  EXPECT_EQ(command->PacketNumber, 18u);

  EXPECT_EQ(command->GetFirmwareVersion(), usb.model.Settings().firmwareVersion);
  EXPECT_EQ(command->PacketNumber, 20u);
  auto expected = Zeros(65);
  expected[1] = 0xA6;
  expected[5] = 18;
  auto history = usb.model.History();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].bytes, expected);
  EXPECT_EQ(command->SentChecksum, 0xA6 + 18);

  // Sync goes out with number 1 and payload 1; the next request carries 3.
  EXPECT_TRUE(command->SyncPacketNumber());
  expected = Zeros(65);
  expected[1] = 0xA4;
  expected[5] = 1;
  expected[9] = 1;
  EXPECT_EQ(usb.model.History()[1].bytes, expected);
  EXPECT_EQ(command->SentChecksum, 0xA4 + 1 + 1);
  EXPECT_EQ(command->PacketNumber, 3u);

  EXPECT_EQ(command->GetDeviceId(), usb.model.Settings().deviceId);
  EXPECT_EQ(usb.model.History()[2].packetNumber, 3);
  EXPECT_EQ(command->PacketNumber, 5u);
  EXPECT_EQ(usb.model.History()[2].checksum, command->SentChecksum);
}

// Replies must carry the request's number plus 1 (4 after the request
// numbered 3); sync alone does not compare the number.
TEST_F(IspLdCmdUsbTest, ReplyNumberIsCheckedExceptForSync) {
  usb.AttachController();
  auto command = OpenUsb();
  sim::Faults faults;
  faults.wrongPacketNumber = 1;
  usb.model.SetFaults(faults);
  EXPECT_TRUE(command->SyncPacketNumber());

  usb.model.SetFaults(faults);
  EXPECT_EQ(command->GetFirmwareRelease(), 0u);
  EXPECT_EQ(usb.model.History().back().packetNumber, 3);
  EXPECT_EQ(command->GetFirmwareRelease(), usb.model.Settings().firmwareRelease);  // number 5, reply 6
}

TEST_F(IspLdCmdUsbTest, PayloadIsCutToThePacket) {
  usb.AttachController();
  auto command = OpenUsb();
  std::vector<std::uint8_t> payload(80);
  for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<std::uint8_t>(i + 1);
  ASSERT_TRUE(command->WritePacket(0xA6, payload.data(), 80, 5000));
  const auto sent = usb.model.History().back().bytes;
  ASSERT_EQ(sent.size(), 65u);
  for (std::size_t i = 0; i < 56; ++i) EXPECT_EQ(sent[9 + i], payload[i]) << i;
}

struct RequestCase {
  const char* name;
  std::function<std::uint64_t(ISPLdCMD&)> call;
  std::function<std::uint64_t(const sim::ControllerSettings&)> expected;
  std::uint16_t code;
  std::vector<std::uint32_t> usbSleeps;
};

std::uint64_t Pair(std::uint32_t first, std::uint32_t second) { return (std::uint64_t{second} << 32) | first; }

const std::vector<RequestCase>& RequestCases() {
  using S = sim::ControllerSettings;
  static const std::vector<RequestCase> cases = {
      {"Sync", [](ISPLdCMD& c) -> std::uint64_t { return c.SyncPacketNumber(); }, [](const S&) { return 1ull; },
       0xA4, {}},
      {"FirmwareVersion", [](ISPLdCMD& c) -> std::uint64_t { return c.GetFirmwareVersion(); },
       [](const S& s) -> std::uint64_t { return s.firmwareVersion; }, 0xA6, {}},
      {"FirmwareRelease", [](ISPLdCMD& c) -> std::uint64_t { return c.GetFirmwareRelease(); },
       [](const S& s) -> std::uint64_t { return s.firmwareRelease; }, 0xA7, {}},
      {"HardwareVersion", [](ISPLdCMD& c) -> std::uint64_t { return c.GetHardwareVersion(); },
       [](const S& s) -> std::uint64_t { return s.hardwareVersion; }, 0xA8, {}},
      {"FirmwareFeature", [](ISPLdCMD& c) -> std::uint64_t { return c.GetFirmwareFeature(); },
       [](const S& s) -> std::uint64_t { return s.firmwareFeature; }, 0xA9, {}},
      {"DeviceId", [](ISPLdCMD& c) -> std::uint64_t { return c.GetDeviceId(); },
       [](const S& s) -> std::uint64_t { return s.deviceId; }, 0xB1, {}},
      {"FlashMode", [](ISPLdCMD& c) -> std::uint64_t { return c.GetFlashMode(); },
       [](const S& s) -> std::uint64_t { return s.flashMode; }, 0xCA, {20, 20}},
      {"ReadConfig",
       [](ISPLdCMD& c) -> std::uint64_t {
         std::uint32_t v[2] = {1, 2};
         return c.ReadConfig(v) ? Pair(v[0], v[1]) : 0;
       },
       [](const S& s) { return Pair(s.config0, s.config1); }, 0xA2, {20, 20}},
      {"RomState",
       [](ISPLdCMD& c) -> std::uint64_t {
         std::uint32_t v[2] = {1, 2};
         return c.GetRomState(v) ? Pair(v[0], v[1]) : 0;
       },
       [](const S& s) { return Pair(s.ldromState, s.apromState); }, 0xA5, {20, 20, 100}},
  };
  return cases;
}

sim::ControllerSettings DistinctSettings(std::uint32_t fieldWidth) {
  sim::ControllerSettings s;
  s.fieldWidth = fieldWidth;
  s.firmwareVersion = 0x01020304;
  s.firmwareRelease = 0x11121314;
  s.hardwareVersion = 0x21222324;
  s.firmwareFeature = 0x31323334;
  s.deviceId = 0x41424344;
  s.flashMode = 0x10;
  s.config0 = 0x51525354;
  s.config1 = 0x61626364;
  s.ldromState = 0xFFFFFFFF;
  s.apromState = 0x71727374;
  return s;
}

TEST_F(IspLdCmdUsbTest, EveryRequestReadsItsReplyWithItsDelays) {
  usb.model.SetSettings(DistinctSettings(4));
  usb.AttachController();
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.name);
    auto command = OpenUsb();
    usb.clock.sleeps.clear();
    EXPECT_EQ(c.call(*command), c.expected(usb.model.Settings()));
    EXPECT_EQ(usb.model.History().back().command, c.code);
    EXPECT_EQ(usb.clock.SleepMs(), c.usbSleeps);
  }
}

// Over GPU I2C the same requests travel as 12-byte packets with 2-byte
// fields, every request waits 20 ms before its write and its read.
TEST(IspLdCmdI2CTest, EveryRequestOverGpuI2C) {
  isptest::FakeClock clock;
  platform::ScopedClockOverride clockOverride(clock);
  sim::ControllerModel model(DistinctSettings(2));
  std::vector<std::unique_ptr<IVideoAdapter>> cards;
  cards.push_back(std::make_unique<isptest::ModelAdapter>(0, &model));
  auto* adapter = static_cast<isptest::ModelAdapter*>(cards.back().get());
  TVideoAdapterBuilder builder(std::move(cards));

  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.name);
    ISPLdCMD command(&builder);
    command.SetInterface(ISPLdCMD::kTransportI2C, "");
    EXPECT_EQ(command.FieldWidth, 2u);
    EXPECT_EQ(command.PacketSize, 12u);
    command.SetI2CTarget(0, 0x6C, 4);
    clock.sleeps.clear();
    adapter->transfers.clear();
    EXPECT_EQ(c.call(command), c.expected(model.Settings()));
    std::vector<std::uint32_t> sleeps{20, 20};
    if (c.code == 0xA5) sleeps.push_back(100);
    EXPECT_EQ(clock.SleepMs(), sleeps);

    // Write: register byte = code, then high code byte, number, one zero (or
    // the 4-byte sync payload); read: register 0, reply length + 4 bytes.
    ASSERT_EQ(adapter->transfers.size(), 2u);
    const auto& write = adapter->transfers[0];
    const auto& read = adapter->transfers[1];
    EXPECT_TRUE(write.write);
    EXPECT_EQ(write.address, 0x6C);
    EXPECT_EQ(write.line, 4);
    EXPECT_EQ(write.reg, c.code & 0xFF);
    const std::uint16_t number = c.code == 0xA4 ? 1 : 18;
    std::vector<std::uint8_t> data{0, static_cast<std::uint8_t>(number), 0};
    if (c.code == 0xA4) data.insert(data.end(), {1, 0, 0, 0});
    data.push_back(0);
    EXPECT_EQ(write.data, data);
    EXPECT_FALSE(read.write);
    EXPECT_EQ(read.reg, 0);
    const std::size_t replyLength = c.code == 0xA4 ? 0 : (c.code == 0xA2 || c.code == 0xA5) ? 8 : 4;
    EXPECT_EQ(read.data.size(), replyLength + 4);
  }
}

// However long the payload, the GPU I2C write never reaches past the
// 12-byte packet.
TEST(IspLdCmdI2CTest, LongPayloadStaysInsideThePacket) {
  isptest::FakeClock clock;
  platform::ScopedClockOverride clockOverride(clock);
  std::vector<std::unique_ptr<IVideoAdapter>> cards;
  cards.push_back(std::make_unique<isptest::ModelAdapter>(0, nullptr));
  auto* adapter = static_cast<isptest::ModelAdapter*>(cards.back().get());
  TVideoAdapterBuilder builder(std::move(cards));
  ISPLdCMD command(&builder);
  command.SetInterface(ISPLdCMD::kTransportI2C, "");
  command.SetI2CTarget(0, 0x6C, 1);

  std::vector<std::uint8_t> payload(200, 0xEE);
  ASSERT_TRUE(command.WritePacket(0xA6, payload.data(), static_cast<std::uint32_t>(payload.size()), 5000));
  ASSERT_EQ(adapter->transfers.size(), 1u);
  const auto& data = adapter->transfers[0].data;
  ASSERT_EQ(data.size(), 11u);  // 12-byte packet minus the register byte
  EXPECT_EQ(data[2], 0);        // number 18's high byte
  for (std::size_t i = 3; i < data.size(); ++i) EXPECT_EQ(data[i], 0xEE) << i;
}

// A failing GPU I2C write does not close anything: the next request writes again.
TEST(IspLdCmdI2CTest, FailedWriteKeepsTheSettings) {
  isptest::FakeClock clock;
  platform::ScopedClockOverride clockOverride(clock);
  ISPLdCMD command(nullptr);  // no display library
  command.SetInterface(ISPLdCMD::kTransportI2C, "");
  command.SetI2CTarget(0, 0x6C, 1);
  EXPECT_EQ(command.GetFirmwareVersion(), 0u);
  EXPECT_EQ(command.PacketNumber, 18u);
  EXPECT_EQ(command.SlaveAddress, 0x6C);
  EXPECT_EQ(command.I2CLine, 1);
  std::uint32_t config[2] = {7, 8};
  EXPECT_FALSE(command.ReadConfig(config));  // write failed: untouched
  EXPECT_EQ(config[0], 7u);
  EXPECT_EQ(config[1], 8u);
  EXPECT_EQ(clock.SleepMs(), (std::vector<std::uint32_t>{20, 20}));  // one delay each, no read
}

TEST_F(IspLdCmdUsbTest, BadRepliesFailAtOnceFromAnOrdinaryDevice) {
  usb.AttachController();
  struct Case {
    const char* name;
    sim::Faults faults;
  } cases[] = {
      {"stale checksum", [] { sim::Faults f; f.staleChecksum = 1; return f; }()},
      {"wrong number", [] { sim::Faults f; f.wrongPacketNumber = 1; return f; }()},
      {"short reply", [] { sim::Faults f; f.shortReply = 1; f.shortReplyBytes = 7; return f; }()},
      {"stale lead-in", [] { sim::Faults f; f.staleLeadIn = 1; return f; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto command = OpenUsb();
    EXPECT_EQ(command->MatchedDevice, ISPLdCMD::kMatchedRequested);
    usb.model.SetFaults(c.faults);
    const auto readsBefore = usb.hid.Stats(kDevicePath).reads;
    usb.clock.sleeps.clear();
    EXPECT_EQ(command->GetDeviceId(), 0u);
    EXPECT_EQ(usb.hid.Stats(kDevicePath).reads - readsBefore, 1u);
    EXPECT_TRUE(usb.clock.sleeps.empty());
    EXPECT_TRUE(command->Connected);  // a bad reply does not disconnect
    usb.hid.ClearInput(kDevicePath);  // drop what the fault left behind
  }
}

TEST_F(IspLdCmdUsbTest, LoaderDeviceSkipsStaleRepliesEveryTenMs) {
  usb.AttachLoader();
  auto command = OpenUsb();
  ASSERT_EQ(command->MatchedDevice, ISPLdCMD::kMatchedLoader);
  sim::Faults faults;
  faults.staleLeadIn = 3;
  usb.model.SetFaults(faults);
  EXPECT_EQ(command->GetHardwareVersion(), usb.model.Settings().hardwareVersion);
  EXPECT_EQ(usb.hid.Stats(kLoaderPath).reads, 4u);
  const std::vector<std::pair<std::uint32_t, bool>> rereads(3, {10, true});
  EXPECT_EQ(usb.clock.sleeps, rereads);

  // A wrong checksum is skipped the same way, the correct answer never comes,
  // and the re-reading ends with the request's 5000 ms.
  faults = {};
  faults.staleLeadIn = 2000;
  usb.model.SetFaults(faults);
  usb.clock.sleeps.clear();
  const std::uint64_t start = usb.clock.now;
  EXPECT_EQ(command->GetFirmwareFeature(), 0u);
  EXPECT_GE(usb.clock.now - start, 5000u);
  EXPECT_LE(usb.clock.now - start, 5020u);
  EXPECT_EQ(usb.clock.sleeps.size(), 500u);

  // A read that fails (silence: the 5000 ms time-out) ends the request.
  faults = {};
  faults.silence = 1;
  usb.model.SetFaults(faults);
  usb.hid.ClearInput(kLoaderPath);
  usb.clock.sleeps.clear();
  EXPECT_EQ(command->GetDeviceId(), 0u);
  EXPECT_TRUE(usb.clock.sleeps.empty());
}

// A slow loader whose only answer arrives late and wrong: the re-read waits
// only for what is left of the request's 5000 ms, not for 5000 ms again.
TEST_F(IspLdCmdUsbTest, LoaderRereadsShareTheRequestTimeLimit) {
  usb.AttachLoader();
  auto command = OpenUsb();
  sim::Faults faults;
  faults.delayMs = 4900;
  faults.wrongPacketNumber = sim::kAlways;
  usb.model.SetFaults(faults);
  std::vector<std::uint32_t> waits;
  usb.hid.SetWaiter([&](std::uint32_t ms) {
    waits.push_back(ms);
    usb.clock.Pass(ms);
  });
  const std::uint64_t start = usb.clock.now;
  EXPECT_EQ(command->GetFirmwareVersion(), 0u);
  EXPECT_EQ(waits, (std::vector<std::uint32_t>{4900, 90}));  // the late answer, then the time left
  EXPECT_EQ(usb.clock.now - start, 5000u);
}

TEST_F(IspLdCmdUsbTest, DelayedReplyWithinTheTimeLimitIsAccepted) {
  usb.AttachController();
  auto command = OpenUsb();
  sim::Faults faults;
  faults.delayMs = 4000;
  usb.model.SetFaults(faults);
  EXPECT_EQ(command->GetDeviceId(), usb.model.Settings().deviceId);
  faults.delayMs = 6000;
  usb.model.SetFaults(faults);
  EXPECT_EQ(command->GetDeviceId(), 0u);
}

// After a failed write the transport is closed: no later request touches the
// device until Open is called again.
TEST_F(IspLdCmdUsbTest, WriteFailureClosesTheTransport) {
  usb.AttachController();
  auto command = OpenUsb();
  usb.hid.FailWrites(kDevicePath, 1);
  EXPECT_EQ(command->GetFirmwareVersion(), 0u);
  EXPECT_FALSE(command->Connected);
  EXPECT_EQ(command->HidIO.DeviceCount(), 0u);

  std::uint32_t config[2] = {7, 8};
  std::uint32_t rom[2] = {7, 8};
  EXPECT_FALSE(command->SyncPacketNumber());
  EXPECT_EQ(command->GetFirmwareRelease(), 0u);
  EXPECT_EQ(command->GetFlashMode(), 0u);
  EXPECT_FALSE(command->ReadConfig(config));
  EXPECT_FALSE(command->GetRomState(rom));
  EXPECT_EQ(config[0], 7u);
  EXPECT_EQ(rom[1], 8u);
  const auto stats = usb.hid.Stats(kDevicePath);
  EXPECT_EQ(stats.writes, 1u);
  EXPECT_EQ(stats.reads, 0u);
  EXPECT_TRUE(usb.model.History().empty());

  EXPECT_TRUE(command->Open(kDeviceId));
  EXPECT_EQ(command->GetFirmwareVersion(), usb.model.Settings().firmwareVersion);
}

TEST_F(IspLdCmdUsbTest, DisappearingDeviceFailsEveryLaterRequest) {
  usb.AttachController();
  auto command = OpenUsb();
  sim::Faults faults;
  faults.disappearAfter = 3;  // gone before answering the third request
  usb.model.SetFaults(faults);
  EXPECT_NE(command->GetFirmwareVersion(), 0u);
  EXPECT_NE(command->GetFirmwareRelease(), 0u);
  EXPECT_EQ(command->GetHardwareVersion(), 0u);
  EXPECT_TRUE(command->Connected);  // a failed read does not disconnect
  EXPECT_EQ(command->GetDeviceId(), 0u);
  EXPECT_FALSE(command->Connected);  // the failed write does
  EXPECT_EQ(usb.hid.Stats(isptest::kDevicePath).writes, 4u);
  EXPECT_EQ(command->GetFirmwareFeature(), 0u);
  EXPECT_EQ(usb.hid.Stats(isptest::kDevicePath).writes, 4u);
}

TEST_F(IspLdCmdUsbTest, ReadFailureFillsTheEightByteResults) {
  usb.AttachController();
  auto command = OpenUsb();
  sim::Faults faults;
  faults.silence = sim::kAlways;
  usb.model.SetFaults(faults);
  std::uint32_t config[2] = {7, 8};
  std::uint32_t rom[2] = {7, 8};
  EXPECT_FALSE(command->ReadConfig(config));
  EXPECT_FALSE(command->GetRomState(rom));
  EXPECT_EQ(config[0], 0xFFFFFFFFu);
  EXPECT_EQ(config[1], 0xFFFFFFFFu);
  EXPECT_EQ(rom[0], 0xFFFFFFFFu);
  EXPECT_EQ(rom[1], 0xFFFFFFFFu);
}

TEST_F(IspLdCmdUsbTest, OpenFindsTheRequestedDeviceOrTheLoader) {
  struct Case {
    const char* name;
    bool requested;
    bool loader;
    bool opened;
    std::uint32_t matched;
  } cases[] = {
      {"none", false, false, false, 0},
      {"requested", true, false, true, ISPLdCMD::kMatchedRequested},
      {"loader", false, true, true, ISPLdCMD::kMatchedLoader},
      {"both", true, true, true, ISPLdCMD::kMatchedRequested},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    isptest::SimulatedUsb local;
    if (c.loader) local.AttachLoader();
    local.AttachController("/dev/hidraw-other", 0x1111, 0x2222);
    if (c.requested) local.AttachController();
    ISPLdCMD command(nullptr);
    command.SetInterface(ISPLdCMD::kTransportUsb, "");
    EXPECT_EQ(command.Open(kDeviceId), c.opened);
    EXPECT_EQ(command.Connected, c.opened);
    EXPECT_EQ(command.MatchedDevice, c.matched);
    if (c.opened) {
      EXPECT_EQ(command.HidIO.DevicePaths().front(), c.requested ? kDevicePath : kLoaderPath);
    }
    EXPECT_FALSE(command.HidIO.SeparateHandles());
  }
}

TEST(IspLdCmdOpenTest, OpenNeedsATransport) {
  ISPLdCMD command(nullptr);
  EXPECT_FALSE(command.Open(kDeviceId));  // none selected

  command.SetInterface(ISPLdCMD::kTransportI2C, "");
  EXPECT_FALSE(command.Open(0));  // SetI2CTarget never called
  command.SetI2CTarget(0, 0x6C, 1);
  EXPECT_TRUE(command.Open(0));
  command.Close();
  EXPECT_EQ(command.AdapterIndex, -1);
  EXPECT_EQ(command.SlaveAddress, 0xFF);
  EXPECT_EQ(command.I2CLine, -1);
  EXPECT_FALSE(command.Open(0));

  ISPLdCMD serial(nullptr);
  serial.SetInterface(ISPLdCMD::kTransportSerial, "COM3");
  EXPECT_EQ(serial.PortName, "COM3");
  EXPECT_FALSE(serial.Open(0));
}

TEST_F(IspLdCmdUsbTest, RawExchangeOverUsb) {
  usb.AttachController();
  auto command = OpenUsb();
  usb.model.PressButtons(0x04);
  std::uint8_t report[65] = {0, 0x34, 0x00, 0x05};
  std::uint8_t reply[64] = {};
  std::uint32_t count = 0;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(command->SendAndRead(report, reply, &count));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(reply[0], 0);
  EXPECT_EQ(reply[8], 0x04);
  ASSERT_EQ(usb.model.History().size(), 1u);
  EXPECT_EQ(usb.model.History()[0].bytes, std::vector<std::uint8_t>(report, report + 65));
  EXPECT_TRUE(usb.clock.sleeps.empty());  // no interface delay on USB

  // A failed send still reads; a failed read says so.
  usb.hid.FailWrites(kDevicePath, 1);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(command->SendAndRead(report, reply, &count));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ReadFile Fail\n");
  EXPECT_EQ(usb.hid.Stats(kDevicePath).reads, 2u);
  EXPECT_TRUE(command->Connected);  // only ISP writes disconnect
}

// The time limit is chosen here, per kind of traffic: 5000 ms for each ISP
// packet either way, 500 ms for each raw report either way (the lighting
// commands and LED tests wait on these, report after report).
TEST_F(IspLdCmdUsbTest, EachTransferIsHandedItsTimeLimit) {
  usb.AttachController();
  auto command = OpenUsb();
  using Limits = std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>;  // writes, reads
  auto limitsOf = [&](const std::function<void()>& call) {
    auto since = [](const std::vector<std::uint32_t>& all, std::size_t from) {
      return std::vector<std::uint32_t>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
    };
    const sim::FakeHidStats before = usb.hid.Stats(kDevicePath);
    call();
    const sim::FakeHidStats after = usb.hid.Stats(kDevicePath);
    return Limits{since(after.writeLimits, before.writeLimits.size()),
                  since(after.readLimits, before.readLimits.size())};
  };
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.name);
    auto request = [&] { c.call(*command); };
    EXPECT_EQ(limitsOf(request), (Limits{{5000}, {5000}}));
  }

  std::uint8_t report[65] = {0, 0x34};
  std::uint8_t reply[64] = {};
  std::uint32_t count = 0;
  auto send = [&] { EXPECT_TRUE(command->SendCommand(report)); };
  auto read = [&] { EXPECT_TRUE(command->ReadFile(reply, &count)); };
  auto sendAndRead = [&] { EXPECT_TRUE(command->SendAndRead(report, reply, &count)); };
  EXPECT_EQ(limitsOf(send), (Limits{{500}, {}}));
  EXPECT_EQ(limitsOf(read), (Limits{{}, {500}}));
  EXPECT_EQ(limitsOf(sendAndRead), (Limits{{500}, {500}}));

  // A silent controller costs a report its 500 ms read, no more.
  sim::Faults faults;
  faults.silence = sim::kAlways;
  usb.model.SetFaults(faults);
  const std::uint64_t start = usb.clock.now;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(command->SendAndRead(report, reply, &count));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ReadFile Fail\n");
  EXPECT_EQ(usb.clock.now - start, 500u);
}

// A port that records the time limit of every transfer and never answers.
class LimitRecordingPort final : public platform::SerialPort {
 public:
  explicit LimitRecordingPort(std::vector<std::pair<char, std::uint32_t>>& log) : log_(log) {}
  void Purge() override {}
  bool Write(const std::uint8_t*, std::size_t size, std::size_t* written, std::uint32_t timeoutMs) override {
    log_.emplace_back('w', timeoutMs);
    if (written) *written = size;
    return true;
  }
  platform::SerialRead Read(std::uint8_t*, std::size_t, std::size_t* got, std::uint32_t timeoutMs) override {
    log_.emplace_back('r', timeoutMs);
    if (got) *got = 0;
    return platform::SerialRead::Failed;
  }

 private:
  std::vector<std::pair<char, std::uint32_t>>& log_;
};

class LimitRecordingSerial final : public platform::Serial {
 public:
  std::vector<std::pair<char, std::uint32_t>> log;
  std::unique_ptr<platform::SerialPort> Open(const std::string&, const platform::SerialSettings&) override {
    return std::make_unique<LimitRecordingPort>(log);
  }
};

TEST(IspLdCmdSerialTest, EachPacketIsHandedTheRequestTimeLimit) {
  isptest::FakeClock clock;
  platform::ScopedClockOverride clockOverride(clock);
  LimitRecordingSerial serial;
  platform::ScopedSerialOverride serialOverride(serial);
  for (const RequestCase& c : RequestCases()) {
    SCOPED_TRACE(c.name);
    ISPLdCMD command(nullptr);
    command.SetInterface(ISPLdCMD::kTransportSerial, "COM3");
    ASSERT_TRUE(command.Open(0));
    serial.log.clear();
    c.call(command);
    EXPECT_EQ(serial.log, (std::vector<std::pair<char, std::uint32_t>>{{'w', 5000}, {'r', 5000}}));
  }
}

TEST(IspLdCmdRawTest, RawExchangeOffUsbSendsNothing) {
  isptest::SimulatedUsb usb;
  usb.AttachController();
  ISPLdCMD command(nullptr);
  command.SetInterface(ISPLdCMD::kTransportI2C, "");
  command.SetI2CTarget(0, 0x6C, 1);
  std::uint8_t report[65] = {0, 0x10};
  std::uint8_t reply[64] = {};
  std::uint32_t count = 0;

  testing::internal::CaptureStdout();
  EXPECT_FALSE(command.SendCommand(report));
  EXPECT_FALSE(command.ReadFile(reply, &count));
  EXPECT_FALSE(command.SendAndRead(report, reply, &count));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SendCommand Interface Fail\n");
  EXPECT_TRUE(usb.model.History().empty());
}

}  // namespace
