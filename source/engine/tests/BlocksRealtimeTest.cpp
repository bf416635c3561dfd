// Every per-sample and per-change call of the building blocks runs on the audio thread: none
// may allocate, and none may turn non-finite input into non-finite output.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "MallocCounter.h"
#include "engine/Biquad.h"
#include "engine/Compressor.h"
#include "engine/DelayLine.h"
#include "engine/DelayPitchShifter.h"
#include "engine/DspMath.h"
#include "engine/EnvelopeFollower.h"
#include "engine/EqSection.h"
#include "engine/PeakingEq.h"
#include "engine/ReverbModLfo.h"
#include "engine/SpectrumTap.h"
#include "engine/SwitchRamp.h"
#include "engine/SyncDelay.h"

namespace morvaskelde::vudozizudiru {
namespace {

// Holds one of each building block so that a single run() call drives them all; each test creates
// it with make_unique and calls prepare() before any counter starts.
struct Blocks {
    DelayLine line;
    DelayPitchShifter shifter;
    Biquad lowPass;
    Biquad highPass;
    PeakingEq inputEq;
    EqSection section;
    EnvelopeFollower follower;
    Compressor compressor;
    SwitchRamp ramp;
    ReverbModLfo lfo;
    SpectrumTap tap;
    // State that xorshiftNoise advances on each call in run().
    std::uint32_t seed = 0x057A11CEu;

    // Sizes the line and shifter and designs the filters once; it must come before run(), and in
    // the allocation test it runs before the counters are created, so only per-sample and
    // per-change calls are counted.
    void prepare(double rate) {
        line.prepare(rate, 8200.0);
        shifter.prepare(rate, 18.0f);
        lowPass.designLowPass(rate, 12500.0, 0.7071);
        highPass.designHighPass(rate, 550.0, 0.7071);
        inputEq.prepare(rate, true);
        section.prepare(rate);
        follower.prepare(rate, 2.0, 30.0);
        compressor.prepare(rate);
        ramp.prepare(rate, 8.0f, 2.0f);
        tap.prepare(rate);
    }

    // One sample through everything, with settings that change as automation would.
    float run(float x, int n) {
        // Rises from 0 to just under 1 over each 500 samples; for example, n = 750 gives 250 / 500
        // = 0.5. It drives every changing setting and read delay below.
        const float sweep = static_cast<float>(n % 500) / 500.0f;
        // Every 64th sample the per-change setters run. The linear target is 1 at multiples of 128
        // and 0 between them, so the shifter's read mode keeps switching.
        if (n % 64 == 0) {
            shifter.setCents(-1200.0f + 2400.0f * sweep);
            shifter.setWindow(2.0f + 10.0f * sweep);
            shifter.setLinearTarget(n % 128 == 0 ? 1.0f : 0.0f);
            inputEq.setSixBands({6.0f * sweep, -3.0f, 0.0f, 2.0f, 0.0f, -6.0f * sweep});
            section.set(40.0f * sweep, 18000.0f, {sweep, 0.0f, -sweep, 0.0f});
            lowPass.designLowPass(48000.0, 2000.0 + 10000.0 * sweep, 0.7071);
        }
        line.push(x);
        float y = line.read(3.0f + 200.0f * sweep, sweep);
        // Reads at a tiny delay and at the 8200 given to prepare(), so both ends of the line's
        // range are exercised.
        y += line.readCubic(0.01f) + line.readLinear(8200.0f);
        y += shifter.process(x);
        y += highPass.process(lowPass.process(x));
        y += section.process(inputEq.process(x));
        y += follower.process(x);
        float l = 0.0f, r = 0.0f, gain = 0.0f;
        // Inputs of both signs, a flag that alternates each sample, and an integer cycling through
        // 1..5. Both outputs and the reported gain go into y, so a non-finite value from any of
        // them is caught.
        compressor.process(x, -x, x, x, n % 2 == 0, 1 + n % 5, -30.0f, 8.0f, 1.0f, 60.0f, l, r, &gain);
        y += l + r + gain;
        y += ramp.process(n % 1000 < 500 ? 1.0f : 0.0f);
        y += lfo.process(sweep, 0.0001f, 0.1f, n % 2 == 0);
        // Every result is summed into y, so one non-finite value anywhere makes the returned
        // sample non-finite.
        y += parabolicSine(x) + parabolicCosine(x) + softSaturate(x) + xorshiftNoise(seed);
        y += resolveSyncDelay(-3.0f, 90.0f + sweep) * 1e-6f;
        tap.pushInput(x, y);
        tap.pushOutput(y, x);
        return y;
    }
};

// Mostly a sine of amplitude 0.5, but each 97 samples carry a NaN at 13, +inf at 29, -inf at 31
// and 1e30 at 50. For example, n = 110 gives 110 % 97 = 13, a NaN.
float testSample(int n) {
    switch (n % 97) {
        case 13:
            return std::numeric_limits<float>::quiet_NaN();
        case 29:
            return std::numeric_limits<float>::infinity();
        case 31:
            return -std::numeric_limits<float>::infinity();
        case 50:
            return 1e30f;
        default:
            return 0.5f * std::sin(0.05f * static_cast<float>(n));
    }
}

TEST(BlocksRealtime, PerSampleCallsAllocateNothing) {
    auto blocks = std::make_unique<Blocks>();
    blocks->prepare(48000.0);
    std::array<float, SpectrumTap::kBands> bands{};
    double sum = 0.0;
    // The counters count from here on, so the loop below, including computeBands every 1600
    // samples over banks 0..3, is what must stay at zero.
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    morvaskelde::vudozizudiru::test_support::ScopedMallocCounter mallocs;  // the spectra's FFTs included
    morvaskelde::vudozizudiru::test_support::ScopedLockCounter locks;
    for (int n = 0; n < 20000; ++n) {
        sum += blocks->run(testSample(n), n);
        if (n % 1600 == 0) {
            blocks->tap.computeBands(bands, static_cast<std::uint64_t>(n / 1600) % 4);
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(mallocs.allocations(), 0u);
    EXPECT_EQ(locks.locks(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

TEST(BlocksRealtime, NonFiniteInputNeverGivesNonFiniteOutput) {
    // Rates from 16 kHz to 192 kHz check the rate-derived coefficients at both ends.
    for (double rate : {16000.0, 44100.0, 192000.0}) {
        auto blocks = std::make_unique<Blocks>();
        blocks->prepare(rate);
        for (int n = 0; n < 20000; ++n) {
            const float y = blocks->run(testSample(n), n);
            ASSERT_TRUE(std::isfinite(y)) << "sample " << n << " at " << rate << " Hz";
        }
        std::array<float, SpectrumTap::kBands> bands{};
        for (std::uint64_t bank = 0; bank < 4; ++bank) {
            blocks->tap.computeBands(bands, bank);
            for (float v : bands) {
                // After non-finite input has passed through the tap, every band must still lie in
                // 0..1.
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << v;
            }
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
