/*
 * Checks DetectorGate, which meters the level of the samples it is given and opens or closes on
 * that level. The calls run in this order: prepare(rate), then setParams(switch, threshold dB,
 * attack, hold, release in ms), then process once per sample, which returns whether the gate is
 * open, while levelDb reads the meter. Timing tests find the sample at which the meter crosses a
 * threshold and the sample at which the gate changes state. They compare that span with the set
 * time converted to samples.
 */
#include "pitch/DetectorGate.h"

#include "pitch/FloatEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

// At 48 kHz one millisecond is 48 samples, so 5 ms is 240 samples.
constexpr double kRate = 48000.0;

// A signal of constant power: +a, -a, +a, ... with a^2 = 10^(db/10).
float levelFor(float powerDb) {
    // For example, -20 dB gives 10^-2 power and an amplitude of 0.1.
    return std::sqrt(std::pow(10.0f, powerDb / 10.0f));
}

// Alternating the sign keeps the mean square at level squared while the mean is zero.
float sample(float level, std::size_t n) {
    return (n % 2 == 0) ? level : -level;
}

// Passes 1 as the first argument, which switches the gate on.
DetectorGate makeGate(float thresholdDb, float attackMs, float holdMs, float releaseMs) {
    DetectorGate g;
    g.prepare(kRate);
    g.setParams(1, thresholdDb, attackMs, holdMs, releaseMs);
    return g;
}

// Rounds up: 3 ms gives 144 samples and 100 ms gives 4800.
std::uint64_t samplesOf(double ms) {
    return static_cast<std::uint64_t>(std::ceil(ms * kRate / 1000.0));
}

class DetectorGateTest : public ::testing::Test {
    // The member lives for the whole of each TEST_F body, so the meter's decay toward silence is
    // computed with denormals flushed.
    ScopedFlushDenormals ftz;  // the arithmetic of the processor
};

TEST_F(DetectorGateTest, DisabledGateIsAlwaysOpenAndStillMeters) {
    DetectorGate g;
    g.prepare(kRate);
    // With the switch at 0, process returns true even on the first 2400 silent samples, and the
    // meter still follows the -20 dB half.
    g.setParams(0, -42.0f, 3.0f, 0.0f, 5.0f);
    for (std::size_t n = 0; n < 4800; ++n) {
        ASSERT_TRUE(g.process(n < 2400 ? 0.0f : sample(levelFor(-20.0f), n)));
    }
    EXPECT_NEAR(g.levelDb(), -20.0f, 0.5f);
}

// The gate opens `attack` samples after the envelope (read from its level meter) reaches the
// threshold: on the sample at which the count of samples at or above it reaches the attack.
TEST_F(DetectorGateTest, OpensAfterTheAttackTime) {
    const struct {
        float attackMs;
        float thresholdDb;
    } cases[] = {{3.0f, -42.0f}, {0.0f, -42.0f}, {10.0f, -42.0f}, {100.0f, -60.0f}, {1.0f, -20.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attackMs) + " ms at " + std::to_string(c.thresholdDb) + " dB");
        DetectorGate g = makeGate(c.thresholdDb, c.attackMs, 80.0f, 100.0f);
        EXPECT_FALSE(g.isOpen());
        std::optional<std::size_t> crossed;
        std::optional<std::size_t> opened;
        for (std::size_t n = 0; n < 20000 && !opened; ++n) {
            // The signal sits 12 dB above the threshold, so the meter is certain to cross it.
            const bool open = g.process(sample(levelFor(c.thresholdDb + 12.0f), n));
            if (!crossed && g.levelDb() >= c.thresholdDb) {
                crossed = n;
            }
            if (open) {
                opened = n;
            }
        }
        ASSERT_TRUE(crossed && opened);
        // The +1 counts the crossing sample itself. An attack of 0 ms gives 0 samples, raised here
        // to 1, so the gate opens on the crossing sample.
        EXPECT_EQ(*opened - *crossed + 1, std::max<std::uint64_t>(samplesOf(c.attackMs), 1));
    }
}

// After the envelope falls more than 6 dB below the threshold the gate stays open for hold +
// release, then closes.
TEST_F(DetectorGateTest, ClosesAfterHoldPlusRelease) {
    const struct {
        float holdMs;
        float releaseMs;
    } cases[] = {{0.0f, 5.0f}, {80.0f, 100.0f}, {500.0f, 500.0f}, {10.0f, 0.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.holdMs) + " + " + std::to_string(c.releaseMs) + " ms");
        DetectorGate g = makeGate(-42.0f, 3.0f, c.holdMs, c.releaseMs);
        std::size_t n = 0;
        for (; n < 4800; ++n) {
            // 4800 samples is 100 ms at -30 dB, 12 dB above the -42 dB threshold and longer than
            // the 3 ms attack.
            g.process(sample(levelFor(-30.0f), n));
        }
        ASSERT_TRUE(g.isOpen());
        std::optional<std::size_t> fell;
        std::optional<std::size_t> closed;
        for (; n < 200000 && !closed; ++n) {
            const bool open = g.process(0.0f);
            // -48 dB is 6 dB below the -42 dB threshold, which is the close level the header
            // comment describes.
            if (!fell && g.levelDb() < -48.0f) {
                fell = n;
            }
            if (!open) {
                closed = n;
            }
        }
        ASSERT_TRUE(fell && closed);
        const std::uint64_t expected =
            samplesOf(c.holdMs) + samplesOf(std::max(c.releaseMs, 5.0f));  // release at least 5 ms
        EXPECT_EQ(*closed - *fell + 1, expected);
    }
}

TEST_F(DetectorGateTest, ASingleSampleAboveTheCloseThresholdRestartsTheCount) {
    DetectorGate g = makeGate(-42.0f, 3.0f, 0.0f, 5.0f);
    std::size_t n = 0;
    for (; n < 4800; ++n) {
        g.process(sample(levelFor(-30.0f), n));
    }
    std::size_t fell = 0;
    for (; fell == 0; ++n) {
        g.process(0.0f);
        if (g.levelDb() < -48.0f) {
            fell = n;
        }
    }
    // 200 samples into the 240-sample release, one loud sample lifts the envelope again.
    for (; n < fell + 200; ++n) {
        ASSERT_TRUE(g.process(0.0f));
    }
    // A -20 dB sample lifts the meter back above -48 dB, so the release count restarts from the
    // next fall.
    ASSERT_TRUE(g.process(levelFor(-20.0f)));
    ++n;
    std::size_t fellAgain = 0;
    std::size_t closed = 0;
    for (; closed == 0; ++n) {
        const bool open = g.process(0.0f);
        if (fellAgain == 0 && g.levelDb() < -48.0f) {
            fellAgain = n;
        }
        if (!open) {
            closed = n;
        }
    }
    // With hold 0, the gate closes one full 5 ms release (240 samples) after the second fall, not
    // the 40 samples left from the first.
    EXPECT_EQ(closed - fellAgain + 1, samplesOf(5.0));
}

// The times hold whether the parameters were set before or after the rate.
TEST_F(DetectorGateTest, TimesFollowARateSetAfterTheParameters) {
    for (double rate : {16000.0, 96000.0, 192000.0}) {
        DetectorGate g;
        // The parameters are set before prepare. The attack must still come out as 3 ms at each
        // rate: 48, 288 and 576 samples.
        g.setParams(1, -42.0f, 3.0f, 0.0f, 5.0f);
        g.prepare(rate);
        std::size_t crossed = 0;
        std::size_t opened = 0;
        for (std::size_t n = 0; opened == 0 && n < 100000; ++n) {
            const bool open = g.process(sample(levelFor(-30.0f), n));
            if (crossed == 0 && g.levelDb() >= -42.0f) {
                crossed = n;
            }
            if (open) {
                opened = n;
            }
        }
        EXPECT_EQ(opened - crossed + 1, static_cast<std::size_t>(std::ceil(0.003 * rate))) << rate;
    }
}

TEST_F(DetectorGateTest, SwitchingOnClosesItSwitchingOffOpensIt) {
    DetectorGate g;
    g.prepare(kRate);
    // A prepared gate with no parameters set is open. Switching it on closes it at once, and reset
    // while it is on leaves it closed.
    EXPECT_TRUE(g.isOpen());
    g.setParams(1, -48.0f, 3.0f, 80.0f, 100.0f);
    EXPECT_FALSE(g.isOpen());
    EXPECT_FALSE(g.process(0.0f));
    g.setParams(0, -48.0f, 3.0f, 80.0f, 100.0f);
    EXPECT_TRUE(g.isOpen());
    g.setParams(1, -48.0f, 3.0f, 80.0f, 100.0f);
    g.reset();
    EXPECT_FALSE(g.isOpen());
}

TEST_F(DetectorGateTest, LevelMeterAndBadInput) {
    DetectorGate g;
    g.prepare(std::numeric_limits<double>::quiet_NaN());                           // falls back to 48 kHz
    g.setParams(1, std::numeric_limits<float>::quiet_NaN(), 3.0f, 80.0f, 100.0f);  // -48 dB
    // The meter starts at -90 dB. NaN input leaves it there and the gate closed.
    EXPECT_EQ(g.levelDb(), -90.0f);
    for (std::size_t n = 0; n < 4800; ++n) {
        g.process(std::numeric_limits<float>::quiet_NaN());
    }
    EXPECT_EQ(g.levelDb(), -90.0f);
    EXPECT_FALSE(g.isOpen());
    for (std::size_t n = 0; n < 4800; ++n) {
        g.process(sample(levelFor(-45.0f), n));  // above the -48 dB default
    }
    EXPECT_TRUE(g.isOpen());
    EXPECT_NEAR(g.levelDb(), -45.0f, 0.1f);
    for (std::size_t n = 0; n < 4800; ++n) {
        g.process(sample(4.0f, n));
    }
    // Amplitude 4 has power 16, about 12 dB, so 6 dB is a ceiling on the reading.
    EXPECT_EQ(g.levelDb(), 6.0f);  // clamped
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
