// SuperTune in the live profiles, phrases of the phrase table through the correction unit:
// while the note decision still holds the note a glide leaves, the correction must not pull
// the voice back towards it and then swing to the next note all at once. The short frames
// shifted for the old aim and for the new one overlap for some 6 ms; a swing of 1.8 semitones
// there (a glide of a third on "ah", G3 to B3) was heard as two pitches at once and read a
// twelfth above the voice. Measured with the reference estimator: no reading strays more than
// a semitone beyond both the sung pitch and the notes for more than 5 ms, and every note
// lands on its scale note.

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

constexpr int kLiveStandard = 1;
constexpr int kLiveSafe = 2;

std::vector<float> correct(const std::vector<float>& x, double rate, int profile) {
    CorrectionEngine unit;
    CorrectionSettings s = testsupport::defaultCorrectionSettings(kModeSuperTune);
    s.key = 0;  // C major
    s.scale = kScaleMajor;
    unit.applySettings(s);
    EXPECT_TRUE(unit.prepare(testsupport::setupForProfile(profile, rate)));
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

TEST(LiveAim, LetsAGlideLeaveTheHeldNote) {
    const PhraseCase cases[] = {
        {Vowel::A, 0.3, 44100.0, kLiveStandard, kModeSuperTune},
        {Vowel::A, 0.3, 48000.0, kLiveSafe, kModeSuperTune},
        {Vowel::A, 0.3, 96000.0, kLiveStandard, kModeSuperTune},
        {Vowel::O, 0.6, 48000.0, kLiveSafe, kModeSuperTune},
    };
    for (const PhraseCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        const PhraseVoice v = phraseOf(c);
        const PhraseFigures f = measurePhrase(v, correct(singPhrase(v), c.sampleRate, c.profile));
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
        const PhraseVoice v = phraseOf(c);
        const PhraseFigures f = measurePhrase(v, correct(singPhrase(v), c.sampleRate, c.profile));
        EXPECT_LE(f.longestExcursionMs, kExcursionLimitMs) << "at " << f.excursionAtSeconds << " s";
        EXPECT_LE(f.worstMedianCents, kMedianLimitCents);
    }
}

} // namespace
} // namespace morvaskelde::vudozizudiru
