// The Windows build's USB path end to end: the win64 TlvISP.exe under wine64
// inside tlv-usb-sim, against the same simulated controllers as the Linux
// TlvISP. Each row runs both programs with the same devices and arguments
// and compares what they printed (line ends aside) and the reports the
// simulator received, byte for byte; the row also states what both must
// give, so two equal wrong answers still fail. Where the builds must differ
// the row says what each one gives and why.
#include <dirent.h>
#include <sys/stat.h>
#include <termios.h>

#include <csignal>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"
#include "text.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kPause = "Press any key to continue . . . \n";
const std::string kUsbFail = "USB Connection                    [ Fail ]\n";
const std::string kReadFail = "ReadFile Fail\n";

// The raw exchange's bounds: 500 ms for the write and 500 ms for the reply.
constexpr auto kTransferLimit = 500ms;
// What a loaded test machine may add to one exchange (wine's takes several
// processes); a reply read that waited 5000 ms would still stand out.
constexpr auto kSlack = 1500ms;
// How late the log follower may notice a report on a loaded machine.
constexpr auto kLateNotice = 150ms;

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

// Follows the simulator's log while the run goes and notes when each report
// arrived (the log itself carries no times).
class LogFollower {
 public:
  explicit LogFollower(std::string path) : path_(std::move(path)), thread_([this] { Follow(); }) {}
  ~LogFollower() { Stop(); }
  LogFollower(const LogFollower&) = delete;
  LogFollower& operator=(const LogFollower&) = delete;

  void Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    thread_.join();
    Poll();  // whatever came last
  }
  // Arrival times of the "rx" lines.
  std::vector<Clock::time_point> ReceivedAt() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return times_;
  }

 private:
  void Follow() {
    while (!stop_) {
      Poll();
      std::this_thread::sleep_for(2ms);  // sampling the file, not waiting for an event
    }
  }
  void Poll() {
    std::FILE* f = std::fopen(path_.c_str(), "r");
    if (!f) return;
    std::string chunk;
    if (std::fseek(f, offset_, SEEK_SET) == 0) {
      char buf[4096];
      std::size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) chunk.append(buf, n);
    }
    std::fclose(f);
    offset_ += static_cast<long>(chunk.size());
    partial_ += chunk;
    const auto now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t eol; (eol = partial_.find('\n')) != std::string::npos;) {
      if (partial_.substr(0, eol).find(" rx ") != std::string::npos) times_.push_back(now);
      partial_.erase(0, eol + 1);
    }
  }

  std::string path_;
  long offset_ = 0;
  std::string partial_;
  mutable std::mutex mutex_;
  std::vector<Clock::time_point> times_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Processes whose WINEPREFIX lies under folder (the wine session of a
// testbed made there).
std::vector<std::string> WineProcessesUnder(const std::string& folder) {
  std::vector<std::string> found;
  DIR* proc = ::opendir("/proc");
  if (!proc) return found;
  const std::string needle = "WINEPREFIX=" + folder;
  while (dirent* e = ::readdir(proc)) {
    const std::string pid = e->d_name;
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = testing_support::ReadFile("/proc/" + pid + "/environ");
    for (std::size_t at = 0; at < environ.size();) {
      const std::size_t end = environ.find('\0', at);
      const std::string var = environ.substr(at, end == std::string::npos ? std::string::npos : end - at);
      if (var.compare(0, needle.size(), needle) == 0) {
        std::string cmdline = testing_support::ReadFile("/proc/" + pid + "/cmdline");
        for (char& c : cmdline) {
          if (c == '\0') c = ' ';
        }
        found.push_back(pid + ": " + cmdline);
        break;
      }
      if (end == std::string::npos) break;
      at = end + 1;
    }
  }
  ::closedir(proc);
  return found;
}

// What one program did under the simulator.
struct Outcome {
  int exitCode = -1;
  std::string out;                // line ends made "\n"
  std::string err;
  std::vector<std::string> rx;    // "<node> <VID:PID> rx <hex>" lines, in order
  std::vector<Clock::time_point> rxAt;
  Clock::duration elapsed{};
  std::vector<std::string> wineLeft;  // wine processes still running afterwards
};

// One build's program in a folder of its own, run under tlv-usb-sim.
class Installation {
 public:
  explicit Installation(const std::string& program)
      : program_(folder_.copyProgram(program)), tmp_(folder_.file("tmp")) {
    EXPECT_EQ(::mkdir(tmp_.c_str(), 0700), 0);
  }

  Outcome Run(const std::vector<std::string>& devices, const std::vector<std::string>& args,
              const std::string& input = "k") {
    const std::string log = folder_.file("usb.log");
    std::vector<std::string> argv{TLV_USB_SIM};
    for (const std::string& d : devices) argv.insert(argv.end(), {"--device", d});
    argv.insert(argv.end(), {"--log", log, "--"});
    for (const std::string& part : testing_support::ProgramCommand(program_, args)) argv.push_back(part);
    // The testbed, and with it the wine session, is made under the folder.
    testing_support::LaunchOptions options(folder_.path(), {{"TMPDIR", tmp_}});
    Outcome o;
    LogFollower follower(log);
    const auto start = Clock::now();
    testing_support::RunResult r = testing_support::RunProgram(argv, options, input);
    o.elapsed = Clock::now() - start;
    follower.Stop();
    o.exitCode = r.exitCode;
    o.out = testing_support::NormalizeNewlines(r.out);
    o.err = r.err;
    o.rxAt = follower.ReceivedAt();
    const std::string text = testing_support::ReadFile(log);
    std::size_t start_ = 0;
    for (std::size_t eol; (eol = text.find('\n', start_)) != std::string::npos; start_ = eol + 1) {
      const std::string line = text.substr(start_, eol - start_);
      if (line.find(" rx ") != std::string::npos) o.rx.push_back(line);
    }
    o.wineLeft = WineProcessesUnder(tmp_);
    return o;
  }

 private:
  testing_support::TempFolder folder_;
  std::string program_;
  std::string tmp_;
};

// Hex of a 65-byte report (ID first) that starts with head, as the log shows it.
std::string ReportHex(const std::vector<unsigned>& head) {
  std::string hex;
  char byte[3];
  for (std::size_t i = 0; i < 65; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", i < head.size() ? head[i] : 0u);
    hex += byte;
  }
  return hex;
}

std::string Rx(const char* node, const char* id, const std::vector<unsigned>& head) {
  return std::string(node) + " " + id + " rx " + ReportHex(head);
}

std::vector<std::string> PerZone(const char* node, const char* id, unsigned mode, unsigned r, unsigned g, unsigned b,
                                 unsigned param) {
  std::vector<std::string> out;
  for (unsigned zone = 0; zone < 8; ++zone) out.push_back(Rx(node, id, {0, 0x10, 0, zone, mode, r, g, b, param, 0xFF, 0}));
  return out;
}

std::vector<std::string> First(const std::vector<std::string>& lines, std::size_t n) {
  return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(n, lines.size())));
}

// What a build must give for a row.
struct Expected {
  Expected(int code, std::string text, std::vector<std::string> reports, bool silent = false,
           std::string otherText = std::string())
      : exitCode(code), out(std::move(text)), rx(std::move(reports)), silentGaps(silent), orOut(std::move(otherText)) {}
  int exitCode = 0;
  std::string out;
  std::vector<std::string> rx;
  bool silentGaps = false;  // every report after the first waited out a reply's time limit
  std::string orOut;        // another output accepted where a wine defect decides (empty: none)
};

struct Row {
  const char* name;
  std::vector<std::string> devices;
  std::vector<std::string> args;
  Expected both;
  // Set where the builds must differ: the Windows build's own result (the
  // reason is in the row's comment).
  std::optional<Expected> windows;
};

void CheckBuild(const char* build, const Outcome& o, const Expected& e) {
  SCOPED_TRACE(build);
  EXPECT_EQ(o.exitCode, e.exitCode);
  if (e.orOut.empty() || o.out != e.orOut) {
    EXPECT_EQ(o.out, e.out);
  }
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.rx, e.rx);
  EXPECT_TRUE(o.wineLeft.empty()) << o.wineLeft.front();
  // Every exchange stays inside its two time limits; a silent controller
  // costs each one the reply's limit. The times are when the log was seen to
  // grow, so one report noticed late makes the next gap look short: the
  // lower bound holds for the run as a whole, less one such lateness.
  for (std::size_t i = 1; i < o.rxAt.size(); ++i) {
    const auto gap = o.rxAt[i] - o.rxAt[i - 1];
    EXPECT_LE(gap, 2 * kTransferLimit + kSlack) << "between reports " << i - 1 << " and " << i;
  }
  if (e.silentGaps && o.rxAt.size() > 1) {
    const auto exchanges = static_cast<long>(o.rxAt.size() - 1);
    EXPECT_GE(o.rxAt.back() - o.rxAt.front(), exchanges * kTransferLimit - kLateNotice)
        << exchanges << " exchanges with a silent controller";
  }
}

void RunRows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Installation native(TLVISP_NATIVE_PROGRAM);
    Installation windows(TLVISP_WINDOWS_PROGRAM);
    const Outcome n = native.Run(row.devices, row.args);
    const Outcome w = windows.Run(row.devices, row.args);
    CheckBuild("Linux", n, row.both);
    CheckBuild("Windows", w, row.windows ? *row.windows : row.both);
    if (!row.windows) {
      EXPECT_EQ(w.out, n.out);
      EXPECT_EQ(w.rx, n.rx);
      EXPECT_EQ(w.exitCode, n.exitCode);
    }
  }
}

const char* const kId = "0416:5020";
const char* const kLoaderId = "0416:A316";
const std::vector<std::string> kUsb{"/I", "0", "/ID", "04165020"};

std::vector<std::string> Usb(const std::vector<std::string>& more) {
  std::vector<std::string> args = kUsb;
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(WineUsb, ConnectAndLighting) {
  RunRows({
      {"device present", {kId}, kUsb, {0, "\n", {}}, {}},
      {"per-zone lighting", {kId}, Usb({"/MODE", "1:FF:00:00"}),
       {0, "\n" + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80)}, {}},
      {"all-zones lighting", {kId}, Usb({"/MODE", "3:0:0:ff:64:1"}),
       {0, "\n" + kPause, {Rx("/dev/hidraw0", kId, {0, 0x10, 0, 0, 3, 0, 0, 255, 100, 0xFF, 1})}}, {}},
      {"loader fall-back", {"loader"}, Usb({"/MODE", "2:0:ff:0"}),
       {0, "\n" + kPause, PerZone("/dev/hidraw0", kLoaderId, 2, 0, 255, 0, 80)}, {}},
      {"two devices of one ID: the first enumerated gets everything", {"0416:5020:fw=0x200", "0416:5020:fw=0x300"},
       Usb({"/MODE", "1"}), {0, "\n" + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80)}, {}},
      {"/CMD", {kId}, Usb({"/CMD", "0", "0x10", "0", "5", "1", "0xff", "0", "0"}),
       {0, "\n", {Rx("/dev/hidraw0", kId, {0, 0x10, 0, 5, 1, 0xFF})}}, {}},
  });
}

TEST(WineUsb, NoDeviceAndFaults) {
  RunRows({
      {"no device", {}, Usb({"/MODE", "1"}), {0, kUsbFail + "\n", {}}, {}},
      {"another ID only", {"1b1c:0c1a"}, Usb({"/MODE", "1"}), {0, kUsbFail + "\n", {}}, {}},
      {"silent controller", {"0416:5020:silent"}, Usb({"/MODE", "1"}),
       {0, "\n" + Repeat(kReadFail, 8) + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80), true}, {}},
      {"device that disappears after two reports", {"0416:5020:disappear=2"}, Usb({"/MODE", "1"}),
       {0, "\n" + Repeat(kReadFail, 7) + kPause, First(PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80), 2)}, {}},
  });
}


TEST(WineUsb, MoreFaultsAndModes) {
  Expected numberedWindows{0, "\n" + Repeat(kReadFail, 8) + kPause, {}, true};
  Expected shortWindows{0, "\n" + Repeat(kReadFail, 8) + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80), true};
  RunRows({
      {"the first three reports unanswered", {"0416:5020:silence=3"}, Usb({"/MODE", "1"}),
       {0, "\n" + Repeat(kReadFail, 3) + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80)}, {}},
      {"replies 100 ms late", {"0416:5020:delay=100"}, Usb({"/MODE", "1"}),
       {0, "\n" + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80)}, {}},
      {"a reply well after the limit", {"0416:5020:delay=1500"}, Usb({"/MODE", "3:0:0:ff:64:1"}),
       {0, "\n" + kReadFail + kPause, {Rx("/dev/hidraw0", kId, {0, 0x10, 0, 0, 3, 0, 0, 255, 100, 0xFF, 1})}}, {}},
      // A loader whose answers echo a stale checksum and packet number: the
      // raw exchange reads the answer and leaves its meaning alone.
      {"stale loader replies", {"loader:stale=always,wrongnum=always"}, Usb({"/CMD", "0", "0xA6", "0", "0", "0", "1"}),
       {0, "\n", {Rx("/dev/hidraw0", kLoaderId, {0, 0xA6, 0, 0, 0, 1})}}, {}},
      // A loader that still holds two old answers sends three reports back
      // to back. wine 8.0's HID class can crash in its input queue when
      // reports pile up unread (a page fault in winedevice), and the reply
      // read then runs out its 500 ms: under wine either outcome, within
      // the bounds, and the session still ends whole.
      {"stale lead-in before the answer", {"loader:leadin=2"}, Usb({"/CMD", "0", "0xA6", "0", "0", "0", "1"}),
       {0, "\n", {Rx("/dev/hidraw0", kLoaderId, {0, 0xA6, 0, 0, 0, 1})}},
       Expected{0, "\n", {Rx("/dev/hidraw0", kLoaderId, {0, 0xA6, 0, 0, 0, 1})}, false, "\n" + kReadFail}},
      // Music: no meter under wine (and no audio server for the Linux run):
      // the thread ends at once, nothing is sent, the run waits for the key.
      {"music run without a meter", {kId}, Usb({"/MODE", "6"}), {0, "\n" + kPause, {}}, {}},
      // A device whose descriptor numbers its reports (ID 1): hidraw takes
      // the report with ID 0 as it is and the controller answers; Windows
      // refuses a write with report ID 0 at once (error 87), so nothing
      // reaches the device and every reply read runs out its 500 ms.
      {"numbered reports", {"0416:5020:numbered"}, Usb({"/MODE", "1"}),
       {0, "\n" + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80)}, numberedWindows},
      // Replies cut to five bytes: hidraw hands the short report over as it
      // came; wine's HID class drops an input report shorter than the
      // descriptor's 64 bytes, so every reply read runs out its 500 ms.
      {"short replies", {"0416:5020:short=always,shortbytes=6"}, Usb({"/MODE", "1"}),
       {0, "\n" + kPause, PerZone("/dev/hidraw0", kId, 1, 255, 0, 0, 80)}, shortWindows},
  });
}

// Ended from outside while it waits for the key on a terminal, the Windows
// program takes its wine session with it (no wine process, testbed or server
// folder stays) and the terminal is as it was.
TEST(WineUsb, TerminationEndsTheWineSession) {
  testing_support::TempFolder folder;
  const std::string program = folder.copyProgram(TLVISP_WINDOWS_PROGRAM);
  const std::string tmp = folder.file("tmp");
  ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
  std::vector<std::string> argv{TLV_USB_SIM, "--device", kId, "--"};
  for (const std::string& part : testing_support::ProgramCommand(program, Usb({"/MODE", "1"}))) argv.push_back(part);
  testing_support::ChildProcess run;
  ASSERT_TRUE(run.Start(argv, {folder.path(), {{"TMPDIR", tmp}}, testing_support::LaunchOptions::Console::Pty}));
  termios before{};
  ASSERT_EQ(::tcgetattr(run.TerminalFd(), &before), 0);
  // wine's console draws the prompt word by word.
  ASSERT_TRUE(run.WaitForOutput("continue", 120s)) << run.Output() << run.Errors();
  EXPECT_FALSE(WineProcessesUnder(tmp).empty());
  run.Signal(SIGTERM);
  EXPECT_EQ(run.Wait(60s), 128 + SIGTERM);
  termios after{};
  ASSERT_EQ(::tcgetattr(run.TerminalFd(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ECHO | ICANON | ISIG), before.c_lflag & (ECHO | ICANON | ISIG));
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  const std::vector<std::string> left = WineProcessesUnder(tmp);
  EXPECT_TRUE(left.empty()) << left.front();
  DIR* dir = ::opendir(tmp.c_str());
  ASSERT_NE(dir, nullptr);
  std::vector<std::string> entries;
  while (dirent* e = ::readdir(dir)) {
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") entries.push_back(e->d_name);
  }
  ::closedir(dir);
  EXPECT_TRUE(entries.empty()) << entries.front();
}

// The operator robot's station checks, on the Linux program and on the
// Windows program, whose screen the robot reads from wine's re-rendered
// console: the same answers give the same retries, summaries and exit codes.
struct StationCase {
  const char* name;
  std::vector<std::string> robot;
  const char* test;
  int exitCode;
  const char* summary;
};

testing_support::RunResult RunStation(const std::string& program, const StationCase& c) {
  testing_support::TempFolder folder;
  const std::string copy = folder.copyProgram(program);
  std::vector<std::string> argv{TLV_ROBOT, "--sim", TLV_USB_SIM, "--quiet", "--timeout", "300"};
  argv.insert(argv.end(), c.robot.begin(), c.robot.end());
  argv.push_back("--");
  for (const std::string& part : testing_support::ProgramCommand(copy, {"/I", "0", "/ID", "04165020", c.test})) {
    argv.push_back(part);
  }
  testing_support::RunResult r = testing_support::RunProgram(argv, {folder.path()});
  EXPECT_EQ(r.err, "");
  return r;
}

void RunStations(const std::vector<StationCase>& cases) {
  for (const StationCase& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* program : {TLVISP_NATIVE_PROGRAM, TLVISP_WINDOWS_PROGRAM}) {
      SCOPED_TRACE(program);
      const testing_support::RunResult r = RunStation(program, c);
      EXPECT_EQ(r.exitCode, c.exitCode) << r.out;
      EXPECT_EQ(r.out, std::string("\n") + c.summary);
    }
  }
}

TEST(WineStation, ColourTest) {
  RunStations({
      {"all right", {}, "/TEST:COLOR", 0, "Station check (colour test): 4 turns, 4 passed, 0 failed, 4 attempts used\n"},
      {"two wrong keys from the second turn", {"--behave", "pass", "--behave", "wrong:2"}, "/TEST:COLOR", 0,
       "Station check (colour test): 4 turns, 4 passed, 0 failed, 10 attempts used\n"},
      {"three wrong keys", {"--behave", "wrong:3"}, "/TEST:COLOR", 1,
       "Station check (colour test): 1 turns, 0 passed, 1 failed, 3 attempts used\n"},
  });
}

TEST(WineStation, ButtonTest) {
  RunStations({
      {"wrong, double and late presses",
       {"--behave", "pass", "--behave", "wrong:1", "--behave", "double:2", "--behave", "idle:2", "--behave", "pass"},
       "/TEST:BUTTON", 0, "Station check (button test): 5 turns, 5 passed, 0 failed, 8 attempts used\n"},
      {"three wrong presses", {"--behave", "wrong:3"}, "/TEST:BUTTON", 1,
       "Station check (button test): 1 turns, 0 passed, 1 failed, 3 attempts used\n"},
  });
}

// Two Windows programs that open the same simulated controller in one wine
// session meet one named mapping and one named mutex, both named after the
// device's interface path: the second finds the lock held by the first and,
// once it is free, the record the first wrote (not zeroed again).
TEST(WineShare, TwoProgramsShareTheDevicesMappingAndMutex) {
  ASSERT_TRUE(testing_support::Exists(HID_SHARE_HELPER)) << "not built: " << HID_SHARE_HELPER;
  testing_support::TempFolder folder;
  const std::string helper = folder.copyProgram(HID_SHARE_HELPER);
  // Both under one simulator, so in one wine session.
  std::vector<std::string> argv{TLV_USB_SIM, "--device", "0416:5020", "--", "sh", "-c",
                                "\"$@\" first & first=$!; \"$@\" second; second=$?; wait $first; exit $((second | $?))",
                                "sh"};
  for (const std::string& part : testing_support::ProgramCommand(helper)) argv.push_back(part);
  testing_support::RunResult r = testing_support::RunProgram(argv, {folder.path()});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(r.err, "");
  const std::string out = testing_support::NormalizeNewlines(r.out);
  // Each program's own lines, in its order.
  auto lines = [&](const std::string& role) {
    std::vector<std::string> mine;
    std::size_t start = 0;
    for (std::size_t eol; (eol = out.find('\n', start)) != std::string::npos; start = eol + 1) {
      const std::string line = out.substr(start, eol - start);
      if (line.compare(0, role.size() + 1, role + " ") == 0) mine.push_back(line.substr(role.size() + 1));
    }
    return mine;
  };
  const std::vector<std::string> first = lines("first");
  const std::vector<std::string> second = lines("second");
  ASSERT_EQ(first.size(), 9u) << out;
  ASSERT_EQ(second.size(), 9u) << out;
  // wine's interface path of the simulated device, and the names built from it.
  const std::string path = first[1].substr(5);
  EXPECT_EQ(path.rfind("\\\\?\\hid#vid_0416&pid_5020#", 0), 0u) << path;
  const std::string base = "____hid_vid_0416_pid_5020_";
  EXPECT_EQ(first[2].rfind("mapping " + base, 0), 0u) << first[2];
  EXPECT_EQ(first[2].substr(first[2].size() - 37), "-12d3688b-44c0-412a-85dd-5ebcfea9f503");
  EXPECT_EQ(first[3].substr(first[3].size() - 37), "-5004780a-b256-43f3-88f5-1c1a798e40b3");
  EXPECT_EQ(first, (std::vector<std::string>{"devices 1", first[1], first[2], first[3], "mapped yes", "record 00000000",
                                             "holding the lock", "released the lock", "end"}));
  EXPECT_EQ(second, (std::vector<std::string>{"lock while the first holds it: busy", "devices 1", first[1], first[2],
                                              first[3], "mapped yes", "mapping existed yes", "record 5aa51234", "end"}));
}

}  // namespace
