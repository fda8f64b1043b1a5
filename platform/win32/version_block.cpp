#include <windows.h>

#include "platform/version_block.h"

namespace platform {

bool ReadVersionBlock(const std::string& path, std::vector<std::uint8_t>& block) {
  block.clear();
  if (path.empty()) return false;
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeA(path.c_str(), &ignored);
  if (size == 0) return false;
  block.resize(size);
  if (!::GetFileVersionInfoA(path.c_str(), 0, size, block.data())) {
    block.clear();
    return false;
  }
  return true;
}

}  // namespace platform
