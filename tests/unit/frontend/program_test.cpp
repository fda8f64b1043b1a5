#include "frontend/program.h"

#include <gtest/gtest.h>

#include <string>

#include "stdout_capture.h"

namespace {

TEST(RunModeChoice, FirstMatchingRowWins) {
  struct Case {
    bool modeRequested;
    std::uint8_t lightMode;
    int iface;
    bool connected;
    RunMode expected;
    bool cmd = false;
    int test = 0;  // 1: a colour test was asked for, 2: a button test
  } cases[] = {
      {true, 6, 0, true, RunMode::Music},
      {true, 6, 2, true, RunMode::Music},
      {true, 30, 0, true, RunMode::Lighting},
      {true, 1, 3, true, RunMode::Lighting},
      // Without a connection the lighting rows are skipped.
      {true, 6, 0, false, RunMode::OperatorTests},
      {true, 1, 2, false, RunMode::InformationReport},
      {false, 6, 1, true, RunMode::InformationReport},
      {false, 0, 0, true, RunMode::OperatorTests},
      {false, 0, 0, false, RunMode::OperatorTests},
      // /CMD bytes go out on a USB connection unless a test was asked for.
      {false, 0, 0, true, RunMode::CmdReport, true},
      {true, 1, 0, true, RunMode::Lighting, true},
      {false, 0, 2, true, RunMode::InformationReport, true},
      {false, 0, 0, false, RunMode::OperatorTests, true},
      {false, 0, 0, true, RunMode::OperatorTests, true, 1},
      {false, 0, 0, true, RunMode::OperatorTests, true, 2},
  };
  for (const Case& c : cases) {
    RunOptions options;
    options.ModeRequested = c.modeRequested;
    options.LightMode = c.lightMode;
    options.InterfaceIndex = c.iface;
    options.CmdRequested = c.cmd;
    options.TestColourRequested = c.test == 1;
    options.TestButtonRequested = c.test == 2;
    EXPECT_EQ(ChooseRunMode(options, c.connected), c.expected) << c.modeRequested << " " << int(c.lightMode) << " "
                                                               << c.iface << " " << c.connected << " " << c.cmd
                                                               << " " << c.test;
  }
}

int CountBanners(const std::string& text) {
  int count = 0;
  for (std::size_t at = text.find("Talvik LED Test Tool v"); at != std::string::npos;
       at = text.find("Talvik LED Test Tool v", at + 1)) {
    ++count;
  }
  return count;
}

TEST(TestTurns, RunsEveryTurnUnderABannerUntilOneFails) {
  struct Case {
    int maxTurns;
    int failAt;  // 1-based turn that fails, 0: none
    int expectedTurns;
    int expectedExit;
  } cases[] = {
      {4, 0, 4, 0},
      {5, 0, 5, 0},
      {4, 1, 1, 1},
      {5, 3, 3, 1},
      {4, 4, 4, 1},
  };
  for (const Case& c : cases) {
    int turns = 0;
    testing_support::StdoutToFile out;
    int exitCode = RunTestTurns(c.maxTurns, [&] {
      ++turns;
      return turns != c.failAt;
    });
    EXPECT_EQ(turns, c.expectedTurns);
    EXPECT_EQ(exitCode, c.expectedExit);
    EXPECT_EQ(CountBanners(out.Text()), c.expectedTurns);
  }
}

}  // namespace
