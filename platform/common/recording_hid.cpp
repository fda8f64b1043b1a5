// HID as the program sees it, recorded: enumeration, opens, and every report
// written and read with its result, size, time limit and time taken.
#include <string>

#include "platform/recording.h"

namespace platform {
namespace {

std::string IdText(std::uint16_t id) {
  static const char digits[] = "0123456789abcdef";
  std::string s(4, '0');
  for (int i = 3; i >= 0; --i, id = static_cast<std::uint16_t>(id >> 4)) s[static_cast<std::size_t>(i)] = digits[id & 15];
  return s;
}

class RecordingHidHandle : public HidHandle {
 public:
  RecordingHidHandle(std::unique_ptr<HidHandle> inner, Recording& recording, int handle)
      : inner_(std::move(inner)), recording_(recording), handle_(handle) {}

  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    std::size_t moved = 0;
    const std::uint64_t start = recording_.ElapsedMicros();
    const bool ok = inner_->Write(data, size, &moved, timeoutMs);
    const std::uint64_t took = recording_.ElapsedMicros() - start;
    if (transferred != nullptr && ok) *transferred = moved;
    recording_.Write(RecordLine("hid.write")
                         .Int("handle", handle_)
                         .Hex("data", data, size)
                         .Bool("result", ok)
                         .Int("transferred", ok ? static_cast<long long>(moved) : 0)
                         .Int("timeout_ms", timeoutMs)
                         .Int("took_us", static_cast<long long>(took)));
    return ok;
  }

  bool Read(std::uint8_t* data, std::size_t size, std::size_t* transferred, std::uint32_t timeoutMs) override {
    std::size_t moved = 0;
    const std::uint64_t start = recording_.ElapsedMicros();
    const bool ok = inner_->Read(data, size, &moved, timeoutMs);
    const std::uint64_t took = recording_.ElapsedMicros() - start;
    if (transferred != nullptr && ok) *transferred = moved;
    const std::size_t shown = ok ? (moved < size ? moved : size) : 0;
    recording_.Write(RecordLine("hid.read")
                         .Int("handle", handle_)
                         .Int("size", static_cast<long long>(size))
                         .Hex("data", data, shown)
                         .Bool("result", ok)
                         .Int("transferred", static_cast<long long>(shown))
                         .Int("timeout_ms", timeoutMs)
                         .Int("took_us", static_cast<long long>(took)));
    return ok;
  }

  void CancelIo() override {
    inner_->CancelIo();
    recording_.Write(RecordLine("hid.cancel").Int("handle", handle_));
  }

 private:
  std::unique_ptr<HidHandle> inner_;
  Recording& recording_;
  int handle_;
};

class RecordingHid : public Hid {
 public:
  RecordingHid(Hid& inner, Recording& recording) : inner_(inner), recording_(recording) {}

  bool Available() override {
    const bool ok = inner_.Available();
    recording_.Write(RecordLine("hid.available").Bool("result", ok));
    return ok;
  }

  bool Enumerate(std::vector<HidDeviceInfo>& out) override {
    const bool ok = inner_.Enumerate(out);
    std::string list = "[";
    for (const HidDeviceInfo& d : out) {
      if (list.size() > 1) list += ',';
      list += "{\"path\":";
      RecordLine::AppendString(list, d.path);
      list += ",\"vid\":\"" + IdText(d.vendorId) + "\",\"pid\":\"" + IdText(d.productId) + "\"}";
    }
    list += ']';
    recording_.Write(RecordLine("hid.enumerate").Bool("result", ok).Json("devices", list));
    return ok;
  }

  std::unique_ptr<HidHandle> Open(const std::string& path, bool read, bool write) override {
    std::unique_ptr<HidHandle> handle = inner_.Open(path, read, write);
    const int number = handle ? ++opened_ : 0;
    recording_.Write(RecordLine("hid.open")
                         .Str("path", path)
                         .Bool("read", read)
                         .Bool("write", write)
                         .Bool("result", handle != nullptr)
                         .Int("handle", number));
    if (!handle) return nullptr;
    return std::make_unique<RecordingHidHandle>(std::move(handle), recording_, number);
  }

 private:
  Hid& inner_;
  Recording& recording_;
  int opened_ = 0;
};

}  // namespace

std::unique_ptr<Hid> MakeRecordingHid(Hid& inner, Recording& recording) {
  return std::make_unique<RecordingHid>(inner, recording);
}

}  // namespace platform
