// The hidraw backend's write when the kernel refuses for a while (EAGAIN,
// EINTR): it tries again, but all tries share the one time limit. This
// program replaces write(2) for 65-byte reports while a refusal is armed; the
// device node is a pty, which takes any write.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/hid.h"

namespace {

std::atomic<int> g_refusals{0};  // 65-byte writes still to refuse
std::atomic<int> g_errno{EAGAIN};
std::atomic<int> g_refused{0};

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t size) {
  if (size == 65 && g_refusals > 0) {
    --g_refusals;
    ++g_refused;
    usleep(1000);  // a kernel that keeps refusing, not a spin
    errno = g_errno;
    return -1;
  }
  return syscall(SYS_write, fd, buffer, size);
}

namespace {

class WriteRetry : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    handle_ = platform::CurrentHid().Open(ptsname(master_), false, true);
    ASSERT_TRUE(handle_);
  }
  void TearDown() override {
    g_refusals = 0;
    handle_.reset();
    if (master_ >= 0) close(master_);
  }
  int master_ = -1;
  std::unique_ptr<platform::HidHandle> handle_;
  std::uint8_t report_[65] = {};
};

TEST_F(WriteRetry, RefusalsAreRetriedWithinOneTimeLimit) {
  for (int error : {EAGAIN, EINTR}) {
    SCOPED_TRACE(error == EAGAIN ? "EAGAIN" : "EINTR");
    g_errno = error;

    // A few refusals, then the report goes out whole.
    g_refused = 0;
    g_refusals = 3;
    std::size_t n = 0;
    EXPECT_TRUE(handle_->Write(report_, sizeof report_, &n, 1000));
    EXPECT_EQ(n, 65u);
    EXPECT_EQ(g_refused, 3);

    // Refused for about 3 s: a 200 ms limit ends the write long before the
    // kernel would take the report.
    g_refused = 0;
    g_refusals = 3000;
    n = 99;
    EXPECT_FALSE(handle_->Write(report_, sizeof report_, &n, 200));
    EXPECT_EQ(n, 0u);
    EXPECT_LT(g_refused, 3000);
    g_refusals = 0;
  }
}

}  // namespace
