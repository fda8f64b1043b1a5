// A run's recording as tlv-replay reads it: any bytes, one clear refusal or
// a recording whose every event holds what its kind promises.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "replay/recording_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  sim::replay::Recording recording;
  std::string error;
  if (!sim::replay::ParseRecording(text, recording, error)) {
    if (error.empty() || error.find('\n') != std::string::npos) __builtin_trap();
    return 0;
  }
  if (recording.header.version != 1) __builtin_trap();
  std::uint64_t last = 0;
  for (const sim::replay::Event& e : recording.events) {
    if (e.timeUs < last || e.data.size() > sim::replay::kMaxDataBytes) __builtin_trap();
    last = e.timeUs;
    // A display-library call's members: plain names, bytes within bounds.
    for (const auto& [key, bytes] : e.bytes)
      if (key.empty() || key.find_first_of("\n\"\\") != std::string::npos || bytes.size() > sim::replay::kMaxRecordBytes)
        __builtin_trap();
    for (const auto& [key, number] : e.numbers)
      if (key.empty() || key.find_first_of("\n\"\\") != std::string::npos) __builtin_trap();
  }
  return 0;
}
