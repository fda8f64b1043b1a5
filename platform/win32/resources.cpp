#include <windows.h>

#include "platform/resources.h"

namespace platform {

bool FindProgramData(const char* name, const std::uint8_t*& data, std::size_t& size) {
  data = nullptr;
  size = 0;
  HRSRC info = ::FindResourceA(nullptr, name, MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (info == nullptr) return false;
  HGLOBAL loaded = ::LoadResource(nullptr, info);
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  const DWORD length = ::SizeofResource(nullptr, info);
  if (bytes == nullptr || length == 0) return false;
  data = static_cast<const std::uint8_t*>(bytes);
  size = length;
  return true;
}

}  // namespace platform
