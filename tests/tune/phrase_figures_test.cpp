// The phrase table's second share of time off, on outputs made to order: the reference reads no
// period while its window straddles an instant step from one scale note to another, although
// the signal on either side is clean; that share leaves out such a gap, and only such a gap.

#include "phrase_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace phrasetable;

constexpr double kRate = 48000.0;

PhraseVoice threeNotes() {
    PhraseVoice v;
    v.notes = {{40, 0.0}, {53, 0.0}, {55, 0.0}};  // E2 (the reference's window: 16 ms), F3, G3
    v.noteSeconds = 0.3;
    v.vowel = Vowel::U;
    v.sampleRate = kRate;
    return v;
}

// A clean harmonic tone (eight harmonics falling as 1/k) on each note's scale note, switching
// at the notes' starts; `pitchAt` may move it elsewhere (MIDI) or silence it (0).
template <typename PitchAt>
std::vector<float> cleanOutput(const PhraseVoice& v, PitchAt pitchAt) {
    std::vector<float> y(phraseSamples(v), 0.0f);
    const double start = phraseStart(v);
    double phase = 0.0;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double into = t - start;
        if (into < 0.0 || into >= v.noteSeconds * static_cast<double>(v.notes.size()))
            continue;
        const auto n = static_cast<std::size_t>(into / v.noteSeconds);
        const double midi = pitchAt(n, into - static_cast<double>(n) * v.noteSeconds, v.notes[n].note);
        if (midi <= 0.0)
            continue;
        phase += 440.0 * std::exp2((midi - 69.0) / 12.0) / kRate;
        phase -= std::floor(phase);
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin(2.0 * std::numbers::pi * k * phase) / k;
        y[i] = static_cast<float>(0.1 * s);
    }
    return y;
}

TEST(PhraseFigures, LeavesOutOnlyTheGapOfAStepBetweenTwoNotes) {
    const PhraseVoice v = threeNotes();
    const struct {
        const char* what;
        double (*pitchAt)(std::size_t note, double into, int scaleNote);
        bool gapLeftOut;
    } cases[] = {
        // F3 held on E3 until 150 ms into the note, then an instant step to F3.
        {"a late step from E3 to F3",
         [](std::size_t n, double into, int note) { return n == 1 && into < 0.15 ? 52.0 : double(note); }, true},
        // G3 falls silent for 20 ms in its middle: a dropout, not a step.
        {"a dropout within G3",
         [](std::size_t n, double into, int note) {
             return n == 2 && into >= 0.15 && into < 0.17 ? 0.0 : double(note);
         },
         false},
        // The step from E3 to F3 with 60 ms of silence in it: longer than any window's blind span.
        {"a step with a long silence",
         [](std::size_t n, double into, int note) {
             return n == 1 && into < 0.15 ? 52.0 : (n == 1 && into < 0.21 ? 0.0 : double(note));
         },
         false},
        // G3 held on F#3 (outside the scale) until 150 ms in, then a step to G3.
        {"a step from outside the scale",
         [](std::size_t n, double into, int note) { return n == 2 && into < 0.15 ? 54.0 : double(note); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PhraseFigures f = measurePhrase(v, cleanOutput(v, c.pitchAt));
        if (c.gapLeftOut) {
            // The reference is blind for some 10-20 ms around the step; the readings on E3
            // before it are still counted off.
            EXPECT_GE(f.stepGapReadings, 8);
            EXPECT_LE(f.stepGapReadings, 30);
            EXPECT_LT(f.offShareStepsExcluded, f.offShare);
            EXPECT_GT(f.offShareStepsExcluded, 0.05);
        } else {
            EXPECT_EQ(f.stepGapReadings, 0);
            EXPECT_DOUBLE_EQ(f.offShareStepsExcluded, f.offShare);
            EXPECT_GT(f.offShare, 0.0);
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
