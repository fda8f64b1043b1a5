// Feeds arbitrary bytes to the INI layer as a file, then reads, writes and
// erases through it, checking that what was written reads back.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/ini.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    std::random_device rd;
    return (std::filesystem::temp_directory_path() / ("fuzz-ini-" + std::to_string(rd()) + ".ini")).string();
  }();
  return path;
}

bool Plain(const std::string& text) {
  if (text.empty() || text.size() > platform::IniFile::kMaxValueLength) return false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '"' || c == '\'') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string section = in.ConsumeRandomLengthString(32);
  const std::string key = in.ConsumeRandomLengthString(32);
  const std::string value = in.ConsumeRandomLengthString(64);
  const std::string contents = in.ConsumeRemainingBytesAsString();

  const std::string& path = FilePath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(contents.data(), 1, contents.size(), f);
  std::fclose(f);

  platform::IniFile ini(path);
  if (ini.ReadString(section, key, "").size() > platform::IniFile::kMaxValueLength) std::abort();
  ini.SectionExists(section);

  if (ini.WriteString(section, key, value)) {
    if (!ini.SectionExists(section)) std::abort();
    if (Plain(value) && ini.ReadString(section, key, "") != value) std::abort();
    if (!ini.EraseSection(section)) std::abort();
    if (ini.SectionExists(section)) std::abort();
    if (ini.ReadString(section, key, "<none>") != "<none>") std::abort();
  }
  return 0;
}
