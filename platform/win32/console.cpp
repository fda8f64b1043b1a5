// Windows console backend. Every call may fail (no console, redirected
// handles); failures are reported and otherwise ignored.
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "console_restore.h"
#include "platform/console.h"

namespace platform {
namespace {

std::atomic<ControlHandler> g_Handler{nullptr};

// What a control event's clean end must bring back, noted as it changes.
std::atomic<HANDLE> g_AttributeOutput{nullptr};
std::atomic<std::uint16_t> g_LastAttribute{7};
std::atomic<HANDLE> g_CursorOutput{nullptr};
std::atomic<DWORD> g_CursorSize{25};
std::atomic<bool> g_CursorHidden{false};
std::atomic<HANDLE> g_ModeInput{nullptr};
std::atomic<DWORD> g_ModeToRestore{0};
std::atomic<bool> g_ModeChanged{false};
std::atomic<bool> g_CloseGreyed{false};

// Ctrl+C and Ctrl+Break go to the handler. Closing the console (its window,
// a Windows Terminal tab, "End task"), signing off and shutting down do not:
// Windows ends the process after those whatever a handler answers, so they
// pass on to the clean end of EndCleanlyOnTermination.
BOOL WINAPI ControlTrampoline(DWORD controlEvent) {
  if (controlEvent != CTRL_C_EVENT && controlEvent != CTRL_BREAK_EVENT) return FALSE;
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
  if (!::SetConsoleTextAttribute(ToHandle(output), attribute)) return false;
  g_AttributeOutput.store(ToHandle(output));
  g_LastAttribute.store(attribute);
  return true;
}

bool SetCursorInfo(ConsoleHandle output, std::uint32_t size, bool visible) {
  CONSOLE_CURSOR_INFO info;
  info.dwSize = size;
  info.bVisible = visible ? TRUE : FALSE;
  if (!::SetConsoleCursorInfo(ToHandle(output), &info)) return false;
  g_CursorOutput.store(ToHandle(output));
  g_CursorSize.store(size);
  g_CursorHidden.store(!visible);
  return true;
}

bool SaveInputMode(ConsoleHandle input, std::uint32_t& mode) {
  DWORD current = 0;
  if (!::GetConsoleMode(ToHandle(input), &current)) return false;
  mode = current;
  return true;
}

bool SetRestrictedInputMode(ConsoleHandle input, std::uint32_t savedMode) {
  g_ModeInput.store(ToHandle(input));
  g_ModeToRestore.store(savedMode);
  g_ModeChanged.store(true);
  return ::SetConsoleMode(ToHandle(input), savedMode & ENABLE_EXTENDED_FLAGS) != 0;
}

bool RestoreInputMode(ConsoleHandle input, std::uint32_t savedMode) {
  g_ModeChanged.store(false);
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
  g_CloseGreyed.store(!enabled && menu != nullptr);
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
    // Outside the lock-down the mode to bring back after a control event is this one.
    const bool noteMode = !g_ModeChanged.load();
    if (noteMode) {
      g_ModeInput.store(input);
      g_ModeToRestore.store(mode);
      g_ModeChanged.store(true);
    }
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
    if (noteMode) g_ModeChanged.store(false);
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

namespace win32 {

void RestoreConsoleAtTermination() {
  if (g_ModeChanged.load()) ::SetConsoleMode(g_ModeInput.load(), g_ModeToRestore.load());
  if (g_CursorHidden.load()) {
    CONSOLE_CURSOR_INFO info;
    info.dwSize = g_CursorSize.load();
    info.bVisible = TRUE;
    ::SetConsoleCursorInfo(g_CursorOutput.load(), &info);
  }
  if ((g_LastAttribute.load() & 0xff) != 7) ::SetConsoleTextAttribute(g_AttributeOutput.load(), 7);
  if (g_CloseGreyed.load()) {
    // A classic console window outlives us when a shell shares it.
    HWND window = ::GetConsoleWindow();
    HMENU menu = window != nullptr ? ::GetSystemMenu(window, FALSE) : nullptr;
    if (menu != nullptr) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  }
}

}  // namespace win32

}  // namespace platform
