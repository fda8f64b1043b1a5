// Serial transport for ISP packets (64 bytes, no report ID) over a COM port:
// 115200 baud 8N1, DTR on, held exclusively. Each write first drops what is
// queued both ways, so a reply read after it answers that write.
//
// The port backend is platform::CurrentSerial() at the time of each Open.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class SerialPort;
}  // namespace platform

class CUartIO {
 public:
  // A read that gets fewer bytes than asked ends this long after it started.
  static constexpr std::uint32_t kReadTotalTimeoutMs = 20000;

  CUartIO();
  virtual ~CUartIO();
  CUartIO(const CUartIO&) = delete;
  CUartIO& operator=(const CUartIO&) = delete;

  // Closes a port still open, then opens portName (Windows: COM3; Linux: the
  // device path). False only when the port cannot be opened.
  bool Open(std::string portName);
  void Close();
  // Purges the port, then writes size bytes. True only when every byte was
  // written within timeoutMs; *count (when given) gets the bytes written.
  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs);
  // Reads up to size bytes. 0 on failure (error, nothing complete within
  // timeoutMs); otherwise 1 (complete at once or at the last moment) or 3
  // (completed while waiting), with *count set to the bytes read.
  int Read(void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs);

  bool IsOpen() const { return port_ != nullptr; }

 private:
  std::unique_ptr<platform::SerialPort> port_;
};
