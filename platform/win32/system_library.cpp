#include "system_library.h"

#include <string>

namespace platform::win32 {

HMODULE LoadSystemLibrary(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32
  if (HMODULE module = ::LoadLibraryExA(name, nullptr, kSearchSystem32)) return module;
  // Vista and an unpatched Windows 7 refuse the flag as an invalid
  // parameter; a full path into the system folder searches nothing either.
  if (::GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  char folder[MAX_PATH + 1] = {};
  const UINT n = ::GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string path(folder, n);
  path += '\\';
  path += name;
  return ::LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace platform::win32
