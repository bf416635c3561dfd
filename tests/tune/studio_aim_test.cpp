// SuperTune in the profile "Studio", phrases of the phrase table through the correction unit:
// while the note decision still holds the note a glide leaves, the aim must not pull the voice
// back towards it for long. A change of aim reaches the voice only across the shifter's 43 ms
// frame, where frames shifted for the old aim and for the new one overlap; a pull-back of more
// than a semitone was heard together with the new note (two pitches for some 10 ms, read as a
// pitch far below both); the same holds for any swing of the correction, so it moves at a
// limited rate. Measured with the reference estimator: no reading strays more than a
// semitone beyond both the sung pitch and the notes for more than 5 ms, and every note lands on
// its scale note.

#include "pitch/CorrectionEngine.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/ScaleMasks.h"
#include "pitch/tests/support/CorrectionRun.h"
#include "phrase_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace phrasetable;

constexpr int kStudio = 0;

std::vector<float> correct(const std::vector<float>& x, double rate) {
    CorrectionEngine unit;
    CorrectionSettings s = testsupport::defaultCorrectionSettings(kModeSuperTune);
    s.key = 0;  // C major
    s.scale = kScaleMajor;
    unit.applySettings(s);
    EXPECT_TRUE(unit.prepare(testsupport::setupForProfile(kStudio, rate)));
    const auto latency = static_cast<std::size_t>(unit.latencySamples());
    ScopedFlushDenormals ftz;
    std::vector<float> out(x.size(), 0.0f);
    CorrectionOutput o;
    for (std::size_t i = 0; i < x.size() + latency; ++i) {
        unit.processSample(o, i < x.size() ? x[i] : 0.0f, i < x.size() ? x[i] : 0.0f);
        if (i >= latency) {
            const float dry = x[i - latency];
            out[i - latency] = (dry + (o.wetLeft - dry) * o.wetAmount) * o.gain;
        }
    }
    return out;
}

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
        const PhraseFigures f = measurePhrase(v, correct(singPhrase(v), c.sampleRate));
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
    }
}

} // namespace
} // namespace morvaskelde::vudozizudiru
