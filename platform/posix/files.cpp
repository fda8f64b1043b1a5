#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

namespace platform {

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

std::string GetProgramPath() {
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string GetProgramFolder() {
  std::string path = GetProgramPath();
  std::size_t cut = path.find_last_of(kPathSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::FILE* OpenFileWide(const wchar_t* path, const wchar_t* mode) {
  std::string narrowPath = WideToMultiByte(std::wstring(path));
  std::string narrowMode = WideToMultiByte(std::wstring(mode));
  if (narrowPath.empty() || narrowMode.empty()) return nullptr;
  return std::fopen(narrowPath.c_str(), narrowMode.c_str());
}

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

std::FILE* CreateFileBeside(const std::string& path, std::string* tempPath) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = path + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    // Exclusive: never a file or link that was already there. The mode is
    // what a plain create would give, less the user's umask.
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
      ::close(fd);
      ::unlink(name.c_str());
      return nullptr;
    }
    if (tempPath) *tempPath = name;
    return file;
  }
  return nullptr;
}

namespace {

// A folder of the effective user's that no one else may enter; links do not count.
bool IsOwnFolderClosedToOthers(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 077) == 0;
}

}  // namespace

std::string PrivateRunFolder(const std::string& name) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && IsOwnFolderClosedToOthers(runtime)) {
    std::string folder = runtime;
    if (folder.back() != '/') folder += '/';
    return folder;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  const std::string folder = base + "/" + name + "-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::string();
  // One made by someone else in a shared folder is never taken.
  if (!IsOwnFolderClosedToOthers(folder)) return std::string();
  return folder + "/";
}

std::string GetRunFileFolder(const std::string& programFolder, const std::string& name, bool* ownerOnly) {
  if (ownerOnly) *ownerOnly = false;
  if (::faccessat(AT_FDCWD, programFolder.empty() ? "." : programFolder.c_str(), W_OK, AT_EACCESS) == 0) {
    return programFolder;
  }
  const std::string own = PrivateRunFolder(name);
  if (own.empty()) return programFolder;
  if (ownerOnly) *ownerOnly = true;
  return own;
}

std::FILE* CreateOwnerOnlyFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) ::close(fd);
  return file;
}

bool MoveFileOver(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool GetFileSize64(std::FILE* file, std::uint64_t& size) {
  if (file == nullptr || ::fseeko(file, 0, SEEK_END) != 0) return false;
  off_t end = ::ftello(file);
  if (end < 0 || ::fseeko(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool TruncateOpenFile(std::FILE* file, std::uint64_t size) {
  if (file == nullptr || std::fflush(file) != 0) return false;
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return false;
  int result;
  do {
    result = ::ftruncate(::fileno(file), static_cast<off_t>(size));
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

}  // namespace platform
