// The console the operator sees: colours, the lock-down while a run is in
// progress, the aligned status line and the front end's fixed texts.
#pragma once

#include <cstdint>
#include <string>

#include "common/console_text.h"

// One per process (GetConsole). Creating it records the standard handles and
// the current input mode, which RestrictConsoleInput(false) brings back.
class TConsole {
 public:
  TConsole();
  virtual ~TConsole();
  TConsole(const TConsole&) = delete;
  TConsole& operator=(const TConsole&) = delete;
};

// The single TConsole, created on first use.
TConsole* GetConsole();
// Destroys the single TConsole if it exists and forgets it.
void FreeConsoleObject();

// false: Ctrl+C / Ctrl+Break are ignored and the window's Close item is grey;
// true: both restored.
void SetCloseEnabled(bool enabled);
// The control handler installed while Close is disabled: every event is handled.
bool IgnoreControlEvent(std::uint32_t controlEvent);
// Full-height cursor, shown or hidden.
void SetCursorVisible(bool visible);
// true: raw input without echo; false: the input mode saved by TConsole.
// Returns the saved input mode.
std::uint32_t RestrictConsoleInput(bool restrict);
// Hides (true) or shows (false) the console window.
void SetConsoleWindowHidden(bool hidden);

class TFileVersion;

// The program's own version, "major.minor.release[.build]" ("0.0.0"
// without a version block).
std::string GetVersionText();
// The same text for any version block.
std::string GetVersionText(const TFileVersion& version);

// The banner with the program's own version (arguments ignored).
void PrintBanner(int argc, char** argv);
// The banner with the given version text.
void PrintBannerText(const std::string& versionText);
void PrintUsage();

// The console's "cls" and "PAUSE", done without starting a shell.
void ClearConsole();
void PauseConsole();
