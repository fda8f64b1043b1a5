#include "frontend/run_recording.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "hwaccess/os_version.h"
#include "platform/hid.h"
#include "platform/recording.h"

namespace {

constexpr const char kRecordVariable[] = "TLVISP_RECORD";

// UTC as "YYYY-MM-DDTHH:MM:SSZ", from the days-from-civil inverse (no
// thread-unsafe gmtime, no per-system variant).
std::string UtcText(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return text;
}

}  // namespace

struct RunRecorder::Active {
  std::unique_ptr<platform::Recording> recording;
  std::unique_ptr<platform::Hid> hid;
  std::unique_ptr<platform::ScopedHidOverride> hidOverride;
  std::unique_ptr<platform::Clock> clock;
  std::unique_ptr<platform::ScopedClockOverride> clockOverride;
  std::unique_ptr<platform::ProcessIdSource> processId;
  std::unique_ptr<platform::ScopedProcessIdOverride> processIdOverride;
  std::unique_ptr<platform::Serial> serial;
  std::unique_ptr<platform::ScopedSerialOverride> serialOverride;
  std::unique_ptr<platform::Services> services;
  std::unique_ptr<platform::ScopedServicesOverride> servicesOverride;
  std::unique_ptr<platform::Audio> audio;
  std::unique_ptr<platform::ScopedAudioOverride> audioOverride;
};

RunRecorder::RunRecorder(int argc, char** argv) {
  const char* path = std::getenv(kRecordVariable);
  if (path == nullptr || *path == '\0') return;

  std::string args = "[";
  for (int i = 0; i < argc; ++i) {
    if (i > 0) args += ',';
    platform::RecordLine::AppendString(args, argv[i] != nullptr ? argv[i] : "");
  }
  args += ']';
  platform::RecordLine header("header");
  header.Str("format", "tlvisp-recording")
      .Int("version", platform::kRecordingFormatVersion)
      .Str("program", "TlvISP")
      .Str("program_version", TLV_PROGRAM_VERSION)
#ifdef _WIN32
      .Str("system", "windows")
#else
      .Str("system", "linux")
#endif
      .Int("bits", static_cast<long long>(sizeof(void*) * 8))
      .Str("os", GetOsVersion().Description())
      .Json("args", args)
      .Str("start", UtcText(static_cast<std::int64_t>(std::time(nullptr))));

  std::unique_ptr<platform::Recording> recording = platform::Recording::Start(path, header);
  if (!recording) return;
  active_ = new Active;
  active_->recording = std::move(recording);
  active_->hid = platform::MakeRecordingHid(platform::CurrentHid(), *active_->recording);
  active_->hidOverride = std::make_unique<platform::ScopedHidOverride>(*active_->hid);
  platform::Recording& r = *active_->recording;
  active_->clock = platform::MakeRecordingClock(platform::CurrentClock(), r);
  active_->clockOverride = std::make_unique<platform::ScopedClockOverride>(*active_->clock);
  active_->processId = platform::MakeRecordingProcessId(platform::CurrentProcessIdSource(), r);
  active_->processIdOverride = std::make_unique<platform::ScopedProcessIdOverride>(*active_->processId);
  active_->serial = platform::MakeRecordingSerial(platform::CurrentSerial(), r);
  active_->serialOverride = std::make_unique<platform::ScopedSerialOverride>(*active_->serial);
  active_->services = platform::MakeRecordingServices(platform::CurrentServices(), r);
  active_->servicesOverride = std::make_unique<platform::ScopedServicesOverride>(*active_->services);
  active_->audio = platform::MakeRecordingAudio(platform::CurrentAudio(), r);
  active_->audioOverride = std::make_unique<platform::ScopedAudioOverride>(*active_->audio);
  platform::SetCurrentRecording(active_->recording.get());
}

void RunRecorder::End(int exitCode) {
  if (active_ == nullptr) return;
  platform::SetCurrentRecording(nullptr);
  active_->recording->Write(platform::RecordLine("exit").Int("code", exitCode));
  active_->recording->Close();
}
