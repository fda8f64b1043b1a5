#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace e2e {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::string& cwd, Console console) {
  if (argv.empty()) throw std::invalid_argument("ChildProcess: empty command");
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  if (console == Console::Pty) {
    outFd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (outFd_ < 0 || ::grantpt(outFd_) != 0 || ::unlockpt(outFd_) != 0) throw std::runtime_error("pty");
    const char* name = ::ptsname(outFd_);
    if (name == nullptr) throw std::runtime_error("ptsname");
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave_ < 0) throw std::runtime_error("pty slave");
  } else {
    if (::pipe2(inPipe, O_CLOEXEC) != 0 || ::pipe2(outPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    outFd_ = outPipe[0];
    inFd_ = inPipe[1];
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    if (console == Console::Pty) {
      ::setsid();
      ::ioctl(slave_, TIOCSCTTY, 0);
      ::dup2(slave_, STDIN_FILENO);
      ::dup2(slave_, STDOUT_FILENO);
      ::dup2(slave_, STDERR_FILENO);
    } else {
      ::dup2(inPipe[0], STDIN_FILENO);
      ::dup2(outPipe[1], STDOUT_FILENO);
      int devnull = ::open("/dev/null", O_WRONLY);
      if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  if (console == Console::Pipes) {
    ::close(inPipe[0]);
    ::close(outPipe[1]);
  }
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (inFd_ >= 0) ::close(inFd_);
  if (outFd_ >= 0) ::close(outFd_);
  if (slave_ >= 0) ::close(slave_);
}

void ChildProcess::ReadAvailable(int timeoutMs) {
  if (eof_) return;
  pollfd p{outFd_, POLLIN, 0};
  int ready = ::poll(&p, 1, timeoutMs);
  if (ready <= 0) return;
  char buffer[4096];
  ssize_t n = ::read(outFd_, buffer, sizeof buffer);
  if (n > 0) {
    out_.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
    // A pty master reports EIO once the last slave user is gone; ours stays
    // open, so this only happens for pipes at the end.
    eof_ = true;
  }
}

bool ChildProcess::WaitForOutput(const std::string& needle, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (out_.find(needle) == std::string::npos) {
    if (eof_ || std::chrono::steady_clock::now() >= deadline) return false;
    ReadAvailable(20);
  }
  return true;
}

void ChildProcess::Send(const std::string& text) {
  int fd = inFd_ >= 0 ? inFd_ : outFd_;
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void ChildProcess::CloseInput() {
  if (inFd_ >= 0) ::close(inFd_);
  inFd_ = -1;
}

int ChildProcess::Wait(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
      return -1;
    }
    ReadAvailable(20);
  }
  pid_ = -1;
  // Whatever is still buffered.
  for (int i = 0; i < 50 && !eof_; ++i) {
    std::size_t before = out_.size();
    ReadAvailable(slave_ >= 0 ? 20 : 200);
    if (slave_ >= 0 && out_.size() == before) break;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace e2e
