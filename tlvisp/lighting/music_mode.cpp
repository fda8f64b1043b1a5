#include "lighting/music_mode.h"

#include <cstdio>
#include <memory>
#include <string>

#include "common/console_text.h"
#include "lighting/lighting_commands.h"
#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace {

constexpr std::uint32_t kCycleMs = 10;
constexpr int kMusicReportLength = 12;

}  // namespace

void PlayMusicFile() {
  const std::string folder = platform::GetProgramFolder();
  if (folder.empty()) return;
  platform::CurrentAudio().PlayFile(folder + "music.mp3");
}

int MusicMeterThread(const std::atomic<std::uint8_t>& running) {
  std::unique_ptr<platform::AudioMeter> meter = platform::CurrentAudio().OpenMeter();
  if (!meter) return 1;

  // Bytes 5..8 (colour and parameter) mean nothing to the music mode and stay 0.
  std::uint8_t report[kLightReportBufferSize] = {};
  while (running.load()) {
    bool muted = false;
    float peak = 0.0f;
    // A state that cannot be read counts as muted: the lights keep the last level.
    if (meter->GetMute(muted) && !muted && meter->GetPeak(peak)) {
      // Exact in double (a float times 100 fits), so every build truncates
      // the same product: 0.29f is just below 0.29 and gives 28.
      const int loudness = static_cast<int>(static_cast<double>(peak) * 100.0);
      ConsolePrintf("Main_Volume: %d\n", loudness);
      std::fflush(stdout);
      report[0] = 0x00;
      report[1] = 0x10;
      report[2] = 0x00;
      report[3] = 4;
      report[4] = 6;
      report[9] = 0xFF;
      report[10] = 0;
      report[11] = static_cast<std::uint8_t>(loudness);
      SendLightReport(report, kMusicReportLength);
    }
    platform::CurrentClock().Sleep(kCycleMs);
  }
  meter.reset();
  ConsolePrintf("Music Thread Exit\n");
  std::fflush(stdout);
  return 0;
}
