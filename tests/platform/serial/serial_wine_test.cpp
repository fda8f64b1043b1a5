// The Windows serial backend under wine64 on a real COM port: a COM name in
// the wine prefix mapped to the slave side of a pseudo-terminal, the test
// playing the device on the master side while uart_wine_helper.exe drives
// CUartIO.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "pty_pair.h"
#include "temp_folder.h"
#include "text.h"

namespace {

using testing_support::PtyPair;

using testing_support::WinePrefix;

std::vector<std::uint8_t> Pattern(std::uint8_t tag, std::size_t n = 64) {
  std::vector<std::uint8_t> p(n);
  for (std::size_t i = 0; i < n; ++i) p[i] = static_cast<std::uint8_t>(tag + i);
  return p;
}

// Answers packet tag with the pattern tag + 0x80; tag 2 gets only 10 bytes,
// tag 3 is followed by 5 stale bytes.
class Device {
 public:
  explicit Device(PtyPair& pty) : pty_(pty), thread_([this] { Serve(); }) {}
  ~Device() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Serve() {
    while (!stop_) {
      const std::vector<std::uint8_t> packet = pty_.DeviceReceives(64, 100);
      if (packet.size() < 64) continue;  // nothing yet (a partial packet is never sent here)
      const std::uint8_t tag = packet[0];
      std::vector<std::uint8_t> answer = Pattern(static_cast<std::uint8_t>(tag + 0x80));
      if (tag == 2) answer.resize(10);
      pty_.DeviceSends(answer);
      if (tag == 3) pty_.DeviceSends({0xEE, 0xEE, 0xEE, 0xEE, 0xEE});
    }
  }

  PtyPair& pty_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(SerialWine, ComPortMappedToAPseudoTerminal) {
  const std::string helper = TLV_UART_WINE_HELPER;
  ASSERT_TRUE(testing_support::Exists(helper)) << "not built: " << helper;
  testing_support::TempFolder folder;
  // The first run makes the prefix (and its dosdevices folder) when missing.
  ASSERT_EQ(testing_support::RunProgram(testing_support::ProgramCommand(helper), folder.path()).exitCode, 2);

  PtyPair pty;
  ASSERT_TRUE(pty.Valid());
  const int number = 100 + static_cast<int>(getpid() % 150);
  const std::string link = WinePrefix() + "/dosdevices/com" + std::to_string(number);
  unlink(link.c_str());
  ASSERT_EQ(symlink(pty.SlavePath().c_str(), link.c_str()), 0) << link;

  testing_support::RunResult r;
  {
    Device device(pty);
    r = testing_support::RunProgram(testing_support::ProgramCommand(helper, {"COM" + std::to_string(number)}), {folder.path()});
  }
  unlink(link.c_str());
  EXPECT_EQ(r.exitCode, 0);
  // A read that succeeds is 1 (complete at once) or 3 (completed while
  // waiting), depending on who was first.
  const std::string out = std::regex_replace(testing_support::NormalizeNewlines(r.out), std::regex("^read (\\d) [13] ", std::regex::ECMAScript | std::regex::multiline), "read $1 ok ");
  EXPECT_EQ(out,
            "open 1\n"
            "reopen 1\n"
            "write 1 1 64\n"
            "read 1 ok 64 answer\n"
            "write 2 1 64\n"
            "read 2 0 0 other\n"  // 10 of 64 bytes when the 500 ms ran out
            "write 3 1 64\n"
            "read 3 ok 64 answer\n"
            "write 4 1 64\n"
            "read 4 ok 64 answer\n"  // the stale bytes were purged before the write
            "open missing 0\n");
}

}  // namespace
