#include <windows.h>

#include "platform/sync.h"

namespace platform {
namespace {

class Win32NamedMutex final : public NamedMutex {
 public:
  explicit Win32NamedMutex(HANDLE handle) : handle_(handle) {}
  ~Win32NamedMutex() override { ::CloseHandle(handle_); }

  WaitResult Wait(std::uint32_t ms) override {
    switch (::WaitForSingleObject(handle_, ms)) {
      case WAIT_OBJECT_0:
        return WaitResult::Acquired;
      case WAIT_ABANDONED:
        return WaitResult::Abandoned;
      case WAIT_TIMEOUT:
        return WaitResult::TimedOut;
      default:
        return WaitResult::Failed;
    }
  }

  bool Release() override { return ::ReleaseMutex(handle_) != 0; }

 private:
  HANDLE handle_;
};

class Win32SharedMemory final : public SharedMemory {
 public:
  Win32SharedMemory(HANDLE mapping, void* view, std::size_t size) : mapping_(mapping), view_(view), size_(size) {}
  ~Win32SharedMemory() override {
    ::UnmapViewOfFile(view_);
    ::CloseHandle(mapping_);
  }
  void* View() override { return view_; }
  std::size_t Size() const override { return size_; }
  bool Flush() override { return ::FlushViewOfFile(view_, size_) != 0; }

 private:
  HANDLE mapping_;
  void* view_;
  std::size_t size_;
};

}  // namespace

std::unique_ptr<NamedMutex> NamedMutex::Create(const std::string& name, bool* alreadyExisted) {
  if (alreadyExisted) *alreadyExisted = false;
  HANDLE handle = ::CreateMutexA(nullptr, FALSE, name.c_str());
  if (handle == nullptr) return nullptr;
  if (alreadyExisted) *alreadyExisted = ::GetLastError() == ERROR_ALREADY_EXISTS;
  return std::make_unique<Win32NamedMutex>(handle);
}

std::unique_ptr<NamedMutex> NamedMutex::Open(const std::string& name) {
  HANDLE handle = ::OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name.c_str());
  if (handle == nullptr) return nullptr;
  return std::make_unique<Win32NamedMutex>(handle);
}

std::unique_ptr<SharedMemory> SharedMemory::CreateOrOpen(const std::string& name, std::size_t size,
                                                         bool* alreadyExisted) {
  if (alreadyExisted) *alreadyExisted = false;
  if (size == 0) return nullptr;
  const unsigned long long size64 = size;
  HANDLE mapping = ::CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                        static_cast<DWORD>(size64 >> 32), static_cast<DWORD>(size64 & 0xFFFFFFFFu),
                                        name.c_str());
  if (mapping == nullptr) return nullptr;
  const bool existed = ::GetLastError() == ERROR_ALREADY_EXISTS;
  void* view = ::MapViewOfFile(mapping, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size);
  if (view == nullptr) {
    ::CloseHandle(mapping);
    return nullptr;
  }
  if (alreadyExisted) *alreadyExisted = existed;
  return std::make_unique<Win32SharedMemory>(mapping, view, size);
}

}  // namespace platform
