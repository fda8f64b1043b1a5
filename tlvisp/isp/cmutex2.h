// The lock of the ISP command layer: recursive for its owner thread, with
// UnlockAll/RelockAll to step out of the lock for a while and back in.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class CMutex2 {
 public:
  CMutex2() = default;
  virtual ~CMutex2();
  CMutex2(const CMutex2&) = delete;
  CMutex2& operator=(const CMutex2&) = delete;

  // Waits without time limit unless the calling thread already owns the lock.
  void Lock();
  // Drops one level; the lock is released when the count reaches 0. A thread
  // that does not own the lock releases nothing.
  void Unlock();
  // Releases every level the calling thread holds (taking the lock first);
  // returns how many levels RelockAll must restore.
  std::uint32_t UnlockAll();
  // Takes the lock count times, then drops one level.
  void RelockAll(std::uint32_t count);

  bool Held() const { return held_; }
  std::uint32_t Count() const { return count_; }

 private:
  bool OwnedByCaller() const { return held_ && owner_.load() == std::this_thread::get_id(); }

  std::atomic<bool> held_{false};
  std::atomic<std::thread::id> owner_{};
  std::mutex mutex_;
  std::uint32_t count_ = 0;  // touched only by the owner
};

// Mode 0: Lock now, Unlock at the end of the scope. Any other mode: UnlockAll
// now, RelockAll at the end of the scope.
class ScopedMutex {
 public:
  ScopedMutex(CMutex2& mutex, int mode);
  ~ScopedMutex();
  ScopedMutex(const ScopedMutex&) = delete;
  ScopedMutex& operator=(const ScopedMutex&) = delete;

 private:
  CMutex2& mutex_;
  int mode_;
  std::uint32_t count_ = 0;
};
