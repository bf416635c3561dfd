// Low notes joined by fast glides, on /u/, corrected in the profile "Studio": the detector's
// long comparison window spans a whole 60 ms glide, yet the correction must follow the voice
// from note to note. Through the correction unit, measured with the reference estimator: every
// note lands on its scale note, and once each glide is over the output is neither the dry voice
// nor a fading mix of wet and dry voices.

#include "phrase_table.h"
#include "unit_correction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace phrasetable;

constexpr int kStudio = 0;

TEST(FastGlidesBetweenLowNotes, StudioFollowsTheVoiceWithoutDroppingTheWetPath) {
    const struct {
        double rate;
        double noteSeconds;
    } cases[] = {{44100.0, 0.3}, {48000.0, 0.3}, {48000.0, 0.6}, {96000.0, 0.3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, notes of " + std::to_string(c.noteSeconds) + " s");
        // G2, B2, E2, G2, sung off their notes as singers do.
        PhraseVoice v;
        v.notes = {{43, 28.0}, {47, -33.0}, {40, 21.0}, {43, -26.0}};
        v.vowel = Vowel::U;
        v.noteSeconds = c.noteSeconds;
        v.sampleRate = c.rate;
        const std::vector<float> x = singPhrase(v);
        const test_support::CorrectedPhrase y = test_support::correctInCMajor(x, kStudio, c.rate);

        const PhraseFigures f = measurePhrase(v, y.out);
        for (const NoteFigure& n : f.notes)
            EXPECT_LE(std::abs(n.medianCents), kMedianLimitCents)
                << "note " << n.note << " at " << n.startSeconds << " s";
        EXPECT_LE(f.offShare, offShareLimit(kModeSuperTune));

        // Once a glide is over (from 70 ms into each later note), no reading strays more than a
        // semitone beyond both the sung pitch and the note for more than 5 ms.
        int run = 0;
        int longest = 0;
        double longestAt = 0.0;
        for (const SteadyReading& r : steadyReadings(v, y.out)) {
            const auto noteIndex = static_cast<std::size_t>((r.seconds - phraseStart(v)) / v.noteSeconds);
            if (noteIndex == 0)
                continue;  // no glide leads to the first note
            const double note = v.notes[std::min(noteIndex, v.notes.size() - 1)].note;
            const bool beyond =
                r.midi > 0.0 && (r.midi < std::min(r.sung, note) - 1.0 || r.midi > std::max(r.sung, note) + 1.0);
            run = beyond ? run + 1 : 0;
            if (run > longest) {
                longest = run;
                longestAt = r.seconds;
            }
        }
        EXPECT_LE(longest, static_cast<int>(kExcursionLimitMs)) << "readings of 1 ms, at " << longestAt << " s";

        // After the first note has been confirmed, the voice is corrected through the steady
        // part of every note: the wet amount stays whole there, never fading to the dry voice.
        float lowest = 1.0f;
        double lowestAt = 0.0;
        for (std::size_t k = 0; k < v.notes.size(); ++k) {
            const double start = phraseStart(v) + static_cast<double>(k) * v.noteSeconds;
            const double from = start + (k == 0 ? 0.15 : 0.07);
            const double to = start + v.noteSeconds;
            for (auto i = static_cast<std::size_t>(from * c.rate); i < static_cast<std::size_t>(to * c.rate); ++i) {
                if (y.wet[i] < lowest) {
                    lowest = y.wet[i];
                    lowestAt = static_cast<double>(i) / c.rate;
                }
            }
        }
        EXPECT_GE(lowest, 0.99f) << "at " << lowestAt << " s";
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
