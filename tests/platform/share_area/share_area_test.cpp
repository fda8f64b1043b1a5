#include "transport/share_area.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "sync_cleanup.h"

namespace {

using testing_support::ChildProcess;

// Command line for share_area_peer (built beside the test program) with args.
std::vector<std::string> PeerCommand(const std::vector<std::string>& args) {
  std::vector<std::string> command{testing_support::SiblingProgram("share_area_peer")};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

// Runs the peer to its end and returns its first output line.
std::string RunPeer(const std::vector<std::string>& args) {
  ChildProcess peer;
  if (!peer.Start(PeerCommand(args))) return "<not started>";
  std::string line = peer.ReadLine();
  const int code = peer.Wait();
  if (code != 0) line += " <exit " + std::to_string(code) + ">";
  return line;
}

const char kMapSuffix[] = "-12d3688b-44c0-412a-85dd-5ebcfea9f503";
const char kMutexSuffix[] = "-5004780a-b256-43f3-88f5-1c1a798e40b3";

// Removes the lock files of every base the tests made.
testing_support::SyncNameCleanup g_cleanup;

// A base name no other run uses, shaped like a mangled device path.
std::string UniqueBase() {
  static std::mt19937_64 rng(std::random_device{}() ^
                             static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  const std::string base = "____hid_vid_0416_pid_3f00_test_" + std::to_string(rng());
  ShareArea<CHidShare> area;
  area.SetName(base.c_str());
  g_cleanup.Add(area.Name());
  g_cleanup.Add(area.Lock().Name());
  return base;
}

std::string Hex(const CHidShare* data) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t b : data->bytes) {
    s += digits[b >> 4];
    s += digits[b & 15];
  }
  return s;
}

TEST(ShareAreaProcesses, OnlyTheCreatingProcessZeroesTheArea) {
  const std::string base = UniqueBase();
  ShareArea<CHidShare> area;
  area.SetName(base.c_str());
  area.Open();
  ASSERT_TRUE(area.IsMapped());
  EXPECT_FALSE(area.Lock().IsLocked());  // Open holds the lock only while it works

  CHidShare* data = area.LockData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(Hex(data), "00000000");
  data->bytes[0] = 0xDE;
  data->bytes[1] = 0xAD;
  data->bytes[2] = 0xBE;
  data->bytes[3] = 0xEF;
  area.Unlock();

  // A second process opening while this one holds the mapping sees the data.
  EXPECT_EQ(RunPeer({base, "read"}), "deadbeef");
  EXPECT_EQ(RunPeer({base, "write", "01020304"}), "01020304");
  data = area.LockData();
  EXPECT_EQ(Hex(data), "01020304");
  area.Unlock();

  // Once the last holder closes it, the next opener creates it afresh.
  area.Close();
  EXPECT_FALSE(area.IsMapped());
  EXPECT_FALSE(area.Lock().HasHandle());
  EXPECT_EQ(RunPeer({base, "read"}), "00000000");
}

TEST(ShareAreaProcesses, TheNamedLockExcludesOtherProcesses) {
  const std::string base = UniqueBase();
  COneInstance2 lock;
  lock.SetName(base.c_str());
  lock.TryLock(0);
  ASSERT_TRUE(lock.IsLocked());
  EXPECT_EQ(RunPeer({base, "trylock", "50"}), "busy");
  lock.Unlock();
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_FALSE(lock.HasHandle());
  EXPECT_EQ(RunPeer({base, "trylock", "0"}), "locked");

  // Held elsewhere: TryLock gives up after its limit and keeps no handle.
  ChildProcess holder;
  ASSERT_TRUE(holder.Start(PeerCommand({base, "hold"})));
  ASSERT_EQ(holder.ReadLine(), "held");
  lock.TryLock(50);
  EXPECT_FALSE(lock.IsLocked());
  EXPECT_FALSE(lock.HasHandle());
  holder.WriteLine("go");
  EXPECT_EQ(holder.Wait(), 0);
  lock.TryLock(5000);
  EXPECT_TRUE(lock.IsLocked());
  lock.Unlock();
}

TEST(ShareAreaProcesses, AnAbandonedMutexCountsAsAcquiredAndIsReleasedOnce) {
  const std::string base = UniqueBase();
  // Our handle keeps the mutex in existence while its holder dies.
  COneInstance2 lock;
  lock.SetName(base.c_str());
  ASSERT_TRUE(lock.Create());
  ASSERT_EQ(RunPeer({base, "die-locked"}), "held");
  EXPECT_EQ(lock.Wait(5000), COneInstance2::WaitStatus::Abandoned);
  EXPECT_EQ(lock.LockCount(), 1u);
  EXPECT_NO_THROW(lock.Release());
  EXPECT_FALSE(lock.IsLocked());
  // Really released: another process gets it at once.
  EXPECT_EQ(RunPeer({base, "trylock", "0"}), "locked");
  lock.Close();
}

TEST(ShareAreaLock, DataNeedsTheLockAndLocksBalance) {
  const std::string base = UniqueBase();
  ShareArea<CHidShare> area;
  area.SetName(base.c_str());
  try {
    area.Data();
    ADD_FAILURE() << "Data without the lock must throw";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "share area not locked");
  }
  area.Open();
  EXPECT_THROW(area.Data(), std::runtime_error);

  CHidShare* first = area.LockData();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(area.Data(), first);
  EXPECT_EQ(area.LockData(), first);  // a second acquisition by the holder
  EXPECT_EQ(area.Lock().LockCount(), 2u);
  area.Unlock();
  EXPECT_EQ(area.Data(), first);  // still held once
  area.Unlock();
  EXPECT_EQ(area.Lock().LockCount(), 0u);
  EXPECT_THROW(area.Data(), std::runtime_error);
  EXPECT_NO_THROW(area.Unlock());  // nothing held: nothing released
  // Balanced: another process can take the lock.
  EXPECT_EQ(RunPeer({base, "trylock", "0"}), "locked");
}

TEST(ShareAreaLock, ARefusedReleaseThrowsAndAMissingHandleResetsTheCount) {
  const std::string base = UniqueBase();
  {
    COneInstance2 lock;
    lock.SetName(base.c_str());
    ASSERT_TRUE(lock.Create());
    ASSERT_EQ(lock.Wait(0), COneInstance2::WaitStatus::Acquired);
    lock.Close();  // handle gone while the count says owned
    try {
      lock.Release();
      ADD_FAILURE() << "release without a handle must throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "ReleaseMutex(m_hMutexOneInstance)");
    }
    EXPECT_FALSE(lock.IsLocked());
    EXPECT_EQ(lock.Wait(0), COneInstance2::WaitStatus::NoHandle);
  }
  {
    // Destroying a lock whose release is refused must not throw.
    const std::string other = UniqueBase();
    COneInstance2 lock;
    lock.SetName(other.c_str());
    ASSERT_TRUE(lock.Create());
    ASSERT_EQ(lock.Wait(0), COneInstance2::WaitStatus::Acquired);
    lock.Close();
  }
}

TEST(ShareAreaNames, NamesAreBuiltFromTheBaseAndBoundedTo255Characters) {
  struct Case {
    std::string base;
  };
  const Case cases[] = {{"____hid_vid_0416_pid_3f00_"}, {""}, {std::string(200, 'a')}, {std::string(300, 'b')}};
  for (const Case& c : cases) {
    ShareArea<CHidShare> area;
    area.SetName(c.base.c_str());
    const std::string mapName = area.Name();
    const std::string mutexName = area.Lock().Name();
    EXPECT_EQ(mapName, (c.base + kMapSuffix).substr(0, 255)) << c.base.size();
    EXPECT_EQ(mutexName, (c.base + kMutexSuffix).substr(0, 255)) << c.base.size();
  }
  // Renaming replaces the whole earlier name.
  COneInstance2 lock;
  lock.SetName(std::string(250, 'x').c_str());
  lock.SetName("y");
  EXPECT_EQ(std::string(lock.Name()), std::string("y") + kMutexSuffix);
}

}  // namespace
