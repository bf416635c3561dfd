// The module switch ramp (hold, restart flag, linear fades) and the tempo-sync delay rule.

#include "engine/SwitchRamp.h"
#include "engine/SyncDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

SwitchRamp prepared() {
    SwitchRamp ramp;
    ramp.prepare(48000.0, 8.0f, 2.0f);  // 384-sample ramps, 96-sample hold
    return ramp;
}

TEST(SwitchRamp, FirstCallJumpsToItsAmount) {
    SwitchRamp on = prepared();
    EXPECT_EQ(on.process(0.7f), 0.7f);
    EXPECT_TRUE(on.active());
    EXPECT_FALSE(on.restarted());
    SwitchRamp off = prepared();
    EXPECT_EQ(off.process(0.0f), 0.0f);
    EXPECT_FALSE(off.active());
}

// Switching on from off at 48 kHz: 96 samples of silence (the first flagged as a restart),
// then a straight fade over 384 samples to the requested level.
TEST(SwitchRamp, SwitchingOnHoldsThenFadesIn) {
    SwitchRamp ramp = prepared();
    ramp.process(0.0f);
    std::vector<float> gains;
    std::vector<int> restarts;
    for (int n = 0; n < 600; ++n) {
        gains.push_back(ramp.process(0.8f));
        if (ramp.restarted()) {
            restarts.push_back(n);
        }
        ASSERT_TRUE(ramp.active()) << n;
    }
    EXPECT_EQ(restarts, std::vector<int>{0});
    for (int n = 0; n < 96; ++n) {
        EXPECT_EQ(gains[static_cast<std::size_t>(n)], 0.0f) << n;
    }
    for (int k = 1; k <= 384; ++k) {
        EXPECT_NEAR(gains[static_cast<std::size_t>(95 + k)], 0.8f * static_cast<float>(k) / 384.0f, 1e-5f) << k;
    }
    EXPECT_EQ(gains[95 + 384], 0.8f);
    EXPECT_EQ(gains[599], 0.8f);
}

// Other level changes fade straight over 384 samples without a hold or a restart; a fade to
// 0 ends in the off state.
TEST(SwitchRamp, LevelChangesFadeAndOffEndsInactive) {
    SwitchRamp ramp = prepared();
    ramp.process(1.0f);
    for (int k = 1; k <= 384; ++k) {
        const float g = ramp.process(0.25f);
        ASSERT_FALSE(ramp.restarted());
        ASSERT_NEAR(g, 1.0f - 0.75f * static_cast<float>(k) / 384.0f, 1e-5f) << k;
    }
    for (int k = 1; k <= 384; ++k) {
        const float g = ramp.process(0.0f);
        ASSERT_NEAR(g, 0.25f - 0.25f * static_cast<float>(k) / 384.0f, 1e-5f) << k;
        ASSERT_EQ(ramp.active(), k < 384) << k;
    }
    // Switching back on during a fade-out continues from where it is, without a hold.
    SwitchRamp fading = prepared();
    fading.process(1.0f);
    for (int k = 0; k < 100; ++k) {
        fading.process(0.0f);
    }
    const float resumed = fading.process(1.0f);
    EXPECT_FALSE(fading.restarted());
    EXPECT_GT(resumed, 0.7f);
}

TEST(SwitchRamp, SwitchedOffDuringTheHoldDropsBackAtOnce) {
    SwitchRamp ramp = prepared();
    ramp.process(0.0f);
    for (int n = 0; n < 10; ++n) {
        ramp.process(1.0f);
    }
    EXPECT_EQ(ramp.process(0.0f), 0.0f);
    EXPECT_FALSE(ramp.active());
    ramp.process(1.0f);
    EXPECT_TRUE(ramp.restarted());
}

TEST(SwitchRamp, AmountsAreClampedAndResetForgetsTheLevel) {
    SwitchRamp ramp = prepared();
    EXPECT_EQ(ramp.process(3.0f), 1.0f);
    ramp.reset();
    EXPECT_EQ(ramp.process(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_FALSE(ramp.active());
    ramp.reset();
    EXPECT_EQ(ramp.process(-1.0f), 0.0f);

    // Before prepare the ramp has the lengths of 8 ms and 2 ms at 48 kHz.
    SwitchRamp unprepared;
    unprepared.process(0.0f);
    int silent = 0;
    while (unprepared.process(1.0f) == 0.0f && silent < 1000) {
        ++silent;
    }
    EXPECT_EQ(silent, 96);
}

TEST(ResolveSyncDelay, TimesAndTempoDivisions) {
    struct Case {
        float value, tempo, expectedMs;
    };
    const Case cases[] = {
        {-3.0f, 120.0f, 125.0f},  // 1/16 note at 120 bpm
        {-1.0f, 120.0f, 31.25f},  // 1/64
        {-5.0f, 100.0f, 600.0f},  // 1/4
        {-7.0f, 20.0f, 8000.0f},  // 1/1: tempo raised to 30 bpm, capped at 8000 ms
        {-7.0f, 60.0f, 4000.0f},
        {-6.0f, 1000.0f, 300.0f},                                  // tempo limited to 400 bpm
        {-9.0f, 120.0f, 2000.0f},                                  // beyond the last division: "1/1"
        {-0.2f, 120.0f, 31.25f},                                   // rounds to no division: the first
        {-4.0f, std::numeric_limits<float>::quiet_NaN(), 250.0f},  // tempo unknown: 120 bpm
        {5000.0f, 120.0f, 4000.0f},
        {25.0f, 120.0f, 25.0f},
        {0.0f, 120.0f, 0.05f},
        {std::numeric_limits<float>::quiet_NaN(), 120.0f, 0.05f},
        {-std::numeric_limits<float>::infinity(), 120.0f, 2000.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(resolveSyncDelay(c.value, c.tempo), c.expectedMs) << c.value << " at " << c.tempo;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
