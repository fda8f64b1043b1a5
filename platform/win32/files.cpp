#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/files.h"

namespace platform {

bool FileExists(const std::string& path) {
  DWORD attrs = ::GetFileAttributesA(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::string& path) {
  // The first-match search finds nothing for a name ending in a separator.
  std::string name = path;
  while (name.size() > 3 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  WIN32_FIND_DATAA data{};
  HANDLE find = ::FindFirstFileA(name.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool RemoveFile(const std::string& path) { return ::DeleteFileA(path.c_str()) != 0; }

std::string GetProgramPath() {
  char buf[MAX_PATH + 1] = {};
  DWORD n = ::GetModuleFileNameA(nullptr, buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::string();
  return std::string(buf, n);
}

std::string GetProgramFolder() {
  std::string path = GetProgramPath();
  std::size_t cut = path.find_last_of(kPathSeparator);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::FILE* OpenFileWide(const wchar_t* path, const wchar_t* mode) { return ::_wfopen(path, mode); }

std::FILE* OpenFile(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

// The program's folder is where its files belong on Windows.
std::string GetRunFileFolder(const std::string& programFolder, const std::string& /*name*/, bool* ownerOnly) {
  if (ownerOnly) *ownerOnly = false;
  return programFolder;
}

std::string PrivateRunFolder(const std::string& /*name*/) { return std::string(); }

std::FILE* CreateOwnerOnlyFile(const std::string& path) {
  const int fd = ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return nullptr;
  std::FILE* file = ::_fdopen(fd, "wb");
  if (file == nullptr) ::_close(fd);
  return file;
}

std::FILE* CreateFileBeside(const std::string& path, std::string* tempPath) {
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name =
        path + "." + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(counter++) + ".tmp";
    const int fd = ::_open(name.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                           _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* file = ::_fdopen(fd, "wb");
    if (file == nullptr) {
      ::_close(fd);
      ::DeleteFileA(name.c_str());
      return nullptr;
    }
    if (tempPath) *tempPath = name;
    return file;
  }
  return nullptr;
}

namespace {

// The ANSI calls stop at MAX_PATH; the runtime's own file calls do not. A
// long name goes through the wide call as a full "\\?\" path instead.
std::wstring LongPath(const std::string& path) {
  const int length = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), length);
  const DWORD full = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (full == 0) return std::wstring();
  std::wstring result(full, L'\0');
  const DWORD written = ::GetFullPathNameW(wide.c_str(), full, result.data(), nullptr);
  if (written == 0 || written >= full) return std::wstring();
  result.resize(written);
  return L"\\\\?\\" + result;
}

}  // namespace

bool MoveFileOver(const std::string& from, const std::string& to) {
  if (::MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  const std::wstring longFrom = LongPath(from);
  const std::wstring longTo = LongPath(to);
  if (longFrom.empty() || longTo.empty()) return false;
  return ::MoveFileExW(longFrom.c_str(), longTo.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

bool GetFileSize64(std::FILE* file, std::uint64_t& size) {
  if (file == nullptr || ::_fseeki64(file, 0, SEEK_END) != 0) return false;
  __int64 end = ::_ftelli64(file);
  if (end < 0 || ::_fseeki64(file, 0, SEEK_SET) != 0) return false;
  size = static_cast<std::uint64_t>(end);
  return true;
}

bool TruncateOpenFile(std::FILE* file, std::uint64_t size) {
  if (file == nullptr || std::fflush(file) != 0 || size > static_cast<std::uint64_t>(INT64_MAX)) return false;
  return ::_chsize_s(::_fileno(file), static_cast<__int64>(size)) == 0;
}

}  // namespace platform
