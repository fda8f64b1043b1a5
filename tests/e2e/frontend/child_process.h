// A program started in the background with its standard input held open,
// on pipes or on a pseudo-terminal, so a test can watch it while it waits.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace e2e {

class ChildProcess {
 public:
  enum class Console { Pipes, Pty };

  // Starts argv[0] in cwd. With Pty, standard input, output and error are
  // the slave side of a fresh pseudo-terminal (the child's controlling
  // terminal); with Pipes, input and output are pipes and errors are dropped.
  ChildProcess(const std::vector<std::string>& argv, const std::string& cwd, Console console);
  ~ChildProcess();  // kills the child if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Reads output until it contains needle; false on time-out or end of output.
  bool WaitForOutput(const std::string& needle, std::chrono::milliseconds limit);
  // Everything read so far.
  const std::string& Output() const { return out_; }
  // Types (Pty) or writes (Pipes) text to the child's input.
  void Send(const std::string& text);
  // Ends the child's input (Pipes only).
  void CloseInput();
  // Reads the rest of the output and waits for the exit; the exit code,
  // -1 when the child did not exit normally or not in time (it is killed).
  int Wait(std::chrono::milliseconds limit);
  // The terminal's slave side (Pty only), for looking at its settings.
  int TerminalFd() const { return slave_; }

 private:
  void ReadAvailable(int timeoutMs);

  int pid_ = -1;
  int outFd_ = -1;  // pipe read end or pty master
  int inFd_ = -1;   // pipe write end (Pipes)
  int slave_ = -1;  // pty slave kept open by the test (Pty)
  bool eof_ = false;
  std::string out_;
};

}  // namespace e2e
