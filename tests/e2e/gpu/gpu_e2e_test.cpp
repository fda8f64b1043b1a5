// The real TlvISP reaching simulated controllers over the graphics card's I2C
// lines through the stand-in display library placed beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "expected_text.h"
#include "temp_folder.h"
#include "text.h"

namespace {

using testing_support::kFailedChip;

struct Build {
  std::string program;
  std::string standIn;  // the stand-in library file of the same build
};

std::ostream& operator<<(std::ostream& out, const Build& build) { return out << build.program; }

class Installation {
 public:
  Installation(const Build& build, const std::string& scenario) : program_(folder_.copyProgram(build.program)) {
    const bool windows = testing_support::IsWindowsProgram(build.program);
    std::filesystem::copy_file(build.standIn, folder_.file(windows ? "atiadlxx.dll" : "libatiadlxx.so"));
    folder_.write("adl_scenario.txt", scenario + "\nlog adl.log\n");
  }
  testing_support::RunResult Run(const std::vector<std::string>& args) {
    testing_support::RunResult r = testing_support::RunProgram(testing_support::ProgramCommand(program_, args),
                                                               {folder_.path()});
    r.out = testing_support::NormalizeNewlines(r.out);
    EXPECT_EQ(r.err, "");
    return r;
  }
  std::string Log() const { return testing_support::ReadFile(folder_.file("adl.log")); }
  // The I2C requests of the log, one per line.
  std::vector<std::string> I2CLines() const {
    std::vector<std::string> lines;
    std::stringstream in(Log());
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("i2c ", 0) == 0) lines.push_back(line);
    return lines;
  }
  const testing_support::TempFolder& folder() const { return folder_; }

 private:
  testing_support::TempFolder folder_;
  std::string program_;
};

class GpuReport : public ::testing::TestWithParam<Build> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing_support::Exists(GetParam().program)) << "program not built: " << GetParam().program;
    ASSERT_TRUE(testing_support::Exists(GetParam().standIn)) << "stand-in not built: " << GetParam().standIn;
  }
};

const char* const kCards =
    "card bus=3 udid=PCI_VEN_1F4C&DEV_7310 name=\"Simulated Card\" logical=2\n"
    "controller fw=0xF1234567,release=0x20251201,hw=0x3,feature=0x15,devid=0x00235101,flash=0x10\n"
    "controller config0=0xFFFFFFFE,config1=0x0001E000,ldrom=0xFFFFFFFF,aprom=0x1234\n";

TEST_P(GpuReport, FullReportOnBothLines) {
  for (const auto& [interface, name, line] :
       {std::tuple{"2", "ADL_I2C_OEM", "line=1"}, std::tuple{"3", "ADL_I2C_OEM3", "line=4"}}) {
    SCOPED_TRACE(name);
    Installation tlvisp(GetParam(), kCards);
    testing_support::RunResult r = tlvisp.Run({"/I", interface});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("Adapter: Simulated Card\n"
                                 "Adapter                           [ Simulated Card ]\n"
                                 "\n"
                                 "[ Configuration ]\n"
                                 "Program Interface ...... ") +
                         name +
                         "\n"
                         "Adapter ................ Simulated Card\n"
                         "\n"
                         "[ Chip - Current]\n"
                         "FW Version ............. 0x00000067\n"
                         "FW Release ............. 0x20251201\n"
                         "FW Feature ............. 0x00000015\n"
                         "HW Version ............. 0x00000003\n"
                         "Device ID .............. 0x00235101\n"
                         "Flash Mode ............. LDROM (0x10)\n"
                         "Config0 : Config1 ...... 0xFFFFFFFE : 0x0001E000\n"
                         "ROM Data ............... LDROM[ Empty ] APROM[ OK ]\n"
                         "\n");
    // Nine requests, each a write and a read at 0x6C on the chosen line, 400 kHz.
    const std::vector<std::string> i2c = tlvisp.I2CLines();
    ASSERT_EQ(i2c.size(), 18u) << tlvisp.Log();
    for (std::size_t i = 0; i < i2c.size(); ++i) {
      SCOPED_TRACE(i2c[i]);
      EXPECT_NE(i2c[i].find(std::string("adapter=0 ") + line + " address=0x6c "), std::string::npos);
      EXPECT_NE(i2c[i].find(i % 2 == 0 ? "action=write" : "action=read"), std::string::npos);
      EXPECT_NE(i2c[i].find("speed=400"), std::string::npos);
      EXPECT_NE(i2c[i].find("result=0"), std::string::npos);
    }
    // The sync request: register byte 0xA4, then 0x00, number 1, payload 1.
    EXPECT_NE(i2c[0].find("offset=0xa4 action=write speed=400 size=8 data=0001000100000000"), std::string::npos);
    // The settings file lasted only for the run.
    EXPECT_FALSE(testing_support::Exists(tlvisp.folder().file("TlvISP.ini")));
  }
}

TEST_P(GpuReport, NoCapableCard) {
  Installation tlvisp(GetParam(), "card bus=3 od=6\n");
  testing_support::RunResult r = tlvisp.Run({"/I", "2"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("Can't find adapter\n\n[ Configuration ]\nProgram Interface ...... ADL_I2C_OEM\n\n") +
                       kFailedChip);
  EXPECT_TRUE(tlvisp.I2CLines().empty());
}

// The display library stays bound until the process ends: its context is
// never destroyed behind main's back at exit.
TEST_P(GpuReport, LibraryContextLastsTheProcess) {
  Installation tlvisp(GetParam(), kCards);
  testing_support::RunResult r = tlvisp.Run({"/I", "2"});
  EXPECT_EQ(r.exitCode, 0);
  const std::string log = tlvisp.Log();
  EXPECT_NE(log.find("ADL2_Main_Control_Create result=0"), std::string::npos) << log;
  EXPECT_EQ(log.find("ADL2_Main_Control_Destroy"), std::string::npos) << log;
}

// A controller that does not answer, or answers wrongly, fails each request
// as over USB, and the report shows the failed values.
TEST_P(GpuReport, ControllerFaults) {
  const char* const header =
      "Adapter: Simulated Card\n"
      "Adapter                           [ Simulated Card ]\n"
      "\n"
      "[ Configuration ]\n"
      "Program Interface ...... ADL_I2C_OEM3\n"
      "Adapter ................ Simulated Card\n"
      "\n";
  // The delayed reply comes after every read of the run, however slow the machine.
  for (const char* fault : {"silent", "stale=always", "wrongnum=always", "delay=60000"}) {
    SCOPED_TRACE(fault);
    Installation tlvisp(GetParam(), std::string("card bus=3 name=\"Simulated Card\"\ncontroller ") + fault + "\n");
    testing_support::RunResult r = tlvisp.Run({"/I", "3"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string(header) + kFailedChip);
  }
  // Nothing answers on the I2C entry point at all.
  Installation noI2C(GetParam(), "card bus=3 name=\"Simulated Card\"\nhide *I2C*\n");
  testing_support::RunResult r = noI2C.Run({"/I", "3"});
  EXPECT_EQ(r.out, std::string(header) + kFailedChip);
}

// Windows: discovery reads each card's PCI identity through the kernel driver,
// which the run installs; the report over I2C follows all the same (under
// wine every PCI read fails, which discovery goes on from).
class GpuWithDriver : public GpuReport {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(GpuWithDriver);

TEST_P(GpuWithDriver, ReportAfterInstallingTheDriver) {
  const std::string driver = testing_support::WinePrefix() + "/drive_c/windows/system32/drivers/TlvDrv103.sys";
  std::filesystem::remove(driver);
  Installation tlvisp(GetParam(), kCards);
  testing_support::RunResult r = tlvisp.Run({"/I", "2"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(testing_support::Exists(driver)) << driver;
  EXPECT_NE(r.out.find("Adapter: Simulated Card\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FW Version ............. 0x00000067\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("ROM Data ............... LDROM[ Empty ] APROM[ OK ]\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Native, GpuReport, ::testing::Values(Build{TLVISP_NATIVE_PROGRAM, NATIVE_STANDIN}));
#ifdef TLVISP_WINDOWS_PROGRAM
INSTANTIATE_TEST_SUITE_P(Wine, GpuReport, ::testing::Values(Build{TLVISP_WINDOWS_PROGRAM, WINDOWS_STANDIN}));
INSTANTIATE_TEST_SUITE_P(Wine, GpuWithDriver, ::testing::Values(Build{TLVISP_WINDOWS_PROGRAM, WINDOWS_STANDIN}));
#endif

}  // namespace
