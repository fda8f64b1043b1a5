#include "transport/hid_io.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_hid.h"

namespace {

using hidtest::FakeHid;

const char* const kPathA = "\\\\?\\hid#vid_0416&pid_3f00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char* const kPathB = "\\\\?\\hid#vid_0416&pid_3f00#7&5e6f7a8b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";
const char* const kMouse = "\\\\?\\hid#vid_845e&pid_0001#1&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

std::vector<std::uint8_t> Report(std::uint8_t tag) {
  std::vector<std::uint8_t> r(65, 0);
  r[1] = tag;
  return r;
}

class HidIOTest : public ::testing::Test {
 protected:
  FakeHid hid;
  platform::ScopedHidOverride override_{hid};
};

TEST_F(HidIOTest, ListsEveryMatchInEnumerationOrderAndUsesTheFirst) {
  hid.Add(kMouse, 0x845E, 0x3F00);  // right product, wrong vendor
  hid.Add(kPathA, 0x0416, 0x3F00);
  hid.Add("other", 0x0416, 0x1111);  // right vendor, wrong product
  hid.Add(kPathB, 0x0416, 0x3F00);
  hid.replies[kPathA].push_back(Report(0xA1));
  hid.replies[kPathB].push_back(Report(0xB1));

  CHidIO io;
  ASSERT_TRUE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  EXPECT_EQ(io.DevicePaths(), (std::vector<std::string>{kPathA, kPathB}));
  EXPECT_EQ(io.CurrentIndex(), 0u);
  EXPECT_FALSE(io.SeparateHandles());
  // One read/write handle per device.
  ASSERT_EQ(hid.opened.size(), 2u);
  EXPECT_TRUE(hid.opened[0]->read && hid.opened[0]->write);
  EXPECT_EQ(hid.opened[0]->path, kPathA);

  const auto out = Report(0x42);
  std::uint32_t n = 99;
  ASSERT_TRUE(io.Write(out.data(), 65, &n, 5000));
  EXPECT_EQ(n, 65u);
  std::uint8_t in[65] = {};
  ASSERT_TRUE(io.Read(in, sizeof in, &n, 500));
  EXPECT_EQ(n, 65u);
  EXPECT_EQ(in[1], 0xA1);

  const auto a = hid.On(kPathA)[0];
  const auto b = hid.On(kPathB)[0];
  ASSERT_EQ(a->writes.size(), 1u);
  EXPECT_EQ(a->writes[0], out);  // passed through unchanged, report ID included
  EXPECT_EQ(a->timeouts, (std::vector<std::uint32_t>{5000, 500}));
  EXPECT_TRUE(b->writes.empty());
  EXPECT_EQ(b->reads, 0);

  // The share area follows the current device.
  EXPECT_TRUE(io.Share().IsMapped());
  EXPECT_EQ(std::string(io.Share().Name()),
            "____hid_vid_0416_pid_3f00_7_1a2b3c4d_0_0000__4d1e55b2_f16f_11cf_88cb_001111000030_"
            "-12d3688b-44c0-412a-85dd-5ebcfea9f503");
}

TEST_F(HidIOTest, SeparateHandlesReadAndWriteThroughTheirOwnHandle) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  hid.replies[kPathA].push_back(Report(7));
  CHidIO io;
  ASSERT_TRUE(io.Open(true, 0x0416, 0x3F00, 0, 0));
  EXPECT_TRUE(io.SeparateHandles());
  ASSERT_EQ(hid.opened.size(), 2u);
  const auto r = hid.opened[0];
  const auto w = hid.opened[1];
  EXPECT_TRUE(r->read && !r->write);
  EXPECT_TRUE(!w->read && w->write);

  const auto out = Report(1);
  ASSERT_TRUE(io.Write(out.data(), 65, nullptr, 500));  // no count requested
  std::uint8_t in[65];
  ASSERT_TRUE(io.Read(in, 65, nullptr, 500));
  EXPECT_EQ(w->writes.size(), 1u);
  EXPECT_EQ(r->reads, 1);
  EXPECT_EQ(w->reads, 0);

  io.Close();
  // Both handles cancelled once and closed.
  EXPECT_EQ(r->cancels, 1);
  EXPECT_EQ(w->cancels, 1);
  EXPECT_TRUE(r->destroyed && w->destroyed);
}

TEST_F(HidIOTest, ProductIdSlotsMatchExactlyAndSpareZeroSlotsMatchProductZero) {
  struct Case {
    std::uint16_t vid, pid;  // the present device
    std::uint16_t wantVid, p1, p2, p3;
    bool matches;
  };
  const Case cases[] = {
      {0x0416, 0x3F00, 0x0416, 0x3F00, 0, 0, true},
      {0x0416, 0xA316, 0x0416, 0x1234, 0x5678, 0xA316, true},  // third slot
      {0x0416, 0x5678, 0x0416, 0x1234, 0x5678, 0xA316, true},  // second slot
      {0x0416, 0x0000, 0x0416, 0x3F00, 0, 0, true},            // product 0 meets a spare slot
      {0x0416, 0x0000, 0x0416, 0x3F00, 0x1, 0x2, false},       // no slot left at 0
      {0x0417, 0x3F00, 0x0416, 0x3F00, 0, 0, false},           // vendor differs
      {0x0416, 0x3F01, 0x0416, 0x3F00, 0, 0, false},
  };
  for (const Case& c : cases) {
    FakeHid local;
    platform::ScopedHidOverride scoped(local);
    local.Add(kPathA, c.vid, c.pid);
    CHidIO io;
    EXPECT_EQ(io.Open(false, c.wantVid, c.p1, c.p2, c.p3), c.matches)
        << std::hex << c.vid << ":" << c.pid << " wanted " << c.wantVid << ":" << c.p1 << "/" << c.p2 << "/" << c.p3;
    EXPECT_EQ(io.DeviceCount(), c.matches ? 1u : 0u);
    EXPECT_EQ(local.openCalls, c.matches ? 1 : 0);
  }
}

// Windows opens keyboard and mouse collections for itself alone: a device
// with the controller's IDs that lists one first must not end up current.
TEST_F(HidIOTest, CollectionsThatAreNotTheControllersAreSkippedForTheNext) {
  struct Case {
    const char* name;
    std::uint16_t firstUsagePage;
    bool firstOpens;
    bool separate;
  };
  const Case cases[] = {
      {"keyboard collection, held by the system", 0x0001, false, false},
      {"mouse collection that opens all the same", 0x0001, true, false},
      {"consumer-control collection", 0x000C, true, true},
      {"vendor collection whose handle fails", 0xFF00, false, false},
      {"vendor collection whose handles fail, separate", 0xFFA0, false, true},
      {"collection the system does not describe, handle fails", 0x0000, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHid local;
    platform::ScopedHidOverride scoped(local);
    local.devices.push_back({kPathA, 0x0416, 0x3F00, c.firstUsagePage});
    local.devices.push_back({kPathB, 0x0416, 0x3F00, 0xFF00});
    if (!c.firstOpens) local.unopenable.insert(kPathA);
    CHidIO io;
    ASSERT_TRUE(io.Open(c.separate, 0x0416, 0x3F00, 0, 0));
    ASSERT_EQ(io.DeviceCount(), 1u);
    EXPECT_TRUE(io.HasReadHandle(0));
    EXPECT_TRUE(io.HasWriteHandle(0));
    std::uint8_t report[65] = {0x00, 0x42};
    std::uint32_t n = 0;
    EXPECT_TRUE(io.Write(report, 65, &n, 500));
    EXPECT_EQ(n, 65u);
    ASSERT_EQ(local.On(kPathB).empty(), false);
    EXPECT_EQ(local.On(kPathB).back()->writes.size(), 1u) << "the report went to the vendor collection";
    for (const auto& log : local.On(kPathA)) EXPECT_TRUE(log->writes.empty());
  }
}

TEST_F(HidIOTest, MatchWhoseDataHandleFailsIsNotFound) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  hid.unopenable.insert(kPathA);
  CHidIO io;
  EXPECT_FALSE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  EXPECT_EQ(io.DeviceCount(), 0u);
  EXPECT_FALSE(io.HasReadHandle(0));

  std::uint8_t buf[65] = {};
  std::uint32_t n = 1234;
  EXPECT_FALSE(io.Write(buf, 65, &n, 500));
  EXPECT_EQ(n, 0u);
  n = 1234;
  EXPECT_FALSE(io.Read(buf, 65, &n, 500));
  EXPECT_EQ(n, 0u);
  io.Close();  // nothing to cancel or close
  EXPECT_EQ(io.DeviceCount(), 0u);
}

TEST_F(HidIOTest, FailedTransfersLeaveTheByteCountZero) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  CHidIO io;
  ASSERT_TRUE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  std::uint8_t buf[65] = {};
  std::uint32_t n = 77;
  EXPECT_FALSE(io.Read(buf, 65, &n, 500));  // device answers nothing
  EXPECT_EQ(n, 0u);
  hid.failWrites = true;
  n = 77;
  EXPECT_FALSE(io.Write(buf, 65, &n, 500));
  EXPECT_EQ(n, 0u);
  // A later answer is read normally.
  hid.replies[kPathA].push_back({0, 9, 8});
  n = 77;
  ASSERT_TRUE(io.Read(buf, 65, &n, 500));
  EXPECT_EQ(n, 3u);  // a short report reports its own length
  EXPECT_EQ(buf[1], 9);
}

TEST_F(HidIOTest, CloseCancelsClosesEmptiesAndLaterCallsNeverReachTheBackend) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  hid.Add(kPathB, 0x0416, 0x3F00);
  CHidIO io;
  ASSERT_TRUE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  EXPECT_EQ(io.SelectDevice(1), 0u);
  io.Close();
  EXPECT_EQ(io.DeviceCount(), 0u);
  EXPECT_EQ(io.CurrentIndex(), 1u);  // kept
  for (const auto& log : hid.opened) {
    EXPECT_EQ(log->cancels, 1) << log->path;  // shared handle: cancelled once
    EXPECT_TRUE(log->destroyed);
  }
  EXPECT_TRUE(io.Share().IsMapped());  // stays until the next selection

  const int calls = hid.Calls();
  std::uint8_t buf[65] = {};
  std::uint32_t n = 5;
  EXPECT_FALSE(io.Write(buf, 65, &n, 500));
  EXPECT_EQ(n, 0u);
  EXPECT_FALSE(io.Read(buf, 65, &n, 500));
  EXPECT_EQ(hid.Calls(), calls);
  for (const auto& log : hid.opened) EXPECT_TRUE(log->timeouts.empty());

  // Open works again after Close and starts from index 0.
  ASSERT_TRUE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  EXPECT_EQ(io.CurrentIndex(), 0u);
  EXPECT_EQ(io.DeviceCount(), 2u);
}

TEST_F(HidIOTest, SelectDeviceSwitchesTransfersAndShareArea) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  hid.Add(kPathB, 0x0416, 0x3F00);
  CHidIO io;
  ASSERT_TRUE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  EXPECT_EQ(io.SelectDevice(1), 0u);
  EXPECT_EQ(std::string(io.Share().Name()),
            "____hid_vid_0416_pid_3f00_7_5e6f7a8b_0_0000__4d1e55b2_f16f_11cf_88cb_001111000030_"
            "-12d3688b-44c0-412a-85dd-5ebcfea9f503");
  std::uint8_t buf[65] = {};
  ASSERT_TRUE(io.Write(buf, 65, nullptr, 500));
  EXPECT_EQ(hid.On(kPathB)[0]->writes.size(), 1u);
  EXPECT_TRUE(hid.On(kPathA)[0]->writes.empty());

  // Out of range: detached, transfers fail.
  EXPECT_EQ(io.SelectDevice(2), 1u);
  EXPECT_FALSE(io.Share().IsMapped());
  EXPECT_FALSE(io.Write(buf, 65, nullptr, 500));
  EXPECT_EQ(io.SelectDevice(0), 2u);
  EXPECT_TRUE(io.Share().IsMapped());
}

TEST_F(HidIOTest, NothingFoundWhenTheLibraryIsMissingOrEnumerationFails) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  hid.available = false;
  CHidIO io;
  EXPECT_FALSE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  EXPECT_EQ(hid.enumerateCalls, 0);
  EXPECT_EQ(io.DeviceCount(), 0u);

  hid.available = true;
  hid.enumerateFails = true;
  EXPECT_FALSE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  EXPECT_EQ(io.DeviceCount(), 0u);
  EXPECT_EQ(hid.openCalls, 0);
}

TEST_F(HidIOTest, ReopenDropsTheEarlierListAndItsHandles) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  hid.Add(kPathB, 0x0416, 0xA316);
  CHidIO io;
  ASSERT_TRUE(io.Open(false, 0x0416, 0x3F00, 0, 0));
  ASSERT_TRUE(io.Open(true, 0x0416, 0xA316, 0, 0));
  EXPECT_EQ(io.DevicePaths(), (std::vector<std::string>{kPathB}));
  EXPECT_TRUE(hid.On(kPathA)[0]->destroyed);
  EXPECT_FALSE(io.Open(false, 0x1234, 0x5678, 0, 0));
  EXPECT_EQ(io.DeviceCount(), 0u);
  EXPECT_FALSE(io.Share().IsMapped());
}

TEST_F(HidIOTest, DestroyingANeverOpenedTransportTouchesNoDevice) {
  {
    CHidIO io;
    EXPECT_EQ(io.DeviceCount(), 0u);
    EXPECT_EQ(io.CurrentIndex(), 0u);
    EXPECT_TRUE(io.SeparateHandles());
    EXPECT_FALSE(io.Share().IsMapped());
    std::uint8_t buf[4] = {};
    EXPECT_FALSE(io.Read(buf, 4, nullptr, 10));
  }
  EXPECT_EQ(hid.Calls(), 0);
}

TEST_F(HidIOTest, DestroyingAnOpenTransportCancelsAndClosesItsHandles) {
  hid.Add(kPathA, 0x0416, 0x3F00);
  {
    CHidIO io;
    ASSERT_TRUE(io.Open(true, 0x0416, 0x3F00, 0, 0));
  }
  ASSERT_EQ(hid.opened.size(), 2u);
  for (const auto& log : hid.opened) {
    EXPECT_EQ(log->cancels, 1);
    EXPECT_TRUE(log->destroyed);
  }
}

TEST(HidIOBaseName, EveryNonAlphanumericCharacterBecomesAnUnderscore) {
  struct Case {
    const char* path;
    const char* base;
  };
  const Case cases[] = {
      {"\\\\?\\hid#vid_0416&pid_3f00#7&1A2b&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}",
       "____hid_vid_0416_pid_3f00_7_1A2b_0_0000__4d1e55b2_f16f_11cf_88cb_001111000030_"},
      {"/dev/hidraw0", "_dev_hidraw0"},
      {"", ""},
      {"AZaz09", "AZaz09"},
      {"a b.c:d\xC3\xA9", "a_b_c_d__"},  // each byte of a non-ASCII character
  };
  for (const Case& c : cases) EXPECT_EQ(CHidIO::BaseNameFromPath(c.path), c.base) << c.path;
}

}  // namespace
