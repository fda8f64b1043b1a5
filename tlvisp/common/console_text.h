// The two console calls every message of the program goes through: the
// text colour and the aligned status line.
#pragma once

#include <string>

#if defined(__GNUC__)
#define TLV_PRINTF_FORMAT __attribute__((format(printf, 1, 2)))
#else
#define TLV_PRINTF_FORMAT
#endif

// Formatted text to standard output, as printf; a run being recorded gets
// the text in its recording too.
int ConsolePrintf(const char* format, ...) TLV_PRINTF_FORMAT;

// Sets the text attribute of standard output (Windows character attribute:
// low nibble foreground, high nibble background). Returns the previous
// attribute, or 7 when there is no console to read it from or attribute is 0
// (0 is still applied).
int SetTextColour(int attribute);

// "label                              [ value ]": only the value in colour.
void PrintStatusLine(const std::string& label, const std::string& value, int colour);
