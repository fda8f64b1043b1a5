// Serial ports on Windows: the COM device opened exclusively for overlapped
// I/O, the port's time-outs and line settings, purges, and transfers that
// each use their own completion event.
#include <windows.h>

#include "platform/serial.h"
#include "serial_transfer.h"

namespace platform {

namespace win32 {

SerialRead OverlappedSerialRead(HANDLE handle, std::uint8_t* data, std::size_t size, std::size_t* got,
                                std::uint32_t timeoutMs) {
  if (got) *got = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || size > MAXDWORD) return SerialRead::Failed;
  HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return SerialRead::Failed;
  OVERLAPPED ov{};
  ov.hEvent = event;
  SerialRead result = SerialRead::Failed;
  DWORD moved = 0;
  if (::ReadFile(handle, data, static_cast<DWORD>(size), nullptr, &ov)) {
    if (::GetOverlappedResult(handle, &ov, &moved, FALSE)) {
      if (got) *got = moved;
      result = SerialRead::AtOnce;
    }
  } else if (::GetLastError() == ERROR_IO_PENDING) {
    const bool signalled = ::WaitForSingleObject(event, timeoutMs) == WAIT_OBJECT_0;
    if (!signalled) {
      // Give up, and wait until the system has let go of data.
      ::CancelIo(handle);
      DWORD ignored = 0;
      ::GetOverlappedResult(handle, &ov, &ignored, TRUE);
    }
    // A completion that reports an error is a failed read, signalled or not.
    if (::GetOverlappedResult(handle, &ov, &moved, FALSE)) {
      if (got) *got = moved;
      result = signalled ? SerialRead::WithinLimit : SerialRead::AtLastMoment;
    }
  }
  ::CloseHandle(event);
  return result;
}

bool OverlappedSerialWrite(HANDLE handle, const std::uint8_t* data, std::size_t size, std::size_t* written,
                           std::uint32_t timeoutMs) {
  if (written) *written = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || size > MAXDWORD) return false;
  HANDLE event = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return false;
  OVERLAPPED ov{};
  ov.hEvent = event;
  bool ok = false;
  DWORD moved = 0;
  if (::WriteFile(handle, data, static_cast<DWORD>(size), nullptr, &ov) || ::GetLastError() == ERROR_IO_PENDING) {
    // A write held back by flow control ends with the caller's time limit.
    if (::WaitForSingleObject(event, timeoutMs) != WAIT_OBJECT_0 && !HasOverlappedIoCompleted(&ov)) {
      ::CancelIo(handle);
    }
    ok = ::GetOverlappedResult(handle, &ov, &moved, TRUE) != FALSE;
  }
  ::CloseHandle(event);
  if (written && ok) *written = moved;
  return ok && moved == size;
}

}  // namespace win32

namespace {

constexpr DWORD kPurgeAll = PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR;

class WinSerialPort final : public SerialPort {
 public:
  explicit WinSerialPort(HANDLE handle) : handle_(handle) {}
  ~WinSerialPort() override { ::CloseHandle(handle_); }
  WinSerialPort(const WinSerialPort&) = delete;
  WinSerialPort& operator=(const WinSerialPort&) = delete;

  void Purge() override { ::PurgeComm(handle_, kPurgeAll); }

  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* written, std::uint32_t timeoutMs) override {
    return win32::OverlappedSerialWrite(handle_, data, size, written, timeoutMs);
  }

  SerialRead Read(std::uint8_t* data, std::size_t size, std::size_t* got, std::uint32_t timeoutMs) override {
    return win32::OverlappedSerialRead(handle_, data, size, got, timeoutMs);
  }

 private:
  HANDLE handle_;
};

class WinSerial final : public Serial {
 public:
  std::unique_ptr<SerialPort> Open(const std::string& portName, const SerialSettings& settings) override {
    const std::string device = "\\\\.\\" + portName;
    HANDLE h = ::CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                             FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;

    // The results of the settings calls do not decide the open.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = 0;
    timeouts.ReadTotalTimeoutMultiplier = 0;
    timeouts.ReadTotalTimeoutConstant = settings.readTotalTimeoutMs;
    timeouts.WriteTotalTimeoutMultiplier = 0;
    timeouts.WriteTotalTimeoutConstant = 0;
    ::SetCommTimeouts(h, &timeouts);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ::GetCommState(h, &dcb);
    dcb.BaudRate = settings.baudRate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    ::SetCommState(h, &dcb);

    ::SetCommMask(h, EV_RXCHAR | EV_TXEMPTY);
    ::SetupComm(h, settings.inputQueue, settings.outputQueue);
    ::PurgeComm(h, kPurgeAll);
    return std::make_unique<WinSerialPort>(h);
  }
};

}  // namespace

Serial& SystemSerial() {
  static WinSerial serial;
  return serial;
}

}  // namespace platform
