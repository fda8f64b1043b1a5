// Conversions through given code pages, UTF-8 among them: a machine set to
// "Use Unicode UTF-8 for worldwide language support" has 65001 as its ANSI
// code page, which wine's prefixes never have. wine also accepts for UTF-8
// the flags and default-character arguments that Windows refuses there, so
// WideCharToMultiByte is held to Windows' rules for the whole test.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "../import_hook.h"
#include "code_page_text.h"
#include "platform/text.h"

namespace {

using platform::win32::CodePageToWide;
using platform::win32::WideToCodePage;

using WideToMultiFn = int(WINAPI*)(UINT, DWORD, LPCWCH, int, LPSTR, int, LPCCH, LPBOOL);
WideToMultiFn g_real = nullptr;

// Windows: UTF-8 (and UTF-7) take no default character, UTF-8 no flag but
// WC_ERR_INVALID_CHARS; the flag-less code pages take no flag at all.
int WINAPI AsWindows(UINT page, DWORD flags, LPCWCH text, int length, LPSTR out, int size, LPCCH defaultChar,
                     LPBOOL usedDefault) {
  const bool flagless = page == 42 || page == CP_UTF7 || (page >= 50220 && page <= 50229) ||
                        (page >= 57002 && page <= 57011);
  const bool refused = (page == CP_UTF8 && (flags & ~static_cast<DWORD>(WC_ERR_INVALID_CHARS)) != 0) ||
                       (flagless && flags != 0) ||
                       ((page == CP_UTF8 || page == CP_UTF7) && (defaultChar != nullptr || usedDefault != nullptr));
  if (refused) {
    ::SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  return g_real(page, flags, text, length, out, size, defaultChar, usedDefault);
}

class CodePageText : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    g_real = reinterpret_cast<WideToMultiFn>(
        testing_support::ReplaceImport("kernel32.dll", "WideCharToMultiByte", reinterpret_cast<void*>(&AsWindows)));
    ASSERT_NE(g_real, nullptr) << "the program imports no WideCharToMultiByte";
  }
  static void TearDownTestSuite() {
    testing_support::ReplaceImport("kernel32.dll", "WideCharToMultiByte", reinterpret_cast<void*>(g_real));
  }
};

TEST_F(CodePageText, EveryCodePageConvertsWhatItHoldsAndRefusesTheRest) {
  struct Case {
    const char* name;
    unsigned codePage;
    const wchar_t* wide;
    bool converts;
    std::string bytes;
  };
  const Case cases[] = {
      {"UTF-8: plain file name", 65001, L"plain.bin", true, "plain.bin"},
      {"UTF-8: euro sign and CJK", 65001, L"\u20AC\u4E2D.bin", true, "\xE2\x82\xAC\xE4\xB8\xAD.bin"},
      {"UTF-8: character beyond the BMP", 65001, L"\U0001F600", true, "\xF0\x9F\x98\x80"},
      {"UTF-8: lone surrogate", 65001, L"a\xD800.bin", false, ""},
      {"1252: plain file name", 1252, L"plain.bin", true, "plain.bin"},
      {"1252: euro sign", 1252, L"\u20AC.bin", true, "\x80.bin"},
      {"1252: CJK has no equivalent", 1252, L"\u4E2D.bin", false, ""},
      {"1252: no best fit (alpha is not a)", 1252, L"\u03B1.bin", false, ""},
      {"932: CJK", 932, L"\u4E2D", true, "\x92\x86"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = "stale";
    EXPECT_EQ(WideToCodePage(c.codePage, c.wide, bytes), c.converts);
    EXPECT_EQ(bytes, c.bytes);
    if (!c.converts) continue;
    std::wstring back = L"stale";
    EXPECT_TRUE(CodePageToWide(c.codePage, c.bytes.c_str(), back));
    EXPECT_EQ(back, c.wide);
  }
}

TEST_F(CodePageText, InvalidUtf8IsNoText) {
  std::wstring wide = L"stale";
  EXPECT_FALSE(CodePageToWide(65001, "bad\xFF.bin", wide));
  EXPECT_EQ(wide, L"");
}

// The system code page of the machine running this: whatever it is, plain
// ASCII names convert both ways.
TEST_F(CodePageText, SystemCodePageKeepsAsciiNames) {
  EXPECT_EQ(platform::WideToMultiByte(std::wstring(L"image.bin")), "image.bin");
  char buffer[10];
  EXPECT_TRUE(platform::WideToMultiByte(L"image.bin", buffer, sizeof buffer));
  EXPECT_FALSE(platform::WideToMultiByte(L"image.bin2", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(platform::MultiByteToWide("image.bin"), L"image.bin");
}

}  // namespace
