#include <windows.h>

#include "platform/dialog.h"

namespace platform {
namespace {

class Win32Dialogs final : public Dialogs {
 public:
  // No owner: the console window may be hidden (/AUTO) or, under Windows
  // Terminal, an invisible stand-in. Topmost and brought to the foreground,
  // so a station where another program has the screen still shows it.
  void ShowError(const std::string& text) override {
    ::MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_SETFOREGROUND | MB_TOPMOST);
  }
};

}  // namespace

Dialogs& SystemDialogs() {
  static Win32Dialogs dialogs;
  return dialogs;
}

}  // namespace platform
