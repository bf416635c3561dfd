// The chain's own stages on signals: input cut filters and mid/side equaliser, the vocal
// compressor, the output equaliser, the master compressor in both placements, the self duck,
// the output alignment, the phase fine delay and the stereo guards. With everything off the
// chain is exactly transparent; switching a stage on and off never clicks, and a compressor
// switched on again never resumes with the gain reduction it had.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ChainHarness.h"
#include "ReverbProbe.h"
#include "SignalProbe.h"
#include "VoiceSignals.h"
#include "engine/ParameterApplication.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace chain_test;

// The rate every measurement assumes, so times map to samples: 5 ms of alignment is 240 samples,
// 12.5 ms is 600, 0.5 ms of phase fine is 24 and 0.4 s is 19200.
constexpr double kRate = 48000.0;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The output a transparent chain must give: finite samples clamped to +-4 and non-finite ones
// replaced by 0, so 6 gives 4, -5 gives -4 and NaN or either infinity gives 0.
float limited(float x) {
    return std::isfinite(x) ? std::clamp(x, -4.0f, 4.0f) : 0.0f;
}

// Noise up to 6 in magnitude with a few non-finite samples.
Stereo hotNoise(std::size_t n, std::uint32_t seed) {
    // Finite noise of magnitude up to 6 already exceeds the +-4 clamp, so the transparent tests
    // check clamping as well as the non-finite replacement.
    Stereo s = noise(n, 6.0f, seed);
    // From sample 97 every 1013 samples the left gets NaN and the right, one sample later, an
    // infinity signed by the parity of i: at i = 97 right[98] is -inf, at i = 1110 right[1111] is
    // +inf. On the last index the right sample is written at i itself so nothing goes past the
    // end.
    for (std::size_t i = 97; i < n; i += 1013) {
        s.left[i] = kNaN;
        s.right[i + 1 < n ? i + 1 : i] = i % 2 == 0 ? kInf : -kInf;
    }
    return s;
}

// The comparison is exact, not within a tolerance, and stops at the first differing sample. It
// works on non-finite input only because limited maps it to 0, which the chain must output.
void expectLimitedInput(const Stereo& in, const Stereo& out) {
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(out.left[i], limited(in.left[i])) << "sample " << i;
        ASSERT_EQ(out.right[i], limited(in.right[i])) << "sample " << i;
    }
}

// The registry defaults as the engine converts them, with both stereo guards off: the input
// and output equalisers are on but flat.
EngineSettings registryDefaultsWithoutGuards() {
    // The defaults pass through the same conversion the engine uses, here with no previously
    // applied snapshot. Both stereo guards are then cleared because each alters the side signal,
    // as the stage cases below measure, which would break the bit-exact check.
    ParameterSnapshot values;
    fillDefaultSnapshot(values);
    EngineSettings s;
    GainTargets gains;
    applyChangedRows(values, nullptr, s, gains);
    s.kMonoSafe = 0;
    s.kPhaseGuard = 0;
    return s;
}

// Every module of the chain on, with settings that change the sound.
void everyStageOn(EngineSettings& s) {
    // Only writes switches and values, so it builds on whatever s holds; the test starts it from
    // allOff(). Non-zero mixes, gains and delays make each module actually change the sound, so
    // its state is non-trivial when it is switched off again.
    s.kMicroEnabled = 1;
    s.kCloneEnabled = 1;
    s.kCloneMix = 0.5f;
    s.kScatterEnabled = 1;
    s.kScatterMix = 0.5f;
    s.kWhisperEnabled = 1;
    s.kWhisperMix = 0.5f;
    s.kAmbienceEnabled = 1;
    s.kAmbienceAmount = 0.5f;
    s.kUnisonEnabled = 1;
    s.kSpatialRotation = -30.0f;
    s.kTremoloMix = 0.5f;
    s.kPanMix = 0.5f;
    s.kAlignVariationEnabled = 1;
    s.kAutoPhaseAlign = 1;
    s.kInputEqOnMain = 1;
    s.kInputLowCut = 120.0f;
    s.kInputHighCut = 9000.0f;
    s.kInputEq1500 = 6.0f;
    s.kInputSideGain1 = -6.0f;
    s.kVocalCompEnabled = 1;
    s.kVocalCompThreshold = -30.0f;
    s.kPostEqOn = 1;
    s.kFxEq1000 = 5.0f;
    s.kPostEqSideGain3 = -4.0f;
    s.kPostCompEnabled = 1;
    s.kPostCompThreshold = -30.0f;
    s.kSelfDuckEnabled = 1;
    s.kMotionEnabled = 1;
    s.kPhaseFine = -0.4f;
    s.kOutputAlignL = 3.0f;
    s.kOutputAlignR = 1.0f;
    s.kMonoSafe = 1;
}

TEST(EffectChainStages, WithEveryModuleAndBothGuardsOffTheOutputIsTheLimitedInputBitForBit) {
    // Half a second of hot input, the same for every block below; each block builds a fresh chain
    // so no state is shared between them.
    const Stereo in = hotNoise(24000, 0x1234567u);
    {
        SCOPED_TRACE("every module off");
        auto chain = preparedChain(allOff());
        expectLimitedInput(in, run(*chain, in));
    }
    {
        SCOPED_TRACE("registry defaults: flat input and output equalisers on");
        auto chain = preparedChain(registryDefaultsWithoutGuards());
        expectLimitedInput(in, run(*chain, in));
    }
    {
        SCOPED_TRACE("motion on with no mix, no gain and no phase fine");
        EngineSettings s = allOff();
        s.kMotionEnabled = 1;
        auto chain = preparedChain(s);
        expectLimitedInput(in, run(*chain, in));
    }
    {
        SCOPED_TRACE("every stage switched on, then off again");
        // The chain starts with every module off and is switched on afterwards, so what is checked
        // is the return to transparency, not a chain prepared as transparent.
        EngineSettings s = allOff();
        auto chain = preparedChain(s);
        everyStageOn(s);
        chain->applySettings(s);
        // One second with every stage on fills delay lines, reverb tails and compressor envelopes
        // before the switch back.
        run(*chain, noise(48000, 0.8f));
        chain->applySettings(allOff());
        run(*chain, noise(96000, 0.8f, 77u));  // the glides and the duck's release settle
        expectLimitedInput(in, run(*chain, in));
    }
}

// Compressors are measured on square waves: their detectors then see a constant level, so that
// the static curve shows exactly.
enum class Input { Mid, Side, Left, MidSquare, Noise };
// MidDb and SideDb are output over input amplitude at the case's frequency, in dB; the three
// delays are lags in samples searched from 0 to 800, the last against the dry pair run returns.
enum class Measure { MidDb, SideDb, LeftDelay, RightDelay, DryLeftDelay };

// One row per measurement: the settings applied on top of allOff(), the test signal, what is
// measured and the expected value with its tolerance. Noise cases leave hz at 0 because they only
// measure delays.
struct StageCase {
    const char* name;
    void (*set)(EngineSettings&);
    Input input;
    double hz;
    double amplitude;
    Measure measure;
    double expected;
    double tolerance;
    double keyAmplitude = 0.0;  // a 500 Hz side chain on both sides when above 0
    float dryWet = 1.0f;
    bool atMost = false;  // `expected` is an upper bound
};

// The vocal and the master compressor at 4:1 from -20 dB, and the self duck.
void vocalCompressor(EngineSettings& s) {
    // A square of amplitude 1 is 0 dB, 20 dB over the -20 dB threshold; at 4:1 it leaves 5 dB
    // over, a 15 dB reduction. Keyed by a 0 dB side chain, a 0.05 voice gets the same 15 dB, while
    // alone it stays below the threshold and passes.
    s.kVocalCompEnabled = 1;
    s.kVocalCompThreshold = -20.0f;
    s.kVocalCompRatio = 4.0f;
}

// The same static curve as the vocal compressor, so the same 15 dB reduction is expected for a 0
// dB square.
void masterCompressor(EngineSettings& s) {
    s.kPostCompEnabled = 1;
    s.kPostCompThreshold = -20.0f;
    s.kPostCompRatio = 4.0f;
}

// An amount of 0.45 leaves 0.55 of a loud voice, about -5.2 dB; a 0.5 sine is far above the -24 dB
// threshold, a 0.05 one (about -26 dB peak) below it.
void selfDuck(EngineSettings& s) {
    s.kSelfDuckEnabled = 1;
    s.kSelfDuckAmount = 0.45f;
    s.kSelfDuckThreshold = -24.0f;
}

// The sign of a sine, scaled to +-amplitude on both sides: a pure mid signal whose level a
// detector sees as constant.
Stereo square(std::size_t n, double hz, double amplitude) {
    Stereo s = tones(n, hz, 1.0, hz, 1.0);
    for (std::size_t i = 0; i < n; ++i)
        s.left[i] = s.right[i] = static_cast<float>(s.left[i] < 0.0f ? -amplitude : amplitude);
    return s;
}

// Mid puts the same tone on both sides, Side negates the right so the mid is zero, Left silences
// the right so mid and side carry the same tone. Noise, and any value not listed, falls through to
// noise.
Stereo inputFor(const StageCase& c, std::size_t n) {
    switch (c.input) {
        case Input::Mid:
            return tones(n, c.hz, c.amplitude, c.hz, c.amplitude);
        case Input::Side:
            return tones(n, c.hz, c.amplitude, c.hz, -c.amplitude);
        case Input::Left:
            return tones(n, c.hz, c.amplitude, c.hz, 0.0);
        case Input::MidSquare:
            return square(n, c.hz, c.amplitude);
        case Input::Noise:
            break;
    }
    return noise(n, static_cast<float>(c.amplitude));
}

// Only the last 8192 samples (about 170 ms) are analysed, after filters, compressors and glides
// have settled; the first part of each 24000-sample run is ignored.
double measured(const StageCase& c, const Stereo& in, const Stereo& out, const Stereo& dry) {
    const std::size_t n = in.size();
    const std::size_t begin = n - 8192;
    const auto gainDb = [&](const std::vector<float>& x, const std::vector<float>& y) {
        return probe::toDb(probe::amplitudeAt(y, c.hz, kRate, begin, n) / probe::amplitudeAt(x, c.hz, kRate, begin, n));
    };
    switch (c.measure) {
        case Measure::MidDb:
            return gainDb(in.mid(), out.mid());
        case Measure::SideDb:
            return gainDb(in.side(), out.side());
        case Measure::LeftDelay:
            return voiceprobe::delayOf(in.left, out.left, 0, 800, begin, n);
        case Measure::RightDelay:
            return voiceprobe::delayOf(in.right, out.right, 0, 800, begin, n);
        case Measure::DryLeftDelay:
            return voiceprobe::delayOf(in.left, dry.left, 0, 800, begin, n);
    }
    return 0.0;
}

TEST(EffectChainStages, EachStageOnATestSignal) {
    // 2nd-order Butterworth high-pass 250 Hz at 60 Hz: (f/fc)^2 / sqrt(1 + (f/fc)^4).
    const double highPassAt60 = probe::toDb(0.0576 / std::sqrt(1.0 + 0.0576 * 0.0576));
    // With (60/250)^2 = 0.0576 the high-pass gain at 60 Hz is 0.0576 / 1.0017, about 0.0575 or
    // -24.8 dB, checked within 0.2 dB.
    const StageCase cases[] = {
        {"input low cut: -3 dB at its corner",
         [](EngineSettings& s) {
             s.kInputEqOnMain = 1;
             s.kInputLowCut = 250.0f;
         },
         Input::Mid, 250.0, 0.5, Measure::MidDb, -3.01, 0.05},
        {"input low cut: 12 dB per octave below",
         [](EngineSettings& s) {
             s.kInputEqOnMain = 1;
             s.kInputLowCut = 250.0f;
         },
         Input::Mid, 60.0, 0.5, Measure::MidDb, highPassAt60, 0.2},
        {"input high cut on the side: -3 dB at its corner",
         [](EngineSettings& s) {
             s.kInputEqOnMain = 1;
             s.kInputHighCut = 4000.0f;
         },
         Input::Side, 4000.0, 0.5, Measure::SideDb, -3.01, 0.05},
        {"input mid band +9 dB",
         [](EngineSettings& s) {
             s.kInputEqOnMain = 1;
             s.kInputEq1500 = 9.0f;
         },
         Input::Mid, 1500.0, 0.2, Measure::MidDb, 9.0, 0.05},
        {"input mid band leaves the side alone",
         [](EngineSettings& s) {
             s.kInputEqOnMain = 1;
             s.kInputEq1500 = 9.0f;
         },
         Input::Side, 1500.0, 0.2, Measure::SideDb, 0.0, 0.01},
        {"input side band -12 dB at a moved frequency",
         [](EngineSettings& s) {
             s.kInputEqOnMain = 1;
             s.kInputSideGain2 = -12.0f;
             s.kInputSideFreq2 = 900.0f;
         },
         Input::Side, 900.0, 0.5, Measure::SideDb, -12.0, 0.05},
        {"common gain adds to the side band",
         [](EngineSettings& s) {
             s.kInputEqOnMain = 1;
             // The common gain and the side gain of band 4 add on the side: 6 dB plus -2 dB gives
             // the expected +4 dB at 3200 Hz.
             s.kInputEqCommon4 = 6.0f;
             s.kInputSideGain4 = -2.0f;
         },
         Input::Side, 3200.0, 0.2, Measure::SideDb, 4.0, 0.05},
        {"input equaliser switched off", [](EngineSettings& s) { s.kInputEq1500 = 9.0f; }, Input::Mid, 1500.0, 0.2,
         Measure::MidDb, 0.0, 1e-6},
        {"vocal compressor: 15 dB reduction at 20 dB over, 4:1", vocalCompressor, Input::MidSquare, 1000.0, 1.0,
         Measure::MidDb, -15.0, 0.05},
        {"vocal compressor keyed by the side chain",
         [](EngineSettings& s) {
             vocalCompressor(s);
             s.kVocalCompSidechain = 1;
         },
         Input::MidSquare, 1000.0, 0.05, Measure::MidDb, -15.0, 0.05, 1.0},
        {"vocal compressor: a quiet voice without side chain passes",
         [](EngineSettings& s) {
             vocalCompressor(s);
             s.kVocalCompSidechain = 1;
         },
         Input::MidSquare, 1000.0, 0.05, Measure::MidDb, 0.0, 0.01},
        {"output equaliser: mid band +6 dB",
         [](EngineSettings& s) {
             s.kPostEqOn = 1;
             s.kFxEq1000 = 6.0f;
         },
         Input::Mid, 1000.0, 0.3, Measure::MidDb, 6.0, 0.05},
        {"output equaliser: side band -9 dB",
         [](EngineSettings& s) {
             s.kPostEqOn = 1;
             s.kPostEqSideGain2 = -9.0f;
         },
         Input::Side, 3500.0, 0.3, Measure::SideDb, -9.0, 0.05},
        {"output equaliser: low cut -3 dB at its corner",
         [](EngineSettings& s) {
             s.kPostEqOn = 1;
             s.kFxHpf = 400.0f;
         },
         Input::Mid, 400.0, 0.3, Measure::MidDb, -3.01, 0.05},
        {"output equaliser switched off", [](EngineSettings& s) { s.kFxEq1000 = 6.0f; }, Input::Mid, 1000.0, 0.3,
         Measure::MidDb, 0.0, 1e-6},
        {"master compressor after the mix", masterCompressor, Input::MidSquare, 1000.0, 1.0, Measure::MidDb, -15.0,
         0.05, 0.0, 0.0f},
        {"master compressor before the mix leaves the dry signal",
         [](EngineSettings& s) {
             masterCompressor(s);
             // With the compressor before the mix and dryWet 0 in this case, the output is the
             // uncompressed dry signal, so 0 dB is expected; the next case runs the same placement
             // at dryWet 1 and sees the full 15 dB.
             s.kPostCompFullMix = 0;
         },
         Input::MidSquare, 1000.0, 1.0, Measure::MidDb, 0.0, 0.01, 0.0, 0.0f},
        {"master compressor before the mix on the wet signal",
         [](EngineSettings& s) {
             masterCompressor(s);
             s.kPostCompFullMix = 0;
         },
         Input::MidSquare, 1000.0, 1.0, Measure::MidDb, -15.0, 0.05},
        {"master compressor key raised 10 dB: 4 dB over gives 3 dB",
         [](EngineSettings& s) {
             masterCompressor(s);
             // A 0.05 square is about -26 dB; raised 10 dB the key reads -16 dB, 4 dB over -20,
             // and 4:1 leaves 1 dB over: a 3 dB reduction.
             s.kReverbCompInput = 10.0f;
         },
         Input::MidSquare, 1000.0, 0.05, Measure::MidDb, -3.0, 0.05},
        {"master compressor keyed by the side chain",
         [](EngineSettings& s) {
             masterCompressor(s);
             s.kPostCompSidechain = 1;
         },
         Input::MidSquare, 1000.0, 0.05, Measure::MidDb, -15.0, 0.05, 1.0},
        {"self duck: full depth on a loud voice", selfDuck, Input::Mid, 2000.0, 0.5, Measure::MidDb, probe::toDb(0.55),
         0.15},
        {"self duck: nothing below its threshold", selfDuck, Input::Mid, 2000.0, 0.05, Measure::MidDb, 0.0, 1e-6},
        {"mono safe: a one-sided voice keeps half the mid power on the side",
         [](EngineSettings& s) { s.kMonoSafe = 1; }, Input::Left, 700.0, 0.5, Measure::SideDb, -3.01, 0.05},
        {"mono safe leaves the mid alone", [](EngineSettings& s) { s.kMonoSafe = 1; }, Input::Left, 700.0, 0.5,
         Measure::MidDb, 0.0, 1e-4},
        {"phase guard alone: 0.92 of the mid power", [](EngineSettings& s) { s.kPhaseGuard = 1; }, Input::Left, 700.0,
         0.5, Measure::SideDb, 10.0 * std::log10(0.92), 0.05},
        {"mono safe: a pure side signal collapses", [](EngineSettings& s) { s.kMonoSafe = 1; }, Input::Side, 700.0, 0.5,
         Measure::SideDb, -60.0, 0.0, 0.0, 1.0f, true},
        {"delay alignment left 5 ms", [](EngineSettings& s) { s.kOutputAlignL = 5.0f; }, Input::Noise, 0.0, 0.5,
         Measure::LeftDelay, 240.0, 0.05},
        {"delay alignment right 12.5 ms", [](EngineSettings& s) { s.kOutputAlignR = 12.5f; }, Input::Noise, 0.0, 0.5,
         Measure::RightDelay, 600.0, 0.05},
        {"delay alignment on one side only", [](EngineSettings& s) { s.kOutputAlignR = 12.5f; }, Input::Noise, 0.0, 0.5,
         Measure::LeftDelay, 0.0, 0.05},
        {"phase fine -0.5 ms delays the processed pair",
         [](EngineSettings& s) {
             s.kMotionEnabled = 1;
             // -0.5 ms moves the processed pair 24 samples late, seen on the right output; the
             // next case shows +0.5 ms instead delaying the dry pair, read through the dry output.
             s.kPhaseFine = -0.5f;
         },
         Input::Noise, 0.0, 0.5, Measure::RightDelay, 24.0, 0.05},
        {"phase fine +0.5 ms delays the dry pair",
         [](EngineSettings& s) {
             s.kMotionEnabled = 1;
             s.kPhaseFine = 0.5f;
         },
         Input::Noise, 0.0, 0.5, Measure::DryLeftDelay, 24.0, 0.05},
        {"phase fine needs the motion module", [](EngineSettings& s) { s.kPhaseFine = -0.5f; }, Input::Noise, 0.0, 0.5,
         Measure::LeftDelay, 0.0, 0.05},
    };
    // Every case builds its own chain from allOff(), so no envelope or filter state carries from
    // one case to the next.
    for (const StageCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings s = allOff();
        c.set(s);
        auto chain = preparedChain(s);
        const std::size_t n = 24000;
        const Stereo in = inputFor(c, n);
        // The key is built for every case, silent when keyAmplitude is 0, but passed to the chain
        // only when it is above 0.
        const Stereo key = square(n, 500.0, c.keyAmplitude);
        Stereo dry;
        // The options are the side chain, the dry/wet value and where the dry pair is written;
        // DryLeftDelay reads that pair.
        const Stereo out = run(*chain, in, {c.keyAmplitude > 0.0 ? &key : nullptr, c.dryWet, &dry});
        // For atMost rows the tolerance widens the bound: the mono safe side case must come out at
        // most -60 dB, with a tolerance of 0.
        if (c.atMost)
            EXPECT_LE(measured(c, in, out, dry), c.expected + c.tolerance);
        else
            EXPECT_NEAR(measured(c, in, out, dry), c.expected, c.tolerance);
    }
}

// configure sets the stage's values while its switch is still off, and switchOn flips a single
// setting; for the compressor moving between places that setting is its placement, not its switch.
struct SwitchCase {
    const char* name;
    void (*configure)(EngineSettings&);  // the stage's settings, switched off
    void (*switchOn)(EngineSettings&);
    bool reverb = false;  // the output carries a reverb's high frequencies while it is on
};

double rmsOf(const std::vector<double>& x, std::size_t begin, std::size_t end) {
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += x[i] * x[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// Largest magnitude of a signal's high band in [begin, end) against `level`: a click is a
// burst of high frequencies.
double highBurst(const std::vector<double>& high, std::size_t begin, std::size_t end, double level) {
    // The result is relative: a steady reverb high band of level 1 with one peak of 30 gives 30.
    // The floor of 1e-30 avoids dividing by zero when the steady band is silent.
    double burst = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        burst = std::max(burst, std::fabs(high[i]));
    return burst / std::max(level, 1e-30);
}

// A stage switched on and off again while a voice-like pair runs: no sample-to-sample step
// exceeds (by more than a tenth) the largest step of the input or of the steady output with the
// stage on or off. (A compressor moving between its places passes the uncompressed voice while
// it fades out of one and into the other.) Where a reverb runs, its high frequencies around a
// switch stay well within what a click gives (a reverb whose input is cut off at once bursts to
// some 450 times the steady level above 3 kHz).
TEST(EffectChainStages, SwitchingAStageOnAndOffDoesNotClick) {
    const SwitchCase cases[] = {
        {"input equaliser",
         [](EngineSettings& s) {
             s.kInputEq180 = 12.0f;
             s.kInputMidFreq0 = 150.0f;
             s.kInputLowCut = 100.0f;
             s.kInputSideGain0 = -12.0f;
             s.kInputSideFreq0 = 150.0f;
         },
         [](EngineSettings& s) { s.kInputEqOnMain = 1; }},
        {"vocal compressor",
         [](EngineSettings& s) {
             s.kVocalCompThreshold = -30.0f;
             s.kVocalCompRatio = 10.0f;
             s.kVocalCompAttack = 0.1f;
         },
         [](EngineSettings& s) { s.kVocalCompEnabled = 1; }},
        {"output equaliser",
         [](EngineSettings& s) {
             s.kFxEq250 = 12.0f;
             s.kPostEqMidFreq0 = 150.0f;
             s.kPostEqSideGain0 = -12.0f;
             s.kPostEqSideFreq0 = 150.0f;
         },
         [](EngineSettings& s) { s.kPostEqOn = 1; }},
        {"master compressor after the mix", [](EngineSettings& s) { s.kPostCompThreshold = -30.0f; },
         [](EngineSettings& s) { s.kPostCompEnabled = 1; }},
        {"master compressor before the mix",
         [](EngineSettings& s) {
             s.kPostCompThreshold = -30.0f;
             s.kPostCompFullMix = 0;
         },
         [](EngineSettings& s) { s.kPostCompEnabled = 1; }},
        {"master compressor moving between its places",
         [](EngineSettings& s) {
             s.kPostCompThreshold = -30.0f;
             s.kPostCompEnabled = 1;
             s.kReverbCompInput = 12.0f;
         },
         [](EngineSettings& s) { s.kPostCompFullMix = 0; }},
        {"mono safe", [](EngineSettings&) {}, [](EngineSettings& s) { s.kMonoSafe = 1; }},
        {"phase guard", [](EngineSettings&) {}, [](EngineSettings& s) { s.kPhaseGuard = 1; }},
        {"self duck",
         [](EngineSettings& s) {
             s.kSelfDuckAmount = 1.0f;
             s.kSelfDuckThreshold = -40.0f;
             s.kDuckAttack = 20.0f;  // the duck itself moves no faster than the voice
         },
         [](EngineSettings& s) { s.kSelfDuckEnabled = 1; }},
        {"phase fine", [](EngineSettings& s) { s.kPhaseFine = -1.0f; },
         [](EngineSettings& s) { s.kMotionEnabled = 1; }},
        {"main reverb",
         [](EngineSettings& s) {
             s.kReverbMix = 0.5f;
             s.kReverbDecay = 3.0f;
         },
         [](EngineSettings& s) { s.kReverbEnabled = 1; }, true},
        {"main reverb type",
         [](EngineSettings& s) {
             s.kReverbEnabled = 1;
             s.kReverbMix = 0.5f;
         },
         [](EngineSettings& s) { s.kReverbAlgorithm = 8; }, true},
        {"finishing reverb", [](EngineSettings& s) { s.kFinishReverbMix = 0.5f; },
         [](EngineSettings& s) { s.kFinishReverbEnabled = 1; }, true},
        {"finishing reverb type",
         [](EngineSettings& s) {
             s.kFinishReverbEnabled = 1;
             s.kFinishReverbMix = 0.5f;
         },
         [](EngineSettings& s) { s.kFinishReverbAlgorithm = 6; }, true},
        {"reverb wet compressor",
         [](EngineSettings& s) {
             s.kReverbEnabled = 1;
             s.kReverbMix = 0.5f;
             s.kFinishReverbEnabled = 1;
             s.kSelfCompThreshold = -40.0f;
             s.kSelfCompRatio = 10.0f;
         },
         [](EngineSettings& s) { s.kSelfCompEnabled = 1; }, true},
    };
    // Switch on at 19200, off at 38400, end at 57600.
    const std::size_t part = 19200;  // 0.4 s off, on, off
    // A 150 Hz pair, louder on the left than on the right.
    Stereo in = tones(3 * part, 150.0, 0.5, 150.0, 0.35, kRate, 1.3);
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings s = allOff();
        c.configure(s);
        auto chain = preparedChain(s);
        Stereo out(in.size());
        for (std::size_t i = 0; i < in.size(); ++i) {
            // Settings change only at these two samples: the first applies a copy with the stage
            // switched on, the second applies s unchanged, which switches it off again.
            if (i == part || i == 2 * part) {
                EngineSettings now = s;
                if (i == part)
                    c.switchOn(now);
                chain->applySettings(now);
            }
            out.left[i] = in.left[i];
            out.right[i] = in.right[i];
            step(*chain, out.left[i], out.right[i], 0.0f, 0.0f, false, 1.0f);
        }
        // 100 ms windows: the steady references are the last 100 ms with the stage on and the last
        // 100 ms after it is off again.
        const std::size_t steady = 4800;
        // The limit is 1.1 times the largest step found in the whole input or in either steady
        // window, so a stage that steepens the signal in steady state is not taken for a click.
        const float allowed =
            1.1f * std::max({largestStep(in, 0, in.size()), largestStep(out, 2 * part - steady, 2 * part),
                             largestStep(out, 3 * part - steady, 3 * part)});
        // Each checked window starts 10 samples before the switch and runs 100 ms after it,
        // covering the fades.
        EXPECT_LE(largestStep(out, part - 10, part + steady), allowed) << "switching on";
        EXPECT_LE(largestStep(out, 2 * part - 10, 2 * part + steady), allowed) << "switching off";
        if (c.reverb) {
            // The left output's band above 3 kHz, where a reverb's cut-off input shows as a burst.
            const std::vector<double> high = probe::bandFilter(out.left, kRate, 3000.0, 0.0);
            // The reference is the larger steady high-band level of the two windows, so the
            // type-change cases, which keep a reverb on throughout, and the on/off cases share one
            // measure.
            const double level =
                std::max(rmsOf(high, 2 * part - steady, 2 * part), rmsOf(high, 3 * part - steady, 3 * part));
            // 50 is far below the roughly 450 times the steady level that a hard cut of a reverb's
            // input gives.
            EXPECT_LE(highBurst(high, part, part + steady, level), 50.0) << "switching on";
            EXPECT_LE(highBurst(high, 2 * part, 2 * part + steady, level), 50.0) << "switching off";
        }
    }
}

// A compressor switched off while it reduces a loud voice by far, and on again over a quiet
// voice, starts afresh: once its fade-in is over the quiet voice passes at full level.
TEST(EffectChainStages, ACompressorSwitchedOnAgainHasNoStaleGainReduction) {
    struct Case {
        const char* name;
        void (*configure)(EngineSettings&, bool on);
    };
    const Case cases[] = {
        {"vocal compressor",
         [](EngineSettings& s, bool on) {
             s.kVocalCompEnabled = on ? 1 : 0;
             s.kVocalCompThreshold = -40.0f;
             s.kVocalCompRatio = 20.0f;
             s.kVocalCompRelease = 3000.0f;
         }},
        {"master compressor after the mix",
         [](EngineSettings& s, bool on) {
             s.kPostCompEnabled = on ? 1 : 0;
             s.kPostCompThreshold = -40.0f;
             s.kPostCompRatio = 20.0f;
             s.kPostCompRelease = 3000.0f;
         }},
        {"master compressor before the mix",
         [](EngineSettings& s, bool on) {
             s.kPostCompEnabled = on ? 1 : 0;
             s.kPostCompFullMix = 0;
             s.kPostCompThreshold = -40.0f;
             s.kPostCompRatio = 20.0f;
             s.kPostCompRelease = 3000.0f;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineSettings s = allOff();
        c.configure(s, true);
        auto chain = preparedChain(s);
        // A 0 dB tone is some 40 dB above the -40 dB threshold; at 20:1 about 38 dB of reduction
        // is expected, so the last 0.1 s must be far below an rms of 0.1.
        const Stereo loud = run(*chain, tones(24000, 1000.0, 1.0, 1000.0, 1.0));
        ASSERT_LT(probe::rms(std::span<const float>(loud.left).last(4800)), 0.1) << "it compresses";
        // Switched off while the reduction is at its deepest.
        c.configure(s, false);
        chain->applySettings(s);
        // About -46 dB, below the threshold, so a compressor starting afresh leaves it untouched
        // while a kept reduction of some 38 dB, releasing over 3 s, would still be obvious.
        const Stereo quiet = tones(4800, 1000.0, 0.005, 1000.0, 0.005);
        // 100 ms of the quiet voice with the compressor off, long enough for its switch-off fade
        // to finish.
        run(*chain, quiet);
        c.configure(s, true);
        chain->applySettings(s);
        // The same quiet signal runs again from its start, so the output is compared sample by
        // sample with it; the checks begin at sample 480, 10 ms at 48 kHz, and allow 1e-6 against
        // an amplitude of 0.005.
        const Stereo out = run(*chain, quiet);
        // 2 ms hold and 8 ms fade-in, then the full quiet voice.
        for (std::size_t i = 480; i < out.size(); ++i)
            ASSERT_NEAR(out.left[i], quiet.left[i], 1e-6) << "sample " << i;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
