// Serial traffic as the program sees it, recorded: each port opened, each
// purge, and every write and read with bytes, result, time limit and time taken.
#include "platform/recording.h"

namespace platform {
namespace {

const char* ReadText(SerialRead how) {
  switch (how) {
    case SerialRead::AtOnce: return "at_once";
    case SerialRead::WithinLimit: return "within_limit";
    case SerialRead::AtLastMoment: return "at_last_moment";
    case SerialRead::Failed: break;
  }
  return "failed";
}

class RecordingSerialPort : public SerialPort {
 public:
  RecordingSerialPort(std::unique_ptr<SerialPort> inner, Recording& recording, int handle)
      : inner_(std::move(inner)), recording_(recording), handle_(handle) {}

  void Purge() override {
    inner_->Purge();
    recording_.Write(RecordLine("serial.purge").Int("handle", handle_));
  }

  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* written, std::uint32_t timeoutMs) override {
    std::size_t moved = 0;
    const std::uint64_t start = recording_.ElapsedMicros();
    const bool ok = inner_->Write(data, size, &moved, timeoutMs);
    const std::uint64_t took = recording_.ElapsedMicros() - start;
    if (written != nullptr) *written = moved;
    recording_.Write(RecordLine("serial.write")
                         .Int("handle", handle_)
                         .Hex("data", data, size)
                         .Bool("result", ok)
                         .Int("written", static_cast<long long>(moved))
                         .Int("timeout_ms", timeoutMs)
                         .Int("took_us", static_cast<long long>(took)));
    return ok;
  }

  SerialRead Read(std::uint8_t* data, std::size_t size, std::size_t* got, std::uint32_t timeoutMs) override {
    std::size_t moved = 0;
    const std::uint64_t start = recording_.ElapsedMicros();
    const SerialRead how = inner_->Read(data, size, &moved, timeoutMs);
    const std::uint64_t took = recording_.ElapsedMicros() - start;
    if (got != nullptr) *got = moved;
    const std::size_t shown = how == SerialRead::Failed ? 0 : (moved < size ? moved : size);
    recording_.Write(RecordLine("serial.read")
                         .Int("handle", handle_)
                         .Int("size", static_cast<long long>(size))
                         .Hex("data", data, shown)
                         .Str("how", ReadText(how))
                         .Int("got", static_cast<long long>(shown))
                         .Int("timeout_ms", timeoutMs)
                         .Int("took_us", static_cast<long long>(took)));
    return how;
  }

 private:
  std::unique_ptr<SerialPort> inner_;
  Recording& recording_;
  int handle_;
};

class RecordingSerial : public Serial {
 public:
  RecordingSerial(Serial& inner, Recording& recording) : inner_(inner), recording_(recording) {}

  std::unique_ptr<SerialPort> Open(const std::string& portName, const SerialSettings& settings) override {
    std::unique_ptr<SerialPort> port = inner_.Open(portName, settings);
    const int number = port ? ++opened_ : 0;
    recording_.Write(RecordLine("serial.open")
                         .Str("port", portName)
                         .Int("baud", settings.baudRate)
                         .Bool("result", port != nullptr)
                         .Int("handle", number));
    if (!port) return nullptr;
    return std::make_unique<RecordingSerialPort>(std::move(port), recording_, number);
  }

 private:
  Serial& inner_;
  Recording& recording_;
  int opened_ = 0;
};

}  // namespace

std::unique_ptr<Serial> MakeRecordingSerial(Serial& inner, Recording& recording) {
  return std::make_unique<RecordingSerial>(inner, recording);
}

}  // namespace platform
