// Libraries the Linux backend opens on first use rather than at start-up, so
// runs that never need them do not pay for loading them.
#pragma once

#include "platform/dynamic_library.h"

namespace platform {

// Looks up one entry point as its real type; false when it is missing.
template <typename Fn>
bool Bind(const DynamicLibrary& library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(library.Symbol(name));
  return fn != nullptr;
}

// Opens a library and binds its entry points into an Api record with
// bindAll(library, api). Null when the library or an entry point is missing.
// Call once and keep the result: the library stays loaded for the life of
// the process (never unloaded at exit, while another thread may still use it).
template <typename Api, typename BindAll>
const Api* OpenLibrary(const char* file, BindAll bindAll) {
  static DynamicLibrary& library = *new DynamicLibrary;
  static Api api{};
  if (!library.Load(file)) return nullptr;
  return bindAll(library, api) ? &api : nullptr;
}

}  // namespace platform
