#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using tessivane::testing::ScopedAllocationCounter;

TEST(AllocationCounter, CountsAllocationsOfThisThreadOnly)
{
    ScopedAllocationCounter counter;
    std::thread other([] {
        for (int i = 0; i < 100; ++i) {
            std::vector<int> v(1000);
            (void)v;
        }
    });
    other.join();
    const std::size_t afterThread = counter.allocations();
    EXPECT_LT(afterThread, 100u); // only the thread's own start-up, not its 100 vectors

    auto p = std::make_unique<int[]>(16);
    EXPECT_EQ(counter.allocations(), afterThread + 1);
    p.reset();
    EXPECT_GE(counter.deallocations(), 1u);
}

TEST(AllocationCounter, SeesNothingWhenNothingAllocates)
{
    std::vector<float> buffer(256);
    ScopedAllocationCounter counter;
    for (auto& x : buffer)
        x *= 0.5f;
    EXPECT_EQ(counter.allocations(), 0u);
}
