// The one way tests start another program.
//
//   testing_support::RunResult r = testing_support::RunProgram({program, "/?"}, {folder.path()});
//   EXPECT_EQ(r.exitCode, 1);
//   EXPECT_EQ(r.out, kUsage);
//   EXPECT_EQ(r.err, "");            // where the program writes nothing there
//
//   testing_support::ChildProcess child;
//   ASSERT_TRUE(child.Start({helper, "hold", name}));
//   ASSERT_EQ(child.ReadLine(), "held");         // wait for its acknowledgement,
//   ASSERT_TRUE(child.WaitForOutput(kPrompt));   // or for a prompt; never sleep
//   child.WriteLine("release");
//   EXPECT_EQ(child.Wait(), 0);
//
// Standard output and standard error are read separately (standard error is
// never dropped). Every child gets sanitizer exit codes that no program of
// ours uses (kAddressSanitizerExit, kUndefinedSanitizerExit), and a child that
// ends with one of them, or is killed by a signal it did not ask for, fails
// the running test with its standard error attached. Native test programs run
// in a private mount namespace with their own /run/lock and /dev/shm (see
// isolation.h), so their children never meet another run's locks.
//
// A Windows .exe given as the program runs under wine64 through
// scripts/wine-run (see ProgramCommand). Pty consoles exist on POSIX only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

// Exit codes the sanitizers use in children. The address and leak checkers
// share one runtime and so one code.
inline constexpr int kAddressSanitizerExit = 86;
inline constexpr int kUndefinedSanitizerExit = 87;

inline constexpr std::chrono::milliseconds kDefaultLimit{60000};

struct LaunchOptions {
  enum class Console { Pipes, Pty };
  LaunchOptions(std::string folder = {}, std::map<std::string, std::string> variables = {},
                Console terminal = Console::Pipes)
      : cwd(std::move(folder)), env(std::move(variables)), console(terminal) {}

  std::string cwd;                         // empty: the test's own
  std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
  // Pty: standard input and output are the slave side of a fresh pseudo-
  // terminal that becomes the child's controlling terminal. Standard error
  // stays a pipe either way.
  Console console;
};

struct RunResult {
  int exitCode = -1;  // -1: killed by a signal, not started, or out of time
  std::string out;    // standard output
  std::string err;    // standard error
};

class ChildProcess {
 public:
  ChildProcess();
  // Ends the child if it still runs and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // argv[0] is the program's path. False when it cannot be started or this
  // object already started one.
  bool Start(const std::vector<std::string>& argv, const LaunchOptions& options = {});

  // The next line of standard output without its line end ("\r\n" or "\n");
  // false when the output ended or the limit passed with no whole line
  // (a last line without a line end still counts at the end).
  bool ReadLine(std::string& line, std::chrono::milliseconds limit = kDefaultLimit);
  // The same; "" when there is none.
  std::string ReadLine(std::chrono::milliseconds limit = kDefaultLimit);
  // Waits until the standard output read so far contains needle.
  bool WaitForOutput(const std::string& needle, std::chrono::milliseconds limit = kDefaultLimit);
  // All standard output / standard error read so far.
  std::string Output() const;
  std::string Errors() const;

  // Types (Pty) or writes (Pipes) text to the child's input.
  bool Write(const std::string& text);
  bool WriteLine(const std::string& line) { return Write(line + "\n"); }
  // Ends the child's input (Pipes).
  void CloseInput();
  // Ends the child at once (no clean-up in it); Wait still reaps it.
  void Kill();
#ifndef _WIN32
  // Sends the child a signal (the termination requests a shell user sends).
  void Signal(int signal);
#endif
  // Closes the input, waits for the exit and for the rest of the output;
  // the exit code, or -1 (killed, never started, or killed after the limit).
  int Wait(std::chrono::milliseconds limit = kDefaultLimit);

  // The terminal's slave side (Pty), for looking at its settings; -1 otherwise.
  int TerminalFd() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Runs argv to its end with stdinText as its whole input, waiting at most
// limit for it to end.
RunResult RunProgram(const std::vector<std::string>& argv, const LaunchOptions& options = {},
                     const std::string& stdinText = std::string(), std::chrono::milliseconds limit = kDefaultLimit);

// Path of a program built beside the running test program (".exe" added on
// Windows).
std::string SiblingProgram(const std::string& baseName);

// True for a Windows program file name (it runs under wine; CRLF line ends).
bool IsWindowsProgram(const std::string& program);
// The command that starts program with args: the program itself, or
// scripts/wine-run and the program for a Windows .exe on Linux.
std::vector<std::string> ProgramCommand(const std::string& program, const std::vector<std::string>& args = {});

// The wine prefix scripts/wine-run runs programs in: the test's own session
// ($WINE_RUN_SESSION, see isolation.h), else $WINEPREFIX, else
// build/wineprefix in the source tree.
std::string WinePrefix();

}  // namespace testing_support
