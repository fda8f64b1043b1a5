// The text console: attributes, cursor, input mode, control events, the
// console window, clearing and waiting for a key.
#pragma once

#include <cstdint>

namespace platform {

// A standard handle of the console: a HANDLE on Windows, a file descriptor
// elsewhere. kInvalidConsoleHandle when missing.
using ConsoleHandle = std::intptr_t;
inline constexpr ConsoleHandle kInvalidConsoleHandle = -1;

ConsoleHandle GetStdOutputHandle();
ConsoleHandle GetStdInputHandle();

// Character attribute of an output handle (Windows attribute values; on
// other systems the last attribute set, starting at 7). False when the
// handle is not a console.
bool GetTextAttribute(ConsoleHandle output, std::uint16_t& attribute);
// Output already written through stdout comes before the attribute change.
bool SetTextAttribute(ConsoleHandle output, std::uint16_t attribute);

// Cursor size in percent of the cell (1..100) and visibility.
bool SetCursorInfo(ConsoleHandle output, std::uint32_t size, bool visible);

// Reads the input mode of an input handle (Windows console mode bits) and
// remembers everything needed to restore it exactly.
bool SaveInputMode(ConsoleHandle input, std::uint32_t& mode);
// Raw input without echo, derived from the saved mode: Windows keeps only
// the extended-flags bit (0x80) of it.
bool SetRestrictedInputMode(ConsoleHandle input, std::uint32_t savedMode);
// Brings back the mode read by SaveInputMode.
bool RestoreInputMode(ConsoleHandle input, std::uint32_t savedMode);

// Handler for Ctrl+C and friends; returns true when it handled the event.
using ControlHandler = bool (*)(std::uint32_t controlEvent);
// add true installs handler (Ctrl+C, Ctrl+Break and, on POSIX, SIGINT and
// SIGQUIT are then ignored while it is in place); false removes it.
bool SetControlHandler(ControlHandler handler, bool add);

// Greys (false) or enables (true) the Close item of the console window's
// system menu and redraws its menu bar. No window: nothing to do.
bool SetCloseItemEnabled(bool enabled);
// Hides or shows the console window.
bool ShowConsoleWindow(bool visible);

// Clears the console when standard output is one.
void ClearScreen();
// Prints "Press any key to continue . . . ", waits for one key without echo
// (end of input counts as a key) and ends the line.
void Pause();
// Waits for one key without echo; -1 at end of input. A key is one character
// (its code: UTF-16 on Windows, the UTF-8 sequence's code point elsewhere)
// or one escape sequence (0x1B).
int ReadKey();

}  // namespace platform
