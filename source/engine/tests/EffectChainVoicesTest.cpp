// The voices and the motion inside the chain: every voice module switched off and on again
// starts from silence (nothing sung before comes back), tempo-synchronised delays follow the
// tempo also across a new prepare, the dry path waits for the unison layers, and the spatial
// rotation delays the far side.

#include <gtest/gtest.h>

#include <cmath>
#include <span>
#include <vector>

#include "ChainHarness.h"
#include "VoiceSignals.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace chain_test;

constexpr double kRate = 48000.0;

double peakOf(const Stereo& x, std::size_t begin, std::size_t end) {
    double p = 0.0;
    for (std::size_t i = begin; i < end && i < x.size(); ++i)
        p = std::max({p, std::fabs(static_cast<double>(x.left[i])), std::fabs(static_cast<double>(x.right[i]))});
    return p;
}

// A voice module sings over a loud burst, is switched off while silence follows, and is
// switched on again over silence: all it may give then is silence. Its delays are long enough
// that a line or shifter left as it was would replay the burst.
TEST(EffectChainVoices, AVoiceSwitchedOffAndOnAgainReplaysNothingFromBefore) {
    struct Case {
        const char* name;
        void (*configure)(EngineSettings&);
        void (*switchOn)(EngineSettings&, bool on);
    };
    const Case cases[] = {
        {"Micro",
         [](EngineSettings& s) {
             s.kMicroMix = 1.0f;
             s.kMicroDelayL = 300.0f;
             s.kMicroDelayR = 250.0f;
         },
         [](EngineSettings& s, bool on) { s.kMicroEnabled = on ? 1 : 0; }},
        {"Clone",
         [](EngineSettings& s) {
             s.kCloneMix = 1.0f;
             s.kCloneDelayL = 300.0f;
             s.kCloneDelayR = 250.0f;
         },
         [](EngineSettings& s, bool on) { s.kCloneEnabled = on ? 1 : 0; }},
        {"Clone by its mix",
         [](EngineSettings& s) {
             s.kCloneEnabled = 1;
             s.kCloneDelayL = 300.0f;
             s.kCloneDelayR = 250.0f;
         },
         [](EngineSettings& s, bool on) { s.kCloneMix = on ? 1.0f : 0.0f; }},
        {"Scatter",
         [](EngineSettings& s) {
             s.kScatterMix = 1.0f;
             s.kScatterDelayL = 150.0f;
             s.kScatterDelayR = 120.0f;
         },
         [](EngineSettings& s, bool on) { s.kScatterEnabled = on ? 1 : 0; }},
        {"Whisper",
         [](EngineSettings& s) {
             s.kWhisperMix = 1.0f;
             s.kWhisperDelayL = 300.0f;
             s.kWhisperDelayR = 250.0f;
             s.kWhisperDecay = 3000.0f;
         },
         [](EngineSettings& s, bool on) { s.kWhisperEnabled = on ? 1 : 0; }},
        {"Ambience",
         [](EngineSettings& s) {
             s.kAmbienceAmount = 1.0f;
             s.kAmbienceDelay = 120.0f;
             s.kAmbiencePreDelay = 60.0f;
         },
         [](EngineSettings& s, bool on) { s.kAmbienceEnabled = on ? 1 : 0; }},
        {"unison layers",
         [](EngineSettings& s) {
             s.kUnisonLayer1Delay = 300.0f;
             s.kUnisonLayer2Delay = 400.0f;
             s.kUnisonLayer3Delay = 500.0f;
         },
         [](EngineSettings& s, bool on) { s.kUnisonEnabled = on ? 1 : 0; }},
    };
    const std::size_t burst = 24000;
    const Stereo loud = noise(burst, 0.8f);
    const Stereo silence(3 * burst);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings s = allOff();
        c.configure(s);
        c.switchOn(s, true);
        auto chain = preparedChain(s);
        const Stereo sung = run(*chain, loud);
        const Stereo wet = added(sung, loud);
        ASSERT_GT(peakOf(wet, 0, wet.size()), 0.05) << "the module is heard";

        c.switchOn(s, false);
        chain->applySettings(s);
        run(*chain, Stereo(burst / 2));  // it fades out and goes idle
        c.switchOn(s, true);
        chain->applySettings(s);
        const Stereo after = run(*chain, silence);
        EXPECT_LT(peakOf(after, 0, after.size()), 1e-6);
    }
}

// Impulse on the left at sample `at`; returns the first sample after it at which the left or
// right output exceeds `threshold` in magnitude (-1 when none).
long echoAfter(EffectChain& chain, std::size_t at, std::size_t length, float threshold, bool rightInput = false) {
    Stereo in(length);
    (rightInput ? in.right : in.left)[at] = 1.0f;
    const Stereo out = run(chain, in);
    for (std::size_t i = at + 10; i < length; ++i) {
        if (std::fabs(out.left[i]) > threshold || std::fabs(out.right[i]) > threshold)
            return static_cast<long>(i - at);
    }
    return -1;
}

// A Clone delay of "1/16" (plain -3) is a sixteenth note at the tempo of the record: 125 ms at
// 120 bpm, also after a new prepare at another rate, and 150 ms once the tempo is 100 bpm.
TEST(EffectChainVoices, TempoSynchronisedDelaysFollowTheTempoAcrossAPrepare) {
    EngineSettings s = allOff();
    s.kCloneEnabled = 1;
    s.kCloneMix = 1.0f;
    s.kCloneDelayL = -3.0f;
    s.kCloneDelayR = -3.0f;
    s.kDelayDrift = 0.0f;
    s.kPitchDrift = 0.0f;
    s.kClonePitchL = 0.0f;
    s.kClonePitchR = 0.0f;
    s.tempo = 120.0f;
    auto chain = preparedChain(s);
    EXPECT_EQ(echoAfter(*chain, 2000, 12000, 0.1f), 6000);
    EXPECT_EQ(chain->settings(), s) << "the record is kept as given";

    chain->prepare(44100.0, 512);
    EXPECT_NEAR(echoAfter(*chain, 2000, 12000, 0.1f), 5512.5, 1.0);

    s.tempo = 100.0f;
    chain->applySettings(s);
    EXPECT_NEAR(echoAfter(*chain, 2000, 12000, 0.1f), 6615, 1.0);
}

// With "Auto Phase Align" the dry path waits for the unison layers: by half the largest layer
// window plus that layer's delay, for a voice of constant magnitude (above 1/6).
TEST(EffectChainVoices, DryPathWaitsForTheUnisonLayers) {
    struct Case {
        const char* name;
        std::uint8_t live;
        std::uint8_t autoAlign;
        double expectedMs;
    };
    const Case cases[] = {
        // Layer 1 at +12 semitones without delay: window 19 ms (Studio) or 2.93 ms (live);
        // layer 3 at 0 cents with 5 ms of delay: window 15 or 1.6 ms. Layer 3 is the latest.
        {"Studio", 0, 1, 15.0 / 2.0 + 5.0},
        {"live profile", 1, 1, 1.6 / 2.0 + 5.0},
        {"without auto phase align", 0, 0, 0.0},
    };
    // A random telegraph signal: magnitude 0.8, its sign changing at random.
    Stereo in(48000);
    probe::Noise generator{0x5EED};
    float sign = 1.0f;
    for (std::size_t i = 0; i < in.size(); ++i) {
        generator.next();
        if (generator.seed % 7 == 0)
            sign = -sign;
        in.left[i] = in.right[i] = 0.8f * sign;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings s = allOff();
        s.kUnisonEnabled = 1;
        s.kMotionEnabled = 1;
        s.kAutoPhaseAlign = c.autoAlign;
        s.lowLatencyProfile = c.live;
        s.kUnisonLayer1Voices = 12.0f;
        s.kUnisonLayer1Detune = s.kUnisonLayer2Detune = s.kUnisonLayer3Detune = 0.0f;
        s.kUnisonLayer1Delay = s.kUnisonLayer2Delay = 0.0f;
        s.kUnisonLayer3Delay = 5.0f;
        auto chain = preparedChain(s);
        Stereo dry;
        run(*chain, in, {nullptr, 1.0f, &dry});
        const double lag = voiceprobe::delayOf(in.left, dry.left, 0, 1000, 24000, 48000);
        EXPECT_NEAR(lag, c.expectedMs * kRate / 1000.0, 0.2);  // the parabola between lags is an estimate
    }
}

// Rotated by -45 degrees with a voice active, the left side of the wet path is heard 2 ms
// later; by +45 degrees the right side.
TEST(EffectChainVoices, SpatialRotationDelaysTheFarSideByTwoMilliseconds) {
    for (const float degrees : {-45.0f, 45.0f}) {
        SCOPED_TRACE(degrees);
        EngineSettings s = allOff();
        s.kSpatialRotation = degrees;
        // The motion module with a gain of a hundred-thousandth of a dB keeps the voice active.
        s.kMotionEnabled = 1;
        s.kMotionGain = 1e-5f;
        auto chain = preparedChain(s);
        run(*chain, Stereo(9600));  // the rotation's delay glides in
        EXPECT_EQ(echoAfter(*chain, 100, 2000, 0.1f, degrees > 0.0f), 96);
        EXPECT_EQ(echoAfter(*chain, 100, 2000, 0.1f, degrees < 0.0f), -1) << "the near side is not delayed";
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
