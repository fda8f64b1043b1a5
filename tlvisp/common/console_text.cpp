#include "common/console_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/console.h"

int SetTextColour(int attribute) {
  platform::ConsoleHandle output = platform::GetStdOutputHandle();
  if (output == platform::kInvalidConsoleHandle) return 7;
  std::uint16_t previous = 0;
  bool known = platform::GetTextAttribute(output, previous);
  platform::SetTextAttribute(output, static_cast<std::uint16_t>(attribute));
  if (!known || attribute == 0) return 7;
  return previous;
}

void PrintStatusLine(const std::string& label, const std::string& value, int colour) {
  // snprintf cuts a label too long for the buffer instead of overrunning it.
  char prefix[128];
  std::memset(prefix, 0, sizeof prefix);
  std::snprintf(prefix, sizeof prefix, "%-25s         [ ", label.c_str());
  SetTextColour(7);
  std::printf("%s", prefix);
  SetTextColour(colour);
  std::printf("%s", value.c_str());
  SetTextColour(7);
  std::printf(" ]\n");
}
