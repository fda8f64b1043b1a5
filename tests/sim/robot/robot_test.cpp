// What the operator robot reads: the cell colours of the grid, the LED
// colour and button traffic in the simulator's log, and its turn script.
#include <gtest/gtest.h>

#include "robot.h"

namespace {

using sim::robot::Behaviour;

// The digit is found by its cell's background, whatever the cell order and
// however the output was split; a clear forgets the old grid.
TEST(RobotScreen, FindsTheDigitOnAColour) {
  sim::robot::ScreenReader screen;
  const std::string grid =
      "\033[H\033[2J\033[3JBanner v1.0.3 20210302\r\n"
      "\033[0;93;101m   7   \033[0;30;102m   3   \033[0;93;104m   9   \033[0;30;107m   1   \r\n\033[0;30m\033[0m"
      "   7      3      9      1   \r\nPlease enter COLOR CODE: ";
  for (std::size_t i = 0; i < grid.size(); i += 5) screen.Feed(grid.substr(i, 5));
  EXPECT_EQ(screen.DigitOnBackground(sim::robot::BackgroundOf(255, 0, 0)), 7);
  EXPECT_EQ(screen.DigitOnBackground(sim::robot::BackgroundOf(0, 255, 0)), 3);
  EXPECT_EQ(screen.DigitOnBackground(sim::robot::BackgroundOf(0, 0, 255)), 9);
  EXPECT_EQ(screen.DigitOnBackground(sim::robot::BackgroundOf(255, 255, 255)), 1);
  EXPECT_EQ(screen.Clears(), 1);
  EXPECT_NE(screen.Text().find("Please enter COLOR CODE: "), std::string::npos);
  screen.Feed("\033[2J");
  EXPECT_EQ(screen.DigitOnBackground(101), -1);
}

TEST(RobotLog, FoldsColourReadsAndClears) {
  sim::robot::LogState state;
  const std::string zeros(100, '0');
  for (const std::string& line : {
           std::string("/dev/hidraw0 0416:5020 attach"),
           "/dev/hidraw0 0416:5020 rx 00400001010000ff" + zeros,
           std::string("/dev/hidraw0 0416:5020 tx 4000000000"),
           "/dev/hidraw0 0416:5020 rx 0034000500" + zeros,
           "/dev/hidraw0 0416:5020 rx 0034000500" + zeros,
           "/dev/hidraw0 0416:5020 rx 0035000500" + zeros,
           "/dev/hidraw0 0416:5020 rx 0040000102000000" + zeros,  // button test: not a colour
       }) {
    sim::robot::FoldLogLine(line, state);
  }
  EXPECT_TRUE(state.haveColour);
  EXPECT_EQ(state.red, 0);
  EXPECT_EQ(state.blue, 255);
  EXPECT_EQ(state.buttonReads, 2);
  EXPECT_EQ(state.buttonClears, 1);
}

TEST(RobotScript, BehavioursAndArguments) {
  Behaviour b;
  ASSERT_TRUE(sim::robot::ParseBehaviour("wrong", b));
  EXPECT_EQ(b.kind, Behaviour::Kind::Wrong);
  EXPECT_EQ(b.count, 1);
  ASSERT_TRUE(sim::robot::ParseBehaviour("idle:12", b));
  EXPECT_EQ(b.kind, Behaviour::Kind::Idle);
  EXPECT_EQ(b.count, 12);
  ASSERT_TRUE(sim::robot::ParseBehaviour("double:0", b));
  for (const char* bad : {"", "pass:1", "idle", "wrong:", "wrong:-1", "wrong:x", "sleep:2"}) {
    EXPECT_FALSE(sim::robot::ParseBehaviour(bad, b)) << bad;
  }

  sim::robot::RobotArgs args;
  std::string error;
  ASSERT_TRUE(sim::robot::ParseRobotArgs({"--device", "loader", "--behave=wrong:2", "--show", "--timeout", "9", "--pace", "50", "--",
                                          "TlvISP", "/TEST:COLOR"},
                                         args, error))
      << error;
  EXPECT_EQ(args.devices, std::vector<std::string>{"loader"});
  EXPECT_EQ(args.behaviours.size(), 1u);
  EXPECT_TRUE(args.show);
  EXPECT_EQ(args.timeoutSeconds, 9);
  EXPECT_EQ(args.paceMs, 50);
  EXPECT_EQ(args.command, (std::vector<std::string>{"TlvISP", "/TEST:COLOR"}));
  for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
           {"--", }, {"TlvISP"}, {"--behave", "fly", "--", "x"}, {"--timeout", "0", "--", "x"}, {"--device"},
           {"--show=", "--", "x"}, {"--pace", "-1", "--", "x"}}) {
    EXPECT_FALSE(sim::robot::ParseRobotArgs(bad, args, error)) << ::testing::PrintToString(bad);
  }

  sim::robot::Summary summary{4, 3, 1, 7, "colour"};
  EXPECT_EQ(sim::robot::SummaryText(summary),
            "Station check (colour test): 4 turns, 3 passed, 1 failed, 7 attempts used\n");
}

}  // namespace
