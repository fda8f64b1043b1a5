#include "lighting/led_tests.h"

#include <cstdio>
#include <initializer_list>

#include "common/console_text.h"
#include "isp/isp_ld_cmd.h"
#include "lighting/lighting_commands.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/recording.h"
#include "platform/process_id.h"

const TestColour kTestColours[TLumicheck::kColourCount] = {
    {255, 0, 0, 0xCE},      // red: bright yellow on bright red
    {0, 255, 0, 0xA0},      // green: black on bright green
    {0, 0, 255, 0x9E},      // blue: bright yellow on bright blue
    {255, 255, 255, 0xF0},  // white: black on bright white
};

const char* const ButtonNames[TLumicheck::kButtonCount] = {"+", "-", "1", "2", "3"};

const char* const DigitGlyphs[10][TLumicheck::kGlyphRows] = {
    {"                 ", "    000000000    ", "    00     00    ", "    00     00    ", "    00     00    ",
     "    000000000    ", "                 "},
    {"                 ", "       111       ", "       111       ", "       111       ", "       111       ",
     "       111       ", "                 "},
    {"                 ", "    222222222    ", "           22    ", "    222222222    ", "    22           ",
     "    222222222    ", "                 "},
    {"                 ", "    333333333    ", "           33    ", "      3333333    ", "           33    ",
     "    333333333    ", "                 "},
    {"                 ", "    44     44    ", "    44     44    ", "    444444444    ", "           44    ",
     "           44    ", "                 "},
    {"                 ", "    555555555    ", "    55           ", "    555555555    ", "           55    ",
     "    555555555    ", "                 "},
    {"                 ", "    666666666    ", "    66           ", "    666666666    ", "    66     66    ",
     "    666666666    ", "                 "},
    {"                 ", "    777777777    ", "           77    ", "         777     ", "       77        ",
     "       77        ", "                 "},
    {"                 ", "    888888888    ", "    88     88    ", "    888888888    ", "    88     88    ",
     "    888888888    ", "                 "},
    {"                 ", "    999999999    ", "    99     99    ", "    999999999    ", "           99    ",
     "    999999999    ", "                 "},
};

const char* const ButtonGlyphs[TLumicheck::kButtonCount][TLumicheck::kGlyphRows] = {
    {"                 ", "        +        ", "        +        ", "    +++++++++    ", "        +        ",
     "        +        ", "                 "},
    {"                 ", "                 ", "                 ", "    ---------    ", "                 ",
     "                 ", "                 "},
    {DigitGlyphs[1][0], DigitGlyphs[1][1], DigitGlyphs[1][2], DigitGlyphs[1][3], DigitGlyphs[1][4],
     DigitGlyphs[1][5], DigitGlyphs[1][6]},
    {DigitGlyphs[2][0], DigitGlyphs[2][1], DigitGlyphs[2][2], DigitGlyphs[2][3], DigitGlyphs[2][4],
     DigitGlyphs[2][5], DigitGlyphs[2][6]},
    {DigitGlyphs[3][0], DigitGlyphs[3][1], DigitGlyphs[3][2], DigitGlyphs[3][3], DigitGlyphs[3][4],
     DigitGlyphs[3][5], DigitGlyphs[3][6]},
};

namespace {

constexpr int kDraws = 30;
constexpr std::uint32_t kButtonPollMs = 1000;
constexpr int kRetryAttribute = 0xC0;
constexpr int kButtonGlyphAttribute = 0xE0;
constexpr int kButtonPromptAttribute = 0xF0;

constexpr std::uint8_t kLedTestCommand = 0x40;
constexpr std::uint8_t kReadButtonsCommand = 0x34;
constexpr std::uint8_t kClearButtonsCommand = 0x35;

bool Full(const std::int32_t (&slots)[TLumicheck::kColourCount]) {
  for (std::int32_t s : slots) {
    if (s < 0) return false;
  }
  return true;
}

// Stores value in the first empty slot unless a slot already holds it.
// Returns the slot it went to, or -1.
int StoreUnique(std::int32_t (&slots)[TLumicheck::kColourCount], std::int32_t value) {
  for (int i = 0; i < TLumicheck::kColourCount; ++i) {
    if (slots[i] == -1) {
      slots[i] = value;
      return i;
    }
    if (slots[i] == value) return -1;
  }
  return -1;
}

int Scaled(int value, int range) {
  const int scaled = value * range / TCrtRandom::kMax;
  return scaled > range - 1 ? range - 1 : scaled;
}

// Sends one LED test report: bytes 1.. as given, the rest 0.
bool SendLedReport(std::initializer_list<std::uint8_t> body) {
  std::uint8_t report[kLightReportBufferSize] = {};
  int at = 1;
  for (std::uint8_t b : body) report[at++] = b;
  return SendLightReport(report, at);
}

void PrintRetry(int remaining) {
  SetTextColour(kRetryAttribute);
  ConsolePrintf("PLEASE TRY AGAIN (Remaining: %d)\n", remaining);
  SetTextColour(7);
}

}  // namespace

TLumicheck* GetLumicheck() {
  static TLumicheck* lumicheck = new TLumicheck();
  return lumicheck;
}

TLumicheck::TLumicheck() { ClearSlots(); }

void TLumicheck::ClearSlots() {
  for (int i = 0; i < kColourCount; ++i) {
    ColourDigits[i] = -1;
    ColourSlots[i] = -1;
  }
}

void TLumicheck::SeedFromClock() {
  const std::int64_t seconds = platform::CurrentClock().EpochSeconds();
  const std::uint32_t pid = platform::CurrentProcessIdSource().CurrentProcessId();
  random_.Seed(static_cast<std::uint32_t>(seconds) + pid);
}

void TLumicheck::PrepareColourCodes() {
  // Thirty draws nearly always fill both tables; drawing on until they are
  // full keeps every turn's grid complete, so no prompt asks for a digit
  // that is not on the screen.
  SeedFromClock();
  for (int n = 0; n < kDraws || !Full(ColourDigits); ++n) StoreUnique(ColourDigits, Scaled(random_.Next(), 10));
  ColourToDigit.clear();
  SeedFromClock();
  for (int n = 0; n < kDraws || !Full(ColourSlots); ++n) {
    const int slot = StoreUnique(ColourSlots, Scaled(random_.Next(), kColourCount));
    if (slot >= 0) ColourToDigit[ColourSlots[slot]] = ColourDigits[slot];
  }

  for (int row = 0; row < kGlyphRows; ++row) {
    for (const auto& [colour, digit] : ColourToDigit) {
      SetTextColour(kTestColours[colour].cellAttribute);
      ConsolePrintf("%s", DigitGlyphs[digit][row]);
    }
    ConsolePrintf("\n");
  }
  SetTextColour(0);
  SetTextColour(7);
  for (int row = 0; row < kGlyphRows; ++row) {
    for (const auto& entry : ColourToDigit) ConsolePrintf("%s", DigitGlyphs[entry.second][row]);
    ConsolePrintf("\n");
  }
}

bool TLumicheck::RunColourTest(int iface, int attempts) {
  ClearSlots();
  PrepareColourCodes();
  for (int i = 0; i < kColourCount; ++i) {
    const int c = ColourSlots[i];
    if (c < 0 || (UsedColours & (1u << c)) != 0) continue;
    UsedColours = static_cast<std::uint8_t>(UsedColours | (1u << c));
    if (iface == 0) ShowTestColour(kTestColours[c].red, kTestColours[c].green, kTestColours[c].blue);
    for (int remaining = attempts; remaining > 0;) {
      --remaining;
      ConsolePrintf("Please enter COLOR CODE: ");
      // End of input reads as -1: a wrong key, so an unattended run ends.
      const int key = platform::RecordConsoleKey(platform::ReadKey());
      if (key - '0' == ColourDigits[i]) return true;
      PrintRetry(remaining);
    }
    return false;
  }
  return false;
}

bool TLumicheck::RunButtonTest(int attempts) {
  StartButtonTest();
  SetTextColour(kButtonGlyphAttribute);
  for (int row = 0; row < kGlyphRows; ++row) ConsolePrintf("%s\n", ButtonGlyphs[ButtonIndex][row]);
  ConsolePrintf("\n");
  SetTextColour(kButtonPromptAttribute);
  ConsolePrintf("Please press button [ %s ]\n", ButtonNames[ButtonIndex]);
  SetTextColour(7);

  bool passed = false;
  for (int remaining = attempts;;) {
    const std::uint8_t bits = ReadButtons();
    if (bits == (1u << ButtonIndex)) {
      ClearButtons();
      passed = true;
      break;
    }
    if (bits != 0) {
      PrintRetry(remaining);
      ClearButtons();
      if (--remaining <= 0) break;
    }
    std::fflush(stdout);
    platform::CurrentClock().Sleep(kButtonPollMs);
  }
  ButtonIndex = ButtonIndex + 1 > kButtonCount - 1 ? 0 : ButtonIndex + 1;
  return passed;
}

bool TLumicheck::ShowTestColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return SendLedReport({kLedTestCommand, 0x00, 0x01, 0x01, red, green, blue});
}

bool TLumicheck::StartButtonTest() { return SendLedReport({kLedTestCommand, 0x00, 0x01, 0x02}); }

bool TLumicheck::EndLedTest() { return SendLedReport({kLedTestCommand, 0x00, 0x01, 0x00}); }

void TLumicheck::ClearButtons() { SendLedReport({kClearButtonsCommand, 0x00, 0x05, 0x00}); }

std::uint8_t TLumicheck::ReadButtons() {
  ISPLdCMD* command = IspCommand().get();
  if (command == nullptr) return 0xFF;
  // The reply lands in the request buffer: after a failed read byte 8 is
  // still the request's 0, which reads as no button.
  std::uint8_t report[ISPLdCMD::kReportSize] = {0x00, kReadButtonsCommand, 0x00, 0x05};
  std::uint32_t count = 0;
  command->SendCommand(report);
  command->ReadFile(report, &count);
  return report[8];
}
