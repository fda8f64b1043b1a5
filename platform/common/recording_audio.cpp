// Audio as the music mode sees it, recorded: the file played, the meter's
// opening, and every mute state and peak it reads.
#include <cmath>
#include <cstring>

#include "platform/recording.h"

namespace platform {
namespace {

class RecordingMeter : public AudioMeter {
 public:
  RecordingMeter(std::unique_ptr<AudioMeter> inner, Recording& recording)
      : inner_(std::move(inner)), recording_(recording) {}

  bool GetMute(bool& muted) override {
    const bool ok = inner_->GetMute(muted);
    recording_.Write(RecordLine("audio.mute").Bool("result", ok).Bool("muted", ok && muted));
    return ok;
  }

  bool GetPeak(float& peak) override {
    const bool ok = inner_->GetPeak(peak);
    const float shown = ok ? peak : 0.0f;
    // The exact value, and a readable one in millionths.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &shown, sizeof bits);
    const double ppm = std::isfinite(shown) ? std::round(static_cast<double>(shown) * 1e6) : 0.0;
    recording_.Write(RecordLine("audio.peak")
                         .Bool("result", ok)
                         .Int("peak_bits", bits)
                         .Int("peak_ppm", ppm > 1e12 || ppm < -1e12 ? 0 : static_cast<long long>(ppm)));
    return ok;
  }

 private:
  std::unique_ptr<AudioMeter> inner_;
  Recording& recording_;
};

class RecordingAudio : public Audio {
 public:
  RecordingAudio(Audio& inner, Recording& recording) : inner_(inner), recording_(recording) {}

  void PlayFile(const std::string& path) override {
    inner_.PlayFile(path);
    recording_.Write(RecordLine("audio.play").Str("path", path));
  }

  std::unique_ptr<AudioMeter> OpenMeter() override {
    std::unique_ptr<AudioMeter> meter = inner_.OpenMeter();
    recording_.Write(RecordLine("audio.meter").Bool("result", meter != nullptr));
    if (!meter) return nullptr;
    return std::make_unique<RecordingMeter>(std::move(meter), recording_);
  }

 private:
  Audio& inner_;
  Recording& recording_;
};

}  // namespace

std::unique_ptr<Audio> MakeRecordingAudio(Audio& inner, Recording& recording) {
  return std::make_unique<RecordingAudio>(inner, recording);
}

}  // namespace platform
