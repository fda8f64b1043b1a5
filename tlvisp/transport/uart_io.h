// Serial transport for ISP packets (64 bytes, no report ID). The port layer it
// needs is not part of the build yet: opening fails and so does every transfer.
#pragma once

#include <cstdint>
#include <string>

class CUartIO {
 public:
  CUartIO() = default;
  virtual ~CUartIO();
  CUartIO(const CUartIO&) = delete;
  CUartIO& operator=(const CUartIO&) = delete;

  bool Open(std::string portName);
  void Close();
  bool Write(const void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs);
  // Non-zero on success.
  int Read(void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs);

  bool IsOpen() const { return open_; }

 private:
  bool open_ = false;
};
