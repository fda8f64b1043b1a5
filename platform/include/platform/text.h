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

// Prepares the C runtime so that the conversions above use the system's
// code page (the user's locale on Linux). Call once at program start.
void InitSystemCodePage();

}  // namespace platform
