// The two reverbs inside the chain: their sends, output gains, pans and wet compressors; how
// they start (cleared, input faded in, level held down, activity measured) and stop (the tail
// fades, then the reverb is skipped and nothing of it comes back); the safety limit of their
// wet signals.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ChainHarness.h"
#include "ReverbProbe.h"
#include "SignalProbe.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace chain_test;

enum class Reverb { A, B };

EngineSettings withReverb(Reverb reverb) {
    EngineSettings s = allOff();
    if (reverb == Reverb::A) {
        s.kReverbEnabled = 1;
        s.kReverbMix = 1.0f;  // the output is the reverb alone
    } else {
        s.kFinishReverbEnabled = 1;
    }
    return s;
}

// The wet signal of a run: the output itself for reverb A at full mix, the output less the
// voice for reverb B, which is added.
Stereo wetOf(Reverb reverb, const Stereo& in, const Stereo& out) {
    return reverb == Reverb::A ? out : added(out, in);
}

// Level in dB of x from `begin` to the end.
double rmsDb(const std::vector<float>& x, std::size_t begin) {
    return probe::toDb(probe::rms(x, begin, x.size()));
}

TEST(EffectChainReverbs, SendsOutputGainsPansAndWetCompressors) {
    struct Case {
        const char* name;
        Reverb reverb;
        void (*set)(EngineSettings&);
        bool keyed;     // a loud side chain is present
        double leftDb;  // change of the wet level against the reverb's defaults
        double rightDb;
        bool atMost = false;  // the changes are upper bounds
    };
    const double twice = probe::toDb(2.0);
    const double silent = -120.0;
    const Case cases[] = {
        {"reverb A input gain +6.02 dB", Reverb::A, [](EngineSettings& s) { s.kReverbOriginGain += 6.0206f; }, false,
         twice, twice},
        {"reverb A output gain +6.02 dB", Reverb::A, [](EngineSettings& s) { s.kReverbOutputGain += 6.0206f; }, false,
         twice, twice},
        {"reverb A panned right", Reverb::A, [](EngineSettings& s) { s.kReverbPanA = 1.0f; }, false, silent, 0.0, true},
        {"reverb A panned left", Reverb::A, [](EngineSettings& s) { s.kReverbPanA = -1.0f; }, false, 0.0, silent, true},
        {"reverb B input gain +6.02 dB", Reverb::B, [](EngineSettings& s) { s.kFinishReverbInputGain += 6.0206f; },
         false, twice, twice},
        {"reverb B output gain +6.02 dB", Reverb::B, [](EngineSettings& s) { s.kFinishReverbGain += 6.0206f; }, false,
         twice, twice},
        {"reverb B mix doubled", Reverb::B, [](EngineSettings& s) { s.kFinishReverbMix *= 2.0f; }, false, twice, twice},
        {"reverb B panned right", Reverb::B, [](EngineSettings& s) { s.kReverbPanB = 1.0f; }, false, silent, 0.0, true},
        {"reverb A wet compressor keyed by the side chain", Reverb::A,
         [](EngineSettings& s) {
             s.kSelfCompEnabled = 1;
             s.kReverbCompSidechain = 1;
             s.kSelfCompThreshold = -40.0f;
             s.kSelfCompRatio = 20.0f;
         },
         true, -20.0, -20.0, true},
        {"reverb B wet compressor", Reverb::B,
         [](EngineSettings& s) {
             s.kSelfCompEnabled = 1;
             s.kSelfCompThreshold = -60.0f;
             s.kSelfCompRatio = 20.0f;
         },
         false, -10.0, -10.0, true},
    };
    const Stereo in = noise(36000, 0.1f);
    const Stereo key = noise(36000, 1.0f, 99u);
    const std::size_t from = 24000;  // the reverbs' levels have reached 1
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const EngineSettings reference = withReverb(c.reverb);
        EngineSettings changed = reference;
        c.set(changed);
        const RunOptions options{c.keyed ? &key : nullptr};
        const Stereo before = wetOf(c.reverb, in, run(*preparedChain(reference), in, options));
        const Stereo after = wetOf(c.reverb, in, run(*preparedChain(changed), in, options));
        const double left = rmsDb(after.left, from) - rmsDb(before.left, from);
        const double right = rmsDb(after.right, from) - rmsDb(before.right, from);
        if (c.atMost) {
            EXPECT_LE(left, c.leftDb + 0.01);
            EXPECT_LE(right, c.rightDb + 0.01);
        } else {
            EXPECT_NEAR(left, c.leftDb, 0.01);
            EXPECT_NEAR(right, c.rightDb, 0.01);
        }
    }
}

// Switched on over a steady voice, a reverb is first cleared and its input fades in over
// 25 ms while its level is held down: the output is the voice itself. (The level starts to
// rise on the last sample of the fade-in.) Reverb A's activity is
// measured all the while (its wet signal exists though it is not heard yet); reverb B's wet
// signal carries its level, so its activity shows only once the level rises. Then the level
// glides up and the reverb is heard.
TEST(EffectChainReverbs, SwitchedOnFromSilenceAReverbStartsClearedAndFadesIn) {
    for (const Reverb reverb : {Reverb::A, Reverb::B}) {
        SCOPED_TRACE(reverb == Reverb::A ? "reverb A" : "reverb B");
        EngineSettings s = allOff();
        s.kReverbFreePreDelay = 0.1f;
        s.kFinishReverbPreDelay = 0.0f;
        s.kReverbMix = 1.0f;
        auto chain = preparedChain(s);
        const Stereo voice = tones(48000, 220.0, 0.5, 330.0, 0.4);
        run(*chain, voice);
        s = withReverb(reverb);
        s.kReverbFreePreDelay = 0.1f;
        s.kFinishReverbPreDelay = 0.0f;
        chain->applySettings(s);
        float activity = 0.0f;
        for (std::size_t i = 0; i + 1 < 1200; ++i) {
            float l = voice.left[i];
            float r = voice.right[i];
            step(*chain, l, r, 0.0f, 0.0f, false, 1.0f);
            ASSERT_EQ(l, voice.left[i]) << "sample " << i;
            ASSERT_EQ(r, voice.right[i]) << "sample " << i;
            activity = std::max(activity, reverb == Reverb::A ? chain->reverbActivityA() : chain->reverbActivityB());
        }
        if (reverb == Reverb::A)
            EXPECT_GT(activity, 0.01f);
        else
            EXPECT_EQ(activity, 0.0f);
        Stereo tail(12000);
        for (std::size_t i = 0; i < tail.size(); ++i) {
            tail.left[i] = voice.left[1200 + i];
            tail.right[i] = voice.right[1200 + i];
        }
        const Stereo heard = wetOf(reverb, tail, run(*chain, tail));
        EXPECT_GT(rmsDb(heard.left, 6000), -50.0) << "heard once its level has risen";
        EXPECT_GT(reverb == Reverb::A ? chain->reverbActivityA() : chain->reverbActivityB(), 0.01f);
    }
}

// Switched off, a reverb's tail fades over its 30 ms glide, then the reverb is skipped: the
// output is the voice bit for bit and the activity 0. Switched on again later, nothing of the
// old tail comes back; switched on again within the fade, the tail simply continues.
TEST(EffectChainReverbs, SwitchedOffTheTailFadesAndNeverComesBack) {
    for (const Reverb reverb : {Reverb::A, Reverb::B}) {
        SCOPED_TRACE(reverb == Reverb::A ? "reverb A" : "reverb B");
        EngineSettings s = withReverb(reverb);
        s.kReverbDecay = 20.0f;
        s.kFinishReverbSize = 1.0f;
        const auto setOn = [&](bool on) {
            (reverb == Reverb::A ? s.kReverbEnabled : s.kFinishReverbEnabled) = on ? 1 : 0;
        };
        const auto activity = [&](EffectChain& c) {
            return reverb == Reverb::A ? c.reverbActivityA() : c.reverbActivityB();
        };
        const Stereo loud = noise(24000, 0.5f);
        const Stereo silence(24000);

        auto chain = preparedChain(s);
        run(*chain, loud);
        setOn(false);
        chain->applySettings(s);
        const Stereo fading = run(*chain, silence);
        EXPECT_GT(probe::peak(fading.left, 0, 480), 1e-3) << "the tail sounds on for a while";
        EXPECT_LT(probe::peak(fading.left, 18000, 24000), 1e-6) << "and fades";
        const Stereo voice = noise(4800, 0.3f, 5u);
        const Stereo skipped = run(*chain, voice);
        for (std::size_t i = 0; i < voice.size(); ++i) {
            ASSERT_EQ(skipped.left[i], voice.left[i]) << "sample " << i;
            ASSERT_EQ(skipped.right[i], voice.right[i]) << "sample " << i;
        }
        EXPECT_EQ(activity(*chain), 0.0f);
        setOn(true);
        chain->applySettings(s);
        EXPECT_LT(probe::peak(run(*chain, silence).left, 0, 24000), 1e-6) << "started afresh";

        // Off and on again within the fade: the ringing tail carries on.
        auto again = preparedChain(s);
        run(*again, loud);
        setOn(false);
        again->applySettings(s);
        run(*again, Stereo(240));
        setOn(true);
        again->applySettings(s);
        EXPECT_GT(probe::peak(run(*again, silence).left, 12000, 24000), 1e-3);
    }
}

// A wet signal far above 2 is held near 2. The limiter follows the peak of each sample with a
// 1.5 ms attack and a 100 ms release and has no look-ahead, so the peaks of an audio signal
// pass somewhat above 2 before the gain has followed them; the chain's output stays within 4.
TEST(EffectChainReverbs, WetSignalsAreLimitedToTwo) {
    for (const Reverb reverb : {Reverb::A, Reverb::B}) {
        SCOPED_TRACE(reverb == Reverb::A ? "reverb A" : "reverb B");
        EngineSettings s = withReverb(reverb);
        s.kReverbOriginGain = s.kFinishReverbInputGain = 18.0f;
        s.kReverbOutputGain = s.kFinishReverbGain = 18.0f;
        s.kFinishReverbMix = 1.0f;
        auto chain = preparedChain(s);
        const Stereo in = tones(24000, 220.0, 2.0, 330.0, 2.0);
        float largest = 0.0f;
        float settled = 0.0f;
        for (std::size_t i = 0; i < in.size(); ++i) {
            float l = in.left[i];
            float r = in.right[i];
            step(*chain, l, r, 0.0f, 0.0f, false, 1.0f);
            const float a = reverb == Reverb::A ? chain->reverbActivityA() : chain->reverbActivityB();
            largest = std::max(largest, a);
            if (i >= 12000)
                settled = std::max(settled, a);
        }
        EXPECT_GT(largest, 2.0f) << "the wet signal goes beyond the limit";
        EXPECT_LE(settled, 3.0f);
        EXPECT_GT(settled, 1.8f);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
