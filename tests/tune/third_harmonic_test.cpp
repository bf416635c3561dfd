// A voice gliding down across the first formant of "ah" (730 Hz) passes a moment where its third
// harmonic sits on the formant and dominates: the signal then repeats almost as well at a third
// and at two thirds of its period. The demo voice's glide from C4 to A3 is such a moment. The
// detector, set up as the correction unit sets it up, reads the voice itself through the glide
// in every profile, never a fifth or an octave and a fifth above it (it read 380 Hz, then about
// 720 Hz, while the voice was near 250 Hz, and the live SuperTune correction lapsed for some
// 30 ms).

#include "pitch/FloatEnvironment.h"
#include "pitch/PitchDetector.h"
#include "tools/demo_voice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

// The pitch the demo voice sings at `seconds` (its notes and glides; the vibrato starts later
// than the part looked at here).
double demoPitchAt(double seconds) {
    const auto& notes = tessivane::tools::demoVoiceNotes();
    std::size_t i = 0;
    while (i + 1 < notes.size() && seconds >= notes[i + 1].start)
        ++i;
    double pitch = notes[i].midiNote + notes[i].cents / 100.0;
    const double into = seconds - notes[i].start;
    if (i > 0 && into < 0.06) {
        const double from = notes[i - 1].midiNote + notes[i - 1].cents / 100.0;
        pitch = from + (pitch - from) * (0.5 - 0.5 * std::cos(std::numbers::pi * into / 0.06));
    }
    return pitch;
}

TEST(ThirdHarmonicOnTheFormant, TheDemoGlideIsReadAtTheVoicesOwnPitch) {
    const struct {
        bool live;
        double rate;
    } cases[] = {{true, 48000.0}, {true, 44100.0}, {true, 96000.0}, {false, 48000.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.live ? "live" : "Studio") + " at " + std::to_string(c.rate) + " Hz");
        const std::vector<float> x = tessivane::tools::demoVoice(c.rate);
        PitchDetector d;
        ASSERT_TRUE(d.prepare(c.rate, 50.0f, 1000.0f, c.live ? 1 : 0));
        d.setThresholds(0.85f, 0.8f);
        d.setNoteTracking(true);
        ScopedFlushDenormals ftz;
        int readings = 0;
        double worst = 0.0;
        double worstAt = 0.0;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!d.push(x[i]))
                continue;
            const double t = static_cast<double>(i) / c.rate;
            const PitchEstimate& e = d.estimate();
            if (t < 3.03 || t > 3.2 || e.voiced == 0)
                continue;
            ++readings;
            // A reading describes the last periods (in Studio up to 64 ms): it may lag the glide
            // by a semitone or so.
            const double off = std::fabs(e.midiPitch - demoPitchAt(t - 0.006));
            if (off > worst) {
                worst = off;
                worstAt = t;
            }
        }
        EXPECT_GE(readings, 10);
        EXPECT_LT(worst, 2.0) << "semitones, at " << worstAt << " s";
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
