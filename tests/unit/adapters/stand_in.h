// A private folder holding a copy of the stand-in display library and its
// scenario file, for tests that load the library the way the program does.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>

#include "platform/dynamic_library.h"
#include "temp_folder.h"

namespace adltest {

class StandIn {
 public:
  // Copies the stand-in as fileName (the native library name by default) and
  // writes scenario beside it; the stand-in logs to adl.log there.
  explicit StandIn(const std::string& scenario,
                   const std::string& fileName = platform::SharedLibraryFileName("atiadlxx")) {
    if (!fileName.empty()) std::filesystem::copy_file(TLV_STANDIN_LIBRARY, folder_.file(fileName));
    folder_.write("adl_scenario.txt", scenario + "\nlog adl.log\n");
  }

  // The folder with a trailing separator, as the program's folder is given.
  std::string Folder() const { return (std::filesystem::path(folder_.path()) / "").string(); }
  std::string File(const std::string& name) const { return folder_.file(name); }
  std::string Log() const { return testing_support::ReadFile(folder_.file("adl.log")); }
  // The log lines that start with prefix, in order.
  std::string Lines(const std::string& prefix) const {
    std::stringstream in(Log());
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) out += line + "\n";
    return out;
  }
  void ClearLog() const { testing_support::WriteFile(folder_.file("adl.log"), ""); }

 private:
  testing_support::TempFolder folder_;
};

}  // namespace adltest
