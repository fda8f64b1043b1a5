#include "platform/recording.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/files.h"

namespace platform {
namespace {

std::atomic<Recording*> g_current{nullptr};

std::uint64_t NowTicks() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

RecordLine::RecordLine(std::string_view event) { Str("ev", event); }

void RecordLine::Key(std::string_view key) {
  body_ += ',';
  AppendString(body_, key);
  body_ += ':';
}

void RecordLine::AppendString(std::string& out, std::string_view value) {
  static const char digits[] = "0123456789abcdef";
  out += '"';
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else if (c >= 0x80) {
      // U+0080..U+00FF in UTF-8: the line stays valid whatever the code page.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

RecordLine& RecordLine::Str(std::string_view key, std::string_view value) {
  Key(key);
  AppendString(body_, value);
  return *this;
}

RecordLine& RecordLine::Int(std::string_view key, long long value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

RecordLine& RecordLine::Bool(std::string_view key, bool value) {
  Key(key);
  body_ += value ? "true" : "false";
  return *this;
}

RecordLine& RecordLine::Hex(std::string_view key, const std::uint8_t* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  Key(key);
  body_ += '"';
  for (std::size_t i = 0; i < size; ++i) {
    body_ += digits[data[i] >> 4];
    body_ += digits[data[i] & 15];
  }
  body_ += '"';
  return *this;
}

RecordLine& RecordLine::Json(std::string_view key, std::string_view value) {
  Key(key);
  body_ += value;
  return *this;
}

std::unique_ptr<Recording> Recording::Start(const std::string& path, const RecordLine& header) {
  std::FILE* file = CreateOwnerOnlyFile(path);
  if (file == nullptr) {
    const int error = errno;
    std::fprintf(stderr, "TlvISP: not recording: cannot create %s as a new file (%s)\n", path.c_str(),
                 std::strerror(error));
    std::fflush(stderr);
    return nullptr;
  }
  std::unique_ptr<Recording> recording(new Recording(file, path));
  recording->Write(header);
  if (recording->Failed()) return nullptr;
  return recording;
}

Recording::Recording(std::FILE* file, std::string path)
    : file_(file), path_(std::move(path)), startTicks_(NowTicks()) {}

Recording::~Recording() {
  if (g_current.load() == this) g_current.store(nullptr);
  if (file_ != nullptr) std::fclose(file_);
}

std::uint64_t Recording::ElapsedMicros() const { return NowTicks() - startTicks_; }

bool Recording::Failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failed_;
}

void Recording::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  closed_ = true;
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

void Recording::Write(const RecordLine& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (failed_ || closed_) return;
  // Taken under the lock, so times never run backwards between threads.
  const std::uint64_t elapsed = ElapsedMicros();
  std::string text = "{\"n\":" + std::to_string(next_) + ",\"t_us\":" + std::to_string(elapsed);
  text += line.Body();
  text += "}\n";
  ++next_;
  errno = 0;
  const bool written = std::fwrite(text.data(), 1, text.size(), file_) == text.size();
  if (written && std::fflush(file_) == 0) return;
  const int error = errno;
  failed_ = true;
  std::fclose(file_);
  file_ = nullptr;
  std::fprintf(stderr, "TlvISP: recording ended: cannot write %s (%s)\n", path_.c_str(),
               error != 0 ? std::strerror(error) : "write failed");
  std::fflush(stderr);
}

Recording* CurrentRecording() { return g_current.load(std::memory_order_acquire); }

void SetCurrentRecording(Recording* recording) { g_current.store(recording, std::memory_order_release); }

void RecordConsoleText(std::string_view text) {
  Recording* recording = CurrentRecording();
  if (recording == nullptr || text.empty()) return;
  recording->Write(RecordLine("console.text").Str("text", text));
}

void RecordConsoleColour(int attribute) {
  Recording* recording = CurrentRecording();
  if (recording == nullptr) return;
  recording->Write(RecordLine("console.colour").Int("attribute", attribute));
}

int RecordConsoleKey(int key) {
  if (Recording* recording = CurrentRecording()) recording->Write(RecordLine("console.key").Int("key", key));
  return key;
}

}  // namespace platform
