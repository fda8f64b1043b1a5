// Recorded runs as tests: every *.jsonl here replays against this build's
// TlvISP with the recording's own arguments, and must match it (the device
// exchanges in order, the console text, the exit code). Then what
// TLVISP_RECORD does to a run, and what a changed recording does to a replay.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "child_process.h"
#include "temp_folder.h"

namespace {

using testing_support::LaunchOptions;
using testing_support::RunProgram;
using testing_support::RunResult;
using testing_support::TempFolder;

constexpr int kDiverged = 4;
constexpr int kBadRecording = 3;
constexpr int kOutputDiffers = 5;
constexpr int kRunnerFailure = 125;

std::vector<std::string> ListRecordings() {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(TLV_RECORDINGS_DIR)) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0) names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string RecordingPath(const std::string& name) { return std::string(TLV_RECORDINGS_DIR) + "/" + name; }

RunResult RunReplay(const std::string& recording, const std::string& program, const std::string& cwd,
                 const std::vector<std::string>& options = {}) {
  std::vector<std::string> argv{TLV_REPLAY};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back("--recorded-args");
  argv.push_back(recording);
  argv.push_back("--");
  for (const std::string& part : testing_support::ProgramCommand(program)) argv.push_back(part);
  return RunProgram(argv, LaunchOptions(cwd), std::string(), std::chrono::seconds(240));
}

// The folder is listed when the test runs: a recording dropped in needs no
// registration and no rebuild.
void ReplayEveryRecording(const std::string& builtProgram) {
  const std::vector<std::string> names = ListRecordings();
  ASSERT_FALSE(names.empty()) << "no recordings in " << TLV_RECORDINGS_DIR;
  for (const std::string& name : names) {
    TempFolder folder;
    const std::string program = folder.copyProgram(builtProgram);
    const RunResult r = RunReplay(RecordingPath(name), program, folder.path());
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
  }
}

TEST(Recordings, EveryOneReplays) { ReplayEveryRecording(TLVISP_NATIVE_PROGRAM); }

#ifdef TLVISP_WINDOWS_PROGRAM
// The same recordings against the Windows build: to the device, and on the
// console, the two builds are one program.
TEST(WineRecordings, EveryOneReplays) { ReplayEveryRecording(TLVISP_WINDOWS_PROGRAM); }

// A card's PCI identity is read through the driver, which the run installs
// first: both land in the recording, the run itself unchanged.
TEST(WineRecordings, DriverInstallAndPciReadsAreRecorded) {
  TempFolder folder;
  const std::string program = folder.copyProgram(TLVISP_WINDOWS_PROGRAM);
  ASSERT_TRUE(testing_support::WriteFile(folder.file("atiadlxx.dll"),
                                         testing_support::ReadFile(TLV_WINDOWS_DISPLAY_LIBRARY)));
  const std::vector<std::string> command = testing_support::ProgramCommand(program, {"/I", "2"});
  const RunResult plain = RunProgram(command, LaunchOptions(folder.path()));
  const RunResult recorded = RunProgram(command, LaunchOptions(folder.path(), {{"TLVISP_RECORD", "run.jsonl"}}));
  EXPECT_EQ(recorded.exitCode, plain.exitCode);
  EXPECT_EQ(recorded.out, plain.out);
  // The owner-only DACL as wine keeps it: no bits for others.
  struct stat st {};
  ASSERT_EQ(::lstat(folder.file("run.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0007, 0u) << std::oct << st.st_mode;
  const std::string text = testing_support::ReadFile(folder.file("run.jsonl"));
  for (const char* piece : {"\"ev\":\"svc.system_folder\"", "\"ev\":\"svc.open_device\",\"path\":\"\\\\\\\\.\\\\TlvDrv103\"",
                            "\"ev\":\"svc.ioctl\",\"device\":", "\"ev\":\"pci.read\",\"bus\":",
                            "\"via\":\"driver\""}) {
    EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
  }
}
#endif

#ifdef TLV_WIN32_BUILD_DIR
// The shipped 32-bit build under wine32: the runs over the display library
// (its USB runs need wine's HID bus, which scripts/wine32-run does not set
// up inside a testbed).
TEST(Win32Recordings, DisplayLibraryRunsReplay) {
  int replayed = 0;
  for (const std::string& name : ListRecordings()) {
    const std::string text = testing_support::ReadFile(RecordingPath(name));
    if (text.find("\"ev\":\"adl.call\"") == std::string::npos || text.find("\"ev\":\"hid.") != std::string::npos)
      continue;
    ++replayed;
    TempFolder folder;
    const std::string program = folder.copyProgram(TLV_WIN32_BUILD_DIR "/tlvisp/TlvISP.exe");
    const RunResult r = RunProgram({TLV_REPLAY, "--recorded-args", RecordingPath(name), "--", TLV_WINE32_RUN, program},
                                   LaunchOptions(folder.path()), std::string(), std::chrono::seconds(240));
    EXPECT_EQ(r.exitCode, 0) << name << "\n" << r.err;
  }
  EXPECT_GT(replayed, 0);
}
#endif

// The lines of a recording, and the index of the nth line holding needle.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0, end;
  while ((end = text.find('\n', start)) != std::string::npos) {
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

// One byte of a request changed: the replay stops at that exchange and names it.
TEST(RecordingAltered, RequestByteFailsNamingItsExchange) {
  TempFolder folder;
  const std::string program = folder.copyProgram(TLVISP_NATIVE_PROGRAM);
  std::vector<std::string> lines = Lines(testing_support::ReadFile(RecordingPath("lighting_zone_linux.jsonl")));
  int changed = 0;
  std::string number;
  for (std::string& line : lines) {
    if (line.find("\"ev\":\"hid.write\"") == std::string::npos || ++changed != 3) continue;
    number = line.substr(5, line.find(',') - 5);  // {"n":N,...
    const std::size_t at = line.find("\"data\":\"") + 8 + 2 * 4;  // the fourth byte
    line[at] = line[at] == 'f' ? '0' : 'f';
  }
  ASSERT_GE(changed, 3);
  const std::string altered = folder.write("altered.jsonl", Joined(lines));
  const RunResult r = RunReplay(altered, program, folder.path());
  EXPECT_EQ(r.exitCode, kDiverged) << r.err;
  EXPECT_NE(r.err.find("exchange " + number + " (hid.write"), std::string::npos) << r.err;
}

std::vector<std::string> FolderListing(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The event number of a recording line ({"n":N,...}).
std::string NumberOf(const std::string& line) { return line.substr(5, line.find(',') - 5); }

// Flips one byte of a hex member of a line: the byte at index of key's value.
void FlipByte(std::string& line, const std::string& key, std::size_t index) {
  const std::size_t at = line.find("\"" + key + "\":\"") + key.size() + 4 + 2 * index;
  line[at] = line[at] == '1' ? '2' : '1';
}

// A display-library run changed in one place: each change ends the replay,
// which names the exchange it concerns. The stand-in put beside the program
// goes again; the folder is left as it was.
TEST(RecordingAltered, DisplayLibraryChangesNameTheirExchange) {
  const std::vector<std::string> recorded = Lines(testing_support::ReadFile(RecordingPath("gpu_i2_standin_linux.jsonl")));
  ASSERT_FALSE(recorded.empty());
  auto isTransfer = [](const std::string& line, const char* action) {
    return line.find("\"entry\":\"ADL2_Display_WriteAndReadI2C\"") != std::string::npos &&
           line.find(action) != std::string::npos;
  };
  const struct {
    const char* what;
    std::function<std::string(std::vector<std::string>&)> alter;  // returns the exchange number
    int exitCode;
    const char* says;
  } cases[] = {
      // The third write's second data byte: the run asks something else.
      {"request byte",
       [&](std::vector<std::string>& lines) {
         int seen = 0;
         for (std::string& line : lines)
           if (isTransfer(line, "\"action\":2") && ++seen == 3) {
             FlipByte(line, "sent", 1);
             return NumberOf(line);
           }
         return std::string();
       },
       kDiverged, " (adl.call ADL2_Display_WriteAndReadI2C): the recording expected "},
      // The controller's answer printed as the flash mode: the report changes
      // right after that exchange (an ISP reply the program reads as given).
      {"reply byte",
       [&](std::vector<std::string>& lines) {
         std::string number;
         for (std::string& line : lines) {
           if (isTransfer(line, "\"action\":1")) number = NumberOf(line);
           if (line.find("Flash Mode") == std::string::npos) continue;
           for (std::string& read : lines)
             if (read.rfind("{\"n\":" + number + ",", 0) == 0) FlipByte(read, "received", 4);
           return number;
         }
         return std::string();
       },
       kOutputDiffers, " (adl.call ADL2_Display_WriteAndReadI2C)"},
      // One more transfer recorded than the run makes (the events renumbered).
      {"transfer never made",
       [&](std::vector<std::string>& lines) {
         std::size_t last = 0;
         for (std::size_t i = 0; i < lines.size(); ++i)
           if (isTransfer(lines[i], "\"action\"")) last = i;
         lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(last) + 1, lines[last]);
         for (std::size_t i = 0; i < lines.size(); ++i)
           lines[i].replace(5, lines[i].find(',') - 5, std::to_string(i));
         return NumberOf(lines[last + 1]);
       },
       kDiverged, " (adl.call ADL2_Display_WriteAndReadI2C): the recording expected it, the run ended without it"},
      // The recording ends before the run's last transfer.
      {"recording cut short",
       [&](std::vector<std::string>& lines) {
         std::size_t last = 0;
         for (std::size_t i = 0; i < lines.size(); ++i)
           if (isTransfer(lines[i], "\"action\"")) last = i;
         lines.resize(last);
         return std::string("after the last display-library call of the recording");
       },
       kDiverged, " the run called ADL2_Display_WriteAndReadI2C"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const std::string program = folder.copyProgram(TLVISP_NATIVE_PROGRAM);
    std::vector<std::string> lines = recorded;
    const std::string number = c.alter(lines);
    ASSERT_FALSE(number.empty());
    const std::string altered = folder.write("altered.jsonl", Joined(lines));
    const std::vector<std::string> before = FolderListing(folder.path());
    const RunResult r = RunReplay(altered, program, folder.path());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    const std::string named = number[0] == 'a' ? number : "exchange " + number;
    EXPECT_NE(r.err.find(named + c.says), std::string::npos) << r.err;
    EXPECT_EQ(FolderListing(folder.path()), before);
  }
}

// A display library of another origin beside the program is never replaced.
TEST(RecordingAltered, ForeignDisplayLibraryBesideTheProgramIsKept) {
  TempFolder folder;
  const std::string program = folder.copyProgram(TLVISP_NATIVE_PROGRAM);
  const std::string foreign = folder.write("libatiadlxx.so", "not ours\n");
  const RunResult r = RunReplay(RecordingPath("gpu_i2_standin_linux.jsonl"), program, folder.path());
  EXPECT_EQ(r.exitCode, kRunnerFailure) << r.err;
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  EXPECT_EQ(testing_support::ReadFile(foreign), "not ours\n");
  // Nor is the stand-in put beside anything but TlvISP (here, a shell).
  const RunResult shell =
      RunProgram({TLV_REPLAY, RecordingPath("gpu_i2_standin_linux.jsonl"), "--", folder.copyProgram("/bin/sh"), "-c",
                  "exit 0"},
                 LaunchOptions(folder.path()));
  EXPECT_EQ(shell.exitCode, kRunnerFailure) << shell.err;
  EXPECT_NE(shell.err.find("cannot find TlvISP"), std::string::npos) << shell.err;
}

// A recording is outside input: a 1 GB file is refused at once, in one line.
TEST(RecordingAltered, HugeFileIsRefusedInOneLine) {
  TempFolder folder;
  const std::string huge = folder.file("huge.jsonl");
  const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 1LL << 30), 0);
  ::close(fd);
  const RunResult r = RunProgram({TLV_REPLAY, huge, "--", "true"}, LaunchOptions(folder.path()));
  EXPECT_EQ(r.exitCode, kBadRecording);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("not a recording"), std::string::npos) << r.err;
}

// What recording does to a run: nothing that shows, except the file.
class Recording : public ::testing::Test {
 protected:
  Recording() : program_(folder_.copyProgram(TLVISP_NATIVE_PROGRAM)) {}

  RunResult Run(const std::string& record, const std::string& shellPrefix = std::string()) {
    std::vector<std::string> argv{TLV_USB_SIM, "--device", "0416:5020", "--"};
    if (shellPrefix.empty()) {
      argv.push_back(program_);
    } else {
      argv.insert(argv.end(), {"sh", "-c", shellPrefix + " exec \"$0\" \"$@\"", program_});
    }
    argv.insert(argv.end(), {"/I", "0", "/ID", "04165020", "/MODE", "1:FF:00:00"});
    std::map<std::string, std::string> env;
    if (!record.empty()) env["TLVISP_RECORD"] = record;
    return RunProgram(argv, LaunchOptions(folder_.path(), env));
  }

  std::vector<std::string> Listing() {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder_.path().c_str())) {
      while (const dirent* e = ::readdir(dir)) names.emplace_back(e->d_name);
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TempFolder folder_;
  std::string program_;
};

TEST_F(Recording, NewOwnerOnlyFileThatReplays) {
  const RunResult plain = Run("");
  const std::vector<std::string> before = Listing();
  const RunResult recorded = Run(folder_.file("run.jsonl"));
  EXPECT_EQ(recorded.exitCode, plain.exitCode);
  EXPECT_EQ(recorded.out, plain.out);
  EXPECT_EQ(recorded.err, "");
  struct stat st {};
  ASSERT_EQ(::lstat(folder_.file("run.jsonl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> after = Listing();
  after.erase(std::remove(after.begin(), after.end(), "run.jsonl"), after.end());
  EXPECT_EQ(after, before);

  const RunResult replayed = RunReplay(folder_.file("run.jsonl"), program_, folder_.path());
  EXPECT_EQ(replayed.exitCode, 0) << replayed.err;
  EXPECT_EQ(replayed.out, plain.out);
}

TEST_F(Recording, ExistingFileOrLinkIsRefusedAndTheRunGoesOn) {
  const RunResult plain = Run("");
  const std::string kept = folder_.write("kept.txt", "keep me\n");
  ASSERT_EQ(::symlink(kept.c_str(), folder_.file("link.jsonl").c_str()), 0);
  ASSERT_EQ(::symlink(folder_.file("nowhere").c_str(), folder_.file("dangling.jsonl").c_str()), 0);
  for (const std::string& target : {kept, folder_.file("link.jsonl"), folder_.file("dangling.jsonl")}) {
    const RunResult r = Run(target);
    EXPECT_EQ(r.exitCode, plain.exitCode) << target;
    EXPECT_EQ(r.out, plain.out) << target;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << target << ": " << r.err;
    EXPECT_NE(r.err.find("not recording"), std::string::npos) << r.err;
  }
  EXPECT_EQ(testing_support::ReadFile(kept), "keep me\n");
  EXPECT_NE(::access(folder_.file("nowhere").c_str(), F_OK), 0);
}

// A full disk: the recording ends with one line, the run completes as it would have.
TEST_F(Recording, FullDiskEndsTheRecordingNotTheRun) {
  const RunResult plain = Run("");
  const RunResult r = Run(folder_.file("run.jsonl"), "trap '' XFSZ; ulimit -f 1;");
  EXPECT_EQ(r.exitCode, plain.exitCode);
  EXPECT_EQ(r.out, plain.out);
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  EXPECT_NE(r.err.find("recording ended"), std::string::npos) << r.err;
}

// The display library as the run saw it: the file that loaded, the cards'
// records and each I2C transfer both ways; the run itself unchanged.
TEST_F(Recording, DisplayLibraryCallsAreRecorded) {
  const std::string library = folder_.file("libatiadlxx.so");
  ASSERT_TRUE(testing_support::WriteFile(library, testing_support::ReadFile(TLV_DISPLAY_LIBRARY)));
  const RunResult plain = RunProgram({program_, "/I", "2"}, LaunchOptions(folder_.path()));
  const RunResult recorded =
      RunProgram({program_, "/I", "2"}, LaunchOptions(folder_.path(), {{"TLVISP_RECORD", folder_.file("gpu.jsonl")}}));
  EXPECT_EQ(recorded.exitCode, plain.exitCode);
  EXPECT_EQ(recorded.out, plain.out);
  EXPECT_EQ(recorded.err, "");
  const std::string text = testing_support::ReadFile(folder_.file("gpu.jsonl"));
  EXPECT_NE(text.find("\"ev\":\"adl.load\",\"file\":\"" + library + "\",\"result\":true"), std::string::npos) << text;
  EXPECT_NE(text.find("\"entry\":\"ADL2_Adapter_AdapterInfo_Get\""), std::string::npos);
  // A read of the controller's reply on line 1 at the controller's address.
  EXPECT_NE(text.find("\"entry\":\"ADL2_Display_WriteAndReadI2C\",\"adapter\":0,\"line\":1,\"address\":108"),
            std::string::npos);
  EXPECT_NE(text.find("\"received\":\""), std::string::npos);
}

}  // namespace
