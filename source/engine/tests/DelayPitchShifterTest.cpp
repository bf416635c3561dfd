// The delay-line pitch shifter on tones: the pitch it produces (found by a spectral peak
// search that knows nothing of the shifter), its delay of half a window, and its bypass at
// 0 cents.

#include "engine/DelayPitchShifter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "SignalProbe.h"
#include "VoiceSignals.h"
#include "pitch/WideVectors.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;

std::vector<float> run(DelayPitchShifter& shifter, const std::vector<float>& input) {
    std::vector<float> out(input.size());
    for (std::size_t n = 0; n < input.size(); ++n) {
        out[n] = shifter.process(input[n]);
    }
    return out;
}

DelayPitchShifter makeShifter(float cents, float windowMs, bool linear = false) {
    DelayPitchShifter shifter;
    shifter.prepare(kRate, 18.0f);
    shifter.setLinearTarget(linear ? 1.0f : 0.0f);
    shifter.setWindow(windowMs);
    shifter.setCents(cents);
    shifter.reset();
    return shifter;
}

// The taps of an 8 ms window are 4 ms apart; a 250 Hz multiple fits whole cycles into 4 ms,
// so the crossfades join in phase and the output is one clean tone.
TEST(DelayPitchShifter, ShiftsATone) {
    struct Case {
        float cents;
        double inputHz;
        bool linear;
    };
    const Case cases[] = {
        {1200.0f, 250.0, false},
        {-1200.0f, 500.0, false},
        {700.0f, 500.0, false},
        {-500.0f, 750.0, false},
        {300.0f, 500.0, true},
        {2400.0f, 250.0, false},
        {5000.0f, 250.0, false} /* clamped to +2400 */,
        {-2400.0f, 1000.0, false},
    };
    for (const Case& c : cases) {
        DelayPitchShifter shifter = makeShifter(c.cents, 8.0f, c.linear);
        const auto out = run(shifter, probe::tone(c.inputHz, kRate, 16000));
        const double expectedHz = c.inputHz * std::exp2(std::clamp(c.cents, -2400.0f, 2400.0f) / 1200.0);
        const double measured = probe::dominantFrequency(out, kRate, 100.0, 2000.0, 4000, 16000);
        EXPECT_NEAR(probe::cents(measured, expectedHz), 0.0, 1.0)
            << c.cents << " cents on " << c.inputHz << " Hz: measured " << measured << " Hz";
        // The shifted tone carries the level of the input.
        EXPECT_NEAR(probe::amplitudeAt(out, expectedHz, kRate, 4000, 16000), 1.0, 0.05) << c.cents;
    }
}

// Just above the bypass threshold the taps barely move: the shifter is a delay of half its
// window, and an impulse comes out that much later.
TEST(DelayPitchShifter, DelaysByHalfTheWindow) {
    for (float windowMs : {8.0f, 3.0f, 0.6f}) {
        DelayPitchShifter shifter = makeShifter(0.05f, windowMs);
        std::vector<float> input(4000, 0.0f);
        input[1000] = 1.0f;
        const auto out = run(shifter, input);
        double weighted = 0.0;
        double energy = 0.0;
        for (std::size_t n = 0; n < out.size(); ++n) {
            weighted += static_cast<double>(n) * out[n] * out[n];
            energy += static_cast<double>(out[n]) * out[n];
        }
        const double delay = weighted / energy - 1000.0;
        EXPECT_NEAR(delay, windowMs / 2.0 * kRate / 1000.0, 0.5) << windowMs << " ms window";
    }
}

// While shifting, the slow level changes of the voice come out half a window late on average.
TEST(DelayPitchShifter, ShiftedEnvelopeLagsByHalfTheWindow) {
    const double windowMs = 8.0;
    DelayPitchShifter shifter = makeShifter(700.0f, static_cast<float>(windowMs));
    const std::size_t count = 96000;
    auto input = probe::tone(500.0, kRate, count, 0.5);
    for (std::size_t n = 0; n < count; ++n) {
        input[n] *=
            static_cast<float>(1.0 + 0.8 * std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(n) / kRate));
    }
    const auto out = run(shifter, input);
    // Envelopes: the energy over a centred 6 ms window, at every sample; then the lag of the
    // best match, refined by a parabola through the neighbours.
    const auto ein = voiceprobe::slidingEnergy(input, 144, 1);
    const auto eout = voiceprobe::slidingEnergy(out, 144, 1);
    const double lag = voiceprobe::delayOf(ein, eout, 0, 999, 8000, count - 8000);
    EXPECT_NEAR(lag * 1000.0 / kRate, windowMs / 2.0, 0.4);
}

TEST(DelayPitchShifter, ZeroCentsPassesTheInputUnchanged) {
    const auto input = probe::tone(440.0, kRate, 30000, 0.8);
    // Straight after a reset at 0 cents.
    DelayPitchShifter idle = makeShifter(0.0f, 8.0f);
    EXPECT_EQ(run(idle, input), input);

    // After a shift is removed, once the 20 ms bypass glide has settled.
    DelayPitchShifter shifter = makeShifter(700.0f, 8.0f);
    run(shifter, input);
    shifter.setCents(0.0f);
    const auto out = run(shifter, input);
    const std::vector<float> settledIn(input.begin() + 9600, input.end());
    const std::vector<float> settledOut(out.begin() + 9600, out.end());
    EXPECT_EQ(settledOut, settledIn);
}

// With linear reads a small change right after another is held back for 8 samples; a large
// change that arrives meanwhile applies at once and must not be undone by the held value.
TEST(DelayPitchShifter, HeldBackSmallChangeNeverOverridesANewerOne) {
    DelayPitchShifter shifter = makeShifter(100.0f, 8.0f, true);
    const auto input = probe::tone(500.0, kRate, 16000);
    std::vector<float> out(input.size());
    for (std::size_t n = 0; n < input.size(); ++n) {
        if (n == 1000) {
            shifter.setCents(700.0f);   // applies, and holds small changes for 8 samples
            shifter.setCents(700.3f);   // held back
            shifter.setCents(1200.0f);  // large: applies at once
        }
        out[n] = shifter.process(input[n]);
    }
    const double measured = probe::dominantFrequency(out, kRate, 100.0, 2000.0, 4000, 16000);
    EXPECT_NEAR(probe::cents(measured, 1000.0), 0.0, 1.0) << measured << " Hz";
}

TEST(DelayPitchShifter, NonFiniteInputGivesFiniteOutput) {
    for (float cents : {0.0f, 350.0f}) {
        DelayPitchShifter shifter = makeShifter(cents, 8.0f);
        auto input = probe::tone(300.0, kRate, 4800, 0.5);
        input[100] = std::numeric_limits<float>::quiet_NaN();
        input[2000] = std::numeric_limits<float>::infinity();
        input[2001] = -std::numeric_limits<float>::infinity();
        EXPECT_TRUE(probe::allFinite(run(shifter, input))) << cents;
    }
    DelayPitchShifter shifter = makeShifter(100.0f, 8.0f);
    shifter.setCents(std::numeric_limits<float>::quiet_NaN());
    shifter.setWindow(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(probe::allFinite(run(shifter, probe::tone(300.0, kRate, 2000))));
}

// The block form against the sample form: the same cents before each sample, runs of 1 to
// 64 samples, through a bypassed start, a fade into shifting and back out at 0 cents, a
// drifting pitch, a window glide, a switch between cubic and linear reads and their blend,
// non-finite input and cent values and a reset: every output bit for bit.
TEST(DelayPitchShifter, BlocksGiveTheSampleOutputBitForBit) {
    struct Case {
        double rate;
        float window;
    };
    const Case cases[] = {{48000.0, 8.0f}, {44100.0, 0.6f}, {16000.0, 18.0f}, {96000.0, 9.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, window " << c.window << " ms");
        DelayPitchShifter bySample;
        DelayPitchShifter byBlock;
        for (DelayPitchShifter* s : {&bySample, &byBlock}) {
            s->prepare(c.rate, 18.0f);
            s->setWindow(c.window);
        }
        constexpr std::size_t kLength = 24000;
        std::vector<float> x(kLength);
        std::vector<float> cents(kLength);
        for (std::size_t i = 0; i < kLength; ++i) {
            const double t = static_cast<double>(i) / c.rate;
            x[i] = static_cast<float>(0.5 * std::sin(2.0 * 3.14159265358979 * 310.0 * t) +
                                      0.2 * std::sin(2.0 * 3.14159265358979 * 1770.0 * t));
            const float drift = 0.3f * std::sin(static_cast<float>(i) * 0.0007f);
            cents[i] = i < 2000 ? 0.0f : i < 9000 ? 700.0f + drift : i < 14000 ? 0.0f : -1200.0f + drift;
        }
        x[3001] = std::numeric_limits<float>::quiet_NaN();
        x[3002] = std::numeric_limits<float>::infinity();
        // A NaN cent value (ignored) while reading cubic, in a fade and while settled.
        cents[2100] = cents[2500] = cents[15000] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> expected(kLength);
        std::vector<float> actual(kLength);
        std::size_t length = 1;
        for (std::size_t i = 0; i < kLength;) {
            const std::size_t end = std::min(kLength, i + length);
            length = length % 57 + 7;
            // Linear reads from 5000 on (with their glide), cubic again from 11000; a window
            // change at 16000 and a reset at 20000, each on the start of a run.
            for (DelayPitchShifter* s : {&bySample, &byBlock}) {
                s->setLinearTarget(i >= 5000 && i < 11000 ? 1.0f : 0.0f);
                if (i >= 16000)
                    s->setWindow(c.window * 0.5f);
            }
            if (i < 20000 && end > 20000) {
                for (std::size_t j = i; j < 20000; ++j) {
                    bySample.setCents(cents[j]);
                    expected[j] = bySample.process(x[j]);
                }
                byBlock.processBlock(x.data() + i, cents.data() + i, actual.data() + i, 20000 - i);
                bySample.reset();
                byBlock.reset();
                i = 20000;
                continue;
            }
            for (std::size_t j = i; j < end; ++j) {
                bySample.setCents(cents[j]);
                expected[j] = bySample.process(x[j]);
            }
            byBlock.processBlock(x.data() + i, cents.data() + i, actual.data() + i, end - i);
            i = end;
        }
        for (std::size_t i = 0; i < kLength; ++i)
            ASSERT_EQ(std::memcmp(&expected[i], &actual[i], sizeof(float)), 0)
                << "sample " << i << ": " << expected[i] << " " << actual[i];
    }
}

// The sample form over a sung-like phrase (bypassed at first, then shifted by a fifth with a
// drifting pitch, switching between cubic and linear reads halfway), hashed: the hashes are
// those of the form that searched and loaded each tap's samples one at a time, so its
// output stays bit for bit.
TEST(DelayPitchShifter, SampleFormOutputIsHeldBitForBit) {
    struct Case {
        double rate;
        float window;
        bool linear;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {48000.0, 8.0f, false, 0x24333af1a04346c4ull},  {48000.0, 0.6f, false, 0xc976ab5055e2fdf2ull},
        {44100.0, 18.0f, false, 0xe5fb0369590f0b5full}, {96000.0, 9.0f, true, 0xc9c7eea8915d40b1ull},
        {16000.0, 8.0f, false, 0xb52d7f1ce0bd3a85ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, window " << c.window << " ms, linear " << c.linear);
        DelayPitchShifter s;
        s.prepare(c.rate, 18.0f);
        s.setWindow(c.window);
        s.setLinearTarget(c.linear ? 1.0f : 0.0f);
        s.reset();
        std::uint64_t h = 0xcbf29ce484222325ull;
        const auto frames = static_cast<std::size_t>(c.rate);
        double phase = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / c.rate;
            phase +=
                2.0 * 3.14159265358979 * 220.0 * (1.0 + 0.01 * std::sin(2.0 * 3.14159265358979 * 5.0 * t)) / c.rate;
            const double envelope = 0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 3.0 * t);
            const auto x = static_cast<float>(envelope * (0.4 * std::sin(phase) + 0.15 * std::sin(2.0 * phase)));
            if (i == frames / 2)
                s.setLinearTarget(c.linear ? 0.0f : 1.0f);
            s.setCents(i < frames / 10 ? 0.0f : 700.0f + 0.3f * std::sin(static_cast<float>(i) * 0.0007f));
            const float y = s.process(x);
            std::uint32_t bits;
            std::memcpy(&bits, &y, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        }
        EXPECT_EQ(h, c.expected);
    }
}

// The block form over a sung-like phrase in runs of 1 to 64 samples, hashed: a cent sweep
// across the whole range, a drifting fifth, stretches at exactly 0 cents (the fade into bypass
// and out again), window changes mid-phrase, the low-CPU reads switched on and off (their
// glide included), a gap of exact silence and bursts of NaN, infinities and huge values. The
// hashes are those of the block form before its per-block settling of glides and modes, so its
// output stays bit for bit: with the settled blocks' AVX2 form where the machine has it and
// with the form for any x86-64.
TEST(DelayPitchShifter, BlockFormOutputIsHeldBitForBit) {
    struct Case {
        double rate;
        float window;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {48000.0, 8.0f, 0xf80949472aba8adfull},
        {44100.0, 18.0f, 0xfe4bf4ef42c3193bull},
        {96000.0, 0.6f, 0x2788c3b4610810c4ull},
        {48000.0, 30.0f, 0xec1a7cebd8f8c4a6ull},
    };
    for (const bool wide : {true, false})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, window " << c.window << " ms, wide " << wide);
            setWideVectorsAllowed(wide);
            DelayPitchShifter s;
            s.prepare(c.rate, 40.0f);
            s.setWindow(c.window);
            s.reset();
            const auto frames = static_cast<std::size_t>(2.5 * c.rate);
            std::vector<float> x(frames);
            std::vector<float> cents(frames);
            double phase = 0.0;
            for (std::size_t i = 0; i < frames; ++i) {
                const double t = static_cast<double>(i) / c.rate;
                phase += 2.0 * 3.14159265358979 * 196.0 * (1.0 + 0.012 * std::sin(2.0 * 3.14159265358979 * 5.5 * t)) /
                         c.rate;
                const double envelope = 0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 2.0 * t);
                x[i] = static_cast<float>(
                    envelope * (0.4 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) + 0.05 * std::sin(5.0 * phase)));
                const double u = t / 2.5;  // 0..1 over the phrase
                const float drift = 0.3f * std::sin(static_cast<float>(i) * 0.0007f);
                cents[i] = u < 0.06 ? 0.0f
                           : u < 0.3
                               ? static_cast<float>(-2600.0 + 5200.0 * (u - 0.06) / 0.24)  // sweep, clamped at the ends
                           : u < 0.36 ? 0.0f
                           : u < 0.38 ? 0.004f  // below the bypass threshold
                           : u < 0.7  ? 700.0f + drift
                           : u < 0.74 ? 0.0f
                                      : -1200.0f + drift + 0.0003f * static_cast<float>(i % 3);
            }
            const std::size_t silence = frames * 45 / 100;
            for (std::size_t i = silence; i < silence + frames / 50; ++i)
                x[i] = 0.0f;
            const std::size_t burst = frames * 55 / 100;
            x[burst] = std::numeric_limits<float>::quiet_NaN();
            x[burst + 1] = std::numeric_limits<float>::infinity();
            x[burst + 2] = -std::numeric_limits<float>::infinity();
            x[burst + 3] = 3.0e38f;
            x[burst + 4] = -3.0e38f;
            cents[burst + 5] = std::numeric_limits<float>::quiet_NaN();
            std::vector<float> y(frames);
            std::size_t length = 1;
            for (std::size_t i = 0; i < frames;) {
                const std::size_t end = std::min(frames, i + length);
                length = length % 64 + 1 + (length * 7) % 13;
                const double u = static_cast<double>(i) / static_cast<double>(frames);
                // Low CPU (linear reads) on twice, once through the sweep and once through the fifth.
                s.setLinearTarget((u > 0.15 && u < 0.22) || (u > 0.5 && u < 0.62) ? 1.0f : 0.0f);
                if (u > 0.4)
                    s.setWindow(u < 0.65 ? c.window * 0.5f : u < 0.8 ? c.window * 1.5f : c.window);
                s.processBlock(x.data() + i, cents.data() + i, y.data() + i, end - i);
                i = end;
            }
            std::uint64_t h = 0xcbf29ce484222325ull;
            for (const float v : y) {
                std::uint32_t bits;
                std::memcpy(&bits, &v, sizeof bits);
                for (int b = 0; b < 4; ++b) {
                    h ^= (bits >> (8 * b)) & 0xffu;
                    h *= 0x100000001b3ull;
                }
            }
            EXPECT_EQ(h, c.expected);
        }
    setWideVectorsAllowed(true);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
