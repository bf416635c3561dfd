// What the correction unit does to sung voices, measured on its mixed output (the delayed dry
// voice crossfaded to the wet one by the wet amount, as the audio engine mixes it) with the
// independent pitch estimator: steady notes land on the notes of the key and scale in both
// characters and every profile, depth scales the correction, Natural keeps to its rate limit,
// vibrato is added or flattened, a glide comes out in note steps, an octave leap moves the
// voice once, straight to the new note, and a plain correction keeps the voice on its harmonics
// and at its level.

#include "pitch/CorrectionEngine.h"

#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/OwnerDrive.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

constexpr double kRate = 48000.0;

double midiOf(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}

double hzOf(double midi) {
    return 440.0 * std::exp2((midi - 69.0) / 12.0);
}

std::size_t at(double seconds) {
    return samplesFor(seconds, kRate);
}

UnitRun corrected(const CorrectionSettings& s, int profile, std::span<const float> x) {
    CorrectionEngine unit;
    unit.applySettings(s);
    EXPECT_TRUE(unit.prepare(setupForProfile(profile, kRate)));
    return runUnit(unit, x);
}

// Half the peak-to-peak swing of the output pitch, in cents, after `from` seconds.
struct Swing {
    double centre = 0.0;
    double half = 0.0;
};
Swing pitchSwing(std::span<const float> y, double referenceHz, double from) {
    double lo = 1e9;
    double hi = -1e9;
    for (const PitchPoint& p : trackPitch(y, kRate, 0.02, 0.005)) {
        if (p.seconds < from || p.hz <= 0.0) {
            continue;
        }
        const double c = centsBetween(p.hz, referenceHz);
        lo = std::min(lo, c);
        hi = std::max(hi, c);
    }
    return {0.5 * (lo + hi), 0.5 * (hi - lo)};
}

// Energy away from the harmonics of f0 against the whole, in dB: y Hann-windowed over a whole
// number of f0 periods, the DFT bins within 3 bins of a harmonic count as the harmonic.
double offHarmonicDb(std::span<const float> y, double f0) {
    const std::size_t n = y.size();
    std::vector<double> w(n);
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        w[i] = (0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n)) * y[i];
        total += w[i] * w[i];
    }
    const double binHz = kRate / static_cast<double>(n);
    double harmonic = 0.0;
    for (int k = 1; k * f0 < 0.45 * kRate; ++k) {
        const auto centre = static_cast<long>(std::lround(k * f0 / binHz));
        for (long b = centre - 3; b <= centre + 3; ++b) {
            // Goertzel: the power of bin b.
            const double c = 2.0 * std::cos(2.0 * std::numbers::pi * static_cast<double>(b) / n);
            double s1 = 0.0;
            double s2 = 0.0;
            for (double v : w) {
                const double s0 = v + c * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            harmonic += 2.0 * (s1 * s1 + s2 * s2 - c * s1 * s2) / static_cast<double>(n);
        }
    }
    return 10.0 * std::log10(std::max(total - harmonic, 1e-30) / total);
}

TEST(CorrectionQuality, SteadyNotesLandOnTheTargetNote) {
    // Sung vowels held for a second; the output is measured over its last 0.4 s.
    struct Case {
        std::uint8_t mode;
        int profile;
        double f0;
        std::uint8_t scale;  // in C
        float depth;
        float targetNote;
        double toleranceCents;
    };
    const Case cases[] = {
        {kModeSuperTune, 0, 225.0, kScaleChromatic, 1.0f, 57.0f, 4.0},
        {kModeSuperTune, 1, 225.0, kScaleChromatic, 1.0f, 57.0f, 8.0},
        {kModeSuperTune, 2, 225.0, kScaleChromatic, 1.0f, 57.0f, 8.0},
        {kModeSuperTune, 0, 210.0, kScaleMajor, 1.0f, 57.0f, 4.0},
        {kModeSuperTune, 0, 245.0, kScaleMajor, 1.0f, 59.0f, 4.0},
        {kModeSuperTune, 0, 225.0, kScaleChromatic, 0.5f, 57.0f, 4.0},
        {kModeNatural, 0, 225.0, kScaleChromatic, 1.0f, 57.0f, 4.0},
        {kModeNatural, 1, 225.0, kScaleChromatic, 1.0f, 57.0f, 8.0},
        {kModeNatural, 0, 210.0, kScaleMajor, 1.0f, 57.0f, 4.0},
        {kModeNatural, 0, 245.0, kScaleMajor, 1.0f, 59.0f, 4.0},
        {kModeNatural, 0, 225.0, kScaleChromatic, 0.5f, 57.0f, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.mode == kModeSuperTune ? "SuperTune " : "Natural ") + profileName(c.profile) + " " +
                     std::to_string(c.f0) + " Hz, scale " + std::to_string(c.scale) + ", depth " +
                     std::to_string(c.depth));
        CorrectionSettings s = defaultCorrectionSettings(c.mode);
        s.scale = c.scale;
        s.noteMask = noteMaskFor(c.scale, 0, false, 0, 0);
        s.depth = c.depth;
        VoiceParams p;
        p.f0 = c.f0;
        const std::vector<float> x = voice(p, at(1.0));
        const UnitRun run = corrected(s, c.profile, x);

        const double sung = midiOf(c.f0);
        const double correctionCents = c.depth * (c.targetNote - sung) * 100.0;
        EXPECT_EQ(run.targetNote.back(), c.targetNote);
        EXPECT_NEAR(run.totalCents.back(), correctionCents, 0.5);
        EXPECT_EQ(run.wetAmount.back(), 1.0f);

        const double expectedHz = c.f0 * std::exp2(correctionCents / 1200.0);
        const PitchReading out = measurePitch(std::span<const float>(run.mix).subspan(at(0.6)), kRate);
        EXPECT_NEAR(centsBetween(out.hz, expectedHz), 0.0, c.toleranceCents)
            << "output " << out.hz << " Hz, expected " << expectedHz << " Hz";
    }
}

TEST(CorrectionQuality, NaturalGlidesNoFasterThanItsRateLimit) {
    // Only C allowed: a voice on F4 is pulled 500 cents down to C4. Natural's glide would move
    // faster than 7 cents per millisecond (12 on confident frames) at its 29.7 ms reaction, so
    // the limit holds it back; it still arrives.
    CorrectionSettings s = defaultCorrectionSettings(kModeNatural);
    s.customNotes = 1;
    s.noteMask = 0x001;
    VoiceParams p;
    p.f0 = hzOf(65.0);
    const std::vector<float> x = voice(p, at(1.0));
    const UnitRun run = corrected(s, 0, x);
    ASSERT_EQ(run.targetNote.back(), 60.0f);

    float fastest = 0.0f;
    for (std::size_t i = 1; i < x.size(); ++i) {
        const float step = std::fabs(run.totalCents[i] - run.totalCents[i - 1]);
        const float limit = (run.confidence[i] >= 0.9f ? 12000.0f : 7000.0f) / 48000.0f;
        ASSERT_LE(step, limit * 1.0001f) << i;
        fastest = std::max(fastest, step);
    }
    EXPECT_GT(fastest, 0.95f * 7000.0f / 48000.0f);

    const PitchReading out = measurePitch(std::span<const float>(run.mix).subspan(at(0.6)), kRate);
    EXPECT_NEAR(centsBetween(out.hz, hzOf(60.0)), 0.0, 4.0);
}

TEST(CorrectionQuality, AddsVibratoScaledByTheCharacter) {
    // A steady A3 needs no correction; the added 5 Hz vibrato of 50 cents swings the output by
    // its full depth in Natural and by (1 - aggression) of it in SuperTune.
    struct Case {
        std::uint8_t mode;
        float aggression;
        int profile;
        double swingCents;
    };
    const Case cases[] = {
        {kModeNatural, 1.0f, 0, 50.0},
        {kModeNatural, 1.0f, 1, 50.0},
        {kModeSuperTune, 0.5f, 0, 25.0},
        {kModeSuperTune, 0.5f, 1, 25.0},
    };
    VoiceParams p;
    p.f0 = 220.0;
    const std::vector<float> x = voice(p, at(1.2));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + profileName(c.profile));
        CorrectionSettings s = defaultCorrectionSettings(c.mode);
        s.aggression = c.aggression;
        s.vibratoDepthCents = 50.0f;
        const UnitRun run = corrected(s, c.profile, x);
        const Swing swing = pitchSwing(run.mix, 220.0, 0.5);
        EXPECT_NEAR(swing.half, c.swingCents, 0.1 * c.swingCents);
        EXPECT_NEAR(swing.centre, 0.0, 2.0);
    }
}

TEST(CorrectionQuality, SuperTuneAggressionFlattensASungVibrato) {
    // A sung A3 with a 5.5 Hz vibrato of 40 cents. At full aggression SuperTune corrects every
    // frame's pitch and flattens the vibrato (less so in Studio, whose detector and frames look
    // further back); at 0 it corrects the slow centre only and keeps the vibrato.
    struct Case {
        float aggression;
        int profile;
        double lowest;  // output swing / sung swing
        double highest;
    };
    const Case cases[] = {
        {1.0f, 0, 0.0, 0.8},
        {1.0f, 1, 0.0, 0.35},
        {0.0f, 0, 0.85, 1.15},
    };
    VoiceParams p;
    p.f0 = 220.0;
    p.vibratoHz = 5.5;
    p.vibratoCents = 40.0;
    const std::vector<float> x = voice(p, at(1.5));
    const double sung = pitchSwing(x, 220.0, 0.5).half;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.aggression) + " " + profileName(c.profile));
        CorrectionSettings s = defaultCorrectionSettings(kModeSuperTune);
        s.aggression = c.aggression;
        const UnitRun run = corrected(s, c.profile, x);
        const Swing out = pitchSwing(run.mix, 220.0, 0.5);
        EXPECT_GE(out.half / sung, c.lowest);
        EXPECT_LE(out.half / sung, c.highest);
        EXPECT_NEAR(out.centre, 0.0, 5.0);
    }
}

TEST(CorrectionQuality, SuperTuneTurnsAGlideIntoNoteSteps) {
    // A voice gliding from 200 to 260 Hz in 1.2 s (about 380 cents per second): the input sits
    // within 12 cents of a note a quarter of the time, the chromatic SuperTune output almost
    // always.
    VoiceParams p;
    p.f0 = 200.0;
    p.glideToHz = 260.0;
    const std::vector<float> x = voice(p, at(1.2));
    const auto shareOnNotes = [](std::span<const float> y) {
        int on = 0;
        int total = 0;
        for (const PitchPoint& pt : trackPitch(y, kRate, 0.03, 0.01)) {
            if (pt.seconds < 0.3 || pt.hz <= 0.0) {
                continue;
            }
            const double m = midiOf(pt.hz);
            on += std::fabs(m - std::round(m)) * 100.0 < 12.0 ? 1 : 0;
            ++total;
        }
        return total > 0 ? static_cast<double>(on) / total : 0.0;
    };
    EXPECT_LT(shareOnNotes(x), 0.4);
    for (int profile : {0, 1}) {
        SCOPED_TRACE(profileName(profile));
        const UnitRun run = corrected(defaultCorrectionSettings(kModeSuperTune), profile, x);
        EXPECT_GT(shareOnNotes(run.mix), 0.85);
    }
}

TEST(CorrectionQuality, AnOctaveLeapGoesStraightToTheNewNote) {
    // A3 leaps to A4. While the note decision confirms the leap, the corrected voice must not be
    // pulled back down towards A3: once the output has reached A4 (5 ms windows), it stays there.
    const SungNote notes[] = {{220.0, 0.5, Vowel::A, 0.0}, {440.0, 0.4, Vowel::A, 0.0}};
    PhraseParams leap;
    leap.glideSeconds = 0.0;
    const std::vector<float> x = sungPhrase(notes, leap);
    for (std::uint8_t mode : {kModeSuperTune, kModeNatural}) {
        for (int profile : {0, 1}) {
            SCOPED_TRACE(std::string(mode == kModeSuperTune ? "SuperTune " : "Natural ") + profileName(profile));
            CorrectionEngine unit;
            unit.applySettings(defaultCorrectionSettings(mode));
            ASSERT_TRUE(unit.prepare(setupForProfile(profile, kRate)));
            const UnitRun run = runUnit(unit, x);
            // The mixed output lined up with the input.
            const auto y = std::span<const float>(run.mix).subspan(unit.latencySamples());
            bool arrived = false;
            int away = 0;
            for (const PitchPoint& pt : trackPitch(y, kRate, 0.005, 0.001, 100.0, 1000.0)) {
                if (pt.seconds < 0.45) {
                    continue;
                }
                const bool onA4 = pt.hz > 0.0 && std::fabs(centsBetween(pt.hz, 440.0)) < 30.0;
                if (arrived && !onA4) {
                    ++away;
                    ADD_FAILURE() << "at " << pt.seconds << " s the output reads " << pt.hz << " Hz";
                }
                arrived = arrived || onA4;
                if (away > 3) {
                    break;
                }
            }
            EXPECT_TRUE(arrived);
        }
    }
}

TEST(CorrectionQuality, APlainCorrectionStaysOnTheVoicesHarmonicsInEveryProfile) {
    // /a/ sung at 225 Hz, corrected to A3 (220 Hz) without Tune Pitch or a formant shift. The
    // corrected voice keeps its energy on the harmonics of 220 Hz (the input's own leakage floor
    // in this measurement is about -47 dB) and its level within 1 dB, in both characters and
    // every profile: the short frames of the live profiles need the harmonic analysis for it.
    VoiceParams p;
    p.f0 = 225.0;
    const std::vector<float> x = voice(p, at(1.0));
    for (std::uint8_t mode : {kModeSuperTune, kModeNatural}) {
        for (int profile : {0, 1, 2}) {
            SCOPED_TRACE(std::string(mode == kModeSuperTune ? "SuperTune " : "Natural ") + profileName(profile));
            const UnitRun run = corrected(defaultCorrectionSettings(mode), profile, x);
            const auto y = std::span<const float>(run.mix).subspan(at(0.5), at(0.5));
            const auto dry = std::span<const float>(run.dry).subspan(at(0.5), at(0.5));
            EXPECT_LT(offHarmonicDb(y, 220.0), -40.0);
            EXPECT_NEAR(20.0 * std::log10(rmsOf(y) / rmsOf(dry)), 0.0, 1.0);
        }
    }
}

// The pitch of a voice corrected by Natural in C major in a profile, read from the unit's
// output (latency removed) every 2 ms over 10 ms windows.
std::vector<PitchPoint> naturalCMajorOutputPitch(const std::vector<float>& x, int profile) {
    CorrectionSettings s = defaultCorrectionSettings(kModeNatural);
    s.scale = kScaleMajor;
    s.noteMask = noteMaskFor(kScaleMajor, 0, false, 0, 0);
    CorrectionEngine unit;
    unit.applySettings(s);
    EXPECT_TRUE(unit.prepare(setupForProfile(profile, kRate)));
    const UnitRun run = runUnit(unit, x);
    const auto y = std::span<const float>(run.mix).subspan(unit.latencySamples());
    return trackPitch(y, kRate, 0.01, 0.002, 200.0, 1000.0);
}

TEST(CorrectionQuality, NaturalLetsANewNotePassAsSungUntilItIsConfirmed) {
    // G3 sung 22 cents sharp glides in 60 ms to B3 sung 38 cents flat, in C major. Natural
    // takes B3 only once it has been sung steadily (its uncertain-change guard raises the
    // attack to about 90 ms); meanwhile the voice passes as sung instead of being pulled back
    // towards G3 (where it stayed for 100 to 150 ms), so from 90 ms after the new note's
    // start the output stays within 50 cents of B3 (10 ms windows), and over the note's last
    // 150 ms it sits on B3.
    const SungNote notes[] = {{hzOf(55.22), 0.5, Vowel::A, 0.0}, {hzOf(58.62), 0.5, Vowel::A, 0.0}};
    PhraseParams params;
    const std::vector<float> x = sungPhrase(notes, params);
    for (int profile : {0, 1}) {
        SCOPED_TRACE(profileName(profile));
        std::vector<double> late;
        for (const PitchPoint& pt : naturalCMajorOutputPitch(x, profile)) {
            if (pt.seconds < 0.59 || pt.seconds > 0.99) {
                continue;
            }
            const double cents = pt.hz > 0.0 ? centsBetween(pt.hz, hzOf(59.0)) : 1e4;
            EXPECT_LT(std::fabs(cents), 50.0) << "at " << pt.seconds << " s";
            if (pt.seconds > 0.85) {
                late.push_back(cents);
            }
        }
        ASSERT_FALSE(late.empty());
        std::sort(late.begin(), late.end());
        EXPECT_NEAR(late[late.size() / 2], 0.0, 5.0);
    }
}

TEST(CorrectionQuality, NaturalHoldsANoteSungFarOffThroughItsVibrato) {
    // F4 sung 42 cents flat with a 5.5 Hz vibrato of 15 cents, in C major: at the bottom of
    // each swing the voice is nearer E4 than F4, but it is not moving there (the note decision
    // sees no change of note). Natural keeps correcting to F4 through the whole swing, so the
    // output stays within the vibrato's reach of F4 and its median on F4.
    VoiceParams p;
    p.f0 = hzOf(64.58);
    p.vibratoHz = 5.5;
    p.vibratoCents = 15.0;
    const std::vector<float> x = voice(p, at(1.5));
    for (int profile : {0, 1}) {
        SCOPED_TRACE(profileName(profile));
        std::vector<double> cents;
        for (const PitchPoint& pt : naturalCMajorOutputPitch(x, profile)) {
            if (pt.seconds < 0.5 || pt.seconds > 1.4) {
                continue;
            }
            cents.push_back(pt.hz > 0.0 ? centsBetween(pt.hz, hzOf(65.0)) : 1e4);
            EXPECT_LT(std::fabs(cents.back()), 30.0) << "at " << pt.seconds << " s";
        }
        ASSERT_FALSE(cents.empty());
        std::sort(cents.begin(), cents.end());
        EXPECT_NEAR(cents[cents.size() / 2], 0.0, 5.0);
    }
}

TEST(CorrectionQuality, SuperTuneNeverPullsALeapBackToTheNoteItLeft) {
    // In tune, A3 leaps to E4 (seven semitones, below the large-jump confirmation) and back.
    // Neither note needs a correction; while the tracker confirms the new note the shift must
    // not pull the voice back towards the old one (a few milliseconds at minus or plus seven
    // semitones).
    const SungNote notes[] = {
        {220.0, 0.4, Vowel::A, 0.0}, {hzOf(64.0), 0.4, Vowel::A, 0.0}, {220.0, 0.4, Vowel::A, 0.0}};
    PhraseParams leap;
    leap.glideSeconds = 0.0;
    const std::vector<float> x = sungPhrase(notes, leap);
    for (int profile : {0, 1}) {
        SCOPED_TRACE(profileName(profile));
        const UnitRun run = corrected(defaultCorrectionSettings(kModeSuperTune), profile, x);
        float largest = 0.0f;
        for (std::size_t i = at(0.3); i < x.size(); ++i) {
            largest = std::max(largest, std::fabs(run.totalCents[i]));
        }
        EXPECT_LT(largest, 60.0f);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
