// The Windows backend under wine: SetupAPI enumeration (wine lists its own
// virtual mouse and keyboard) and the overlapped transfer logic on a named
// pipe, a handle wine supports.
#include <windows.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "hid_transfer.h"
#include "platform/hid.h"

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// wine lists its own virtual mouse and keyboard (vendor 845E): the list is
// never empty here, and what hid.dll reads agrees with each device's path.
TEST(Win32Hid, EnumerationListsWinesOwnDevicesWithTheirIds) {
  platform::Hid& hid = platform::CurrentHid();
  ASSERT_TRUE(hid.Available());
  std::vector<platform::HidDeviceInfo> list;
  ASSERT_TRUE(hid.Enumerate(list));
  int wineDevices = 0;
  for (const auto& d : list) {
    EXPECT_FALSE(d.vendorId == 0x0416 && d.productId == 0xA316) << d.path;
    if (d.vendorId == 0x845E) {
      ++wineDevices;
      // Its mouse and keyboard: generic-desktop collections, which the
      // controller's search skips.
      EXPECT_EQ(d.usagePage, 0x0001) << d.path;
    }
    char ids[32];
    std::snprintf(ids, sizeof ids, "vid_%04x&pid_%04x", d.vendorId, d.productId);
    std::string lower = d.path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("vid_") != std::string::npos) {
      EXPECT_NE(lower.find(ids), std::string::npos) << d.path;
    }
  }
  EXPECT_GE(wineDevices, 1) << list.size() << " devices listed";
}

// A duplex named pipe: the server end is written by the test, the client end
// is opened through the backend like a device.
class PipeDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = "\\\\.\\pipe\\tlv-hid-test-" + std::to_string(::GetCurrentProcessId()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
    server_ = ::CreateNamedPipeA(name_.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server_, INVALID_HANDLE_VALUE);
  }
  void TearDown() override {
    if (server_ != INVALID_HANDLE_VALUE) ::CloseHandle(server_);
  }
  void ServerWrite(const std::string& text) {
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!::WriteFile(server_, text.data(), static_cast<DWORD>(text.size()), nullptr, &ov)) {
      ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    ASSERT_TRUE(::GetOverlappedResult(server_, &ov, &n, TRUE));
    ::CloseHandle(ov.hEvent);
    ASSERT_EQ(n, text.size());
  }
  std::string ServerRead() {
    char buf[256];
    OVERLAPPED ov{};
    ov.hEvent = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD n = 0;
    if (!::ReadFile(server_, buf, sizeof buf, nullptr, &ov)) {
      EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    }
    EXPECT_TRUE(::GetOverlappedResult(server_, &ov, &n, TRUE));
    ::CloseHandle(ov.hEvent);
    return std::string(buf, n);
  }

  std::string name_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
};

TEST_F(PipeDevice, TimedOutReadIsCancelledAndTheNextReadWorks) {
  auto handle = platform::CurrentHid().Open(name_, true, true);
  ASSERT_TRUE(handle);

  std::uint8_t abandoned[16];
  std::memset(abandoned, 0xEE, sizeof abandoned);
  std::size_t n = 99;
  const auto start = Clock::now();
  EXPECT_FALSE(handle->Read(abandoned, sizeof abandoned, &n, 500));
  const auto spent = MsSince(start);
  EXPECT_GE(spent, 450);
  EXPECT_LT(spent, 3000);
  EXPECT_EQ(n, 0u);

  ServerWrite("report");
  std::uint8_t buf[16] = {};
  ASSERT_TRUE(handle->Read(buf, sizeof buf, &n, 2000));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), n), "report");
  for (std::uint8_t b : abandoned) ASSERT_EQ(b, 0xEE);

  const std::uint8_t out[] = {0, 'o', 'k'};
  ASSERT_TRUE(handle->Write(out, sizeof out, &n, 2000));
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(ServerRead(), std::string("\0ok", 3));
}

TEST_F(PipeDevice, TransferOnAnyOverlappedHandle) {
  HANDLE client = ::CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::uint8_t buf[8];
  std::size_t n = 99;
  EXPECT_FALSE(platform::win32::OverlappedTransfer(client, event, false, buf, sizeof buf, &n, 100));
  EXPECT_EQ(n, 0u);
  // The event is left reset for the next transfer.
  EXPECT_EQ(::WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  ServerWrite("abc");
  ASSERT_TRUE(platform::win32::OverlappedTransfer(client, event, false, buf, sizeof buf, &n, INFINITE));
  EXPECT_EQ(n, 3u);

  n = 99;
  EXPECT_FALSE(platform::win32::OverlappedTransfer(INVALID_HANDLE_VALUE, event, false, buf, sizeof buf, &n, 100));
  EXPECT_EQ(n, 0u);
  ::CloseHandle(client);
  ::CloseHandle(event);
}

TEST_F(PipeDevice, DirectionsFollowTheRequestedAccess) {
  EXPECT_FALSE(platform::CurrentHid().Open(name_, false, false));
  auto readOnly = platform::CurrentHid().Open(name_, true, false);
  ASSERT_TRUE(readOnly);
  const std::uint8_t out[] = {0, 1};
  std::size_t n = 99;
  EXPECT_FALSE(readOnly->Write(out, sizeof out, &n, 500));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(platform::CurrentHid().Open("\\\\.\\pipe\\tlv-hid-test-none", true, true));
}

// A device whose reports are not 65 bytes: the caller's 65-byte report goes
// out at the device's output length (cut or padded with zeros), and a longer
// input report is read whole and handed over as far as it fits.
TEST_F(PipeDevice, ReportsTravelAtTheDevicesOwnLengths) {
  HANDLE client = ::CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
  ASSERT_NE(client, INVALID_HANDLE_VALUE);
  HANDLE event = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::uint8_t report[65];
  for (std::size_t i = 0; i < sizeof report; ++i) report[i] = static_cast<std::uint8_t>(i);
  const std::string asSent(reinterpret_cast<char*>(report), sizeof report);

  struct Case {
    std::size_t length;  // the device's output report length; 0: unknown
    std::string arrives;
  };
  const Case cases[] = {
      {0, asSent},
      {65, asSent},
      {33, asSent.substr(0, 33)},
      {129, asSent + std::string(64, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::size_t n = 0;
    ASSERT_TRUE(platform::win32::ReportTransfer(client, event, true, report, sizeof report, &n, 2000, c.length));
    EXPECT_EQ(n, sizeof report);
    EXPECT_EQ(ServerRead(), c.arrives);
  }

  ServerWrite(std::string(1, '\0') + std::string(127, 'x') + "yz");  // a 130-byte input report
  std::uint8_t in[65] = {};
  std::size_t n = 0;
  ASSERT_TRUE(platform::win32::ReportTransfer(client, event, false, in, sizeof in, &n, 2000, 130));
  EXPECT_EQ(n, sizeof in);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(in), sizeof in), std::string(1, '\0') + std::string(64, 'x'));

  ServerWrite(std::string(1, '\0') + "short");  // a shorter input report fits as it is
  ASSERT_TRUE(platform::win32::ReportTransfer(client, event, false, in, sizeof in, &n, 2000, 6));
  EXPECT_EQ(n, 6u);
  ::CloseHandle(client);
  ::CloseHandle(event);
}

}  // namespace
