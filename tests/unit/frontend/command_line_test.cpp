#include "frontend/command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "isp/update_ini.h"
#include "platform/files.h"
#include "expected_text.h"
#include "stdout_capture.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

using testing_support::kFailLine;

// A folder with two image files whose names are lower case on disk.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    aprom_ = Touch("aprom.bin");
    ldrom_ = Touch("ldrom.bin");
    fs::create_directories(folder_ / "sub.bin");
  }
  void TearDown() override {
    FreeUpdateIni();
  }
  std::string Touch(const std::string& name) {
    std::ofstream(folder_ / name) << "x";
    return (folder_ / name).string();
  }
  std::string Folder() const { return folder_.string() + platform::kPathSeparator; }

  struct Result {
    bool work;
    std::string out;
  };
  Result Parse(const std::vector<std::string>& args, RunOptions& options) {
    std::vector<std::string> all = {"TlvISP.exe"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing_support::StdoutToFile out;
    bool work = ParseCommandLine(static_cast<int>(all.size()), argv.data(), options, Folder());
    return {work, out.Text()};
  }

  testing_support::TempFolder temp_;
  fs::path folder_;
  std::string aprom_;
  std::string ldrom_;
};

std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

TEST_F(CommandLineTest, RulesAndConsequences) {
  const std::string missing = Folder() + "missing.bin";
  const std::string folderArg = Folder() + "sub.bin";
  struct Case {
    std::vector<std::string> args;
    bool work;
    bool failed;
    std::function<void(const RunOptions&)> check;
  };
  const std::vector<Case> cases = {
      // Files.
      {{"/UA", missing}, false, true, [](const RunOptions& o) { EXPECT_FALSE(o.ApromRequested); }},
      {{"/UA", folderArg}, false, true, nullptr},
      {{"/UA"}, false, true, nullptr},
      {{"/UA", aprom_}, true, false,
       [&](const RunOptions& o) {
         EXPECT_TRUE(o.ApromRequested);
         EXPECT_EQ(o.ApromFile, Upper(aprom_));
         EXPECT_TRUE(platform::FileExists(o.ApromPath));
       }},
      {{"/UL", ldrom_}, false, false,
       [&](const RunOptions& o) {
         EXPECT_TRUE(o.LdromRequested);
         EXPECT_EQ(o.LdromFile, Upper(ldrom_));
         EXPECT_TRUE(platform::FileExists(o.LdromPath));
       }},
      {{"/UL", ldrom_, "/I", "2"}, true, false, [](const RunOptions& o) { EXPECT_EQ(o.InterfaceIndex, 2); }},
      {{"/UD", ldrom_}, true, false,
       [&](const RunOptions& o) {
         EXPECT_TRUE(o.DataRequested);
         EXPECT_EQ(o.DataFile, Upper(ldrom_));
       }},
      // /E only affects options to its right.
      {{"/E", "ALL", "/UA", aprom_}, false, true, [](const RunOptions& o) { EXPECT_FALSE(o.ApromRequested); }},
      {{"/UA", aprom_, "/E", "all"}, true, false,
       [](const RunOptions& o) {
         EXPECT_TRUE(o.ApromRequested);
         EXPECT_EQ(o.EraseTarget, "ALL");
       }},
      {{"/E", "data"}, true, false, [](const RunOptions& o) { EXPECT_EQ(o.EraseTarget, "DATA"); }},
      {{"/E", "flash"}, false, true, nullptr},
      {{"/E", "ALL", "/ID", "1"}, false, true, nullptr},
      {{"/E", "ALL", "/UC", "1", "2"}, false, true, nullptr},
      {{"/E", "ALL", "/CMD", "1"}, false, true, nullptr},
      // Configuration words.
      {{"/UC", "FFFFFF7F", "000FFFFF"}, true, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.Config0, 0xFFFFFF7Fu);
         EXPECT_EQ(o.Config1, 0x000FFFFFu);
       }},
      {{"/UC", "0x10", "0X20"}, true, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.Config0, 0x10u);
         EXPECT_EQ(o.Config1, 0x20u);
       }},
      {{"/UC", "0", "1"}, false, true, [](const RunOptions& o) { EXPECT_FALSE(o.ConfigRequested); }},
      {{"/UC", "1", "FFFFFFFF"}, false, true, nullptr},
      {{"/UC", "zz", "1"}, false, true, nullptr},
      {{"/I", "2", "/UC", "1"}, false, true, nullptr},
      // Interface.
      {{"/I", "4"}, false, true, nullptr},
      {{"/I", "-1"}, false, true, nullptr},
      {{"/I", "-2"}, false, true, nullptr},
      {{"/I", "x"}, false, true, nullptr},
      {{"/I"}, false, true, nullptr},
      {{"/I", "0x2"}, true, false, [](const RunOptions& o) { EXPECT_EQ(o.InterfaceIndex, 2); }},
      {{"/i", "$3"}, true, false, [](const RunOptions& o) { EXPECT_EQ(o.InterfaceIndex, 3); }},
      {{"/I", "1", "/I", "0"}, true, false, [](const RunOptions& o) { EXPECT_EQ(o.InterfaceIndex, 0); }},
      // Boot selection: recorded, no work.
      {{"/BS", "3"}, false, true, nullptr},
      {{"/BS", "-1"}, false, true, nullptr},
      {{"/BS", "2"}, false, false,
       [](const RunOptions& o) {
         EXPECT_TRUE(o.BootRequested);
         EXPECT_EQ(o.BootTarget, 2);
       }},
      {{"/INFO"}, false, false, [](const RunOptions& o) { EXPECT_TRUE(o.InfoRequested); }},
      // Device ID: hex word with or without prefix.
      {{"/ID", "0x04D9A1F4"}, false, false,
       [](const RunOptions& o) {
         EXPECT_TRUE(o.DeviceIdRequested);
         EXPECT_EQ(o.DeviceId, 0x04D9A1F4u);
       }},
      {{"/ID", "04d9a1f4"}, false, false, [](const RunOptions& o) { EXPECT_EQ(o.DeviceId, 0x04D9A1F4u); }},
      {{"/ID", "FFFFFFFF"}, false, true, [](const RunOptions& o) { EXPECT_FALSE(o.DeviceIdRequested); }},
      {{"/ID", "0x"}, false, true, nullptr},
      {{"/ID"}, false, true, nullptr},
      // Lighting modes.
      {{"/MODE", "6", "/I", "0", "/ID", "04D9A1F4"}, true, false,
       [](const RunOptions& o) {
         EXPECT_TRUE(o.ModeRequested);
         EXPECT_EQ(o.LightMode, 6);
         EXPECT_EQ(o.InterfaceIndex, 0);
       }},
      {{"/MODE", "6"}, false, false, [](const RunOptions& o) { EXPECT_TRUE(o.ModeRequested); }},
      {{"/MODE", "1E:FF:00"}, false, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.LightMode, 30);
         EXPECT_EQ(o.LightColour[0], 255);
         EXPECT_EQ(o.LightColour[1], 0);
         EXPECT_EQ(o.LightParam, 80);
       }},
      {{"/MODE", "1E:00:FF:00"}, false, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.LightColour[0], 0);
         EXPECT_EQ(o.LightColour[1], 255);
         EXPECT_EQ(o.LightColour[2], 0);
         EXPECT_EQ(o.LightParam, 80);
         EXPECT_EQ(o.LightAllZones, 0);
       }},
      {{"/MODE", "2:10::20:40:1"}, false, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.LightMode, 2);
         EXPECT_EQ(o.LightColour[0], 0x10);
         EXPECT_EQ(o.LightColour[1], 0);  // empty field: its default
         EXPECT_EQ(o.LightColour[2], 0x20);
         EXPECT_EQ(o.LightParam, 0x40);
         EXPECT_EQ(o.LightAllZones, 1);
       }},
      {{"/MODE", "0x05"}, false, false, [](const RunOptions& o) { EXPECT_EQ(o.LightMode, 30); }},
      {{"/MODE", "105:zz:1:1"}, false, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.LightMode, 5);  // low 8 bits
         EXPECT_EQ(o.LightColour[0], 255);
       }},
      {{"/MODE", ""}, false, true, [](const RunOptions& o) { EXPECT_FALSE(o.ModeRequested); }},
      {{"/I", "1", "/MODE"}, true, false,
       [](const RunOptions& o) {
         EXPECT_FALSE(o.ModeRequested);
         EXPECT_EQ(o.LightMode, 30);
         EXPECT_EQ(o.LightParam, 80);
       }},
      {{"/E", "ALL", "/MODE", "5"}, true, false,
       [](const RunOptions& o) {
         EXPECT_FALSE(o.ModeRequested);
         EXPECT_EQ(o.LightMode, 30);
       }},
      {{"/MODE", "5:1:2:3", "/I", "1", "/MODE"}, true, false,
       [](const RunOptions& o) {
         EXPECT_TRUE(o.ModeRequested);  // keeps its value
         EXPECT_EQ(o.LightMode, 30);
         EXPECT_EQ(o.LightColour[0], 255);
       }},
      // /MODE and the test options clear failures to their left only.
      {{"/I", "9", "/MODE", "1"}, false, false, nullptr},
      {{"/I", "9", "/TEST:COLOR"}, false, false, [](const RunOptions& o) { EXPECT_TRUE(o.TestColourRequested); }},
      {{"/TEST:COLOR", "/I", "9"}, false, true, nullptr},
      {{"/I", "9", "/test:button", "/I", "1"}, true, false,
       [](const RunOptions& o) { EXPECT_TRUE(o.TestButtonRequested); }},
      // Raw command bytes.
      {{"/CMD", "16", "32"}, true, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.CmdLength, 2u);
         EXPECT_EQ(o.CmdReport[0], 16);
         EXPECT_EQ(o.CmdReport[1], 32);
         EXPECT_EQ(o.CmdReport[2], 0);
       }},
      {{"/CMD", "0x1FF", "-1"}, true, false,
       [](const RunOptions& o) {
         EXPECT_EQ(o.CmdReport[0], 0xFF);
         EXPECT_EQ(o.CmdReport[1], 0xFF);
       }},
      {{"/CMD"}, false, true, nullptr},
      {{"/CMD", "1", "x"}, false, true,
       [](const RunOptions& o) {
         EXPECT_FALSE(o.CmdRequested);
         EXPECT_EQ(o.CmdLength, 0u);
       }},
      // Option names must match whole; unknown tokens are ignored.
      {{"/UAX", "/INFOS", "hello", "/I", "1"}, true, false, nullptr},
      {{}, false, false, nullptr},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    SCOPED_TRACE(line);
    RunOptions options;
    Result r = Parse(c.args, options);
    EXPECT_EQ(r.work, c.work);
    EXPECT_EQ(options.ArgumentsFailed, c.failed);
    EXPECT_EQ(r.out, c.failed ? kFailLine : "");
    if (c.check) c.check(options);
  }
}

TEST_F(CommandLineTest, FailureLinePrintedOnceAfterTheWholeScan) {
  RunOptions options;
  Result r = Parse({"/I", "9", "/BS", "7", "/UA", aprom_}, options);
  EXPECT_FALSE(r.work);
  EXPECT_EQ(r.out, kFailLine);
  EXPECT_TRUE(options.ApromRequested);  // later options were still handled
}

TEST_F(CommandLineTest, CmdKeepsTheFirst66Values) {
  std::vector<std::string> args = {"/CMD"};
  for (int i = 1; i <= 80; ++i) args.push_back(std::to_string(i));
  RunOptions options;
  Result r = Parse(args, options);
  EXPECT_TRUE(r.work);
  EXPECT_EQ(options.CmdLength, 66u);
  EXPECT_EQ(options.CmdReport[0], 1);
  EXPECT_EQ(options.CmdReport[65], 66);
}

TEST_F(CommandLineTest, FileArgumentIsRecordedUpperCasedAndOpenedByAWorkingName) {
  RunOptions options;
  Result r = Parse({"/UA", aprom_, "/UL", ldrom_}, options);
  ASSERT_TRUE(r.work);
  EXPECT_EQ(options.ApromFile, Upper(aprom_));
  EXPECT_EQ(options.LdromFile, Upper(ldrom_));
  // The path used for access opens the file that exists on disk.
  std::ifstream aprom(options.ApromPath);
  std::string text;
  aprom >> text;
  EXPECT_EQ(text, "x");
#ifndef _WIN32
  EXPECT_EQ(options.ApromPath, aprom_);  // case-sensitive names: as typed
#else
  EXPECT_EQ(options.ApromPath, options.ApromFile);
#endif
}

TEST_F(CommandLineTest, AutoRequestsWorkOnlyWhenUpdateFwIniExists) {
  {
    RunOptions options;
    Result r = Parse({"/AUTO"}, options);
    EXPECT_FALSE(r.work);
    EXPECT_FALSE(options.AutoRequested);
    EXPECT_FALSE(options.ArgumentsFailed);
  }
  FreeUpdateIni();
  Touch("UpdateFW.ini");
  {
    RunOptions options;
    Result r = Parse({"/auto"}, options);
    EXPECT_TRUE(r.work);
    EXPECT_TRUE(options.AutoRequested);
    EXPECT_NE(options.UpdateSettings, nullptr);
  }
}

}  // namespace
