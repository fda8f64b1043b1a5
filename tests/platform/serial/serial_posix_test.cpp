// The termios backend against a pseudo-terminal pair: the program opens the
// slave side as its port, the test plays the device on the master side.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "platform/serial.h"

namespace {

using Clock = std::chrono::steady_clock;

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    path_ = ptsname(master_);
    // The test's own view of the slave side, opened before the port is.
    watch_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(watch_, 0);
  }
  void TearDown() override {
    if (watch_ >= 0) close(watch_);
    if (master_ >= 0) close(master_);
  }

  std::unique_ptr<platform::SerialPort> OpenPort(std::uint32_t readTotalMs = 20000) {
    platform::SerialSettings s;
    s.readTotalTimeoutMs = readTotalMs;
    return platform::CurrentSerial().Open(path_, s);
  }
  void DeviceSends(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Bytes waiting on the slave side once what the device sent has landed.
  int QueuedForPort(std::size_t expect) {
    int n = 0;
    for (int i = 0; i < 200; ++i) {
      ioctl(watch_, FIONREAD, &n);
      if (static_cast<std::size_t>(n) >= expect) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return n;
  }
  std::string DeviceReceives(std::size_t n) {
    std::string out;
    while (out.size() < n) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 2000) <= 0) break;
      char buf[256];
      const ssize_t got = read(master_, buf, std::min(sizeof buf, n - out.size()));
      if (got <= 0) break;
      out.append(buf, static_cast<std::size_t>(got));
    }
    return out;
  }

  int master_ = -1;
  int watch_ = -1;
  std::string path_;
};

TEST_F(PtyPort, OpenAppliesRawLineSettingsAndHoldsThePortExclusively) {
  termios cooked{};
  ASSERT_EQ(tcgetattr(watch_, &cooked), 0);
  cooked.c_lflag |= ICANON | ECHO;
  cooked.c_iflag |= ICRNL;
  cooked.c_oflag |= OPOST | ONLCR;
  cooked.c_cflag = (cooked.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB;
  cfsetispeed(&cooked, B9600);
  cfsetospeed(&cooked, B9600);
  ASSERT_EQ(tcsetattr(watch_, TCSANOW, &cooked), 0);

  auto port = OpenPort();
  ASSERT_TRUE(port);
  termios t{};
  ASSERT_EQ(tcgetattr(watch_, &t), 0);
  EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B115200));
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);

  int exclusive = 0;
  ASSERT_EQ(ioctl(watch_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 1);
  EXPECT_FALSE(OpenPort()) << "a second holder";
  port.reset();
  ASSERT_EQ(ioctl(watch_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  EXPECT_TRUE(OpenPort()) << "free again once closed";

  EXPECT_FALSE(platform::CurrentSerial().Open(path_ + "-none", {}));
  EXPECT_FALSE(platform::CurrentSerial().Open("", {}));
}

TEST_F(PtyPort, PurgeDropsWhatArrivedBeforeIt) {
  auto port = OpenPort();
  ASSERT_TRUE(port);
  DeviceSends("stale");
  ASSERT_EQ(QueuedForPort(5), 5);
  port->Purge();
  EXPECT_EQ(QueuedForPort(0), 0);

  DeviceSends("fresh");
  std::uint8_t buf[5] = {};
  std::size_t got = 0;
  EXPECT_NE(port->Read(buf, sizeof buf, &got, 2000), platform::SerialRead::Failed);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "fresh");
}

TEST_F(PtyPort, WriteHandsOverEveryByte) {
  auto port = OpenPort();
  ASSERT_TRUE(port);
  std::string packet(64, '\0');
  for (int i = 0; i < 64; ++i) packet[static_cast<std::size_t>(i)] = static_cast<char>(i * 7);
  packet[3] = '\n';  // raw: no translation on the way out
  std::size_t written = 0;
  EXPECT_TRUE(port->Write(reinterpret_cast<const std::uint8_t*>(packet.data()), packet.size(), &written, 1000));
  EXPECT_EQ(written, 64u);
  EXPECT_EQ(DeviceReceives(64), packet);
}

// How reads end: whole answers at once or while waiting, a short answer at
// the port's total time-out, nothing at the caller's limit.
TEST_F(PtyPort, ReadsEndWithTheAnswerOrTheFirstTimeLimit) {
  {
    auto port = OpenPort();
    ASSERT_TRUE(port);
    std::uint8_t buf[8] = {};
    std::size_t got = 99;

    DeviceSends("12345678");
    ASSERT_EQ(QueuedForPort(8), 8);
    EXPECT_EQ(port->Read(buf, 8, &got, 1000), platform::SerialRead::AtOnce);
    EXPECT_EQ(got, 8u);

    std::thread late([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      DeviceSends("abcd");
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      DeviceSends("efgh");
    });
    EXPECT_EQ(port->Read(buf, 8, &got, 3000), platform::SerialRead::WithinLimit);
    late.join();
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "abcdefgh");

    // A short answer and the caller's limit first: nothing.
    DeviceSends("abc");
    const auto start = Clock::now();
    EXPECT_EQ(port->Read(buf, 8, &got, 300), platform::SerialRead::Failed);
    EXPECT_EQ(got, 0u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(290));
  }
  {
    // The port's total time-out first: the short answer completes the read.
    auto port = OpenPort(200);
    ASSERT_TRUE(port);
    std::uint8_t buf[8] = {};
    std::size_t got = 0;
    DeviceSends("xyz");
    EXPECT_EQ(port->Read(buf, 8, &got, 5000), platform::SerialRead::WithinLimit);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "xyz");
    // And with nothing at all, a read of 0 bytes.
    EXPECT_EQ(port->Read(buf, 8, &got, 5000), platform::SerialRead::WithinLimit);
    EXPECT_EQ(got, 0u);
  }
}

TEST_F(PtyPort, DeviceGoneFailsReadsAndWrites) {
  auto port = OpenPort();
  ASSERT_TRUE(port);
  close(master_);
  master_ = -1;
  std::uint8_t buf[64] = {};
  std::size_t n = 99;
  EXPECT_FALSE(port->Write(buf, sizeof buf, &n, 500));
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(port->Read(buf, sizeof buf, &n, 500), platform::SerialRead::Failed);
  EXPECT_EQ(n, 0u);
}

}  // namespace
