// The program's one reading of integers typed by people: command-line values,
// INI values and the auto-update settings all go through it.
#pragma once

#include <cstdint>
#include <string>

// Reads text as a 32-bit integer: optional leading blanks (space or tab),
// optional sign, then either decimal digits whose value fits a signed 32-bit
// integer, or a hexadecimal prefix ("$", "x", "X", "0x", "0X") and one to
// eight hexadecimal digits of either case. Eight digits with the top bit set
// wrap to negative. A sign before a hexadecimal number negates the 32-bit
// pattern, wrapping the same way ("-$10" is -16, "-$FFFFFFFF" is 1).
// Anything else, an empty text or trailing characters included, fails and
// leaves value untouched.
bool TryStrToInt(const std::string& text, int32_t& value);

// TryStrToInt, giving def when the text does not convert.
int32_t StrToIntDef(const std::string& text, int32_t def);
