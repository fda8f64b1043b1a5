#include "transport/share_area.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/sync.h"

namespace {

// Bounded formatting into a cleared fixed buffer: at most capacity - 1
// characters are kept.
template <std::size_t N>
void FormatName(char (&buffer)[N], const char* baseName, const char* suffix) {
  std::memset(buffer, 0, N);
  std::snprintf(buffer, N, "%s%s", baseName ? baseName : "", suffix);
}

}  // namespace

// ---- COneInstance2 --------------------------------------------------------

COneInstance2::COneInstance2() = default;

COneInstance2::~COneInstance2() {
  // A destructor must not throw: a refused release here only means the
  // mutex is no longer ours to release.
  try {
    Unlock();
  } catch (const std::runtime_error&) {
    Close();
  }
}

void COneInstance2::SetName(const char* baseName) {
  FormatName(name_, baseName, "-5004780a-b256-43f3-88f5-1c1a798e40b3");
}

bool COneInstance2::Create() {
  if (m_hMutexOneInstance || lockCount_ != 0) return static_cast<bool>(m_hMutexOneInstance);
  bool alreadyExisted = false;
  m_hMutexOneInstance = platform::NamedMutex::Create(name_, &alreadyExisted);
  return static_cast<bool>(m_hMutexOneInstance);
}

void COneInstance2::Close() { m_hMutexOneInstance.reset(); }

COneInstance2::WaitStatus COneInstance2::Wait(std::uint32_t timeoutMs) {
  if (!m_hMutexOneInstance) {
    lockCount_ = 0;
    return WaitStatus::NoHandle;
  }
  switch (m_hMutexOneInstance->Wait(timeoutMs)) {
    case platform::WaitResult::Acquired:
      ++lockCount_;
      return WaitStatus::Acquired;
    case platform::WaitResult::Abandoned:
      // The previous owner died holding it; the mutex is now ours and must
      // be released like any other acquisition.
      ++lockCount_;
      return WaitStatus::Abandoned;
    case platform::WaitResult::TimedOut:
      return WaitStatus::TimedOut;
    case platform::WaitResult::Failed:
      break;
  }
  return WaitStatus::Failed;
}

void COneInstance2::Release() {
  if (lockCount_ == 0) return;
  --lockCount_;
  if (!m_hMutexOneInstance || !m_hMutexOneInstance->Release())
    throw std::runtime_error("ReleaseMutex(m_hMutexOneInstance)");
}

void COneInstance2::TryLock(std::uint32_t timeoutMs) {
  Create();
  Wait(timeoutMs);
  if (lockCount_ == 0) Close();
}

void COneInstance2::Unlock() {
  Release();
  Close();
}

bool COneInstance2::IsLocked() const { return lockCount_ != 0; }

// ---- ShareArea ------------------------------------------------------------

template <typename T>
ShareArea<T>::ShareArea() = default;

template <typename T>
ShareArea<T>::~ShareArea() {
  try {
    Close();
  } catch (const std::runtime_error&) {
    // Close's lock release was refused; the mapping is already unmapped.
  }
  lock_.Close();
}

template <typename T>
void ShareArea<T>::SetName(const char* baseName) {
  FormatName(name_, baseName, "-12d3688b-44c0-412a-85dd-5ebcfea9f503");
  lock_.SetName(baseName);
}

template <typename T>
void ShareArea<T>::Open() {
  lock_.Create();
  lock_.Wait(COneInstance2::kInfinite);
  bool created = false;
  if (!mapping_) {
    bool alreadyExisted = false;
    mapping_ = platform::SharedMemory::CreateOrOpen(name_, sizeof(T), &alreadyExisted);
    created = mapping_ && !alreadyExisted;
  }
  if (!view_ && mapping_) {
    view_ = static_cast<T*>(mapping_->View());
    if (created && view_) std::memset(static_cast<void*>(view_), 0, sizeof(T));
  }
  lock_.Release();
}

template <typename T>
void ShareArea<T>::Close() {
  lock_.Wait(COneInstance2::kInfinite);
  view_ = nullptr;
  mapping_.reset();
  lock_.Release();
  lock_.Close();
}

template <typename T>
T* ShareArea<T>::Data() {
  if (!lock_.IsLocked()) throw std::runtime_error("share area not locked");
  return view_;
}

template <typename T>
T* ShareArea<T>::LockData() {
  lock_.Wait(COneInstance2::kInfinite);
  return view_;
}

template <typename T>
void ShareArea<T>::Unlock() {
  if (view_ && mapping_) mapping_->Flush();
  lock_.Release();
}

template class ShareArea<CHidShare>;
