#include "transport/uart_io.h"

#include "platform/serial.h"

CUartIO::CUartIO() = default;

CUartIO::~CUartIO() { Close(); }

bool CUartIO::Open(std::string portName) {
  Close();
  platform::SerialSettings settings;
  settings.baudRate = 115200;
  settings.readTotalTimeoutMs = kReadTotalTimeoutMs;
  settings.inputQueue = 1024;
  settings.outputQueue = 128;
  port_ = platform::CurrentSerial().Open(portName, settings);
  return port_ != nullptr;
}

void CUartIO::Close() { port_.reset(); }

bool CUartIO::Write(const void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs) {
  if (count) *count = 0;
  if (!port_ || buffer == nullptr) return false;
  port_->Purge();
  std::size_t written = 0;
  // A failed or short write is a failure: the caller must not wait for an
  // answer to a packet that never went out whole.
  const bool ok = port_->Write(static_cast<const std::uint8_t*>(buffer), size, &written, timeoutMs);
  if (count) *count = static_cast<std::uint32_t>(written);
  return ok && written == size;
}

int CUartIO::Read(void* buffer, std::uint32_t size, std::uint32_t* count, std::uint32_t timeoutMs) {
  if (count) *count = 0;
  if (!port_ || buffer == nullptr) return 0;
  std::size_t got = 0;
  const platform::SerialRead outcome = port_->Read(static_cast<std::uint8_t*>(buffer), size, &got, timeoutMs);
  int result = 0;
  switch (outcome) {
    case platform::SerialRead::AtOnce:
    case platform::SerialRead::AtLastMoment:
      result = 1;
      break;
    case platform::SerialRead::WithinLimit:
      result = 3;
      break;
    case platform::SerialRead::Failed:  // a completion with an error included
      return 0;
  }
  if (count) *count = static_cast<std::uint32_t>(got);
  return result;
}
