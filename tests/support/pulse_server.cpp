#include "pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

namespace {

std::string Quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Starts sh -c command with the given environment additions; stdout to
// outFd (or /dev/null when -1), stderr to errPath (or /dev/null). Everything
// is prepared before the fork: the child only redirects and runs.
pid_t Spawn(const std::string& command, const std::vector<std::string>& env, int outFd, const std::string& errPath) {
  std::vector<std::string> entries;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const std::string& add : env) replaced = replaced || entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0;
    if (!replaced) entries.push_back(entry);
  }
  entries.insert(entries.end(), env.begin(), env.end());
  std::vector<char*> envp;
  for (std::string& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const int err = errPath.empty() ? -1 : ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // A test killed midway (e.g. its output pipe closed) takes its server along.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(null, 0);
    ::dup2(outFd >= 0 ? outFd : null, 1);
    ::dup2(err >= 0 ? err : null, 2);
    ::execve("/bin/sh", const_cast<char**>(argv), envp.data());
    ::_exit(127);
  }
  if (null >= 0) ::close(null);
  if (err >= 0) ::close(err);
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool CanConnect(const std::string& socketPath) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

PulseServer::PulseServer(const std::string& baseFolder) {
  std::string base = baseFolder;
  // A build tree deep enough to overflow a socket address falls back to the temporary folder.
  if ((base + "/pa.XXXXXX/native").size() >= sizeof(sockaddr_un{}.sun_path)) base = fs::temp_directory_path().string();
  fs::create_directories(base);
  std::string pattern = base + "/pa.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = pattern;
  if (SocketPath().size() >= sizeof(sockaddr_un{}.sun_path)) throw std::runtime_error("socket path too long");
  fs::create_directories(folder_ + "/home");
  fs::create_directories(folder_ + "/runtime");
}

PulseServer::~PulseServer() {
  Stop();
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

bool PulseServer::Start() {
  const std::vector<std::string> env = {"PULSE_RUNTIME_PATH=" + folder_ + "/runtime",
                                        "PULSE_STATE_PATH=" + folder_ + "/runtime",
                                        "PULSE_COOKIE=" + folder_ + "/home/cookie", "HOME=" + folder_ + "/home",
                                        "XDG_CONFIG_HOME=" + folder_ + "/home"};
  const std::string command =
      "exec pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit=no -n "
      "--use-pid-file=no --disable-shm=yes --log-target=stderr "
      "--load='module-null-sink sink_name=test rate=48000 channels=2' "
      "--load=" +
      Quote("module-native-protocol-unix auth-anonymous=1 socket=" + SocketPath());
  server_ = Spawn(command, env, -1, folder_ + "/server.log");
  if (server_ < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!CanConnect(SocketPath())) {
    if (std::chrono::steady_clock::now() > deadline || ::waitpid(server_, nullptr, WNOHANG) == server_) return false;
    ::usleep(20000);
  }

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
  recorder_ = Spawn("exec pacat --record --raw --latency-msec=10 -d test.monitor",
                    {"PULSE_SERVER=" + ServerString(), "HOME=" + folder_ + "/home"}, pipeFds[1], "");
  ::close(pipeFds[1]);
  recorderOut_ = pipeFds[0];
  char first = 0;
  if (recorder_ < 0 || ::read(recorderOut_, &first, 1) != 1) return false;
  drain_ = std::thread([fd = recorderOut_] {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  return true;
}

bool PulseServer::Run(const std::string& shellArgs) const {
  const pid_t pid = Spawn(shellArgs, {"PULSE_SERVER=" + ServerString(), "HOME=" + folder_ + "/home"}, -1, "");
  return pid > 0 && WaitExit(pid) == 0;
}

bool PulseServer::SetMute(bool muted) const { return Run(std::string("pactl set-sink-mute test ") + (muted ? "1" : "0")); }

void PulseServer::Stop() {
  for (pid_t* pid : {&recorder_, &server_}) {
    if (*pid > 0) {
      ::kill(*pid, SIGTERM);
      WaitExit(*pid);
      *pid = -1;
    }
  }
  if (drain_.joinable()) drain_.join();
  if (recorderOut_ >= 0) ::close(recorderOut_);
  recorderOut_ = -1;
}

bool MakeToneMp3(const std::string& path, double seconds, double gainDb) {
  char command[512];
  std::snprintf(command, sizeof command, "sox -q -n -r 44100 -c 2 -C 192 %s synth %.3f sine 440 gain %.2f 2>/dev/null",
                Quote(path).c_str(), seconds, gainDb);
  return std::system(command) == 0;
}

}  // namespace testing_support
