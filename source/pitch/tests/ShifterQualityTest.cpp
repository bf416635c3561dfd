// What the shifter does to a voice, measured on generated signals: pitch, purity, formants,
// noisy-band bypass, the energy limiter, the pitch requirement, the octave mode and the octave
// voices.

#include "pitch/VocoderPitchShifter.h"

#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/OwnerDrive.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"
#include "pitch/tests/support/EnvelopeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

constexpr double kRate = 48000.0;

// The steady middle of a one-second render, where every analysis has settled.
std::span<const float> middle(const std::vector<float>& y) {
    return std::span<const float>(y).subspan(samplesFor(0.25, kRate), samplesFor(0.5, kRate));
}

std::vector<float> shifted(int profile, const CorrectionState& state, std::span<const float> x) {
    VocoderPitchShifter shifter;
    EXPECT_TRUE(prepareForProfile(shifter, profile, kRate));
    return runCorrection(shifter, state, x);
}

std::vector<float> vowel(double f0, Vowel v) {
    VoiceParams p;
    p.f0 = f0;
    p.vowel = v;
    return voice(p, samplesFor(1.0, kRate));
}

// Energy left after removing the best-fitting sinusoid at hz, relative to the whole, in dB.
double residualDb(std::span<const float> y, double hz) {
    const SineFit fit = fitSine(y, 0, y.size(), hz, kRate);
    double residual = 0.0;
    double total = 0.0;
    for (std::size_t n = 0; n < y.size(); ++n) {
        const double d = y[n] - fit.at(n);
        residual += d * d;
        total += static_cast<double>(y[n]) * y[n];
    }
    return 10.0 * std::log10(residual / total);
}

class ShifterQualityTest : public ::testing::Test {
    ScopedFlushDenormals ftz;
};

TEST_F(ShifterQualityTest, PitchMovesByTheRequestedInterval) {
    // A transposition (Tune Pitch) in every profile, and a correction glide in Studio: the
    // voice's f0 moves by the interval within 0.3 %.
    const std::vector<float> x = vowel(150.0, Vowel::A);
    const struct {
        int profile;
        bool transposition;
        float semitones;
    } cases[] = {
        {0, true, 7.0f}, {0, true, -12.0f}, {1, true, 7.0f},  {1, true, -12.0f},
        {2, true, 7.0f}, {2, true, -12.0f}, {0, false, 7.0f}, {0, false, -12.0f},
    };
    for (const auto& c : cases) {
        CorrectionState state;
        state.detectedHz = 150.0f;
        if (c.transposition) {
            state.tunePitchSemitones = c.semitones;
        } else {
            state.correctionCents = 100.0f * c.semitones;
        }
        const std::vector<float> y = shifted(c.profile, state, x);
        const double expected = 150.0 * std::exp2(c.semitones / 12.0);
        for (const PitchPoint& pt : trackPitch(middle(y), kRate, 0.05, 0.1)) {
            EXPECT_NEAR(pt.hz / expected, 1.0, 0.003)
                << profileName(c.profile) << (c.transposition ? " transposition " : " correction ") << c.semitones;
        }
    }
}

TEST_F(ShifterQualityTest, PeakLockingKeepsAShiftedSinePure) {
    // Sines on a bin, between two bins and anywhere: what is left besides the shifted sine
    // stays 50 dB down in Studio and 40 dB down in the live profiles.
    const struct {
        int profile;
        double hz;
        float semitones;
        double limitDb;
    } cases[] = {
        {0, 440.0, 7.0f, -50.0},   {0, 468.75, -5.0f, -50.0}, {0, 480.46875, 7.0f, -50.0},
        {0, 1000.0, -5.0f, -50.0}, {1, 440.0, 7.0f, -40.0},   {1, 1000.0, -5.0f, -40.0},
    };
    for (const auto& c : cases) {
        CorrectionState state;
        state.detectedHz = static_cast<float>(c.hz);
        state.tunePitchSemitones = c.semitones;
        const std::vector<float> y = shifted(c.profile, state, sine(c.hz, kRate, samplesFor(1.0, kRate), 0.3f));
        EXPECT_LT(residualDb(middle(y), c.hz * std::exp2(c.semitones / 12.0)), c.limitDb)
            << profileName(c.profile) << " " << c.hz << " Hz " << c.semitones;
    }
}

// The resonance peaks of /a/ at 150 Hz after a transposition of +7 and -3 semitones in Studio
// and Live Standard. With preservation at 100 % they stay within one harmonic spacing of where
// they were while f0 moves; without preservation they move with f0.
void expectFormantsAfterTransposition(bool preserve) {
    const std::vector<float> x = vowel(150.0, Vowel::A);
    const SpectralEnvelope before = spectralEnvelope(middle(x), kRate, 150.0);
    ASSERT_EQ(before.peaksHz.size(), 3u);
    for (int profile : {0, 1}) {
        for (float semitones : {7.0f, -3.0f}) {
            CorrectionState state;
            state.detectedHz = 150.0f;
            state.tunePitchSemitones = semitones;
            if (!preserve) {
                state.preservation = 0.0f;
            }
            const std::vector<float> y = shifted(profile, state, x);
            const double ratio = std::exp2(semitones / 12.0);
            const double f0 = 150.0 * ratio;
            if (preserve) {
                ASSERT_NEAR(measurePitch(middle(y).first(4800), kRate).hz / f0, 1.0, 0.003);
            }
            const SpectralEnvelope after = spectralEnvelope(middle(y), kRate, f0);
            const double moved = preserve ? 1.0 : ratio;
            for (double formant : before.peaksHz) {
                EXPECT_NEAR(nearestPeak(after, formant * moved), formant * moved, 150.0 * moved)
                    << profileName(profile) << " " << semitones << " semitones";
            }
        }
    }
}

TEST_F(ShifterQualityTest, PreservationKeepsTheFormantsWhileF0Moves) {
    expectFormantsAfterTransposition(true);
}

TEST_F(ShifterQualityTest, WithoutPreservationTheFormantsMoveWithF0) {
    expectFormantsAfterTransposition(false);
}

TEST_F(ShifterQualityTest, FormantShiftMovesThePeaksAndKeepsF0) {
    // A formant shift of 3 semitones at 0 cents moves every resonance peak by 2^(3/12) =
    // 1.189 within 5 % and leaves f0 within a cent; -3 semitones likewise in Studio. (In the
    // live profiles the 187.5 Hz bins blur the peaks: the second formant of /a/ moves by only
    // 1.11 for +3 semitones, and -3 semitones move /o/ and /u/ by 0.90 to 0.92 instead of
    // 0.84.)
    const struct {
        int profile;
        Vowel vowel;
        std::vector<float> semitones;
    } cases[] = {{0, Vowel::A, {3.0f, -3.0f}},
                 {0, Vowel::O, {3.0f, -3.0f}},
                 {0, Vowel::U, {3.0f, -3.0f}},
                 {1, Vowel::O, {3.0f}},
                 {1, Vowel::U, {3.0f}}};
    for (const auto& c : cases) {
        const std::vector<float> x = vowel(120.0, c.vowel);
        const SpectralEnvelope before = spectralEnvelope(middle(x), kRate, 120.0);
        ASSERT_EQ(before.peaksHz.size(), 3u);
        for (float semitones : c.semitones) {
            CorrectionState state;
            state.detectedHz = 120.0f;
            state.formantSemitones = semitones;
            const std::vector<float> y = shifted(c.profile, state, x);
            const double cents = centsBetween(measurePitch(middle(y).first(4800), kRate).hz, 120.0);
            EXPECT_LT(std::fabs(cents), 1.0);
            const double factor = std::exp2(semitones / 12.0);
            const SpectralEnvelope after = spectralEnvelope(middle(y), kRate, 120.0);
            for (double formant : before.peaksHz) {
                EXPECT_NEAR(nearestPeak(after, formant * factor) / formant, factor, 0.05 * factor)
                    << profileName(c.profile) << ", vowel " << static_cast<int>(c.vowel) << ", " << formant << " Hz, "
                    << semitones << " semitones";
            }
        }
    }
}

TEST_F(ShifterQualityTest, NoiseBurstKeepsItsSpectralBalanceWhileTheVowelIsShifted) {
    // A breath-like noise burst (flat from 3.1 to 13.5 kHz) over a sung vowel transposed by
    // +7 semitones. The vowel moves to 1.5 f0; the noise passes unshifted above the fade-in:
    // its power between 4.1 and 11.25 kHz stays, and almost nothing is pushed above 13.5 kHz
    // (shifted, a third of it would land there).
    std::vector<float> x = vowel(150.0, Vowel::A);
    const std::vector<float> burst = bandNoise(samplesFor(0.3, kRate), kRate, 3100.0, 13500.0, 0.03f, 5);
    const std::size_t start = samplesFor(0.3, kRate);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        x[start + i] += burst[i];
    }
    const std::span<const float> in = std::span<const float>(x).subspan(start + 4800, 7200);
    for (int profile : {0, 1}) {
        CorrectionState state;
        state.detectedHz = 150.0f;
        state.tunePitchSemitones = 7.0f;
        VocoderPitchShifter shifter;
        ASSERT_TRUE(prepareForProfile(shifter, profile, kRate));
        const std::vector<float> y = runCorrection(shifter, state, x);
        const std::span<const float> out = std::span<const float>(y).subspan(start + 4800 + shifter.fftSize(), 7200);

        const double kept = bandPower(out, kRate, 4100.0, 11250.0);
        EXPECT_NEAR(10.0 * std::log10(kept / bandPower(in, kRate, 4100.0, 11250.0)), 0.0, 1.5) << profileName(profile);
        EXPECT_LT(bandPower(out, kRate, 13500.0, 20000.0), 0.1 * kept) << profileName(profile);
        // The vowel under the burst is shifted: its fundamental is at 1.5 x 150 Hz.
        EXPECT_GT(bandPower(out, kRate, 215.0, 235.0), 100.0 * bandPower(out, kRate, 140.0, 160.0))
            << profileName(profile);
    }
}

TEST_F(ShifterQualityTest, FormantGainFromAnEarlierVowelRaisesTheLevelBy6DbAtMost) {
    // A formant shift on a vowel that changes abruptly: for a few frames the envelope of the
    // previous vowel is applied to the new one, and would raise it by 11 to 14 dB. The energy
    // limiter keeps every N-sample window within +6 dB of the input, up to the spread of the
    // overlap-add (and the identity wavetables, which add their share outside the limiter).
    const struct {
        Vowel from;
        Vowel to;
        double toTopHz;  // band limit of the second vowel, 0 for none
        float formant;
    } cases[] = {
        {Vowel::I, Vowel::O, 1200.0, 12.0f},
        {Vowel::I, Vowel::E, 0.0, 12.0f},
        {Vowel::U, Vowel::E, 0.0, 12.0f},
        {Vowel::A, Vowel::U, 600.0, -12.0f},
    };
    for (const auto& c : cases) {
        VoiceParams p;
        p.f0 = 150.0;
        p.vowel = c.from;
        std::vector<float> x = voice(p, samplesFor(0.3, kRate));
        p.vowel = c.to;
        p.maxHarmonicHz = c.toTopHz;
        const std::vector<float> second = voice(p, samplesFor(0.3, kRate));
        x.insert(x.end(), second.begin(), second.end());
        CorrectionState state;
        state.detectedHz = 150.0f;
        state.formantSemitones = c.formant;
        VocoderPitchShifter shifter;
        ASSERT_TRUE(prepareForProfile(shifter, 1, kRate));
        const std::vector<float> y = runCorrection(shifter, state, x);
        const std::size_t n = shifter.fftSize();
        double worst = 0.0;
        for (std::size_t i = samplesFor(0.2, kRate); i + 2 * n < x.size(); i += n / 4) {
            double in = 0.0;
            double out = 0.0;
            for (std::size_t j = 0; j < n; ++j) {
                in += static_cast<double>(x[i + j]) * x[i + j];
                out += static_cast<double>(y[i + j + n]) * y[i + j + n];
            }
            worst = std::max(worst, out / in);
        }
        EXPECT_LT(worst, 5.0) << static_cast<int>(c.from) << " to " << static_cast<int>(c.to);
    }
}

TEST_F(ShifterQualityTest, UnvoicedFramesWithoutAPitchAreNotTransposed) {
    // A transposition requires a pitch: noise with no detected pitch and an unvoiced analysis
    // passes unshifted. A correction shift (no pitch required) moves it.
    const std::vector<float> x = whiteNoise(samplesFor(0.5, kRate), 0.1f, 11);
    for (int profile : {0, 1, 2}) {
        CorrectionState transposition;
        transposition.tunePitchSemitones = 12.0f;
        VocoderPitchShifter shifter;
        ASSERT_TRUE(prepareForProfile(shifter, profile, kRate));
        const std::vector<float> y = runCorrection(shifter, transposition, x);
        const std::size_t n = shifter.fftSize();
        float largest = 0.0f;
        for (std::size_t i = 0; i + n < x.size(); ++i) {
            largest = std::max(largest, std::fabs(y[i + n] - x[i]));
        }
        EXPECT_LT(largest, 1e-5f) << profileName(profile);

        CorrectionState correction;
        correction.correctionCents = 1200.0f;
        const std::vector<float> moved = shifted(profile, correction, x);
        double difference = 0.0;
        for (std::size_t i = x.size() / 2; i + n < x.size(); ++i) {
            difference += std::fabs(moved[i + n] - x[i]);
        }
        EXPECT_GT(difference / static_cast<double>(x.size() / 2 - n), 0.02) << profileName(profile);
    }
}

TEST_F(ShifterQualityTest, OctaveVoicesUseTheCorrectionShiftersAnalysis) {
    // Two octave voices read the correction shifter's envelope analysis, as the audio engine
    // sets them up. While the correction shifter knows they are active, the octave up keeps
    // the formants in place (F1 to F3 within one harmonic spacing of the input) and the
    // octave down keeps its first formant; both sit exactly an octave away. Without that
    // analysis the octave up's formants move up with its pitch.
    for (Vowel v : {Vowel::A, Vowel::E}) {
        const std::vector<float> x = vowel(110.0, v);
        const SpectralEnvelope before = spectralEnvelope(middle(x), kRate, 110.0);
        ASSERT_EQ(before.peaksHz.size(), 3u);
        for (int profile : {0, 1}) {
            for (std::uint8_t active : {1, 0}) {
                VocoderPitchShifter correction;
                VocoderPitchShifter up;
                VocoderPitchShifter down;
                ASSERT_TRUE(prepareForProfile(correction, profile, kRate));
                ASSERT_TRUE(prepareForProfile(up, profile, kRate));
                ASSERT_TRUE(prepareForProfile(down, profile, kRate));
                setUpOctaveVoice(up, correction);
                setUpOctaveVoice(down, correction);
                correction.setOctaveVoicesActive(active);
                CorrectionState state;
                state.detectedHz = 110.0f;
                std::vector<float> yUp(x.size());
                std::vector<float> yDown(x.size());
                for (std::size_t i = 0; i < x.size(); ++i) {
                    float left = 0.0f;
                    float right = 0.0f;
                    correctionSample(correction, state, x[i], x[i], left, right);
                    octaveSample(up, 110.0f, 0.0f, 1.0f, 1200.0f, x[i], x[i], yUp[i], right);
                    octaveSample(down, 110.0f, 0.0f, 1.0f, -1200.0f, x[i], x[i], yDown[i], right);
                }
                const SpectralEnvelope upper = spectralEnvelope(middle(yUp), kRate, 220.0);
                const std::string where =
                    std::string(profileName(profile)) + ", vowel " + std::to_string(static_cast<int>(v));
                if (active == 0) {
                    EXPECT_NEAR(nearestPeak(upper, 2.0 * before.peaksHz[1]), 2.0 * before.peaksHz[1], 220.0) << where;
                    continue;
                }
                EXPECT_NEAR(measurePitch(middle(yUp).first(4800), kRate).hz, 220.0, 0.66) << where;
                EXPECT_NEAR(measurePitch(middle(yDown).first(4800), kRate).hz, 55.0, 0.165) << where;
                for (double formant : before.peaksHz) {
                    EXPECT_NEAR(nearestPeak(upper, formant), formant, 110.0) << where;
                }
                const SpectralEnvelope lower = spectralEnvelope(middle(yDown), kRate, 55.0);
                EXPECT_NEAR(nearestPeak(lower, before.peaksHz[0]), before.peaksHz[0], 110.0) << where;
            }
        }
    }
}

TEST_F(ShifterQualityTest, TheOctaveModeKeepsAMovedVoiceOnItsFundamental) {
    // The harmonic mode of the live profiles with the octave mode of SuperTune and the octave
    // voices. /e/ sung at A3 + 20 cents glides in 60 ms to 258 Hz and is corrected to C4 by
    // the vocoder alone (as it plays wherever the wavetables are not in). Moving up, a bin
    // between the first two harmonics passes from the second to the first; it must take the
    // first's phase, or the fundamental cancels and the note sounds an octave up.
    constexpr double rate = 44100.0;
    const SungNote notes[] = {{220.0 * std::exp2(20.0 / 1200.0), 0.3, Vowel::E, 0.0}, {258.0, 0.8, Vowel::E, 0.0}};
    PhraseParams params;
    params.sampleRate = rate;
    const std::vector<float> x = sungPhrase(notes, params);
    VocoderPitchShifter shifter;
    ASSERT_TRUE(prepareForProfile(shifter, 1, rate));
    shifter.setOctaveMode(1);
    CorrectionState state;
    state.harmonicAnalysis = false;
    std::vector<float> y(x.size());
    float right = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (i % 176 == 0) {  // a detector frame every 4 ms
            const double sung = sungPhraseF0At(notes, params, static_cast<double>(i) / rate);
            state.detectedHz = static_cast<float>(sung);
            state.correctionCents = static_cast<float>(centsBetween(261.63, sung));
        }
        correctionSample(shifter, state, x[i], x[i], y[i], right);
    }
    for (const PitchPoint& pt : trackPitch(y, rate, 0.03, 0.01, 100.0, 1500.0)) {
        if (pt.seconds >= 0.45) {
            EXPECT_NEAR(centsBetween(pt.hz, 261.63), 0.0, 10.0) << "at " << pt.seconds << " s";
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
