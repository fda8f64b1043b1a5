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
  std::printf("%s", kRule);
  std::printf("           Talvik LED Test Tool v%s %s\n", versionText.c_str(), "Built: 20210302");
  std::printf("        Copyright (C) 2021 Talvik Technology Co., Ltd. All rights reserved.\n");
  std::printf("%s", kRule);
  SetTextColour(7);
}

void PrintUsage() {
  SetTextColour(15);
  std::printf("Usage:\n");
  SetTextColour(7);
  std::printf("  TlvISP.exe <command> [options]\n");
  std::printf("\n");
  SetTextColour(15);
  std::printf("Commands\n");
  std::printf("------------------\n");
  SetTextColour(7);
  std::printf("   /UA <file>                Update APROM with specific file (.bin)\n");
  std::printf("   /UL <file>                Update LDROM with specific file (.bin)\n");
  std::printf("   /UD <file>                Update data flash with specific file (.bin)\n");
  std::printf("   /UC <cfg0> <cfg1>         Update Config\n");
  std::printf("   /BS <opt>                 Reboot\n");
  std::printf("                             (Default 0 - Reset, 1 - LDROM, 2 - APROM)\n");
  std::printf("   /E  <all | aprom | data>  Erase APROM and data flash\n");
  std::printf("   /I  <interface>           Interface\n");
  std::printf("                             (Default 0 - USB, 1 - I2C, 2 - ADL_I2C_OEM, 3 - ADL_I2C_OEM3)\n");
  std::printf("   /ID                       Specify an USB Device ID\n");
  std::printf("   /INFO                     Display information\n");
  std::printf("   /?                        Usage help\n");
  std::printf("\n");
  SetTextColour(15);
  std::printf("Example\n");
  std::printf("------------------\n");
  SetTextColour(7);
  std::printf("Update APROM through USB\n");
  std::printf("  TlvISP.exe /UA APROM.bin\n\n");
  std::printf("Update APROM through ADL_I2C\n");
  std::printf("  TlvISP.exe /UA APROM.bin /I 2\n\n");
  std::printf("Update APROM and data flash\n");
  std::printf("  TlvISP.exe /UA APROM.bin /UD DATA.bin\n\n");
  std::printf("Update config\n");
  std::printf("  TlvISP.exe /UC FFFFFF7F 000FFFFF\n\n");
  std::printf("Erase all\n");
  std::printf("  TlvISP.exe /E\n");
}

void ClearConsole() { platform::ClearScreen(); }

void PauseConsole() { platform::Pause(); }
