#include "lighting/lighting_commands.h"

// Not built yet: sends nothing.
bool SetLightingMode(std::uint8_t /*mode*/, const std::uint8_t /*colour*/[3], std::uint8_t /*param*/,
                     std::uint8_t /*allZones*/) {
  return true;
}
