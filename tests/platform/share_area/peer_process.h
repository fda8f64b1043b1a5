// Starts share_area_peer (beside the test program) with a pipe on its
// standard input and output.
#pragma once

#include <string>
#include <vector>

namespace sharetest {

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& args);
  ~PeerProcess();  // closes stdin and waits for the peer
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  bool started() const { return started_; }
  // One line of output without its line end; "" at end of output.
  std::string ReadLine();
  void WriteLine(const std::string& line);
  // Closes the peer's stdin and waits for it; the exit code, -1 when abnormal.
  int Wait();

 private:
  bool started_ = false;
  bool waited_ = false;
  int exitCode_ = -1;
#ifdef _WIN32
  void* process_ = nullptr;
  void* in_ = nullptr;
  void* out_ = nullptr;
#else
  int pid_ = -1;
  int in_ = -1;
  int out_ = -1;
#endif
};

// Runs the peer to its end and returns its first output line.
std::string RunPeer(const std::vector<std::string>& args);

}  // namespace sharetest
