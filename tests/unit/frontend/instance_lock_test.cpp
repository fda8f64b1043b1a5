// The single-instance lock against another process that holds it. The test
// program runs with a /run/lock of its own, so the real lock name is safe.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "child_process.h"
#include "frontend/program.h"
#include "platform/sync.h"

namespace {

using Clock = std::chrono::steady_clock;

// A run that finds the lock held gives up after its 1000 ms: far sooner than
// the several seconds a wrong limit would cost every second instance; once
// the holder lets go, the lock is taken at once.
TEST(InstanceLock, GivesUpAfterItsSecondAndTakesTheFreedLock) {
  testing_support::ChildProcess holder;
  ASSERT_TRUE(holder.Start({SYNC_HELPER, "hold", kInstanceLockName}));
  ASSERT_EQ(holder.ReadLine().rfind("existed=", 0), 0u);
  ASSERT_EQ(holder.ReadLine().rfind("wait=Acquired", 0), 0u);

  const auto start = Clock::now();
  EXPECT_FALSE(AcquireInstanceLock());
  const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
  EXPECT_GE(waited.count(), 1000);
  EXPECT_LT(waited.count(), 3500) << "a limit of several seconds";

  holder.WriteLine("release");
  ASSERT_EQ(holder.ReadLine(), "released=1");
  EXPECT_TRUE(AcquireInstanceLock());
  GetProgramState().InstanceLock.reset();
  EXPECT_EQ(holder.Wait(), 0);
}

}  // namespace
