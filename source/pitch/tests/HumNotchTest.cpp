/*
 * Checks HumNotch's yes/no answer to whether the signal pushed into it is mains hum at a queried
 * frequency. Each check prepares a detector at a sample rate, pushes samples one at a time, then
 * asks isHum. The fixture keeps denormals flushed through every test. The cases cover which
 * signals count as hum, how many samples a verdict needs, reset, and a NaN sample in the stream.
 */
#include "pitch/HumNotch.h"

#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using test_support::dbToAmplitude;
using test_support::sine;

// Adds b into a copy of a, sample by sample; b must be at least as long as a.
std::vector<float> mix(std::vector<float> a, const std::vector<float>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] += b[i];
    }
    return a;
}

class HumNotchTest : public ::testing::Test {
    // Built before each test body and destroyed after it, so every measurement runs flushed and
    // the outer state comes back at teardown.
    ScopedFlushDenormals ftz;  // the arithmetic of the processor
};

TEST_F(HumNotchTest, TellsMainsHumFromOtherSignals) {
    constexpr double rate = 48000.0;
    const std::size_t n = 24000;
    const float level = dbToAmplitude(-20.0f);
    const struct {
        const char* name;
        std::vector<float> signal;
        float queryHz;
        bool hum;
    } cases[] = {
        {"50 Hz", sine(50.0, rate, n, level), 50.0f, true},
        {"60 Hz", sine(60.0, rate, n, level), 60.0f, true},
        {"50 Hz with a strong 200 Hz component", mix(sine(50.0, rate, n, level), sine(200.0, rate, n, level * 0.5f)),
         50.0f, false},
        {"50 Hz asked about 60 Hz", sine(50.0, rate, n, level), 60.0f, false},
        {"60 Hz asked about 50 Hz", sine(60.0, rate, n, level), 50.0f, false},
        {"50 Hz asked about 51.2 Hz", sine(50.0, rate, n, level), 51.2f, false},
        {"a sung 110 Hz asked about 50 Hz", sine(110.0, rate, n, level), 50.0f, false},
        {"silence", std::vector<float>(n, 0.0f), 50.0f, false},
    };
    for (const auto& c : cases) {
        // A fresh detector per case, so no state from one signal carries into the next verdict.
        HumNotch hum;
        hum.prepare(rate);
        for (float x : c.signal) {
            hum.push(x);
        }
        EXPECT_EQ(hum.isHum(c.queryHz), c.hum) << c.name;
    }
}

// Hum is reported once the comb has seen 2 D samples (D about 3 ms), not before.
TEST_F(HumNotchTest, MeasuresAfterTwoCombDelays) {
    const struct {
        double rate;
        std::size_t delay;
    } cases[] = {{16000.0, 48}, {48000.0, 144}, {192000.0, 576}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate));
        HumNotch hum;
        hum.prepare(c.rate);
        const std::vector<float> x = sine(50.0, c.rate, 4 * c.delay, dbToAmplitude(-20.0f));
        std::size_t n = 0;
        // The answer stays false through the first 2 * delay samples; the next push, sample 2D + 1
        // (289 at 48 kHz), is the first to report hum.
        for (; n < 2 * c.delay; ++n) {
            hum.push(x[n]);
            ASSERT_FALSE(hum.isHum(50.0f));
        }
        hum.push(x[n]);
        EXPECT_TRUE(hum.isHum(50.0f));

        // reset alone clears the verdict, with no new prepare.
        hum.reset();
        EXPECT_FALSE(hum.isHum(50.0f));
    }
}

TEST_F(HumNotchTest, NonFiniteInputDoesNotPoisonTheMeasurement) {
    constexpr double rate = 48000.0;
    HumNotch hum;
    hum.prepare(rate);
    const std::vector<float> x = sine(50.0, rate, 24000, dbToAmplitude(-20.0f));
    for (std::size_t i = 0; i < x.size(); ++i) {
        // A single NaN, 1000 samples into half a second of -20 dB hum.
        hum.push(i == 1000 ? std::numeric_limits<float>::quiet_NaN() : x[i]);
    }
    EXPECT_TRUE(hum.isHum(50.0f));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
