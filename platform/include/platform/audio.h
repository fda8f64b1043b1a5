// Audio output: playing a music file, and the mute state and peak meter of
// the default playback device. Replaceable so tests can feed known levels.
#pragma once

#include <memory>
#include <string>

namespace platform {

// The meter of the default playback device. Open, use and destroy it on one
// thread (on Windows it owns that thread's COM apartment).
class AudioMeter {
 public:
  virtual ~AudioMeter() = default;
  // The device's mute state; false when it cannot be read.
  virtual bool GetMute(bool& muted) = 0;
  // Peak of the last metering period, 0.0 to 1.0; false when it cannot be read.
  virtual bool GetPeak(float& peak) = 0;
};

class Audio {
 public:
  virtual ~Audio() = default;
  // Starts playing the file on the default playback device and returns at
  // once; playback ends with the file or with the process. Failures (no
  // file, no decoder, no audio system) are silent.
  virtual void PlayFile(const std::string& path) = 0;
  // The default playback device's meter; null when there is no audio
  // system or no playback device. Never waits long for an audio server.
  virtual std::unique_ptr<AudioMeter> OpenMeter() = 0;
};

// The process-wide audio access: the system's own unless a test overrides it.
Audio& CurrentAudio();

class ScopedAudioOverride {
 public:
  explicit ScopedAudioOverride(Audio& audio);
  ~ScopedAudioOverride();
  ScopedAudioOverride(const ScopedAudioOverride&) = delete;
  ScopedAudioOverride& operator=(const ScopedAudioOverride&) = delete;

 private:
  Audio* previous_;
};

}  // namespace platform
