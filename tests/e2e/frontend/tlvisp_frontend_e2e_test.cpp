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
#include "temp_folder.h"
#include "text.h"

namespace {

using testing_support::ChildProcess;
using testing_support::kFailLine;
using testing_support::kUsage;
using testing_support::LaunchOptions;
using testing_support::NormalizeNewlines;
using testing_support::ProgramCommand;
using testing_support::RunResult;
using namespace std::chrono_literals;
const char kSharingViolation[] = "Encountered a sharing violation while accessing\n";
const char kPrompt[] = "Press any key to continue . . . ";

// One installation: a copy of the program in a fresh folder.
class TlvIspProgram : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_support::Exists(GetParam())) << "program not built: " << GetParam();
    program_ = folder_.copyProgram(GetParam());
  }
  // The program writes nothing to standard error on any of these paths.
  RunResult Run(const std::vector<std::string>& args, const std::string& input = std::string()) {
    RunResult r = testing_support::RunProgram(ProgramCommand(program_, args), {folder_.path()}, input);
    r.out = NormalizeNewlines(r.out);
    EXPECT_EQ(r.err, "");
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
      RunResult r = Run(args);
      EXPECT_EQ(r.exitCode, 1);
      EXPECT_EQ(r.out, expected);
      EXPECT_FALSE(testing_support::Exists(Settings()));
    }
  }

  testing_support::TempFolder folder_;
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
  RunResult r = Run({"/AUTO"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out.find("Usage:"), std::string::npos);
  EXPECT_FALSE(testing_support::Exists(Settings()));
  EXPECT_TRUE(testing_support::Exists(folder_.file("UpdateFW.ini")));
}

// Interface 0 without /ID connects to nothing: the colour turn still runs
// under the banner, and keys that are not the digit, or the end of input,
// use up its three attempts one key at a time; the run ends with 1.
TEST_P(TlvIspProgram, ColourTurnEndsOnWrongKeysOrEndOfInput) {
  const std::string banner =
      std::string(65, '=') + "\n           Talvik LED Test Tool v1.0.3 Built: 20210302\n";
  const std::string prompt = "Please enter COLOR CODE: PLEASE TRY AGAIN (Remaining: ";
  for (const char* input : {"", "ab\n"}) {
    SCOPED_TRACE(input);
    RunResult r = Run({"/I", "0", "/TEST:COLOR"}, input);
    EXPECT_EQ(r.exitCode, 1);
    int count = 0;
    for (std::size_t at = r.out.find(banner); at != std::string::npos; at = r.out.find(banner, at + 1)) ++count;
    EXPECT_EQ(count, 1) << r.out;
    EXPECT_NE(r.out.find(prompt + "2)\n" + prompt + "1)\n" + prompt + "0)\n"), std::string::npos) << r.out;
    EXPECT_FALSE(testing_support::Exists(Settings()));
  }
}

// A lighting run waits in PAUSE holding the lock: the settings file exists
// meanwhile, a second instance gives up after about a second, and the first
// ends normally once a key arrives.
TEST_P(TlvIspProgram, SecondInstanceMeetsASharingViolation) {
  ChildProcess first;
  ASSERT_TRUE(first.Start(ProgramCommand(program_, {"/I", "1", "/MODE", "1"}), {folder_.path()}));
  ASSERT_TRUE(first.WaitForOutput(kPrompt, 60s)) << first.Output();
  EXPECT_TRUE(testing_support::Exists(Settings()));

  testing_support::TempFolder other;
  std::string second = other.copyProgram(GetParam());
  auto start = std::chrono::steady_clock::now();
  RunResult r = testing_support::RunProgram(ProgramCommand(second, {"/I", "1"}), {other.path()});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(NormalizeNewlines(r.out), kSharingViolation);
  EXPECT_EQ(r.err, "");
  EXPECT_GE(seconds, 0.9);
  EXPECT_LT(seconds, 15.0);

  EXPECT_TRUE(testing_support::Exists(Settings()));
  first.Write("k");
  EXPECT_EQ(first.Wait(60s), 0);
  std::string out = NormalizeNewlines(first.Output());
  EXPECT_EQ(first.Errors(), "");
  EXPECT_EQ(out.substr(out.size() - std::strlen(kPrompt) - 1), std::string(kPrompt) + "\n");
  EXPECT_FALSE(testing_support::Exists(Settings()));
}

// The lighting and music modes on a GPU interface wait in PAUSE; end of
// input counts as the key.
TEST_P(TlvIspProgram, EndOfInputEndsThePause) {
  for (const char* mode : {"1", "6"}) {
    SCOPED_TRACE(mode);
    RunResult r = Run({"/I", "2", "/MODE", mode});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(std::string(kPrompt) + "\n"), std::string::npos) << r.out;
    EXPECT_FALSE(testing_support::Exists(Settings()));
  }
}

std::string ProgramName(const ::testing::TestParamInfo<std::string>&) { return "TlvISP"; }

INSTANTIATE_TEST_SUITE_P(Native, TlvIspProgram, ::testing::Values(std::string(TLVISP_NATIVE_PROGRAM)), ProgramName);
#ifdef TLVISP_WINDOWS_PROGRAM
INSTANTIATE_TEST_SUITE_P(Wine, TlvIspProgram, ::testing::Values(std::string(TLVISP_WINDOWS_PROGRAM)), ProgramName);
#endif

// On a terminal the run locks the console down while it waits and leaves
// the input mode and cursor as it found them.
TEST(TlvIspTerminal, ConsoleIsLockedDownDuringARunAndRestoredAfter) {
  testing_support::TempFolder folder;
  std::string program = folder.copyProgram(TLVISP_NATIVE_PROGRAM);
  ChildProcess run;
  ASSERT_TRUE(run.Start({program, "/I", "1", "/MODE", "1"},
                        {folder.path(), {}, LaunchOptions::Console::Pty}));
  termios before{};
  ASSERT_EQ(tcgetattr(run.TerminalFd(), &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);

  ASSERT_TRUE(run.WaitForOutput(kPrompt, 60s)) << run.Output();
  termios during{};
  ASSERT_EQ(tcgetattr(run.TerminalFd(), &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_NE(run.Output().find("\033[?25l"), std::string::npos);

  // Ctrl+C is a plain key now: it ends the PAUSE, not the program.
  run.Write("\x03");
  EXPECT_EQ(run.Wait(60s), 0);
  termios after{};
  ASSERT_EQ(tcgetattr(run.TerminalFd(), &after), 0);
  EXPECT_TRUE(testing_support::SameTermios(before, after));
  EXPECT_EQ(run.Errors(), "");
  const std::string out = run.Output();
  std::size_t prompt = out.find(kPrompt);
  EXPECT_NE(out.find("\033[?25h", prompt), std::string::npos);
  EXPECT_EQ(out.find("^C"), std::string::npos);  // no echo
}

}  // namespace
