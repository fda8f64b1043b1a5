// A loader like Vista's or an unpatched Windows 7's: no AddDllDirectory, and
// LoadLibraryExA refuses the LOAD_LIBRARY_SEARCH_* flags as an invalid
// parameter. Anything else goes to the real loader.
#pragma once

#include <windows.h>

#include "system_library.h"

namespace old_windows {

inline bool NoSearchFlags() { return false; }

inline HMODULE RefuseSearchFlags(const char* file, DWORD flags) {
  if ((flags & 0x0000FF00) != 0) {  // LOAD_LIBRARY_SEARCH_*
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return ::LoadLibraryExA(file, nullptr, flags);
}

inline const platform::win32::SystemLoader kLoader{NoSearchFlags, RefuseSearchFlags,
                                                   platform::win32::MachineLoader().systemFolder};

}  // namespace old_windows
