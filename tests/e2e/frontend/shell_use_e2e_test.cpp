// What a shell user does to the Linux program: odd folder names, a reader
// that goes away, termination signals, closed standard descriptors. The run
// must end as it would otherwise and leave the terminal, the folder and the
// instance lock as it found them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "expected_text.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ChildProcess;
using testing_support::LaunchOptions;
using testing_support::ProgramCommand;
using namespace std::chrono_literals;

const char kPrompt[] = "Press any key to continue . . . ";
const char kSharingViolation[] = "Encountered a sharing violation while accessing\n";

// Runs argv in cwd with the given descriptors as 0, 1 and 2 (-1: closed) and
// returns the wait status.
int RunWithDescriptors(const std::vector<std::string>& argv, const std::string& cwd, const int fds[3]) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Moved out of the way first, so placing one cannot overwrite another.
    int moved[3];
    for (int i = 0; i < 3; ++i) moved[i] = fds[i] >= 0 ? ::fcntl(fds[i], F_DUPFD, 10) : -1;
    for (int i = 0; i < 3; ++i) {
      if (moved[i] >= 0) ::dup2(moved[i], i); else ::close(i);
    }
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = -1;
  ::waitpid(pid, &status, 0);
  return status;
}

bool SameTermios(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class TlvIspShellUse : public ::testing::Test {
 protected:
  void SetUp() override { program_ = folder_.copyProgram(TLVISP_NATIVE_PROGRAM); }
  std::string Settings() const { return folder_.file("TlvISP.ini"); }
  // A normal run afterwards: the lock is free and unmarked.
  void ExpectNextRunGetsTheLock() {
    testing_support::TempFolder other;
    testing_support::RunResult r =
        testing_support::RunProgram(ProgramCommand(other.copyProgram(TLVISP_NATIVE_PROGRAM), {"/I", "1"}), {other.path()});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find(kSharingViolation), std::string::npos) << r.out;
  }

  testing_support::TempFolder folder_;
  std::string program_;
};

TEST_F(TlvIspShellUse, QuestionMarkInTheProgramFolderIsNoUsageRequest) {
  const fs::path folder = fs::path(folder_.path()) / "?tools";
  fs::create_directory(folder);
  const std::string program = (folder / "TlvISP").string();
  fs::copy_file(program_, program);

  testing_support::RunResult report = testing_support::RunProgram({program, "/I", "1"}, {folder.string()});
  EXPECT_EQ(report.exitCode, 0);
  EXPECT_EQ(report.out.find("Usage:"), std::string::npos) << report.out;

  testing_support::RunResult usage = testing_support::RunProgram({program, "/I", "1", "/?"}, {folder.string()});
  EXPECT_EQ(usage.exitCode, 1);
  EXPECT_EQ(usage.out, testing_support::kUsage);
  EXPECT_FALSE(testing_support::Exists((folder / "TlvISP.ini").string()));
}

TEST_F(TlvIspShellUse, ReaderThatGoesAwayDoesNotEndTheRun) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  ::close(out[0]);  // gone before the first write
  const int devNull = ::open("/dev/null", O_RDWR);
  const int fds[3] = {devNull, out[1], devNull};
  const int status = RunWithDescriptors(ProgramCommand(program_, {"/I", "1", "/MODE", "1"}), folder_.path(), fds);
  ::close(out[1]);
  ::close(devNull);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(testing_support::Exists(Settings()));
}

TEST_F(TlvIspShellUse, ClosedStandardDescriptorsTakeNoFileOfTheRun) {
  // With descriptor 1 closed at start the instance lock's file would become
  // standard output and take the run's text.
  const std::string report = testing_support::RunProgram(ProgramCommand(program_, {"/I", "1"}), {folder_.path()}).out;
  const std::size_t lineStart = report.find_first_not_of('\n');
  ASSERT_NE(lineStart, std::string::npos);
  const std::string firstLine = report.substr(lineStart, report.find('\n', lineStart) - lineStart);

  const int devNull = ::open("/dev/null", O_RDWR);
  const int cases[][3] = {{devNull, -1, devNull}, {-1, -1, -1}};
  for (const auto& fds : cases) {
    SCOPED_TRACE(testing::Message() << "descriptors " << fds[0] << " " << fds[1] << " " << fds[2]);
    const int status = RunWithDescriptors(ProgramCommand(program_, {"/I", "1"}), folder_.path(), fds);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(testing_support::Exists(Settings()));
    for (const auto& entry : fs::directory_iterator("/run/lock")) {
      EXPECT_EQ(testing_support::ReadFile(entry.path().string()).find(firstLine), std::string::npos) << entry.path();
    }
    ExpectNextRunGetsTheLock();
  }
  ::close(devNull);
}

TEST_F(TlvIspShellUse, TerminationSignalsEndTheRunCleanly) {
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    ChildProcess run;
    ASSERT_TRUE(run.Start({program_, "/I", "1", "/MODE", "1"}, LaunchOptions(folder_.path(), {}, LaunchOptions::Console::Pty)));
    termios before{};
    ASSERT_EQ(tcgetattr(run.TerminalFd(), &before), 0);
    ASSERT_TRUE(run.WaitForOutput(kPrompt)) << run.Output();
    ASSERT_TRUE(testing_support::Exists(Settings()));

    // A second run waiting for the lock gets it, released, not abandoned.
    // Nothing shows that it has started waiting: the pause only makes that
    // likely, and the run passes either way once the lock is released.
    testing_support::TempFolder other;
    ChildProcess waiter;
    ASSERT_TRUE(waiter.Start(ProgramCommand(other.copyProgram(TLVISP_NATIVE_PROGRAM), {"/I", "1"}), {other.path()}));
    std::this_thread::sleep_for(400ms);

    run.Signal(signal);
    // The cursor comes back: then the clean-up has run.
    EXPECT_TRUE(run.WaitForOutput("\033[?25h")) << run.Output();
    EXPECT_GT(run.Output().find("\033[?25h"), run.Output().find(kPrompt));
    EXPECT_EQ(run.Wait(), 128 + signal);
    termios after{};
    ASSERT_EQ(tcgetattr(run.TerminalFd(), &after), 0);
    EXPECT_TRUE(SameTermios(before, after));
    EXPECT_FALSE(testing_support::Exists(Settings()));

    EXPECT_EQ(waiter.Wait(), 0);
    EXPECT_EQ(waiter.Output().find(kSharingViolation), std::string::npos) << waiter.Output();
  }
}

}  // namespace
