// The unison layers on signals: each layer's delay, level and stereo position, its pitch, the
// normalisation of several layers, the duck, the steps of the formant banks, the latency the
// dry path must be compensated by, the fade out and the clean restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "SignalProbe.h"
#include "VoiceSignals.h"
#include "engine/UnisonLayers.h"
#include "pitch/tests/support/Signals.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;

using probe::Stereo;

// Only layer `k` sounds; no stereo motion, so that levels are steady.
UnisonSettings single(std::size_t k, const UnisonLayerSettings& layer) {
    UnisonSettings s;
    s.enabled = true;
    s.motion = 0.0f;
    for (auto& l : s.layers) {
        l = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    }
    s.layers[k] = layer;
    return s;
}

struct Layers {
    std::unique_ptr<UnisonLayers> layers = std::make_unique<UnisonLayers>();

    explicit Layers(const UnisonSettings& settings) {
        layers->prepare(kRate);
        layers->configure(settings);
    }

    Stereo run(const std::vector<float>& input) { return run(input, input); }

    Stereo run(const std::vector<float>& left, const std::vector<float>& right) {
        return probe::render(left.size(), [&](std::size_t n, float& outL, float& outR) {
            layers->process(left[n], right[n], outL, outR);
        });
    }
};

// Gain of `out` against `input` delayed by `lag` samples, from `begin` to the end.
double gainAt(const std::vector<float>& input, const std::vector<float>& out, std::size_t lag, std::size_t begin) {
    return voiceprobe::gainAgainst(input, out, lag, begin, out.size());
}

// Unshifted, a layer is the driven voice (x3, or x3.8 outside the V117 path) delayed by its
// delay, placed by its width with a constant-power law, scaled by sqrt 2 x level x 1.25 (one
// layer up to level 2 is not normalised), widened by the fixed spread (side x 1.175) and
// halved by the fixed output level.
TEST(UnisonLayers, DelayLevelAndPositionAsSet) {
    struct Case {
        std::size_t layer;
        float delayMs;
        float width;
        float level;
        bool v117;
        double expectedMs;
        double left;
        double right;
    };
    const Case cases[] = {
        {0, 0.0f, -1.0f, 1.0f, true, 0.0, 2.88367, -0.23202},
        {1, 12.5f, 0.0f, 1.0f, true, 12.5, 1.875, 1.875},
        {2, 100.0f, 1.0f, 0.5f, false, 100.0, -0.14695, 1.82632},
        {0, 650.0f, -0.35f, 1.5f, true, 650.0, 3.35536, 2.17998},
        {1, 800.0f, 0.35f, 0.82f, false, 650.0, 1.50952, 2.32340},  // delays stop at 650 ms
    };
    for (const auto& c : cases) {
        Layers layers(single(c.layer, {0.0f, 0.0f, c.delayMs, c.level, c.width}));
        layers.layers->configure([&] {
            UnisonSettings s = single(c.layer, {0.0f, 0.0f, c.delayMs, c.level, c.width});
            s.v117Mode = c.v117;
            return s;
        }());
        const auto lag = static_cast<std::size_t>(c.expectedMs * kRate / 1000.0);
        const auto input = test_support::whiteNoise(lag + 19200, 1e-4f, 21);
        const auto out = layers.run(input);
        const std::size_t begin = lag + 9600;
        EXPECT_NEAR(gainAt(input, out.left, lag, begin), c.left, 0.003 * std::abs(c.left) + 1e-4)
            << "layer " << c.layer << " width " << c.width;
        EXPECT_NEAR(gainAt(input, out.right, lag, begin), c.right, 0.003 * std::abs(c.right) + 1e-4)
            << "layer " << c.layer << " width " << c.width;
        const auto measured =
            voiceprobe::delayOf(input, c.left > c.right ? out.left : out.right, static_cast<long>(lag) - 10,
                                static_cast<long>(lag) + 10, begin, out.left.size());
        EXPECT_NEAR(measured, static_cast<double>(lag), 0.05) << "layer " << c.layer;
    }
    // A fractional delay: 0.7 ms is 33.6 samples.
    Layers layers(single(2, {0.0f, 0.0f, 0.7f, 1.0f, 0.0f}));
    const auto input = test_support::whiteNoise(19200, 1e-4f, 22);
    const auto out = layers.run(input);
    EXPECT_NEAR(voiceprobe::delayOf(input, out.left, 20, 50, 9600, out.left.size()), 33.6, 0.25);
}

// Three layers at level 1.5 are scaled by 1 / 2.25: twice one layer at level 1, however many.
TEST(UnisonLayers, SumOfLayersIsNormalised) {
    const auto input = test_support::whiteNoise(24000, 1e-4f, 23);
    Layers one(single(0, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f}));
    UnisonSettings all = single(0, {0.0f, 0.0f, 0.0f, 1.5f, 0.0f});
    all.layers[1] = all.layers[2] = all.layers[0];
    Layers three(all);
    const auto a = one.run(input);
    const auto b = three.run(input);
    EXPECT_NEAR(gainAt(input, b.left, 0, 9600) / gainAt(input, a.left, 0, 9600), 2.0, 0.002);
}

struct PitchCase {
    float semitones;
    float detune;
    bool live;
    double expectedCents;
};

// Each layer's pitch is 100 x pitch + detune cents, clamped to +-3600; its shifter produces
// at most +-2400. The test tone has a whole number of cycles in half of the layer's window,
// so the shifter's crossfades join in phase.
TEST(UnisonLayers, PitchAsSet) {
    const PitchCase cases[] = {
        {7.0f, 0.0f, false, 700.0},   {-12.0f, 0.0f, false, -1200.0}, {0.0f, 50.0f, false, 50.0},
        {36.0f, 0.0f, false, 2400.0}, {12.0f, 0.0f, true, 1200.0},    {-5.0f, -30.0f, true, -530.0},
    };
    for (const auto& c : cases) {
        UnisonSettings s = single(1, {c.semitones, c.detune, 0.0f, 1.0f, 0.0f});
        s.liveProfile = c.live;
        Layers layers(s);
        const float windowMs = unisonLayerWindowMs(unisonLayerCents(c.semitones, c.detune), c.live);
        double toneHz = 1000.0 / (windowMs / 2.0);
        while (toneHz < 150.0) {
            toneHz *= 2.0;
        }
        const auto tone = probe::tone(toneHz, kRate, 38400, 0.01);
        const auto out = layers.run(tone);
        const double hz = voiceprobe::medianPitch(out.left, kRate, 9600, tone.size(), 0.05, 50.0, 5000.0);
        EXPECT_NEAR(probe::cents(hz, toneHz), c.expectedCents, 0.3)
            << c.semitones << " st " << c.detune << " cents, live " << c.live;
    }
}

// The compensation the dry path needs is the layers' largest half window plus delay, from
// the same clamped cents and delays the layers use.
TEST(UnisonLayers, LatencyFromTheClampedValues) {
    struct Case {
        float semitones;
        float detune;
        float delayMs;
        bool live;
        float expectedMs;
    };
    const Case cases[] = {
        {0, 0, 0, false, 7.5f},    {12, 0, 10, false, 19.5f},  {24, 2400, 0, false, 13.5f}, {-24, 0, 0, true, 2.1333f},
        {24, 2400, 0, true, 2.8f}, {0, 0, 800, false, 657.5f}, {0, 0, -5, false, 7.5f},
    };
    for (const auto& c : cases) {
        UnisonSettings s = single(2, {c.semitones, c.detune, c.delayMs, 1.0f, 0.0f});
        s.liveProfile = c.live;
        EXPECT_NEAR(unisonLatencyMs(s), c.expectedMs, 1e-3) << c.semitones << " " << c.detune << " " << c.delayMs;
    }

    // On a signal: the level changes of a voice shifted beyond the shifter's limit come out
    // late by half the window of the clamped cents: 13.5 ms, where the window of the shifter's
    // own limit (2400 cents) would give 11.5 ms and that of the unclamped 4800 cents 14 ms.
    UnisonSettings s = single(0, {24.0f, 2400.0f, 0.0f, 1.0f, 0.0f});
    Layers layers(s);
    const std::size_t count = 96000;
    const double toneHz = 500.0;
    auto input = probe::tone(toneHz, kRate, count, 1e-4);  // too quiet to be ducked
    for (std::size_t n = 0; n < count; ++n) {
        input[n] *=
            static_cast<float>(1.0 + 0.8 * std::sin(2.0 * std::numbers::pi * 3.0 * static_cast<double>(n) / kRate));
    }
    const auto out = layers.run(input);
    // Envelopes: energy over 6 ms, every 8 samples; the best lag, refined by a parabola.
    const auto ein = voiceprobe::slidingEnergy(input, 144, 8);
    const auto eout = voiceprobe::slidingEnergy(out.left, 144, 8);
    const double lagMs = 8.0 / 48.0 * voiceprobe::delayOf(ein, eout, 0, 250, 1000, eout.size() - 1000);
    EXPECT_NEAR(lagMs, unisonLatencyMs(s), 0.5);
}

// A loud voice (envelope of the driven input above 0.47) ducks the layers to a quarter.
TEST(UnisonLayers, LoudVoiceDucksTheLayers) {
    const UnisonSettings s = single(0, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
    Layers quiet(s);
    Layers loud(s);
    const auto soft = probe::tone(500.0, kRate, 24000, 0.001);
    const auto hot = probe::tone(500.0, kRate, 24000, 0.3);
    const double quietGain = probe::amplitudeAt(quiet.run(soft).left, 500.0, kRate, 9600, 24000) / 0.001;
    const double loudGain = probe::amplitudeAt(loud.run(hot).left, 500.0, kRate, 9600, 24000) / 0.3;
    EXPECT_NEAR(loudGain / quietGain, 0.25, 0.003);
}

// The formant banks reach a new target in steps: the shift bank by 0.28 semitone every 128
// samples (12 semitones in 43 steps), the throat and vowel banks by 0.035 every 96 samples
// (a full swing in 29 steps). The level of a steady tone keeps changing until then.
TEST(UnisonLayers, FormantBanksMoveInSteps) {
    struct Case {
        float formant;
        float throat;
        float vowel;
        std::size_t settleSamples;
    };
    for (const auto& c :
         {Case{12.0f, 0.0f, 0.0f, 43 * 128}, Case{0.0f, 1.0f, 0.0f, 29 * 96}, Case{0.0f, 0.0f, -1.0f, 29 * 96}}) {
        UnisonSettings s = single(0, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f});
        Layers layers(s);
        const auto tone = probe::tone(375.0, kRate, 48000, 0.001);
        layers.run(std::vector<float>(tone.begin(), tone.begin() + 24000));  // settle at neutral
        s.formantSemitones = c.formant;
        s.throat = c.throat;
        s.vowel = c.vowel;
        layers.layers->configure(s);
        const auto out = layers.run(std::vector<float>(tone.begin() + 24000, tone.end()));
        // Level per 128-sample block (one cycle of the tone) in dB.
        const auto envelope = voiceprobe::blockRms(out.left, 128);
        const double start = probe::toDb(envelope[0]);
        const double final = probe::toDb(envelope.back());
        EXPECT_GT(std::abs(final - start), 1.0);
        std::size_t settled = 0;
        for (std::size_t i = 0; i < envelope.size(); ++i) {
            if (std::abs(probe::toDb(envelope[i]) - final) > 0.02) {
                settled = (i + 1) * 128;
            }
        }
        EXPECT_NEAR(static_cast<double>(settled), static_cast<double>(c.settleSamples), 200.0)
            << c.formant << " " << c.throat << " " << c.vowel;
    }
}

// Switching off fades out over the 12 ms glide and then gives exact silence; switching on
// again replays nothing from before, although the layer's delay is 600 ms.
TEST(UnisonLayers, SwitchedOffAndOnReplaysNothing) {
    UnisonSettings s = single(0, {0.0f, 25.0f, 600.0f, 1.0f, 0.0f});
    Layers restarted(s);
    Layers control(s);
    const auto tone = probe::tone(300.0, kRate, 48000, 0.05);
    restarted.run(tone);
    control.run(tone);

    s.enabled = false;
    restarted.layers->configure(s);
    const std::vector<float> silence(14400, 0.0f);
    const auto fading = restarted.run(silence);
    EXPECT_GT(probe::peak(std::span(fading.left).subspan(0, 240)), 0.01);  // still sounding 5 ms later
    EXPECT_EQ(probe::peak(std::span(fading.left).subspan(7200)), 0.0);     // silent after 150 ms

    s.enabled = true;
    restarted.layers->configure(s);
    const std::vector<float> longSilence(48000, 0.0f);
    const auto after = restarted.run(longSilence);
    EXPECT_EQ(probe::peak(after.left), 0.0);
    EXPECT_EQ(probe::peak(after.right), 0.0);
    EXPECT_GT(probe::peak(control.run(longSilence).left), 0.01);  // what the lines still held
}

TEST(UnisonLayers, OutputStaysFiniteAndBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    UnisonSettings hot;
    hot.enabled = true;
    hot.v117Mode = false;
    hot.layers = {{{24.0f, 2400.0f, 0.0f, 1.5f, -1.0f}, {-24.0f, 0.0f, 650.0f, 1.5f, 1.0f}, {nan, inf, nan, nan, nan}}};
    hot.formantSemitones = inf;
    hot.throat = nan;
    hot.vowel = -5.0f;
    for (const UnisonSettings& s : {hot, UnisonSettings{true}}) {
        Layers layers(s);
        auto input = test_support::whiteNoise(24000, 20.0f, 8);
        input[10] = nan;
        input[500] = inf;
        input[501] = -inf;
        input[900] = 3e38f;
        const auto out = layers.run(input);
        EXPECT_TRUE(probe::allFinite(out.left));
        EXPECT_TRUE(probe::allFinite(out.right));
        EXPECT_LE(probe::peak(out.left), 6.0);
        EXPECT_LE(probe::peak(out.right), 6.0);
        // A single huge sample does not silence the layers for good.
        EXPECT_GT(probe::peak(std::span(out.left).subspan(19200)), 1.0);
    }
}

// The run form gives the sample form's output bit for bit, over a sung phrase in runs of 1 to
// 71 samples (longer ones in pieces of 64): pitched and detuned layers with and without delays,
// the live and the low-CPU setups, at three rates; with, each on the start of a run, new
// layer settings, small detune steps that the low-CPU shifters hold back, switching off until
// the module goes idle, switching on again (a restart within a run) and a reset.
TEST(UnisonLayers, RunFormGivesTheSampleFormBitForBit) {
    UnisonSettings pitched;
    pitched.enabled = true;
    pitched.layers = {
        {{12.0f, 7.0f, 0.0f, 1.2f, -0.8f}, {-5.0f, -9.0f, 30.0f, 0.9f, 0.4f}, {0.0f, 0.0f, 0.0f, 0.7f, 0.0f}}};
    pitched.formantSemitones = 3.0f;
    pitched.vowel = 0.6f;
    UnisonSettings live = pitched;
    live.liveProfile = true;
    live.v117Mode = false;
    UnisonSettings lowCpu = UnisonSettings{true};
    lowCpu.lowCpu = true;
    lowCpu.throat = -0.5f;
    struct Case {
        double rate;
        UnisonSettings settings;
    };
    const Case cases[] = {
        {48000.0, UnisonSettings{true}}, {44100.0, pitched}, {96000.0, live}, {48000.0, lowCpu}, {44100.0, live},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const test_support::SungNote notes[] = {{196.0, 0.3, test_support::Vowel::A},
                                                {247.0, 0.25, test_support::Vowel::E},
                                                {330.0, 0.4, test_support::Vowel::O}};
        const auto left = test_support::sungPhrase(notes, {c.rate, 0.05, 0.0, 0.3f});
        const std::size_t length = left.size();
        std::vector<float> right(length);
        for (std::size_t i = 0; i < length; ++i)
            right[i] = 0.8f * left[(i + length - 37) % length];
        auto bySample = std::make_unique<UnisonLayers>();
        auto byRun = std::make_unique<UnisonLayers>();
        std::vector<float> expectedL(length), expectedR(length), actualL(length), actualR(length);
        for (UnisonLayers* u : {bySample.get(), byRun.get()}) {
            u->prepare(c.rate);
            u->configure(c.settings);
        }
        // Each event fires on the first run that starts at or after its sample.
        const std::size_t changeAt = length / 8;
        const std::size_t nudgeAt = length / 4;
        const std::size_t offAt = 3 * length / 8;
        const std::size_t onAt = 5 * length / 8 + 5;
        const std::size_t resetAt = 3 * length / 4;
        int fired = 0;
        std::size_t run = 1;
        for (std::size_t i = 0; i < length;) {
            UnisonSettings s = c.settings;
            if (i >= changeAt) {
                s.layers[0].detuneCents += 35.0f;
                s.layers[1].delayMs = 11.0f;
                s.layers[2].width = -0.5f;
            }
            if (i >= nudgeAt)
                s.layers[0].detuneCents += 0.3f;
            if (i >= nudgeAt + 4)
                s.layers[0].detuneCents += 0.2f;
            if (i >= offAt && i < onAt)
                s.enabled = false;
            const bool reset = i >= resetAt && fired == 0;
            if (reset)
                fired = 1;
            for (UnisonLayers* u : {bySample.get(), byRun.get()}) {
                if (reset)
                    u->reset();
                u->configure(s);
            }
            const std::size_t end = std::min(length, i + (i >= nudgeAt && i < nudgeAt + 16 ? 2 : run));
            run = run % 71 + 1;
            for (std::size_t j = i; j < end; ++j)
                bySample->process(left[j], right[j], expectedL[j], expectedR[j]);
            byRun->processRun(left.data() + i, right.data() + i, actualL.data() + i, actualR.data() + i, end - i);
            i = end;
        }
        for (std::size_t i = 0; i < length; ++i) {
            ASSERT_EQ(std::memcmp(&expectedL[i], &actualL[i], sizeof(float)), 0) << "sample " << i;
            ASSERT_EQ(std::memcmp(&expectedR[i], &actualR[i], sizeof(float)), 0) << "sample " << i;
        }
        // The setups sounded, went silent while off, and sounded again.
        EXPECT_GT(probe::peak(std::span(expectedL).subspan(nudgeAt, offAt - nudgeAt)), 0.01);
        EXPECT_EQ(probe::peak(std::span(expectedL).subspan(onAt - length / 16, length / 16)), 0.0);
        EXPECT_GT(probe::peak(std::span(expectedL).subspan(resetAt)), 0.01);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
