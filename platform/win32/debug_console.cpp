#include <windows.h>

#include "platform/debug_console.h"

namespace platform {
namespace {

class Win32DebugConsole final : public DebugConsoleOutput {
 public:
  explicit Win32DebugConsole(HANDLE output) : output_(output) {}
  ~Win32DebugConsole() override {
    ::FreeConsole();
    ::CloseHandle(output_);
  }

  void Write(const std::string& text) override {
    DWORD written = 0;
    ::WriteConsoleA(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }
  void Write(const std::wstring& text) override {
    DWORD written = 0;
    ::WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  }

  std::uint16_t SetAttribute(std::uint16_t attribute) override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const std::uint16_t previous = ::GetConsoleScreenBufferInfo(output_, &info) ? info.wAttributes : 7;
    ::SetConsoleTextAttribute(output_, attribute);
    return previous;
  }

 private:
  HANDLE output_;
};

}  // namespace

std::unique_ptr<DebugConsoleOutput> DebugConsoleOutput::Open() {
  ::AllocConsole();  // fails harmlessly when the process has a console already
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (output == nullptr || output == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32DebugConsole>(output);
}

}  // namespace platform
