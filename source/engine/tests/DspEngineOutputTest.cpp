// What the engine does to the voice around its effects: gains, dry/wet, the tune mix, the
// channel modes, the bypass crossfade, the output limit, the spectra it analyses, and its
// behaviour on hostile input. The tests switch the effect chain's modules and its stereo
// guards off, so that the chain passes the voice through (clamped to +-4). Where a
// test's voice has a pitch, the correction runs at depth 0: the unit then never mixes in its
// shifted voice, so the tune stage's corrected voice is its input delayed by the latency and
// the wet signal is the latency-aligned voice shaped only by the levels under test.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <random>

#include "EngineHarness.h"
#include "SignalProbe.h"
#include "pitch/FloatEnvironment.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace engine_test;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

float sine(double hz, std::size_t n) {
    return static_cast<float>(probe::sineAt(hz, 48000.0, n));
}

// A stereo test signal whose channels differ: a 220 Hz sine on the left, a 330 Hz one on the
// right, with an offset so that neither crosses zero.
Stereo testVoice(std::size_t n) {
    Stereo s(n);
    for (std::size_t i = 0; i < n; ++i) {
        s.left[i] = 0.5f + 0.25f * sine(220.0, i);
        s.right[i] = -0.4f + 0.2f * sine(330.0, i);
    }
    return s;
}

double db(double decibels) {
    return std::pow(10.0, decibels / 20.0);
}

TEST(DspEngineOutput, GainsScaleTheVoiceAndTheOutputStageLimitsItToFour) {
    struct Case {
        const char* name;
        PlainValues settings;
        float inL, inR;
        double outL, outR;
    };
    const Case cases[] = {
        {"unity", {}, 0.25f, -0.5f, 0.25, -0.5},
        {"input +6 dB", {{kInputGain, 6.0}}, 0.25f, -0.5f, 0.25 * db(6), -0.5 * db(6)},
        {"output -6 dB", {{kOutputGain, -6.0}}, 0.25f, -0.5f, 0.25 * db(-6), -0.5 * db(-6)},
        {"left -12 dB", {{kOutputLeftGain, -12.0}}, 0.25f, -0.5f, 0.25 * db(-12), -0.5},
        {"right +6 dB", {{kOutputRightGain, 6.0}}, 0.25f, -0.5f, 0.25, -0.5 * db(6)},
        {"all four",
         {{kInputGain, -3.0}, {kOutputGain, 4.0}, {kOutputLeftGain, -1.0}, {kOutputRightGain, 2.0}},
         0.25f,
         -0.5f,
         0.25 * db(-3 + 4 - 1),
         -0.5 * db(-3 + 4 + 2)},
        // The wet voice is limited to +-4 before the output gains act on it.
        {"input +12 dB on loud input", {{kInputGain, 12.0}}, 3.0f, -100.0f, 4.0, -4.0},
        {"limited, then output -6 dB",
         {{kInputGain, 12.0}, {kOutputGain, -6.0}},
         3.0f,
         -3.0f,
         4.0 * db(-6),
         -4.0 * db(-6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = preparedEngine(48000.0, transparentWith(c.settings));
        ASSERT_NE(engine, nullptr);
        const Stereo out = run(*engine, Stereo(600, c.inL, c.inR));
        const std::size_t n = engine->latencySamples();
        EXPECT_EQ(out.left[n - 1], 0.0f);
        for (std::size_t i = n; i < out.size(); ++i) {
            ASSERT_NEAR(out.left[i], c.outL, 1e-5 * std::fabs(c.outL)) << "sample " << i;
            ASSERT_NEAR(out.right[i], c.outR, 1e-5 * std::fabs(c.outR)) << "sample " << i;
        }
    }
}

TEST(DspEngineOutput, ChannelModesOfOneSidedSignals) {
    struct Case {
        int mode;
        bool leftOnly;
        float outL, outR;  // for an input of 0.5 on the one side
    };
    const Case cases[] = {
        {0, true, 0.5f, 0.0f},   {0, false, 0.0f, 0.5f},   {1, true, 0.0f, 0.5f},   {1, false, 0.5f, 0.0f},
        {2, true, 0.25f, 0.25f}, {2, false, 0.25f, 0.25f}, {3, true, 0.25f, 0.25f}, {3, false, 0.25f, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.leftOnly ? ", left only" : ", right only"));
        auto engine = preparedEngine(48000.0, transparentWith({{kOutputChannelMode, c.mode}}));
        ASSERT_NE(engine, nullptr);
        const Stereo out = run(*engine, Stereo(400, c.leftOnly ? 0.5f : 0.0f, c.leftOnly ? 0.0f : 0.5f));
        const std::size_t n = engine->latencySamples();
        EXPECT_EQ(out.left[n - 1], 0.0f);
        EXPECT_EQ(out.right[n - 1], 0.0f);
        EXPECT_EQ(out.left[n], c.outL);
        EXPECT_EQ(out.right[n], c.outR);
        EXPECT_EQ(out.left.back(), c.outL);
        EXPECT_EQ(out.right.back(), c.outR);
    }
}

// The wet voice here is the tuned voice at 30 %, so the dry/wet share shows in the level.
TEST(DspEngineOutput, DryWetCrossfadesToTheLatencyAlignedDryVoice) {
    struct Case {
        double dryWet;
        double inputGainDb;
        double level;  // output / (input of N samples earlier)
    };
    const Case cases[] = {{0.0, 0.0, 1.0},
                          {0.0, -6.0, db(-6)},
                          {100.0, 0.0, 0.3},
                          {50.0, 0.0, 0.65},
                          {25.0, 6.0, db(6) * (0.75 + 0.25 * 0.3)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dry/wet " << c.dryWet << " %, input gain " << c.inputGainDb << " dB");
        auto engine = preparedEngine(
            48000.0, transparentWith(
                         {{kDryWet, c.dryWet}, {kInputGain, c.inputGainDb}, {kTunedLevel, 30.0}, {kTuneDepth, 0.0}}));
        ASSERT_NE(engine, nullptr);
        const Stereo in = testVoice(2000);
        const Stereo out = run(*engine, in);
        const std::size_t n = engine->latencySamples();
        for (std::size_t i = n; i < in.size(); ++i) {
            if (c.dryWet == 0.0 && c.inputGainDb == 0.0) {
                // Exactly the dry path: the input N samples earlier.
                ASSERT_EQ(out.left[i], in.left[i - n]) << "sample " << i;
                ASSERT_EQ(out.right[i], in.right[i - n]) << "sample " << i;
            } else {
                ASSERT_NEAR(out.left[i], c.level * in.left[i - n], 1e-6) << "sample " << i;
                ASSERT_NEAR(out.right[i], c.level * in.right[i - n], 1e-6) << "sample " << i;
            }
        }
    }
}

// The tune stage mixes the corrected voice and the unprocessed voice by their levels, divided
// by their sum when that exceeds 1. Switching the correction off restores the corrected voice
// alone at full level. (At depth 0 the corrected voice is the delayed voice itself, so the
// output level is the sum of the levels, normalised.)
TEST(DspEngineOutput, TuneMixLevelsAndTheirNormalisation) {
    struct Case {
        double enabled, tuned, original;
        double level;
    };
    const Case cases[] = {{1, 100, 0, 1.0}, {1, 30, 0, 0.3}, {1, 100, 100, 1.0}, {1, 30, 30, 0.6},
                          {1, 80, 50, 1.0}, {1, 0, 0, 0.0},  {0, 30, 30, 1.0},   {0, 0, 0, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "on " << c.enabled << ", tuned " << c.tuned << ", original " << c.original);
        auto engine = preparedEngine(
            48000.0,
            transparentWith(
                {{kTuneEnabled, c.enabled}, {kTuneDepth, 0.0}, {kTunedLevel, c.tuned}, {kOriginalLevel, c.original}}));
        ASSERT_NE(engine, nullptr);
        const Stereo in = testVoice(1500);
        const Stereo out = run(*engine, in);
        const std::size_t n = engine->latencySamples();
        for (std::size_t i = n; i < in.size(); ++i) {
            ASSERT_NEAR(out.left[i], c.level * in.left[i - n], 1e-6) << "sample " << i;
            ASSERT_NEAR(out.right[i], c.level * in.right[i - n], 1e-6) << "sample " << i;
        }
    }
}

// A level change glides with a 6 ms time constant.
TEST(DspEngineOutput, TuneLevelsGlideToANewValue) {
    ParameterSnapshot values = transparentWith({});
    auto engine = preparedEngine(48000.0, values);
    ASSERT_NE(engine, nullptr);
    run(*engine, Stereo(1000, 1.0f, 1.0f));
    setPlain(values, kTunedLevel, 50.0);
    engine->applyParameters(values);
    // The delayed voice is 1 throughout, so the output is the tuned level itself.
    const Stereo out = run(*engine, Stereo(4800, 1.0f, 1.0f));
    const double c = 1.0 - std::exp(-1.0 / (0.006 * 48000.0));
    const auto expectedAt = [c](std::size_t i) { return 0.5 + 0.5 * std::pow(1.0 - c, static_cast<double>(i + 1)); };
    for (std::size_t i : {0, 100, 287, 1000}) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(out.left[i], expectedAt(i), 1e-4);
    }
    EXPECT_EQ(out.left.back(), 0.5f) << "lands on the target";
}

TEST(DspEngineOutput, BypassAtPrepareGivesTheSanitisedInputDelayedByNWhateverTheSettings) {
    const PlainValues settingsCases[] = {
        {},
        {{kInputGain, 12.0}, {kOutputGain, -60.0}, {kOutputLeftGain, 6.0}},
        {{kOutputChannelMode, 3.0}, {kDryWet, 0.0}},
        {{kOutputChannelMode, 1.0}, {kTunedLevel, 0.0}, {kTunePlacement, 0.0}},
        {{kMonoSafe, 1.0}, {kPhaseGuard, 1.0}, {kOutputChannelMode, 2.0}},
    };
    for (std::size_t k = 0; k < std::size(settingsCases); ++k) {
        SCOPED_TRACE(testing::Message() << "settings " << k);
        ParameterSnapshot values = transparentWith(settingsCases[k]);
        setPlain(values, kBypass, 1.0);
        auto engine = preparedEngine(44100.0, values);
        ASSERT_NE(engine, nullptr);
        Stereo in = testVoice(1200);
        in.left[3] = kNaN;
        in.right[4] = kInf;
        in.left[5] = 20.0f;
        in.right[6] = -9.0f;
        const Stereo out = run(*engine, in);
        const std::size_t n = engine->latencySamples();
        for (std::size_t i = 0; i < in.size(); ++i) {
            const float l = i < n                           ? 0.0f
                            : std::isfinite(in.left[i - n]) ? std::clamp(in.left[i - n], -8.0f, 8.0f)
                                                            : 0.0f;
            const float r = i < n                            ? 0.0f
                            : std::isfinite(in.right[i - n]) ? std::clamp(in.right[i - n], -8.0f, 8.0f)
                                                             : 0.0f;
            ASSERT_EQ(out.left[i], l) << "sample " << i;
            ASSERT_EQ(out.right[i], r) << "sample " << i;
        }
    }
}

// Switched at run time, bypass crossfades with a 5 ms glide: the output is the delayed input
// within 1e-6 of full scale after 100 ms and exactly once the glide has run out, under the
// processor's flush-to-zero arithmetic. Switched off again, the processed voice returns as
// closely.
TEST(DspEngineOutput, BypassSwitchedAtRunTimeCrossfadesToTheDelayedInput) {
    ScopedFlushDenormals flushDenormals;
    ParameterSnapshot values = transparentWith({{kInputGain, 6.0}, {kOutputChannelMode, 1.0}, {kTuneDepth, 0.0}});
    auto engine = preparedEngine(48000.0, values);
    ASSERT_NE(engine, nullptr);
    const std::size_t n = engine->latencySamples();
    const Stereo in = testVoice(48000);
    const auto runFrom = [&](std::size_t begin, std::size_t end) {
        Stereo out(end - begin);
        for (std::size_t i = begin; i < end; ++i)
            engine->processSample(in.left[i], in.right[i], 0.0f, 0.0f, false, out.left[i - begin],
                                  out.right[i - begin]);
        return out;
    };
    const Stereo processed = runFrom(0, 1000);
    EXPECT_NEAR(processed.left[999], db(6) * in.right[999 - n], 1e-6) << "swapped and louder";

    setPlain(values, kBypass, 1.0);
    engine->applyParameters(values);
    const Stereo fading = runFrom(1000, 1000 + 24000);
    std::size_t exactFrom = fading.size();
    for (std::size_t j = 0; j < fading.size(); ++j) {
        const std::size_t i = 1000 + j;
        const bool exact = fading.left[j] == in.left[i - n] && fading.right[j] == in.right[i - n];
        if (!exact)
            exactFrom = fading.size();
        else if (exactFrom == fading.size())
            exactFrom = j;
        if (j >= 4800) {
            ASSERT_NEAR(fading.left[j], in.left[i - n], 1e-6) << "100 ms after the switch, sample " << j;
            ASSERT_NEAR(fading.right[j], in.right[i - n], 1e-6) << "100 ms after the switch, sample " << j;
        }
    }
    EXPECT_LT(exactFrom, fading.size() - 1000) << "exact from some sample on";

    setPlain(values, kBypass, 0.0);
    engine->applyParameters(values);
    // The glide back lands on full level too (a plain one-pole glide in single precision would
    // stall about 1e-5 short of it).
    const Stereo back = runFrom(25000, 25000 + 9600);
    for (std::size_t j = 4800; j < back.size(); ++j) {
        const std::size_t i = 25000 + j;
        ASSERT_NEAR(back.left[j], db(6) * in.right[i - n], 1e-6) << "100 ms after switching back, sample " << j;
        ASSERT_NEAR(back.right[j], db(6) * in.left[i - n], 1e-6) << "100 ms after switching back, sample " << j;
    }
}

TEST(DspEngineOutput, SpectraShowTheInputAndTheOutputOfTheChainAsMidAndSide) {
    struct Case {
        double tunedLevel;
        bool outputHeard;
    };
    const Case cases[] = {{100.0, true}, {0.0, false}};
    const std::size_t band1k = 36;  // floor(ln(1000 / 20) x 64 / ln 1000)
    const std::size_t band4k = 49;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tuned level " << c.tunedLevel);
        auto engine = preparedEngine(48000.0, transparentWith({{kTunedLevel, c.tunedLevel}, {kTuneDepth, 0.0}}));
        ASSERT_NE(engine, nullptr);
        // Mid carries 1 kHz, side 4 kHz.
        Stereo in(8192);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in.left[i] = 0.5f * sine(1000.0, i) + 0.25f * sine(4000.0, i);
            in.right[i] = 0.5f * sine(1000.0, i) - 0.25f * sine(4000.0, i);
        }
        run(*engine, in);
        for (std::uint64_t bank = 0; bank < 4; ++bank) {
            SCOPED_TRACE(testing::Message() << "bank " << bank);
            std::array<float, 64> bands{};
            engine->spectrumTap().computeBands(bands, bank);
            const bool heard = bank < 2 || c.outputHeard;
            const std::size_t band = bank % 2 == 0 ? band1k : band4k;
            const double expected = heard ? 1.0 + 20.0 * std::log10(bank % 2 == 0 ? 0.5 : 0.25) / 90.0 : 0.0;
            EXPECT_NEAR(bands[band], expected, 0.02);
            const auto loudest = std::max_element(bands.begin(), bands.end());
            if (heard)
                EXPECT_EQ(static_cast<std::size_t>(loudest - bands.begin()), band);
            else
                EXPECT_EQ(*loudest, 0.0f);
        }
    }
}

// Random parameter snapshots (some values NaN) applied at random samples, random tempos, and
// voice and side chain full of NaN, infinities and huge values: the output stays finite and
// within what the gains allow.
TEST(DspEngineOutput, HostileInputAndParametersNeverGiveNonFiniteOutput) {
    std::mt19937 random(20240611);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const float specials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 9.0f, std::numeric_limits<float>::denorm_min()};
    const auto sample = [&]() {
        const double u = unit(random);
        if (u < 0.1)
            return specials[static_cast<std::size_t>(unit(random) * std::size(specials)) % std::size(specials)];
        return static_cast<float>(unit(random) * 4.0 - 2.0);
    };
    for (int seed = 0; seed < 3; ++seed) {
        ParameterSnapshot values = defaults();
        auto engine = preparedEngine(seed == 0 ? 44100.0 : 48000.0, values);
        ASSERT_NE(engine, nullptr);
        for (int i = 0; i < 20000; ++i) {
            if (unit(random) < 0.01) {
                for (double& v : values)
                    v = unit(random) < 0.02 ? std::nan("") : unit(random);
                engine->applyParameters(values);
                engine->setTempo(static_cast<float>(unit(random) * 500.0));
            }
            float l = 0.0f, r = 0.0f;
            engine->processSample(sample(), sample(), sample(), sample(), unit(random) < 0.5, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "seed " << seed << ", sample " << i;
            // +-4 from the output stage, at most +12 dB output and +6 dB side gain; +-8 in bypass.
            ASSERT_LE(std::fabs(l), 4.0f * db(12) * db(6) + 1e-3);
            ASSERT_LE(std::fabs(r), 4.0f * db(12) * db(6) + 1e-3);
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
