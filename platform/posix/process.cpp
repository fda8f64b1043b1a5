#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "signal_cleanup.h"

namespace platform {
namespace {

// The file to remove: written before the pointer is published, read by the
// handler only through the pointer.
char g_RemovePath[4096];
std::atomic<const char*> g_Remove{nullptr};

constexpr int kTerminationSignals[] = {SIGTERM, SIGHUP, SIGINT};

void OnTermination(int signal) {
  signal_cleanup::RestoreConsole();
  if (const char* path = g_Remove.load()) ::unlink(path);
  signal_cleanup::ReleaseOwnedMutexes();
  signal_cleanup::RemoveLastMappings();
  ::_exit(128 + signal);
}

}  // namespace

void PrepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is fd itself: the ones below are open by now.
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

void EndCleanlyOnTermination() {
  struct sigaction action {};
  action.sa_handler = OnTermination;
  sigemptyset(&action.sa_mask);
  // One clean-up at a time: the others wait until the process is gone.
  for (int s : kTerminationSignals) sigaddset(&action.sa_mask, s);
  for (int s : kTerminationSignals) {
    struct sigaction old {};
    // A signal ignored by whoever started us stays ignored (nohup, background jobs).
    if (::sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(s, &action, nullptr);
  }
}

void RemoveOnTermination(const std::string& path) {
  g_Remove.store(nullptr);
  if (path.empty() || path.size() >= sizeof g_RemovePath) return;
  std::memcpy(g_RemovePath, path.c_str(), path.size() + 1);
  g_Remove.store(g_RemovePath);
}

}  // namespace platform
