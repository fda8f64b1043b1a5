// Feeds arbitrary bytes to the INI layer as a file, then reads, writes and
// erases through it, checking that what was written reads back.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/ini.h"

namespace {

// An anonymous in-memory file reached through its /proc name: the INI layer
// opens it by path like any file, and nothing is left on disk, even when a
// run ends in a crash.
int FileDescriptor() {
  static const int fd = ::memfd_create("fuzz-ini", MFD_CLOEXEC);
  return fd;
}

const std::string& FilePath() {
  static const std::string path = "/proc/self/fd/" + std::to_string(FileDescriptor());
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
  if (FileDescriptor() < 0 || ::ftruncate(FileDescriptor(), 0) != 0) std::abort();
  if (::pwrite(FileDescriptor(), contents.data(), contents.size(), 0) != static_cast<ssize_t>(contents.size())) {
    std::abort();
  }

  platform::IniFile ini(path);
  if (ini.ReadString(section, key, "").size() > platform::IniFile::kMaxValueLength) std::abort();
  ini.SectionExists(section);

  if (ini.WriteString(section, key, value)) {
    // A section name with a line break is accepted and never found; a value
    // is kept up to its first line end.
    const bool findable = section.find_first_of("\r\n") == std::string::npos;
    const std::string firstLine = value.substr(0, value.find_first_of(std::string("\r\n\0", 3)));
    if (ini.SectionExists(section) != findable) std::abort();
    if (findable && Plain(firstLine) && ini.ReadString(section, key, "") != firstLine) std::abort();
    if (!ini.EraseSection(section)) std::abort();
    if (ini.SectionExists(section)) std::abort();
    if (ini.ReadString(section, key, "<none>") != "<none>") std::abort();
  }
  return 0;
}
