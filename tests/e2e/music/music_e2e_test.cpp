// The real TlvISP in mode 6: music.mp3 plays to a private audio server, the
// meter follows the sink, and the loudness reaches a simulated controller
// over the product's own hidraw code; the operator's key ends the run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "pulse_server.h"
#include "temp_folder.h"
#include "text.h"

namespace {

using namespace std::chrono_literals;
using testing_support::PulseServer;

const char kPrompt[] = "Press any key to continue . . . ";
const char kExitLine[] = "Music Thread Exit\n";

// Loudness values of the music reports the controller received, from the
// simulator's log; any other report fails the test.
std::vector<int> LoggedLoudness(const std::string& log) {
  std::vector<int> values;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t rx = line.find(" rx ");
    if (rx == std::string::npos) continue;
    const std::string hex = line.substr(rx + 4);
    // Report ID, lighting command, 0, zone 4, mode 6, colour and parameter 0,
    // 0xFF, all-zones 0, then the loudness and zeros.
    EXPECT_EQ(hex.substr(0, 22), "001000040600000000ff00") << line;
    EXPECT_EQ(hex.size(), 130u) << line;
    EXPECT_EQ(hex.substr(24), std::string(106, '0')) << line;
    values.push_back(std::stoi(hex.substr(22, 2), nullptr, 16));
  }
  return values;
}

// The prompt and the first level share a line, so count occurrences.
int Count(const std::string& text, const std::string& needle) {
  int n = 0;
  for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

class MusicRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new PulseServer(TLV_AUDIO_TEST_DIR);
    ASSERT_TRUE(server_->Start()) << "audio server did not start; see " << server_->Folder() << "/server.log";
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    program_ = folder_.copyProgram(TLVISP_NATIVE_PROGRAM);
    ::setenv("PULSE_SERVER", server_->ServerString().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("PULSE_SERVER");
    server_->SetMute(false);
  }

  // Starts the music run against one simulated controller.
  std::unique_ptr<testing_support::ChildProcess> Start(std::map<std::string, std::string> env = {}) {
    auto run = std::make_unique<testing_support::ChildProcess>();
    EXPECT_TRUE(run->Start({TLV_USB_SIM, "--device", "0416:5020", "--log", Log(), "--", program_, "/I", "0", "/ID",
                            "04165020", "/MODE", "6"},
                           {folder_.path(), std::move(env)}));
    return run;
  }
  std::string Log() const { return folder_.file("usb.log"); }

  static PulseServer* server_;
  testing_support::TempFolder folder_;
  std::string program_;
};

PulseServer* MusicRun::server_ = nullptr;

// A -6 dBFS tone beside the program lights the controller at about 48; every
// printed level has its report, and the thread has ended before the exit.
TEST_F(MusicRun, ToneGivesItsLoudnessUntilTheKey) {
  ASSERT_TRUE(testing_support::MakeToneMp3(folder_.file("music.mp3"), 3.0, -6.0));
  auto run = Start();
  ASSERT_TRUE(run->WaitForOutput("Main_Volume: 4", 20s)) << run->Output();
  std::this_thread::sleep_for(500ms);
  run->Write("k");
  ASSERT_EQ(run->Wait(30s), 0) << run->Output();
  const std::string out = testing_support::NormalizeNewlines(run->Output());

  const std::vector<int> loudness = LoggedLoudness(testing_support::ReadFile(Log()));
  EXPECT_EQ(static_cast<int>(loudness.size()), Count(out, "Main_Volume: ")) << out;
  // Zero until the tone reaches the sink; a level caught on the tone's
  // first or last edge may be lower.
  int tone = 0;
  int edge = 0;
  for (int value : loudness) {
    EXPECT_LE(value, 52);
    if (value >= 45) ++tone;
    else if (value > 0) ++edge;
  }
  EXPECT_GE(tone, 20);
  EXPECT_LE(edge, 2);
  ASSERT_GE(out.size(), std::strlen(kExitLine));
  EXPECT_EQ(out.substr(out.size() - std::strlen(kExitLine)), kExitLine);
  EXPECT_NE(out.find(kPrompt), std::string::npos);
}

// Without music.mp3 the meter still runs and reports the silent sink.
TEST_F(MusicRun, SilenceGivesZero) {
  auto run = Start();
  ASSERT_TRUE(run->WaitForOutput(kPrompt, 20s)) << run->Output();
  ASSERT_TRUE(run->WaitForOutput("Main_Volume: 0\nMain_Volume: 0\nMain_Volume: 0\n", 20s)) << run->Output();
  run->Write("k");
  ASSERT_EQ(run->Wait(30s), 0);
  const std::vector<int> loudness = LoggedLoudness(testing_support::ReadFile(Log()));
  EXPECT_GE(loudness.size(), 3u);
  EXPECT_EQ(loudness, std::vector<int>(loudness.size(), 0));
}

// A recorded run holds the file it played and every meter reading, each
// before the level it gave.
TEST_F(MusicRun, RecordingHoldsTheMeterReadings) {
  ASSERT_TRUE(testing_support::MakeToneMp3(folder_.file("music.mp3"), 3.0, -6.0));
  auto run = Start({{"TLVISP_RECORD", folder_.file("run.jsonl")}});
  ASSERT_TRUE(run->WaitForOutput("Main_Volume: 4", 20s)) << run->Output();
  std::this_thread::sleep_for(500ms);
  run->Write("k");
  ASSERT_EQ(run->Wait(30s), 0) << run->Output();
  const std::string out = testing_support::NormalizeNewlines(run->Output());
  const std::string text = testing_support::ReadFile(folder_.file("run.jsonl"));
  EXPECT_EQ(Count(text, "\"ev\":\"audio.play\",\"path\":\"" + folder_.path() + "/music.mp3\""), 1) << text;
  EXPECT_EQ(Count(text, "\"ev\":\"audio.meter\",\"result\":true"), 1) << text;
  EXPECT_GE(Count(text, "\"ev\":\"audio.peak\",\"result\":true"), Count(out, "Main_Volume: "));
  // -6 dBFS is a peak of about half.
  int half = 0;
  for (std::size_t at = text.find("\"peak_ppm\":"); at != std::string::npos; at = text.find("\"peak_ppm\":", at + 1)) {
    const long ppm = std::strtol(text.c_str() + at + 11, nullptr, 10);
    if (ppm > 400000 && ppm < 600000) ++half;
  }
  EXPECT_GE(half, 5) << text;
}

TEST_F(MusicRun, MutedSinkSendsNothing) {
  ASSERT_TRUE(server_->SetMute(true));
  ASSERT_TRUE(testing_support::MakeToneMp3(folder_.file("music.mp3"), 1.0, -6.0));
  auto run = Start();
  ASSERT_TRUE(run->WaitForOutput(kPrompt, 20s)) << run->Output();
  std::this_thread::sleep_for(1s);
  run->Write("k");
  ASSERT_EQ(run->Wait(30s), 0);
  const std::string out = testing_support::NormalizeNewlines(run->Output());
  EXPECT_EQ(out, std::string("\n") + kPrompt + "\n" + kExitLine);
  EXPECT_TRUE(LoggedLoudness(testing_support::ReadFile(Log())).empty());
}

// No audio server: the thread gives up silently, and the run still waits
// for the key (its input stays open until the test types one).
TEST_F(MusicRun, NoServerStillWaitsForTheKey) {
  ::setenv("PULSE_SERVER", ("unix:" + folder_.file("no-server")).c_str(), 1);
  ASSERT_TRUE(testing_support::MakeToneMp3(folder_.file("music.mp3"), 1.0, -6.0));
  auto run = Start();
  ASSERT_TRUE(run->WaitForOutput(kPrompt, 20s)) << run->Output();
  std::this_thread::sleep_for(300ms);
  run->Write("k");
  ASSERT_EQ(run->Wait(30s), 0);
  EXPECT_EQ(testing_support::NormalizeNewlines(run->Output()), std::string("\n") + kPrompt + "\n");
  EXPECT_TRUE(LoggedLoudness(testing_support::ReadFile(Log())).empty());
}

}  // namespace

// The README's private-server block, as a reader runs it: when it returns, a
// recorder is live on the null sink's monitor, so the sink is awake and a new
// stream (the music) is taken in at once rather than at the sink's next
// wake-up, up to 2 s later.
TEST(MusicRunReadme, ServerBlockLeavesTheSinkAwake) {
  std::string block;
  {
    std::istringstream readme(testing_support::ReadFile(TLV_README));
    bool in = false;
    for (std::string line; std::getline(readme, line);) {
      if (line.rfind("Without a desktop session", 0) == 0) in = true;
      else if (in && line.rfind("    ", 0) == 0) block += line.substr(4) + "\n";
      else if (in && !block.empty() && !line.empty()) break;
    }
  }
  ASSERT_NE(block.find("pulseaudio"), std::string::npos) << "no server block in the README";
  testing_support::TempFolder folder;
  const std::string probe =
      "until pactl info >/dev/null 2>&1; do sleep 0.1; done\n"
      "pactl list short sources | awk '$2 == \"test.monitor\" { print \"monitor \" $1 }'\n"
      "pactl list short source-outputs | awk '{ print \"recording \" $2 }'\n"
      "kill $(jobs -p)\nwait\n";
  const testing_support::RunResult r =
      testing_support::RunProgram({"bash", "-c", block + probe}, {folder.path(), {{"TMPDIR", folder.path()}}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const std::size_t at = r.out.find("monitor ");
  ASSERT_NE(at, std::string::npos) << r.out << r.err;
  const std::string monitor = r.out.substr(at + 8, r.out.find('\n', at) - at - 8);
  EXPECT_NE(r.out.find("recording " + monitor + "\n"), std::string::npos) << r.out;
}

#ifdef TLVISP_WINDOWS_PROGRAM
// The Windows program with its audio drivers switched off: no playback
// device, so the meter thread gives up silently; "play" of music.mp3 does
// not hold the run, and the key typed on its input ends it.
TEST(MusicRunWine, NoAudioDeviceStillWaitsForTheKey) {
  testing_support::TempFolder folder;
  const std::string program = folder.copyProgram(TLVISP_WINDOWS_PROGRAM);
  ASSERT_TRUE(testing_support::MakeToneMp3(folder.file("music.mp3"), 1.0, -6.0));
  ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winealsa.drv,winepulse.drv,wineoss.drv,winecoreaudio.drv=d", 1);
  testing_support::ChildProcess run;
  ASSERT_TRUE(run.Start(testing_support::ProgramCommand(program, {"/I", "2", "/MODE", "6"}), {folder.path()}));
  ASSERT_TRUE(run.WaitForOutput(kPrompt, 120s)) << run.Output();
  std::this_thread::sleep_for(300ms);
  run.Write("k");
  EXPECT_EQ(run.Wait(60s), 0);
  ::unsetenv("WINEDLLOVERRIDES");
  EXPECT_EQ(testing_support::NormalizeNewlines(run.Output()), std::string("Can't Init ADL\n\n") + kPrompt + "\n");
}
#endif
