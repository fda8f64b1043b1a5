// Shared pieces of the ISP tests: a clock that records the layer's sleeps and
// passes time instantly, and a simulated controller behind the HID override.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "controller/controller_model.h"
#include "controller/fake_hid.h"
#include "platform/clock.h"
#include "platform/hid.h"

namespace isptest {

class FakeClock : public platform::Clock {
 public:
  // (ms, alertable) for every Sleep/SleepAlertable call.
  std::vector<std::pair<std::uint32_t, bool>> sleeps;
  std::uint64_t now = 1000;

  void Sleep(std::uint32_t ms) override {
    sleeps.emplace_back(ms, false);
    now += ms;
  }
  void SleepAlertable(std::uint32_t ms) override {
    sleeps.emplace_back(ms, true);
    now += ms;
  }
  std::uint64_t NowMs() override { return now; }
  // Time passing inside a transfer (not a sleep of the layer).
  void Pass(std::uint32_t ms) { now += ms; }

  std::vector<std::uint32_t> SleepMs() const {
    std::vector<std::uint32_t> out;
    for (const auto& s : sleeps) out.push_back(s.first);
    return out;
  }
};

inline constexpr std::uint16_t kVendorId = 0x2A0B;
inline constexpr std::uint16_t kProductId = 0x3F10;
inline constexpr std::uint32_t kDeviceId = (std::uint32_t{kVendorId} << 16) | kProductId;
inline const std::string kDevicePath = "/dev/hidraw-isp-test0";
inline const std::string kLoaderPath = "/dev/hidraw-isp-test1";

// A controller model attached to an in-process HID backend with a test clock.
struct SimulatedUsb {
  FakeClock clock;
  sim::ControllerModel model;
  sim::FakeHid hid;
  platform::ScopedClockOverride clockOverride{clock};
  platform::ScopedHidOverride hidOverride{hid};

  SimulatedUsb() {
    hid.SetWaiter([this](std::uint32_t ms) { clock.Pass(ms); });
  }
  void AttachController(const std::string& path = kDevicePath, std::uint16_t vid = kVendorId,
                        std::uint16_t pid = kProductId) {
    hid.AddDevice(path, vid, pid, model);
  }
  void AttachLoader() { hid.AddDevice(kLoaderPath, 0x0416, 0xA316, model); }
};

}  // namespace isptest
