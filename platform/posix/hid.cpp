// Placeholder until the real backend lands: no HID library, no devices.
#include "platform/hid.h"

namespace platform {
namespace {
class NoHid final : public Hid {
 public:
  bool Available() override { return false; }
  bool Enumerate(std::vector<HidDeviceInfo>& out) override {
    out.clear();
    return false;
  }
  std::unique_ptr<HidHandle> Open(const std::string&, bool, bool) override { return nullptr; }
};
}  // namespace

Hid& SystemHid() {
  static NoHid hid;
  return hid;
}

}  // namespace platform
