// The short soak run: the processor restarted with every named sample rate and each latency
// profile, with and without a side chain, its parameters automated at random in blocks of random
// sizes with bursts of NaN, infinities and huge values at the inputs (SoakRun.h says what each
// block must keep). bench/soak runs the same for as long as asked.

#include <gtest/gtest.h>

#include "SoakRun.h"

using namespace morvaskelde::vudozizudiru::soak;

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::uint64_t kSegments = 12;  // the sanitizers slow the engine several times over
#else
constexpr std::uint64_t kSegments = 24;
#endif

TEST(Soak, OutputStaysFiniteAndBoundedWithoutAllocationOrLockAndTheLatencyHolds) {
    SoakOptions options;
    options.seed = 24;
    options.segments = kSegments;
    options.shortestSegmentSeconds = 0.15;
    options.longestSegmentSeconds = 0.5;
    const SoakReport report = runSoak(options);

    ASSERT_TRUE(report.passed()) << report.failure;
    EXPECT_EQ(report.segments, kSegments);
    EXPECT_EQ(report.parametersAutomated, report.automatableParameters) << "every automatable parameter was automated";
    for (const std::uint64_t segments : report.segmentsPerProfile)
        EXPECT_GT(segments, 0u) << "every latency profile was prepared";
    EXPECT_EQ(report.lowestRate, 16000.0);
    EXPECT_EQ(report.highestRate, 192000.0);
    EXPECT_GT(report.bursts, 10u);
    EXPECT_GT(report.restoredStates, 0u);
    EXPECT_LE(report.largestOutput, report.outputLimit);
}

}  // namespace
