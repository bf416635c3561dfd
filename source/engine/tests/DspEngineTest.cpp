// The engine's timing and input handling, seen with the bypass on, where the output is the
// sanitised input delayed by exactly the pitch stage's latency; preparing again; real-time
// safety under automation.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "AllocationCounter.h"
#include "EngineHarness.h"
#include "SignalProbe.h"
#include "engine/DspEngine.h"
#include "frame/registry/ParameterIds.h"

using namespace morvaskelde::vudozizudiru;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

ParameterSnapshot bypassedWithProfile(int profile) {
    ParameterSnapshot values = engine_test::defaults();
    values[parameterRow(kBypassId)] = 1.0;
    values[parameterRow(kLatencyProfileId)] = plainToNormalized(kLatencyProfileId, profile);
    return values;
}

// Index of the first output sample that is not 0 when a unit impulse enters at sample 0.
std::int64_t impulseDelay(DspEngine& engine, std::int64_t limit) {
    for (std::int64_t i = 0; i < limit; ++i) {
        float l = 0.0f, r = 0.0f;
        engine.processSample(i == 0 ? 1.0f : 0.0f, i == 0 ? -1.0f : 0.0f, 0.0f, 0.0f, false, l, r);
        if (l != 0.0f || r != 0.0f) {
            EXPECT_EQ(l, 1.0f);
            EXPECT_EQ(r, -1.0f);
            return i;
        }
    }
    return -1;
}

struct LatencyCase {
    double rate;
    std::uint64_t studio, live, ultraLow;
};

TEST(DspEngine, DelaysTheVoiceByThePitchStageLatencyOfEachRateAndProfile) {
    const LatencyCase cases[] = {
        {16000, 1024, 128, 128},    {22050, 1024, 128, 128}, {24000, 1024, 128, 128},   {25600, 2048, 256, 128},
        {32000, 2048, 256, 256},    {44100, 2048, 256, 256}, {48000, 2048, 256, 256},   {51200, 4096, 512, 256},
        {88200, 4096, 512, 512},    {96000, 4096, 512, 512}, {102400, 8192, 1024, 512}, {176400, 8192, 1024, 1024},
        {192000, 8192, 1024, 1024},
    };
    for (const LatencyCase& c : cases) {
        const std::uint64_t expected[] = {c.studio, c.live, c.ultraLow};
        for (int profile = 0; profile < 3; ++profile) {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, profile " << profile);
            DspEngine engine;
            ASSERT_TRUE(engine.prepare(c.rate, 512, bypassedWithProfile(profile)));
            EXPECT_EQ(engine.latencySamples(), expected[profile]);
            EXPECT_EQ(impulseDelay(engine, 20000), static_cast<std::int64_t>(expected[profile]));
        }
    }
}

TEST(DspEngine, UnpreparedOrRefusedEnginePassesTheInputUnchanged) {
    struct Refused {
        double rate;
        std::uint64_t block;
    };
    const Refused refused[] = {{15999.0, 512}, {192001.0, 512},  {std::nan(""), 512},
                               {48000.0, 0},   {48000.0, 65537}, {kInf, 512}};
    std::vector<DspEngine> engines(1 + std::size(refused));
    for (size_t i = 0; i < std::size(refused); ++i)
        EXPECT_FALSE(engines[i + 1].prepare(refused[i].rate, refused[i].block, bypassedWithProfile(2)));

    for (DspEngine& engine : engines) {
        EXPECT_EQ(engine.latencySamples(), 0u);
        const float inputs[] = {0.25f, -3.0f, 100.0f, kNaN, kInf};
        for (float x : inputs) {
            float l = 1.0f, r = 1.0f;
            engine.processSample(x, -x, 0.0f, 0.0f, false, l, r);
            if (std::isnan(x)) {
                EXPECT_TRUE(std::isnan(l) && std::isnan(r));
            } else {
                EXPECT_EQ(l, x);
                EXPECT_EQ(r, -x);
            }
        }
    }
}

TEST(DspEngine, NonFiniteInputBecomesSilenceAndLoudInputIsClampedToEight) {
    DspEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 64, bypassedWithProfile(2)));
    const std::uint64_t n = engine.latencySamples();
    const float inputs[] = {kNaN, kInf, -kInf, 100.0f, -9.0f, 7.5f};
    const float expected[] = {0.0f, 0.0f, 0.0f, 8.0f, -8.0f, 7.5f};
    std::vector<float> out;
    for (std::uint64_t i = 0; i < n + std::size(inputs); ++i) {
        float l = 0.0f, r = 0.0f;
        const float x = i < std::size(inputs) ? inputs[i] : 0.0f;
        engine.processSample(x, x, 0.0f, 0.0f, false, l, r);
        EXPECT_EQ(l, r);
        out.push_back(l);
    }
    for (size_t i = 0; i < std::size(inputs); ++i)
        EXPECT_EQ(out[n + i], expected[i]) << "input " << i;
}

TEST(DspEngine, PrepareAgainStartsFromSilenceAtTheNewLatency) {
    DspEngine engine;
    ASSERT_TRUE(engine.prepare(48000.0, 64, bypassedWithProfile(2)));
    for (int i = 0; i < 100; ++i) {
        float l, r;
        engine.processSample(0.5f, 0.5f, 0.0f, 0.0f, false, l, r);
    }
    ASSERT_TRUE(engine.prepare(48000.0, 64, bypassedWithProfile(0)));
    EXPECT_EQ(engine.latencySamples(), 2048u);
    EXPECT_EQ(impulseDelay(engine, 5000), 2048);
}

TEST(DspEngine, TempoIgnoresValuesOutOfRangeAndTinyChanges) {
    struct Case {
        float bpm;
        float expected;
    };
    // Each case starts from the tempo the previous one left.
    const Case cases[] = {{140.0f, 140.0f},    {19.9f, 140.0f}, {400.5f, 140.0f}, {kNaN, 140.0f},
                          {140.0005f, 140.0f}, {20.0f, 20.0f},  {400.0f, 400.0f}, {kInf, 400.0f}};
    DspEngine engine;
    EXPECT_EQ(engine.tempo(), 120.0f);
    for (const Case& c : cases) {
        engine.setTempo(c.bpm);
        EXPECT_EQ(engine.tempo(), c.expected) << "after " << c.bpm;
        EXPECT_EQ(engine.engineSettings().tempo, c.expected) << "the effect settings follow, after " << c.bpm;
    }
}

TEST(DspEngine, PerSampleWorkAllocatesNothing) {
    DspEngine engine;
    ASSERT_TRUE(engine.prepare(44100.0, 512, bypassedWithProfile(0)));
    const ParameterSnapshot values = bypassedWithProfile(1);
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 10000; ++i) {
        engine.processSample(0.1f, 0.2f, 0.3f, 0.4f, true, l, r);
        if (i % 100 == 0) {
            engine.applyParameters(values);
            engine.setTempo(100.0f + static_cast<float>(i % 7));
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

// A prepare at a new rate designs everything that depends on the rate for it: the latency, the
// spectrum's bands, the 10 ms routing fade and the 5 ms gain glides. (The equalisers and
// filters of the chain's stages will be redesigned by the same prepare when they join it.)
TEST(DspEngine, PrepareAtANewRateDesignsEverythingForIt) {
    using namespace engine_test;
    ParameterSnapshot values = transparentWith({{kTunedLevel, 50.0}});
    auto engine = preparedEngine(44100.0, values);
    ASSERT_NE(engine, nullptr);
    ASSERT_EQ(engine->latencySamples(), 256u);
    run(*engine, Stereo(10000, 0.5f, 0.5f));

    ASSERT_TRUE(engine->prepare(96000.0, 512, values));
    ASSERT_EQ(engine->latencySamples(), 512u);

    // A 1 kHz tone on the mid lands in its band at the new rate.
    Stereo tone;
    tone.left = tone.right = probe::tone(1000.0, 96000.0, 8192, 0.5);
    run(*engine, tone);
    std::array<float, 64> bands{};
    engine->spectrumTap().computeBands(bands, 0);
    EXPECT_EQ(std::max_element(bands.begin(), bands.end()) - bands.begin(), 36);

    // The wet share (the tuned voice at 50 %, so the output is 1 - 0.5 x share) fades out in
    // 960 samples.
    setPlain(values, kTunePlacement, 0.0);
    engine->applyParameters(values);
    const Stereo fading = run(*engine, Stereo(1000, 1.0f, 1.0f));
    const auto silentAt = std::find(fading.left.begin(), fading.left.end(), 1.0f) - fading.left.begin();
    EXPECT_EQ(silentAt, 959);

    // The output gain glides with a time constant of 480 samples.
    run(*engine, Stereo(3000, 1.0f, 1.0f));
    setPlain(values, kOutputGain, -60.0);
    engine->applyParameters(values);
    const Stereo gliding = run(*engine, Stereo(481, 1.0f, 1.0f));
    EXPECT_NEAR(gliding.left[479], 0.5 * (0.001 + 0.999 * std::exp(-1.0)), 1e-3);
}

// Automation at its worst: a chain setting, a correction setting, a gain and the channel mode
// change at every sample, with tempo changes and spectrum requests between.
TEST(DspEngine, AutomationAtEverySampleAllocatesNothing) {
    using namespace engine_test;
    ParameterSnapshot values = transparentWith({{kLatencyProfile, 0.0}});
    auto engine = preparedEngine(48000.0, values);
    ASSERT_NE(engine, nullptr);
    std::array<float, 64> bands{};
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < 6000; ++i) {
        setPlain(values, kReverbDecay, 1.0 + (i % 50) * 0.1);
        setPlain(values, kTuneKey, i % 12);
        setPlain(values, kOutputGain, -(i % 7));
        setPlain(values, kOutputChannelMode, (i / 1500) % 4);
        engine->applyParameters(values);
        engine->processSample(0.1f, 0.2f, 0.3f, 0.4f, i % 2 == 0, l, r);
        if (i % 512 == 0) {
            engine->setTempo(90.0f + static_cast<float>(i % 5));
            engine->spectrumTap().computeBands(bands, static_cast<std::uint64_t>(i % 4));
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
