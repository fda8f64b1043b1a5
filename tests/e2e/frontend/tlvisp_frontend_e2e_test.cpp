// The real TlvISP in a temporary folder: usage paths, exit codes, the
// settings file's lifetime, the single-instance lock and the console state.
#include <gtest/gtest.h>
#include <termios.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "expected_text.h"
#include "run_program.h"

namespace {

using e2e::ChildProcess;
using testing_support::kUsage;
using namespace std::chrono_literals;

const char kFailLine[] = "*** Arguments Fail ***\n";
const char kSharingViolation[] = "Encountered a sharing violation while accessing\n";
const char kPrompt[] = "Press any key to continue . . . ";

// One installation: a copy of the program in a fresh folder.
class TlvIspProgram : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(e2e::Exists(GetParam())) << "program not built: " << GetParam();
    program_ = folder_.copyProgram(GetParam());
  }
  e2e::RunResult Run(const std::vector<std::string>& args, const std::string& input = std::string()) {
    e2e::RunResult r = e2e::RunProgram(e2e::Command(program_, args), folder_.path(), input);
    r.out = e2e::NormalizeNewlines(r.out);
    return r;
  }
  std::string Settings() const { return folder_.file("TlvISP.ini"); }
  // Every command line ends with exit code 1, prints exactly expected and
  // leaves no settings file behind.
  void ExpectEachEndsWithOneAndPrints(const std::vector<std::vector<std::string>>& lines,
                                      const std::string& expected) {
    for (const auto& args : lines) {
      std::string line;
      for (const std::string& a : args) line += a + " ";
      SCOPED_TRACE(line);
      e2e::RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, expected);
      EXPECT_FALSE(e2e::Exists(Settings()));
    }
  }

  e2e::TempFolder folder_;
  std::string program_;
};

TEST_P(TlvIspProgram, UsageWithoutWork) {
  folder_.write("x.bin", "abc");
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"/?"},
      {"/I", "1", "/?"},
      {"/I", "9", "/?"},  // "/?" is seen before any option is checked
      {"/UA", "a/?b.bin", "/I", "2"},
      {"/UL", "x.bin"},
      {"/MODE", "6"},
      {"/BS", "2"},
      {"/ID", "04D9A1F4", "/INFO"},
      {"/AUTO"},  // no UpdateFW.ini beside the program
      {"/I", "9", "/TEST:COLOR"},
  };
  ExpectEachEndsWithOneAndPrints(lines, kUsage);
}

TEST_P(TlvIspProgram, RejectedOptionPrintsTheFailureLineThenUsage) {
  const std::vector<std::vector<std::string>> lines = {
      {"/I", "9"},
      {"/UA", "APROM.bin"},
      {"/UC", "0", "1"},
      {"/UC", "1", "FFFFFFFF"},
      {"/BS", "3"},
      {"/E", "flash"},
      {"/E", "ALL", "/UA", "APROM.bin"},
      {"/ID", "FFFFFFFF"},
      {"/CMD", "1", "x"},
      {"/TEST:COLOR", "/I", "9"},
  };
  ExpectEachEndsWithOneAndPrints(lines, std::string(kFailLine) + kUsage);
}

TEST_P(TlvIspProgram, AutoWithUpdateFwIniRunsAndEndsWithZero) {
  folder_.write("UpdateFW.ini", "[Update]\r\n");
  e2e::RunResult r = Run({"/AUTO"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
  EXPECT_FALSE(e2e::Exists(Settings()));
  EXPECT_TRUE(e2e::Exists(folder_.file("UpdateFW.ini")));
}

TEST_P(TlvIspProgram, TestTurnsShowTheBannerWithTheProgramVersion) {
  // Interface 0 without /ID connects to nothing; every turn of the colour
  // test then runs under its own banner.
  e2e::RunResult r = Run({"/I", "0", "/TEST:COLOR"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string banner =
      std::string(65, '=') + "\n           Talvik LED Test Tool v1.0.3 Built: 20210302\n";
  int count = 0;
  for (std::size_t at = r.out.find(banner); at != std::string::npos; at = r.out.find(banner, at + 1)) ++count;
  EXPECT_EQ(count, 4) << r.out;
  EXPECT_FALSE(e2e::Exists(Settings()));
}

// A lighting run waits in PAUSE holding the lock: the settings file exists
// meanwhile, a second instance gives up after about a second, and the first
// ends normally once a key arrives.
TEST_P(TlvIspProgram, SecondInstanceMeetsASharingViolation) {
  ChildProcess first(e2e::Command(program_, {"/I", "1", "/MODE", "1"}), folder_.path(), ChildProcess::Console::Pipes);
  ASSERT_TRUE(first.WaitForOutput(kPrompt, 60s)) << first.Output();
  EXPECT_TRUE(e2e::Exists(Settings()));

  e2e::TempFolder other;
  std::string second = other.copyProgram(GetParam());
  auto start = std::chrono::steady_clock::now();
  e2e::RunResult r = e2e::RunProgram(e2e::Command(second, {"/I", "1"}), other.path());
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(e2e::NormalizeNewlines(r.out), kSharingViolation);
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 15.0);

  EXPECT_TRUE(e2e::Exists(Settings()));
  first.Send("k");
  EXPECT_EQ(first.Wait(60s), 0);
  std::string out = e2e::NormalizeNewlines(first.Output());
  EXPECT_EQ(out.substr(out.size() - std::strlen(kPrompt) - 1), std::string(kPrompt) + "\n");
  EXPECT_FALSE(e2e::Exists(Settings()));
}

// The lighting and music modes on a GPU interface wait in PAUSE; end of
// input counts as the key.
TEST_P(TlvIspProgram, EndOfInputEndsThePause) {
  for (const char* mode : {"1", "6"}) {
    SCOPED_TRACE(mode);
    e2e::RunResult r = Run({"/I", "2", "/MODE", mode});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(std::string(kPrompt) + "\n"), std::string::npos) << r.out;
    EXPECT_FALSE(e2e::Exists(Settings()));
  }
}

std::string ProgramName(const ::testing::TestParamInfo<std::string>&) { return "TlvISP"; }

INSTANTIATE_TEST_SUITE_P(Native, TlvIspProgram, ::testing::Values(std::string(TLVISP_NATIVE_PROGRAM)), ProgramName);
#ifdef TLVISP_WINDOWS_PROGRAM
INSTANTIATE_TEST_SUITE_P(Wine, TlvIspProgram, ::testing::Values(std::string(TLVISP_WINDOWS_PROGRAM)), ProgramName);
#endif

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// On a terminal the run locks the console down while it waits and leaves
// the input mode and cursor as it found them.
TEST(TlvIspTerminal, ConsoleIsLockedDownDuringARunAndRestoredAfter) {
  e2e::TempFolder folder;
  std::string program = folder.copyProgram(TLVISP_NATIVE_PROGRAM);
  ChildProcess run({program, "/I", "1", "/MODE", "1"}, folder.path(), ChildProcess::Console::Pty);
  termios before{};
  ASSERT_EQ(tcgetattr(run.TerminalFd(), &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  ASSERT_TRUE(run.WaitForOutput(kPrompt, 60s)) << run.Output();
  termios during{};
  ASSERT_EQ(tcgetattr(run.TerminalFd(), &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_NE(run.Output().find("\033[?25l"), std::string::npos);

  // Ctrl+C is a plain key now: it ends the PAUSE, not the program.
  run.Send("\x03");
  EXPECT_EQ(run.Wait(60s), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(run.TerminalFd(), &after), 0);
  EXPECT_TRUE(SameTermios(before, after));
  const std::string& out = run.Output();
  std::size_t prompt = out.find(kPrompt);
  EXPECT_NE(out.find("\033[?25h", prompt), std::string::npos);
  EXPECT_EQ(out.find("^C"), std::string::npos);  // no echo
}

}  // namespace
