#include "system_library.h"

#include <atomic>
#include <cstring>
#include <string>

namespace platform::win32 {

namespace {

constexpr DWORD kSearchSystem32 = 0x00000800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

// The flags came with AddDllDirectory (Windows 8, and the update for Vista
// and 7): without it they are refused, so its presence is the test.
bool KernelOffersSearchFlags() {
  HMODULE kernel32 = ::GetModuleHandleA("kernel32.dll");
  return kernel32 != nullptr && ::GetProcAddress(kernel32, "AddDllDirectory") != nullptr;
}

HMODULE LoadLibraryExFile(const char* file, DWORD flags) { return ::LoadLibraryExA(file, nullptr, flags); }

UINT SystemFolder(char* buffer, UINT size) { return ::GetSystemDirectoryA(buffer, size); }

const SystemLoader kMachine{KernelOffersSearchFlags, LoadLibraryExFile, SystemFolder};
std::atomic<const SystemLoader*> active{&kMachine};

bool IsBareName(const char* name) {
  return name != nullptr && *name != '\0' && std::strpbrk(name, "\\/:") == nullptr && std::strcmp(name, ".") != 0 &&
         std::strcmp(name, "..") != 0;
}

}  // namespace

const SystemLoader& MachineLoader() { return kMachine; }

void UseSystemLoader(const SystemLoader* loader) { active.store(loader != nullptr ? loader : &kMachine); }

HMODULE LoadSystemLibrary(const char* name) { return LoadSystemLibrary(name, *active.load()); }

HMODULE LoadSystemLibrary(const char* name, const SystemLoader& loader) {
  if (!IsBareName(name)) return nullptr;
  if (loader.searchFlagsSupported()) return loader.loadLibraryEx(name, kSearchSystem32);
  // Vista and an unpatched Windows 7: a full path into the system folder
  // searches nothing either, and the library's own imports are looked for
  // beside it first.
  char folder[MAX_PATH + 1] = {};
  const UINT n = loader.systemFolder(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  std::string path(folder, n);
  if (path.back() != '\\') path += '\\';
  path += name;
  return loader.loadLibraryEx(path.c_str(), LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace platform::win32
