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

// wine's console re-renders the Windows build's screen (as captured from
// TlvISP.exe on a pty): a clear comes as erased lines and a jump home, blanks
// in the default colour as cursor moves, and a prompt's closing blank is
// never drawn. The grid on screen is the new turn's only.
TEST(RobotScreen, ReadsWinesRenderedConsole) {
  auto cell = [](const char* colours, const std::string& text) { return std::string("\033[") + colours + "m" + text; };
  auto grid = [&](char red, char green, char blue, char white) {
    std::string g;
    for (int row = 0; row < 3; ++row) {
      const bool digits = row == 1;
      auto body = [&](char d) { return digits ? "    " + std::string(9, d) + "    " : std::string(17, ' '); };
      g += cell("93", "") + cell("101", body(red)) + cell("30", "") + cell("102", body(green)) + cell("93", "") +
           cell("104", body(blue)) + cell("30", "") + cell("107", body(white)) + "\r\r\n";
    }
    // The same digits again in the normal colour: blanks become cursor moves.
    g += "\033[m\033[K\033[1C\033[K\033[1C\033[K\033[1C\033[K\033[1C" + std::string(9, red) + "\033[K\033[4C" +
         std::string(9, green) + "\033[K\033[1C\r\r\n";
    return g;
  };
  std::string clear;
  for (int i = 0; i < 49; ++i) clear += "\033[K\r\r\n";
  clear += "\033[K\033[H";
  const std::string prompt = "\033[mPlease\033[K\033[1Center\033[K\033[1CCOLOR\033[K\033[1CCODE:\033[K";

  sim::robot::ScreenReader screen;
  const std::string first = "\033[?25l" + clear + "\033[?25h\033[97m\033[H=====\r\r\n" + grid('8', '0', '7', '9') + prompt;
  for (std::size_t i = 0; i < first.size(); i += 7) screen.Feed(first.substr(i, 7));
  EXPECT_EQ(screen.DigitOnBackground(101), 8);
  EXPECT_EQ(screen.DigitOnBackground(102), 0);
  EXPECT_EQ(screen.DigitOnBackground(104), 7);
  EXPECT_EQ(screen.DigitOnBackground(107), 9);
  EXPECT_NE(screen.Text().find("Please enter COLOR CODE:"), std::string::npos);

  screen.Feed("\033[30m\033[101m\033[1CPLEASE TRY AGAIN (Remaining: 2)\r\r\n" + clear + "\033[H=====\r\r\n" +
              grid('3', '5', '1', '6'));
  EXPECT_EQ(screen.DigitOnBackground(101), 3);
  EXPECT_EQ(screen.DigitOnBackground(102), 5);
  EXPECT_EQ(screen.DigitOnBackground(104), 1);
  EXPECT_EQ(screen.DigitOnBackground(107), 6);
  EXPECT_NE(screen.Text().find("COLOR CODE: PLEASE TRY AGAIN (Remaining: 2)"), std::string::npos);
  EXPECT_EQ(screen.Clears(), 0);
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
