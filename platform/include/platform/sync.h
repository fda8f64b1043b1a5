// Machine-wide named mutexes and named shared memory.
//
// Windows: kernel mutexes and paging-file backed file mappings under the
// given names ("Global\..." works as usual).
//
// Linux: a mutex is a lock file in /run/lock (or /tmp when that is not
// writable) named "tlv-<mangled name>.lock"; shared memory is a POSIX shared
// memory object "/tlv-<mangled name>". Both behave like their Windows
// counterparts in the ways callers rely on:
//   - an object "already exists" while some handle to it is open anywhere on
//     the machine; when the last handle closes it is gone, and the next
//     creator gets a fresh one (a zero-filled mapping, an unowned mutex);
//   - a holder that dies releases the mutex; the next waiter is told
//     Abandoned (as on Windows), not Acquired.
// Differences: a Linux mutex handle is an open file description, so two
// handles in one process exclude each other (Windows would let the owning
// thread in twice); recursion works per handle, not per thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace platform {

enum class WaitResult {
  Acquired,   // owned now, released normally before
  Abandoned,  // owned now, but the previous owner ended without releasing
  TimedOut,   // still owned by someone else when the time limit ran out
  Failed      // the wait itself failed
};

// Time limit meaning "wait for ever".
inline constexpr std::uint32_t kWaitInfinite = 0xFFFFFFFF;

class NamedMutex {
 public:
  // Creates the named mutex, not owned, or opens it when it exists already;
  // *alreadyExisted (when given) tells which. Null on failure.
  static std::unique_ptr<NamedMutex> Create(const std::string& name, bool* alreadyExisted);
  // Opens an existing named mutex with full access; null when there is none.
  static std::unique_ptr<NamedMutex> Open(const std::string& name);

  // Closing the handle does not count as a release: a mutex owned through
  // it is abandoned.
  virtual ~NamedMutex() = default;

  // Waits at most ms milliseconds (kWaitInfinite: no limit) to own the
  // mutex. Waiting again on an owned handle succeeds at once and must be
  // matched by another Release.
  virtual WaitResult Wait(std::uint32_t ms) = 0;
  // Releases one ownership; false when the caller does not own the mutex.
  virtual bool Release() = 0;

 protected:
  NamedMutex() = default;
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;
};

class SharedMemory {
 public:
  // Creates the named mapping of size bytes (zero-filled) or opens the
  // existing one, and maps it for reading and writing. *alreadyExisted (when
  // given) is true when it existed. Null on failure or when size is 0.
  static std::unique_ptr<SharedMemory> CreateOrOpen(const std::string& name, std::size_t size,
                                                    bool* alreadyExisted);

  // Unmaps the view and closes the mapping.
  virtual ~SharedMemory() = default;

  // The mapped bytes (Size() of them), valid for the object's lifetime.
  virtual void* View() = 0;
  virtual std::size_t Size() const = 0;
  // Writes the view back to its backing store; false on failure.
  virtual bool Flush() = 0;

 protected:
  SharedMemory() = default;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
};

// The file-name-safe form of an object name used by the Linux backend:
// ASCII letters, digits, '-' and '_' are kept, every other byte becomes '_';
// over-long names are shortened and end in a hash of the full name. Never
// contains a path separator or "..".
std::string MangleSyncObjectName(const std::string& name);

}  // namespace platform
