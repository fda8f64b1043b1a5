#include <cstdio>

#include "platform/console.h"
#include "platform/dialog.h"

namespace platform {
namespace {

// No desktop to put a window on: the text goes to standard output in the
// error colour.
class ConsoleDialogs final : public Dialogs {
 public:
  void ShowError(const std::string& text) override {
    const ConsoleHandle out = GetStdOutputHandle();
    std::fflush(stdout);
    SetTextAttribute(out, 12);
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    SetTextAttribute(out, 7);
    std::fputs("\n", stdout);
    std::fflush(stdout);
  }
};

}  // namespace

Dialogs& SystemDialogs() {
  static ConsoleDialogs dialogs;
  return dialogs;
}

}  // namespace platform
