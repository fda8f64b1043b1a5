// Named mutexes and shared memory on Linux.
//
// Locks are open-file-description (OFD) record locks: like flock they belong
// to the open file, not the process, and vanish when a holder dies, but a
// read lock converts to a write lock and back atomically, which the
// "exists while a handle is open" bookkeeping below needs.
//
// Mutex lock file, byte ranges: byte 0 is the ownership lock, byte 1 the
// presence lock (every handle holds it shared). The file's first content
// byte is 1 while the mutex is owned, so a waiter that gets the lock after a
// holder died without releasing can report Abandoned.
// Shared memory: byte 0 of "tlv-<name>.map.lock" is the presence lock; the
// last handle to close unlinks the shared memory object.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/sync.h"
#include "signal_cleanup.h"

namespace platform {
namespace {

constexpr off_t kOwnerByte = 0;
constexpr off_t kPresenceByte = 1;
constexpr off_t kMapPresenceByte = 0;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// Descriptors of the mutexes this process owns, -1 for a free slot, so a
// termination signal can release them. More owned at once than slots only
// means those are left abandoned, as a killed process leaves them.
std::atomic<int> g_Owned[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

void NoteOwned(int fd) {
  for (std::atomic<int>& slot : g_Owned) {
    int expected = -1;
    if (slot.compare_exchange_strong(expected, fd)) return;
  }
}

void NoteNotOwned(int fd) {
  for (std::atomic<int>& slot : g_Owned) {
    int expected = fd;
    if (slot.compare_exchange_strong(expected, -1)) return;
  }
}

// Mappings this process holds, so a termination signal can drop the ones no
// other process holds, as Windows drops a mapping when its last process
// ends. The path is written before the descriptor is published.
struct MappingSlot {
  std::atomic<int> presenceFd{-1};
  char path[256];
};
MappingSlot g_Mappings[8];

// The object's file: glibc keeps POSIX shared memory in /dev/shm, and a
// signal handler may call unlink but not shm_unlink.
MappingSlot* NoteMapping(int presenceFd, const std::string& shmName) {
  const std::string path = "/dev/shm" + shmName;
  if (path.size() >= sizeof MappingSlot::path) return nullptr;
  for (MappingSlot& slot : g_Mappings) {
    if (slot.presenceFd.load() != -1) continue;
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    int expected = -1;
    if (slot.presenceFd.compare_exchange_strong(expected, presenceFd)) return &slot;
  }
  return nullptr;  // more at once than slots: those stay until the next user
}

const std::string& LockFolder() {
  static const std::string folder = [] {
    struct stat st {};
    if (::stat("/run/lock", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/run/lock", W_OK | X_OK) == 0) {
      return std::string("/run/lock");
    }
    return std::string("/tmp");
  }();
  return folder;
}

std::string LockFilePath(const std::string& name, const char* suffix) {
  return LockFolder() + "/tlv-" + MangleSyncObjectName(name) + suffix;
}

// Opens (and with create, makes) a lock file without following links, so a
// planted symbolic link in the shared folder cannot redirect it. -1 on failure.
int OpenLockFile(const std::string& path, bool create) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    if (create) {
      int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::fchmod(fd, 0666);  // machine-wide: other users must be able to open it
        return fd;
      }
      if (errno != EEXIST) return -1;
    }
    // No O_CREAT here: in a sticky folder that would be refused for another
    // user's file.
    int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) return fd;
      ::close(fd);
      return -1;
    }
    if (errno != ENOENT || !create) return -1;
    // Removed between the two opens: try again.
  }
  return -1;
}

// Sets (F_RDLCK, F_WRLCK) or clears (F_UNLCK) the lock on one byte. With wait
// false, false with errno EAGAIN means someone else holds a conflicting lock.
bool LockByte(int fd, short type, off_t byte, bool wait) {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = byte;
  fl.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno == EINTR) continue;
    if (errno == EACCES) errno = EAGAIN;
    return false;
  }
}

// Takes the shared presence lock. *first is true when no other handle held
// it; the caller then still holds it exclusively and must call
// LockByte(fd, F_RDLCK, byte, false) after setting the object up.
bool TakePresence(int fd, off_t byte, bool* first) {
  if (LockByte(fd, F_WRLCK, byte, false)) {
    *first = true;
    return true;
  }
  if (errno != EAGAIN) return false;
  *first = false;
  return LockByte(fd, F_RDLCK, byte, true);
}

class PosixNamedMutex final : public NamedMutex {
 public:
  explicit PosixNamedMutex(int fd) : fd_(fd) {}
  ~PosixNamedMutex() override {
    if (count_ > 0) NoteNotOwned(fd_);
    ::close(fd_);  // drops every lock of this handle
  }

  WaitResult Wait(std::uint32_t ms) override {
    if (count_ > 0) {
      if (count_ == UINT32_MAX) return WaitResult::Failed;
      ++count_;
      return WaitResult::Acquired;
    }
    const auto start = std::chrono::steady_clock::now();
    const auto limit = std::chrono::milliseconds(ms);
    for (;;) {
      if (LockByte(fd_, F_WRLCK, kOwnerByte, false)) break;
      if (errno != EAGAIN) return WaitResult::Failed;
      const auto elapsed = std::chrono::steady_clock::now() - start;
      if (ms != kWaitInfinite && elapsed >= limit) return WaitResult::TimedOut;
      auto nap = std::chrono::duration_cast<std::chrono::steady_clock::duration>(kPollInterval);
      if (ms != kWaitInfinite && limit - elapsed < nap) nap = limit - elapsed;
      std::this_thread::sleep_for(nap);
    }
    unsigned char owned = 0;
    const bool abandoned = ::pread(fd_, &owned, 1, 0) == 1 && owned != 0;
    const unsigned char one = 1;
    if (::pwrite(fd_, &one, 1, 0) != 1) {
      // Without the mark a later waiter cannot tell abandonment; the lock
      // itself still works.
    }
    count_ = 1;
    NoteOwned(fd_);
    return abandoned ? WaitResult::Abandoned : WaitResult::Acquired;
  }

  bool Release() override {
    if (count_ == 0) return false;
    if (--count_ > 0) return true;
    NoteNotOwned(fd_);
    const unsigned char zero = 0;
    if (::pwrite(fd_, &zero, 1, 0) != 1) {
      // Nothing better to do: the next owner will see Abandoned.
    }
    return LockByte(fd_, F_UNLCK, kOwnerByte, false);
  }

 private:
  int fd_;
  std::uint32_t count_ = 0;  // ownerships not yet released through this handle
};

class PosixSharedMemory final : public SharedMemory {
 public:
  PosixSharedMemory(int presenceFd, std::string shmName, void* view, std::size_t size)
      : presenceFd_(presenceFd), shmName_(std::move(shmName)), view_(view), size_(size),
        slot_(NoteMapping(presenceFd_, shmName_)) {}
  ~PosixSharedMemory() override {
    if (slot_ != nullptr) slot_->presenceFd.store(-1);
    ::munmap(view_, size_);
    // The last handle removes the object, as Windows drops a mapping nobody
    // holds open. Fails harmlessly while other handles hold presence.
    if (LockByte(presenceFd_, F_WRLCK, kMapPresenceByte, false)) ::shm_unlink(shmName_.c_str());
    ::close(presenceFd_);
  }
  void* View() override { return view_; }
  std::size_t Size() const override { return size_; }
  bool Flush() override { return ::msync(view_, size_, MS_SYNC) == 0; }

 private:
  int presenceFd_;
  std::string shmName_;
  void* view_;
  std::size_t size_;
  MappingSlot* slot_;
};

}  // namespace

namespace signal_cleanup {

void ReleaseOwnedMutexes() {
  for (std::atomic<int>& slot : g_Owned) {
    const int fd = slot.exchange(-1);
    if (fd < 0) continue;
    const unsigned char zero = 0;
    if (::pwrite(fd, &zero, 1, 0) != 1) {
      // The next owner will see Abandoned.
    }
    LockByte(fd, F_UNLCK, kOwnerByte, false);
  }
}

void RemoveLastMappings() {
  for (MappingSlot& slot : g_Mappings) {
    const int fd = slot.presenceFd.exchange(-1);
    // The presence lock turns exclusive only when no other handle holds it.
    if (fd >= 0 && LockByte(fd, F_WRLCK, kMapPresenceByte, false)) ::unlink(slot.path);
  }
}

}  // namespace signal_cleanup

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool* alreadyExisted) {
  if (alreadyExisted) *alreadyExisted = false;
  const int fd = OpenLockFile(LockFilePath(name, ".lock"), true);
  if (fd < 0) return nullptr;
  bool first = false;
  if (!TakePresence(fd, kPresenceByte, &first)) {
    ::close(fd);
    return nullptr;
  }
  if (first) {
    // A new mutex: forget the mark of a holder from an earlier life. Cleared
    // with a write, and only when set: truncating costs a block discard on
    // some file systems, on every start.
    unsigned char owned = 0;
    const unsigned char zero = 0;
    const bool marked = ::pread(fd, &owned, 1, 0) == 1 && owned != 0;
    if ((marked && ::pwrite(fd, &zero, 1, 0) != 1) || !LockByte(fd, F_RDLCK, kPresenceByte, false)) {
      ::close(fd);
      return nullptr;
    }
  }
  if (alreadyExisted) *alreadyExisted = !first;
  return std::make_unique<PosixNamedMutex>(fd);
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
  const int fd = OpenLockFile(LockFilePath(name, ".lock"), false);
  if (fd < 0) return nullptr;
  bool first = false;
  if (!TakePresence(fd, kPresenceByte, &first) || first) {
    ::close(fd);  // no handle anywhere: the mutex does not exist
    return nullptr;
  }
  return std::make_unique<PosixNamedMutex>(fd);
}

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(const std::string& name, std::size_t size,
                                                         bool* alreadyExisted) {
  if (alreadyExisted) *alreadyExisted = false;
  if (size == 0) return nullptr;
  const int pfd = OpenLockFile(LockFilePath(name, ".map.lock"), true);
  if (pfd < 0) return nullptr;
  bool first = false;
  if (!TakePresence(pfd, kMapPresenceByte, &first)) {
    ::close(pfd);
    return nullptr;
  }
  const std::string shmName = "/tlv-" + MangleSyncObjectName(name);
  // Nobody holds it: whatever a crashed process left behind is stale.
  if (first) ::shm_unlink(shmName.c_str());

  bool existed = false;
  int fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd >= 0) {
    ::fchmod(fd, 0666);
  } else if (errno == EEXIST) {
    existed = true;
    fd = ::shm_open(shmName.c_str(), O_RDWR | O_CLOEXEC, 0);
  }
  void* view = MAP_FAILED;
  if (fd >= 0) {
    // The creator may not have sized it yet; growing zero-fills, and a size
    // already reached is left alone.
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 &&
                       (static_cast<std::size_t>(st.st_size) >= size || ::ftruncate(fd, static_cast<off_t>(size)) == 0);
    if (sized) view = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ::close(fd);  // the mapping keeps the object
  }
  if (view == MAP_FAILED) {
    if (first) ::shm_unlink(shmName.c_str());
    ::close(pfd);
    return nullptr;
  }
  if (first && !LockByte(pfd, F_RDLCK, kMapPresenceByte, false)) {
    ::munmap(view, size);
    ::shm_unlink(shmName.c_str());
    ::close(pfd);
    return nullptr;
  }
  if (alreadyExisted) *alreadyExisted = existed;
  return std::make_unique<PosixSharedMemory>(pfd, shmName, view, size);
}

}  // namespace platform
