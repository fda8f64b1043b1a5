// Starts a helper program with pipes on its standard input and output
// (fork/exec on POSIX, CreateProcess on Windows).
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  ChildProcess();
  // Closes the child's input, ends it if it still runs and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // args[0] is the program's path. False when it cannot be started or this
  // object already started one.
  bool Start(const std::vector<std::string>& args);
  // One line of the child's output, without its line end; false at the end
  // of its output with nothing read.
  bool ReadLine(std::string& line);
  // The same; "" at the end of the output.
  std::string ReadLine();
  bool WriteLine(const std::string& line);
  // Ends the child's input.
  void CloseInput();
  // Ends the child at once (no clean-up in it).
  void Kill();
  // Closes the child's input and waits for it to end; its exit code, -1 when
  // it did not exit normally or was never started.
  int Wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Path of a program built beside the running test program.
std::string SiblingProgram(const std::string& baseName);

}  // namespace testing_support
