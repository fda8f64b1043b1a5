#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "hwaccess/file_version.h"
#include "platform/files.h"
#include "platform/version_block.h"
#include "temp_folder.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string Fixture() { return testing_support::SiblingProgram("version_fixture"); }

// A program of the build by its host path (wine sees the host's root as Z:).
std::string BuiltProgram(const std::string& hostPath) {
#ifdef _WIN32
  std::string path = "Z:" + hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
#else
  return hostPath;
#endif
}

std::string StringValue(const std::vector<std::uint8_t>& block, const char* key) {
  std::string text;
  platform::QueryVersionString(block.data(), block.size(), std::string("\\StringFileInfo\\040904B0\\") + key, text);
  return text;
}

class TempFile {
 public:
  explicit TempFile(const std::vector<char>& bytes)
      : path_(folder_.write("file.bin", std::string(bytes.begin(), bytes.end()))) {}
  const std::string& path() const { return path_; }

 private:
  testing_support::TempFolder folder_;
  std::string path_;
};

TEST(VersionBlockFileTest, FixtureProgramCarriesItsVersion) {
  const TFileVersion v(Fixture());
  ASSERT_TRUE(v.IsValid()) << Fixture();
  EXPECT_EQ(v.FileMajor(), 1);
  EXPECT_EQ(v.FileMinor(), 2);
  EXPECT_EQ(v.FileRelease(), 3);
  EXPECT_EQ(v.FileBuild(), 4);
  ASSERT_EQ(v.TranslationCount(), 1u);
  EXPECT_EQ(v.Translation()[0] | (v.Translation()[1] << 8), 0x0409);
  EXPECT_EQ(v.Translation()[2] | (v.Translation()[3] << 8), 1200);

  const auto& block = v.Data();
  EXPECT_EQ(StringValue(block, "CompanyName"), "Talvik");
  EXPECT_EQ(StringValue(block, "ProductName"), "TlvISP");
  EXPECT_EQ(StringValue(block, "FileDescription"), "Version block fixture");
  EXPECT_EQ(StringValue(block, "OriginalFilename"), "version_fixture.exe");
  EXPECT_EQ(StringValue(block, "FileVersion"), "1.2.3.4");
}

TEST(VersionBlockFileTest, ShippedProgramsCarryTheProjectVersion) {
  const std::pair<const char*, const char*> programs[] = {{TLVISP_PROGRAM, "TlvISP.exe"},
                                                          {BINSEAL_PROGRAM, "BINSEAL.exe"}};
  for (const auto& [path, originalName] : programs) {
    const TFileVersion v(BuiltProgram(path));
    ASSERT_TRUE(v.IsValid()) << path;
    EXPECT_EQ(v.FileMajor(), TLV_VERSION_MAJOR);
    EXPECT_EQ(v.FileMinor(), TLV_VERSION_MINOR);
    EXPECT_EQ(v.FileRelease(), TLV_VERSION_RELEASE);
    EXPECT_EQ(v.FileBuild(), TLV_VERSION_BUILD);
    EXPECT_EQ(StringValue(v.Data(), "OriginalFilename"), originalName);
    EXPECT_EQ(StringValue(v.Data(), "CompanyName"), "Talvik");
  }
}

TEST(VersionBlockFileTest, FilesWithoutABlockHaveNoVersion) {
  const TempFile text(std::vector<char>{'n', 'o', ' ', 'v', 'e', 'r', 's', 'i', 'o', 'n'});
  const TempFile empty(std::vector<char>{});
  const std::string paths[] = {text.path(), empty.path(), text.path() + ".missing", ""};
  for (const auto& path : paths) {
    std::vector<std::uint8_t> block{1, 2, 3};
    EXPECT_FALSE(platform::ReadVersionBlock(path, block)) << path;
    EXPECT_TRUE(block.empty());
    const TFileVersion v(path);
    EXPECT_FALSE(v.IsValid()) << path;
    EXPECT_EQ(v.FileMajor() + v.FileMinor() + v.FileRelease() + v.FileBuild(), 0);
  }
  EXPECT_FALSE(TFileVersion(static_cast<const char*>(nullptr)).IsValid());
}

TEST(VersionBlockFileTest, ProgramPathNamesTheRunningTestProgram) {
  const std::string path = GetProgramPath();
  EXPECT_TRUE(platform::FileExists(path)) << path;
  EXPECT_NE(path.find("platform_version_block_test"), std::string::npos) << path;
}

#ifdef _WIN32
// The portable walker must find what the system's own look-up finds.
TEST(VersionBlockFileTest, WalkerAgreesWithTheSystem) {
  std::vector<std::uint8_t> block;
  ASSERT_TRUE(platform::ReadVersionBlock(Fixture(), block));
  for (const char* sub : {"\\", "\\VarFileInfo\\Translation"}) {
    void* systemValue = nullptr;
    UINT systemLength = 0;
    ASSERT_TRUE(::VerQueryValueA(block.data(), sub, &systemValue, &systemLength)) << sub;
    const std::uint8_t* ours = nullptr;
    std::uint32_t ourLength = 0;
    ASSERT_TRUE(platform::QueryVersionValue(block.data(), block.size(), sub, &ours, &ourLength)) << sub;
    EXPECT_EQ(static_cast<const void*>(ours), systemValue) << sub;
    EXPECT_EQ(ourLength, systemLength) << sub;
  }
}
#else
// A program file cut short or damaged is no version, never a crash.
TEST(VersionBlockFileTest, TruncatedProgramFileHasNoVersion) {
  std::ifstream in(Fixture(), std::ios::binary);
  const std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(whole.size(), 1000u);
  for (const std::size_t keep : {std::size_t{16}, std::size_t{64}, whole.size() / 2, whole.size() - 1}) {
    const TempFile cut(std::vector<char>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(keep)));
    std::vector<std::uint8_t> block;
    EXPECT_FALSE(platform::ReadVersionBlock(cut.path(), block)) << keep;
  }
}
#endif

}  // namespace
