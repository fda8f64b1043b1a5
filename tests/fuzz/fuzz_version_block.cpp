// The version block readers take outside files: an ELF program on Linux and
// the block inside it (or a Windows resource) everywhere. The input is tried
// both as an ELF file and as a bare block.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hwaccess/file_version.h"
#include "platform/version_block.h"

namespace {

void WalkBlock(const std::uint8_t* data, std::size_t size) {
  static const char* const kPaths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo\\040904B0\\ProductName",
                                       "\\\\StringFileInfo\\\\", "\\a\\b\\c\\d"};
  for (const char* path : kPaths) {
    const std::uint8_t* value = nullptr;
    std::uint32_t length = 0;
    if (platform::QueryVersionValue(data, size, path, &value, &length)) {
      // The value must lie inside the block.
      if (value < data || value + length > data + size) __builtin_trap();
      volatile std::uint8_t sink = 0;
      for (std::uint32_t i = 0; i < length; ++i) sink = static_cast<std::uint8_t>(sink ^ value[i]);
    }
    std::string text;
    platform::QueryVersionString(data, size, path, text);
  }
  const TFileVersion v = TFileVersion::FromBlock(std::vector<std::uint8_t>(data, data + size));
  if (!v.IsValid() && (v.FileMajor() | v.FileMinor() | v.FileRelease() | v.FileBuild()) != 0) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> block;
  if (platform::ExtractElfVersionNote(data, size, block)) {
    if (block.empty() || block.size() > platform::kMaxVersionBlockSize) __builtin_trap();
    WalkBlock(block.data(), block.size());
  }
  WalkBlock(data, size);
  return 0;
}
