#include "platform/sync.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "child_process.h"
#include "sync_cleanup.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include <fstream>
#endif

namespace {

using platform::NamedMutex;
using platform::SharedMemory;
using platform::WaitResult;
using testing_support::ChildProcess;
using testing_support::SiblingProgram;

// Removes the lock files of every name the tests made.
testing_support::SyncNameCleanup g_cleanup;

// A name no other run uses, in the form the program's own names take.
std::string UniqueName(const char* what) {
  std::random_device rd;
  const std::uint64_t r = (static_cast<std::uint64_t>(rd()) << 32) | rd();
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%016llx", static_cast<unsigned long long>(r));
  std::string name = std::string("Global\\tlv-test-") + what + "-" + buffer;
  g_cleanup.Add(name);
  return name;
}

std::string Helper() { return SiblingProgram("sync_helper"); }

long ElapsedMs(std::chrono::steady_clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Starts a helper that owns the mutex.
void StartHolder(ChildProcess& holder, const std::string& name) {
  ASSERT_TRUE(holder.Start({Helper(), "hold", name}));
  ASSERT_EQ(holder.ReadLine(), "existed=0");
  ASSERT_EQ(holder.ReadLine().rfind("wait=Acquired", 0), 0u);
}

std::string TryFromOtherProcess(const std::string& name, int ms) {
  ChildProcess child;
  if (!child.Start({Helper(), "try", name, std::to_string(ms)})) return "start failed";
  child.ReadLine();  // existed=
  const std::string result = child.ReadLine();
  child.Wait();
  return result.substr(0, result.find(' '));
}

TEST(NamedMutexTest, SecondProcessTimesOutThenGetsAbandonedMutexOfKilledHolder) {
  const std::string name = UniqueName("mutex");
  ChildProcess holder;
  StartHolder(holder, name);

  bool existed = false;
  auto mutex = NamedMutex::Create(name, &existed);
  ASSERT_TRUE(mutex);
  EXPECT_TRUE(existed);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(mutex->Wait(1000), WaitResult::TimedOut);
  const long waited = ElapsedMs(start);
  EXPECT_GE(waited, 950);
  EXPECT_LT(waited, 5000);

  holder.Kill();
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(mutex->Wait(5000), WaitResult::Abandoned);
  EXPECT_LT(ElapsedMs(start), 4000);
  // Abandoned still means owned: the next process is kept out.
  EXPECT_EQ(TryFromOtherProcess(name, 0), "wait=TimedOut");
  EXPECT_TRUE(mutex->Release());
  EXPECT_FALSE(mutex->Release());
  EXPECT_EQ(TryFromOtherProcess(name, 0), "wait=Acquired");
}

TEST(NamedMutexTest, ReleasedMutexPassesToTheNextWaiter) {
  const std::string name = UniqueName("mutex");
  ChildProcess holder;
  StartHolder(holder, name);
  auto mutex = NamedMutex::Create(name, nullptr);
  ASSERT_TRUE(mutex);

  ASSERT_TRUE(holder.WriteLine("release"));
  EXPECT_EQ(holder.ReadLine(), "released=1");
  EXPECT_EQ(mutex->Wait(2000), WaitResult::Acquired);
  holder.CloseInput();
  EXPECT_EQ(holder.Wait(), 0);
  EXPECT_TRUE(mutex->Release());
}

TEST(NamedMutexTest, OwnerMayWaitAgainAndMustReleaseAsOften) {
  const std::string name = UniqueName("mutex");
  auto mutex = NamedMutex::Create(name, nullptr);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(mutex->Release()) << "not owned yet";
  EXPECT_EQ(mutex->Wait(0), WaitResult::Acquired);
  EXPECT_EQ(mutex->Wait(0), WaitResult::Acquired);
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(TryFromOtherProcess(name, 0), "wait=TimedOut");
  EXPECT_TRUE(mutex->Release());
  EXPECT_EQ(TryFromOtherProcess(name, 200), "wait=Acquired");
  EXPECT_FALSE(mutex->Release());
}

TEST(NamedMutexTest, ExistsOnlyWhileSomeHandleIsOpen) {
  const std::string name = UniqueName("mutex");
  EXPECT_FALSE(NamedMutex::Open(name));
  bool existed = true;
  auto first = NamedMutex::Create(name, &existed);
  ASSERT_TRUE(first);
  EXPECT_FALSE(existed);
  auto opened = NamedMutex::Open(name);
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->Wait(0), WaitResult::Acquired);
  EXPECT_TRUE(opened->Release());
  first.reset();
  opened.reset();
  EXPECT_FALSE(NamedMutex::Open(name));
  auto again = NamedMutex::Create(name, &existed);
  ASSERT_TRUE(again);
  EXPECT_FALSE(existed);
}

TEST(NamedMutexTest, MutexOfAKilledHolderWithNoOtherHandleStartsAfresh) {
  const std::string name = UniqueName("mutex");
  {
    ChildProcess holder;
    StartHolder(holder, name);
    holder.Kill();
    holder.Wait();
  }
  bool existed = true;
  auto mutex = NamedMutex::Create(name, &existed);
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(existed);
  EXPECT_EQ(mutex->Wait(0), WaitResult::Acquired);
  EXPECT_TRUE(mutex->Release());
}

TEST(SharedMemoryTest, SecondProcessSeesTheMappingAndItsData) {
  const std::string name = UniqueName("map");
  bool existed = true;
  auto shm = SharedMemory::CreateOrOpen(name, 4, &existed);
  ASSERT_TRUE(shm);
  EXPECT_FALSE(existed);
  ASSERT_EQ(shm->Size(), 4u);
  std::uint32_t value = 0xFFFFFFFF;
  std::memcpy(&value, shm->View(), 4);
  EXPECT_EQ(value, 0u) << "a new mapping is zero-filled";
  value = 0x11223344;
  std::memcpy(shm->View(), &value, 4);
  EXPECT_TRUE(shm->Flush());

  ChildProcess child;
  ASSERT_TRUE(child.Start({Helper(), "shm", name, "0xAABBCCDD"}));
  EXPECT_EQ(child.ReadLine(), "existed=1 value=" + std::to_string(0x11223344u));
  EXPECT_EQ(child.ReadLine(), "flushed=1");
  std::memcpy(&value, shm->View(), 4);
  EXPECT_EQ(value, 0xAABBCCDDu);
  child.CloseInput();
  EXPECT_EQ(child.Wait(), 0);

  // Once the last handle is gone the next creator gets a fresh mapping.
  shm.reset();
  shm = SharedMemory::CreateOrOpen(name, 4, &existed);
  ASSERT_TRUE(shm);
  EXPECT_FALSE(existed);
  std::memcpy(&value, shm->View(), 4);
  EXPECT_EQ(value, 0u);
}

TEST(SharedMemoryTest, OpenedByAnotherProcessFirstCountsAsExisting) {
  const std::string name = UniqueName("map");
  ChildProcess child;
  ASSERT_TRUE(child.Start({Helper(), "shm", name, "7"}));
  EXPECT_EQ(child.ReadLine(), "existed=0 value=0");
  EXPECT_EQ(child.ReadLine(), "flushed=1");
  bool existed = false;
  auto shm = SharedMemory::CreateOrOpen(name, 4, &existed);
  ASSERT_TRUE(shm);
  EXPECT_TRUE(existed);
  std::uint32_t value = 0;
  std::memcpy(&value, shm->View(), 4);
  EXPECT_EQ(value, 7u);
}

#ifndef _WIN32
// A run ended by a termination signal drops the mappings only it held, as
// Windows does when a process ends; one another process holds stays.
TEST(SharedMemoryTest, TerminationSignalDropsTheMappingsNoOneElseHolds) {
  for (const bool alsoHeldHere : {false, true}) {
    SCOPED_TRACE(alsoHeldHere ? "held here too" : "held by the ended process alone");
    const std::string name = UniqueName("map");
    const std::string object = "/dev/shm/tlv-" + platform::MangleSyncObjectName(name);
    std::unique_ptr<SharedMemory> here;
    if (alsoHeldHere) {
      here = SharedMemory::CreateOrOpen(name, 4, nullptr);
      ASSERT_TRUE(here);
    }
    ChildProcess child;
    ASSERT_TRUE(child.Start({Helper(), "shm", name, "9", "term"}));
    EXPECT_EQ(child.ReadLine().rfind("existed=", 0), 0u);
    EXPECT_EQ(child.ReadLine(), "flushed=1");
    ASSERT_EQ(::access(object.c_str(), F_OK), 0);
    child.Signal(SIGTERM);
    EXPECT_EQ(child.Wait(), 128 + SIGTERM);
    EXPECT_EQ(::access(object.c_str(), F_OK) == 0, alsoHeldHere) << object;
    if (here) {
      std::uint32_t value = 0;
      std::memcpy(&value, here->View(), 4);
      EXPECT_EQ(value, 9u);
    }
  }
}
#endif

TEST(SharedMemoryTest, ZeroSizeIsRefused) {
  bool existed = true;
  EXPECT_FALSE(SharedMemory::CreateOrOpen(UniqueName("map"), 0, &existed));
  EXPECT_FALSE(existed);
}

TEST(SyncNameTest, MangledNamesAreSafeFileNames) {
  struct Case {
    std::string name;
    std::string expected;
  };
  const Case cases[] = {
      {"Global\\62E02173-24E1-421D-A0C0-D9EBC7F56EE6", "Global_62E02173-24E1-421D-A0C0-D9EBC7F56EE6"},
      {"../../etc/passwd", "______etc_passwd"},
      {"a/b\\c:d.e f", "a_b_c_d_e_f"},
      {std::string("x\0y", 3) + "\xC3\xA9", "x_y__"},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::MangleSyncObjectName(c.name), c.expected) << c.name;

  const std::string prefix(300, 'p');
  const std::string a = platform::MangleSyncObjectName(prefix + "a");
  const std::string b = platform::MangleSyncObjectName(prefix + "b");
  EXPECT_LE(a.size(), 200u);
  EXPECT_NE(a, b) << "long names keep apart through their hash";
}

#ifndef _WIN32
TEST(SyncNameTest, LockFileStaysInTheLockFolder) {
  const std::string unique = UniqueName("path");
  const std::string name = "/../../" + unique;
  g_cleanup.Add(name);  // the name the lock file is made from
  auto mutex = NamedMutex::Create(name, nullptr);
  ASSERT_TRUE(mutex);
  const std::string file = "tlv-" + platform::MangleSyncObjectName(name) + ".lock";
  const bool inRunLock = ::access(("/run/lock/" + file).c_str(), F_OK) == 0;
  const bool inTmp = ::access(("/tmp/" + file).c_str(), F_OK) == 0;
  EXPECT_TRUE(inRunLock || inTmp);
}
#endif

}  // namespace
