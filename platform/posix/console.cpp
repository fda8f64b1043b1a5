// Terminal backend: Windows attributes become ANSI SGR sequences, the cursor
// is ESC[?25l/h, the input mode is a termios setting restored exactly, and
// the control handler ignores SIGINT and SIGQUIT while it is installed.
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/console.h"
#include "signal_cleanup.h"

namespace platform {
namespace {

std::atomic<std::uint16_t> g_LastAttribute{7};

std::mutex g_InputLock;
bool g_HaveSavedTermios = false;
struct termios g_SavedTermios {};

// What a termination signal must undo: the terminal mode to bring back (set
// before the flag), a hidden cursor. The colour is g_LastAttribute.
struct termios g_ModeToRestore {};
std::atomic<bool> g_ModeChanged{false};
std::atomic<bool> g_CursorHidden{false};

void NoteModeChanged(const struct termios& original) {
  g_ModeChanged.store(false);
  g_ModeToRestore = original;
  g_ModeChanged.store(true);
}

std::mutex g_SignalLock;
bool g_SignalsIgnored = false;
struct sigaction g_OldInt {};
struct sigaction g_OldQuit {};

bool IsTerminal(ConsoleHandle handle) {
  return handle >= 0 && handle <= 0x7fffffff && ::isatty(static_cast<int>(handle)) == 1;
}

// Escape sequences for standard output go through stdout itself so they stay
// in order with the printf text around them.
void WriteControl(ConsoleHandle output, const std::string& text) {
  if (output == STDOUT_FILENO) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(static_cast<int>(output), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// Windows colour bits are blue 1, green 2, red 4; ANSI's are red 1, green 2, blue 4.
int AnsiColour(unsigned nibble) { return ((nibble & 4) ? 1 : 0) | (nibble & 2) | ((nibble & 1) ? 4 : 0); }

// Attribute 7 is the normal text: the terminal's own default colours. A black
// background likewise stays the terminal's default background.
std::string AttributeToSgr(std::uint16_t attribute) {
  if ((attribute & 0xff) == 7) return "\033[0m";
  unsigned fg = attribute & 0x0f;
  unsigned bg = (attribute >> 4) & 0x0f;
  std::string sgr = "\033[0;" + std::to_string(((fg & 8) ? 90 : 30) + AnsiColour(fg));
  if (bg != 0) sgr += ";" + std::to_string(((bg & 8) ? 100 : 40) + AnsiColour(bg));
  return sgr + "m";
}

// A byte read ahead that did not belong to the key before it.
int g_PendingByte = -1;

ssize_t ReadKeyByte(int fd, unsigned char& c) {
  if (g_PendingByte >= 0) {
    c = static_cast<unsigned char>(g_PendingByte);
    g_PendingByte = -1;
    return 1;
  }
  ssize_t n;
  do {
    n = ::read(fd, &c, 1);
  } while (n < 0 && errno == EINTR);
  return n;
}

// One key press types one character, several bytes in UTF-8; the rest of the
// sequence arrives with its first byte. Returns the character's code, or the
// first byte alone when the sequence is broken (a byte that starts the next
// key is kept for it).
int ReadRestOfCharacter(int fd, unsigned char lead) {
  const int length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
  std::uint32_t code = lead & (lead >= 0xf0 ? 0x07u : lead >= 0xe0 ? 0x0fu : 0x1fu);
  for (int i = 1; i < length; ++i) {
    pollfd ready{fd, POLLIN, 0};
    int r;
    do {
      r = ::poll(&ready, 1, 100);
    } while (r < 0 && errno == EINTR);
    unsigned char c = 0;
    if (r != 1 || ReadKeyByte(fd, c) != 1) return lead;
    if ((c & 0xc0) != 0x80) {
      g_PendingByte = c;
      return lead;
    }
    code = (code << 6) | (c & 0x3fu);
  }
  // Overlong forms, surrogates and codes past U+10FFFF are no characters.
  const std::uint32_t least = length == 2 ? 0x80u : length == 3 ? 0x800u : 0x10000u;
  if (code < least || code > 0x10ffffu || (code >= 0xd800u && code <= 0xdfffu)) return lead;
  return static_cast<int>(code);
}

}  // namespace

ConsoleHandle GetStdOutputHandle() { return STDOUT_FILENO; }
ConsoleHandle GetStdInputHandle() { return STDIN_FILENO; }

bool GetTextAttribute(ConsoleHandle output, std::uint16_t& attribute) {
  if (!IsTerminal(output)) return false;
  attribute = g_LastAttribute.load();
  return true;
}

bool SetTextAttribute(ConsoleHandle output, std::uint16_t attribute) {
  if (!IsTerminal(output)) return false;
  g_LastAttribute.store(attribute);
  WriteControl(output, AttributeToSgr(attribute));
  return true;
}

bool SetCursorInfo(ConsoleHandle output, std::uint32_t /*size*/, bool visible) {
  if (!IsTerminal(output)) return false;
  if (output == STDOUT_FILENO) g_CursorHidden.store(!visible);
  WriteControl(output, visible ? "\033[?25h" : "\033[?25l");
  return true;
}

bool SaveInputMode(ConsoleHandle input, std::uint32_t& mode) {
  if (!IsTerminal(input)) return false;
  struct termios current {};
  if (::tcgetattr(static_cast<int>(input), &current) != 0) return false;
  std::lock_guard<std::mutex> lock(g_InputLock);
  g_SavedTermios = current;
  g_HaveSavedTermios = true;
  // The Windows bits that describe the same behaviour: processed, line, echo.
  mode = ((current.c_lflag & ISIG) ? 0x1u : 0u) | ((current.c_lflag & ICANON) ? 0x2u : 0u) |
         ((current.c_lflag & ECHO) ? 0x4u : 0u);
  return true;
}

bool SetRestrictedInputMode(ConsoleHandle input, std::uint32_t /*savedMode*/) {
  std::lock_guard<std::mutex> lock(g_InputLock);
  if (!g_HaveSavedTermios || !IsTerminal(input)) return false;
  struct termios raw = g_SavedTermios;
  // Keys arrive one at a time, unechoed, Ctrl+C as a byte; output processing
  // stays so that "\n" still starts a new line.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHOE | ECHOK | ECHONL | ISIG | IEXTEN));
  raw.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (input == STDIN_FILENO) NoteModeChanged(g_SavedTermios);
  return ::tcsetattr(static_cast<int>(input), TCSANOW, &raw) == 0;
}

bool RestoreInputMode(ConsoleHandle input, std::uint32_t /*savedMode*/) {
  std::lock_guard<std::mutex> lock(g_InputLock);
  if (!g_HaveSavedTermios || !IsTerminal(input)) return false;
  const bool restored = ::tcsetattr(static_cast<int>(input), TCSANOW, &g_SavedTermios) == 0;
  if (restored && input == STDIN_FILENO) g_ModeChanged.store(false);
  return restored;
}

bool SetControlHandler(ControlHandler /*handler*/, bool add) {
  std::lock_guard<std::mutex> lock(g_SignalLock);
  if (add) {
    if (g_SignalsIgnored) return true;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGINT, &ignore, &g_OldInt) != 0) return false;
    if (::sigaction(SIGQUIT, &ignore, &g_OldQuit) != 0) {
      ::sigaction(SIGINT, &g_OldInt, nullptr);
      return false;
    }
    g_SignalsIgnored = true;
    return true;
  }
  if (!g_SignalsIgnored) return false;
  ::sigaction(SIGINT, &g_OldInt, nullptr);
  ::sigaction(SIGQUIT, &g_OldQuit, nullptr);
  g_SignalsIgnored = false;
  return true;
}

// A terminal has no window menu or window of its own to hide.
bool SetCloseItemEnabled(bool /*enabled*/) { return false; }
bool ShowConsoleWindow(bool /*visible*/) { return false; }

void ClearScreen() {
  std::fflush(stdout);
  if (!IsTerminal(STDOUT_FILENO)) return;
  WriteControl(STDOUT_FILENO, "\033[H\033[2J\033[3J");
}

int ReadKey() {
  std::fflush(stdout);
  int fd = STDIN_FILENO;
  bool terminal = IsTerminal(fd);
  struct termios before {};
  bool changed = false;
  // Outside the lock-down the mode to bring back after a signal is this one.
  const bool noteMode = !g_ModeChanged.load();
  if (terminal && ::tcgetattr(fd, &before) == 0) {
    if (noteMode) NoteModeChanged(before);
    struct termios keyMode = before;
    keyMode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ECHOE | ECHOK | ECHONL));
    keyMode.c_cc[VMIN] = 1;
    keyMode.c_cc[VTIME] = 0;
    changed = ::tcsetattr(fd, TCSANOW, &keyMode) == 0;
  }
  unsigned char c = 0;
  ssize_t n = ReadKeyByte(fd, c);
  int key = n == 1 ? c : -1;
  if (n == 1 && c >= 0xc2 && c <= 0xf4) key = ReadRestOfCharacter(fd, c);
  if (n == 1 && c == 0x1b && terminal) {
    // The rest of an escape sequence belongs to the same key.
    struct termios drain {};
    if (::tcgetattr(fd, &drain) == 0) {
      struct termios quick = drain;
      quick.c_cc[VMIN] = 0;
      quick.c_cc[VTIME] = 1;
      if (::tcsetattr(fd, TCSANOW, &quick) == 0) {
        unsigned char rest[16];
        while (::read(fd, rest, sizeof rest) > 0) {
        }
        ::tcsetattr(fd, TCSANOW, &drain);
      }
    }
  }
  if (changed) ::tcsetattr(fd, TCSANOW, &before);
  if (noteMode) g_ModeChanged.store(false);
  return key;
}

namespace signal_cleanup {

void RestoreConsole() {
  if (g_ModeChanged.load()) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_ModeToRestore);
  if (!IsTerminal(STDOUT_FILENO)) return;
  char text[16];
  std::size_t length = 0;
  auto add = [&](const char* part) {
    for (; *part != '\0'; ++part) text[length++] = *part;
  };
  if (g_CursorHidden.load()) add("\033[?25h");
  if ((g_LastAttribute.load() & 0xff) != 7) add("\033[0m");
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::write(STDOUT_FILENO, text + done, length - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace signal_cleanup

}  // namespace platform
