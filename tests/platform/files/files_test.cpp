#include <gtest/gtest.h>

#include "platform/files.h"

TEST(PlatformFiles, ProgramFolderEndsWithSeparator) {
  std::string folder = platform::GetProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), platform::kPathSeparator);
  EXPECT_TRUE(platform::IsFolder(folder));
  EXPECT_TRUE(platform::FileExists(platform::GetProgramPath()));
  EXPECT_FALSE(platform::FileExists(folder));
}

#ifndef _WIN32
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <optional>

#include "temp_folder.h"

namespace {

// Sets (or with nullopt removes) an environment variable for a scope.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1); else ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

}  // namespace

TEST(PlatformFiles, RunFilesStayBesideAProgramThatMayWriteThere) {
  testing_support::TempFolder folder;
  const std::string programFolder = folder.path() + "/";
  bool ownerOnly = true;
  EXPECT_EQ(platform::GetRunFileFolder(programFolder, "TlvISP", &ownerOnly), programFolder);
  EXPECT_FALSE(ownerOnly);
}

// The user's own folder: the runtime folder when it is the user's alone,
// else a folder made for the user alone in the temporary folder, and never
// one that someone else could have put there.
TEST(PlatformFiles, PrivateRunFolderIsTheUsersAlone) {
  testing_support::TempFolder folder;
  const std::string runtime = folder.file("runtime");
  const std::string tmp = folder.file("tmp");
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(tmp);
  ::chmod(runtime.c_str(), 0700);
  ScopedVariable tmpdir("TMPDIR", tmp + "/");
  const std::string own = tmp + "/TlvISP-" + std::to_string(::geteuid());

  {
    ScopedVariable xdg("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(platform::PrivateRunFolder("TlvISP"), runtime + "/");
  }
  EXPECT_FALSE(std::filesystem::exists(own));

  const struct {
    const char* name;
    std::optional<std::string> xdg;
    mode_t runtimeMode;
  } fallbacks[] = {
      {"no runtime folder", std::nullopt, 0700},
      {"runtime folder open to others", runtime, 0755},
      {"relative runtime folder", std::string("runtime"), 0700},
      {"missing runtime folder", runtime + "/gone", 0700},
  };
  for (const auto& c : fallbacks) {
    SCOPED_TRACE(c.name);
    ::chmod(runtime.c_str(), c.runtimeMode);
    ScopedVariable xdg("XDG_RUNTIME_DIR", c.xdg);
    EXPECT_EQ(platform::PrivateRunFolder("TlvISP"), own + "/");
    EXPECT_EQ(ModeOf(own), 0700u);
  }

  // Made or opened by someone else: not taken.
  ScopedVariable xdg("XDG_RUNTIME_DIR", std::nullopt);
  ::chmod(own.c_str(), 0755);
  EXPECT_EQ(platform::PrivateRunFolder("TlvISP"), "");
  std::filesystem::remove(own);
  std::filesystem::create_directory_symlink(runtime, own);
  ::chmod(runtime.c_str(), 0700);
  EXPECT_EQ(platform::PrivateRunFolder("TlvISP"), "");
}

TEST(PlatformFiles, OwnerOnlyFileIsNewAndForItsOwnerAlone) {
  testing_support::TempFolder folder;
  const std::string path = folder.file("TlvISP.ini");
  const mode_t oldMask = ::umask(0);
  std::FILE* file = platform::CreateOwnerOnlyFile(path);
  ::umask(oldMask);
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(ModeOf(path), 0600u);
  EXPECT_EQ(platform::CreateOwnerOnlyFile(path), nullptr);
  const std::string link = folder.file("link.ini");
  std::filesystem::create_symlink(folder.file("elsewhere"), link);
  EXPECT_EQ(platform::CreateOwnerOnlyFile(link), nullptr);
  EXPECT_FALSE(std::filesystem::exists(folder.file("elsewhere")));
}
#endif

#ifdef _WIN32
#include <windows.h>
#include <sddl.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "temp_folder.h"

// No one but the process's user is let in: not the folder's inherited
// entries (Users, Everyone), which the file would otherwise take. Wine keeps
// a file's access as its Unix mode and reads back the DACL it makes of that
// (the user and SYSTEM, unprotected), so only who is let in is checked.
TEST(PlatformFiles, OwnerOnlyFileLetsInItsOwnerAlone) {
  testing_support::TempFolder folder;
  const std::string path = folder.file("run.jsonl");
  std::FILE* file = platform::CreateOwnerOnlyFile(path);
  ASSERT_NE(file, nullptr);
  EXPECT_GE(std::fputs("x\n", file), 0);
  std::fclose(file);
  errno = 0;
  EXPECT_EQ(platform::CreateOwnerOnlyFile(path), nullptr);
  EXPECT_EQ(errno, EEXIST);

  DWORD size = 0;
  ::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &size);
  ASSERT_GT(size, 0u);
  std::vector<std::uint8_t> buffer(size);
  const PSECURITY_DESCRIPTOR descriptor = buffer.data();
  ASSERT_TRUE(::GetFileSecurityA(path.c_str(), DACL_SECURITY_INFORMATION, descriptor, size, &size));
  BOOL present = FALSE, defaulted = FALSE;
  PACL acl = nullptr;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
  ASSERT_TRUE(present);
  ASSERT_NE(acl, nullptr);  // a null DACL lets everyone in

  HANDLE token = nullptr;
  ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
  std::vector<std::uint8_t> user(256);
  DWORD userSize = 0;
  ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), static_cast<DWORD>(user.size()), &userSize));
  ::CloseHandle(token);
  const PSID self = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
  std::uint8_t systemSid[SECURITY_MAX_SID_SIZE];
  DWORD systemSize = sizeof systemSid;
  ASSERT_TRUE(::CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize));

  int own = 0;
  for (DWORD i = 0; i < acl->AceCount; ++i) {
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(acl, i, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    LPSTR text = nullptr;
    ::ConvertSidToStringSidA(sid, &text);
    EXPECT_TRUE(::EqualSid(sid, self) || ::EqualSid(sid, systemSid)) << "also let in: " << (text ? text : "?");
    if (text != nullptr) ::LocalFree(text);
    if (::EqualSid(sid, self) && (allowed->Mask & (FILE_READ_DATA | FILE_WRITE_DATA)) == (FILE_READ_DATA | FILE_WRITE_DATA))
      ++own;
  }
  EXPECT_EQ(own, 1);
}
#endif
