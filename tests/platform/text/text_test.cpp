#include "platform/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

class UnicodeText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    platform::InitSystemCodePage();
  }
};

TEST_F(UnicodeText, BytesSurviveTheRoundTripAndShowAsText) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string shown;  // DisplayText
    bool text;          // MultiByteToWide accepts it
  };
  const Case cases[] = {
      {"ascii", "plain.bin", "plain.bin", true},
      {"two, three and four bytes", "\xC2\xB5-\xE2\x82\xAC-\xF0\x9F\x98\x80", "\xC2\xB5-\xE2\x82\xAC-\xF0\x9F\x98\x80", true},
      {"highest character", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", true},
      {"lone byte", "bad\xFF.bin", "bad?.bin", false},
      {"overlong slash", "\xC0\xAF", "??", false},
      {"overlong three bytes", "\xE0\x80\xAF", "???", false},
      {"surrogate", "\xED\xA0\x80", "???", false},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "????", false},
      {"cut short", "a\xE2\x82", "a??", false},
      {"continuation first", "\x80x", "?x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring wide = platform::BytesToWide(c.bytes.c_str());
    EXPECT_EQ(platform::WideToMultiByte(wide), c.bytes);
    EXPECT_EQ(platform::DisplayText(c.bytes), c.shown);
    EXPECT_EQ(platform::MultiByteToWide(c.bytes).empty(), !c.text);
  }
  EXPECT_EQ(platform::MultiByteToWide("\xE2\x82\xAC"), std::wstring(1, L'\x20AC'));
  // A lone surrogate made by the program itself is no character either.
  EXPECT_EQ(platform::WideToMultiByte(std::wstring(1, static_cast<wchar_t>(0xD800))), "");
}

}  // namespace
