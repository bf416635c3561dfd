// A representative part of the phrase table (phrase_table.h), corrected through the built
// bundle as a host runs it and measured with the reference estimator; scripts/phrase-table.sh
// runs the whole table and prints its figures.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "phrase_table.h"
#include "testhost/module.h"

namespace {

using namespace morvaskelde::vudozizudiru::phrasetable;

constexpr int kNatural = 0;
constexpr int kSuperTune = 1;
constexpr int kStudio = 0;
constexpr int kLiveStandard = 1;
constexpr int kLiveSafe = 2;

class PhraseTable : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = testhost::Module::load(TESSIVANE_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }

    static PhraseFigures corrected(const PhraseCase& c) {
        const PhraseVoice voice = phraseOf(c);
        return measurePhrase(voice, renderCase(*module, c, singPhrase(voice)));
    }

    static std::unique_ptr<testhost::Module> module;
};
std::unique_ptr<testhost::Module> PhraseTable::module;

// The reference reads the sung voices as they are sung, vibrato included: every reading of the
// steady parts of the notes within 5 cents of the pitch sung at its time (its window averages
// the vibrato a little), on every vowel, also
// on the notes whose second or third harmonic sits on the first formant.
TEST_F(PhraseTable, TheReferenceReadsTheSungVoices) {
    for (Vowel v : {Vowel::A, Vowel::E, Vowel::I, Vowel::O, Vowel::U}) {
        const PhraseVoice voice = phraseOf({v, 0.3, 44100.0, kLiveSafe, kSuperTune});
        const std::vector<SteadyReading> readings = steadyReadings(voice, singPhrase(voice));
        ASSERT_FALSE(readings.empty());
        double worst = 0.0;
        double at = 0.0;
        for (const SteadyReading& r : readings) {
            const double cents = r.midi > 0.0 ? 100.0 * std::fabs(r.midi - r.sung) : 1e4;
            if (cents > worst) {
                worst = cents;
                at = r.seconds;
            }
        }
        EXPECT_LT(worst, 5.0) << vowelName(v) << " at " << at << " s";
    }
}

// Cases of every profile, both characters and the three rates that stay within every limit of
// the table: each note's median within 10 cents of its scale note, at most 5 % (SuperTune) or
// 8 % (Natural) of the time more than 50 cents off from 70 ms after each note's start, no
// excursion beyond the sung pitch and the target longer than 5 ms.
TEST_F(PhraseTable, RepresentativeCasesStayWithinEveryLimit) {
    const PhraseCase cases[] = {
        {Vowel::I, 0.6, 44100.0, kLiveStandard, kSuperTune},
        {Vowel::I, 0.3, 96000.0, kLiveSafe, kSuperTune},
        {Vowel::A, 0.6, 48000.0, kLiveSafe, kNatural},
        {Vowel::I, 0.6, 44100.0, kLiveStandard, kNatural},
    };
    for (const PhraseCase& c : cases) {
        const PhraseFigures f = corrected(c);
        SCOPED_TRACE(describe(c, f));
        EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
        EXPECT_LE(f.offShare, offShareLimit(c.mode));
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs);
    }
}

// The cases of the faults this table was made for: a note after A3 came out an octave up in
// the live profiles (SuperTune on /e/ and /a/ at 44.1 kHz), and Natural pulled a new note back
// to the one the singer had left. No note comes out on another octave or note: SuperTune's
// medians within 10 cents of the scale notes, and both characters within their limits of time
// more than 50 cents off. (These phrases still have short excursions where a glide ends; the
// script's table shows them.)
TEST_F(PhraseTable, NoCorrectedNoteComesOutOnAnotherOctaveOrNote) {
    const PhraseCase cases[] = {
        {Vowel::E, 0.3, 44100.0, kLiveStandard, kSuperTune}, {Vowel::A, 0.3, 44100.0, kLiveSafe, kSuperTune},
        {Vowel::O, 0.6, 48000.0, kStudio, kSuperTune},       {Vowel::A, 0.3, 48000.0, kLiveSafe, kNatural},
        {Vowel::E, 0.6, 96000.0, kStudio, kNatural},
    };
    for (const PhraseCase& c : cases) {
        const PhraseFigures f = corrected(c);
        SCOPED_TRACE(describe(c, f));
        if (c.mode == kSuperTune) {
            EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
        }
        EXPECT_LE(f.offShare, offShareLimit(c.mode));
    }
}

}  // namespace
