// The launcher and the isolation every other test relies on.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child_process.h"
#include "temp_folder.h"
#include "text.h"

#ifdef _WIN32
#include <windows.h>
#endif
#ifndef _WIN32
#include <dirent.h>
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
// namespace: the folders are mounts of its own.
TEST(IsolationTest, RunLockAndSharedMemoryArePrivate) {
  const std::string mounts = testing_support::ReadFile("/proc/self/mountinfo");
  for (const std::string dir : {"/run/lock", "/dev/shm"}) {
    EXPECT_NE(mounts.find(" " + dir + " rw,nosuid,nodev"), std::string::npos) << dir << "\n" << mounts;
  }
  EXPECT_EQ(::getpid(), 2) << "the tests run as the second process of a namespace of their own";
  testing_support::TempFolder folder;
  const std::string name = folder.path().substr(folder.path().rfind('/') + 1);
  for (const std::string dir : {"/run/lock/", "/dev/shm/"}) {
    const int fd = ::open((dir + name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << dir;
    ::close(fd);
  }
  RunResult r = RunProgram({Helper(), "locks"});
  EXPECT_EQ(r.out, "/run/lock/" + name + "\n/dev/shm/" + name + "\n");
  for (const std::string dir : {"/run/lock/", "/dev/shm/"}) ::unlink((dir + name).c_str());
}

// Processes whose command line holds mark.
std::vector<std::string> ProcessesMarked(const std::string& mark) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  while (const dirent* e = ::readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testing_support::ReadFile("/proc/" + pid + "/cmdline");
    for (char& c : cmdline) c = c == '\0' ? ' ' : c;
    if (cmdline.find(mark) != std::string::npos) found.push_back(pid + ": " + cmdline);
  }
  ::closedir(proc);
  return found;
}

// However a test program ends, what it started ends with it (a detached
// loop among them), its exit code or signal reaches the runner, and its
// wine session's folder is gone.
TEST(IsolationTest, WhatATestStartedEndsWithIt) {
  struct Case {
    std::string mark;
    int exitCode;
  };
  for (const Case& c : {Case{"tlv-mark-" + std::to_string(::getpid()) + "-exit", 3}, Case{"crash", -1}}) {
    SCOPED_TRACE(c.mark);
    RunResult r = RunProgram({Helper(), "isolated", c.mark});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string session = r.out.substr(0, r.out.find('\n'));
    ASSERT_NE(session.find("/tlv-wine."), std::string::npos) << r.out;
    EXPECT_FALSE(testing_support::Exists(session.substr(0, session.rfind('/')))) << session;
    EXPECT_EQ(ProcessesMarked("done; : " + c.mark), std::vector<std::string>{});
  }
}
#endif

#ifdef _WIN32
// Under wine every process of the session (this program, its server, the
// system's processes) starts without address randomisation: with it, about
// one start in a few thousand finds the loader's heap on the page wine maps
// at 0x7ffe0000 and ends before its first line, silently. The wine server
// opens what a program opens by path, so /proc/self would be the server:
// the session's processes are found by their WINEPREFIX instead.
TEST(WineRunTest, SessionProcessesRunWithoutAddressRandomisation) {
  const char* prefix = std::getenv("WINEPREFIX");
  if (prefix == nullptr || testing_support::ReadFile("Z:\\proc\\self\\personality").empty()) GTEST_SKIP() << "not under wine";
  const std::string mark = std::string("WINEPREFIX=") + prefix + '\0';
  int found = 0;
  WIN32_FIND_DATAA entry;
  HANDLE search = ::FindFirstFileA("Z:\\proc\\*", &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    const std::string pid = entry.cFileName;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string variables = testing_support::ReadFile("Z:\\proc\\" + pid + "\\environ");
    if (variables.find(mark) == std::string::npos) continue;
    const std::string personality = testing_support::ReadFile("Z:\\proc\\" + pid + "\\personality");
    if (personality.empty()) continue;  // ended meanwhile
    ++found;
    EXPECT_NE(std::strtoul(personality.c_str(), nullptr, 16) & 0x0040000ul, 0ul)  // ADDR_NO_RANDOMIZE
        << "process " << pid << ": " << personality;
  } while (::FindNextFileA(search, &entry));
  ::FindClose(search);
  EXPECT_GE(found, 2) << "this program and its server";
}
#endif

}  // namespace
