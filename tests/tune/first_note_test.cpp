// The first note after silence, corrected in SuperTune: the unit keeps it dry until the
// shifter has had time to render it, then switches to the wet voice within 2 ms. The dry and
// the wet voice are then a correction of 20 to 40 cents apart, with unrelated phases; switched
// that fast, the mix held neither pitch for as long as the reference estimator's window (read
// as a pitch an octave or more below). Through the correction unit, measured with the reference
// estimator: no reading strays more than a semitone beyond both the sung pitch and the note for
// more than 5 ms, and every note lands on its scale note.

#include "phrase_table.h"
#include "unit_correction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace phrasetable;

TEST(FirstNote, SwitchesToTheCorrectedVoiceWithoutAnExcursion) {
    const struct {
        int profile;  // 0 Studio, 1 Live Standard
        Vowel vowel;
        int note;
        double cents;  // how far off it is sung
        double rate;
    } cases[] = {
        {0, Vowel::E, 50, 28.0, 44100.0}, {0, Vowel::E, 50, 28.0, 48000.0}, {0, Vowel::O, 53, -33.0, 48000.0},
        {0, Vowel::U, 43, 34.0, 44100.0}, {0, Vowel::U, 43, 34.0, 96000.0}, {1, Vowel::E, 50, 28.0, 48000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("profile " + std::to_string(c.profile) + ", " + vowelName(c.vowel) + ", note " +
                     std::to_string(c.note) + " at " + std::to_string(c.rate) + " Hz");
        PhraseVoice v;
        v.notes = {{c.note, c.cents}, {c.note, c.cents}};
        v.vowel = c.vowel;
        v.noteSeconds = 0.3;
        v.sampleRate = c.rate;
        const PhraseFigures f = measurePhrase(v, test_support::correctInCMajor(singPhrase(v), c.profile, c.rate).out);
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        for (const NoteFigure& n : f.notes)
            EXPECT_LE(std::abs(n.medianCents), kMedianLimitCents) << "note at " << n.startSeconds << " s";
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
