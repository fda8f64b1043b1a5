// The operator's LED tests: the colour test (type the digit that stands on
// the colour the LEDs show) and the button test (press the named button).
#pragma once

#include <cstdint>
#include <map>

#include "lighting/crt_random.h"

class TLumicheck {
 public:
  static constexpr int kColourCount = 4;
  static constexpr int kButtonCount = 5;
  static constexpr int kGlyphRows = 7;

  TLumicheck();
  virtual ~TLumicheck() = default;

  // One colour turn; true when the operator typed the right digit. The
  // colour is shown on the LEDs only on interface 0.
  bool RunColourTest(int iface, int attempts);
  // One button turn; true when the operator pressed the right button.
  bool RunButtonTest(int attempts);
  // Draws this turn's digits and colours and prints the grid.
  void PrepareColourCodes();

  // LED test reports. Without a command layer nothing is sent and the first
  // three return false.
  bool ShowTestColour(std::uint8_t red, std::uint8_t green, std::uint8_t blue);
  bool StartButtonTest();
  bool EndLedTest();
  void ClearButtons();
  // The pressed-button bits; 0 when the reply read failed, 0xFF without a
  // command layer.
  std::uint8_t ReadButtons();

  std::uint8_t UsedColours = 0;  // bit c: colour c was shown in an earlier turn
  std::int32_t ColourDigits[kColourCount];
  std::int32_t ColourSlots[kColourCount];
  std::map<std::int32_t, std::int32_t> ColourToDigit;
  std::int32_t ButtonIndex = 0;

 private:
  // Seeds the generator with the time in seconds plus the process ID.
  void SeedFromClock();
  void ClearSlots();

  TCrtRandom random_;
};

// The process's single TLumicheck, created on the first call.
TLumicheck* GetLumicheck();

// Colour index c: what the LEDs show and the console attribute of its cell.
struct TestColour {
  std::uint8_t red, green, blue;
  int cellAttribute;
};
extern const TestColour kTestColours[TLumicheck::kColourCount];
extern const char* const ButtonNames[TLumicheck::kButtonCount];
// 7 rows of 17 characters for the digits 0..9 and the five buttons.
extern const char* const DigitGlyphs[10][TLumicheck::kGlyphRows];
extern const char* const ButtonGlyphs[TLumicheck::kButtonCount][TLumicheck::kGlyphRows];
