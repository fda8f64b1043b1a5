#include <windows.h>

#include "platform/command_line.h"

namespace platform {

std::string GetProcessCommandLine(int /*argc*/, char** /*argv*/) {
  const char* line = ::GetCommandLineA();
  return line != nullptr ? std::string(line) : std::string();
}

}  // namespace platform
