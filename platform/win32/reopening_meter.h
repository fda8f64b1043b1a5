// The music meter follows the default playback device. When that device goes
// away (the graphics card's HDMI audio, a headset unplugged) its meter fails
// for good (AUDCLNT_E_DEVICE_INVALIDATED); when another device becomes the
// default, the old one's meter goes on reading a device nobody hears. Either
// way the meter is opened anew on the device that is now the default.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/audio.h"

namespace platform::win32 {

// A meter on one playback device.
class DeviceMeter : public AudioMeter {
 public:
  // False once another device is the default one, or none is.
  virtual bool IsDefaultDevice() = 0;
};

class ReopeningMeter final : public AudioMeter {
 public:
  using Opener = std::function<std::unique_ptr<DeviceMeter>()>;
  using Ticks = std::function<std::uint64_t()>;  // milliseconds

  static constexpr std::uint64_t kRetryMs = 500;         // between failed opens
  static constexpr std::uint64_t kDefaultCheckMs = 1000;  // between default-device checks

  ReopeningMeter(Opener open, std::unique_ptr<DeviceMeter> first, Ticks now)
      : open_(std::move(open)), now_(std::move(now)), meter_(std::move(first)) {
    lastOpen_ = lastCheck_ = now_();
  }

  bool GetMute(bool& muted) override {
    return Use([&muted](DeviceMeter& meter) { return meter.GetMute(muted); });
  }
  bool GetPeak(float& peak) override {
    return Use([&peak](DeviceMeter& meter) { return meter.GetPeak(peak); });
  }

 private:
  template <typename Read>
  bool Use(Read read) {
    const std::uint64_t now = now_();
    if (meter_ && now - lastCheck_ >= kDefaultCheckMs) {
      lastCheck_ = now;
      if (!meter_->IsDefaultDevice()) meter_.reset();
    }
    if (meter_ && read(*meter_)) return true;
    // A meter that just failed is replaced at once; with no device to open,
    // the next try waits a while (the music thread asks every 10 ms).
    if (!meter_ && now - lastOpen_ < kRetryMs) return false;
    meter_.reset();  // the old device's objects go before the new ones come
    lastOpen_ = lastCheck_ = now;
    meter_ = open_();
    return meter_ && read(*meter_);
  }

  Opener open_;
  Ticks now_;
  std::unique_ptr<DeviceMeter> meter_;
  std::uint64_t lastOpen_ = 0;
  std::uint64_t lastCheck_ = 0;
};

}  // namespace platform::win32
