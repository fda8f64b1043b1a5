// Serial ports: open a port by name with fixed line settings, drop what is
// queued, and move bytes with time limits. Replaceable so tests can attach
// simulated ports in-process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

// What the opener asks of the port. Everything else stays as the port's
// driver has it.
struct SerialSettings {
  std::uint32_t baudRate = 115200;  // 8 data bits, no parity, 1 stop bit, binary, DTR on
  // A read of n bytes completes with fewer once this long has passed since
  // it started (the port's total read time-out).
  std::uint32_t readTotalTimeoutMs = 20000;
  std::uint32_t inputQueue = 1024;  // driver queue sizes, where the system has them
  std::uint32_t outputQueue = 128;
};

// How a read ended.
enum class SerialRead {
  Failed,          // error, or the caller's time limit passed (the read was cancelled)
  AtOnce,          // complete when started
  WithinLimit,     // completed while the caller waited
  AtLastMoment,    // completed while being cancelled at the caller's time limit
};

// An open port, held exclusively.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Ends pending transfers and drops the bytes queued in both directions.
  virtual void Purge() = 0;
  // Writes size bytes. True only when all of them were taken by the driver
  // within timeoutMs (0xFFFFFFFF: no limit); *written gets the count taken.
  virtual bool Write(const std::uint8_t* data, std::size_t size, std::size_t* written, std::uint32_t timeoutMs) = 0;
  // Reads size bytes, or fewer when the port's total read time-out ends the
  // read first. The caller's timeoutMs cancels the read: nothing lands in
  // data after the return. *got (when given) is the count read on success,
  // 0 otherwise.
  virtual SerialRead Read(std::uint8_t* data, std::size_t size, std::size_t* got, std::uint32_t timeoutMs) = 0;
};

class Serial {
 public:
  virtual ~Serial() = default;
  // Opens the port exclusively (Windows: a name such as COM3; Linux: the
  // device path) and applies the settings; null when it cannot be opened.
  virtual std::unique_ptr<SerialPort> Open(const std::string& portName, const SerialSettings& settings) = 0;
};

// The process-wide serial access: the system's own unless a test overrides it.
Serial& CurrentSerial();

class ScopedSerialOverride {
 public:
  explicit ScopedSerialOverride(Serial& serial);
  ~ScopedSerialOverride();
  ScopedSerialOverride(const ScopedSerialOverride&) = delete;
  ScopedSerialOverride& operator=(const ScopedSerialOverride&) = delete;

 private:
  Serial* previous_;
};

}  // namespace platform
