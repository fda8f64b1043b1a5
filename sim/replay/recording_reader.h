// Reads a run's recording (JSON Lines, one event a line) strictly: a
// recording is outside input, so anything this program would not have
// written is refused with one message naming the line, never guessed at.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace sim::replay {

// Recordings larger than this are refused before they are read.
inline constexpr std::uint64_t kMaxRecordingBytes = 64u << 20;
// Longest line and longest byte string a recording may hold.
inline constexpr std::size_t kMaxLineBytes = 1u << 20;
inline constexpr std::size_t kMaxDataBytes = 4096;
// Longest record of a display-library call (the adapter table of many cards).
inline constexpr std::size_t kMaxRecordBytes = 1u << 16;

struct HidDevice {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

enum class EventKind {
  HidAvailable,
  HidEnumerate,
  HidOpen,
  HidWrite,
  HidRead,
  HidCancel,
  ConsoleText,
  ConsoleColour,
  ConsoleKey,
  AdlLoad,  // the display library's load: path, result
  AdlCall,  // an entry point's call: its name, inputs and outputs
  ClockEpoch,  // clock.epoch: the calendar seconds the run read (integer)
  ProcessId,   // process.id: the process ID the run read (integer)
  // Read and checked, not given back: serial traffic (serial.*), the driver's
  // services (svc.*), PCI configuration reads (pci.read), audio (audio.*).
  Checked,
  Exit,
};

// One exchange. Fields not used by the kind stay at their defaults.
struct Event {
  std::uint64_t number = 0;  // "n": the exchange number, from 1
  std::uint64_t timeUs = 0;  // "t_us": when it ended, since the start
  EventKind kind = EventKind::Exit;
  std::string name;          // "ev" as written
  bool result = false;
  std::vector<HidDevice> devices;   // hid.enumerate
  std::string path;                 // hid.open
  bool read = false, write = false; // hid.open directions
  int handle = 0;
  std::vector<std::uint8_t> data;   // hid.write / hid.read
  std::uint64_t size = 0;           // hid.read: the buffer asked for
  std::uint64_t transferred = 0;
  std::uint64_t timeoutMs = 0;
  std::uint64_t tookUs = 0;
  std::string text;                 // console.text
  int value = 0;                    // console.colour attribute, console.key key, exit code
  std::int64_t integer = 0;         // clock.epoch seconds, process.id
  // adl.call: the entry point's name is in path; its other members, numbers
  // and byte strings, by key.
  std::map<std::string, long long> numbers;
  std::map<std::string, std::vector<std::uint8_t>> bytes;
};

struct Header {
  int version = 0;
  std::string program;
  std::string programVersion;
  std::string system;  // "linux" or "windows"
  int bits = 0;
  std::string os;
  std::vector<std::string> args;
  std::string start;
};

struct Recording {
  Header header;
  std::vector<Event> events;
};

// Parses a whole recording. On failure returns false and sets error to one
// line naming the line of the file and what is wrong with it.
bool ParseRecording(std::string_view text, Recording& out, std::string& error);

// Reads and parses the file at path (refusing one over kMaxRecordingBytes).
bool ReadRecordingFile(const std::string& path, Recording& out, std::string& error);

}  // namespace sim::replay
