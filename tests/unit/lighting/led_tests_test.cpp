// The LED tests against the controller model on simulated USB, with the
// screen on a pseudo-terminal (so colours show as escape sequences), keys
// from a pipe and a fixed seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "isp/isp_ld_cmd.h"
#include "isp_test_support.h"
#include "lighting/crt_random.h"
#include "lighting/led_tests.h"
#include "platform/process_id.h"
#include "pty_stdio.h"

namespace {

std::string ReadFixture(const std::string& name) {
  std::ifstream in(std::string(LIGHTING_FIXTURES) + "/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Escape sequences become "[params]", carriage returns go, spaces show as dots.
std::string Marked(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\033' && i + 1 < raw.size() && raw[i + 1] == '[') {
      const std::size_t end = raw.find('m', i);
      out += "[" + raw.substr(i + 2, end - i - 2) + "]";
      i = end;
    } else if (raw[i] == ' ') {
      out += '.';
    } else if (raw[i] != '\r') {
      out += raw[i];
    }
  }
  return out;
}

// The text alone.
std::string Plain(const std::string& raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\033') {
      i = raw.find_first_of("mhlJ", i);
    } else if (raw[i] != '\r') {
      out += raw[i];
    }
  }
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class SeedClock : public isptest::FakeClock {
 public:
  std::int64_t seconds = 1000;
  std::function<void(int)> onSleep;  // called with the index of each sleep
  std::int64_t EpochSeconds() override { return seconds; }
  void Sleep(std::uint32_t ms) override {
    const int index = static_cast<int>(sleeps.size());
    // The button turn polls without end while nothing is pressed: a turn
    // that should have ended fails the test instead of hanging it.
    if (index > 50) throw std::runtime_error("still polling after 50 s");
    isptest::FakeClock::Sleep(ms);
    if (onSleep) onSleep(index);
  }
};

class FixedProcessId : public platform::ProcessIdSource {
 public:
  std::uint32_t pid = 1234;
  std::uint32_t CurrentProcessId() override { return pid; }
};

// Keys for platform::ReadKey: standard input from a pipe holding them, then
// end of input.
class KeysOnStdin {
 public:
  explicit KeysOnStdin(const std::string& keys) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    [[maybe_unused]] ssize_t n = ::write(fds[1], keys.data(), keys.size());
    ::close(fds[1]);
    saved_ = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  ~KeysOnStdin() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDIN_FILENO);
      ::close(saved_);
    }
  }

 private:
  int saved_ = -1;
};

class LedTests : public ::testing::Test {
 protected:
  void SetUp() override {
    usb_.hid.SetWaiter([this](std::uint32_t ms) { clock_.Pass(ms); });
    usb_.AttachController();
    IspCommand() = std::make_unique<ISPLdCMD>();
    IspCommand()->SetInterface(ISPLdCMD::kTransportUsb, std::string());
    ASSERT_TRUE(IspCommand()->Open(isptest::kDeviceId));
    ASSERT_TRUE(pty_.ok());
    usb_.model.ClearHistory();
  }
  void TearDown() override { IspCommand().reset(); }

  // LED test reports the controller got: bytes 1..7 of each 0x40 report.
  std::vector<std::vector<int>> LedReports() const {
    std::vector<std::vector<int>> out;
    for (const sim::Received& r : usb_.model.History()) {
      if (r.bytes.size() > 7 && r.bytes[1] == 0x40) out.push_back({r.bytes.begin() + 1, r.bytes.begin() + 8});
    }
    return out;
  }
  int Commands(std::uint8_t command) const {
    int n = 0;
    for (const sim::Received& r : usb_.model.History()) n += r.bytes.size() > 1 && r.bytes[1] == command;
    return n;
  }

  isptest::SimulatedUsb usb_;  // its clock is replaced by clock_ below
  SeedClock clock_;
  platform::ScopedClockOverride clockOverride_{clock_};
  FixedProcessId pid_;
  platform::ScopedProcessIdOverride pidOverride_{pid_};
  testing_support::PtyStdio pty_;
};

TEST(CrtRandom, ClassicRuntimeSequence) {
  TCrtRandom random;
  random.Seed(1);
  EXPECT_EQ(random.Next(), 41);
  EXPECT_EQ(random.Next(), 18467);
  EXPECT_EQ(random.Next(), 6334);
  random.Seed(2234);
  std::vector<int> values;
  for (int i = 0; i < 3; ++i) values.push_back(random.Next());
  EXPECT_EQ(values, (std::vector<int>{7333, 715, 18373}));
}

TEST(Glyphs, AllTwelveExactly) {
  std::string text;
  for (int row = 0; row < TLumicheck::kGlyphRows; ++row) {
    for (int g = 0; g < 12; ++g) {
      if (g > 0) text += "|";
      text += g < 10 ? DigitGlyphs[g][row] : ButtonGlyphs[g - 10][row];
    }
    text += "\n";
  }
  EXPECT_EQ(Marked(text), ReadFixture("glyphs.txt"));
  for (int b = 2; b < 5; ++b) {
    for (int row = 0; row < TLumicheck::kGlyphRows; ++row) EXPECT_STREQ(ButtonGlyphs[b][row], DigitGlyphs[b - 1][row]);
  }
}

// Seed 1000 + 1234: digits 2, 0, 5, 6 and colours red, blue, green, white.
TEST_F(LedTests, GridInColourThenPlain) {
  TLumicheck check;
  check.PrepareColourCodes();
  EXPECT_EQ(Marked(pty_.Output()), ReadFixture("colour_grid_seed2234.txt"));
  EXPECT_EQ(check.ColourToDigit, (std::map<std::int32_t, std::int32_t>{{0, 2}, {1, 5}, {2, 0}, {3, 6}}));
}

// Four turns answered right show each colour once; a fifth has nothing left
// and fails without asking.
TEST_F(LedTests, FourColourTurnsShowEachColourOnce) {
  TLumicheck check;
  std::vector<std::vector<int>> expected;
  for (int turn = 0; turn < 4; ++turn) {
    SCOPED_TRACE(turn);
    clock_.seconds = 1000 + turn * 7;
    // The right key is the digit on the colour the LEDs were told to show;
    // the draw is the same with the same seed, so a dry run finds it.
    TLumicheck probe;
    probe.UsedColours = check.UsedColours;
    probe.PrepareColourCodes();
    int digit = -1;
    for (int i = 0; i < 4 && digit < 0; ++i) {
      if (!(check.UsedColours & (1 << probe.ColourSlots[i]))) digit = probe.ColourDigits[i];
    }
    pty_.Output();
    KeysOnStdin keys(std::string(1, static_cast<char>('0' + digit)));
    EXPECT_TRUE(check.RunColourTest(0, 3));
    const std::string out = Plain(pty_.Output());
    EXPECT_EQ(Count(out, "Please enter COLOR CODE: "), 1) << out;
    EXPECT_EQ(Count(out, "PLEASE TRY AGAIN"), 0) << out;
  }
  EXPECT_EQ(check.UsedColours, 0x0F);
  std::vector<std::vector<int>> shown = LedReports();
  std::sort(shown.begin(), shown.end());
  EXPECT_EQ(shown, (std::vector<std::vector<int>>{{0x40, 0, 1, 1, 0, 0, 255},
                                                  {0x40, 0, 1, 1, 0, 255, 0},
                                                  {0x40, 0, 1, 1, 255, 0, 0},
                                                  {0x40, 0, 1, 1, 255, 255, 255}}));

  KeysOnStdin keys("0123456789");
  EXPECT_FALSE(check.RunColourTest(0, 3));
  EXPECT_EQ(Count(Plain(pty_.Output()), "Please enter"), 0);
  EXPECT_EQ(LedReports().size(), 4u);
}

// Wrong keys of every sort use up the attempts: retry messages 2, 1, 0.
TEST_F(LedTests, WrongKeysFailTheTurn) {
  // Seed 2234: the first colour drawn is red, on digit 2.
  const struct {
    const char* name;
    std::string keys;
  } cases[] = {
      {"wrong digits", "019"},
      {"letters and Enter", "a\r "},
      {"end of input", ""},
      {"two wrong, then end of input", "35"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLumicheck check;
    KeysOnStdin keys(c.keys);
    EXPECT_FALSE(check.RunColourTest(0, 3));
    const std::string out = Marked(pty_.Output());
    const std::string retry = "[0;30;101]PLEASE.TRY.AGAIN.(Remaining:.";
    EXPECT_NE(out.find("Please.enter.COLOR.CODE:." + retry + "2)\n[0]Please.enter.COLOR.CODE:." + retry +
                       "1)\n[0]Please.enter.COLOR.CODE:." + retry + "0)\n[0]"),
              std::string::npos)
        << out;
  }
  // The right key at the last attempt still passes.
  TLumicheck check;
  KeysOnStdin keys("x92");
  EXPECT_TRUE(check.RunColourTest(0, 3));
  EXPECT_EQ(Count(Plain(pty_.Output()), "PLEASE TRY AGAIN"), 2);
}

// A key press is one character, however many bytes it takes: each uses one
// attempt. Seed 2234: the right key is 2.
TEST_F(LedTests, EachTypedCharacterIsOneAttempt) {
  const struct {
    const char* name;
    std::string keys;
    int retries;
  } cases[] = {
      {"euro sign", "\xE2\x82\xAC" "2", 1},
      {"two accented letters", "\xC3\xA9\xC3\xA9" "2", 2},
      {"four-byte character", "\xF0\x9F\x98\x80" "2", 1},
      {"broken sequence, then the digit", "\xE2\x82" "2", 1},
      {"stray continuation byte", "\x82" "2", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TLumicheck check;
    KeysOnStdin keys(c.keys);
    EXPECT_TRUE(check.RunColourTest(0, 3));
    EXPECT_EQ(Count(Plain(pty_.Output()), "PLEASE TRY AGAIN"), c.retries);
  }
}

// Only interface 0 lights the colour.
TEST_F(LedTests, ColourShownOnlyOverUsb) {
  TLumicheck check;
  KeysOnStdin keys("2");
  EXPECT_TRUE(check.RunColourTest(2, 3));
  EXPECT_TRUE(LedReports().empty());
}

// A seed whose thirty colour draws leave a slot empty: drawing on fills it,
// so the grid has four cells and every turn can be answered.
TEST_F(LedTests, DrawsOnUntilEveryColourHasADigit) {
  clock_.seconds = 0;
  pid_.pid = 228;
  TLumicheck check;
  check.PrepareColourCodes();
  EXPECT_EQ(check.ColourToDigit.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(check.ColourSlots[i], 0);
    EXPECT_GE(check.ColourDigits[i], 0);
  }
  const std::string out = Plain(pty_.Output());
  EXPECT_EQ(out.substr(0, out.find('\n')).size(), 4u * 17) << out;
}

struct ButtonCase {
  const char* name;
  std::vector<std::uint8_t> presses;  // before each poll; 0 for none
  bool passes;
  std::vector<int> retries;           // remaining counts printed
};

TEST_F(LedTests, ButtonTurns) {
  const ButtonCase cases[] = {
      {"right button at once", {0x01}, true, {}},
      {"nothing for two polls, then right", {0, 0, 0x01}, true, {}},
      {"wrong button, then right", {0x02, 0x01}, true, {3}},
      {"two at once counts as wrong", {0x03, 0x01}, true, {3}},
      {"three wrong presses", {0x02, 0x03, 0x10}, false, {3, 2, 1}},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    usb_.model.ClearHistory();
    clock_.sleeps.clear();
    // The press before poll i + 1 happens during sleep i.
    clock_.onSleep = [&](int i) {
      if (i + 1 < static_cast<int>(c.presses.size())) usb_.model.PressButtons(c.presses[static_cast<std::size_t>(i) + 1]);
    };
    usb_.model.PressButtons(c.presses[0]);
    TLumicheck check;
    EXPECT_EQ(check.RunButtonTest(3), c.passes);
    const std::string out = Plain(pty_.Output());
    EXPECT_NE(out.find(std::string(ButtonGlyphs[0][3]) + "\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Please press button [ + ]\n"), std::string::npos);
    std::vector<int> retries;
    for (std::size_t at = out.find("(Remaining: "); at != std::string::npos; at = out.find("(Remaining: ", at + 1)) {
      retries.push_back(std::stoi(out.substr(at + 12)));
    }
    EXPECT_EQ(retries, c.retries);
    EXPECT_EQ(clock_.SleepMs(), std::vector<std::uint32_t>(c.presses.size() - 1, 1000));
    EXPECT_EQ(usb_.model.ButtonBits(), 0);  // every press was cleared
    EXPECT_EQ(LedReports(), (std::vector<std::vector<int>>{{0x40, 0, 1, 2, 0, 0, 0}}));
    EXPECT_EQ(check.ButtonIndex, 1);
    clock_.onSleep = nullptr;
  }
}

// The index moves on after every turn, pass or fail, and wraps after "3".
TEST_F(LedTests, ButtonIndexWraps) {
  TLumicheck check;
  const char* const names[] = {"+", "-", "1", "2", "3", "+"};
  for (int turn = 0; turn < 6; ++turn) {
    SCOPED_TRACE(turn);
    // Turn 4 fails on a wrong press each poll.
    const std::uint8_t press = turn == 4 ? 0x01 : static_cast<std::uint8_t>(1 << (turn % 5));
    usb_.model.PressButtons(press);
    clock_.onSleep = [&](int) { usb_.model.PressButtons(press); };
    EXPECT_EQ(check.RunButtonTest(3), turn != 4);
    EXPECT_NE(Plain(pty_.Output()).find(std::string("Please press button [ ") + names[turn] + " ]"), std::string::npos);
    EXPECT_EQ(check.ButtonIndex, (turn + 1) % 5);
  }
}

// A reply that never comes reads as no press: no retry message, the next
// poll sees the button.
TEST_F(LedTests, FailedReadCountsAsNoPress) {
  usb_.model.PressButtons(0x01);
  sim::Faults faults;
  faults.silence = 2;  // the start report's reply and the first poll's
  usb_.model.SetFaults(faults);
  TLumicheck check;
  EXPECT_TRUE(check.RunButtonTest(3));
  const std::string out = Plain(pty_.Output());
  EXPECT_EQ(Count(out, "ReadFile Fail\n"), 2) << out;
  EXPECT_EQ(Count(out, "PLEASE TRY AGAIN"), 0) << out;
  EXPECT_EQ(clock_.SleepMs(), std::vector<std::uint32_t>{1000});
}

// Without a command layer nothing is sent and every poll reads 0xFF, a
// wrong press.
TEST_F(LedTests, WithoutCommandLayer) {
  IspCommand().reset();
  TLumicheck check;
  EXPECT_FALSE(check.ShowTestColour(1, 2, 3));
  EXPECT_FALSE(check.StartButtonTest());
  EXPECT_FALSE(check.EndLedTest());
  EXPECT_EQ(check.ReadButtons(), 0xFF);
  EXPECT_FALSE(check.RunButtonTest(3));
  const std::string out = Plain(pty_.Output());
  EXPECT_NE(out.find("AGAIN (Remaining: 3)\nPLEASE TRY AGAIN (Remaining: 2)\nPLEASE TRY AGAIN (Remaining: 1)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(usb_.model.ReceivedCount(), 0u);
}

TEST_F(LedTests, ReportsByteForByte) {
  TLumicheck check;
  EXPECT_TRUE(check.ShowTestColour(0x12, 0x34, 0x56));
  EXPECT_TRUE(check.StartButtonTest());
  EXPECT_TRUE(check.EndLedTest());
  check.ClearButtons();
  usb_.model.PressButtons(0x14);
  EXPECT_EQ(check.ReadButtons(), 0x14);
  const std::vector<std::vector<std::uint8_t>> heads = {
      {0, 0x40, 0, 1, 1, 0x12, 0x34, 0x56}, {0, 0x40, 0, 1, 2}, {0, 0x40, 0, 1, 0}, {0, 0x35, 0, 5, 0}, {0, 0x34, 0, 5}};
  const std::vector<sim::Received> history = usb_.model.History();
  ASSERT_EQ(history.size(), heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) {
    std::vector<std::uint8_t> expected(65, 0);
    std::copy(heads[i].begin(), heads[i].end(), expected.begin());
    EXPECT_EQ(history[i].bytes, expected) << i;
  }
}

}  // namespace
