#include "platform/ini.h"
#include "platform/text.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "temp_folder.h"
#include "text.h"

namespace fs = std::filesystem;

namespace {

using testing_support::Native;

class IniFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    path_ = (folder_ / "test.ini").string();
  }
  std::string Contents() const { return testing_support::ReadFile(path_); }
  void Put(const std::string& bytes) const { testing_support::WriteFile(path_, bytes); }

  testing_support::TempFolder temp_;
  fs::path folder_;
  std::string path_;
};

TEST_F(IniFileTest, WritesKeepWriteOrderAndLandAtOnce) {
  platform::IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString("A", "k1", "one"));
  EXPECT_EQ(Contents(), Native("[A]\nk1=one\n"));  // no flush needed
  ASSERT_TRUE(ini.WriteInteger("B", "x", -1));
  ASSERT_TRUE(ini.WriteString("A", "k2", "two"));
  ASSERT_TRUE(ini.WriteInteger("C", "y", 2147483647));
  ASSERT_TRUE(ini.WriteString("a", "K1", "uno"));  // replaces in place, keeps "k1"
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(Contents(), Native("[A]\nk1=uno\nk2=two\n\n[B]\nx=-1\n\n[C]\ny=2147483647\n"));
  EXPECT_EQ(ini.ReadString("a", "K2", "?"), "two");
  EXPECT_EQ(ini.ReadString("b", "X", "?"), "-1");
}

TEST_F(IniFileTest, ReadsHandWrittenFiles) {
  Put("; leading comment\r\n"
      "orphan=before any section\r\n"
      "  [ Main ]  \r\n"
      "Plain=value\r\n"
      "  Spaced   =   padded value  \r\n"
      "Dq=\"  quoted  \"\r\n"
      "Sq='single'\r\n"
      "Half=\"open\r\n"
      "Empty=\r\n"
      "Eq=a=b\r\n"
      "Dup=first\r\n"
      "Dup=second\r\n"
      "no equals sign here\r\n"
      "[Other]\n"
      "Plain=other\r"
      "Last=no line end");
  platform::IniFile ini(path_);
  struct Case { const char* section; const char* key; const char* expected; } cases[] = {
      {"main", "plain", "value"},
      {"MAIN", "spaced", "padded value"},
      {"Main", "Dq", "  quoted  "},
      {"Main", "Sq", "single"},
      {"Main", "Half", "\"open"},
      {"Main", "Empty", ""},
      {"Main", "Eq", "a=b"},
      {"Main", "Dup", "first"},
      {"Main", "no equals sign here", "<def>"},
      {"Main", "orphan", "<def>"},
      {"Main", "Last", "<def>"},
      {"Other", "Plain", "other"},
      {"Other", "Last", "no line end"},
      {"Missing", "Plain", "<def>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(IniFileTest, RewriteKeepsForeignLinesAndLineEnds) {
  Put("; note\r\n[Main]\r\nA=1\r\n; between\r\n\r\n[Next]\r\nB=2\r\n");
  platform::IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString("Main", "C", "3"));
  ASSERT_TRUE(ini.WriteString("Next", "B", "20"));
  EXPECT_EQ(Contents(), "; note\r\n[Main]\r\nA=1\r\nC=3\r\n; between\r\n\r\n[Next]\r\nB=20\r\n");

  Put("[Main]\nA=1\n");
  ASSERT_TRUE(ini.WriteString("New", "K", "v"));
  EXPECT_EQ(Contents(), "[Main]\nA=1\n\n[New]\nK=v\n");
}

TEST_F(IniFileTest, ValuesAreCutTo2047Characters) {
  platform::IniFile ini(path_);
  const std::string exact(2047, 'e');
  const std::string longer = std::string(2047, 'l') + "TAIL";
  ASSERT_TRUE(ini.WriteString("S", "exact", exact));
  ASSERT_TRUE(ini.WriteString("S", "longer", longer));
  EXPECT_EQ(ini.ReadString("S", "exact", ""), exact);
  EXPECT_EQ(ini.ReadString("S", "longer", ""), std::string(2047, 'l'));
  EXPECT_NE(Contents().find("TAIL"), std::string::npos);  // stored whole
}

TEST_F(IniFileTest, EraseSectionAndSectionExists) {
  platform::IniFile ini(path_);
  EXPECT_TRUE(ini.EraseSection("Nothing"));
  EXPECT_FALSE(fs::exists(path_));  // erasing nothing creates no file

  Put("[Keep]\nA=1\n\n[Gone]\nB=2\n\n[Empty]\n[gone]\nC=3\n\n[Tail]\nD=4\n");
  EXPECT_TRUE(ini.SectionExists("KEEP"));
  EXPECT_TRUE(ini.SectionExists("gone"));
  EXPECT_FALSE(ini.SectionExists("Empty"));  // a header without keys
  EXPECT_FALSE(ini.SectionExists("Missing"));

  ASSERT_TRUE(ini.EraseSection("GONE"));
  EXPECT_EQ(Contents(), "[Keep]\nA=1\n\n[Empty]\n[Tail]\nD=4\n");
  EXPECT_FALSE(ini.SectionExists("Gone"));
  EXPECT_EQ(ini.ReadString("Gone", "C", "def"), "def");

  ASSERT_TRUE(ini.EraseSection("Tail"));
  ASSERT_TRUE(ini.EraseSection("Empty"));
  EXPECT_EQ(Contents(), "[Keep]\nA=1\n");
}

TEST_F(IniFileTest, RefusedWritesAreReported) {
  platform::IniFile inMissingFolder((folder_ / "no-such-folder" / "x.ini").string());
  EXPECT_FALSE(inMissingFolder.WriteString("S", "K", "v"));
  EXPECT_FALSE(inMissingFolder.WriteInteger("S", "K", 1));
  EXPECT_EQ(inMissingFolder.ReadString("S", "K", "def"), "def");

  fs::create_directories(path_);  // a folder where the file should be
  platform::IniFile onFolder(path_);
  EXPECT_FALSE(onFolder.WriteString("S", "K", "v"));
  EXPECT_FALSE(onFolder.EraseSection("S"));
  EXPECT_EQ(onFolder.ReadString("S", "K", "def"), "def");
  EXPECT_FALSE(onFolder.SectionExists("S"));
  EXPECT_TRUE(fs::is_directory(path_));
}

TEST_F(IniFileTest, KeysThatCannotBeOneAreRefused) {
  platform::IniFile ini(path_);
  ASSERT_TRUE(ini.WriteString("S", "K", "v"));
  const std::string before = Contents();
  EXPECT_FALSE(ini.WriteString("S", "a=b", "v"));
  EXPECT_FALSE(ini.WriteString("S", "[K", "v"));
  EXPECT_FALSE(ini.WriteString("S", "", "v"));
  EXPECT_FALSE(ini.WriteString("S", "k\nX", "v"));
  EXPECT_FALSE(ini.WriteString(" ", "K", "v"));
  EXPECT_EQ(Contents(), before);
}

// Names and values as adapter discovery may hand them over: what the Windows
// profile functions read back after writing them, without the lines they
// would add to the file.
struct OddText {
  const char* name;
  std::string section;
  std::string value;
  const char* readBack;  // nullptr: the section cannot be found again
};

const OddText kOddTexts[] = {
    {"] in the name", "3_A]B", "v", "v"},
    {"] at the end", "T]", "t", "t"},
    {"] alone", "]", "u", "u"},
    {"LF in the name", "3_C\nD", "v", nullptr},
    {"CRLF in the name", "3_E\r\nF", "v", nullptr},
    {"name ending in LF", "L\n", "v", nullptr},
    {"LF in the value", "V", "Foo\nBar", "Foo"},
    {"CR in the value", "V", "A\rB", "A"},
    {"section in the value", "V", "x\n[Preferences]\nAutorun=1", "x"},
    {"value starting with a line end", "V", " \r\n rest\nmore", "rest"},
    {"value of line ends", "V", "\n\n", ""},
};

TEST_F(IniFileTest, OddNamesAndValuesReadBackAsWithTheProfileFunctionsAndAddNoLines) {
  for (const OddText& c : kOddTexts) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    platform::IniFile ini(path_);
    ASSERT_TRUE(ini.WriteString("Before", "K", "b"));
    EXPECT_TRUE(ini.WriteString(c.section, "Name", c.value));
    EXPECT_TRUE(ini.WriteString(c.section, "Next", "n"));
    ASSERT_TRUE(ini.WriteString("After", "K", "a"));

    EXPECT_EQ(ini.ReadString(c.section, "Name", "DEF"), c.readBack ? c.readBack : "DEF");
    EXPECT_EQ(ini.SectionExists(c.section), c.readBack != nullptr);
    EXPECT_EQ(ini.ReadString("Before", "K", "DEF"), "b");
    EXPECT_EQ(ini.ReadString("After", "K", "DEF"), "a");
    EXPECT_EQ(ini.ReadString("Preferences", "Autorun", "DEF"), "DEF");
    // Every line is the one header or key it was written as.
    std::string expected = "[Before]\nK=b\n";
    if (c.readBack != nullptr) expected += "\n[" + c.section + "]\nName=" + c.readBack + "\nNext=n\n";
    expected += "\n[After]\nK=a\n";
    EXPECT_EQ(Contents(), Native(expected));
  }
}

#ifdef _WIN32
// The same texts through the profile functions themselves (under wine64 in
// this build): both builds read back the same.
TEST_F(IniFileTest, OddNamesAndValuesReadBackAsTheProfileFunctionsReadThem) {
  int n = 0;
  for (const OddText& c : kOddTexts) {
    SCOPED_TRACE(c.name);
    // A file of its own for each case: the profile functions keep files cached.
    const std::string profilePath = (folder_ / ("profile" + std::to_string(++n) + ".ini")).string();
    ASSERT_TRUE(WritePrivateProfileStringA("Before", "K", "b", profilePath.c_str()));
    EXPECT_TRUE(WritePrivateProfileStringA(c.section.c_str(), "Name", c.value.c_str(), profilePath.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("After", "K", "a", profilePath.c_str()));
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, profilePath.c_str());
    char buffer[256] = {};
    GetPrivateProfileStringA(c.section.c_str(), "Name", "DEF", buffer, sizeof buffer, profilePath.c_str());
    EXPECT_EQ(std::string(buffer), c.readBack ? c.readBack : "DEF");
    GetPrivateProfileStringA("After", "K", "DEF", buffer, sizeof buffer, profilePath.c_str());
    EXPECT_EQ(std::string(buffer), "a");
  }
}
#endif

#ifndef _WIN32
TEST_F(IniFileTest, OwnerOnlyFileIsMadeForItsOwnerAlone) {
  for (const auto writes : {platform::IniFile::Writes::kAtOnce, platform::IniFile::Writes::kOnUpdate}) {
    fs::remove(path_);
    platform::IniFile ini(path_, writes, platform::IniFile::Creation::kOwnerOnly);
    ASSERT_TRUE(ini.WriteString("S", "K", "v"));
    ASSERT_TRUE(ini.WriteString("S", "L", "w"));
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(Contents(), "[S]\nK=v\nL=w\n");
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
}
#endif

// One group of changes, applied the same way to either kind of object.
using Changes = void (*)(platform::IniFile&);

TEST_F(IniFileTest, HeldCopyEndsWithTheBytesOfWritesAtOnce) {
  struct Case {
    const char* name;
    const char* start;  // nullptr: no file yet
    Changes changes;
  };
  const Case cases[] = {
      {"new file", nullptr,
       [](platform::IniFile& ini) {
         ini.WriteInteger("Preferences", "Autorun", 0);
         ini.WriteString("Preferences", "ActiveAdapter", "");
         ini.EraseSection("Adapters");
         ini.WriteString("Adapters", "0", "3_X");
         ini.WriteString("3_X", "UDID", "X");
         ini.WriteInteger("preferences", "AUTORUN", 1);
       }},
      {"foreign lines and CRLF", "; note\r\n[Main]\r\nA=1\r\n; between\r\n\r\n[Next]\r\nB=2\r\n",
       [](platform::IniFile& ini) {
         ini.WriteString("Main", "C", "3");
         ini.WriteString("Next", "b", "20");
         ini.WriteString("New", "K", "v");
       }},
      {"erased sections", "[Keep]\nA=1\n\n[Gone]\nB=2\n\n[gone]\nC=3\n\n[Tail]\nD=4",
       [](platform::IniFile& ini) {
         ini.EraseSection("GONE");
         ini.EraseSection("Tail");
         ini.WriteString("Added", "E", "5");
         ini.EraseSection("Added");
       }},
  };
  for (const Case& c : cases) {
    const std::string atOncePath = (folder_ / "at-once.ini").string();
    const std::string heldPath = (folder_ / "held.ini").string();
    fs::remove(atOncePath);
    fs::remove(heldPath);
    if (c.start != nullptr) {
      std::ofstream(atOncePath, std::ios::binary) << c.start;
      std::ofstream(heldPath, std::ios::binary) << c.start;
    }
    platform::IniFile atOnce(atOncePath);
    platform::IniFile held(heldPath, platform::IniFile::Writes::kOnUpdate);
    c.changes(atOnce);
    c.changes(held);

    EXPECT_EQ(fs::exists(heldPath), c.start != nullptr) << c.name << ": nothing written before the update";
    ASSERT_TRUE(held.UpdateFile()) << c.name;
    std::ifstream a(atOncePath, std::ios::binary);
    std::ifstream h(heldPath, std::ios::binary);
    std::stringstream atOnceBytes, heldBytes;
    atOnceBytes << a.rdbuf();
    heldBytes << h.rdbuf();
    EXPECT_EQ(heldBytes.str(), atOnceBytes.str()) << c.name;
  }
}

TEST_F(IniFileTest, HeldCopyIsReadOnceAndWrittenOnlyWhenChanged) {
  Put("[S]\nK=first\n");
  platform::IniFile ini(path_, platform::IniFile::Writes::kOnUpdate);
  EXPECT_EQ(ini.ReadString("S", "K", ""), "first");
  Put("[S]\nK=changed on disk\n");
  EXPECT_EQ(ini.ReadString("S", "K", ""), "first");
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(Contents(), "[S]\nK=changed on disk\n") << "nothing changed: nothing written";

  ASSERT_TRUE(ini.WriteString("S", "L", "2"));
  EXPECT_TRUE(ini.UpdateFile());
  EXPECT_EQ(Contents(), "[S]\nK=first\nL=2\n");

  // A refusal shows when the copy is written back.
  platform::IniFile inMissingFolder((folder_ / "no-such-folder" / "x.ini").string(),
                                    platform::IniFile::Writes::kOnUpdate);
  EXPECT_TRUE(inMissingFolder.WriteString("S", "K", "v"));
  EXPECT_FALSE(inMissingFolder.UpdateFile());
}

#ifdef _WIN32
// A folder whose name holds a character of the ANSI code page beyond ASCII
// (the euro sign in code page 1252; any CJK name elsewhere): a shorter
// rewrite leaves no stale tail of the longer one.
TEST_F(IniFileTest, ShorterRewriteInAFolderWithANonAsciiNameLeavesNoTail) {
  const fs::path folder = folder_ / L"\u20AC-folder";
  ASSERT_TRUE(fs::create_directory(folder));
  const std::string narrow = platform::WideToMultiByte((folder / L"test.ini").wstring());
  ASSERT_FALSE(narrow.empty()) << "the folder name is not text in this machine's code page " << ::GetACP();
  ASSERT_NE(narrow.find('\x80'), std::string::npos) << "expected code page 1252, have " << ::GetACP();
  platform::IniFile ini(narrow);
  ASSERT_TRUE(ini.WriteString("S", "K", "a long value that shrinks later"));
  ASSERT_TRUE(ini.WriteString("S", "K", "short"));
  std::ifstream in(folder / L"test.ini", std::ios::binary);
  const std::string contents((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(contents, "[S]\r\nK=short\r\n");
}
#endif

}  // namespace
