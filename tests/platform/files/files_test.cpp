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
