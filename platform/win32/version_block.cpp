#include <windows.h>

#include "platform/version_block.h"
#include "system_library.h"

namespace platform {

namespace {

using GetFileVersionInfoSizeAFn = DWORD(WINAPI*)(LPCSTR file, LPDWORD handle);
using GetFileVersionInfoAFn = BOOL(WINAPI*)(LPCSTR file, DWORD handle, DWORD size, LPVOID data);

// version.dll is not one of the system's known libraries: linked in, the
// loader would take a copy from the program's folder before any of our code
// runs. It is loaded from the system folder on first use and stays loaded.
struct VersionLibrary {
  VersionLibrary() {
    HMODULE library = win32::LoadSystemLibrary("version.dll");
    if (library == nullptr) return;
    size = reinterpret_cast<GetFileVersionInfoSizeAFn>(
        reinterpret_cast<void*>(::GetProcAddress(library, "GetFileVersionInfoSizeA")));
    info = reinterpret_cast<GetFileVersionInfoAFn>(
        reinterpret_cast<void*>(::GetProcAddress(library, "GetFileVersionInfoA")));
  }
  GetFileVersionInfoSizeAFn size = nullptr;
  GetFileVersionInfoAFn info = nullptr;
};

const VersionLibrary& Version() {
  static const VersionLibrary library;
  return library;
}

}  // namespace

bool ReadVersionBlock(const std::string& path, std::vector<std::uint8_t>& block) {
  block.clear();
  if (path.empty()) return false;
  const VersionLibrary& version = Version();
  if (version.size == nullptr || version.info == nullptr) return false;
  DWORD ignored = 0;
  const DWORD size = version.size(path.c_str(), &ignored);
  if (size == 0) return false;
  block.resize(size);
  if (!version.info(path.c_str(), 0, size, block.data())) {
    block.clear();
    return false;
  }
  return true;
}

}  // namespace platform
