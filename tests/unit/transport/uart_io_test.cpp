// CUartIO on the system's serial backend, with a pseudo-terminal pair as the
// port and the test as the device.
#include "transport/uart_io.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "platform/serial.h"
#include "pty_pair.h"

namespace {

using testing_support::PtyPair;

std::vector<std::uint8_t> Packet(std::uint8_t tag) {
  std::vector<std::uint8_t> p(64);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(tag + i);
  return p;
}

class UartIOTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(pty.Valid()); }
  PtyPair pty;
  CUartIO uart;
};

TEST_F(UartIOTest, ReopenClosesTheFirstHandle) {
  ASSERT_TRUE(uart.Open(pty.SlavePath()));
  EXPECT_EQ(PtyPair::OpenDescriptorsOn(pty.SlavePath()), 2);  // the test's and the port's
  // The port is held exclusively: this succeeds only because the first
  // handle went first.
  ASSERT_TRUE(uart.Open(pty.SlavePath()));
  EXPECT_EQ(PtyPair::OpenDescriptorsOn(pty.SlavePath()), 2);
  uart.Close();
  EXPECT_FALSE(uart.IsOpen());
  EXPECT_EQ(PtyPair::OpenDescriptorsOn(pty.SlavePath()), 1);

  EXPECT_FALSE(uart.Open(pty.SlavePath() + "-none"));
  EXPECT_FALSE(uart.IsOpen());
}

// Bytes that arrived before a write are dropped; the answer read after it is
// the device's answer to that write, whole.
TEST_F(UartIOTest, WritePurgesStaleBytesAndTheAnswerFollows) {
  ASSERT_TRUE(uart.Open(pty.SlavePath()));
  ASSERT_TRUE(pty.DeviceSends({0xEE, 0xEE, 0xEE}));
  ASSERT_EQ(pty.QueuedForProgram(3), 3);

  const auto request = Packet(0x10);
  std::uint32_t count = 99;
  EXPECT_TRUE(uart.Write(request.data(), 64, &count, 1000));
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(pty.DeviceReceives(64), request);

  const auto answer = Packet(0x80);
  ASSERT_TRUE(pty.DeviceSends(answer));
  std::vector<std::uint8_t> got(64);
  count = 0;
  EXPECT_NE(uart.Read(got.data(), 64, &count, 2000), 0);
  EXPECT_EQ(count, 64u);
  EXPECT_EQ(got, answer);
}

// A short answer (or none) is a failed read when the caller's limit ends the
// wait before the port's 20 s; a later read is not disturbed.
TEST_F(UartIOTest, ShortOrMissingAnswerFailsAtTheTimeLimit) {
  ASSERT_TRUE(uart.Open(pty.SlavePath()));
  std::vector<std::uint8_t> got(64, 0xAB);
  std::uint32_t count = 99;
  EXPECT_EQ(uart.Read(got.data(), 64, &count, 200), 0);
  EXPECT_EQ(count, 0u);

  ASSERT_TRUE(pty.DeviceSends({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  count = 99;
  EXPECT_EQ(uart.Read(got.data(), 64, &count, 300), 0);
  EXPECT_EQ(count, 0u);

  const auto answer = Packet(0x40);
  ASSERT_TRUE(pty.DeviceSends(answer));
  EXPECT_NE(uart.Read(got.data(), 64, &count, 2000), 0);
  EXPECT_EQ(got, answer);
}

TEST_F(UartIOTest, FailedWriteReportsFailure) {
  std::uint8_t buf[64] = {};
  std::uint32_t count = 99;
  EXPECT_FALSE(uart.Write(buf, 64, &count, 500));  // not open
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(uart.Read(buf, 64, &count, 100), 0);

  ASSERT_TRUE(uart.Open(pty.SlavePath()));
  pty.CloseMaster();  // the device is gone: the write cannot go out
  count = 99;
  EXPECT_FALSE(uart.Write(buf, 64, &count, 500));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(uart.Read(buf, 64, &count, 500), 0);
}

}  // namespace
