// Conversions to and from one given code page; the public text functions use
// the system's ANSI code page. Tests use these to try code pages that the
// machine running them is not set to (UTF-8 as the system code page above all).
#pragma once

#include <string>

namespace platform::win32 {

// Wide text to the code page, terminator excluded. False (and "") when a
// character has no equivalent there or the system refuses the conversion.
bool WideToCodePage(unsigned codePage, const wchar_t* text, std::string& out);

// Text of the code page to wide text; false (and L"") when it is not text there.
bool CodePageToWide(unsigned codePage, const char* text, std::wstring& out);

}  // namespace platform::win32
