// Windows console backend. Every call may fail (no console, redirected
// handles); failures are reported and otherwise ignored.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "platform/console.h"

namespace platform {
namespace {

std::atomic<ControlHandler> g_Handler{nullptr};

BOOL WINAPI ControlTrampoline(DWORD controlEvent) {
  ControlHandler handler = g_Handler.load();
  return handler != nullptr && handler(controlEvent) ? TRUE : FALSE;
}

HANDLE ToHandle(ConsoleHandle handle) { return reinterpret_cast<HANDLE>(handle); }

ConsoleHandle FromHandle(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return kInvalidConsoleHandle;
  return reinterpret_cast<ConsoleHandle>(handle);
}

bool IsModifier(WORD key) {
  return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL || key == VK_NUMLOCK ||
         key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN;
}

}  // namespace

ConsoleHandle GetStdOutputHandle() { return FromHandle(::GetStdHandle(STD_OUTPUT_HANDLE)); }
ConsoleHandle GetStdInputHandle() { return FromHandle(::GetStdHandle(STD_INPUT_HANDLE)); }

bool GetTextAttribute(ConsoleHandle output, std::uint16_t& attribute) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(ToHandle(output), &info)) return false;
  attribute = info.wAttributes;
  return true;
}

bool SetTextAttribute(ConsoleHandle output, std::uint16_t attribute) {
  // Text still in stdout's buffer belongs to the previous colour.
  std::fflush(stdout);
  return ::SetConsoleTextAttribute(ToHandle(output), attribute) != 0;
}

bool SetCursorInfo(ConsoleHandle output, std::uint32_t size, bool visible) {
  CONSOLE_CURSOR_INFO info;
  info.dwSize = size;
  info.bVisible = visible ? TRUE : FALSE;
  return ::SetConsoleCursorInfo(ToHandle(output), &info) != 0;
}

bool SaveInputMode(ConsoleHandle input, std::uint32_t& mode) {
  DWORD current = 0;
  if (!::GetConsoleMode(ToHandle(input), &current)) return false;
  mode = current;
  return true;
}

bool SetRestrictedInputMode(ConsoleHandle input, std::uint32_t savedMode) {
  return ::SetConsoleMode(ToHandle(input), savedMode & ENABLE_EXTENDED_FLAGS) != 0;
}

bool RestoreInputMode(ConsoleHandle input, std::uint32_t savedMode) {
  return ::SetConsoleMode(ToHandle(input), savedMode) != 0;
}

bool SetControlHandler(ControlHandler handler, bool add) {
  if (add) {
    g_Handler.store(handler);
    return ::SetConsoleCtrlHandler(&ControlTrampoline, TRUE) != 0;
  }
  bool removed = ::SetConsoleCtrlHandler(&ControlTrampoline, FALSE) != 0;
  g_Handler.store(nullptr);
  return removed;
}

bool SetCloseItemEnabled(bool enabled) {
  HWND window = ::GetConsoleWindow();
  if (window == nullptr) return false;
  HMENU menu = ::GetSystemMenu(window, FALSE);
  if (menu != nullptr) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
  return ::DrawMenuBar(window) != 0;
}

bool ShowConsoleWindow(bool visible) {
  HWND window = ::GetConsoleWindow();
  if (window == nullptr) return false;
  ::ShowWindow(window, visible ? SW_SHOW : SW_HIDE);
  return true;
}

void ClearScreen() {
  std::fflush(stdout);
  HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(output, &info)) return;
  DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  COORD home = {0, 0};
  DWORD written = 0;
  ::FillConsoleOutputCharacterA(output, ' ', cells, home, &written);
  ::FillConsoleOutputAttribute(output, info.wAttributes, cells, home, &written);
  ::SetConsoleCursorPosition(output, home);
}

int ReadKey() {
  std::fflush(stdout);
  HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode)) {
    ::SetConsoleMode(input, mode & ENABLE_EXTENDED_FLAGS);
    int key = -1;
    for (;;) {
      INPUT_RECORD record;
      DWORD count = 0;
      if (!::ReadConsoleInputW(input, &record, 1, &count) || count == 0) break;
      if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) continue;
      if (IsModifier(record.Event.KeyEvent.wVirtualKeyCode)) continue;
      key = record.Event.KeyEvent.uChar.UnicodeChar != 0 ? record.Event.KeyEvent.uChar.UnicodeChar
                                                         : record.Event.KeyEvent.wVirtualKeyCode;
      break;
    }
    ::SetConsoleMode(input, mode);
    return key;
  }
  unsigned char c = 0;
  DWORD read = 0;
  if (input == nullptr || input == INVALID_HANDLE_VALUE || !::ReadFile(input, &c, 1, &read, nullptr) ||
      read != 1) {
    return -1;
  }
  return c;
}

}  // namespace platform
