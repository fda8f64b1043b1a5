// The calendar seconds and process IDs the program reads, recorded: together
// they seed the LED tests' grid, which a replay must draw again.
#include "platform/recording.h"

namespace platform {
namespace {

class RecordingClock : public Clock {
 public:
  RecordingClock(Clock& inner, Recording& recording) : inner_(inner), recording_(recording) {}
  void Sleep(std::uint32_t ms) override { inner_.Sleep(ms); }
  void SleepAlertable(std::uint32_t ms) override { inner_.SleepAlertable(ms); }
  std::uint64_t NowMs() override { return inner_.NowMs(); }
  std::int64_t EpochSeconds() override {
    const std::int64_t seconds = inner_.EpochSeconds();
    recording_.Write(RecordLine("clock.epoch").Int("s", seconds));
    return seconds;
  }

 private:
  Clock& inner_;
  Recording& recording_;
};

class RecordingProcessId : public ProcessIdSource {
 public:
  RecordingProcessId(ProcessIdSource& inner, Recording& recording) : inner_(inner), recording_(recording) {}
  std::uint32_t CurrentProcessId() override {
    const std::uint32_t id = inner_.CurrentProcessId();
    recording_.Write(RecordLine("process.id").Int("pid", id));
    return id;
  }

 private:
  ProcessIdSource& inner_;
  Recording& recording_;
};

}  // namespace

std::unique_ptr<Clock> MakeRecordingClock(Clock& inner, Recording& recording) {
  return std::make_unique<RecordingClock>(inner, recording);
}

std::unique_ptr<ProcessIdSource> MakeRecordingProcessId(ProcessIdSource& inner, Recording& recording) {
  return std::make_unique<RecordingProcessId>(inner, recording);
}

}  // namespace platform
