// A private audio server for tests: PulseAudio with one null sink "test" (no
// sound card), its runtime files in a fresh folder, reached through its own
// socket. Nothing on the machine sees it, and it sees nothing of the
// machine's own audio set-up. Linux only.
#pragma once

#include <string>
#include <sys/types.h>
#include <thread>

namespace testing_support {

class PulseServer {
 public:
  // Makes a folder under baseFolder (or the temporary folder when the
  // socket's path would get too long there).
  explicit PulseServer(const std::string& baseFolder);
  // Stops the server and removes its folder.
  ~PulseServer();
  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;

  // Starts the server and a low-latency recorder on the sink's monitor (an
  // idle null sink would hold new streams back for up to two seconds); true
  // once both run. The server's log is in Folder()/server.log.
  bool Start();
  // The value of PULSE_SERVER for clients.
  std::string ServerString() const { return "unix:" + SocketPath(); }
  const std::string& Folder() const { return folder_; }
  std::string SocketPath() const { return folder_ + "/native"; }

  // Runs a pulseaudio utility (pactl, pacat ...) against this server; true
  // when it exits with 0.
  bool Run(const std::string& shellArgs) const;
  bool SetMute(bool muted) const;

 private:
  void Stop();

  std::string folder_;
  pid_t server_ = -1;
  pid_t recorder_ = -1;
  int recorderOut_ = -1;
  std::thread drain_;
};

// Makes an MP3 of a stereo 440 Hz sine at gainDb dBFS, seconds long, with sox.
bool MakeToneMp3(const std::string& path, double seconds, double gainDb);

}  // namespace testing_support
