// A private folder holding a copy of the stand-in display library and its
// scenario file, for tests that load the library the way the program does.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "platform/dynamic_library.h"

namespace adltest {

class StandIn {
 public:
  // Copies the stand-in as fileName (the native library name by default) and
  // writes scenario beside it; the stand-in logs to adl.log there.
  explicit StandIn(const std::string& scenario,
                   const std::string& fileName = platform::SharedLibraryFileName("atiadlxx")) {
    namespace fs = std::filesystem;
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("tlv-adl-" + std::to_string(random()) + std::to_string(random()));
    fs::create_directories(folder_);
    if (!fileName.empty()) fs::copy_file(TLV_STANDIN_LIBRARY, folder_ / fileName);
    std::ofstream(folder_ / "adl_scenario.txt") << scenario << "\nlog adl.log\n";
  }
  ~StandIn() {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  // The folder with a trailing separator, as the program's folder is given.
  std::string Folder() const { return (folder_ / "").string(); }
  std::string File(const std::string& name) const { return (folder_ / name).string(); }
  std::string Log() const {
    std::ifstream in(folder_ / "adl.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The log lines that start with prefix, in order.
  std::string Lines(const std::string& prefix) const {
    std::stringstream in(Log());
    std::string line, out;
    while (std::getline(in, line))
      if (line.rfind(prefix, 0) == 0) out += line + "\n";
    return out;
  }
  void ClearLog() const { std::ofstream(folder_ / "adl.log", std::ios::trunc); }

 private:
  std::filesystem::path folder_;
};

}  // namespace adltest
