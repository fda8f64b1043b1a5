// Libraries planted beside a program under the names of the system libraries
// it loads at run time are never loaded, and the program still works.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "child_process.h"
#include "temp_folder.h"

namespace {

constexpr const char* kPlanted[] = {"hid.dll", "bcrypt.dll", "winmm.dll"};

class PlantedLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    probe_ = folder_.file("tlv_library_probe.exe");
    ASSERT_TRUE(CopyFileA(LIBRARY_PROBE, probe_.c_str(), FALSE));
    for (const char* name : kPlanted) {
      ASSERT_TRUE(CopyFileA(PLANTED_LIBRARY, folder_.file(name).c_str(), FALSE)) << name;
    }
    // wine prefers its own builtin libraries to a file of the same name;
    // for this program it takes a native file first, as Windows does, so a
    // search that reaches the program's folder would load the planted ones.
    const char* key = "Software\\Wine\\AppDefaults\\tlv_library_probe.exe\\DllOverrides";
    for (const char* name : {"hid", "bcrypt", "winmm"}) {
      ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key, name, REG_SZ, "native,builtin", 15), ERROR_SUCCESS);
    }
  }

  bool Marker(const char* name) const {
    return GetFileAttributesA((folder_.file(name) + ".loaded").c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  testing_support::TempFolder folder_;
  std::string probe_;
};

TEST_F(PlantedLibraryTest, SystemLibrariesComeFromTheSystemFolderOnly) {
  const testing_support::RunResult r = testing_support::RunProgram({probe_}, {folder_.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("cipher works\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("hid works\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("playback asked\r\n"), std::string::npos) << r.out;
  for (const char* name : kPlanted) {
    EXPECT_FALSE(Marker(name)) << name;
    const std::string line = std::string(name) + " c:\\windows\\system32\\" + name + "\r\n";
    std::string lower = r.out;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(lower.find(line), std::string::npos) << r.out;
  }
}

// The planted files are real bait: a plain search by name takes them.
TEST_F(PlantedLibraryTest, BareNameSearchWouldLoadThePlantedCopies) {
  const testing_support::RunResult r = testing_support::RunProgram({probe_, "bare"}, {folder_.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : kPlanted) EXPECT_TRUE(Marker(name)) << name << "\n" << r.out;
}

}  // namespace
