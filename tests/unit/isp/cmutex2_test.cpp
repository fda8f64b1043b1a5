#include "isp/cmutex2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

TEST(CMutex2Test, RecursiveForItsOwnerExclusiveForOthers) {
  CMutex2 mutex;
  mutex.Lock();
  mutex.Lock();
  EXPECT_TRUE(mutex.Held());
  EXPECT_EQ(mutex.Count(), 2u);

  std::atomic<bool> locked{false};
  std::thread other([&] {
    mutex.Lock();
    locked = true;
    mutex.Unlock();
  });
  mutex.Unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(locked);  // still held once
  EXPECT_TRUE(mutex.Held());
  mutex.Unlock();
  other.join();
  EXPECT_TRUE(locked);
  EXPECT_FALSE(mutex.Held());
  EXPECT_EQ(mutex.Count(), 0u);
}

// Threads that each hold the lock across a read-modify-write of a plain
// counter, nested once as the command layer does: a lock that lets two
// owners in at once loses increments.
TEST(CMutex2Test, ExcludesOtherThreadsUnderContention) {
  CMutex2 mutex;
  volatile long counter = 0;
  constexpr int kThreads = 4;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        mutex.Lock();
        mutex.Lock();
        const long seen = counter;
        if (i % 64 == 0) std::this_thread::yield();
        counter = seen + 1;
        mutex.Unlock();
        mutex.Unlock();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, long{kThreads} * kRounds);
  EXPECT_FALSE(mutex.Held());
}

TEST(CMutex2Test, UnlockByAnotherThreadOrTooOftenReleasesNothing) {
  CMutex2 mutex;
  mutex.Unlock();  // never locked
  EXPECT_EQ(mutex.Count(), 0u);
  mutex.Lock();
  std::thread([&] { mutex.Unlock(); }).join();
  EXPECT_TRUE(mutex.Held());
  EXPECT_EQ(mutex.Count(), 1u);
  mutex.Unlock();
  EXPECT_FALSE(mutex.Held());
}

TEST(CMutex2Test, UnlockAllAndRelockAllRestoreTheDepth) {
  CMutex2 mutex;
  mutex.Lock();
  mutex.Lock();
  const std::uint32_t levels = mutex.UnlockAll();
  EXPECT_EQ(levels, 3u);  // its own Lock included
  EXPECT_FALSE(mutex.Held());

  std::atomic<bool> locked{false};
  std::thread([&] {
    mutex.Lock();
    locked = true;
    mutex.Unlock();
  }).join();
  EXPECT_TRUE(locked);

  mutex.RelockAll(levels);
  EXPECT_TRUE(mutex.Held());
  EXPECT_EQ(mutex.Count(), 2u);
  mutex.Unlock();
  mutex.Unlock();
  EXPECT_FALSE(mutex.Held());
}

TEST(CMutex2Test, ScopedMutexModes) {
  CMutex2 mutex;
  {
    ScopedMutex outer(mutex, 0);
    EXPECT_EQ(mutex.Count(), 1u);
    {
      ScopedMutex inner(mutex, 0);
      EXPECT_EQ(mutex.Count(), 2u);
      {
        ScopedMutex released(mutex, 1);
        EXPECT_FALSE(mutex.Held());
        std::atomic<bool> locked{false};
        std::thread([&] {
          ScopedMutex other(mutex, 0);
          locked = true;
        }).join();
        EXPECT_TRUE(locked);
      }
      EXPECT_EQ(mutex.Count(), 2u);
    }
    EXPECT_EQ(mutex.Count(), 1u);
  }
  EXPECT_FALSE(mutex.Held());
}

}  // namespace
