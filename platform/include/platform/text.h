// Conversions between the program's wide text and the system's 8-bit code page.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Converts wide text to the system's multibyte code page into buffer (size
// bytes, terminator included). False when a character has no equivalent or
// the result does not fit; buffer then holds an empty string.
bool WideToMultiByte(const wchar_t* text, char* buffer, std::size_t size);

// The same without a size bound; "" when the text does not convert.
std::string WideToMultiByte(const std::wstring& text);

// Multibyte text of the system code page to wide text ("" when invalid).
std::wstring MultiByteToWide(const std::string& text);

// 8-bit text as it can be shown: bytes that are not text in the system code
// page become '?'.
std::string DisplayText(const std::string& bytes);

#ifndef _WIN32
// Program arguments on Linux are bytes that need not be text in the locale.
// BytesToWide keeps every byte: one that is not part of a character becomes
// a code point that no text holds, which WideToMultiByte turns back into the
// byte, so a name from the command line still names the same file. Wide
// output shows such a byte as '?'.
std::wstring BytesToWide(const char* bytes);
#endif

// Prepares the C runtime so that the conversions above use the system's
// code page (the user's locale on Linux). Call once at program start.
void InitSystemCodePage();

}  // namespace platform
