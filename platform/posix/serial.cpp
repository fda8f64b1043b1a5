// Serial ports on Linux: termios raw mode, exclusive use (TIOCEXCL, and an
// flock that also holds against processes the kernel lets past TIOCEXCL),
// poll for the time limits. The port name is the device path; a bare name is
// looked up in /dev.
#include "platform/serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

namespace platform {
namespace {

constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

using Clock = std::chrono::steady_clock;

speed_t SpeedFor(std::uint32_t baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B115200;
  }
}

// Milliseconds from now until deadline, at least 0, at most INT_MAX.
int MsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

class PosixSerialPort final : public SerialPort {
 public:
  PosixSerialPort(int fd, std::uint32_t readTotalMs) : fd_(fd), readTotalMs_(readTotalMs) {}
  ~PosixSerialPort() override {
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }
  PosixSerialPort(const PosixSerialPort&) = delete;
  PosixSerialPort& operator=(const PosixSerialPort&) = delete;

  void Purge() override { tcflush(fd_, TCIOFLUSH); }

  bool Write(const std::uint8_t* data, std::size_t size, std::size_t* written, std::uint32_t timeoutMs) override {
    if (written) *written = 0;
    if (data == nullptr) return size == 0;
    const bool limited = timeoutMs != kInfinite;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        if (written) *written = done;
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
      // The driver's queue is full (flow control): wait for room, within the limit.
      pollfd p{fd_, POLLOUT, 0};
      const int r = poll(&p, 1, limited ? MsUntil(deadline) : -1);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0 || (p.revents & (POLLERR | POLLHUP | POLLNVAL))) return false;
    }
    return true;
  }

  SerialRead Read(std::uint8_t* data, std::size_t size, std::size_t* got, std::uint32_t timeoutMs) override {
    if (got) *got = 0;
    if (data == nullptr && size != 0) return SerialRead::Failed;
    const auto start = Clock::now();
    const auto portEnd = start + std::chrono::milliseconds(readTotalMs_);
    const bool limited = timeoutMs != kInfinite;
    const auto callerEnd = start + std::chrono::milliseconds(limited ? timeoutMs : 0);
    // The port's own time-out completes the read only when it comes first.
    const bool portFirst = !limited || portEnd <= callerEnd;
    const auto end = portFirst ? portEnd : callerEnd;
    std::size_t done = 0;
    bool waited = false;
    for (;;) {
      if (done < size) {
        const ssize_t n = ::read(fd_, data + done, size - done);
        if (n > 0) {
          done += static_cast<std::size_t>(n);
          continue;
        }
        if (n == 0 || (errno != EAGAIN && errno != EINTR)) return SerialRead::Failed;  // hung up or broken
      }
      if (done == size || Clock::now() >= end) {
        if (done < size && !portFirst) return SerialRead::Failed;  // the caller gave up: cancelled
        if (got) *got = done;
        return waited ? SerialRead::WithinLimit : SerialRead::AtOnce;
      }
      pollfd p{fd_, POLLIN, 0};
      const int r = poll(&p, 1, MsUntil(end));
      waited = true;
      if (r < 0 && errno != EINTR) return SerialRead::Failed;
      if (r > 0 && !(p.revents & POLLIN)) return SerialRead::Failed;  // hang-up or error, nothing to read
    }
  }

 private:
  int fd_;
  std::uint32_t readTotalMs_;
};

class PosixSerial final : public Serial {
 public:
  std::unique_ptr<SerialPort> Open(const std::string& portName, const SerialSettings& settings) override {
    if (portName.empty()) return nullptr;
    const std::string path = portName[0] == '/' ? portName : "/dev/" + portName;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // Exclusive: refused when another holder has it; then nobody else gets in.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return nullptr;
    }
    ioctl(fd, TIOCEXCL);

    // Like the Windows settings calls, failures here do not fail the open.
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
      cfmakeraw(&t);
      t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
      t.c_cflag |= CS8 | CREAD;
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      cfsetispeed(&t, SpeedFor(settings.baudRate));
      cfsetospeed(&t, SpeedFor(settings.baudRate));
      tcsetattr(fd, TCSANOW, &t);
    }
    int dtr = TIOCM_DTR;
    ioctl(fd, TIOCMBIS, &dtr);
    tcflush(fd, TCIOFLUSH);
    return std::make_unique<PosixSerialPort>(fd, settings.readTotalTimeoutMs);
  }
};

}  // namespace

Serial& SystemSerial() {
  static PosixSerial serial;
  return serial;
}

}  // namespace platform
