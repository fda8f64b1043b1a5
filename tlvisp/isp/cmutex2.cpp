#include "isp/cmutex2.h"

CMutex2::~CMutex2() {
  if (OwnedByCaller()) {
    count_ = 0;
    held_ = false;
    mutex_.unlock();
  }
}

void CMutex2::Lock() {
  if (OwnedByCaller()) {
    ++count_;
    return;
  }
  mutex_.lock();
  owner_ = std::this_thread::get_id();
  held_ = true;
  ++count_;
}

void CMutex2::Unlock() {
  if (!OwnedByCaller() || count_ == 0) return;
  if (--count_ == 0) {
    held_ = false;
    owner_ = std::thread::id();
    mutex_.unlock();
  }
}

std::uint32_t CMutex2::UnlockAll() {
  Lock();
  const std::uint32_t count = count_;
  for (std::uint32_t i = 0; i < count; ++i) Unlock();
  return count;
}

void CMutex2::RelockAll(std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) Lock();
  Unlock();
}

ScopedMutex::ScopedMutex(CMutex2& mutex, int mode) : mutex_(mutex), mode_(mode) {
  if (mode_ == 0)
    mutex_.Lock();
  else
    count_ = mutex_.UnlockAll();
}

ScopedMutex::~ScopedMutex() {
  if (mode_ == 0)
    mutex_.Unlock();
  else
    mutex_.RelockAll(count_);
}
