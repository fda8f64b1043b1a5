// A pseudo-terminal pair standing in for a serial device: the program opens
// the slave side by path as its port, the test plays the device on the
// master side. Linux only.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace testing_support {

class PtyPair {
 public:
  PtyPair() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    path_ = ptsname(master_);
    // The test's own view of the slave side, opened before the program's.
    watch_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  }
  ~PtyPair() {
    if (watch_ >= 0) close(watch_);
    CloseMaster();
  }
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Valid() const { return master_ >= 0 && watch_ >= 0; }
  const std::string& SlavePath() const { return path_; }
  int Master() const { return master_; }
  // The device goes away: the slave side hangs up.
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

  bool DeviceSends(const std::vector<std::uint8_t>& bytes) {
    return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  }
  // Up to n bytes the program wrote, waiting at most timeoutMs for them.
  std::vector<std::uint8_t> DeviceReceives(std::size_t n, int timeoutMs = 2000) {
    std::vector<std::uint8_t> out;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < n) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd p{master_, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      std::uint8_t buf[256];
      const ssize_t got = read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }
  // Bytes waiting for the program on the slave side, once at least `expect`
  // have landed (the pty moves them asynchronously) or after about a second.
  int QueuedForProgram(std::size_t expect) {
    int n = 0;
    for (int i = 0; i < 200; ++i) {
      ioctl(watch_, FIONREAD, &n);
      if (static_cast<std::size_t>(n) >= expect) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return n;
  }
  // Open descriptors of this process on the slave side, the test's own
  // included.
  static int OpenDescriptorsOn(const std::string& path) {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
      char link[64];
      char target[256];
      std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
      const ssize_t n = readlink(link, target, sizeof target - 1);
      if (n > 0 && path == std::string(target, static_cast<std::size_t>(n))) ++count;
    }
    return count;
  }

 private:
  int master_ = -1;
  int watch_ = -1;
  std::string path_;
};

}  // namespace testing_support
