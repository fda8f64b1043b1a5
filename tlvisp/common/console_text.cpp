#include "common/console_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/recording.h"

int ConsolePrintf(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int written = std::vprintf(format, args);
  va_end(args);
  if (written > 0 && platform::CurrentRecording() != nullptr) {
    std::string text(static_cast<std::size_t>(written) + 1, '\0');
    const int formatted = std::vsnprintf(text.data(), text.size(), format, again);
    if (formatted >= 0) {
      text.resize(static_cast<std::size_t>(formatted) < text.size() ? static_cast<std::size_t>(formatted) : text.size() - 1);
      platform::RecordConsoleText(text);
    }
  }
  va_end(again);
  return written;
}

int SetTextColour(int attribute) {
  platform::ConsoleHandle output = platform::GetStdOutputHandle();
  if (output == platform::kInvalidConsoleHandle) return 7;
  std::uint16_t previous = 0;
  bool known = platform::GetTextAttribute(output, previous);
  platform::SetTextAttribute(output, static_cast<std::uint16_t>(attribute));
  platform::RecordConsoleColour(attribute);
  if (!known || attribute == 0) return 7;
  return previous;
}

void PrintStatusLine(const std::string& label, const std::string& value, int colour) {
  // snprintf cuts a label too long for the buffer instead of overrunning it.
  char prefix[128];
  std::memset(prefix, 0, sizeof prefix);
  std::snprintf(prefix, sizeof prefix, "%-25s         [ ", label.c_str());
  SetTextColour(7);
  ConsolePrintf("%s", prefix);
  SetTextColour(colour);
  ConsolePrintf("%s", value.c_str());
  SetTextColour(7);
  ConsolePrintf(" ]\n");
}
