// The stand-in's replay mode: with TLV_ADL_REPLAY naming a recording, every
// call is answered from the recording's display-library calls, strictly in
// order. The first call that differs from the recording is reported (to
// tlv-replay through TLV_ADL_REPLAY_VERDICT, else on standard error) and
// from then on every call fails, so the program ends its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "replay/recording_reader.h"

namespace sim::adl {

// One input of a call as the recorder writes it: a number, or bytes.
struct ReplayInput {
  ReplayInput(const char* k, long long n) : key(k), number(n) {}
  ReplayInput(const char* k, const void* data, std::size_t size)
      : key(k), isBytes(true), bytes(static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size) {}
  const char* key;
  long long number = 0;
  bool isBytes = false;
  std::vector<std::uint8_t> bytes;
};

// True when TLV_ADL_REPLAY names a recording.
bool ReplayRequested();

// The recorded answer to this call: the next display-library call of the
// recording, which must have this entry point and these inputs. Anything
// else ends the replay: the call, and each one after it, gets result -1 and
// no outputs.
const sim::replay::Event& ReplayNext(const char* entry, const std::vector<ReplayInput>& inputs);

// A call no recording holds (the recorder does not wrap it): the replay
// cannot answer it, so it ends there. Returns -1.
int ReplayUnrecorded(const char* entry);

// A recorded output of that call; a recording without it ends the replay
// (-1 for "result", 0 for the others).
int RecordedInt(const sim::replay::Event& call, const char* key);
// Recorded bytes that go into a buffer of size bytes: false when the call has
// none (the recorder kept no bytes for it); a different length ends the replay.
bool CopyRecordedBytes(const sim::replay::Event& call, const char* key, void* buffer, std::size_t size);

}  // namespace sim::adl
