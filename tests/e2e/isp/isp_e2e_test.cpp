// The real TlvISP connecting to simulated controllers and printing the
// information report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "expected_text.h"
#include "child_process.h"
#include "temp_folder.h"
#include "text.h"

namespace {

using testing_support::kFailedChip;

class Installation {
 public:
  explicit Installation(const std::string& program) : program_(folder_.copyProgram(program)) {}

  testing_support::RunResult Run(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) {
    std::vector<std::string> argv = prefix;
    for (const std::string& part : testing_support::ProgramCommand(program_, args)) argv.push_back(part);
    testing_support::RunResult r = testing_support::RunProgram(argv, {folder_.path()});
    r.out = testing_support::NormalizeNewlines(r.out);
    EXPECT_EQ(r.err, "");
    return r;
  }
  const testing_support::TempFolder& folder() const { return folder_; }

 private:
  testing_support::TempFolder folder_;
  std::string program_;
};

class IspReport : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { ASSERT_TRUE(testing_support::Exists(GetParam())) << "program not built: " << GetParam(); }
};

TEST_P(IspReport, InterfacesWithoutAController) {
  Installation tlvisp(GetParam());
  testing_support::RunResult r = tlvisp.Run({"/I", "1"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("\n[ Configuration ]\nProgram Interface ...... I2C\n\n") + kFailedChip);

  // No display library beside the program or on the system.
  r = tlvisp.Run({"/I", "3"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("Can't Init ADL\n\n[ Configuration ]\nProgram Interface ...... ADL_I2C_OEM3\n\n") +
                       kFailedChip);
}

TEST_P(IspReport, ImageFileLines) {
  Installation tlvisp(GetParam());
  tlvisp.folder().write("aprom.bin", std::string(4096, '\x01'));
  tlvisp.folder().write("ldrom.bin", std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a"));
  testing_support::RunResult r = tlvisp.Run({"/I", "1", "/UA", "aprom.bin", "/UL", "ldrom.bin"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("\n[ Configuration ]\n"
                               "Program Interface ...... I2C\n"
                               "APROM file size ........ 4096 bytes (0x1000)\n"
                               "APROM file checksum .... 1000\n"
                               "\n"
                               "LDROM file size ........ 10 bytes\n"
                               "LDROM file checksum .... 0037\n") +
                       kFailedChip);

  r = tlvisp.Run({"/I", "2", "/UL", "ldrom.bin"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, std::string("Can't Init ADL\n\n[ Configuration ]\n"
                               "Program Interface ...... ADL_I2C_OEM\n"
                               "\n"
                               "LDROM file size ........ 10 bytes\n"
                               "LDROM file checksum .... 0037\n") +
                       kFailedChip);
}

INSTANTIATE_TEST_SUITE_P(Native, IspReport, ::testing::Values(std::string(TLVISP_NATIVE_PROGRAM)));
#ifdef TLVISP_WINDOWS_PROGRAM
INSTANTIATE_TEST_SUITE_P(Wine, IspReport, ::testing::Values(std::string(TLVISP_WINDOWS_PROGRAM)));
#endif

// USB: the connect step finds the controller by /ID, falls back to the loader
// device, and reports only a failed connection.
TEST(IspUsbConnect, ByDeviceIdWithLoaderFallback) {
  Installation tlvisp(TLVISP_NATIVE_PROGRAM);
  const std::string log = tlvisp.folder().file("usb.log");
  struct Case {
    const char* name;
    std::vector<std::string> devices;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"present", {"--device", "0416:5020"}, {"/I", "0", "/ID", "04165020"}, "\n"},
      {"loader", {"--device", "loader"}, {"/I", "0", "/ID", "04165020"}, "\n"},
      {"other device only", {"--device", "1b1c:0c1a"}, {"/I", "0", "/ID", "04165020"},
       "USB Connection                    [ Fail ]\n\n"},
      {"no device", {}, {"/I", "0", "/ID", "04165020"}, "USB Connection                    [ Fail ]\n\n"},
      {"without /ID", {"--device", "0416:5020"}, {"/I", "0"}, "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> prefix{TLV_USB_SIM};
    prefix.insert(prefix.end(), c.devices.begin(), c.devices.end());
    prefix.insert(prefix.end(), {"--log", log, "--"});
    testing_support::RunResult r = tlvisp.Run(c.args, prefix);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, c.out);
    // Connecting sends nothing: the log holds only the attached devices.
    const std::string traffic = testing_support::ReadFile(log);
    EXPECT_EQ(traffic.find(" rx "), std::string::npos) << traffic;
  }
}

}  // namespace
