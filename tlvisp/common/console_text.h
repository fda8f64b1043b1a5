// The two console calls every message of the program goes through: the
// text colour and the aligned status line.
#pragma once

#include <string>

// Sets the text attribute of standard output (Windows character attribute:
// low nibble foreground, high nibble background). Returns the previous
// attribute, or 7 when there is no console to read it from or attribute is 0
// (0 is still applied).
int SetTextColour(int attribute);

// "label                              [ value ]": only the value in colour.
void PrintStatusLine(const std::string& label, const std::string& value, int colour);
