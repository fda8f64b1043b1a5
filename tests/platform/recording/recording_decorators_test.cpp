// Each concern's recording decorator: what the program sees passes through
// unchanged, and every exchange lands in the recording in a form the
// replay's reader accepts.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/recording.h"
#include "platform/replay_inputs.h"
#include "replay/recording_reader.h"
#include "temp_folder.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempFolder;

class FakePort : public platform::SerialPort {
 public:
  void Purge() override {}
  bool Write(const std::uint8_t*, std::size_t size, std::size_t* written, std::uint32_t) override {
    *written = size;
    return true;
  }
  platform::SerialRead Read(std::uint8_t* data, std::size_t size, std::size_t* got, std::uint32_t) override {
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i);
    if (got != nullptr) *got = size;
    return platform::SerialRead::WithinLimit;
  }
};

class FakeSerial : public platform::Serial {
 public:
  std::unique_ptr<platform::SerialPort> Open(const std::string& name, const platform::SerialSettings&) override {
    if (name != "COM3") return nullptr;
    return std::make_unique<FakePort>();
  }
};

class FakeServices : public platform::Services {
 public:
  std::string SystemFolder() override { return "C:\\Windows\\system32"; }
  std::string WindowsFolder() override { return ""; }
  platform::FileProbe ProbeFile(const std::string&) override { return platform::FileProbe::Missing; }
  bool WriteWholeFile(const std::string&, const std::uint8_t*, std::size_t) override { return true; }
  platform::DeviceHandle OpenDevice(const std::string&, platform::DeviceOpen) override { return 4242; }
  void CloseDevice(platform::DeviceHandle) override {}
  bool DeviceControl(platform::DeviceHandle, std::uint32_t, const void*, std::uint32_t, void* out,
                     std::uint32_t outSize, std::uint32_t* returned, std::uint32_t* error) override {
    if (outSize < 2) {
      if (error != nullptr) *error = 87;
      return false;
    }
    static_cast<std::uint8_t*>(out)[0] = 0x02;
    static_cast<std::uint8_t*>(out)[1] = 0x10;
    *returned = 2;
    return true;
  }
  platform::ServiceHandle OpenManager() override { return 1; }
  platform::ServiceHandle CreateKernelService(platform::ServiceHandle, const std::string&, const std::string&,
                                              bool* exists) override {
    *exists = true;
    return 0;
  }
  platform::ServiceHandle OpenService(platform::ServiceHandle, const std::string&) override { return 2; }
  bool StartService(platform::ServiceHandle) override { return false; }
  bool StopService(platform::ServiceHandle) override { return true; }
  bool DeleteService(platform::ServiceHandle) override { return true; }
  void CloseService(platform::ServiceHandle) override {}
};

class FakeMeter : public platform::AudioMeter {
 public:
  bool GetMute(bool& muted) override {
    muted = true;
    return true;
  }
  bool GetPeak(float& peak) override {
    peak = 0.25f;
    return true;
  }
};

class FakeAudio : public platform::Audio {
 public:
  void PlayFile(const std::string&) override {}
  std::unique_ptr<platform::AudioMeter> OpenMeter() override { return std::make_unique<FakeMeter>(); }
};

class FakeClock : public platform::Clock {
 public:
  void Sleep(std::uint32_t) override {}
  void SleepAlertable(std::uint32_t) override {}
  std::uint64_t NowMs() override { return 7; }
  std::int64_t EpochSeconds() override { return 1766000000; }
};

class FakeProcessId : public platform::ProcessIdSource {
 public:
  std::uint32_t CurrentProcessId() override { return 4000000000u; }
};

// Records through a fresh file and hands back what the reader made of it.
class RecordingFile : public ::testing::Test {
 protected:
  RecordingFile() {
    platform::RecordLine header("header");
    header.Str("format", "tlvisp-recording").Int("version", platform::kRecordingFormatVersion)
        .Str("program", "TlvISP").Str("program_version", "1").Str("system", "linux").Int("bits", 64)
        .Str("os", "test").Json("args", "[\"TlvISP\"]").Str("start", "2026-01-01T00:00:00Z");
    recording_ = platform::Recording::Start(folder_.file("run.jsonl"), header);
  }

  sim::replay::Recording Read() {
    recording_->Write(platform::RecordLine("exit").Int("code", 0));
    recording_->Close();
    text_ = ReadFile(folder_.file("run.jsonl"));
    sim::replay::Recording read;
    std::string error;
    EXPECT_TRUE(sim::replay::ParseRecording(text_, read, error)) << error << "\n" << text_;
    return read;
  }

  std::vector<std::string> Names(const sim::replay::Recording& read) {
    std::vector<std::string> names;
    for (const sim::replay::Event& e : read.events) names.push_back(e.name);
    return names;
  }

  bool Has(const std::string& piece) const { return text_.find(piece) != std::string::npos; }

  TempFolder folder_;
  std::unique_ptr<platform::Recording> recording_;
  std::string text_;
};

TEST_F(RecordingFile, SerialTrafficBothWays) {
  ASSERT_TRUE(recording_);
  FakeSerial inner;
  std::unique_ptr<platform::Serial> serial = platform::MakeRecordingSerial(inner, *recording_);
  EXPECT_EQ(serial->Open("COM9", {}), nullptr);
  std::unique_ptr<platform::SerialPort> port = serial->Open("COM3", {});
  ASSERT_TRUE(port);
  port->Purge();
  const std::uint8_t sent[] = {0x55, 0x01};
  std::size_t moved = 0;
  EXPECT_TRUE(port->Write(sent, sizeof sent, &moved, 100));
  EXPECT_EQ(moved, 2u);
  std::uint8_t got[3] = {};
  EXPECT_EQ(port->Read(got, sizeof got, &moved, 200), platform::SerialRead::WithinLimit);
  EXPECT_EQ(got[2], 0xA2);
  const sim::replay::Recording read = Read();
  EXPECT_EQ(Names(read), (std::vector<std::string>{"serial.open", "serial.open", "serial.purge", "serial.write",
                                                   "serial.read", "exit"}));
  EXPECT_TRUE(Has("\"port\":\"COM9\",\"baud\":115200,\"result\":false,\"handle\":0")) << text_;
  EXPECT_TRUE(Has("\"handle\":1,\"data\":\"5501\",\"result\":true,\"written\":2,\"timeout_ms\":100")) << text_;
  EXPECT_TRUE(Has("\"size\":3,\"data\":\"a0a1a2\",\"how\":\"within_limit\",\"got\":3,\"timeout_ms\":200")) << text_;
}

// The driver's install and open outcome, and a PCI identity read through it.
TEST_F(RecordingFile, DriverServicesAndPciReads) {
  ASSERT_TRUE(recording_);
  platform::SetCurrentRecording(recording_.get());
  FakeServices inner;
  std::unique_ptr<platform::Services> services = platform::MakeRecordingServices(inner, *recording_);
  EXPECT_EQ(services->SystemFolder(), "C:\\Windows\\system32");
  EXPECT_EQ(services->ProbeFile("C:\\d.sys"), platform::FileProbe::Missing);
  const std::uint8_t image[3] = {};
  EXPECT_TRUE(services->WriteWholeFile("C:\\d.sys", image, sizeof image));
  const platform::ServiceHandle manager = services->OpenManager();
  bool exists = false;
  EXPECT_EQ(services->CreateKernelService(manager, "drv", "C:\\d.sys", &exists), 0u);
  EXPECT_TRUE(exists);
  EXPECT_EQ(services->OpenService(manager, "drv"), 2u);
  EXPECT_FALSE(services->StartService(2));
  services->CloseService(2);
  const platform::DeviceHandle device = services->OpenDevice("\\\\.\\drv", platform::DeviceOpen::ReadWrite);
  EXPECT_EQ(device, 4242);
  std::uint8_t out[4] = {};
  std::uint32_t returned = 0, error = 0;
  EXPECT_TRUE(services->DeviceControl(device, 0x222000, "in", 2, out, sizeof out, &returned, &error));
  EXPECT_EQ(returned, 2u);
  EXPECT_FALSE(services->DeviceControl(device, 0x222000, "in", 2, out, 1, &returned, &error));
  EXPECT_EQ(error, 87u);
  platform::RecordPciRead(1, 0, 0, 0, 0x73BF1002u, "driver");
  services->CloseDevice(device);
  platform::SetCurrentRecording(nullptr);
  const sim::replay::Recording read = Read();
  EXPECT_EQ(Names(read),
            (std::vector<std::string>{"svc.system_folder", "svc.probe", "svc.write_file", "svc.open_manager",
                                      "svc.create_service", "svc.open_service", "svc.start_service",
                                      "svc.close_service", "svc.open_device", "svc.ioctl", "svc.ioctl", "pci.read",
                                      "svc.close_device", "exit"}));
  EXPECT_TRUE(Has("\"found\":\"missing\"")) << text_;
  EXPECT_TRUE(Has("\"name\":\"drv\",\"image\":\"C:\\\\d.sys\",\"result\":false,\"exists\":true")) << text_;
  EXPECT_TRUE(Has("\"how\":\"read_write\",\"result\":true,\"device\":1")) << text_;
  EXPECT_TRUE(Has("\"device\":1,\"code\":2236416,\"in_size\":2,\"out_size\":4,\"data\":\"0210\",\"result\":true"))
      << text_;
  EXPECT_TRUE(Has("\"data\":\"\",\"result\":false,\"returned\":0,\"error\":87")) << text_;
  EXPECT_TRUE(Has("\"bus\":1,\"device\":0,\"function\":0,\"offset\":0,\"value\":1941901314,\"via\":\"driver\""))
      << text_;
  EXPECT_TRUE(Has("\"ev\":\"svc.close_device\",\"device\":1")) << text_;
}

TEST_F(RecordingFile, MeterReadingsAndTheSeedsInputs) {
  ASSERT_TRUE(recording_);
  FakeAudio audio;
  std::unique_ptr<platform::Audio> recorded = platform::MakeRecordingAudio(audio, *recording_);
  recorded->PlayFile("/x/music.mp3");
  std::unique_ptr<platform::AudioMeter> meter = recorded->OpenMeter();
  ASSERT_TRUE(meter);
  bool muted = false;
  float peak = 0;
  EXPECT_TRUE(meter->GetMute(muted));
  EXPECT_TRUE(muted);
  EXPECT_TRUE(meter->GetPeak(peak));
  EXPECT_EQ(peak, 0.25f);
  FakeClock clock;
  FakeProcessId pid;
  std::unique_ptr<platform::Clock> recordedClock = platform::MakeRecordingClock(clock, *recording_);
  std::unique_ptr<platform::ProcessIdSource> recordedPid = platform::MakeRecordingProcessId(pid, *recording_);
  EXPECT_EQ(recordedClock->NowMs(), 7u);  // waits and ticks pass unrecorded
  EXPECT_EQ(recordedClock->EpochSeconds(), 1766000000);
  EXPECT_EQ(recordedPid->CurrentProcessId(), 4000000000u);
  const sim::replay::Recording read = Read();
  EXPECT_EQ(Names(read), (std::vector<std::string>{"audio.play", "audio.meter", "audio.mute", "audio.peak",
                                                   "clock.epoch", "process.id", "exit"}));
  EXPECT_TRUE(Has("\"ev\":\"audio.peak\",\"result\":true,\"peak_bits\":1048576000,\"peak_ppm\":250000")) << text_;
  ASSERT_EQ(read.events.size(), 7u);
  EXPECT_EQ(read.events[4].kind, sim::replay::EventKind::ClockEpoch);
  EXPECT_EQ(read.events[4].integer, 1766000000);
  EXPECT_EQ(read.events[5].kind, sim::replay::EventKind::ProcessId);
  EXPECT_EQ(read.events[5].integer, 4000000000LL);
}

#ifdef TLV_REPLAY_INPUTS
// What tlv-replay gives back: the listed values in order, then the system's
// own; a malformed list is refused in one line and changes nothing.
TEST(ReplayInputs, GivenBackInOrderThenTheSystems) {
  for (const char* bad : {"", "5,", ",5", "1a", "5;6", "99999999999999999999", "-1"}) {
    SCOPED_TRACE(bad);
    ::setenv("TLVISP_REPLAY_PID", bad, 1);
    ::unsetenv("TLVISP_REPLAY_EPOCH");
    testing::internal::CaptureStderr();
    platform::InstallReplayInputs();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "TlvISP: TLVISP_REPLAY_PID ignored: not a list of whole numbers in range\n");
    EXPECT_EQ(platform::CurrentProcessIdSource().CurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
  }
  ::setenv("TLVISP_REPLAY_EPOCH", "12,-3", 1);
  ::setenv("TLVISP_REPLAY_PID", "4294967295", 1);
  platform::InstallReplayInputs();
  ::unsetenv("TLVISP_REPLAY_EPOCH");
  ::unsetenv("TLVISP_REPLAY_PID");
  EXPECT_EQ(platform::CurrentClock().EpochSeconds(), 12);
  EXPECT_EQ(platform::CurrentClock().EpochSeconds(), -3);
  EXPECT_NEAR(static_cast<double>(platform::CurrentClock().EpochSeconds()), static_cast<double>(std::time(nullptr)),
              5.0);
  EXPECT_EQ(platform::CurrentProcessIdSource().CurrentProcessId(), 4294967295u);
  EXPECT_EQ(platform::CurrentProcessIdSource().CurrentProcessId(), static_cast<std::uint32_t>(::getpid()));
}
#endif

}  // namespace
