// hid_probe                  lists the HID devices: "<path> <VID:PID>" per line
// hid_probe send VID:PID HEX one report (ID 0, then the bytes, zero-padded to
//                            65) to the first such device, and its reply:
//                            "reply <hex>" or "no reply"
// hid_probe info NODE         what the node answers a HID host's requests:
//                            "desc <hex>", "bus <n> id <VID:PID>", "name <text>"
// Exit code 3 when the device is not there.
#include <fcntl.h>
#include <linux/hidraw.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hid.h"

namespace {

int Info(const char* node) {
  const int fd = ::open(node, O_RDWR | O_CLOEXEC);
  if (fd < 0) return 3;
  int size = 0;
  hidraw_report_descriptor desc{};
  hidraw_devinfo info{};
  char name[256] = {};
  if (::ioctl(fd, HIDIOCGRDESCSIZE, &size) < 0) {
    std::printf("no descriptor size\n");
    return 1;
  }
  desc.size = static_cast<__u32>(size);
  if (::ioctl(fd, HIDIOCGRDESC, &desc) < 0 || ::ioctl(fd, HIDIOCGRAWINFO, &info) < 0 ||
      ::ioctl(fd, HIDIOCGRAWNAME(sizeof name), name) < 0) {
    std::printf("request failed\n");
    return 1;
  }
  std::printf("desc ");
  for (int i = 0; i < size; ++i) std::printf("%02x", desc.value[i]);
  std::printf("\nbus %u id %04X:%04X\nname %s\n", info.bustype, static_cast<unsigned>(info.vendor) & 0xFFFF,
              static_cast<unsigned>(info.product) & 0xFFFF, name);
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "info") == 0) return Info(argv[2]);
  platform::Hid& hid = platform::CurrentHid();
  std::vector<platform::HidDeviceInfo> list;
  if (!hid.Enumerate(list)) {
    std::printf("enumeration failed\n");
    return 1;
  }
  if (argc < 2) {
    for (const auto& d : list) std::printf("%s %04X:%04X\n", d.path.c_str(), d.vendorId, d.productId);
    return 0;
  }
  if (argc != 4 || std::strcmp(argv[1], "send") != 0) return 2;
  std::uint8_t request[65] = {};
  const std::size_t digits = std::strlen(argv[3]);
  if (digits % 2 != 0 || digits > 128) return 2;
  for (std::size_t i = 0; i < digits / 2; ++i) {
    unsigned byte = 0;
    if (std::sscanf(argv[3] + 2 * i, "%2x", &byte) != 1) return 2;
    request[1 + i] = static_cast<std::uint8_t>(byte);
  }
  unsigned vid = 0, pid = 0;
  if (std::sscanf(argv[2], "%x:%x", &vid, &pid) != 2) return 2;
  for (const auto& d : list) {
    if (d.vendorId != vid || d.productId != pid) continue;
    auto handle = hid.Open(d.path, true, true);
    if (!handle) return 3;
    if (!handle->Write(request, sizeof request, nullptr, 500)) {
      std::printf("write failed\n");
      return 1;
    }
    std::uint8_t reply[65];
    std::size_t n = 0;
    if (!handle->Read(reply, sizeof reply, &n, 500)) {
      std::printf("no reply\n");
      return 0;
    }
    std::printf("reply ");
    for (std::size_t i = 0; i < n; ++i) std::printf("%02x", reply[i]);
    std::printf("\n");
    return 0;
  }
  return 3;
}
