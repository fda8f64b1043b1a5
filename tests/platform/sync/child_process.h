// Starts a helper program with pipes on its standard input and output.
#pragma once

#include <string>
#include <vector>

class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // args[0] is the program's path.
  bool Start(const std::vector<std::string>& args);
  // One line of the child's output, without the line end; false at its end.
  bool ReadLine(std::string& line);
  bool WriteLine(const std::string& line);
  void CloseInput();
  // Ends the child at once (no clean-up in it).
  void Kill();
  // Waits for the child to end; its exit code, or -1.
  int Wait();

 private:
  struct Impl;
  Impl* impl_ = nullptr;
};

// Path of a program built beside the running test program.
std::string SiblingProgram(const std::string& baseName);
