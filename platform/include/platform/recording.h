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

#include "platform/audio.h"
#include "platform/clock.h"
#include "platform/hid.h"
#include "platform/process_id.h"
#include "platform/serial.h"
#include "platform/services.h"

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

// The other concerns the same way. The clock records only the calendar
// seconds it gives (the LED tests' seed), not its waits; the process ID
// source each ID it gives.
std::unique_ptr<Clock> MakeRecordingClock(Clock& inner, Recording& recording);
std::unique_ptr<ProcessIdSource> MakeRecordingProcessId(ProcessIdSource& inner, Recording& recording);
// Every port opened, purge, write and read, with bytes, results and times.
std::unique_ptr<Serial> MakeRecordingSerial(Serial& inner, Recording& recording);
// The system folders, the driver file's placement, the service manager's
// answers and each device open and control request (its result and what
// came back; not what went in, the driver's sealed envelope).
std::unique_ptr<Services> MakeRecordingServices(Services& inner, Recording& recording);
// The music file played, the meter's opening and every mute and peak read.
std::unique_ptr<Audio> MakeRecordingAudio(Audio& inner, Recording& recording);

// Records one PCI configuration register as the program read it; via names
// the path ("direct" or "driver").
void RecordPciRead(std::uint8_t bus, std::uint8_t device, std::uint8_t function, std::uint16_t offset,
                   std::uint32_t value, std::string_view via);

}  // namespace platform
