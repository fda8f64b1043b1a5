// The run's recording, when TLVISP_RECORD names a file: started before
// anything reaches the hardware, ended with the exit code. Without the
// variable nothing is made and nothing changes.
#pragma once

class RunRecorder {
 public:
  // Starts a recording when TLVISP_RECORD is set (the file must be new); a
  // refused file costs one line on standard error and the run goes on.
  RunRecorder(int argc, char** argv);
  RunRecorder(const RunRecorder&) = delete;
  RunRecorder& operator=(const RunRecorder&) = delete;

  // Records the exit code, the last line: nothing is recorded after it.
  void End(int exitCode);

 private:
  // Lives until the process ends, like the handles that record through it.
  struct Active;
  Active* active_ = nullptr;
};
