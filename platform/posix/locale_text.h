// One character at a time between wide text and the system's 8-bit text,
// for the Linux backend's conversions. UTF-8, the usual case, is converted
// here without the C library's locale; any other code set goes through the
// locale that InitSystemCodePage set up.
#pragma once

#include <cstddef>

namespace platform::locale_text {

// Bytes for c into out (room for 8); 0 when c has no equivalent.
std::size_t Encode(wchar_t c, char* out);

// The character at the start of the n bytes at s; returns the bytes it
// takes, 0 when they do not start a whole character.
std::size_t Decode(const char* s, std::size_t n, wchar_t* c);

}  // namespace platform::locale_text
