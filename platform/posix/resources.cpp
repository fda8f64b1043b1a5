#include "platform/resources.h"

namespace platform {

bool FindProgramData(const char*, const std::uint8_t*& data, std::size_t& size) {
  data = nullptr;
  size = 0;
  return false;
}

}  // namespace platform
