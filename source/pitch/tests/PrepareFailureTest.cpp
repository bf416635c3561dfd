// Running out of memory while the shifter is prepared must reach the caller as std::bad_alloc
// (the processor turns it into an out-of-memory result) and must never leave a shifter that
// looks prepared but is half-built.

#include "pitch/VocoderPitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <ostream>
#include <string>

#include "AllocationCounter.h"

namespace morvaskelde::vudozizudiru {
namespace {

using morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter;
using morvaskelde::vudozizudiru::test_support::ScopedAllocationFailure;

struct Profile {
    const char* name;
    std::uint8_t lowLatency;
    std::uint8_t ultraLow;
    friend void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }
};

class ShifterPrepareFailure : public ::testing::TestWithParam<Profile> {};

TEST_P(ShifterPrepareFailure, EveryFailedAllocationLeavesTheShifterUnpreparedAndSilent) {
    const Profile p = GetParam();
    std::size_t needed = 0;
    {
        auto probe = std::make_unique<VocoderPitchShifter>();
        ScopedAllocationCounter counter;
        ASSERT_TRUE(probe->prepare(1, 48000.0, p.lowLatency, p.ultraLow));
        needed = counter.allocations();
    }
    ASSERT_GT(needed, 0u);

    for (std::size_t allowed = 0; allowed < needed; ++allowed) {
        auto shifter = std::make_unique<VocoderPitchShifter>();
        bool threw = false;
        {
            ScopedAllocationFailure failure(allowed);
            try {
                shifter->prepare(1, 48000.0, p.lowLatency, p.ultraLow);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        ASSERT_TRUE(threw) << "allocation " << allowed << " failed silently";
        EXPECT_EQ(shifter->fftSize(), 0u) << "after allocation " << allowed << " failed";
        float l = 1.0f, r = 1.0f;
        for (int i = 0; i < 64; ++i) {
            shifter->processSample(0.5f, -0.5f, 100.0f, l, r);
            ASSERT_EQ(l, 0.0f);
            ASSERT_EQ(r, 0.0f);
        }
        // Once memory is available again the same object prepares normally.
        ASSERT_TRUE(shifter->prepare(1, 48000.0, p.lowLatency, p.ultraLow));
        EXPECT_GT(shifter->fftSize(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Profiles, ShifterPrepareFailure,
                         ::testing::Values(Profile{"Studio", 0, 0}, Profile{"LiveStandard", 1, 0},
                                           Profile{"LiveSafe", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace morvaskelde::vudozizudiru
