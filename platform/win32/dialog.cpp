#include <windows.h>

#include "platform/dialog.h"

namespace platform {
namespace {

class Win32Dialogs final : public Dialogs {
 public:
  void ShowError(const std::string& text) override {
    ::MessageBoxA(nullptr, text.c_str(), "Error", MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
};

}  // namespace

Dialogs& SystemDialogs() {
  static Win32Dialogs dialogs;
  return dialogs;
}

}  // namespace platform
