// The music thread through a scripted audio meter and a simulated controller
// over the in-process HID backend: what each cycle prints and sends.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "isp/isp_ld_cmd.h"
#include "isp_test_support.h"
#include "lighting/music_mode.h"
#include "platform/audio.h"
#include "platform/files.h"
#include "stdout_capture.h"

namespace {

// What the meter shows in one cycle.
struct Level {
  bool muted = false;
  float peak = 0.0f;
  bool readable = true;  // false: the state cannot be read this cycle
};

// Audio whose meter steps through levels, one per cycle; a cycle ends with
// the thread's sleep, and after stopAfter sleeps the running flag is
// cleared, as the operator's key does.
class ScriptedAudio : public platform::Audio, public platform::Clock {
 public:
  std::vector<Level> levels{Level{}};  // the last one repeats
  bool hasDevice = true;
  std::size_t stopAfter = 1;
  std::atomic<std::uint8_t> running{1};
  std::size_t cycle = 0;
  std::size_t readsAfterStop = 0;
  std::vector<std::uint32_t> sleeps;
  std::vector<std::string> played;

  void PlayFile(const std::string& path) override { played.push_back(path); }
  std::unique_ptr<platform::AudioMeter> OpenMeter() override {
    if (!hasDevice) return nullptr;
    return std::make_unique<Meter>(*this);
  }

  void Sleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    if (++cycle >= stopAfter) running = 0;
  }
  void SleepAlertable(std::uint32_t ms) override { Sleep(ms); }
  std::uint64_t NowMs() override { return 1000 + cycle * 10; }

 private:
  class Meter : public platform::AudioMeter {
   public:
    explicit Meter(ScriptedAudio& audio) : audio_(audio) {}
    bool GetMute(bool& muted) override {
      if (!audio_.running) ++audio_.readsAfterStop;
      muted = Now().muted;
      return Now().readable;
    }
    bool GetPeak(float& peak) override {
      peak = Now().peak;
      return Now().readable;
    }

   private:
    const Level& Now() const { return audio_.levels[std::min(audio_.cycle, audio_.levels.size() - 1)]; }
    ScriptedAudio& audio_;
  };
};

class MusicThread : public ::testing::Test {
 protected:
  void SetUp() override {
    usb_.AttachController();
    IspCommand() = std::make_unique<ISPLdCMD>(nullptr);
    IspCommand()->SetInterface(ISPLdCMD::kTransportUsb, "");
    ASSERT_TRUE(IspCommand()->Open(isptest::kDeviceId));
  }
  void TearDown() override { IspCommand().reset(); }

  // Runs the thread procedure to its end; returns its exit code.
  int Run(std::string& out) {
    platform::ScopedAudioOverride audioOverride(audio_);
    platform::ScopedClockOverride clockOverride(audio_);
    testing_support::StdoutToFile capture;
    const int code = MusicMeterThread(audio_.running);
    out = capture.Text();
    return code;
  }

  static std::vector<std::uint8_t> MusicReport(std::uint8_t loudness) {
    std::vector<std::uint8_t> report(65, 0);
    report[1] = 0x10;
    report[3] = 4;
    report[4] = 6;
    report[9] = 0xFF;
    report[11] = loudness;
    return report;
  }

  isptest::SimulatedUsb usb_;
  ScriptedAudio audio_;
};

TEST_F(MusicThread, EachCycleSendsThePeakAsLoudness) {
  struct Case {
    float peak;
    int loudness;
  } cases[] = {{0.0f, 0}, {1.0f, 100}, {0.456f, 45}, {0.999f, 99}, {0.29f, 28}, {0.5f, 50}};
  audio_.levels.clear();
  std::string expected;
  for (const Case& c : cases) {
    audio_.levels.push_back({false, c.peak, true});
    expected += "Main_Volume: " + std::to_string(c.loudness) + "\n";
  }
  audio_.stopAfter = audio_.levels.size();

  std::string out;
  EXPECT_EQ(Run(out), 0);
  EXPECT_EQ(out, expected + "Music Thread Exit\n");
  const std::vector<sim::Received> history = usb_.model.History();
  ASSERT_EQ(history.size(), std::size(cases));
  for (std::size_t i = 0; i < history.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(history[i].bytes, MusicReport(static_cast<std::uint8_t>(cases[i].loudness)));
  }
  EXPECT_EQ(audio_.sleeps, std::vector<std::uint32_t>(std::size(cases), 10u));
}

// Muted cycles, and cycles whose state cannot be read, neither print nor
// send; the lights keep the last level.
TEST_F(MusicThread, MutedCyclesSendNothing) {
  audio_.levels = {{true, 0.8f, true}, {false, 0.25f, true}, {true, 0.9f, true}, {false, 0.5f, false},
                   {false, 0.75f, true}};
  audio_.stopAfter = audio_.levels.size();
  std::string out;
  EXPECT_EQ(Run(out), 0);
  EXPECT_EQ(out, "Main_Volume: 25\nMain_Volume: 75\nMusic Thread Exit\n");
  std::vector<sim::LightingReport> reports = usb_.model.LightingReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].loudness, 25);
  EXPECT_EQ(reports[1].loudness, 75);
  EXPECT_EQ(audio_.sleeps.size(), audio_.levels.size());  // muted cycles still wait their 10 ms
}

// The cleared flag ends the loop at the next cycle: nothing is read or sent after it.
TEST_F(MusicThread, ClearedFlagEndsTheLoopAtOnce) {
  audio_.levels = {{false, 0.5f, true}};
  audio_.stopAfter = 3;
  std::string out;
  EXPECT_EQ(Run(out), 0);
  EXPECT_EQ(usb_.model.LightingReports().size(), 3u);
  EXPECT_EQ(audio_.readsAfterStop, 0u);
  EXPECT_EQ(out.substr(out.size() - 18), "Music Thread Exit\n");
}

TEST_F(MusicThread, NoPlaybackDeviceEndsAtOnceWithExitCodeOne) {
  audio_.hasDevice = false;
  std::string out;
  EXPECT_EQ(Run(out), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(usb_.model.ReceivedCount(), 0u);
  EXPECT_TRUE(audio_.sleeps.empty());
}

// A controller that does not answer costs each cycle its time limit and a
// "ReadFile Fail" line, and the loop goes on.
TEST_F(MusicThread, SilentControllerKeepsTheLoopGoing) {
  sim::Faults faults;
  faults.silence = sim::kAlways;
  usb_.model.SetFaults(faults);
  audio_.levels = {{false, 0.3f, true}};
  audio_.stopAfter = 2;
  std::string out;
  EXPECT_EQ(Run(out), 0);
  EXPECT_EQ(out, "Main_Volume: 30\nReadFile Fail\nMain_Volume: 30\nReadFile Fail\nMusic Thread Exit\n");
  EXPECT_EQ(usb_.model.ReceivedCount(), 2u);
}

TEST(MusicFile, PlaysMusicMp3BesideTheProgram) {
  ScriptedAudio audio;
  platform::ScopedAudioOverride audioOverride(audio);
  PlayMusicFile();
  EXPECT_EQ(audio.played, std::vector<std::string>{platform::GetProgramFolder() + "music.mp3"});
}

}  // namespace
