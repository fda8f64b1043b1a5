// The "PAUSE" prompt, the same on every system: Windows' own text, then one key.
#include <cstdio>

#include "platform/console.h"
#include "platform/recording.h"

namespace platform {

void Pause() {
  static const char kPrompt[] = "Press any key to continue . . . ";
  std::fputs(kPrompt, stdout);
  std::fflush(stdout);
  RecordConsoleText(kPrompt);
  RecordConsoleKey(ReadKey());
  std::fputs("\n", stdout);
  std::fflush(stdout);
  RecordConsoleText("\n");
}

}  // namespace platform
