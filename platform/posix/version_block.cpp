#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/version_block.h"

namespace platform {

bool ReadVersionBlock(const std::string& path, std::vector<std::uint8_t>& block) {
  block.clear();
  if (path.empty()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool found = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const ReadAtFunction readAt = [fd](std::uint64_t offset, void* buffer, std::size_t size) {
      auto* out = static_cast<std::uint8_t*>(buffer);
      while (size > 0) {
        const ssize_t n = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
      }
      return true;
    };
    found = ExtractElfVersionNote(readAt, static_cast<std::uint64_t>(st.st_size), block);
  }
  ::close(fd);
  return found;
}

}  // namespace platform
