// A second process for the share area tests. Usage:
//   share_area_peer <base> read          open the area, print its 4 bytes as hex
//   share_area_peer <base> write HEX8    open, store the 4 bytes, print them
//   share_area_peer <base> trylock MS    print "locked" or "busy"
//   share_area_peer <base> hold          take the lock, print "held", release
//                                        after a line arrives on stdin
//   share_area_peer <base> die-locked    take the lock, print "held", exit
//                                        without releasing it
// Output is flushed at once; the exit code is 0 unless the usage is wrong.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "transport/share_area.h"

namespace {

void PrintBytes(const CHidShare* data) {
  if (!data) {
    std::printf("unmapped\n");
  } else {
    for (std::uint8_t b : data->bytes) std::printf("%02x", b);
    std::printf("\n");
  }
  std::fflush(stdout);
}

void Say(const char* text) {
  std::printf("%s\n", text);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string action = argv[2];
  ShareArea<CHidShare> area;
  area.SetName(argv[1]);

  if (action == "read" || action == "write") {
    area.Open();
    CHidShare* data = area.LockData();
    if (action == "write" && argc > 3 && data) {
      const unsigned long value = std::strtoul(argv[3], nullptr, 16);
      for (int i = 0; i < 4; ++i) data->bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
    PrintBytes(data);
    area.Unlock();
    area.Close();
    return 0;
  }

  COneInstance2 lock;
  lock.SetName(argv[1]);
  if (action == "trylock" && argc > 3) {
    lock.TryLock(static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)));
    Say(lock.IsLocked() ? "locked" : "busy");
    lock.Unlock();
    return 0;
  }
  if (action == "hold" || action == "die-locked") {
    lock.TryLock(COneInstance2::kInfinite);
    Say(lock.IsLocked() ? "held" : "failed");
    if (action == "die-locked") std::_Exit(0);  // no destructor: the mutex is left owned
    char line[16];
    if (!std::fgets(line, sizeof line, stdin)) {
      // End of input also ends the hold.
    }
    lock.Unlock();
    return 0;
  }
  return 2;
}
