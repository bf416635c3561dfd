// Several threads acquire and release the module factory at once, so that releases of the
// last reference race with new acquisitions. Run under ThreadSanitizer and AddressSanitizer
// this shows that no thread ever revives a factory that is being destroyed.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "sdk/pluginfactory.h"

using namespace Steinberg;

namespace {

std::atomic<int> builds{0};

plugsdk::PluginFactory* build() {
    builds.fetch_add(1, std::memory_order_relaxed);
    return new plugsdk::PluginFactory(PFactoryInfo("Maker", "", "", PFactoryInfo::kUnicode));
}

TEST(FactorySlotStress, ConcurrentAcquireAndReleaseNeverReviveADeadFactory) {
    plugsdk::FactorySlot slot;
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                IPluginFactory* factory = slot.acquire(&build);
                PFactoryInfo info;
                if (factory == nullptr || factory->getFactoryInfo(&info) != kResultOk)
                    failures.fetch_add(1);
                if (factory != nullptr)
                    factory->release();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(builds.load(), 1);

    IPluginFactory* last = slot.acquire(&build);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->release(), 0u) << "no reference was left behind";
}

}  // namespace
