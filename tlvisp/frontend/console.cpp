#include "frontend/console.h"

#include <cstdio>
#include <cstring>

#include "common/console_text.h"
#include "hwaccess/file_version.h"
#include "platform/console.h"

namespace {

// Process-wide console state; the handles are fetched on demand so colour and
// cursor calls work before the TConsole exists.
platform::ConsoleHandle g_StdOutput = platform::kInvalidConsoleHandle;
platform::ConsoleHandle g_StdInput = platform::kInvalidConsoleHandle;
std::uint32_t g_SavedInputMode = 0;
TConsole* g_Console = nullptr;

platform::ConsoleHandle StdOutput() {
  if (g_StdOutput == platform::kInvalidConsoleHandle) g_StdOutput = platform::GetStdOutputHandle();
  return g_StdOutput;
}

}  // namespace

TConsole::TConsole() {
  g_StdOutput = platform::GetStdOutputHandle();
  g_StdInput = platform::GetStdInputHandle();
  std::uint32_t mode = 0;
  if (g_StdInput != platform::kInvalidConsoleHandle && platform::SaveInputMode(g_StdInput, mode)) {
    g_SavedInputMode = mode;
  } else {
    g_SavedInputMode = 0;
  }
}

TConsole::~TConsole() = default;

TConsole* GetConsole() {
  if (g_Console == nullptr) g_Console = new TConsole();
  return g_Console;
}

void FreeConsoleObject() {
  delete g_Console;
  g_Console = nullptr;
}

bool IgnoreControlEvent(std::uint32_t /*controlEvent*/) { return true; }

void SetCloseEnabled(bool enabled) {
  platform::SetControlHandler(&IgnoreControlEvent, !enabled);
  platform::SetCloseItemEnabled(enabled);
}

void SetCursorVisible(bool visible) {
  platform::ConsoleHandle output = StdOutput();
  if (output == platform::kInvalidConsoleHandle) return;
  platform::SetCursorInfo(output, 100, visible);
}

std::uint32_t RestrictConsoleInput(bool restrict) {
  if (g_StdInput != platform::kInvalidConsoleHandle) {
    if (restrict) {
      platform::SetRestrictedInputMode(g_StdInput, g_SavedInputMode);
    } else {
      platform::RestoreInputMode(g_StdInput, g_SavedInputMode);
    }
  }
  return g_SavedInputMode;
}

void SetConsoleWindowHidden(bool hidden) { platform::ShowConsoleWindow(!hidden); }

std::string GetVersionText(const TFileVersion& version) {
  char text[32];
  if (version.FileBuild() != 0) {
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", unsigned{version.FileMajor()}, unsigned{version.FileMinor()},
                  unsigned{version.FileRelease()}, unsigned{version.FileBuild()});
  } else {
    std::snprintf(text, sizeof text, "%u.%u.%u", unsigned{version.FileMajor()}, unsigned{version.FileMinor()},
                  unsigned{version.FileRelease()});
  }
  return text;
}

std::string GetVersionText() { return GetVersionText(TFileVersion(GetProgramPath())); }

void PrintBanner(int /*argc*/, char** /*argv*/) { PrintBannerText(GetVersionText()); }

void PrintBannerText(const std::string& versionText) {
  static const char kRule[] = "=================================================================\n";
  SetTextColour(15);
  ConsolePrintf("%s", kRule);
  ConsolePrintf("           Talvik LED Test Tool v%s %s\n", versionText.c_str(), "Built: 20210302");
  ConsolePrintf("        Copyright (C) 2021 Talvik Technology Co., Ltd. All rights reserved.\n");
  ConsolePrintf("%s", kRule);
  SetTextColour(7);
}

void PrintUsage() {
  SetTextColour(15);
  ConsolePrintf("Usage:\n");
  SetTextColour(7);
  ConsolePrintf("  TlvISP.exe <command> [options]\n");
  ConsolePrintf("\n");
  SetTextColour(15);
  ConsolePrintf("Commands\n");
  ConsolePrintf("------------------\n");
  SetTextColour(7);
  ConsolePrintf("   /UA <file>                Update APROM with specific file (.bin)\n");
  ConsolePrintf("   /UL <file>                Update LDROM with specific file (.bin)\n");
  ConsolePrintf("   /UD <file>                Update data flash with specific file (.bin)\n");
  ConsolePrintf("   /UC <cfg0> <cfg1>         Update Config\n");
  ConsolePrintf("   /BS <opt>                 Reboot\n");
  ConsolePrintf("                             (Default 0 - Reset, 1 - LDROM, 2 - APROM)\n");
  ConsolePrintf("   /E  <all | aprom | data>  Erase APROM and data flash\n");
  ConsolePrintf("   /I  <interface>           Interface\n");
  ConsolePrintf("                             (Default 0 - USB, 1 - I2C, 2 - ADL_I2C_OEM, 3 - ADL_I2C_OEM3)\n");
  ConsolePrintf("   /ID                       Specify an USB Device ID\n");
  ConsolePrintf("   /INFO                     Display information\n");
  ConsolePrintf("   /?                        Usage help\n");
  ConsolePrintf("\n");
  SetTextColour(15);
  ConsolePrintf("Example\n");
  ConsolePrintf("------------------\n");
  SetTextColour(7);
  ConsolePrintf("Update APROM through USB\n");
  ConsolePrintf("  TlvISP.exe /UA APROM.bin\n\n");
  ConsolePrintf("Update APROM through ADL_I2C\n");
  ConsolePrintf("  TlvISP.exe /UA APROM.bin /I 2\n\n");
  ConsolePrintf("Update APROM and data flash\n");
  ConsolePrintf("  TlvISP.exe /UA APROM.bin /UD DATA.bin\n\n");
  ConsolePrintf("Update config\n");
  ConsolePrintf("  TlvISP.exe /UC FFFFFF7F 000FFFFF\n\n");
  ConsolePrintf("Erase all\n");
  ConsolePrintf("  TlvISP.exe /E\n");
}

void ClearConsole() { platform::ClearScreen(); }

void PauseConsole() { platform::Pause(); }
