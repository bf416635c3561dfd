// SuperTune in the profile "Studio", phrases of the phrase table through the correction unit:
// while the note decision still holds the note a glide leaves, the aim must not pull the voice
// back towards it for long. A change of aim reaches the voice only across the shifter's 43 ms
// frame, where frames shifted for the old aim and for the new one overlap; a pull-back of more
// than a semitone was heard together with the new note (two pitches for some 10 ms, read as a
// pitch far below both); the same holds for any swing of the correction, so it moves at a
// limited rate. Measured with the reference estimator: no reading strays more than a
// semitone beyond both the sung pitch and the notes for more than 5 ms, and every note lands on
// its scale note.

#include "phrase_table.h"
#include "unit_correction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace phrasetable;

constexpr int kStudio = 0;

TEST(StudioAim, LeavesTheHeldNoteWithTheVoice) {
    const PhraseCase cases[] = {
        {Vowel::O, 0.3, 48000.0, kStudio, kModeSuperTune},
        {Vowel::A, 0.6, 44100.0, kStudio, kModeSuperTune},
        {Vowel::O, 0.6, 96000.0, kStudio, kModeSuperTune},
        {Vowel::U, 0.3, 44100.0, kStudio, kModeSuperTune},
        // C4 to D4: the long window reads the end of the glide short, so the aim moves late
        // and the correction swings by 180 cents.
        {Vowel::A, 0.3, 48000.0, kStudio, kModeSuperTune},
        {Vowel::A, 0.3, 96000.0, kStudio, kModeSuperTune},
    };
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        const PhraseVoice v = phraseOf(c);
        const PhraseFigures f =
            measurePhrase(v, test_support::correctInCMajor(singPhrase(v), kStudio, c.sampleRate).out);
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
