#include <windows.h>

#include "platform/dynamic_library.h"
#include "system_library.h"

namespace platform {

std::string SharedLibraryFileName(const std::string& baseName) { return baseName + ".dll"; }

DynamicLibrary::~DynamicLibrary() { Free(); }

bool DynamicLibrary::Load(const std::string& file) {
  Free();
  if (file.empty()) return false;
  handle_ = ::LoadLibraryA(file.c_str());
  return handle_ != nullptr;
}

bool DynamicLibrary::LoadSystem(const std::string& name) {
  Free();
  handle_ = win32::LoadSystemLibrary(name.c_str());
  return handle_ != nullptr;
}

void DynamicLibrary::Free() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

Procedure DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<Procedure>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

}  // namespace platform
