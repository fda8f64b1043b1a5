#include "isolation.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

}  // namespace

bool EnterPrivateRunFolders(std::string& error) {
  if (::unshare(CLONE_NEWNS) != 0) {
    if (errno != EPERM) {
      error = Failure("unshare(CLONE_NEWNS)");
      return false;
    }
    // Not root: a user namespace that maps only ourselves gives the right to
    // mount inside it while files keep their owner.
    const std::string uid = std::to_string(::getuid());
    const std::string gid = std::to_string(::getgid());
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
      error = Failure("unshare(CLONE_NEWUSER | CLONE_NEWNS)");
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
  return true;
}

}  // namespace testing_support
