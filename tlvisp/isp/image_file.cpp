#include "isp/image_file.h"

#include <cstdio>
#include <limits>
#include <new>
#include <utility>

#include "common/console_text.h"
#include "platform/files.h"

bool IsFolder(const std::string& path) { return platform::IsFolder(path); }

bool LoadImageFile(std::string path, fileinfo& info) {
  if (IsFolder(path)) {
    ConsolePrintf("THis is a folder\n");
    std::fflush(stdout);
    return false;
  }
  std::FILE* file = platform::OpenFile(path, "rb");
  if (file == nullptr) return false;

  std::uint64_t size = 0;
  // FileSize is 32-bit; a larger file cannot be described, so it is refused.
  if (!platform::GetFileSize64(file, size) || size > std::numeric_limits<uint32_t>::max()) {
    std::fclose(file);
    return false;
  }
  try {
    info.Content.assign(static_cast<std::size_t>(size), 0);
  } catch (const std::bad_alloc&) {
    std::fclose(file);
    return false;
  }
  info.FileName = std::move(path);
  info.FileSize = static_cast<uint32_t>(size);

  std::size_t read = 0;
  if (!info.Content.empty()) read = std::fread(info.Content.data(), 1, info.Content.size(), file);

  uint16_t sum = 0;
  for (uint8_t byte : info.Content) sum = static_cast<uint16_t>(sum + byte);
  info.Checksum = sum;

  std::fclose(file);
  return read == info.Content.size();
}
