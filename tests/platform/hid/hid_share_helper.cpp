// Two of these, "first" and "second", open the same controller (0416:5020)
// through CHidIO in one wine session and print what they see of the device's
// named mapping and mutex, one line per step, each line led by the role.
// Named events order the steps, so no step waits on time:
//   first:  opens the device, takes the device's lock, writes a mark into the
//           shared record, tells the second, and holds the lock until the
//           second has tried it; then keeps the mapping open until the
//           second is done.
//   second: tries the lock while the first holds it, then opens the device
//           and reads the record.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/hid.h"
#include "platform/sync.h"
#include "transport/hid_io.h"

namespace {

constexpr std::uint16_t kVendor = 0x0416;
constexpr std::uint16_t kProduct = 0x5020;
constexpr DWORD kStepLimitMs = 60000;
const std::uint8_t kMark[4] = {0x5A, 0xA5, 0x12, 0x34};

const char* g_role = "";

void Say(const char* format, const std::string& value) {
  std::printf("%s %s%s\n", g_role, format, value.c_str());
  std::fflush(stdout);
}

std::string HexOf(const void* bytes) {
  const auto* b = static_cast<const std::uint8_t*>(bytes);
  char text[16];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x", b[0], b[1], b[2], b[3]);
  return text;
}

HANDLE Event(const char* name) { return ::CreateEventA(nullptr, TRUE, FALSE, name); }

bool WaitFor(HANDLE event, const char* what) {
  if (::WaitForSingleObject(event, kStepLimitMs) == WAIT_OBJECT_0) return true;
  Say("gave up waiting for ", what);
  return false;
}

// The device path as enumeration shows it, without opening anything.
std::string DevicePath() {
  std::vector<platform::HidDeviceInfo> devices;
  if (!platform::CurrentHid().Enumerate(devices)) return std::string();
  for (const platform::HidDeviceInfo& d : devices) {
    if (d.vendorId == kVendor && d.productId == kProduct) return d.path;
  }
  return std::string();
}

void SayDevice(const CHidIO& hid) {
  Say("devices ", std::to_string(hid.DeviceCount()));
  if (hid.DeviceCount() == 0) return;
  Say("path ", hid.DevicePaths()[0]);
  Say("mapping ", hid.Share().Name());
  Say("mutex ", hid.Share().Lock().Name());
  Say("mapped ", hid.Share().IsMapped() ? "yes" : "no");
}

int First(HANDLE holds, HANDLE tried, HANDLE done) {
  CHidIO hid;
  hid.Open(false, kVendor, kProduct, 0, 0);
  SayDevice(hid);
  if (hid.DeviceCount() == 0) return 1;
  // The device's own lock and record, under the names CHidIO derived.
  ShareArea<CHidShare> area;
  area.SetName(CHidIO::BaseNameFromPath(hid.DevicePaths()[0]).c_str());
  area.Open();
  CHidShare* record = area.LockData();
  Say("record ", HexOf(record->bytes));
  std::memcpy(record->bytes, kMark, sizeof kMark);
  Say("holding the lock", "");
  ::SetEvent(holds);
  if (!WaitFor(tried, "the second's try")) return 1;
  area.Unlock();
  Say("released the lock", "");
  if (!WaitFor(done, "the second's end")) return 1;
  return 0;
}

int Second(HANDLE holds, HANDLE tried, HANDLE done) {
  if (!WaitFor(holds, "the first's lock")) return 1;
  const std::string path = DevicePath();
  if (path.empty()) {
    Say("no device", "");
    return 1;
  }
  COneInstance2 probe;
  probe.SetName(CHidIO::BaseNameFromPath(path).c_str());
  probe.TryLock(300);  // the first holds it until told otherwise
  Say("lock while the first holds it: ", probe.IsLocked() ? "taken" : "busy");
  probe.Unlock();
  ::SetEvent(tried);
  CHidIO hid;  // its share area waits for the first's release
  hid.Open(false, kVendor, kProduct, 0, 0);
  SayDevice(hid);
  bool existed = false;
  auto mapping = platform::SharedMemory::CreateOrOpen(hid.DeviceCount() ? hid.Share().Name() : "", 4, &existed);
  Say("mapping existed ", existed ? "yes" : "no");
  if (mapping) Say("record ", HexOf(mapping->View()));
  ::SetEvent(done);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "first") != 0 && std::strcmp(argv[1], "second") != 0)) {
    std::printf("usage: hid_share_helper first|second\n");
    return 2;
  }
  g_role = argv[1];
  HANDLE holds = Event("tlv-hid-share-first-holds");
  HANDLE tried = Event("tlv-hid-share-second-tried");
  HANDLE done = Event("tlv-hid-share-second-done");
  if (!holds || !tried || !done) {
    Say("cannot make the events", "");
    return 1;
  }
  const int code = g_role[0] == 'f' ? First(holds, tried, done) : Second(holds, tried, done);
  Say("end", "");
  return code;
}
