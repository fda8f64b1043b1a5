// System libraries loaded at run time come from the system folder only, never
// from the program's folder or the current one: a DLL planted beside a
// program that runs as administrator must not run as administrator.
#pragma once

#include <windows.h>

namespace platform::win32 {

// Loads a system library by its bare file name ("hid.dll") from the system
// folder; null when it is not there or the name has a folder in it.
HMODULE LoadSystemLibrary(const char* name);

// What LoadSystemLibrary asks of the system. Tests put a loader of an older
// Windows in its place; nothing else does.
struct SystemLoader {
  // True when LoadLibraryExA takes the LOAD_LIBRARY_SEARCH_* flags.
  bool (*searchFlagsSupported)();
  HMODULE (*loadLibraryEx)(const char* file, DWORD flags);
  // GetSystemDirectoryA.
  UINT (*systemFolder)(char* buffer, UINT size);
};

// The machine's own loader.
const SystemLoader& MachineLoader();
// The loader LoadSystemLibrary uses from now on; null puts the machine's back.
void UseSystemLoader(const SystemLoader* loader);
HMODULE LoadSystemLibrary(const char* name, const SystemLoader& loader);

}  // namespace platform::win32
