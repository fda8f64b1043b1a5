// Libraries planted beside a program, in the folder it is started from or in
// a PATH folder, under the names of the libraries it loads at start or at run
// time, are never loaded, and the program still works; and the system-folder
// loader keeps to the system folder on systems that refuse its flag.
//
// wine prefers its own builtin libraries to a file of the same name. Each
// run here takes a native file first for the names under test, as Windows
// does, so a search that reaches one of those folders loads the planted copy,
// which leaves "<its path>.loaded" behind. The system's known libraries keep
// wine's builtin-first order: Windows maps them (and what they import) from
// the system folder whatever the search, which wine does not model.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "old_windows_loader.h"
#include "system_library.h"
#include "temp_folder.h"

namespace {

using platform::win32::LoadSystemLibrary;
using platform::win32::SystemLoader;

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string SystemFolder() {
  char folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  return Lower(std::string(folder, n));
}

std::string ModulePath(HMODULE module) {
  char path[MAX_PATH] = {};
  return Lower(std::string(path, GetModuleFileNameA(module, path, MAX_PATH)));
}

// --- The loader itself, with the system's answers played by the test.

struct Call {
  std::string file;
  DWORD flags;
};
std::vector<Call> calls;
bool flagsOffered = true;
HMODULE answer = nullptr;

bool Offered() { return flagsOffered; }
HMODULE Record(const char* file, DWORD flags) {
  calls.push_back({file, flags});
  return answer;
}
UINT Folder(char* buffer, UINT size) {
  const char folder[] = "C:\\windows\\system32";
  if (size < sizeof folder) return sizeof folder;
  std::memcpy(buffer, folder, sizeof folder);
  return sizeof folder - 1;
}
const SystemLoader kRecorder{Offered, Record, Folder};

class SystemLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    flagsOffered = true;
    answer = reinterpret_cast<HMODULE>(0x10000);
  }
};

TEST_F(SystemLoaderTest, WithTheFlagsTheBareNameIsSearchedInTheSystemFolderOnly) {
  EXPECT_EQ(LoadSystemLibrary("hid.dll", kRecorder), answer);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, "hid.dll");
  EXPECT_EQ(calls[0].flags, 0x00000800u);  // LOAD_LIBRARY_SEARCH_SYSTEM32
  // Not found there: nothing else is tried.
  answer = nullptr;
  calls.clear();
  EXPECT_EQ(LoadSystemLibrary("hid.dll", kRecorder), nullptr);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(SystemLoaderTest, WithoutAddDllDirectoryTheFullPathIsLoaded) {
  flagsOffered = false;
  EXPECT_EQ(LoadSystemLibrary("Bcrypt.dll", kRecorder), answer);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].file, "C:\\windows\\system32\\Bcrypt.dll");
  EXPECT_EQ(calls[0].flags, static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
}

TEST_F(SystemLoaderTest, NamesWithAFolderAreRefusedUnasked) {
  for (bool offered : {true, false}) {
    flagsOffered = offered;
    for (const char* name : {"..\\hid.dll", "sub/hid.dll", "C:hid.dll", "C:\\x\\hid.dll", "..", ".", ""}) {
      EXPECT_EQ(LoadSystemLibrary(name, kRecorder), nullptr) << name;
    }
    EXPECT_EQ(LoadSystemLibrary(nullptr, kRecorder), nullptr);
  }
  EXPECT_TRUE(calls.empty());
}

// wine offers AddDllDirectory, as Windows 8 and later do.
TEST(SystemLoaderMachineTest, TheMachineOffersTheFlagsAndLoadsFromTheSystemFolder) {
  EXPECT_TRUE(platform::win32::MachineLoader().searchFlagsSupported());
  HMODULE module = LoadSystemLibrary("hid.dll");
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ModulePath(module), SystemFolder() + "\\hid.dll");
}

// A real loader that refuses the flag, as Vista's does: the library still
// comes from the system folder.
TEST(SystemLoaderMachineTest, ALoaderThatRefusesTheFlagStillGetsTheSystemCopy) {
  ASSERT_EQ(old_windows::RefuseSearchFlags("winmm.dll", 0x00000800), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  HMODULE module = LoadSystemLibrary("winmm.dll", old_windows::kLoader);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(ModulePath(module), SystemFolder() + "\\winmm.dll");
}

// --- Programs with planted copies beside them.

// The names of the libraries a program's import table names, lower case.
std::vector<std::string> ImportsOf(const std::string& program) {
  const std::string bytes = testing_support::ReadFile(program);
  auto at = [&](std::size_t offset, std::size_t size) {
    if (offset + size > bytes.size()) throw std::runtime_error("truncated image " + program);
    return bytes.data() + offset;
  };
  IMAGE_DOS_HEADER dos;
  std::memcpy(&dos, at(0, sizeof dos), sizeof dos);
  const std::size_t nt = static_cast<std::size_t>(dos.e_lfanew);
  IMAGE_FILE_HEADER file;
  std::memcpy(&file, at(nt + 4, sizeof file), sizeof file);
  const std::size_t optional = nt + 4 + sizeof file;
  WORD magic;
  std::memcpy(&magic, at(optional, sizeof magic), sizeof magic);
  IMAGE_DATA_DIRECTORY imports;
  const std::size_t directories = optional + (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC
                                                  ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                                  : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
  std::memcpy(&imports, at(directories + IMAGE_DIRECTORY_ENTRY_IMPORT * sizeof imports, sizeof imports),
              sizeof imports);
  std::vector<IMAGE_SECTION_HEADER> sections(file.NumberOfSections);
  std::memcpy(sections.data(), at(optional + file.SizeOfOptionalHeader, sections.size() * sizeof sections[0]),
              sections.size() * sizeof sections[0]);
  auto offsetOf = [&](DWORD rva) -> std::size_t {
    for (const IMAGE_SECTION_HEADER& s : sections)
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + std::max(s.Misc.VirtualSize, s.SizeOfRawData))
        return rva - s.VirtualAddress + s.PointerToRawData;
    throw std::runtime_error("address outside every section of " + program);
  };
  std::vector<std::string> names;
  for (std::size_t d = offsetOf(imports.VirtualAddress);; d += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    std::memcpy(&descriptor, at(d, sizeof descriptor), sizeof descriptor);
    if (descriptor.Name == 0) break;
    names.push_back(Lower(at(offsetOf(descriptor.Name), 1)));
  }
  return names;
}

bool Known(const std::string& dll) {
  std::istringstream known(KNOWN_SYSTEM_LIBRARIES);
  std::string name;
  while (known >> name)
    if (name + ".dll" == dll) return true;
  return false;
}

// What the platform layer's sources load at run time, lower case.
std::vector<std::string> RunTimeLibraries() {
  std::istringstream all(RUN_TIME_LIBRARIES);
  std::vector<std::string> names;
  for (std::string name; all >> name;) names.push_back(name);
  return names;
}

class PlantedLibraryTest : public ::testing::Test {
 protected:
  // Copies program into the folder under its own name, plants every one of
  // names beside it, and returns the copy.
  std::string Install(const char* program, const std::vector<std::string>& names) {
    std::string base = program;
    base = base.substr(base.find_last_of("\\/") + 1);
    const std::string copy = folder_.file(base);
    EXPECT_TRUE(CopyFileA(program, copy.c_str(), FALSE)) << program;
    for (const std::string& name : names) Plant(folder_.file(name));
    return copy;
  }
  void Plant(const std::string& path) {
    EXPECT_TRUE(CopyFileA(PLANTED_LIBRARY, path.c_str(), FALSE)) << path;
    planted_.push_back(path);
  }
  // Native first for these names in every run of the program named exe
  // (the setting is wine's, per program name); taken back after the test.
  void NativeFirst(const std::string& exe, const std::vector<std::string>& names) {
    const std::string key = "Software\\Wine\\AppDefaults\\" + exe + "\\DllOverrides";
    for (const std::string& name : names) {
      ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), name.substr(0, name.size() - 4).c_str(), REG_SZ,
                                "native,builtin", 15),
                ERROR_SUCCESS);
    }
    keys_.push_back("Software\\Wine\\AppDefaults\\" + exe);
  }
  void TearDown() override {
    for (const std::string& key : keys_) RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
  }
  // The planted copies something loaded.
  std::vector<std::string> Loaded() const {
    std::vector<std::string> loaded;
    for (const std::string& path : planted_)
      if (GetFileAttributesA((path + ".loaded").c_str()) != INVALID_FILE_ATTRIBUTES) loaded.push_back(path);
    return loaded;
  }
  void ExpectFromTheSystemFolder(const std::string& out, const std::vector<std::string>& names) const {
    for (const std::string& name : names) {
      EXPECT_NE(Lower(out).find(name + " " + SystemFolder() + "\\" + name + "\r\n"), std::string::npos)
          << name << "\n" << out;
    }
  }

  testing_support::TempFolder folder_;
  std::vector<std::string> planted_;
  std::vector<std::string> keys_;
};

const std::vector<std::string> kRunTime = {"hid.dll", "bcrypt.dll", "winmm.dll"};

TEST_F(PlantedLibraryTest, RunTimeLibrariesComeFromTheSystemFolderOnly) {
  const std::string probe = Install(LIBRARY_PROBE, kRunTime);
  NativeFirst("library_probe.exe", kRunTime);
  for (const char* mode : {"", "old-windows"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {probe};
    if (*mode) args.push_back(mode);
    const testing_support::RunResult r = testing_support::RunProgram(args, {folder_.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("cipher works\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("hid works\r\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("playback asked\r\n"), std::string::npos) << r.out;
    ExpectFromTheSystemFolder(r.out, kRunTime);
    EXPECT_EQ(Loaded(), std::vector<std::string>{});
  }
  // The planted files are real bait: a plain search by name takes them.
  const testing_support::RunResult r = testing_support::RunProgram({probe, "bare"}, {folder_.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Loaded().size(), kRunTime.size()) << r.out;
}

TEST_F(PlantedLibraryTest, VersionLibraryComesFromTheSystemFolderOnly) {
  const std::string probe = Install(VERSION_PROBE, {"version.dll"});
  NativeFirst("version_probe.exe", {"version.dll"});
  for (const char* mode : {"", "old-windows"}) {
    SCOPED_TRACE(mode);
    std::vector<std::string> args = {probe};
    if (*mode) args.push_back(mode);
    const testing_support::RunResult r = testing_support::RunProgram(args, {folder_.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("version block read\r\n"), std::string::npos) << r.out;
    ExpectFromTheSystemFolder(r.out, {"version.dll"});
    EXPECT_EQ(Loaded(), std::vector<std::string>{});
  }
  // Bait again: a program that imports version.dll, as TlvISP.exe did, runs
  // the copy beside it before its own code.
  const std::string importer = Install(FOREIGN_IMPORT_FIXTURE, {});
  NativeFirst("foreign_import_fixture.exe", {"version.dll"});
  testing_support::RunProgram({importer}, {folder_.path()});
  EXPECT_EQ(Loaded().size(), 1u);
}

// The shipped program with a copy beside it under the name of every library
// it imports and every one it loads at run time, and the display library's
// names in the folder it is started from and in a PATH folder: a plain run
// and a run that looks for the display library load none of them.
TEST_F(PlantedLibraryTest, NothingPlantedAroundTlvIspRuns) {
  std::vector<std::string> names = ImportsOf(TLVISP_PROGRAM);
  ASSERT_FALSE(names.empty());
  const std::vector<std::string> runTime = RunTimeLibraries();
  for (const char* name : {"hid.dll", "bcrypt.dll", "winmm.dll", "version.dll"})
    ASSERT_NE(std::find(runTime.begin(), runTime.end(), name), runTime.end()) << name << " not found in the sources";
  // version.dll is left out of the native-first list: wine's own setupapi
  // imports it, and wine, unlike Windows, takes a known library's imports
  // from the program's folder too. The version probe above covers it.
  std::vector<std::string> nativeFirst;
  for (const std::string& name : runTime)
    if (name != "version.dll") nativeFirst.push_back(name);
  for (const std::string& name : names)
    if (!Known(name)) nativeFirst.push_back(name);
  names.insert(names.end(), runTime.begin(), runTime.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  const std::string program = Install(TLVISP_PROGRAM, names);

  testing_support::TempFolder startFolder, pathFolder;
  for (const char* name : {"atiadlxx.dll", "atiadlxy.dll"}) {
    Plant(startFolder.file(name));
    Plant(pathFolder.file(name));
  }
  NativeFirst("TlvISP.exe", nativeFirst);
  std::map<std::string, std::string> env;
  char path[32768] = {};
  GetEnvironmentVariableA("PATH", path, sizeof path);
  env["PATH"] = pathFolder.path() + ";" + path;

  testing_support::RunResult r = testing_support::RunProgram({program}, testing_support::LaunchOptions(startFolder.path(), env));
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out.rfind("Usage:", 0), 0u) << r.out;
  r = testing_support::RunProgram({program, "/I", "2"}, testing_support::LaunchOptions(startFolder.path(), env));
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Can't Init ADL\r\n", 0), 0u) << r.out;
  EXPECT_EQ(Loaded(), std::vector<std::string>{});
}

}  // namespace
