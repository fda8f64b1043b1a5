// What a recording asks of a replay: the USB devices to attach, and for
// each report the program sends, the report the recording expects there and
// the replies to give, each after its recorded delay.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "controller/controller_model.h"
#include "replay/recording_reader.h"

namespace sim::replay {

struct Exchange {
  std::uint64_t number = 0;   // the write's event number in the recording
  std::uint64_t timeUs = 0;   // when the write ended
  std::size_t device = 0;     // index into ReplayScript::Devices()
  int handle = 0;
  std::vector<std::uint8_t> request;
  std::vector<Reply> replies;
};

class ReplayScript {
 public:
  // Builds the script; false with error for a recording that cannot be
  // replayed (a write on a handle never opened, a device never listed).
  bool Build(const Recording& recording, bool loose, std::string& error);

  const std::vector<HidDevice>& Devices() const { return devices_; }
  const std::vector<Exchange>& Exchanges() const { return exchanges_; }

  // The replies to report, which device received. Strict: report must be
  // the next exchange of the recording; loose: the first unused exchange of
  // that device with the same bytes. Anything else ends the replay: Failed()
  // turns true and Failure() says which exchange and what came.
  std::vector<Reply> Take(std::size_t device, const std::uint8_t* report, std::size_t size);

  bool Failed() const { return failed_.load(); }
  const std::atomic<bool>& FailedFlag() const { return failed_; }
  std::string Failure() const;
  // After the run: what the recording still expected (strict mode only);
  // empty when every exchange came.
  std::string Unfinished() const;

 private:
  void Fail(const std::string& message);
  std::string DeviceName(std::size_t device) const;

  bool loose_ = false;
  std::vector<HidDevice> devices_;
  std::vector<Exchange> exchanges_;
  std::vector<bool> used_;
  std::size_t next_ = 0;
  mutable std::mutex mutex_;
  std::atomic<bool> failed_{false};
  std::string failure_;
};

// Bytes as lower-case hex, shortened in the middle past limit bytes.
std::string ShortHex(const std::vector<std::uint8_t>& bytes, std::size_t limit = 80);

}  // namespace sim::replay
