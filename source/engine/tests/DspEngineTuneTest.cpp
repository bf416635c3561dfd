// The engine's tune stage on signals: the corrected voice is the correction unit's own mix,
// the levels of the corrected and the unprocessed voice and their normalisation, the octave
// voices' warm-up and fades, the stage standing aside while the correction is off, and safety
// on the audio thread (no allocation under automation, non-finite input and levels).
//
// The effect chain passes the voice through here and the stereo guards are off, so the engine's
// output is the tune stage's output delayed only by what the stage itself does.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "AllocationCounter.h"
#include "EngineHarness.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace engine_test;
namespace ts = test_support;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kTuneMode = 21;
constexpr std::uint32_t kTunePitch = 35;
constexpr std::uint32_t kTuneFormant = 36;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A sung "ah" at 225 Hz, 39 cents above A3: the correction pulls it down to 220 Hz.
std::vector<float> sharpVoice(double seconds) {
    ts::VoiceParams params;
    params.f0 = 225.0;
    params.sampleRate = kRate;
    return ts::voice(params, ts::samplesFor(seconds, kRate));
}

// Runs a mono voice through the engine (both sides), under the processor's arithmetic.
Stereo runMono(DspEngine& engine, const std::vector<float>& voice) {
    ScopedFlushDenormals flushDenormals;
    return run(engine, Stereo(voice, voice));
}

std::vector<float> slice(const std::vector<float>& x, std::size_t from, std::size_t to) {
    return {x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to)};
}

// The tune stage mixes the corrected voice (the unit's wet output crossfaded from the delayed
// voice by its own wet amount) with the delayed unprocessed voice by their levels, dividing by
// their sum only where it exceeds 1. A unit run alone with the engine's settings record gives
// the corrected voice to compare with.
TEST(DspEngineTune, TheCorrectedAndTheUnprocessedVoiceMixByTheirLevels) {
    struct Case {
        double tuned, original;
        double tunedShare, unprocessedShare;
    };
    const Case cases[] = {
        {100, 0, 1.0, 0.0},    // the unit's mix alone, exactly
        {100, 100, 0.5, 0.5},  // weight 2: the average
        {30, 30, 0.3, 0.3},    // weight 0.6: not raised to 1
        {0, 100, 0.0, 1.0},    // the delayed voice alone
    };
    const std::vector<float> voice = sharpVoice(0.6);
    for (int profile : {0, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "profile " << profile << ", tuned " << c.tuned << ", original " << c.original);
            auto engine = preparedEngine(
                kRate,
                transparentWith({{kLatencyProfile, profile}, {kTunedLevel, c.tuned}, {kOriginalLevel, c.original}}));
            ASSERT_NE(engine, nullptr);
            const Stereo out = runMono(*engine, voice);

            CorrectionEngine unit;
            ASSERT_TRUE(unit.prepare(ts::setupForProfile(profile, kRate)));
            unit.applySettings(engine->correctionSettings());
            unit.reset();
            const ts::UnitRun alone = ts::runUnit(unit, voice);
            // The unit corrects this voice: its mix leaves the delayed voice.
            EXPECT_GT(*std::max_element(alone.wetAmount.begin(), alone.wetAmount.end()), 0.99f);

            for (std::size_t i = 0; i < voice.size(); ++i) {
                const double expected = c.tunedShare * alone.mix[i] + c.unprocessedShare * alone.dry[i];
                ASSERT_NEAR(out.left[i], expected, 1e-6) << "sample " << i;
                ASSERT_NEAR(out.right[i], expected, 1e-6) << "sample " << i;
            }
        }
    }
}

// With the correction switched off the stage is the delayed voice, whatever the levels, the
// octave voices and the depth say; a non-finite level handed to the stage counts as 0.
TEST(DspEngineTune, StandsAsideWhileTheCorrectionIsOffAndTakesNonFiniteLevelsAsZero) {
    const std::vector<float> voice = sharpVoice(0.4);
    for (int profile : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        auto off = preparedEngine(kRate, transparentWith({{kLatencyProfile, profile},
                                                          {kTuneEnabled, 0.0},
                                                          {kTunedLevel, 30.0},
                                                          {kOriginalLevel, 70.0},
                                                          {kUpperOctave, 100.0},
                                                          {kLowerOctave, 100.0}}));
        ASSERT_NE(off, nullptr);
        // Levels NaN and infinite: tuned 0, unprocessed 1, no octave voice.
        auto nonFinite = preparedEngine(kRate, transparentWith({{kLatencyProfile, profile}}));
        ASSERT_NE(nonFinite, nullptr);
        nonFinite->setTuneMix(kNaN, 1.0f, kInf, -kInf, kNaN, kNaN);
        nonFinite->reset();

        const std::size_t n = off->latencySamples();
        for (DspEngine* engine : {off.get(), nonFinite.get()}) {
            const Stereo out = runMono(*engine, voice);
            for (std::size_t i = 0; i < voice.size(); ++i) {
                const float expected = i < n ? 0.0f : voice[i - n];
                ASSERT_EQ(out.left[i], expected) << "sample " << i;
                ASSERT_EQ(out.right[i], expected) << "sample " << i;
            }
        }
    }
}

// An octave voice adds nothing while its shifter fills (2N samples), then fades in with the
// 6 ms glide: after a prepare with its level set, and when raised again at run time. Lowered
// to 0 it fades out and stops. The corrected voice is off (tuned level 0), so the output is the
// octave voice alone.
TEST(DspEngineTune, AnOctaveVoiceFillsFor2NSamplesThenFadesInAndStopsWhenFadedOut) {
    const double c = 1.0 - std::exp(-1.0 / (0.006 * kRate));
    const auto levelAt = [c](std::size_t k) { return 1.0 - std::pow(1.0 - c, static_cast<double>(k + 1)); };
    const auto firstSound = [](const std::vector<float>& x) {
        return static_cast<std::size_t>(std::find_if(x.begin(), x.end(), [](float v) { return v != 0.0f; }) -
                                        x.begin());
    };
    // The first 2N samples of `rising` are silent; then the level follows 1 - (1 - c)^(k + 1).
    // The octave voice's power is steady, so the RMS of a window is the steady RMS (at the end
    // of `rising`) times the RMS of the level over the window.
    const auto expectFillThenFadeIn = [&](const std::vector<float>& rising, std::size_t n) {
        EXPECT_EQ(firstSound(rising), 2 * n);
        const std::size_t window = 436;  // four periods of 440 Hz
        const double steady = ts::rmsOf(slice(rising, rising.size() - window, rising.size()));
        for (std::size_t centre : {288u, 576u, 1440u}) {
            SCOPED_TRACE(testing::Message() << centre << " samples into the fade");
            double meanSquare = 0.0;
            for (std::size_t k = centre - window / 2; k < centre + window / 2; ++k)
                meanSquare += levelAt(k) * levelAt(k) / static_cast<double>(window);
            const double measured = ts::rmsOf(slice(rising, 2 * n + centre - window / 2, 2 * n + centre + window / 2));
            EXPECT_NEAR(measured / steady, std::sqrt(meanSquare), 0.05);
        }
    };
    for (int profile : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        ParameterSnapshot values =
            transparentWith({{kLatencyProfile, profile}, {kTunedLevel, 0.0}, {kUpperOctave, 100.0}});
        auto engine = preparedEngine(kRate, values);
        ASSERT_NE(engine, nullptr);
        const std::size_t n = engine->latencySamples();
        const std::vector<float> voice = sharpVoice(1.6);
        ScopedFlushDenormals flushDenormals;
        std::size_t at = 0;
        const auto runFor = [&](std::size_t samples) {
            const std::vector<float> out = slice(runMono(*engine, slice(voice, at, at + samples)).left, 0, samples);
            at += samples;
            return out;
        };

        // Right after the prepare the voice has only just begun and the shared analysis has no
        // pitch yet: the octave voice's own level still changes, so only the fill and a soft
        // start are checked here.
        const std::vector<float> first = runFor(2 * n + 4800);
        EXPECT_EQ(firstSound(first), 2 * n) << "after the prepare";
        EXPECT_LT(ts::rmsOf(slice(first, 2 * n, 2 * n + 24)), 0.2 * ts::rmsOf(slice(first, 2 * n + 2400, 2 * n + 2836)))
            << "starts soft after the prepare";
        const double steady = ts::rmsOf(slice(first, first.size() - 436, first.size()));

        setPlain(values, kUpperOctave, 0.0);
        engine->applyParameters(values);
        const std::vector<float> falling = runFor(9600);
        const std::size_t silentFrom = static_cast<std::size_t>(
            std::find_if(falling.rbegin(), falling.rend(), [](float v) { return v != 0.0f; }) - falling.rbegin());
        EXPECT_GT(silentFrom, 4800u) << "silent after the fade";
        EXPECT_GT(ts::rmsOf(slice(falling, 0, 288)), 0.3 * steady) << "fades rather than stops";

        SCOPED_TRACE("raised from 0 at run time");
        setPlain(values, kUpperOctave, 100.0);
        engine->applyParameters(values);
        expectFillThenFadeIn(runFor(2 * n + 4800), n);
    }
}

// The octave voices shift the stage's undelayed input with shifters as long as the correction
// shifter, so they sound together with the corrected voice, N samples after the input: in a
// voice sung in short phrases, every phrase starts in each octave voice when it starts in the
// corrected voice.
TEST(DspEngineTune, OctaveVoicesLineUpWithTheCorrectedVoice) {
    std::vector<float> voice = sharpVoice(1.6);
    // 100 ms phrases with 100 ms rests between them, 5 ms ramps.
    for (std::size_t i = 0; i < voice.size(); ++i) {
        const double t = std::fmod(static_cast<double>(i) / kRate, 0.2);
        voice[i] *= static_cast<float>(std::clamp(std::min(t, 0.1 - t) / 0.005, 0.0, 1.0));
    }
    // Where each phrase starts: the 10 ms RMS rises through a tenth of the voice's level after a
    // rest (below 3 % of it); from the second phrase on, when the correction has taken up the
    // voice.
    const auto phraseStarts = [](const std::vector<float>& x) {
        constexpr std::size_t kSpan = 480;
        std::vector<std::size_t> starts;
        bool above = false;
        for (std::size_t i = 9600; i + kSpan < x.size(); i += 8) {
            const float rms = ts::rmsOf(slice(x, i, i + kSpan));
            if (rms > 0.01f && !above)
                starts.push_back(i + kSpan);
            above = rms > 0.01f || (above && rms > 0.003f);
        }
        return starts;
    };
    for (int profile : {0, 2}) {
        auto tunedOnly = preparedEngine(kRate, transparentWith({{kLatencyProfile, profile}}));
        ASSERT_NE(tunedOnly, nullptr);
        const std::size_t n = tunedOnly->latencySamples();
        const std::vector<std::size_t> corrected = phraseStarts(runMono(*tunedOnly, voice).left);
        ASSERT_GE(corrected.size(), 6u);
        for (std::uint32_t octave : {kUpperOctave, kLowerOctave}) {
            SCOPED_TRACE(testing::Message() << "profile " << profile << ", octave parameter " << octave);
            auto engine = preparedEngine(
                kRate, transparentWith({{kLatencyProfile, profile}, {kTunedLevel, 0.0}, {octave, 100.0}}));
            ASSERT_NE(engine, nullptr);
            const std::vector<std::size_t> starts = phraseStarts(runMono(*engine, voice).left);
            ASSERT_EQ(starts.size(), corrected.size());
            for (std::size_t k = 0; k < starts.size(); ++k) {
                const double late = static_cast<double>(starts[k]) - static_cast<double>(corrected[k]);
                EXPECT_NEAR(late, 0.0, static_cast<double>(n) / 4.0) << "phrase " << k;
            }
        }
    }
}

// Bursts of NaN, infinities and huge values in a voice that both octave voices double: the
// output stays finite, and after the burst the octave voice is back one octave above the
// corrected note.
TEST(DspEngineTune, NonFiniteBurstsLeaveTheOutputFiniteAndTheVoicesRecover) {
    for (int profile : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        auto engine = preparedEngine(
            kRate, transparentWith(
                       {{kLatencyProfile, profile}, {kTunedLevel, 0.0}, {kUpperOctave, 100.0}, {kLowerOctave, 1.0}}));
        ASSERT_NE(engine, nullptr);
        std::vector<float> voice = sharpVoice(1.6);
        const float specials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f};
        for (std::size_t i = 24000; i < 24480; ++i)
            voice[i] = i % 3 == 0 ? specials[i % std::size(specials)] : voice[i];
        const Stereo out = runMono(*engine, voice);
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << "sample " << i;
            ASSERT_LE(std::fabs(out.left[i]), 4.0f);
        }
        // Mostly the octave up (the octave down plays at 1 %).
        const ts::PitchReading reading = ts::measurePitch(slice(out.left, 57600, 76800), kRate, 300.0, 600.0);
        EXPECT_NEAR(ts::centsBetween(reading.hz, 440.0), 0.0, 8.0);
    }
}

// Automation of every kind of tune setting at every sample, octave voices starting and
// stopping: nothing on the audio thread allocates.
TEST(DspEngineTune, AutomationOfTheTuneStageAllocatesNothing) {
    for (int profile : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        ParameterSnapshot values = transparentWith({{kLatencyProfile, profile}});
        auto engine = preparedEngine(kRate, values);
        ASSERT_NE(engine, nullptr);
        const std::vector<float> voice = sharpVoice(0.5);
        ScopedFlushDenormals flushDenormals;
        morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
        float l = 0.0f, r = 0.0f;
        for (std::size_t i = 0; i < voice.size(); ++i) {
            const double phase = static_cast<double>(i % 6000) / 6000.0;
            setPlain(values, kUpperOctave, phase < 0.5 ? 100.0 * phase : 0.0);
            setPlain(values, kLowerOctave, i % 9000 < 4000 ? 80.0 : 0.0);
            setPlain(values, kTunedLevel, 50.0 + 50.0 * phase);
            setPlain(values, kTuneMode, (i / 7000) % 2);
            setPlain(values, kTuneKey, (i / 3000) % 12);
            setPlain(values, kTunePitch, (i / 5000) % 2 == 0 ? 0.0 : 3.0 * phase);
            setPlain(values, kTuneFormant, -2.0 * phase);
            engine->applyParameters(values);
            engine->processSample(voice[i], 0.8f * voice[i], 0.0f, 0.0f, false, l, r);
        }
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_TRUE(std::isfinite(l) && std::isfinite(r));
    }
}

// A host that stops and restarts playback prepares the engine again; one that bounces a track
// twice resets it. Either way the second pass must be bit for bit the first: after a phrase (a
// voice with vibrato, a plain tone and some silence, ending with every stage busy), reset and
// a second prepare each leave the engine as a freshly prepared one, with the registry's effect
// chain, in every profile and mode, with and without the octave voices, a formant shift and
// Tune Pitch.
TEST(DspEngineTune, AResetOrPreparedAgainEngineSoundsExactlyLikeAFreshOne) {
    ts::VoiceParams vibrato;
    vibrato.f0 = 225.0;
    vibrato.vibratoHz = 5.0;
    vibrato.vibratoCents = 30.0;
    std::vector<float> phrase = ts::voice(vibrato, ts::samplesFor(0.12, kRate));
    const std::vector<float> tone = ts::sine(220.0, kRate, ts::samplesFor(0.12, kRate), 0.3f);
    phrase.insert(phrase.end(), tone.begin(), tone.end());
    phrase.resize(phrase.size() + 256, 0.0f);
    std::vector<float> right(phrase.size());
    std::transform(phrase.begin(), phrase.end(), right.begin(), [](float v) { return 0.8f * v; });
    const Stereo in(phrase, right);

    struct Variant {
        const char* name;
        PlainValues values;
    };
    const Variant variants[] = {
        {"correction", {}},
        {"octave voices, formant shift and Tune Pitch",
         {{kUpperOctave, 60.0}, {kLowerOctave, 40.0}, {kTuneFormant, 3.0}, {kTunePitch, -5.0}}},
        // Every effect of the chain switched on and heard: layers (one a fifth up), phase
        // align, both reverbs, the three compressors, self duck, pan and align variation, the
        // Micro, Clone, Scatter and Whisper voices, motion (tremolo and pan) and ambience.
        {"every effect", {{1068, 1.0}, {1110, 7.0},  {1069, 1.0},  {1071, 1.0},  {1103, 1.0},         {1125, 1.0},
                          {1148, 1.0}, {1152, 1.0},  {1160, 1.0},  {1166, 1.0},  {1172, 1.0},         {1002, 50.0},
                          {1173, 1.0}, {1003, 50.0}, {1192, 1.0},  {1056, 50.0}, {1060, 50.0},        {1194, 1.0},
                          {1206, 1.0}, {1207, 1.0},  {1001, 50.0}, {1238, 1.0},  {kUpperOctave, 30.0}}},
    };
    const auto sameBits = [](const Stereo& a, const Stereo& b) {
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (std::bit_cast<std::uint32_t>(a.left[i]) != std::bit_cast<std::uint32_t>(b.left[i]) ||
                std::bit_cast<std::uint32_t>(a.right[i]) != std::bit_cast<std::uint32_t>(b.right[i]))
                return i;
        }
        return a.size();
    };
    ScopedFlushDenormals flushDenormals;
    for (int profile : {0, 1, 2}) {
        for (int mode : {0, 1}) {
            for (const Variant& v : variants) {
                SCOPED_TRACE(testing::Message() << "profile " << profile << ", mode " << mode << ", " << v.name);
                ParameterSnapshot values = defaultsWith({{kLatencyProfile, profile}, {kTuneMode, mode}});
                for (const auto& [id, plain] : v.values)
                    setPlain(values, id, plain);
                auto engine = preparedEngine(kRate, values);
                ASSERT_NE(engine, nullptr);
                const Stereo first = run(*engine, in);

                engine->reset();
                EXPECT_EQ(sameBits(run(*engine, in), first), in.size()) << "after reset";
                ASSERT_TRUE(engine->prepare(kRate, 512, values));
                EXPECT_EQ(sameBits(run(*engine, in), first), in.size()) << "after a second prepare";
            }
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
