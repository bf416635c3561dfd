/*
 * Tests the allocation counter's thread confinement and its zero count for code that does no heap
 * work. Also tests the failure budget: allocations succeed up to the allowance, then the throwing
 * form throws and the nothrow form returns null, and normal allocation comes back once the scope
 * ends.
 */
#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter;
using morvaskelde::vudozizudiru::test_support::ScopedAllocationFailure;

TEST(AllocationCounter, CountsAllocationsOfThisThreadOnly) {
    ScopedAllocationCounter counter;
    // The other thread's vectors land on that thread's own thread_local counters. Here only the
    // thread's creation shows up.
    std::thread other([] {
        for (int i = 0; i < 100; ++i) {
            std::vector<int> v(1000);
            (void)v;
        }
    });
    other.join();
    const std::size_t afterThread = counter.allocations();
    EXPECT_LT(afterThread, 100u);  // only the thread's own start-up, not its 100 vectors

    // make_unique<int[]> makes one new[] call, which counts once because new[] delegates to new.
    auto p = std::make_unique<int[]>(16);
    EXPECT_EQ(counter.allocations(), afterThread + 1);
    p.reset();
    EXPECT_GE(counter.deallocations(), 1u);
}

TEST(AllocationCounter, SeesNothingWhenNothingAllocates) {
    // Allocated before the counter exists, so only the loop below is inside the scope.
    std::vector<float> buffer(256);
    ScopedAllocationCounter counter;
    for (auto& x : buffer)
        x *= 0.5f;
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(AllocationFailure, RefusesAllocationsBeyondTheBudgetUntilItEnds) {
    // Results are collected first and checked after the scope: the test framework allocates too.
    bool firstSucceeded = false;
    bool secondThrew = false;
    bool nothrowGaveNull = false;
    bool refused = false;
    {
        // Budget 1: the first nothrow new succeeds, make_unique then throws, and the last nothrow
        // new gets null.
        ScopedAllocationFailure failure(1);
        int* first = new (std::nothrow) int(1);
        firstSucceeded = first != nullptr;
        delete first;
        try {
            // Kept observable, so that the compiler cannot leave out the allocation.
            static std::unique_ptr<int> kept;
            kept = std::make_unique<int>(2);
        } catch (const std::bad_alloc&) {
            secondThrew = true;
        }
        int* third = new (std::nothrow) int(3);
        nothrowGaveNull = third == nullptr;
        // Deleting the null pointer is a no-op and is not counted.
        delete third;
        refused = failure.refused();
    }
    EXPECT_TRUE(firstSucceeded);
    EXPECT_TRUE(secondThrew);
    EXPECT_TRUE(nothrowGaveNull);
    EXPECT_TRUE(refused);
    // The previous unlimited budget is back, so this allocation succeeds.
    auto after = std::make_unique<int>(4);
    EXPECT_EQ(*after, 4);
}
