// Two threads hammer the snapshot exchange: the triple buffer on its own, and the processor's
// setState / getState on the user-interface thread while its audio thread processes. Run under
// ThreadSanitizer, this also proves the exchange free of data races.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ProcessorHarness.h"
#include "frame/Processor.h"
#include "frame/SnapshotTripleBuffer.h"

using namespace Steinberg;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// Every value of a snapshot belongs to its generation, so a mix of two writes shows.
double valueOf(std::uint64_t generation, std::size_t row) {
    return static_cast<double>(generation) + static_cast<double>(row) * 1e-4;
}

TEST(SnapshotExchangeStress, TripleBufferNeverTearsASnapshotOrGoesBack) {
    constexpr std::uint64_t kWrites = 100000;
    SnapshotTripleBuffer buffer;
    std::atomic<bool> done{false};

    std::thread producer([&] {
        StampedSnapshot s;
        for (std::uint64_t g = 1; g <= kWrites; ++g) {
            for (std::size_t r = 0; r < kParameterCount; ++r)
                s.values[r] = valueOf(g, r);
            s.generation = g;
            buffer.write(s);
        }
        done.store(true);
    });

    std::uint64_t last = 0;
    std::uint64_t reads = 0;
    bool torn = false;
    StampedSnapshot out;
    const auto check = [&] {
        EXPECT_GT(out.generation, last) << "generations only move forward";
        last = out.generation;
        ++reads;
        for (std::size_t r = 0; r < kParameterCount; ++r)
            torn |= out.values[r] != valueOf(out.generation, r);
    };
    while (!done.load()) {
        if (buffer.read(out))
            check();
    }
    producer.join();
    if (buffer.read(out))
        check();
    EXPECT_FALSE(torn);
    EXPECT_EQ(last, kWrites) << "the last write is always read";
    EXPECT_GT(reads, 0u);
}

// The host restores states while the audio thread runs: getState must always give the whole
// state given last, whether or not the audio thread has taken it yet.
TEST(SnapshotExchangeStress, ProcessorStateWhileProcessing) {
    constexpr int kStates = 400;
    IPtr<Processor> p = owned(new Processor());
    p->initialize(nullptr);
    ASSERT_EQ(setup(*p, 48000.0, 64), kResultOk);
    ASSERT_EQ(p->setActive(true), kResultOk);
    ASSERT_EQ(p->setProcessing(true), kResultOk);

    // State k holds k / 1000 + row x 1e-6 in every row.
    const auto stateValue = [](int k, std::size_t row) { return k / 1000.0 + static_cast<double>(row) * 1e-6; };
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        testhost::AudioBlock block({2, 2}, {2}, 64);
        while (!stop.load())
            p->process(block.prepare(64));
    });

    bool whole = true;
    for (int k = 1; k <= kStates; ++k) {
        std::vector<StateRecord> records;
        for (std::size_t row = 0; row < kParameterCount; ++row)
            records.push_back({descriptorAt(row).id, stateValue(k, row)});
        ASSERT_EQ(restore(*p, stateBlob(records)), kResultOk);
        const std::vector<StateRecord> saved = stateRecords(stateOf(*p));
        ASSERT_EQ(saved.size(), kParameterCount);
        const int seen = static_cast<int>(std::lround((saved[0].value) * 1000.0));
        EXPECT_EQ(seen, k) << "getState right after setState shows that state, never an older one";
        for (std::size_t row = 0; row < kParameterCount; ++row)
            whole &= saved[row].value == stateValue(seen, row);
    }
    stop.store(true);
    audio.join();
    EXPECT_TRUE(whole);
    p->setProcessing(false);
    p->setActive(false);
    p->terminate();
}

}  // namespace
