// The correction unit's note decision per detector frame, seen on generated voices through
// the unit's outputs: when a first note turns wet, the aggressive onset, large jumps, scale,
// mode and reference changes, the detector's note tracking, and glides into and out of a note
// that the detector reads an octave up.

#include "pitch/CorrectionEngine.h"

#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

constexpr double kRate = 48000.0;

std::size_t at(double seconds) {
    return samplesFor(seconds, kRate);
}

std::vector<float> sungNote(double f0, double seconds) {
    VoiceParams p;
    p.f0 = f0;
    return voice(p, at(seconds));
}

// Silence, then a note.
std::vector<float> noteAfterSilence(double silenceSeconds, double f0, double seconds) {
    std::vector<float> x(at(silenceSeconds), 0.0f);
    const std::vector<float> note = sungNote(f0, seconds);
    x.insert(x.end(), note.begin(), note.end());
    return x;
}

// Two notes back to back.
std::vector<float> twoNotes(double f0, double f1, double seconds) {
    std::vector<float> x = sungNote(f0, seconds);
    const std::vector<float> second = sungNote(f1, seconds);
    x.insert(x.end(), second.begin(), second.end());
    return x;
}

void prepareUnit(CorrectionEngine& unit, const CorrectionSettings& s, int profile) {
    unit.applySettings(s);
    ASSERT_TRUE(unit.prepare(setupForProfile(profile, kRate)));
}

// First sample at or after `from` where the held target is `note`; the run's length if none.
std::size_t firstWithTarget(const UnitRun& run, float note, std::size_t from = 0) {
    const auto it = std::find(run.targetNote.begin() + static_cast<std::ptrdiff_t>(from), run.targetNote.end(), note);
    return static_cast<std::size_t>(it - run.targetNote.begin());
}

TEST(NoteDecision, SuperTuneKeepsAFirstNoteDryUntilTheShifterHasRenderedIt) {
    // The wet amount stays exactly 0 for one hop plus a frame (half a frame in the live
    // profiles; the hop alone with the aggressive onset) after the first target, then rises.
    struct Case {
        int profile;
        std::uint8_t aggressiveOnset;
        std::size_t hold;
    };
    const Case cases[] = {{0, 0, 256 + 2048}, {1, 0, 32 + 128}, {0, 1, 256}, {2, 1, 32}};
    const std::vector<float> x = noteAfterSilence(0.1, 225.0, 0.3);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.profile) + " onset " + std::to_string(c.aggressiveOnset));
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(kModeSuperTune);
        s.aggressiveOnset = c.aggressiveOnset;
        prepareUnit(unit, s, c.profile);
        const UnitRun run = runUnit(unit, x);
        const auto first =
            static_cast<std::size_t>(std::find(run.hasTarget.begin(), run.hasTarget.end(), 1) - run.hasTarget.begin());
        ASSERT_LT(first + c.hold, x.size());
        for (std::size_t i = 0; i < first + c.hold; ++i) {
            ASSERT_EQ(run.wetAmount[i], 0.0f) << i;
        }
        EXPECT_GT(run.wetAmount[first + c.hold], 0.0f);
        EXPECT_EQ(run.wetAmount[first + c.hold + at(0.003)], 1.0f);
    }
}

TEST(NoteDecision, AggressiveOnsetTakesANoteBeforeTheFirstFrame) {
    // The onset decides from the detector's zero-crossing pitch within a few milliseconds of
    // the voice's start; above a confidence threshold of 0.9 it never fires and the first note
    // waits for a confident detector frame.
    struct Case {
        float confidenceThreshold;
        bool early;
    };
    const std::vector<float> x = noteAfterSilence(0.1, 225.0, 0.2);
    for (const Case& c : {Case{0.85f, true}, Case{0.95f, false}}) {
        SCOPED_TRACE(c.confidenceThreshold);
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(kModeSuperTune);
        s.aggressiveOnset = 1;
        s.confidenceThreshold = c.confidenceThreshold;
        prepareUnit(unit, s, 0);
        const UnitRun run = runUnit(unit, x);
        const auto first =
            static_cast<std::size_t>(std::find(run.hasTarget.begin(), run.hasTarget.end(), 1) - run.hasTarget.begin());
        ASSERT_LT(first, x.size());
        if (c.early) {
            EXPECT_LT(first, at(0.1) + at(0.006));
        } else {
            EXPECT_GT(first, at(0.1) + at(0.02));
        }
        EXPECT_EQ(run.targetNote.back(), 57.0f);
    }
}

TEST(NoteDecision, SuperTuneConfirmsALargeJumpWithASecondFrame) {
    // From C4 the voice leaps up 9 semitones or 4. The leap of 8 semitones or more is taken
    // only when a second frame agrees with the first, one detector frame (8 ms in Studio)
    // later than the small one.
    const auto targetChange = [](double f1, float note) {
        CorrectionEngine unit;
        prepareUnit(unit, defaultCorrectionSettings(kModeSuperTune), 0);
        const UnitRun run = runUnit(unit, twoNotes(261.63, f1, 0.5));
        EXPECT_EQ(run.targetNote[at(0.5) - 1], 60.0f);
        return firstWithTarget(run, note, at(0.5));
    };
    const std::size_t small = targetChange(329.63, 64.0f);
    const std::size_t large = targetChange(440.0, 69.0f);
    ASSERT_LT(small, at(1.0));
    ASSERT_LT(large, at(1.0));
    EXPECT_EQ(large - small, 384u);
}

TEST(NoteDecision, ANewScaleDropsAHeldNoteOutsideIt) {
    // Holding C#4 or D4 in chromatic C, the scale becomes C major: C# goes at once, D stays.
    struct Case {
        std::uint8_t mode;
        double f0;
        float note;
        bool kept;
    };
    const Case cases[] = {
        {kModeSuperTune, 277.18, 61.0f, false},
        {kModeSuperTune, 293.66, 62.0f, true},
        {kModeNatural, 277.18, 61.0f, false},
        {kModeNatural, 293.66, 62.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.note));
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(c.mode);
        prepareUnit(unit, s, 0);
        runUnit(unit, sungNote(c.f0, 0.4));
        CorrectionStatus status;
        unit.getStatus(status);
        ASSERT_EQ(status.targetNote, c.note);

        s.scale = kScaleMajor;
        s.noteMask = noteMaskFor(kScaleMajor, 0, false, 0, 0);
        unit.applySettings(s);
        unit.getStatus(status);
        EXPECT_EQ(status.targetNote, c.kept ? c.note : 0.0f);
    }
}

TEST(NoteDecision, WithEveryNoteRemovedNothingIsCorrected) {
    for (std::uint8_t mode : {kModeNatural, kModeSuperTune}) {
        SCOPED_TRACE(static_cast<int>(mode));
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(mode);
        s.customNotes = 1;
        s.noteMask = noteMaskFor(kScaleMajor, 0, true, 0, 0xFFF);
        ASSERT_EQ(s.noteMask, 0);
        prepareUnit(unit, s, 0);
        const UnitRun run = runUnit(unit, sungNote(225.0, 0.4));
        EXPECT_EQ(std::count(run.hasTarget.begin(), run.hasTarget.end(), 1), 0);
        EXPECT_EQ(*std::max_element(run.wetAmount.begin(), run.wetAmount.end()), 0.0f);
    }
}

TEST(NoteDecision, ChangingModeOrReferenceStartsTheNoteAfresh) {
    struct Case {
        const char* name;
        std::uint8_t fromMode;
        std::uint8_t toMode;
        float referenceHz;
        float note;  // the note taken afterwards
    };
    const Case cases[] = {
        {"Natural to SuperTune", kModeNatural, kModeSuperTune, 440.0f, 57.0f},
        {"SuperTune to Natural", kModeSuperTune, kModeNatural, 440.0f, 57.0f},
        {"reference 450 Hz", kModeSuperTune, kModeSuperTune, 450.0f, 57.0f},
    };
    const std::vector<float> x = sungNote(225.0, 0.8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(c.fromMode);
        prepareUnit(unit, s, 0);
        runUnit(unit, std::span<const float>(x).first(at(0.4)));
        CorrectionStatus status;
        unit.getStatus(status);
        ASSERT_EQ(status.targetNote, 57.0f);

        s.mode = c.toMode;
        s.reactionPreset = c.toMode == kModeSuperTune ? 1 : 0;
        s.referenceHz = c.referenceHz;
        unit.applySettings(s);
        unit.getStatus(status);
        EXPECT_EQ(status.targetNote, 0.0f);
        const UnitRun run = runUnit(unit, std::span<const float>(x).subspan(at(0.4)));
        EXPECT_EQ(run.targetNote.back(), c.note);
        // 225 Hz lies 38.9 cents below A3 at 440 Hz and 0.1 cents above it at 450 Hz.
        const double sung = 69.0 + 12.0 * std::log2(225.0 / c.referenceHz);
        EXPECT_NEAR(run.totalCents.back(), (c.note - sung) * 100.0, 0.5);
    }
}

TEST(NoteDecision, NoteTrackingFromTheSettingsReachesTheDetector) {
    // In the live profiles the detector tracks a held note with two-period windows, so a step
    // from A2 to D3 is followed sooner with note tracking on than off.
    const std::vector<float> x = twoNotes(110.0, 146.83, 0.5);
    const auto arrival = [&](std::uint8_t tracking) {
        CorrectionEngine unit;
        CorrectionSettings s = defaultCorrectionSettings(kModeSuperTune);
        s.noteTracking = tracking;
        prepareUnit(unit, s, 1);
        const UnitRun run = runUnit(unit, x);
        EXPECT_EQ(run.targetNote[at(0.5) - 1], 45.0f);
        return firstWithTarget(run, 50.0f, at(0.5));
    };
    const std::size_t on = arrival(1);
    const std::size_t off = arrival(0);
    ASSERT_LT(off, x.size());
    EXPECT_LT(on + at(0.01), off);
}

TEST(NoteDecision, GlidesAcrossAnOctaveMisreadAreNeverCorrectedByALargeJump) {
    // A3, C4, A3, each a little off and joined by 60 ms glides. The C4 is sung on "eh" with a
    // weak fundamental, and the detector reads it an octave up from its second harmonic (the
    // right pitch class, so the correction stays right). Into and out of that note the reading
    // thus jumps by more than an octave, and for a frame or longer the note decision still
    // holds the note it is leaving. Correcting the new reading towards that note would shift
    // the voice by about an octave; the correction must stay within a few semitones.
    const SungNote notes[] = {
        {220.0 * std::exp2(0.28 / 12.0), 0.55, Vowel::A, 0.0},
        {261.63 * std::exp2(-0.33 / 12.0), 0.45, Vowel::E, -10.0},
        {220.0 * std::exp2(0.24 / 12.0), 0.5, Vowel::A, 0.0},
    };
    PhraseParams phrase;
    phrase.tiltDbPerOctave = -3.0;
    const std::vector<float> x = sungPhrase(notes, phrase);
    for (std::uint8_t mode : {kModeSuperTune, kModeNatural}) {
        for (int profile : {0, 1}) {
            SCOPED_TRACE(std::string(mode == kModeSuperTune ? "SuperTune" : "Natural") + ", profile " +
                         std::to_string(profile));
            CorrectionEngine unit;
            prepareUnit(unit, defaultCorrectionSettings(mode), profile);
            const UnitRun run = runUnit(unit, x);
            const auto worst = std::max_element(run.totalCents.begin(), run.totalCents.end(),
                                                [](float a, float b) { return std::fabs(a) < std::fabs(b); });
            const double seconds = static_cast<double>(worst - run.totalCents.begin()) / kRate;
            EXPECT_LT(std::fabs(*worst), 300.0f) << *worst << " cents at " << seconds << " s";
            EXPECT_EQ(run.targetNote.back(), 57.0f);
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
