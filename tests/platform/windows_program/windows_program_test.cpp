// What the shipped programs carry for real Windows machines: the manifest
// (supported systems Vista to 10/11, run as invoker) and the Terminal-Server-
// aware flag, and what the manifest changes in the system's version answer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "child_process.h"
#include "temp_folder.h"

namespace {

std::string ManifestOf(const char* program) {
  HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (module == nullptr) return "(cannot open)";
  std::string text;
  if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24))) {
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data) text.assign(static_cast<const char*>(data), SizeofResource(module, found));
  }
  FreeLibrary(module);
  return text;
}

std::uint16_t DllCharacteristicsOf(const char* program) {
  const std::string bytes = testing_support::ReadFile(program);
  IMAGE_DOS_HEADER dos{};
  if (bytes.size() < sizeof dos) return 0;
  std::memcpy(&dos, bytes.data(), sizeof dos);
  // Signature, file header, then the optional header: the field sits at the
  // same offset in its 32-bit and 64-bit forms.
  const std::size_t at = static_cast<std::size_t>(dos.e_lfanew) + 4 + sizeof(IMAGE_FILE_HEADER) +
                         offsetof(IMAGE_OPTIONAL_HEADER32, DllCharacteristics);
  static_assert(offsetof(IMAGE_OPTIONAL_HEADER32, DllCharacteristics) ==
                offsetof(IMAGE_OPTIONAL_HEADER64, DllCharacteristics));
  std::uint16_t value = 0;
  if (bytes.size() < at + sizeof value) return 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

TEST(WindowsProgramTest, ProgramsCarryTheManifestAndAreTerminalServerAware) {
  const char* kSupportedOs[] = {"{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                                "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                                "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"};
  for (const char* program : {TLVISP_PROGRAM, BINSEAL_PROGRAM, MANIFESTED_PROBE}) {
    SCOPED_TRACE(program);
    const std::string manifest = ManifestOf(program);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
    for (const char* id : kSupportedOs) EXPECT_NE(manifest.find(id), std::string::npos) << id;
    EXPECT_NE(DllCharacteristicsOf(program) & IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE, 0);
  }
  EXPECT_EQ(ManifestOf(PLAIN_PROBE), "");
}

// The version wine reports to one program, as a Windows version would.
void SetWineVersion(const std::string& exe, const char* version) {
  const std::string key = "Software\\Wine\\AppDefaults\\" + exe;
  ASSERT_EQ(RegSetKeyValueA(HKEY_CURRENT_USER, key.c_str(), "Version", REG_SZ, version,
                            static_cast<DWORD>(std::strlen(version) + 1)),
            ERROR_SUCCESS);
}

TEST(WindowsProgramTest, WindowsTenIsRecognisedOnlyWithTheManifest) {
  // Copies under names of their own, so the setting touches nothing else.
  testing_support::TempFolder folder;
  const std::string manifested = folder.file("tlv_manifested_probe.exe");
  const std::string plain = folder.file("tlv_plain_probe.exe");
  ASSERT_TRUE(CopyFileA(MANIFESTED_PROBE, manifested.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(PLAIN_PROBE, plain.c_str(), FALSE));
  SetWineVersion("tlv_manifested_probe.exe", "win10");
  SetWineVersion("tlv_plain_probe.exe", "win10");

  testing_support::RunResult r = testing_support::RunProgram({manifested}, {folder.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Microsoft Windows 10 ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find(", 64-bit\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\r\n0x4C1\r\n"), std::string::npos) << r.out;

  // Without it, the same system says it is Windows 8.
  r = testing_support::RunProgram({plain}, {folder.path()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Microsoft Windows 8 ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\r\n0x1C1\r\n"), std::string::npos) << r.out;
}

}  // namespace
