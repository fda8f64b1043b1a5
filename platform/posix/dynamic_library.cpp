#include <dlfcn.h>

#include <cstring>

#include "platform/dynamic_library.h"

namespace platform {

std::string SharedLibraryFileName(const std::string& baseName) { return "lib" + baseName + ".so"; }

DynamicLibrary::~DynamicLibrary() { Free(); }

bool DynamicLibrary::Load(const std::string& file) {
  Free();
  if (file.empty()) return false;
  handle_ = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

bool DynamicLibrary::LoadSystem(const std::string& name) {
  Free();
  // A bare name only: with a slash dlopen would take it as a path.
  if (name.empty() || name.find('/') != std::string::npos) return false;
  handle_ = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

void DynamicLibrary::Free() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

Procedure DynamicLibrary::Symbol(const char* name) const {
  if (handle_ == nullptr || name == nullptr) return nullptr;
  void* address = ::dlsym(handle_, name);
  // dlsym hands back an object pointer; copy its bits into the function pointer.
  Procedure procedure = nullptr;
  static_assert(sizeof(procedure) == sizeof(address));
  std::memcpy(&procedure, &address, sizeof(procedure));
  return procedure;
}

}  // namespace platform
