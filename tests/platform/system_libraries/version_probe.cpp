// Reads its own version block through the platform layer and says where
// version.dll came from; "old-windows" loads it through a loader that refuses
// the system-folder flag. A program of its own: it imports nothing that
// imports version.dll in turn, so a copy beside it is loaded only if our
// code searches there.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "old_windows_loader.h"
#include "platform/version_block.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "old-windows") == 0) platform::win32::UseSystemLoader(&old_windows::kLoader);
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::vector<std::uint8_t> block;
  std::printf("version block %s\n", platform::ReadVersionBlock(self, block) && !block.empty() ? "read" : "missing");
  char path[MAX_PATH] = {};
  HMODULE module = GetModuleHandleA("version.dll");
  if (module) GetModuleFileNameA(module, path, MAX_PATH);
  std::printf("version.dll %s\n", module ? path : "not loaded");
  return 0;
}
