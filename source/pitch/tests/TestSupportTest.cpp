// The shared test signals and the independent pitch estimator are themselves measured here,
// so that other tests can rely on them.

#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"
#include "pitch/tests/support/EnvelopeEstimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {
namespace {

// Three rates times five frequencies from 55 Hz to 1 kHz, each a 0.06 s sine at amplitude 0.3; the
// bound of 0.1 cent is a tenth of the one the test name promises, and clarity must also exceed
// 0.99.
TEST(PitchEstimator, MeasuresSinesAndVoicesWellUnderACent) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (double hz : {55.0, 82.41, 220.0, 440.0, 1000.0}) {
            const std::vector<float> s = sine(hz, rate, samplesFor(0.06, rate), 0.3f, 0.7);
            const PitchReading r = measurePitch(s, rate);
            EXPECT_LT(std::fabs(centsBetween(r.hz, hz)), 0.1) << hz << " Hz at " << rate;
            EXPECT_GT(r.clarity, 0.99);
        }
        // Voices of three vowels at 147 Hz face the same 0.1-cent bound at each rate, but their
        // clarity is not checked.
        for (Vowel v : {Vowel::A, Vowel::I, Vowel::U}) {
            VoiceParams p;
            p.f0 = 147.0;
            p.sampleRate = rate;
            p.vowel = v;
            const std::vector<float> s = voice(p, samplesFor(0.06, rate));
            EXPECT_LT(std::fabs(centsBetween(measurePitch(s, rate).hz, 147.0)), 0.1);
        }
    }
}

// A reading of 0.0 Hz is how measurePitch reports that no pitch was found, for noise, for silence
// and for a constant.
TEST(PitchEstimator, NoiseAndSilenceHaveNoPitch) {
    EXPECT_EQ(measurePitch(whiteNoise(4096, 0.1f, 9), 48000.0).hz, 0.0);
    EXPECT_EQ(measurePitch(std::vector<float>(4096, 0.0f), 48000.0).hz, 0.0);
    // Ten samples at 48 kHz span about 0.2 ms, far too few to hold a period anywhere in the
    // searched range.
    EXPECT_EQ(measurePitch(std::vector<float>(10, 0.5f), 48000.0).hz, 0.0);  // too short
}

// The voice glides from 200 to 300 Hz over one second; each tracked point is compared with
// voiceF0At at that point's time, with 2 cents allowed because the pitch keeps moving within each
// analysed stretch.
TEST(PitchEstimator, FollowsAGlide) {
    constexpr double rate = 48000.0;
    VoiceParams p;
    p.f0 = 200.0;
    p.glideToHz = 300.0;
    const std::size_t n = samplesFor(1.0, rate);
    const std::vector<float> s = voice(p, n);
    for (const PitchPoint& pt : trackPitch(s, rate, 0.03, 0.05)) {
        EXPECT_LT(std::fabs(centsBetween(pt.hz, voiceF0At(p, n, pt.seconds))), 2.0) << pt.seconds;
    }
}

TEST(Signals, VoiceAndNoiseHaveTheRequestedLevel) {
    VoiceParams p;
    p.rms = 0.2f;
    p.tiltDbPerOctave = -6.0;
    EXPECT_NEAR(rmsOf(voice(p, 48000)), 0.2f, 0.002f);
    EXPECT_NEAR(rmsOf(whiteNoise(48000, 0.05f)), 0.05f, 0.001f);
    // 1000 Hz over 48000 samples is exactly 1000 whole cycles, so a unit sine's RMS comes out at
    // sqrt(0.5), about 0.7071.
    EXPECT_NEAR(rmsOf(sine(1000.0, 48000.0, 48000, 1.0f)), std::sqrt(0.5f), 1e-4f);
    // -20 dB is 10^(-20/20) = 0.1 in amplitude.
    EXPECT_FLOAT_EQ(dbToAmplitude(-20.0f), 0.1f);
}

TEST(Signals, TonesJoinWithoutPhaseJumps) {
    const std::vector<ToneSegment> segs = {{100.0, 0.01, 0.5f}, {150.0, 0.01, 0.5f}};
    const std::vector<float> x = tones(segs, 48000.0);
    // Two 10 ms segments at 48 kHz give 480 samples each, 960 in all.
    ASSERT_EQ(x.size(), 960u);
    float largestStep = 0.0f;
    for (std::size_t i = 1; i < x.size(); ++i) {
        largestStep = std::max(largestStep, std::fabs(x[i] - x[i - 1]));
    }
    // The largest step of a 150 Hz sine of amplitude 0.5 at 48 kHz is 0.5 x 2 pi 150 / 48000.
    EXPECT_LT(largestStep, 0.0099f);
}

TEST(Signals, SungPhraseHoldsItsNotesAndGlidesBetweenThem) {
    constexpr double rate = 48000.0;
    const std::vector<SungNote> notes = {{220.0, 0.3, Vowel::A, 0.0}, {330.0, 0.3, Vowel::E, -10.0}};
    PhraseParams params;
    params.glideSeconds = 0.1;
    params.rms = 0.2f;
    const std::vector<float> x = sungPhrase(notes, params);
    // Two notes of 0.3 s each make the phrase 0.6 s long; the glide does not add time.
    ASSERT_EQ(x.size(), samplesFor(0.6, rate));
    // The level is checked over the first note only, so the rms parameter sets each note's level
    // rather than the whole phrase's.
    EXPECT_NEAR(rmsOf(std::span<const float>(x).first(samplesFor(0.3, rate))), 0.2f, 0.002f);
    const auto pitchAt = [&](const std::vector<float>& y, double seconds) {
        // Each reading uses 10 ms (480 samples at 48 kHz) centred on the time asked for, about 2.2
        // periods of 220 Hz.
        const std::size_t half = samplesFor(0.005, rate);
        return measurePitch(std::span<const float>(y).subspan(samplesFor(seconds, rate) - half, 2 * half), rate).hz;
    };
    // The notes, and half-way through the glide half-way in semitones.
    for (double seconds : {0.1, 0.25, 0.35, 0.45, 0.55}) {
        EXPECT_LT(std::fabs(centsBetween(pitchAt(x, seconds), sungPhraseF0At(notes, params, seconds))), 5.0) << seconds;
    }
    // Half-way through a glide taken evenly in semitones, the pitch is the geometric mean of the
    // two notes, sqrt(220 x 330), about 269.4 Hz.
    EXPECT_NEAR(sungPhraseF0At(notes, params, 0.35), std::sqrt(220.0 * 330.0), 1e-9);
    // Without a glide the pitch leaps where the note starts.
    params.glideSeconds = 0.0;
    const std::vector<float> leap = sungPhrase(notes, params);
    // With no glide, the second note's pitch already holds at 0.3 s, its very first sample.
    EXPECT_EQ(sungPhraseF0At(notes, params, 0.3), 330.0);
    // The window around 0.31 s covers 0.305 to 0.315 s, so it lies wholly inside the second note.
    EXPECT_LT(std::fabs(centsBetween(pitchAt(leap, 0.31), 330.0)), 5.0);
}

TEST(SpectralEnvelope, FindsTheFormantsOfTheVowels) {
    const struct {
        Vowel vowel;
        double formants[3];
    } vowels[] = {
        {Vowel::A, {730.0, 1090.0, 2440.0}},
        {Vowel::E, {530.0, 1840.0, 2480.0}},
        {Vowel::I, {270.0, 2290.0, 3010.0}},
        {Vowel::U, {300.0, 870.0, 2240.0}},
    };
    // At f0 150 and a 270 Hz formant the tolerance is max(13.5, 37.5) = 37.5 Hz, so the harmonic
    // spacing decides it for the low formants.
    for (double f0 : {110.0, 150.0}) {
        for (const auto& v : vowels) {
            VoiceParams p;
            p.f0 = f0;
            p.vowel = v.vowel;
            // 24000 samples at 48 kHz give half a second of voice.
            const SpectralEnvelope e = spectralEnvelope(voice(p, 24000), 48000.0, f0);
            for (double formant : v.formants) {
                // Within 5 % or a quarter of the harmonic spacing, whichever is larger.
                EXPECT_NEAR(nearestPeak(e, formant), formant, std::max(0.05 * formant, f0 / 4))
                    << formant << " Hz at f0 " << f0;
            }
        }
    }
}

// Four periods of 100 Hz at 48 kHz take 4 x 480 = 1920 samples: 1900 is too short, 1920 is just
// enough, and an f0 of 0 always gives an empty envelope.
TEST(SpectralEnvelope, NeedsFourPeriods) {
    EXPECT_TRUE(spectralEnvelope(sine(100.0, 48000.0, 1900), 48000.0, 100.0).hz.empty());
    EXPECT_TRUE(spectralEnvelope(sine(100.0, 48000.0, 4800), 48000.0, 0.0).hz.empty());
    EXPECT_FALSE(spectralEnvelope(sine(100.0, 48000.0, 1920), 48000.0, 100.0).hz.empty());
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::test_support
