// The launcher and the isolation every other test relies on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "child_process.h"
#include "temp_folder.h"
#include "text.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

using testing_support::ChildProcess;
using testing_support::RunProgram;
using testing_support::RunResult;

std::string Helper() { return testing_support::SiblingProgram("support_helper"); }

using testing_support::Native;

// The helper writes text, so its lines end the system's way.
std::string Line(ChildProcess& child) {
  std::string line = child.ReadLine();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TEST(ChildProcessTest, KeepsOutputAndErrorsApartAndReadsLines) {
  RunResult r = RunProgram({Helper(), "echo"}, {}, "some input\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, Native("some input\n"));
  EXPECT_EQ(r.err, Native("bye\n"));

  ChildProcess child;
  ASSERT_TRUE(child.Start({Helper(), "lines"}));
  EXPECT_EQ(Line(child), "one");
  EXPECT_EQ(Line(child), "two");
  EXPECT_EQ(Line(child), "three");
  std::string line;
  EXPECT_FALSE(child.ReadLine(line));
  EXPECT_EQ(child.Wait(), 0);

  EXPECT_FALSE(ChildProcess().Start({}));
#ifdef _WIN32
  // Windows cannot start a missing program at all: the launcher says so.
  EXPECT_NONFATAL_FAILURE(RunProgram({testing_support::TempFolder().file("missing")}), "cannot start");
#else
  EXPECT_EQ(RunProgram({testing_support::TempFolder().file("missing")}).exitCode, 127);
#endif
}

TEST(ChildProcessTest, WaitsForAPromptAndAnswers) {
  ChildProcess child;
  ASSERT_TRUE(child.Start({Helper(), "echo"}));
  ASSERT_TRUE(child.WriteLine("ready?"));
  EXPECT_TRUE(child.WaitForOutput(Native("ready?\n")));
  EXPECT_FALSE(child.WaitForOutput("never", std::chrono::milliseconds(50)));
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(child.Errors(), Native("bye\n"));
}

#if defined(__SANITIZE_ADDRESS__)
// A leak on a path that exits with 1 on purpose must not pass for that path.
TEST(ChildProcessTest, SanitizerReportsFailTheTest) {
  RunResult r;
  EXPECT_NONFATAL_FAILURE(r = RunProgram({Helper(), "leak"}), "sanitizer report");
  EXPECT_EQ(r.exitCode, testing_support::kAddressSanitizerExit);
  EXPECT_NE(r.err.find("LeakSanitizer"), std::string::npos) << r.err;

  EXPECT_NONFATAL_FAILURE(r = RunProgram({Helper(), "overflow"}), "sanitizer report");
  EXPECT_EQ(r.exitCode, testing_support::kUndefinedSanitizerExit);
}
#endif

#ifndef _WIN32
// What this program and its children lock or share stays in its own
// namespace: the machine's folders never see it.
TEST(IsolationTest, RunLockAndSharedMemoryArePrivate) {
  testing_support::TempFolder folder;
  const std::string name = folder.path().substr(folder.path().rfind('/') + 1);
  for (const std::string dir : {"/run/lock/", "/dev/shm/"}) {
    const int fd = ::open((dir + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << dir;
    ::close(fd);
    EXPECT_FALSE(testing_support::Exists("/proc/1/root" + dir + name)) << dir;
  }
  RunResult r = RunProgram({Helper(), "locks"});
  EXPECT_EQ(r.out, "/run/lock/" + name + "\n/dev/shm/" + name + "\n");
  for (const std::string dir : {"/run/lock/", "/dev/shm/"}) ::unlink((dir + name).c_str());
}
#endif

}  // namespace
