// The "PAUSE" prompt, the same on every system: Windows' own text, then one key.
#include <cstdio>

#include "platform/console.h"

namespace platform {

void Pause() {
  std::fputs("Press any key to continue . . . ", stdout);
  std::fflush(stdout);
  ReadKey();
  std::fputs("\n", stdout);
  std::fflush(stdout);
}

}  // namespace platform
