// The programs the zip ships, from the 32-bit Windows build, run under wine32
// inside qemu-i386 through scripts/wine32-run, side by side with the Linux
// build: every case runs both in folders of their own and compares exit
// code, output (line ends aside) and the files left. Then the x86 driver in
// the 32-bit prefix, the driver path as on 64-bit Windows, and a lighting run
// over simulated USB.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"
#include "text.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::ChildProcess;
using testing_support::NormalizeNewlines;
using testing_support::ReadFile;
using testing_support::RunProgram;
using testing_support::RunResult;

const std::string kWin32 = WIN32_BUILD_DIR;
const std::string kTlvIsp32 = kWin32 + "/tlvisp/TlvISP.exe";
const std::string kBinseal32 = kWin32 + "/binseal/BINSEAL.exe";
const std::string kStandIn32 = kWin32 + "/sim/display_library/atiadlxx.dll";
const std::string kDriverX86 = kWin32 + "/driver/x86/TlvDrv103.sys";
const std::string kDriverX64 = kWin32 + "/driver/x64/TlvDrv103.sys";
const std::string kTableCheck = kWin32 + "/tests/wine32/driver_table_check.exe";

const char kPrompt[] = "Press any key to continue . . . ";

std::string Prefix() {
  const char* prefix = std::getenv("WINE32PREFIX");
  return prefix && *prefix ? prefix : WINE32_DEFAULT_PREFIX;
}

// A run through the runner may first make a prefix (about 15 s, much
// longer on a loaded machine): a generous limit.
constexpr std::chrono::milliseconds kRunnerLimit = 600s;

std::vector<std::string> Win32Command(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{WINE32_RUN, program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// One installation of one build: the program copied into a fresh folder,
// with the files a case asks for.
class Installation {
 public:
  Installation(bool win32, const std::string& native, const std::string& shipped)
      : win32_(win32), program_(folder_.copyProgram(win32 ? shipped : native)) {}

  void AddStandIn(const std::string& scenario) {
    fs::copy_file(win32_ ? kStandIn32 : NATIVE_STANDIN, folder_.file(win32_ ? "atiadlxx.dll" : "libatiadlxx.so"));
    folder_.write("adl_scenario.txt", scenario + "\nlog adl.log\n");
  }
  std::vector<std::string> Command(const std::vector<std::string>& args) const {
    if (win32_) return Win32Command(program_, args);
    std::vector<std::string> argv{program_};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  RunResult Run(const std::vector<std::string>& args) const {
    // A fixed locale: the native build prints its 8-bit text as wine does.
    RunResult r = RunProgram(Command(args), {folder_.path(), {{"LC_ALL", "C.UTF-8"}}}, std::string(), kRunnerLimit);
    r.out = NormalizeNewlines(r.out);
    return r;
  }
  // The stand-in's I2C requests, one per line.
  std::vector<std::string> I2CLines() const {
    std::vector<std::string> lines;
    std::stringstream in(ReadFile(folder_.file("adl.log")));
    for (std::string line; std::getline(in, line);)
      if (line.rfind("i2c ", 0) == 0) lines.push_back(line);
    return lines;
  }
  // Names in the folder, sorted.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  const testing_support::TempFolder& folder() const { return folder_; }
  const std::string& program() const { return program_; }

 private:
  bool win32_;
  testing_support::TempFolder folder_;
  std::string program_;
};

class Shipped32 : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& file : {kTlvIsp32, kBinseal32, kStandIn32})
      ASSERT_TRUE(testing_support::Exists(file)) << "not built (cmake --build --preset win32): " << file;
  }
};

// A card with the controller on both lines, as the GPU tests use it.
const char* const kCards =
    "card bus=3 udid=PCI_VEN_1F4C&DEV_7310 name=\"Simulated Card\" logical=2\n"
    "controller fw=0xF1234567,release=0x20251201,hw=0x3,feature=0x15,devid=0x00235101,flash=0x10\n"
    "controller config0=0xFFFFFFFE,config1=0x0001E000,ldrom=0xFFFFFFFF,aprom=0x1234\n";

struct Case {
  std::string name;
  bool tlvisp;  // else BINSEAL
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> files;  // written beside the program first
  bool standIn;
  std::string marker;                 // a piece of the expected output, so that two empty outputs never agree
  std::vector<std::string> produced;  // files both runs must leave byte for byte alike
};

std::string Pattern(std::size_t size) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 7 + 3);
  return data;
}

TEST_F(Shipped32, SameAsTheLinuxBuild) {
  const std::vector<std::pair<std::string, std::string>> image = {{"image.bin", Pattern(1000)}};
  const std::vector<std::pair<std::string, std::string>> images = {{"aprom.bin", std::string(4096, '\x01')},
                                                                   {"ldrom.bin", Pattern(10)}};
  const std::vector<Case> cases = {
      {"BINSEAL hexadecimal size", false, {"image.bin", "0x400"}, image, false, "Checksum: EDEC", {"image.bin.cksum"}},
      {"BINSEAL decimal size", false, {"image.bin", "1024"}, image, false, "Checksum: EDEC", {"image.bin.cksum"}},
      {"BINSEAL trailer right after the data", false, {"image.bin", "1008"}, image, false, "0 kbyte",
       {"image.bin.cksum"}},
      {"BINSEAL large image", false, {"image.bin", "0x40000"}, {{"image.bin", Pattern(200000)}}, false, "256 kbyte",
       {"image.bin.cksum"}},
      {"BINSEAL empty image", false, {"empty.bin", "0x400"}, {{"empty.bin", ""}}, false, "FileSize: 0", {}},
      {"BINSEAL size too small", false, {"image.bin", "400"}, image, false, "file size too large", {}},
      {"BINSEAL missing image", false, {"missing.bin", "0x400"}, {}, false, "Not exist!", {}},
      {"BINSEAL without arguments", false, {}, {}, false, "Usage:", {}},
      {"TlvISP /?", true, {"/?"}, {}, false, "Usage:", {}},
      {"TlvISP rejected option", true, {"/I", "9"}, {}, false, "*** Arguments Fail ***", {}},
      {"TlvISP /I 1 with image files", true, {"/I", "1", "/UA", "aprom.bin", "/UL", "ldrom.bin"}, images, false,
       "APROM file checksum .... 1000", {}},
      {"TlvISP /I 2", true, {"/I", "2"}, {}, true, "FW Version ............. 0x00000067", {}},
      {"TlvISP /I 3", true, {"/I", "3"}, {}, true, "Program Interface ...... ADL_I2C_OEM3", {}},
      {"TlvISP /I 2 without the display library", true, {"/I", "2"}, {}, false, "Can't Init ADL", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Installation native(false, c.tlvisp ? TLVISP_NATIVE_PROGRAM : BINSEAL_NATIVE_PROGRAM, "");
    Installation shipped(true, "", c.tlvisp ? kTlvIsp32 : kBinseal32);
    for (Installation* at : {&native, &shipped}) {
      for (const auto& [name, bytes] : c.files) at->folder().write(name, bytes);
      if (c.standIn) at->AddStandIn(kCards);
    }
    const RunResult expected = native.Run(c.args);
    const auto start = std::chrono::steady_clock::now();
    const RunResult got = shipped.Run(c.args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %5.2f s\n", c.name.c_str(), seconds);
    ASSERT_NE(expected.out.find(c.marker), std::string::npos) << expected.out;
    EXPECT_EQ(got.exitCode, expected.exitCode);
    EXPECT_EQ(got.out, expected.out);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(expected.err, "");
    for (const std::string& name : c.produced) {
      const std::string bytes = ReadFile(native.folder().file(name));
      EXPECT_FALSE(bytes.empty()) << name;
      EXPECT_TRUE(ReadFile(shipped.folder().file(name)) == bytes) << name << " differs";
    }
    // Both leave the same files: nothing more, the settings file gone.
    std::vector<std::string> left = shipped.Listing();
    std::erase(left, "TlvISP.exe");
    std::erase(left, "BINSEAL.exe");
    std::erase(left, "atiadlxx.dll");
    std::vector<std::string> leftNative = native.Listing();
    std::erase(leftNative, "TlvISP");
    std::erase(leftNative, "BINSEAL");
    std::erase(leftNative, "libatiadlxx.so");
    EXPECT_EQ(left, leftNative);
    if (c.standIn) {
      const std::vector<std::string> i2c = native.I2CLines();
      EXPECT_EQ(i2c.size(), 18u);
      EXPECT_EQ(shipped.I2CLines(), i2c);
    }
  }
}

// Two 32-bit runs share the prefix's instance lock as two Windows processes
// share the system's: the second gives up after about a second, the first
// ends normally. The Linux build's pair prints the same.
TEST_F(Shipped32, InstanceLockBetweenTwoRuns) {
  std::vector<std::string> outputs[2];
  for (bool win32 : {false, true}) {
    SCOPED_TRACE(win32 ? "win32" : "linux");
    Installation first(win32, TLVISP_NATIVE_PROGRAM, kTlvIsp32);
    Installation second(win32, TLVISP_NATIVE_PROGRAM, kTlvIsp32);
    ChildProcess holder;
    ASSERT_TRUE(holder.Start(first.Command({"/I", "1", "/MODE", "1"}), {first.folder().path()}));
    ASSERT_TRUE(holder.WaitForOutput(kPrompt, 120s)) << holder.Output() << holder.Errors();
    const auto start = std::chrono::steady_clock::now();
    const RunResult r = second.Run({"/I", "1"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_GE(seconds, 0.9);
    holder.Write("k");
    EXPECT_EQ(holder.Wait(120s), 0);
    EXPECT_EQ(holder.Errors(), "");
    outputs[win32] = {r.out, NormalizeNewlines(holder.Output())};
  }
  EXPECT_EQ(outputs[0][0], "Encountered a sharing violation while accessing\n");
  EXPECT_EQ(outputs[1], outputs[0]);
}

// A program run through the runner, in the 32-bit prefix or (wow64) as on
// 64-bit Windows.
RunResult Run32(const std::string& program, const std::vector<std::string>& args, bool wow64 = false) {
  std::map<std::string, std::string> env;
  if (wow64) env["WINE32_WOW64"] = "1";
  RunResult r = RunProgram(Win32Command(program, args), {std::string(), env}, std::string(), kRunnerLimit);
  r.out = NormalizeNewlines(r.out);
  return r;
}

// Stops and deletes the driver service an earlier run left (a run leaves it
// running), and waits until it is gone: under emulation the stop, and with it
// the deletion, can finish after sc returns, and a run installing meanwhile
// meets a service marked for deletion.
void RemoveService(bool wow64 = false) {
  Run32("sc", {"stop", "TlvDrv103"}, wow64);
  Run32("sc", {"delete", "TlvDrv103"}, wow64);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (Run32("sc", {"query", "TlvDrv103"}, wow64).exitCode == 0 && std::chrono::steady_clock::now() < until) {
  }
}

// The x86 driver in the 32-bit prefix: the shipped TlvISP installs it from
// its x86 image during a GPU report (System32\drivers: a 32-bit program on
// 32-bit Windows), the service runs, the driver answers the device-control
// table of the x64 driver test, and is stopped and deleted at the end.
TEST_F(Shipped32, X86DriverInstalledAnswersTheTableAndIsRemoved) {
  ASSERT_TRUE(testing_support::Exists(kTableCheck)) << "not built (cmake --build --preset win32): " << kTableCheck;
  const std::string installed = Prefix() + "/drive_c/windows/system32/drivers/TlvDrv103.sys";
  RemoveService();
  fs::remove(installed);
  struct Cleanup {
    ~Cleanup() { RemoveService(); }
  } cleanup;

  Installation tlvisp(true, "", kTlvIsp32);
  tlvisp.AddStandIn(kCards);
  RunResult r = tlvisp.Run({"/I", "2"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("FW Version ............. 0x00000067\n"), std::string::npos) << r.out;
  ASSERT_TRUE(testing_support::Exists(installed)) << installed;
  EXPECT_TRUE(ReadFile(installed) == ReadFile(kDriverX86)) << "not the x86 image";
  // sc under emulation has twice printed nothing at all here, with the service
  // running (the check below opened its device without installing): asked
  // again, a working sc must show it running.
  for (int attempt = 0; attempt < 3; ++attempt) {
    r = Run32("sc", {"query", "TlvDrv103"});
    if (!r.out.empty()) break;
    std::fprintf(stderr, "sc printed nothing (exit %d, error output \"%s\"); asking again\n", r.exitCode,
                 r.err.c_str());
  }
  EXPECT_NE(r.out.find("RUNNING"), std::string::npos) << "exit " << r.exitCode << "\n" << r.out << r.err;

  // The service runs: the check opens its device without installing again,
  // and stops and deletes it when it ends.
  r = Run32(kTableCheck, {});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.out.rfind("image x86\ndevice open\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("\nvalid envelope: ok\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\noffset 0x100: ok\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("expected"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ndialogs 0\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");

  // The check asked for the stop and the deletion; the service goes once the
  // driver has stopped, which under emulation on a loaded machine can come
  // after the check has ended (seen: still running just after it).
  const auto until = std::chrono::steady_clock::now() + 120s;
  do {
    r = Run32("sc", {"query", "TlvDrv103"});
  } while (r.exitCode == 0 && std::chrono::steady_clock::now() < until);
  EXPECT_NE(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out.find("RUNNING"), std::string::npos) << r.out;
}

// On 64-bit Windows the 32-bit program puts the x64 image into
// SysWOW64\Drivers. wine cannot load a driver at a 32-bit program's request
// ("ZwLoadDriver failed c0000142"), so in a WoW64 prefix only the program's
// side can be checked: the x64 image in that folder (Windows has it, wine
// does not make it, so the test does), the device not opened, and the error
// dialog shown once.
TEST_F(Shipped32, Wow64ChoosesTheX64ImageInSysWow64AndShowsTheDialogOnce) {
  ASSERT_TRUE(testing_support::Exists(kTableCheck)) << "not built (cmake --build --preset win32): " << kTableCheck;
  RemoveService(true);  // also makes the prefix on first use
  const char* set = std::getenv("WINE32_WOW64_PREFIX");
  const std::string prefix = set && *set ? set : WINE32_DEFAULT_WOW64_PREFIX;
  const std::string folder = prefix + "/drive_c/windows/syswow64/drivers";
  ASSERT_TRUE(testing_support::Exists(prefix + "/system.reg")) << "no WoW64 prefix at " << prefix;
  fs::create_directories(folder);
  fs::remove(folder + "/TlvDrv103.sys");
  struct Cleanup {
    ~Cleanup() { RemoveService(true); }
  } cleanup;

  const RunResult r = Run32(kTableCheck, {}, true);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "image x64\ndevice not open\ndialogs 1\n");
  EXPECT_TRUE(ReadFile(folder + "/TlvDrv103.sys") == ReadFile(kDriverX64)) << "not the x64 image in SysWOW64";
  EXPECT_FALSE(testing_support::Exists(prefix + "/drive_c/windows/system32/drivers/TlvDrv103.sys"));
}

// The 32-bit program's USB path, in a WoW64 prefix: there the device host is
// native and sees the simulated controller inside tlv-usb-sim (through
// scripts/wine-run's session for the testbed, started with the runner's
// loader, which starts 32-bit programs under qemu). One lighting run sends
// exactly the Linux build's reports.
TEST_F(Shipped32, LightingOverUsbInAWow64Prefix) {
  const RunResult ready = Run32("cmd", {"/c", "echo", "ready"}, true);  // makes the prefix on first use
  ASSERT_EQ(ready.out, "ready\n") << ready.err;
  const char* set = std::getenv("WINE32_WOW64_PREFIX");
  const std::string prefix = set && *set ? set : WINE32_DEFAULT_WOW64_PREFIX;
  const std::vector<std::string> args{"/I", "0", "/ID", "04165020", "/MODE", "1:FF:00:00"};
  std::vector<std::string> reports[2];
  for (bool win32 : {false, true}) {
    SCOPED_TRACE(win32 ? "win32" : "linux");
    Installation tlvisp(win32, TLVISP_NATIVE_PROGRAM, kTlvIsp32);
    const std::string log = tlvisp.folder().file("usb.log");
    const std::string tmp = tlvisp.folder().file("tmp");
    fs::create_directory(tmp);
    std::vector<std::string> argv{TLV_USB_SIM, "--device", "0416:5020", "--log", log, "--"};
    if (win32) argv.insert(argv.end(), {WINE_RUN, tlvisp.program()});
    else argv.push_back(tlvisp.program());
    argv.insert(argv.end(), args.begin(), args.end());
    // The testbed, and with it the wine session, is made under the folder.
    std::map<std::string, std::string> env{{"TMPDIR", tmp}};
    if (win32) {
      env["WINEPREFIX"] = prefix;
      env["WINE_RUN_LOADER"] = std::string(WINE32_BASE) + "/root/lib/wine/wine64";
    }
    RunResult r = RunProgram(argv, {tlvisp.folder().path(), env}, "k", kRunnerLimit);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(NormalizeNewlines(r.out), std::string("\n") + kPrompt + "\n");
    EXPECT_EQ(r.err, "");
    std::stringstream in(ReadFile(log));
    for (std::string line; std::getline(in, line);)
      if (line.find(" rx ") != std::string::npos) reports[win32].push_back(line);
  }
  // One report for each of the eight zones: zone, mode 1, red.
  ASSERT_EQ(reports[0].size(), 8u);
  EXPECT_NE(reports[0][7].find(" rx 0010000701ff000050ff"), std::string::npos) << reports[0][7];
  EXPECT_EQ(reports[1], reports[0]);
}

}  // namespace
