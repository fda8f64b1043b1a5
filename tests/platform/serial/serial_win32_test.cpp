// The Windows serial port's read and write logic (time limit, cancellation,
// completions with an error) on a named pipe, a handle wine supports.
#include <windows.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "platform/serial.h"
#include "serial_transfer.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::SerialRead;
using platform::win32::OverlappedSerialRead;
using platform::win32::OverlappedSerialWrite;

class PipePort : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string name = "\\\\.\\pipe\\tlv-serial-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server_ = ::CreateNamedPipeA(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
    client_ = ::CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(client_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (client_ != INVALID_HANDLE_VALUE) ::CloseHandle(client_);
    if (server_ != INVALID_HANDLE_VALUE) ::CloseHandle(server_);
  }
  void DeviceSends(const std::string& text) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!::WriteFile(server_, text.data(), static_cast<DWORD>(text.size()), nullptr, &ov)) {
      ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(::GetOverlappedResult(server_, &ov, &n, TRUE));
    ::CloseHandle(ov.hEvent);
  }

  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
};

TEST_F(PipePort, ReadsEndWithTheAnswerOrTheTimeLimit) {
  std::uint8_t buf[8];
  std::memset(buf, 0xEE, sizeof buf);
  std::size_t got = 99;

  // Nothing within the limit: cancelled, nothing lands afterwards.
  const auto start = Clock::now();
  EXPECT_EQ(OverlappedSerialRead(client_, buf, sizeof buf, &got, 300), SerialRead::Failed);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_EQ(got, 0u);
  DeviceSends("abc");
  ::Sleep(100);
  for (std::uint8_t b : buf) EXPECT_EQ(b, 0xEE);

  // What waits is read at once; a later answer while waiting.
  EXPECT_EQ(OverlappedSerialRead(client_, buf, sizeof buf, &got, 1000), SerialRead::AtOnce);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "abc");
  std::thread late([&] {
    ::Sleep(100);
    DeviceSends("later");
  });
  EXPECT_EQ(OverlappedSerialRead(client_, buf, sizeof buf, &got, 3000), SerialRead::WithinLimit);
  late.join();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "later");
}

// A read whose completion is signalled but reports an error is a failure.
TEST_F(PipePort, CompletionWithAnErrorIsAFailedRead) {
  std::thread gone([&] {
    ::Sleep(100);
    ::DisconnectNamedPipe(server_);
  });
  std::uint8_t buf[8] = {};
  std::size_t got = 99;
  EXPECT_EQ(OverlappedSerialRead(client_, buf, sizeof buf, &got, 3000), SerialRead::Failed);
  gone.join();
  EXPECT_EQ(got, 0u);

  const std::uint8_t out[4] = {1, 2, 3, 4};
  std::size_t written = 99;
  EXPECT_FALSE(OverlappedSerialWrite(client_, out, sizeof out, &written, 1000));
  EXPECT_EQ(written, 0u);
}

TEST_F(PipePort, WriteHandsOverEveryByte) {
  std::uint8_t out[64];
  for (int i = 0; i < 64; ++i) out[i] = static_cast<std::uint8_t>(i);
  std::size_t written = 0;
  EXPECT_TRUE(OverlappedSerialWrite(client_, out, sizeof out, &written, 1000));
  EXPECT_EQ(written, 64u);
  char in[64];
  DWORD n = 0;
  OVERLAPPED ov{};
  ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  if (!::ReadFile(server_, in, sizeof in, nullptr, &ov)) {
    ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
  }
  ASSERT_TRUE(::GetOverlappedResult(server_, &ov, &n, TRUE));
  ::CloseHandle(ov.hEvent);
  EXPECT_EQ(n, 64u);
  EXPECT_EQ(std::memcmp(in, out, 64), 0);

  EXPECT_FALSE(platform::CurrentSerial().Open("COM-none", {}));
}

}  // namespace
