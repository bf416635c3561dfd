// SuperTune in the live profiles, phrases of the phrase table through the correction unit:
// while the note decision still holds the note a glide leaves, the correction must not pull
// the voice back towards it and then swing to the next note all at once. The short frames
// shifted for the old aim and for the new one overlap for some 6 ms; a swing of 1.8 semitones
// there (a glide of a third on "ah", G3 to B3) was heard as two pitches at once and read a
// twelfth above the voice. Measured with the reference estimator: no reading strays more than
// a semitone beyond both the sung pitch and the notes for more than 5 ms, and every note
// lands on its scale note.

#include "phrase_table.h"
#include "unit_correction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace phrasetable;

constexpr int kLiveStandard = 1;
constexpr int kLiveSafe = 2;

// The phrase of a case corrected by the unit, measured with the reference estimator.
PhraseFigures correctedFigures(const PhraseCase& c) {
    const PhraseVoice v = phraseOf(c);
    return measurePhrase(v, test_support::correctInCMajor(singPhrase(v), c.profile, c.sampleRate, c.mode).out);
}

TEST(LiveAim, LetsAGlideLeaveTheHeldNote) {
    const PhraseCase cases[] = {
        {Vowel::A, 0.3, 44100.0, kLiveStandard, kModeSuperTune},
        {Vowel::A, 0.3, 48000.0, kLiveSafe, kModeSuperTune},
        {Vowel::A, 0.3, 96000.0, kLiveStandard, kModeSuperTune},
        {Vowel::O, 0.6, 48000.0, kLiveSafe, kModeSuperTune},
    };
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        const PhraseFigures f = correctedFigures(c);
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
        EXPECT_LE(f.offShare, offShareLimit(kModeSuperTune));
    }
}

// On "oo", the fast glide from G2 up to B2 outruns the detector's reading in the live profiles:
// the reading lags, stops repeating at the period it found, and the detector lets the track go
// although the voice is as loud as ever. Searched for again over the 64 ms window, nothing
// repeats until the voice has held B2 that long, the note was let go as if the singer had
// stopped, and its restart was heard as 7-10 ms read far off the voice (at 1.5 s).
TEST(LiveAim, FindsAGlideAgainThatTheDetectorLost) {
    const PhraseCase cases[] = {
        {Vowel::U, 0.6, 44100.0, kLiveStandard, kModeSuperTune},
        {Vowel::U, 0.6, 48000.0, kLiveSafe, kModeSuperTune},
        {Vowel::U, 0.6, 96000.0, kLiveStandard, kModeSuperTune},
    };
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        const PhraseFigures f = correctedFigures(c);
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
    }
}

// At the end of a fast glide the wavetable path already plays the newest capture's pitch while
// the detector's pitch still lags the glide by most of a semitone. A ratio aimed from the
// detector's pitch took the table that far beyond the note: on "oo", G2 up to B2, the output
// stood 60-70 cents above B2 for some 4 ms (read as a pitch an octave and more below for 6 ms,
// at 0.87 s). Aimed from the pitch the table plays, it lands on the note.
TEST(LiveAim, AimsTheTableFromThePitchItPlays) {
    const PhraseCase cases[] = {
        {Vowel::U, 0.3, 48000.0, kLiveStandard, kModeSuperTune},
        {Vowel::U, 0.3, 96000.0, kLiveSafe, kModeSuperTune},
    };
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        const PhraseFigures f = correctedFigures(c);
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
    }
}

// Natural in the live profiles: at the end of a fast glide the harmonic analysis lags the voice
// by up to two semitones. The wavetable path played its table at that lagging pitch while the
// vocoder shifted the voice as sung: on "oh", E4 approached from G4 (0.6 s notes, 44.1 kHz), the
// table sounded 54.6 against 56.1 sung and the output was read an octave below the voice for
// 6 ms (1.43 s); on "ee" 0.3 s the two pitches together left 7-8 % of the notes unreadable. The
// tables now follow the voice's pitch measured on its newest two periods.
TEST(LiveAim, NaturalTablesFollowTheVoiceThroughAGlidesEnd) {
    const PhraseCase cases[] = {
        {Vowel::O, 0.6, 44100.0, kLiveStandard, kModeNatural},
        {Vowel::I, 0.3, 96000.0, kLiveSafe, kModeNatural},
    };
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        const PhraseFigures f = correctedFigures(c);
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        EXPECT_LE(f.offShare, offShareLimit(kModeNatural));
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
