// Libraries the Linux backend opens on first use rather than at start-up, so
// runs that never need them do not pay for loading them.
#pragma once

#include <dlfcn.h>

namespace platform {

// Looks up one entry point of a library from dlopen; false when it is missing.
template <typename Fn>
bool Bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  return fn != nullptr;
}

// Opens a library and binds its entry points into an Api record with
// bindAll(library, api). Null when the library or an entry point is missing.
// Call once and keep the result: the library stays loaded for the life of
// the process.
template <typename Api, typename BindAll>
const Api* OpenLibrary(const char* file, BindAll bindAll) {
  void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static Api api{};
  return bindAll(library, api) ? &api : nullptr;
}

}  // namespace platform
