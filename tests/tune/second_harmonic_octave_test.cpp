// A note whose second harmonic sits on the vowel's first formant repeats almost as well at half
// its period as at its period. Reached by a glide from a third below, as singers do, such a note
// must be read and corrected on its own octave: the correction unit's detector reads it within
// 50 cents of the sung pitch, aims at the note itself, and the corrected voice, measured with
// the reference estimator, stays on that note.

#include "pitch/CorrectionEngine.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/Signals.h"
#include "reference_pitch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace phrasetable;

constexpr int kStudio = 0;
constexpr int kLiveStandard = 1;
constexpr int kLiveSafe = 2;

// A3 sung 20 cents sharp, then C4 sung 20 cents flat, both 0.5 s, on /e/ from a source with a
// flat spectrum: the second harmonic of C4 (about 520 Hz) lies on the first formant (530 Hz) and
// is some 17 dB stronger than the fundamental, more still when the fundamental is weakened.
constexpr double kNoteSeconds = 0.5;
constexpr double kSungC4 = 59.8;

std::vector<float> thirdUpToTheFormant(double rate, double fundamentalDb) {
    const test_support::SungNote notes[] = {
        {440.0 * std::exp2((57.2 - 69.0) / 12.0), kNoteSeconds, test_support::Vowel::E, fundamentalDb},
        {440.0 * std::exp2((kSungC4 - 69.0) / 12.0), kNoteSeconds, test_support::Vowel::E, fundamentalDb},
    };
    test_support::PhraseParams p;
    p.sampleRate = rate;
    return test_support::sungPhrase(notes, p);
}

struct Played {
    std::vector<float> out;  // corrected voice, aligned with the input
    struct Frame {
        double seconds;
        double midi;  // detector reading, 0 when the frame has no accepted pitch
        float target;
    };
    std::vector<Frame> frames;  // the unit's status every millisecond
};

Played play(const std::vector<float>& x, int profile, double rate) {
    CorrectionEngine unit;
    unit.applySettings(test_support::defaultCorrectionSettings(kModeSuperTune));
    EXPECT_TRUE(unit.prepare(test_support::setupForProfile(profile, rate)));
    const auto latency = static_cast<std::size_t>(unit.latencySamples());
    const auto every = static_cast<std::size_t>(rate / 1000.0);
    ScopedFlushDenormals ftz;
    Played p;
    p.out.assign(x.size(), 0.0f);
    CorrectionOutput o;
    CorrectionStatus s;
    for (std::size_t i = 0; i < x.size() + latency; ++i) {
        unit.processSample(o, i < x.size() ? x[i] : 0.0f, i < x.size() ? x[i] : 0.0f);
        const float dry = i >= latency && i - latency < x.size() ? x[i - latency] : 0.0f;
        if (i >= latency)
            p.out[i - latency] = (dry + (o.wetLeft - dry) * o.wetAmount) * o.gain;
        if (i < x.size() && i % every == 0) {
            unit.getStatus(s);
            const bool read = s.voiced != 0 && s.detectedHz > 0.0f;
            p.frames.push_back({static_cast<double>(i) / rate,
                                read ? 69.0 + 12.0 * std::log2(s.detectedHz / 440.0) : 0.0, s.targetNote});
        }
    }
    return p;
}

TEST(SecondHarmonicOnTheFormant, TheNoteIsReadAndCorrectedOnItsOwnOctave) {
    const struct {
        int profile;
        double rate;
        double fundamentalDb;
    } cases[] = {
        {kLiveSafe, 44100.0, 0.0},      {kLiveSafe, 48000.0, -6.0}, {kLiveStandard, 48000.0, 0.0},
        {kLiveStandard, 96000.0, -6.0}, {kStudio, 48000.0, -6.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("profile " + std::to_string(c.profile) + " at " + std::to_string(c.rate) + " Hz, fundamental " +
                     std::to_string(c.fundamentalDb) + " dB");
        const std::vector<float> x = thirdUpToTheFormant(c.rate, c.fundamentalDb);
        const Played p = play(x, c.profile, c.rate);

        // The steady C4: from 120 ms after its start (the glide takes 60 ms, and a new note is
        // confirmed by two frames after an onset hold) to its end.
        const double from = kNoteSeconds + 0.12;
        const double to = 2.0 * kNoteSeconds - 0.02;
        int frames = 0;
        int read = 0;
        int wrongTarget = 0;
        int wrongReading = 0;
        double firstWrong = 0.0;
        for (const Played::Frame& f : p.frames) {
            if (f.seconds < from || f.seconds > to)
                continue;
            ++frames;
            const bool wrong = f.target != 60.0f || (f.midi > 0.0 && std::fabs(f.midi - kSungC4) > 0.5);
            if (wrong && wrongTarget + wrongReading == 0)
                firstWrong = f.seconds;
            wrongTarget += f.target != 60.0f;
            if (f.midi > 0.0) {
                ++read;
                wrongReading += std::fabs(f.midi - kSungC4) > 0.5;
            }
        }
        ASSERT_GT(frames, 0);
        EXPECT_EQ(wrongTarget, 0) << "first at " << firstWrong << " s";
        EXPECT_EQ(wrongReading, 0) << "first at " << firstWrong << " s";
        EXPECT_GT(read, frames * 8 / 10);

        // The corrected voice, read every millisecond by the reference estimator: on C4.
        const auto hzOf = [](double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); };
        const ReferencePitch reference(p.out, c.rate, 0.012, hzOf(43.0), hzOf(80.0));
        int readings = 0;
        int off = 0;
        double worst = 0.0;
        for (double t = from; t <= to - 0.02; t += 0.001) {
            const double midi = reference.at(t).midi;
            ++readings;
            off += std::fabs(midi - 60.0) > 0.5;
            worst = std::max(worst, std::fabs(midi - 60.0));
        }
        EXPECT_EQ(off, 0) << "of " << readings << " readings; worst " << worst << " semitones off";
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
