// Libraries loaded at run time and their entry points looked up by name.
#pragma once

#include <string>

namespace platform {

// What a looked-up entry point is handed back as; cast it to its real type.
using Procedure = void (*)();

// The file name of a shared library on this system: "atiadlxx" gives
// "atiadlxx.dll" on Windows and "libatiadlxx.so" elsewhere.
std::string SharedLibraryFileName(const std::string& baseName);

// One loaded library; freed with the object.
class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // Loads the file: a path with a folder is taken as it is, a bare name goes
  // through the system's library search. Frees what was loaded before.
  bool Load(const std::string& file);
  // Loads a library by its bare file name from where the system keeps its
  // own: on Windows the system folder only (never the program's folder, the
  // current one or PATH), elsewhere the system's library search.
  bool LoadSystem(const std::string& name);
  void Free();
  bool Loaded() const { return handle_ != nullptr; }
  // The entry point with exactly this name, or null.
  Procedure Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
