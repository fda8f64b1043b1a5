// The TlvISP command line: options into RunOptions.
#pragma once

#include <string>

#include "frontend/run_options.h"

// Reads argv[1..argc-1] into options. Prints "*** Arguments Fail ***" (in
// red) when an option was rejected and then returns false; otherwise returns
// whether the command line asks for work. /AUTO looks for UpdateFW.ini in
// the program's folder.
bool ParseCommandLine(int argc, char** argv, RunOptions& options);

// The same with the folder /AUTO looks in (trailing separator included).
bool ParseCommandLine(int argc, char** argv, RunOptions& options, const std::string& programFolder);

// The command line's notion of upper case: ASCII letters only.
std::string UpperCase(const std::string& text);

// A "hex word": hexadecimal digits with or without a "0x" prefix, read as
// a 32-bit integer; def when the text is not one.
int32_t HexWordDef(const std::string& text, int32_t def);
