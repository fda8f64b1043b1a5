#include "frontend/console.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <chrono>
#include <string>
#include <thread>

#include "expected_text.h"
#include "hwaccess/file_version.h"
#include "platform/console.h"
#include "platform/version_block.h"
#include "pty_stdio.h"
#include "stdout_capture.h"
#include "text.h"

#ifdef _WIN32
#include <fcntl.h>
#endif

namespace {

using testing_support::StdoutToFile;
using testing_support::kUsage;

TEST(ConsoleText, UsageTextIsExactWithoutColourCodesOnAPipe) {
  StdoutToFile out;
  PrintUsage();
  EXPECT_EQ(out.Text(), kUsage);
}

TEST(ConsoleText, StatusLinePutsTheBracketInColumn35AndNeverOverflows) {
  struct Case {
    std::string label;
    std::string value;
    std::string expected;
  } cases[] = {
      {"Adapter", "X", "Adapter" + std::string(18, ' ') + std::string(9, ' ') + "[ X ]\n"},
      {"USB Connection", "Fail", "USB Connection" + std::string(11 + 9, ' ') + "[ Fail ]\n"},
      // 25 characters or more: not cut, the blanks and bracket follow directly.
      {std::string(25, 'L'), "v", std::string(25, 'L') + std::string(9, ' ') + "[ v ]\n"},
      {std::string(40, 'L'), "v", std::string(40, 'L') + std::string(9, ' ') + "[ v ]\n"},
      // Longer than the 128-byte prefix buffer: cut at the buffer.
      {std::string(300, 'L'), "v", std::string(127, 'L') + "v ]\n"},
  };
  for (const Case& c : cases) {
    StdoutToFile out;
    PrintStatusLine(c.label, c.value, 10);
    EXPECT_EQ(out.Text(), c.expected) << c.label.size();
  }
  StdoutToFile out;
  PrintStatusLine("Adapter", "X", 10);
  EXPECT_EQ(out.Text().find('['), 34u);
}

TEST(ConsoleText, BannerCarriesTheVersionTextOfTheBlock) {
  auto block = [](std::uint16_t major, std::uint16_t minor, std::uint16_t release, std::uint16_t build) {
    platform::VersionBlockFields fields;
    fields.major = major;
    fields.minor = minor;
    fields.release = release;
    fields.build = build;
    return TFileVersion::FromBlock(platform::BuildVersionBlockVector(fields));
  };
  struct Case {
    TFileVersion version;
    const char* text;
  } cases[] = {
      {block(1, 2, 3, 0), "1.2.3"},
      {block(1, 2, 3, 4), "1.2.3.4"},
      {block(65535, 10, 0, 65535), "65535.10.0.65535"},
      {TFileVersion::FromBlock({}), "0.0.0"},
  };
  const std::string rule(65, '=');
  for (const Case& c : cases) {
    EXPECT_EQ(GetVersionText(c.version), c.text);
    StdoutToFile out;
    PrintBannerText(GetVersionText(c.version));
    EXPECT_EQ(out.Text(), rule + "\n           Talvik LED Test Tool v" + c.text +
                              " Built: 20210302\n"
                              "        Copyright (C) 2021 Talvik Technology Co., Ltd. All rights reserved.\n" +
                              rule + "\n");
  }
}

TEST(ConsoleColours, PipeGetsNoColourCodesAndColourCallsReportSeven) {
  StdoutToFile out;
  EXPECT_EQ(SetTextColour(12), 7);
  EXPECT_EQ(SetTextColour(7), 7);
  SetCursorVisible(false);
  SetCursorVisible(true);
  ClearConsole();
  EXPECT_EQ(out.Text(), "");
}

TEST(ConsolePause, EndOfInputCountsAsAKey) {
  std::FILE* empty = std::tmpfile();
  ASSERT_NE(empty, nullptr);
  int savedIn = TLV_DUP(0);
  TLV_DUP2(TLV_FILENO(empty), 0);
  {
    StdoutToFile out;
    PauseConsole();
    EXPECT_EQ(out.Text(), "Press any key to continue . . . \n");
  }
  TLV_DUP2(savedIn, 0);
  TLV_CLOSE(savedIn);
  std::fclose(empty);
}

#ifndef _WIN32

using testing_support::PtyStdio;

TEST(ConsoleColours, TerminalGetsSgrSequencesInOrderWithTheText) {
  PtyStdio pty;
  ASSERT_TRUE(pty.ok());
  SetTextColour(7);
  pty.Output();
  PrintStatusLine("Adapter", "X", 10);
  EXPECT_EQ(pty.Output(), "\033[0mAdapter" + std::string(27, ' ') + "[ \033[0;92mX\033[0m ]\r\n");

  struct Case {
    int attribute;
    const char* sgr;
  } cases[] = {
      {12, "\033[0;91m"}, {14, "\033[0;93m"},      {15, "\033[0;97m"},       {10, "\033[0;92m"},
      {1, "\033[0;34m"},  {0, "\033[0;30m"},       {0xCE, "\033[0;93;101m"}, {0xA0, "\033[0;30;102m"},
      {0x9E, "\033[0;93;104m"}, {0xF0, "\033[0;30;107m"}, {0x17, "\033[0;37;44m"}, {7, "\033[0m"},
  };
  for (const Case& c : cases) {
    SetTextColour(c.attribute);
    EXPECT_EQ(pty.Output(), c.sgr) << c.attribute;
  }
}

TEST(ConsoleColours, TerminalReportsThePreviousAttribute) {
  PtyStdio pty;
  ASSERT_TRUE(pty.ok());
  SetTextColour(7);
  EXPECT_EQ(SetTextColour(12), 7);
  EXPECT_EQ(SetTextColour(14), 12);
  EXPECT_EQ(SetTextColour(0), 7);  // 0 reports 7 but is applied
  EXPECT_EQ(SetTextColour(7), 0);
}

TEST(ConsoleLockDown, CursorAndClearScreenOnATerminal) {
  PtyStdio pty;
  ASSERT_TRUE(pty.ok());
  SetCursorVisible(false);
  EXPECT_EQ(pty.Output(), "\033[?25l");
  SetCursorVisible(true);
  EXPECT_EQ(pty.Output(), "\033[?25h");
  ClearConsole();
  EXPECT_EQ(pty.Output(), "\033[H\033[2J\033[3J");
}

using testing_support::SameTermios;

TEST(ConsoleLockDown, RestrictedInputIsRawWithoutEchoAndIsRestoredExactly) {
  PtyStdio pty;
  ASSERT_TRUE(pty.ok());
  termios before{};
  ASSERT_EQ(tcgetattr(pty.slave(), &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON);
  GetConsole();
  std::uint32_t saved = RestrictConsoleInput(true);
  EXPECT_EQ(saved & 0x7u, 0x7u);  // processed, line and echo input were on
  termios during{};
  ASSERT_EQ(tcgetattr(pty.slave(), &during), 0);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  EXPECT_TRUE(during.c_oflag & OPOST);  // "\n" still starts a new line
  EXPECT_EQ(RestrictConsoleInput(false), saved);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave(), &after), 0);
  EXPECT_TRUE(SameTermios(before, after));
  FreeConsoleObject();
}

TEST(ConsoleLockDown, ControlCIsIgnoredOnlyWhileCloseIsDisabled) {
  struct sigaction original {};
  sigaction(SIGINT, nullptr, &original);
  SetCloseEnabled(false);
  std::raise(SIGINT);  // would end the test program if not ignored
  std::raise(SIGQUIT);
  struct sigaction during {};
  sigaction(SIGINT, nullptr, &during);
  EXPECT_EQ(during.sa_handler, SIG_IGN);
  SetCloseEnabled(true);
  struct sigaction after {};
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(after.sa_handler, original.sa_handler);
}

TEST(ConsolePause, WaitsForOneKeyWithoutEcho) {
  PtyStdio pty;
  ASSERT_TRUE(pty.ok());
  // Typed while the prompt waits, so an echo would show in the output.
  std::thread typist([&pty] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pty.Type("qr");
  });
  PauseConsole();
  typist.join();
  EXPECT_EQ(pty.Output(), "Press any key to continue . . . \r\n");
  // Only one key was taken.
  termios mode{};
  ASSERT_EQ(tcgetattr(STDIN_FILENO, &mode), 0);
  mode.c_lflag &= static_cast<tcflag_t>(~ICANON);
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 1;
  ASSERT_EQ(tcsetattr(STDIN_FILENO, TCSANOW, &mode), 0);
  char c = 0;
  ASSERT_EQ(read(STDIN_FILENO, &c, 1), 1);
  EXPECT_EQ(c, 'r');
}

// A key that types a character of several bytes is one key: nothing of it
// is left for the next read.
TEST(ConsoleKeys, OneKeyIsOneCharacterOrOneEscapeSequence) {
  PtyStdio pty;
  ASSERT_TRUE(pty.ok());
  pty.Type("\xC3\xA9" "\xE2\x82\xAC" "\xF0\x9F\x98\x80" "q");
  EXPECT_EQ(platform::ReadKey(), 0xE9);
  EXPECT_EQ(platform::ReadKey(), 0x20AC);
  EXPECT_EQ(platform::ReadKey(), 0x1F600);
  EXPECT_EQ(platform::ReadKey(), 'q');
  pty.Type("\x1B[A");  // an arrow key
  EXPECT_EQ(platform::ReadKey(), 0x1B);

  pty.Type("\xE2\x82\xAC" "r");
  PauseConsole();
  EXPECT_EQ(platform::ReadKey(), 'r');
}

#endif

}  // namespace
