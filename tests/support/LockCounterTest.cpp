// The lock counter sees the locks of standard synchronisation, and only on its own thread.

#include <gtest/gtest.h>

#include <mutex>
#include <shared_mutex>
#include <thread>

#include "LockCounter.h"

using morvaskelde::vudozizudiru::test_support::ScopedLockCounter;

TEST(LockCounter, CountsMutexesAndReadWriteLocksOfThisThread) {
    if (!ScopedLockCounter::available())
        GTEST_SKIP() << "locks are not counted under a sanitizer";
    std::mutex mutex;
    std::shared_mutex shared;
    ScopedLockCounter counter;
    EXPECT_EQ(counter.locks(), 0u);
    { std::lock_guard lock(mutex); }
    { std::shared_lock lock(shared); }
    { std::unique_lock lock(shared); }
    // One lock each: the mutex, the rwlock read and the rwlock write.
    EXPECT_EQ(counter.locks(), 3u);
    std::thread([&] { std::lock_guard lock(mutex); }).join();
    // Creating and joining the thread may take a few locks here, hence the slack; the lambda's
    // lock is on the other thread.
    EXPECT_LT(counter.locks(), 3u + 1u + 10u);
    const std::size_t before = counter.locks();
    std::thread([&] {
        for (int i = 0; i < 100; ++i)
            std::lock_guard lock(mutex);
    }).join();
    // The other thread takes 100 locks, so a count under 50 shows none of them were counted here.
    EXPECT_LT(counter.locks() - before, 50u) << "the other thread's locks are not counted";
}
