// A small named shared-memory record per HID device, guarded by a named
// mutex. Every process that opens the same device derives the same names
// from its interface path and so meets the same record and the same lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class NamedMutex;
class SharedMemory;
}  // namespace platform

// A counted named mutex: the count is the number of successful waits not yet
// released by this object.
class COneInstance2 {
 public:
  // Name buffers hold at most this many characters plus the terminator.
  static constexpr std::size_t kNameCapacity = 256;

  // Result of Wait. The all-ones time limit waits without limit.
  enum class WaitStatus { Acquired, Abandoned, TimedOut, Failed, NoHandle };
  static constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

  COneInstance2();
  virtual ~COneInstance2();  // Unlock
  COneInstance2(const COneInstance2&) = delete;
  COneInstance2& operator=(const COneInstance2&) = delete;

  // Builds the mutex name "<baseName>-5004780a-b256-43f3-88f5-1c1a798e40b3",
  // cut to 255 characters.
  virtual void SetName(const char* baseName);
  // Creates or opens the named mutex when there is no handle and no
  // acquisition. False when the system refused.
  virtual bool Create();
  // Closes the handle if any.
  virtual void Close();
  // Waits on the mutex; Acquired and Abandoned both count as an acquisition
  // (an abandoned mutex is owned by the waiter afterwards). Without a handle
  // the count is reset to 0 and NoHandle is returned.
  virtual WaitStatus Wait(std::uint32_t timeoutMs);
  // Releases one acquisition; nothing when the count is 0. Throws
  // std::runtime_error("ReleaseMutex(m_hMutexOneInstance)") when the system
  // refuses the release.
  virtual void Release();
  // Create, Wait(timeoutMs), and Close again when nothing was acquired.
  virtual void TryLock(std::uint32_t timeoutMs);
  // Release then Close.
  virtual void Unlock();
  virtual bool IsLocked() const;

  bool HasHandle() const { return static_cast<bool>(m_hMutexOneInstance); }
  std::uint32_t LockCount() const { return lockCount_; }
  const char* Name() const { return name_; }

 private:
  std::unique_ptr<platform::NamedMutex> m_hMutexOneInstance;
  std::uint32_t lockCount_ = 0;
  char name_[kNameCapacity] = {};
};

// The record in a device's shared area.
struct CHidShare {
  std::uint8_t bytes[4];
};
static_assert(sizeof(CHidShare) == 4, "the shared record is 4 bytes");

// A named shared mapping of one T, zero-filled by the process that creates
// it, with a named lock. Instantiated for CHidShare only.
template <typename T>
class ShareArea {
 public:
  static constexpr std::size_t kNameCapacity = COneInstance2::kNameCapacity;

  ShareArea();
  virtual ~ShareArea();  // Close, then close the lock
  ShareArea(const ShareArea&) = delete;
  ShareArea& operator=(const ShareArea&) = delete;

  // Builds the mapping name "<baseName>-12d3688b-44c0-412a-85dd-5ebcfea9f503"
  // (cut to 255 characters) and names the lock from the same base.
  virtual void SetName(const char* baseName);
  // Unmaps and closes the mapping under the lock, then closes the lock.
  virtual void Close();
  // Under the lock: creates or opens the mapping, maps it and zeroes it when
  // this call created it.
  virtual void Open();
  // The mapped record while the lock is held; throws
  // std::runtime_error("share area not locked") otherwise.
  virtual T* Data();
  // Waits for the lock without limit, then returns the mapped record.
  virtual T* LockData();
  // Flushes the record when mapped, then releases the lock once.
  virtual void Unlock();

  bool IsMapped() const { return view_ != nullptr; }
  const char* Name() const { return name_; }
  COneInstance2& Lock() { return lock_; }
  const COneInstance2& Lock() const { return lock_; }

 private:
  std::unique_ptr<platform::SharedMemory> mapping_;
  T* view_ = nullptr;
  char name_[kNameCapacity] = {};
  COneInstance2 lock_;
};

extern template class ShareArea<CHidShare>;
