// Uses each system library the platform layer loads at run time and says
// whether it worked: the cipher (Bcrypt.dll), HID (hid.dll) and playback
// (Winmm.dll). "old-windows" does the same through a loader that refuses the
// system-folder flag, as Vista and an unpatched Windows 7 do. "bare" loads
// the three by bare name instead, the way a planted copy beside the program
// would be found.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "old_windows_loader.h"
#include "platform/audio.h"
#include "platform/cipher.h"
#include "platform/hid.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "bare") == 0) {
    for (const char* name : {"hid.dll", "bcrypt.dll", "winmm.dll"}) {
      std::printf("%s %s\n", name, LoadLibraryA(name) ? "loaded" : "missing");
    }
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "old-windows") == 0) platform::win32::UseSystemLoader(&old_windows::kLoader);
  platform::Cipher& cipher = platform::CurrentCipher();
  std::uint8_t key[32] = {}, plain[40] = {}, random[16] = {};
  std::vector<std::uint8_t> iv, encrypted;
  const bool cipherWorks = cipher.Available() && cipher.Random(random, sizeof random) == 0 &&
                           cipher.Encrypt(key, sizeof key, plain, sizeof plain, iv, encrypted) == 0 &&
                           encrypted.size() == 48;
  std::printf("cipher %s\n", cipherWorks ? "works" : "fails");
  std::printf("hid %s\n", platform::CurrentHid().Available() ? "works" : "fails");
  platform::CurrentAudio().PlayFile("no such file.mp3");
  std::printf("playback asked\n");
  // Whatever was loaded, and from where.
  for (const char* name : {"hid.dll", "bcrypt.dll", "winmm.dll"}) {
    char path[MAX_PATH] = {};
    HMODULE module = GetModuleHandleA(name);
    if (module) GetModuleFileNameA(module, path, MAX_PATH);
    std::printf("%s %s\n", name, module ? path : "not loaded");
  }
  return 0;
}
