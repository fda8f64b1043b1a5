#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

namespace {

int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    default: return EIO;
  }
}

// The process's user, as its token names it. False with the error when the
// system cannot tell.
bool TokenUser(std::vector<std::uint8_t>& sid, DWORD& error) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    error = ::GetLastError();
    return false;
  }
  DWORD size = 0;
  ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  std::vector<std::uint8_t> buffer(size != 0 ? size : 1);
  const bool ok = size != 0 && ::GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size);
  error = ok ? 0 : ::GetLastError();
  ::CloseHandle(token);
  if (!ok) return false;
  const PSID user = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(user)) {
    error = ERROR_INVALID_SID;
    return false;
  }
  const std::uint8_t* bytes = static_cast<const std::uint8_t*>(user);
  sid.assign(bytes, bytes + ::GetLengthSid(user));
  return true;
}

}  // namespace

std::FILE* CreateOwnerOnlyFile(const std::string& path) {
  // A protected DACL with one entry, all access but execution for the
  // process's user: nothing is inherited from the folder, so no one else
  // may open the file.
  std::vector<std::uint8_t> sid;
  DWORD error = 0;
  const bool haveUser = TokenUser(sid, error);
  // The Windows 95 family has no tokens and its file systems no ACLs.
  if (!haveUser && error != ERROR_CALL_NOT_IMPLEMENTED) {
    errno = ErrnoOf(error);
    return nullptr;
  }
  std::vector<std::uint8_t> aclBuffer;
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{sizeof attributes, nullptr, FALSE};
  if (haveUser) {
    const PSID user = sid.data();
    aclBuffer.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(user));
    PACL acl = reinterpret_cast<PACL>(aclBuffer.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(aclBuffer.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS & ~FILE_EXECUTE, user) ||
        !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
      errno = ErrnoOf(::GetLastError());
      return nullptr;
    }
    attributes.lpSecurityDescriptor = &descriptor;
  }
  // CREATE_NEW refuses any existing name, a link's included; the link itself
  // is never followed.
  const HANDLE handle = ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(::GetLastError());
    return nullptr;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    ::CloseHandle(handle);
    ::DeleteFileA(path.c_str());
    return nullptr;
  }
  std::FILE* file = ::_fdopen(fd, "wb");
  if (file == nullptr) {
    ::_close(fd);
    ::DeleteFileA(path.c_str());
  }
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
