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

}  // namespace platform
