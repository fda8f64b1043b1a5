// The real TlvISP over interfaces 2 and 3 on Linux through our own display
// library, found by the system's library search, against simulated cards in
// sysfs and /dev/i2c-N (tlv-gpu-sim): the full report, the settings file's
// discovery entries, the line table's override, and the failures a service
// technician meets, each in bounded time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "expected_text.h"
#include "temp_folder.h"
#include "text.h"

namespace {

using Clock = std::chrono::steady_clock;
using testing_support::kFailedChip;

const char kIds[] =
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t73bf  Navi 21 [Radeon RX 6800/6800 XT / 6900 XT]\n"
    "\t\t1da2 e439  Sapling RX 6800 XT Lumen\n";

const char kController[] =
    "fw=0xF1234567,release=0x20251201,hw=0x3,feature=0x15,devid=0x00235101,flash=0x10,"
    "config0=0xFFFFFFFE,config1=0x0001E000,ldrom=0xFFFFFFFF,aprom=0x1234";

std::string Header(const std::string& lineName, const std::string& adapter = "Sapling RX 6800 XT Lumen") {
  return "Adapter: " + adapter + "\nAdapter                           [ " + adapter +
         " ]\n\n[ Configuration ]\nProgram Interface ...... " + lineName + "\nAdapter ................ " + adapter +
         "\n\n";
}

const char kChip[] =
    "[ Chip - Current]\n"
    "FW Version ............. 0x00000067\n"
    "FW Release ............. 0x20251201\n"
    "FW Feature ............. 0x00000015\n"
    "HW Version ............. 0x00000003\n"
    "Device ID .............. 0x00235101\n"
    "Flash Mode ............. LDROM (0x10)\n"
    "Config0 : Config1 ...... 0xFFFFFFFE : 0x0001E000\n"
    "ROM Data ............... LDROM[ Empty ] APROM[ OK ]\n"
    "\n";

// One card as the board maker wired it: display bus, OEM bus, SMU bus.
std::vector<std::string> Card(const std::string& controllerBus, const std::string& options = kController) {
  std::vector<std::string> a = {"--card",  "0000:03:00.0", "--bus", "5:AMDGPU DM i2c hw bus 0",
                                "--bus",   "9:AMDGPU DM i2c OEM bus", "--bus", "12:AMDGPU SMU 0"};
  if (!controllerBus.empty()) {
    a.push_back("--controller");
    a.push_back(controllerBus + ":" + options);
  }
  return a;
}

class Installation {
 public:
  explicit Installation(const std::string& settings = "") : program_(folder_.copyProgram(TLVISP_PROGRAM)) {
    folder_.write("pci.ids", kIds);
    folder_.write("atiadlxx.conf", "pci_ids = " + folder_.file("pci.ids") + "\n" + settings);
    // As root the library reads only a settings file no one else may change.
    ::chmod(folder_.file("atiadlxx.conf").c_str(), 0644);
  }

  struct Run {
    testing_support::RunResult result;
    double seconds = 0;
  };
  // runAs: a command that starts the program as another user, or empty.
  // expectedErr: what the run must write on standard error.
  Run Start(const std::vector<std::string>& simArgs, const std::vector<std::string>& programArgs,
            const std::vector<std::string>& runAs = {}, const std::string& expectedErr = "") {
    std::vector<std::string> argv = {TLV_GPU_SIM, "--log", folder_.file("i2c.log"), "--snapshot",
                                     folder_.file("TlvISP.ini") + ":" + folder_.file("snapshot.ini")};
    argv.insert(argv.end(), simArgs.begin(), simArgs.end());
    argv.push_back("--");
    argv.insert(argv.end(), runAs.begin(), runAs.end());
    argv.push_back(program_);
    argv.insert(argv.end(), programArgs.begin(), programArgs.end());
    // The library is found as an installed one is: by the system's search,
    // not beside the program.
    testing_support::LaunchOptions options(folder_.path(), {{"LD_LIBRARY_PATH", LIBRARY_FOLDER},
                                                            {"TLV_ADL_CONFIG", folder_.file("atiadlxx.conf")}});
    const Clock::time_point start = Clock::now();
    Run run{testing_support::RunProgram(argv, options), 0};
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(run.result.err, expectedErr);
    EXPECT_FALSE(testing_support::Exists(folder_.file("TlvISP.ini")));
    return run;
  }
  std::string SettingsFile() const { return folder_.file("atiadlxx.conf"); }
  std::string Folder() const { return folder_.path(); }
  std::vector<std::string> Transfers() const {
    std::vector<std::string> lines;
    std::stringstream in(testing_support::ReadFile(folder_.file("i2c.log")));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Snapshot() const { return testing_support::ReadFile(folder_.file("snapshot.ini")); }
  // Lets any user write the settings file beside the program.
  void OpenToEveryone() const { std::filesystem::permissions(folder_.path(), std::filesystem::perms::all); }

 private:
  testing_support::TempFolder folder_;
  std::string program_;
};

TEST(LinuxAdl, FullReportOnBothLinesThroughTheOemBus) {
  for (const auto& [interface, name] : {std::pair{"2", "ADL_I2C_OEM"}, std::pair{"3", "ADL_I2C_OEM3"}}) {
    SCOPED_TRACE(name);
    Installation tlvisp;
    const Installation::Run run = tlvisp.Start(Card("9"), {"/I", interface});
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.out, Header(name) + kChip);
    // Nine requests, a write and a read each, all on the OEM bus at 0x36.
    const std::vector<std::string> transfers = tlvisp.Transfers();
    ASSERT_EQ(transfers.size(), 18u);
    for (std::size_t i = 0; i < transfers.size(); ++i) {
      SCOPED_TRACE(transfers[i]);
      EXPECT_EQ(transfers[i].rfind("i2c-9 address=0x36 write=", 0), 0u);
      // A read writes the register byte 0, then reads after a repeated start.
      EXPECT_EQ(transfers[i].find(" write=00 read="), i % 2 == 0 ? std::string::npos : 18u);
      EXPECT_NE(transfers[i].find(" ok"), std::string::npos);
    }
    EXPECT_EQ(transfers[0], "i2c-9 address=0x36 write=a40001000100000000 ok");
  }
}

// What discovery wrote into TlvISP.ini before the first transfer: the card's
// entry and its defaults, from the simulated sysfs.
TEST(LinuxAdl, DiscoveryEntriesMatchTheCard) {
  Installation tlvisp;
  tlvisp.Start(Card("9"), {"/I", "2"});
  const std::string ini = tlvisp.Snapshot();
  const std::string key = "3_PCI_VEN_1002&DEV_73BF&SUBSYS_E4391DA2&REV_C1_0000&03&00&0";
  for (const std::string& line :
       {"[Adapters]\n0=" + key + "\n", "[" + key + "]\nBus=3\nUDID=" + key.substr(2) +
                                           "\nAdapterName=Sapling RX 6800 XT Lumen\n",
        // The card is a Navi 2x: no voltage curve, so no voltage in the record.
        std::string("\nUserGpuClock=2050\nUserGpuVoltage=0\nUserMemClock=1000\nUserMemVoltage=0\nFanMode=0\n"),
        std::string("\nPowerLimit0=0\nTempLimit0=0\n")}) {
    EXPECT_NE(ini.find(line), std::string::npos) << line << "\nnot in:\n" << ini;
  }
}

// Two cards: both registered, the first one's controller answers.
TEST(LinuxAdl, TwoCards) {
  std::vector<std::string> sim = Card("9");
  sim.insert(sim.end(), {"--card", "0000:0a:00.0", "--ids", "1002:73ff:1002:0e3a", "--bus",
                         "14:AMDGPU DM i2c OEM bus", "--controller", "14:fw=0x999"});
  Installation tlvisp;
  const Installation::Run run = tlvisp.Start(sim, {"/I", "2"});
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kChip);
  for (const std::string& t : tlvisp.Transfers()) EXPECT_EQ(t.rfind("i2c-9 ", 0), 0u) << t;
  const std::string ini = tlvisp.Snapshot();
  EXPECT_NE(ini.find("[Adapters]\n0=3_PCI_VEN_1002&DEV_73BF&SUBSYS_E4391DA2&REV_C1_0000&03&00&0\n"
                     "1=10_PCI_VEN_1002&DEV_73FF&SUBSYS_0E3A1002&REV_C1_0000&0A&00&0\n"),
            std::string::npos)
      << ini;
  EXPECT_NE(ini.find("\nBus=10\nUDID=PCI_VEN_1002&DEV_73FF&SUBSYS_0E3A1002&REV_C1_0000&0A&00&0\nAdapterName=PCI 1002:73FF\n"),
            std::string::npos)
      << ini;
}

// A board whose controller hangs on a display bus: the settings file moves
// line 4 there; line 1 stays on the (silent) OEM bus.
TEST(LinuxAdl, SettingsFileMovesALine) {
  Installation tlvisp("[0000:03:00.0]\nline4 = name:AMDGPU DM i2c hw bus 0\n");
  Installation::Run run = tlvisp.Start(Card("5"), {"/I", "3"});
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM3") + kChip);
  EXPECT_EQ(tlvisp.Transfers().front().rfind("i2c-5 ", 0), 0u);

  Installation other("[0000:03:00.0]\nline4 = name:AMDGPU DM i2c hw bus 0\n");
  run = other.Start(Card("5"), {"/I", "2"});
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kFailedChip);
}

// Each failure gives the report with the failed values, in bounded time, and
// no transfer reaches a bus the line table does not name.
TEST(LinuxAdl, FailuresInBoundedTime) {
  struct Case {
    const char* what;
    std::vector<std::string> sim;
    double limitSeconds;
  };
  std::vector<std::string> noDevNodes = Card("9");
  noDevNodes.push_back("--no-i2c-dev");
  std::vector<std::string> timeout = Card("9");
  timeout.insert(timeout.end(), {"--bus-timeout", "150"});
  std::vector<std::string> vanish = Card("9");
  vanish.insert(vanish.end(), {"--vanish-after", "3"});
  const Case cases[] = {
      {"i2c-dev not loaded", noDevNodes, 10},
      {"a bus that does not answer", Card(""), 10},
      {"a silent controller", Card("9", "silent"), 10},
      {"every transfer times out", timeout, 15},
      {"the nodes vanish between calls", vanish, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Installation tlvisp;
    const Installation::Run run = tlvisp.Start(c.sim, {"/I", "2"});
    EXPECT_EQ(run.result.exitCode, 0);
    EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kFailedChip);
    EXPECT_LT(run.seconds, c.limitSeconds);
    for (const std::string& t : tlvisp.Transfers()) {
      if (t.find(" gone") == std::string::npos) {
        EXPECT_EQ(t.rfind("i2c-9 ", 0), 0u) << t;
      }
    }
  }
}

// A user the node's permission bits keep out: the report's failed values at
// once, as for any failed library call (needs root, to run TlvISP as nobody).
TEST(LinuxAdl, NoPermissionOnTheNode) {
  Installation tlvisp;
  tlvisp.OpenToEveryone();
  std::vector<std::string> sim = Card("9");
  sim.insert(sim.end(), {"--node-mode", "600"});
  const Installation::Run run =
      tlvisp.Start(sim, {"/I", "2"}, {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kFailedChip);
  EXPECT_LT(run.seconds, 10);
  EXPECT_TRUE(tlvisp.Transfers().empty());
}

TEST(LinuxAdl, CardsTheProgramCannotUse) {
  // No overdrive files: not an adapter the program takes.
  std::vector<std::string> noOverdrive = Card("9");
  noOverdrive.insert(noOverdrive.end(), {"--od", "0"});
  Installation tlvisp;
  Installation::Run run = tlvisp.Start(noOverdrive, {"/I", "2"});
  EXPECT_EQ(run.result.out,
            std::string("Can't find adapter\n\n[ Configuration ]\nProgram Interface ...... ADL_I2C_OEM\n\n") +
                kFailedChip);
  EXPECT_TRUE(tlvisp.Transfers().empty());

  // Power levels only (overdrive 7) and no hwmon: still the card, still the report.
  std::vector<std::string> levelsOnly = Card("9");
  levelsOnly.insert(levelsOnly.end(), {"--od", "7", "--no-hwmon"});
  Installation seven;
  run = seven.Start(levelsOnly, {"/I", "2"});
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kChip);
  EXPECT_NE(seven.Snapshot().find("\nUserGpuClock=2050\n"), std::string::npos) << seven.Snapshot();
}

// Every generation's files as the kernel prints them, and the card's
// settings-file entries worked out by hand from them: Overdrive 8 takes the
// top engine clock of OD_SCLK, the top of OD_MCLK, and the first voltage
// point (the curve's, or on Vega 10 the top level's voltage); an offset is
// no voltage. The newest generation gives the engine clock only as an offset,
// so its card is taken through its power levels (Overdrive 7): top levels,
// no voltages, the temperature limit from temp1_crit. The APU has no OEM bus
// and no memory clock range.
TEST(LinuxAdl, GenerationTable) {
  struct Case {
    const char* generation;
    const char* name;
    const char* clocks;  // UserGpuClock .. FanMode
    const char* limits;  // PowerLimit0, TempLimit0
  } cases[] = {
      {"vega10", "PCI 1002:687F", "UserGpuClock=1630\nUserGpuVoltage=1200\nUserMemClock=945\nUserMemVoltage=1200",
       "PowerLimit0=0\nTempLimit0=0"},
      {"vega20", "PCI 1002:66AF", "UserGpuClock=1801\nUserGpuVoltage=738\nUserMemClock=1000\nUserMemVoltage=738",
       "PowerLimit0=0\nTempLimit0=0"},
      {"navi1x", "PCI 1002:731F", "UserGpuClock=2100\nUserGpuVoltage=711\nUserMemClock=875\nUserMemVoltage=711",
       "PowerLimit0=0\nTempLimit0=0"},
      {"navi2x", "Sapling RX 6800 XT Lumen", "UserGpuClock=2050\nUserGpuVoltage=0\nUserMemClock=1000\nUserMemVoltage=0",
       "PowerLimit0=0\nTempLimit0=0"},
      {"navi3x", "PCI 1002:744C", "UserGpuClock=2500\nUserGpuVoltage=0\nUserMemClock=1249\nUserMemVoltage=0",
       "PowerLimit0=0\nTempLimit0=0"},
      {"offset", "PCI 1002:7550", "UserGpuClock=2970\nUserGpuVoltage=0\nUserMemClock=1258\nUserMemVoltage=0",
       "PowerLimit0=0\nTempLimit0=100"},
      {"apu", "PCI 1002:1681", "UserGpuClock=2200\nUserGpuVoltage=0\nUserMemClock=0\nUserMemVoltage=0",
       "PowerLimit0=0\nTempLimit0=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.generation);
    const bool apu = std::string(c.generation) == "apu";
    std::vector<std::string> sim = {"--card", "0000:03:00.0", "--gen", c.generation, "--bus", "5:AMDGPU DM i2c hw bus 0"};
    if (!apu) sim.insert(sim.end(), {"--bus", "9:AMDGPU DM i2c OEM bus", "--controller", std::string("9:") + kController});
    // The APU's line goes to its display bus, where nothing answers: the
    // discovery entries are written before the first transfer all the same.
    Installation tlvisp(apu ? "line1 = name:AMDGPU DM i2c hw bus 0\n" : "");
    const Installation::Run run = tlvisp.Start(sim, {"/I", "2"});
    EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM", c.name) + (apu ? kFailedChip : kChip));
    const std::string ini = tlvisp.Snapshot();
    EXPECT_NE(ini.find(std::string("\n") + c.clocks + "\nFanMode=0\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find(std::string("\n") + c.limits + "\n"), std::string::npos) << ini;
  }
}

// An integrated GPU at a lower PCI address than the card: the card, which has
// the OEM bus, is adapter 0, and every transfer goes to its bus.
TEST(LinuxAdl, IntegratedGpuBeforeTheCard) {
  Installation tlvisp;
  const Installation::Run run =
      tlvisp.Start({"--card", "0000:05:00.0", "--gen", "apu", "--bus", "1:AMDGPU DM i2c hw bus 0", "--card", "0000:0a:00.0",
                    "--bus", "14:AMDGPU DM i2c OEM bus", "--controller", std::string("14:") + kController},
                   {"/I", "2"});
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kChip);
  ASSERT_FALSE(tlvisp.Transfers().empty());
  for (const std::string& t : tlvisp.Transfers()) EXPECT_EQ(t.rfind("i2c-14 ", 0), 0u) << t;
}

// A runtime-suspended card refuses reads of its clock tables; it is still
// the card, and its I2C bus still carries the report.
TEST(LinuxAdl, ASleepingCardIsStillTheCard) {
  std::vector<std::string> sim = Card("9");
  sim.push_back("--asleep");
  Installation tlvisp;
  const Installation::Run run = tlvisp.Start(sim, {"/I", "2"});
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kChip);
}

// The card's bus numbers go to another adapter after a few transfers (a
// hot-unplug, a driver rebind): not one byte reaches that adapter.
TEST(LinuxAdl, ABusNumberTakenByAnotherAdapterGetsNothing) {
  std::vector<std::string> sim = Card("9");
  sim.insert(sim.end(), {"--rebind-after", "4"});
  Installation tlvisp;
  const Installation::Run run = tlvisp.Start(sim, {"/I", "2"});
  EXPECT_EQ(run.result.exitCode, 0);
  EXPECT_LT(run.seconds, 15);
  const std::vector<std::string> transfers = tlvisp.Transfers();
  EXPECT_GE(transfers.size(), 5u);
  for (const std::string& t : transfers) EXPECT_EQ(t.find(" foreign"), std::string::npos) << t;
}

// A transfer interrupted after its bytes went out is not sent again: the
// controller would take the packet twice.
TEST(LinuxAdl, AnInterruptedWriteIsNotResent) {
  std::vector<std::string> sim = Card("9");
  sim.insert(sim.end(), {"--interrupt", "1"});
  Installation tlvisp;
  const Installation::Run run = tlvisp.Start(sim, {"/I", "2"});
  const std::vector<std::string> transfers = tlvisp.Transfers();
  ASSERT_GE(transfers.size(), 3u);
  EXPECT_EQ(transfers[1], "i2c-9 interrupted");
  EXPECT_NE(transfers[2], transfers[0]);
  // The request that went out unbeknown to the program has an answer no one
  // reads; the next request's answer replaces it, as on the real bus.
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kChip);
}

// The line-table file's problems reach the operator once, on standard
// error, by line number and setting.
TEST(LinuxAdl, SettingsProblemsAreSaidOnce) {
  Installation tlvisp("[0000:03:00.0]\nline4 = /dev/sda\nbogus = 1\n");
  const std::string err = "display library: " + tlvisp.SettingsFile() +
                          ": line 3: line4: not a bus (name:<bus name>, i2c-<N> or none)\n"
                          "display library: " + tlvisp.SettingsFile() + ": line 4: unknown setting\n";
  const Installation::Run run = tlvisp.Start(Card("9"), {"/I", "2"}, {}, err);
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM") + kChip);
}

// A card recorded on a real machine with umockdev-record (its sysfs folder,
// hwmon and I2C adapters and nodes) runs the report like a simulated one.
TEST(LinuxAdl, ACardRecordedWithUmockdev) {
  Installation tlvisp;
  const Installation::Run run =
      tlvisp.Start({"--recording", RECORDED_CARD, "--controller", std::string("7:") + kController}, {"/I", "3"});
  EXPECT_EQ(run.result.out, Header("ADL_I2C_OEM3", "PCI 1002:744C") + kChip);
  for (const std::string& t : tlvisp.Transfers()) EXPECT_EQ(t.rfind("i2c-7 ", 0), 0u) << t;
  EXPECT_NE(tlvisp.Snapshot().find("\nUserGpuClock=2526\nUserGpuVoltage=0\nUserMemClock=1249\n"), std::string::npos)
      << tlvisp.Snapshot();
}

// tlvisp-i2c-buses as a technician uses it.
class I2cBuses : public ::testing::Test {
 protected:
  testing_support::RunResult Run(const std::vector<std::string>& sim, const std::vector<std::string>& args,
                                 const std::string& settings) {
    std::vector<std::string> argv = {TLV_GPU_SIM, "--log", folder_.file("i2c.log")};
    argv.insert(argv.end(), sim.begin(), sim.end());
    argv.push_back("--");
    argv.push_back(TLVISP_I2C_BUSES);
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::RunProgram(
        argv, testing_support::LaunchOptions(folder_.path(), {{"TLV_ADL_CONFIG", settings}}), "",
        std::chrono::milliseconds(30000));
  }
  std::string Log() const { return testing_support::ReadFile(folder_.file("i2c.log")); }
  testing_support::TempFolder folder_;
};

// pci_ids naming a device or a FIFO: refused at once, the card named by its IDs.
TEST_F(I2cBuses, APciIdsFileThatNeverEndsIsRefused) {
  ASSERT_EQ(::mkfifo(folder_.file("fifo").c_str(), 0600), 0);
  for (const std::string& ids : {std::string("/dev/zero"), folder_.file("fifo")}) {
    SCOPED_TRACE(ids);
    const std::string settings = folder_.write("atiadlxx.conf", "pci_ids = " + ids + "\n");
    ::chmod(settings.c_str(), 0644);
    const testing_support::RunResult r = Run(Card("9"), {}, settings);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("Card 0000:03:00.0  1002:73BF  subsystem 1DA2:E439  PCI 1002:73BF\n"), std::string::npos)
        << r.out;
  }
}

// The probe reaches the bus of the lines only; the address in TlvISP's 8-bit
// form is taken for what it means; a sleeping card says so; a file that is
// there but refused is not called missing.
TEST_F(I2cBuses, ProbeAddressSleepAndRefusedFile) {
  std::vector<std::string> sim = Card("9");
  sim.push_back("--asleep");
  testing_support::RunResult r = Run(sim, {"--probe", "--address", "0x6C"}, "/dev/null");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.err, "tlvisp-i2c-buses: 0x6C is the 8-bit form TlvISP uses; it means 7-bit 0x36\n");
  EXPECT_NE(r.out.find("  runtime power: suspended (asleep"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("probe 0x36 (write a6 00 01 00 00, read 8 bytes from register 00): controller answers, "
                       "firmware version 0xF1234567\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Line table: /dev/null (not a regular file: built-in table)\n"), std::string::npos) << r.out;
  std::istringstream log(Log());
  for (std::string line; std::getline(log, line);) EXPECT_EQ(line.rfind("i2c-9 ", 0), 0u) << line;

  r = Run(Card("9"), {"--address"}, "/dev/null");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("tlvisp-i2c-buses: --address needs a value", 0), 0u) << r.err;
}

}  // namespace
