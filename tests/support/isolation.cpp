#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace testing_support {

namespace {

bool WriteProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

volatile pid_t g_forwardTo = 0;

void Forward(int signal) {
  if (g_forwardTo > 0) ::kill(g_forwardTo, signal);
}

void ForwardTerminationSignals() {
  struct sigaction action {};
  action.sa_handler = Forward;
  ::sigemptyset(&action.sa_mask);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) ::sigaction(signal, &action, nullptr);
}

// Ends the way status says a child ended: the same exit code, or the same
// signal (default action, so the runner sees the crash as such).
[[noreturn]] void EndLike(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    ::signal(signal, SIG_DFL);
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, signal);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::kill(::getpid(), signal);
  }
  ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

// The wine session's own files: its prefix folder and the server's socket
// folder, which it names in the prefix.
void RemoveWineSession(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::ifstream named(folder + "/session/wineserver");
  std::string sockets;
  if (named && std::getline(named, sockets) && !sockets.empty() && sockets.find('/') == std::string::npos &&
      sockets != "." && sockets != "..") {
    fs::remove_all(fs::temp_directory_path(ec) / sockets, ec);
  }
  // remove_all removes links, never what they point to (the session's z:
  // drive is a link to /).
  fs::remove_all(folder, ec);
}

// Process 1 of the test's PID namespace: starts the tests, passes on the
// termination requests, reaps what is orphaned, and when the tests end ends
// everything left and removes the wine session. Never returns.
[[noreturn]] void StayBehindTests(pid_t tests, int statusPipe, const std::string& wineFolder) {
  g_forwardTo = tests;
  ForwardTerminationSignals();
  int testsStatus = 0;
  for (;;) {
    int status = 0;
    const pid_t ended = ::waitpid(-1, &status, 0);
    if (ended == tests) {
      testsStatus = status;
      break;
    }
    if (ended < 0 && errno == ECHILD) break;  // cannot happen while the tests run
  }
  g_forwardTo = 0;
  ::kill(-1, SIGKILL);  // everything in the namespace but this process
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  if (!wineFolder.empty()) RemoveWineSession(wineFolder);
  (void)!::write(statusPipe, &testsStatus, sizeof testsStatus);
  ::_exit(0);
}

}  // namespace

bool EnterPrivateRunFolders(std::string& error) {
  constexpr int kNamespaces = CLONE_NEWNS | CLONE_NEWPID;
  if (::unshare(kNamespaces) != 0) {
    if (errno != EPERM) {
      error = Failure("unshare(CLONE_NEWNS | CLONE_NEWPID)");
      return false;
    }
    // Not root: a user namespace that maps only ourselves gives the right to
    // mount inside it while files keep their owner.
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | kNamespaces) != 0) {
      error = Failure("unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWPID)");
      return false;
    }
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
        !WriteProcFile("/proc/self/gid_map", gid + " " + gid + " 1\n")) {
      error = Failure("user namespace id maps");
      return false;
    }
  }
  // Mounts made here must not leak back to the rest of the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    error = Failure("making / private");
    return false;
  }
  for (const char* folder : {"/run/lock", "/dev/shm"}) {
    if (::mount("tlv-test", folder, "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
      error = Failure(std::string("tmpfs on ") + folder);
      return false;
    }
  }

  // The wine session's folder; scripts/wine-run makes the session in it on
  // first use.
  std::string wineFolder;
  {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "tlv-wine.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      error = Failure("a folder for the wine session in " + pattern);
      return false;
    }
    wineFolder = pattern;
    ::setenv("WINE_RUN_SESSION", (wineFolder + "/session").c_str(), 1);
  }

  // statusPipe: how the tests ended, to the process outside. alivePipe:
  // its write end is held outside only, so a hang-up inside means that
  // process is gone.
  int statusPipe[2];
  int alivePipe[2];
  if (::pipe2(statusPipe, O_CLOEXEC) != 0 || ::pipe2(alivePipe, O_CLOEXEC) != 0) {
    error = Failure("pipe");
    return false;
  }
  const pid_t first = ::fork();
  if (first < 0) {
    error = Failure("fork");
    return false;
  }
  if (first > 0) {
    // Outside the namespace: wait for it and end as the tests ended.
    ::close(statusPipe[1]);
    ::close(alivePipe[0]);
    g_forwardTo = first;
    ForwardTerminationSignals();
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    int testsStatus = 0;
    ssize_t got;
    while ((got = ::read(statusPipe[0], &testsStatus, sizeof testsStatus)) < 0 && errno == EINTR) {
    }
    if (got != static_cast<ssize_t>(sizeof testsStatus)) {
      std::fprintf(stderr, "the test namespace ended before its tests reported\n");
      EndLike(status);
    }
    EndLike(testsStatus);
  }

  // Process 1 of the namespace. It dies with the process outside (the test
  // runner's kill at the time limit reaches only that one), and so, by the
  // kernel, does everything inside.
  ::close(statusPipe[0]);
  ::close(alivePipe[1]);
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd alive{alivePipe[0], POLLIN, 0};
  if (::poll(&alive, 1, 0) != 0) ::_exit(1);  // gone before the death signal was set
  ::close(alivePipe[0]);
  // A /proc of this namespace, so the tests see their own process numbers.
  if (::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    std::fprintf(stderr, "cannot isolate the test program (%s)\n", Failure("mounting /proc").c_str());
    const int status = 2 << 8;  // exit code 2, as a wait status
    (void)!::write(statusPipe[1], &status, sizeof status);
    ::_exit(2);
  }
  const pid_t tests = ::fork();
  if (tests < 0) {
    std::fprintf(stderr, "cannot isolate the test program (%s)\n", Failure("fork").c_str());
    const int status = 2 << 8;
    (void)!::write(statusPipe[1], &status, sizeof status);
    ::_exit(2);
  }
  if (tests > 0) StayBehindTests(tests, statusPipe[1], wineFolder);
  ::close(statusPipe[1]);
  return true;
}

}  // namespace testing_support
