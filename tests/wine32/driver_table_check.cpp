// The driver test's device-control table for a 32-bit Windows process, where
// the test framework is not built: opens TlvDrv103 through the program's own
// TLoadDriver (which installs it when the service is missing), sends every
// request of the table, prints one line per request and ends with 0 only when
// each got its status and no error dialog was shown. The service is stopped
// and deleted at the end.
//
//   driver_table_check.exe   "image x86", "device open", "<request>: ok" ..., "dialogs 0"
#include <windows.h>
#include <winternl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "device_control_table.h"
#include "hwaccess/cryptography.h"
#include "hwaccess/load_driver.h"
#include "hwaccess/read_write.h"
#include "platform/dialog.h"
#include "platform/services.h"

namespace {

class CountingDialogs : public platform::Dialogs {
 public:
  void ShowError(const std::string&) override { ++shown; }
  int shown = 0;
};

const char* ImageName(const DriverImages& images, const TRwDrvData& chosen) {
  if (chosen.image == nullptr) return "none";
  if (chosen.image == images.x86.image) return "x86";
  if (chosen.image == images.x64.image) return "x64";
  return "other";
}

// The number of requests that did not end as the table says.
int SendTable(platform::DeviceHandle device) {
  TCryptography cipher;
  const std::vector<driver_table::Request> table = driver_table::Requests(cipher);
  if (!driver_table::Complete(table)) {
    std::printf("the table could not be made (cipher)\n");
    return 1;
  }
  int failed = 0;
  for (const driver_table::Request& r : table) {
    std::vector<std::uint8_t> out(r.outSize + 1, 0xCC);
    std::uint32_t returned = 0;
    std::uint32_t error = 0;
    const bool ok = platform::CurrentServices().DeviceControl(device, r.code, r.Input(), r.inSize, out.data(),
                                                              r.outSize, &returned, &error);
    const DWORD expected = RtlNtStatusToDosError(static_cast<NTSTATUS>(r.status));
    if (!ok && error == expected) {
      std::printf("%s: ok\n", r.name.c_str());
    } else {
      std::printf("%s: %s error %u, expected %lu\n", r.name.c_str(), ok ? "succeeded," : "failed with",
                  static_cast<unsigned>(ok ? 0 : error), static_cast<unsigned long>(expected));
      ++failed;
    }
  }
  TReadWrite channel(GetOsVersion().OsFlags(0xFFFF), device);
  if (channel.ReadPciConfig(0, 0, 0, 0) != TReadWrite::kReadFailed) {
    std::printf("a PCI read through the channel did not fail\n");
    ++failed;
  }
  return failed;
}

}  // namespace

int main() {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  CountingDialogs dialogs;
  platform::ScopedDialogsOverride useDialogs(dialogs);
  const DriverImages images = EmbeddedDriverImages();
  int failed = 0;
  {
    TLoadDriver loader(GetOsVersion(), images, false, true, true);
    std::printf("image %s\n", ImageName(images, loader.DriverData()));
    const platform::DeviceHandle device = loader.Handle();
    std::printf("device %s\n", device == platform::kInvalidDevice ? "not open" : "open");
    if (device == platform::kInvalidDevice) {
      ++failed;
    } else {
      failed += SendTable(device);
    }
  }
  std::printf("dialogs %d\n", dialogs.shown);
  return failed == 0 && dialogs.shown == 0 ? 0 : 1;
}
