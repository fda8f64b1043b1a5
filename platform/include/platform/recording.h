// A recording of one run for replay elsewhere: every exchange at the
// boundary to the hardware and its libraries, the console output and the
// exit code, one JSON object a line, each written and flushed as it
// happens so a killed run still leaves what it did.
//
// Each concern records through a decorator around whatever backend is
// current (MakeRecordingHid below); nothing is recorded while no recording
// is current, and the decorators are installed only when one is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/hid.h"

namespace platform {

// The format this program writes; readers refuse any other.
inline constexpr int kRecordingFormatVersion = 1;

// One line of a recording, fields in the order added. Strings hold bytes:
// printable ASCII as is, the rest escaped, bytes 0x80..0xFF as the code
// points U+0080..U+00FF, so any byte string comes back unchanged.
class RecordLine {
 public:
  explicit RecordLine(std::string_view event);
  RecordLine& Str(std::string_view key, std::string_view value);
  RecordLine& Int(std::string_view key, long long value);
  RecordLine& Bool(std::string_view key, bool value);
  RecordLine& Hex(std::string_view key, const std::uint8_t* data, std::size_t size);
  // value is already JSON (an array or object built by the caller).
  RecordLine& Json(std::string_view key, std::string_view value);
  const std::string& Body() const { return body_; }

  static void AppendString(std::string& out, std::string_view value);

 private:
  void Key(std::string_view key);
  std::string body_;
};

class Recording {
 public:
  // Creates path as a new file only its owner may use and writes header (a
  // line whose "ev" is "header"). An existing file or a link is refused:
  // then one line on standard error and null; the run goes on unrecorded.
  static std::unique_ptr<Recording> Start(const std::string& path, const RecordLine& header);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Microseconds since the recording started.
  std::uint64_t ElapsedMicros() const;
  // Writes line with its exchange number and time and flushes it. The first
  // failure (a full disk, a file taken away) ends the recording with one
  // line on standard error; later lines are dropped. Safe from any thread.
  void Write(const RecordLine& line);
  bool Failed() const;
  // Ends the recording: the file is closed and later lines are dropped.
  void Close();

 private:
  Recording(std::FILE* file, std::string path);
  mutable std::mutex mutex_;
  std::FILE* file_;
  std::string path_;
  std::uint64_t next_ = 0;
  std::uint64_t startTicks_;
  bool failed_ = false;
  bool closed_ = false;
};

// The run's recording; null when none runs.
Recording* CurrentRecording();
// Makes recording the current one (null ends it). The caller keeps it alive
// while it is current.
void SetCurrentRecording(Recording* recording);

// Records text as it was written to the console, and colour changes.
void RecordConsoleText(std::string_view text);
void RecordConsoleColour(int attribute);
// Records a key the operator pressed (as ReadKey returns it) and returns it.
int RecordConsoleKey(int key);

// A HID access that passes everything to inner and records it.
std::unique_ptr<Hid> MakeRecordingHid(Hid& inner, Recording& recording);

}  // namespace platform
