#include <unistd.h>

#include <cstdio>

#include "platform/debug_console.h"
#include "platform/text.h"

namespace platform {
namespace {

// Windows colour bits (blue 1, green 2, red 4) to the ANSI colour index.
int AnsiColour(unsigned bits) { return ((bits & 4) ? 1 : 0) | ((bits & 2) ? 2 : 0) | ((bits & 1) ? 4 : 0); }

class PosixDebugConsole final : public DebugConsoleOutput {
 public:
  PosixDebugConsole() : terminal_(::isatty(STDOUT_FILENO) == 1) {}

  void Write(const std::string& text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }
  void Write(const std::wstring& text) override { Write(WideToMultiByte(text)); }

  std::uint16_t SetAttribute(std::uint16_t attribute) override {
    const std::uint16_t previous = attribute_;
    attribute_ = attribute;
    if (terminal_) {
      if (attribute == 7) {
        std::fputs("\x1b[0m", stdout);
      } else {
        const int fg = ((attribute & 8) ? 90 : 30) + AnsiColour(attribute & 7);
        const int bg = (attribute & 0xF0) == 0 ? 49 : ((attribute & 0x80) ? 100 : 40) + AnsiColour((attribute >> 4) & 7);
        std::fprintf(stdout, "\x1b[0;%d;%dm", fg, bg);
      }
      std::fflush(stdout);
    }
    return previous;
  }

 private:
  bool terminal_;
  std::uint16_t attribute_ = 7;
};

}  // namespace

std::unique_ptr<DebugConsoleOutput> DebugConsoleOutput::Open() { return std::make_unique<PosixDebugConsole>(); }

}  // namespace platform
