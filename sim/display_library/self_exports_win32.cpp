#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "display_library/self_exports.h"

namespace {

HMODULE g_self = nullptr;

// Renamed copies of hidden names live here, inside the image, so the export
// table can point at them by relative address.
char g_renamed[8192];
std::size_t g_renamedUsed = 0;

}  // namespace

std::string StandInFolder() {
  char path[MAX_PATH * 2] = {};
  const DWORD n = GetModuleFileNameA(g_self, path, sizeof(path));
  std::string text(path, n);
  const std::size_t cut = text.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".\\") : text.substr(0, cut + 1);
}

// A hidden name is replaced in the sorted name table by the same name with a
// 0x01 byte appended: it keeps its place in the order, so look-ups of the other
// names still work, and no look-up of the real name matches it any more.
void HideExport(const char* name) {
  auto* base = reinterpret_cast<unsigned char*>(g_self);
  auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
  auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (dir.VirtualAddress == 0) return;
  auto* exports = reinterpret_cast<IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  auto* names = reinterpret_cast<DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0) continue;
    const std::size_t length = std::strlen(name);
    if (g_renamedUsed + length + 2 > sizeof(g_renamed)) return;
    char* copy = g_renamed + g_renamedUsed;
    std::memcpy(copy, name, length);
    copy[length] = '\x01';
    copy[length + 1] = '\0';
    g_renamedUsed += length + 2;
    DWORD old = 0;
    if (!VirtualProtect(&names[i], sizeof(DWORD), PAGE_READWRITE, &old)) return;
    names[i] = static_cast<DWORD>(reinterpret_cast<unsigned char*>(copy) - base);
    VirtualProtect(&names[i], sizeof(DWORD), old, &old);
  }
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_self = instance;
    StandInLoaded();
  }
  return TRUE;
}
