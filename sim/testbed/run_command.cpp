#include "testbed/run_command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace sim {
namespace {

volatile sig_atomic_t g_child = 0;

void Forward(int sig) {
  if (g_child > 0) ::kill(static_cast<pid_t>(g_child), sig);
}

}  // namespace

int RunCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& extra,
               const char* runner, int failureCode) {
  return RunCommand(command, extra, runner, failureCode, RunControl{});
}

namespace {

// Passes on and keeps what the child wrote; false at the end of the pipe.
bool Drain(int fd, std::string& kept) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      kept.append(buffer, static_cast<std::size_t>(n));
      std::fwrite(buffer, 1, static_cast<std::size_t>(n), stdout);
      std::fflush(stdout);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0;  // EAGAIN: open but empty
  }
}

}  // namespace

int RunCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& extra,
               const char* runner, int failureCode, const RunControl& control) {
  std::vector<std::string> envStrings;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq && extra.count(std::string(*e, static_cast<std::size_t>(eq - *e)))) continue;
    envStrings.emplace_back(*e);
  }
  for (const auto& [name, value] : extra) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = command;
  std::vector<char*> argv;
  for (auto& s : argStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  if (argv.size() < 2) return failureCode;

  struct sigaction ignore {}, forward {}, oldInt {}, oldQuit {}, oldTerm {}, oldHup {};
  ignore.sa_handler = SIG_IGN;
  forward.sa_handler = Forward;
  sigemptyset(&ignore.sa_mask);
  sigemptyset(&forward.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);
  ::sigaction(SIGTERM, &forward, &oldTerm);
  ::sigaction(SIGHUP, &forward, &oldHup);

  // The child starts with default keyboard and termination signals.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  int pipeFds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (control.output != nullptr) {
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attr);
      std::fprintf(stderr, "%s: cannot make a pipe: %s\n", runner, std::strerror(errno));
      return failureCode;
    }
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  }
  int inputFds[2] = {-1, -1};
  if (control.input != nullptr) {
    if (::pipe2(inputFds, O_CLOEXEC) != 0) {
      for (int fd : pipeFds)
        if (fd >= 0) ::close(fd);
      posix_spawn_file_actions_destroy(&actions);
      posix_spawnattr_destroy(&attr);
      std::fprintf(stderr, "%s: cannot make a pipe: %s\n", runner, std::strerror(errno));
      return failureCode;
    }
    posix_spawn_file_actions_adddup2(&actions, inputFds[0], 0);
  }
  pid_t pid = 0;
  const int spawnError = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (pipeFds[1] >= 0) ::close(pipeFds[1]);
  if (inputFds[0] >= 0) ::close(inputFds[0]);
  if (inputFds[1] >= 0) {
    // A few keys: they fit the pipe, so this never waits for the child.
    const std::string& bytes = *control.input;
    std::size_t done = 0;
    const sighandler_t oldPipe = ::signal(SIGPIPE, SIG_IGN);
    while (spawnError == 0 && done < bytes.size()) {
      const ssize_t n = ::write(inputFds[1], bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::signal(SIGPIPE, oldPipe);
    ::close(inputFds[1]);
  }
  int code = failureCode;
  if (spawnError != 0) {
    std::fprintf(stderr, "%s: cannot run %s: %s\n", runner, argv[0], std::strerror(spawnError));
    code = 127;
  } else {
    g_child = pid;
    int status = 0;
    pid_t r;
    if (control.output == nullptr && control.stop == nullptr) {
      do {
        r = ::waitpid(pid, &status, 0);
      } while (r < 0 && errno == EINTR);
    } else {
      // Watching the pipe and the stop flag while the child runs; a helper
      // the child left behind may hold the pipe open, so the child's end,
      // not the pipe's, ends the wait.
      if (pipeFds[0] >= 0) ::fcntl(pipeFds[0], F_SETFL, ::fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
      bool open = pipeFds[0] >= 0;
      std::chrono::steady_clock::time_point stopAt{};
      bool stopped = false, killed = false;
      for (;;) {
        r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) break;
        if (control.stop != nullptr && control.stop->load() && !stopped) {
          ::kill(pid, SIGTERM);
          stopped = true;
          stopAt = std::chrono::steady_clock::now();
        }
        if (stopped && !killed && std::chrono::steady_clock::now() - stopAt > std::chrono::seconds(5)) {
          ::kill(pid, SIGKILL);
          killed = true;
        }
        pollfd fd{open ? pipeFds[0] : -1, POLLIN, 0};
        ::poll(&fd, 1, 20);
        if (open && !Drain(pipeFds[0], *control.output)) open = false;
      }
      if (open) Drain(pipeFds[0], *control.output);
    }
    g_child = 0;
    if (r == pid) {
      if (WIFEXITED(status)) code = WEXITSTATUS(status);
      else if (WIFSIGNALED(status)) code = 128 + WTERMSIG(status);
    }
  }
  if (pipeFds[0] >= 0) ::close(pipeFds[0]);
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  ::sigaction(SIGTERM, &oldTerm, nullptr);
  ::sigaction(SIGHUP, &oldHup, nullptr);
  return code;
}

}  // namespace sim
