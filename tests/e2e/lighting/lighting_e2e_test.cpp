// The real TlvISP's lighting run, /CMD and LED tests against simulated
// controllers on USB: the reports byte for byte from the simulator's log, and
// whole station checks by the operator robot.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace {

const char kPause[] = "Press any key to continue . . . \n";

// Hex of a 65-byte report (ID first) that starts with head.
std::string ReportHex(const std::vector<std::uint8_t>& head) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < 65; ++i) {
    const std::uint8_t b = i < head.size() ? head[i] : 0;
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

// The "rx" lines of a simulator log, hex only.
std::vector<std::string> Received(const std::string& log) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t eol; (eol = log.find('\n', start)) != std::string::npos; start = eol + 1) {
    const std::string line = log.substr(start, eol - start);
    const std::size_t at = line.find(" rx ");
    if (at != std::string::npos) out.push_back(line.substr(at + 4));
  }
  return out;
}

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class Station {
 public:
  Station() : program_(folder_.copyProgram(TLVISP_NATIVE_PROGRAM)), log_(folder_.file("usb.log")) {}

  // TlvISP under tlv-usb-sim with devices; end of input ends any PAUSE.
  testing_support::RunResult Run(const std::vector<std::string>& devices, const std::vector<std::string>& args) {
    std::vector<std::string> argv{TLV_USB_SIM};
    argv.insert(argv.end(), devices.begin(), devices.end());
    argv.insert(argv.end(), {"--log", log_, "--", program_});
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::RunResult r = testing_support::RunProgram(argv, {folder_.path()});
    EXPECT_EQ(r.err, "");
    return r;
  }
  std::vector<std::string> Reports() const { return Received(testing_support::ReadFile(log_)); }

  // The robot running TlvISP with args.
  testing_support::RunResult Robot(const std::vector<std::string>& robotArgs, const std::vector<std::string>& args) {
    std::vector<std::string> argv{TLV_ROBOT, "--sim", TLV_USB_SIM, "--quiet", "--timeout", "120"};
    argv.insert(argv.end(), robotArgs.begin(), robotArgs.end());
    argv.insert(argv.end(), {"--", program_});
    argv.insert(argv.end(), args.begin(), args.end());
    testing_support::RunResult r = testing_support::RunProgram(argv, {folder_.path()});
    EXPECT_EQ(r.err, "");
    return r;
  }

 private:
  testing_support::TempFolder folder_;
  std::string program_;
  std::string log_;
};

std::vector<std::string> PerZone(std::uint8_t mode, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t param) {
  std::vector<std::string> out;
  for (std::uint8_t zone = 0; zone < 8; ++zone) out.push_back(ReportHex({0, 0x10, 0, zone, mode, r, g, b, param, 0xFF, 0}));
  return out;
}

TEST(LightingRun, ReportsByteForByte) {
  const struct {
    const char* mode;
    std::vector<std::string> reports;
  } cases[] = {
      {"1", PerZone(1, 255, 0, 0, 80)},
      {"1:7f", PerZone(1, 255, 0, 0, 80)},       // a second field alone is ignored
      {"4:1:2", PerZone(4, 255, 0, 0, 80)},      // an incomplete colour too
      {"2:0:ff:0", PerZone(2, 0, 255, 0, 80)},
      {"2:0:ff:0:7", PerZone(2, 0, 255, 0, 7)},
      {"3:0:0:ff:64:1", {ReportHex({0, 0x10, 0, 0, 3, 0, 0, 255, 100, 0xFF, 1})}},
      {"3:0:0:ff:64:2:9", {ReportHex({0, 0x10, 0, 0, 3, 0, 0, 255, 100, 0xFF, 1})}},  // any all-zones value
      {"3:0:0:ff:64:0:9", PerZone(3, 0, 0, 255, 100)},
      {"1ff:zz:0x20:10", PerZone(0xFF, 255, 0, 0x10, 80)},  // low 8 bits; fields that do not convert take defaults
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Station station;
    testing_support::RunResult r = station.Run({"--device", "0416:5020"}, {"/I", "0", "/ID", "04165020", "/MODE", c.mode});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, std::string("\n") + kPause);
    EXPECT_EQ(station.Reports(), c.reports);
  }
}

// A controller that never answers costs each report its two time limits and
// one "ReadFile Fail"; the run still ends normally.
TEST(LightingRun, SilentControllerOneFailurePerReport) {
  for (const auto& [mode, fails] : {std::pair<const char*, int>{"1", 8}, {"1:0:0:0:0:1", 1}}) {
    SCOPED_TRACE(mode);
    Station station;
    testing_support::RunResult r = station.Run({"--device", "0416:5020:silent"}, {"/I", "0", "/ID", "04165020", "/MODE", mode});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Count(r.out, "ReadFile Fail\n"), fails) << r.out;
    EXPECT_EQ(r.out.substr(r.out.size() - std::string(kPause).size()), kPause);
  }
}

// Over the GPU interfaces nothing reaches the USB controller, and the run
// still waits for the key.
TEST(LightingRun, GpuInterfacesSendNothing) {
  for (const char* iface : {"2", "3"}) {
    SCOPED_TRACE(iface);
    Station station;
    testing_support::RunResult r = station.Run({"--device", "0416:5020"}, {"/I", iface, "/ID", "04165020", "/MODE", "1"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find(kPause), std::string::npos) << r.out;
    EXPECT_TRUE(station.Reports().empty());
  }
}

// /CMD bytes go out once as one raw report, first value in the ID position;
// nothing is printed beyond the connect step's line.
TEST(CmdReport, SentOnceAfterConnecting) {
  Station station;
  testing_support::RunResult r = station.Run({"--device", "0416:5020"},
                                 {"/I", "0", "/ID", "04165020", "/CMD", "0", "0x10", "0", "5", "1", "0x1FF", "7"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "\n");
  EXPECT_EQ(station.Reports(), std::vector<std::string>{ReportHex({0, 0x10, 0, 5, 1, 0xFF, 7})});

  // Without a connection nothing is sent.
  Station unconnected;
  r = unconnected.Run({"--device", "0416:5020"}, {"/I", "0", "/CMD", "0", "0x10"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(unconnected.Reports().empty());
}

struct RobotCase {
  const char* name;
  std::vector<std::string> robot;
  const char* test;
  int exitCode;
  const char* summary;
};

TEST(StationCheck, RobotOperatorOnTheRealProgram) {
  const RobotCase cases[] = {
      {"colour, all right", {}, "/TEST:COLOR", 0, "Station check (colour test): 4 turns, 4 passed, 0 failed, 4 attempts used\n"},
      {"colour, two wrong keys from the second turn", {"--behave", "pass", "--behave", "wrong:2"}, "/TEST:COLOR", 0,
       "Station check (colour test): 4 turns, 4 passed, 0 failed, 10 attempts used\n"},
      {"colour, three wrong keys", {"--behave", "wrong:3"}, "/TEST:COLOR", 1,
       "Station check (colour test): 1 turns, 0 passed, 1 failed, 3 attempts used\n"},
      {"buttons, wrong, double and late presses",
       {"--behave", "pass", "--behave", "wrong:1", "--behave", "double:2", "--behave", "idle:2", "--behave", "pass"},
       "/TEST:BUTTON", 0, "Station check (button test): 5 turns, 5 passed, 0 failed, 8 attempts used\n"},
      {"buttons, three wrong presses", {"--behave", "wrong:3"}, "/TEST:BUTTON", 1,
       "Station check (button test): 1 turns, 0 passed, 1 failed, 3 attempts used\n"},
  };
  for (const RobotCase& c : cases) {
    SCOPED_TRACE(c.name);
    Station station;
    testing_support::RunResult r = station.Robot(c.robot, {"/I", "0", "/ID", "04165020", c.test});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
    EXPECT_EQ(r.out, std::string("\n") + c.summary);
  }
}

// Processes whose program is path, or whose command line mentions it.
std::vector<pid_t> ProcessesOf(const std::string& path) {
  std::vector<pid_t> pids;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = testing_support::ReadFile((entry.path() / "cmdline").string());
    std::error_code linkError;
    const std::string exe = std::filesystem::read_symlink(entry.path() / "exe", linkError).string();
    const std::string stat = testing_support::ReadFile((entry.path() / "stat").string());
    const std::size_t close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;  // ended
    if (exe == path || cmdline.find(path) != std::string::npos) pids.push_back(static_cast<pid_t>(std::stoi(name)));
  }
  return pids;
}

// Stopping the robot (a terminal's Ctrl+C, a service manager's SIGTERM) ends
// the program under test and leaves no work folder behind.
TEST(StationCheck, StoppedRobotEndsTheProgramAndCleansUp) {
  using namespace std::chrono_literals;
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    testing_support::TempFolder folder;
    const std::string program = folder.copyProgram(TLVISP_NATIVE_PROGRAM);
    const std::string tmp = folder.file("tmp");
    std::filesystem::create_directories(tmp);
    testing_support::ChildProcess robot;
    // Never presses: the button turn polls until the robot is stopped.
    ASSERT_TRUE(robot.Start({TLV_ROBOT, "--sim", TLV_USB_SIM, "--behave", "idle:999999", "--", program, "/I", "0",
                             "/ID", "04165020", "/TEST:BUTTON"},
                            {folder.path(), {{"TMPDIR", tmp}}}));
    ASSERT_TRUE(robot.WaitForOutput("Please press button [ + ]", 60s)) << robot.Output() << robot.Errors();
    ASSERT_FALSE(std::filesystem::is_empty(tmp));
    ASSERT_FALSE(ProcessesOf(program).empty());

    robot.Signal(signal);
    EXPECT_EQ(robot.Wait(30s), -1) << "ends by the signal it got";
    std::vector<pid_t> left = ProcessesOf(program);
    for (int i = 0; i < 100 && !left.empty(); ++i) {
      std::this_thread::sleep_for(50ms);
      left = ProcessesOf(program);
    }
    EXPECT_TRUE(left.empty()) << "the program still runs";
    for (const pid_t pid : ProcessesOf(tmp)) ::kill(pid, SIGKILL);  // what a failed stop left behind
    for (const pid_t pid : left) ::kill(pid, SIGKILL);
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "the work folder is left";
    EXPECT_FALSE(std::filesystem::exists(folder.file("TlvISP.ini"))) << "the program did not clean up";
    EXPECT_EQ(robot.Errors(), "");
  }
}

#ifdef TLVISP_WINDOWS_PROGRAM
// The Windows build reads the colour key from its console without Enter and
// without echo: under wine on a terminal, each single key is one attempt.
TEST(WineConsole, ColourKeysAreReadOneAtATime) {
  using namespace std::chrono_literals;
  testing_support::TempFolder folder;
  const std::string program = folder.copyProgram(TLVISP_WINDOWS_PROGRAM);
  testing_support::ChildProcess run;
  ASSERT_TRUE(run.Start(testing_support::ProgramCommand(program, {"/I", "0", "/TEST:COLOR"}),
                        {folder.path(), {}, testing_support::LaunchOptions::Console::Pty}));
  ASSERT_TRUE(run.WaitForOutput("CODE:", 120s)) << run.Output() << run.Errors();
  for (const char* step : {"a2)", "b1)", "c0)"}) {
    run.Write(std::string(1, step[0]));
    ASSERT_TRUE(run.WaitForOutput(std::string("(Remaining: ") + (step + 1), 60s)) << run.Output();
  }
  EXPECT_EQ(run.Wait(60s), 1);
  EXPECT_EQ(Count(run.Output(), "(Remaining: "), 3);
}
#endif

}  // namespace
