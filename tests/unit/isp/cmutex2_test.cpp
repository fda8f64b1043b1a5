#include "isp/cmutex2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
