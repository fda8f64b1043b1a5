// System libraries loaded at run time come from the system folder only, never
// from the program's folder or the current one: a DLL planted beside a
// program that runs as administrator must not run as administrator.
#pragma once

#include <windows.h>

namespace platform::win32 {

// Loads a system library by its bare file name ("hid.dll") from the system
// folder; null when it is not there.
HMODULE LoadSystemLibrary(const char* name);

}  // namespace platform::win32
