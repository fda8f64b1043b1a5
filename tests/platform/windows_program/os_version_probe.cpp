// Prints the system description and OsFlags this process gets; built once
// with the programs' manifest and once without.
#include <cstdio>

#include "hwaccess/os_version.h"

int main() {
  const TOsVersion& os = GetOsVersion();
  std::printf("%s\n0x%X\n", os.Description(), static_cast<unsigned>(os.OsFlags(0xFFFFFFFFu)));
  return 0;
}
