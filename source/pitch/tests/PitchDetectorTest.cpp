/*
 * Tests the pitch detector by feeding synthetic signals into push() one sample at a time and
 * recording the estimate each time push() reports a finished frame, stamped with the time of the
 * sample that finished it. makeDetector sets up every detector the same way (prepare for 50..1000
 * Hz in the Studio or live profile, then thresholds and note tracking), and run drives it over a
 * whole signal. The tests then check setup refusal, acquisition time and accuracy, frame spacing,
 * the sensitivity floor, octave guarding and its hold frames, silence, clicks and non-finite
 * input, reference changes, the zero-crossing quick pitch and the good-frame counter. The fixture
 * keeps denormals flushed for the whole body of every test.
 */
#include "pitch/PitchDetector.h"

#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

// One finished analysis frame: when it finished and the estimate the detector reported at that
// moment.
struct Frame {
    double seconds = 0.0;  // time of the input sample that completed the frame
    // Copied from estimate() right after push() returned true, so later pushes do not change it.
    PitchEstimate e;
};

// The detector as the correction unit sets it up: 50..1000 Hz, default thresholds, note
// tracking on.
PitchDetector makeDetector(double rate, bool live, float octaveProtection = 0.8f, bool noteTracking = true) {
    PitchDetector d;
    // The last argument picks the profile, 1 for live and 0 for Studio; a refused setup fails the
    // test but the detector is still returned.
    EXPECT_TRUE(d.prepare(rate, 50.0f, 1000.0f, live ? 1 : 0));
    // The first value is the confidence threshold, 0.85 here as in the correction unit; the second
    // is the octave protection, which the octave tests vary from 0 to 1.
    d.setThresholds(0.85f, octaveProtection);
    d.setNoteTracking(noteTracking);
    return d;
}

// Pushes every sample in order and keeps one Frame per finished frame; the time is the sample
// index over the rate, e.g. index 4800 at 48 kHz is 0.1 s.
std::vector<Frame> run(PitchDetector& d, std::span<const float> x, double rate) {
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (d.push(x[i])) {
            frames.push_back({static_cast<double>(i) / rate, d.estimate()});
        }
    }
    return frames;
}

// Distance in cents from the reported frequency to hz; the octave-high check below reads +1200 as
// the estimate sitting an octave above hz.
double centsOff(const PitchEstimate& e, double hz) {
    return centsBetween(e.hz, hz);
}

// Only voiced frames count, and anything beyond half an octave either way is an octave error, e.g.
// 460 Hz read as 920 Hz is 1200 cents off.
bool isOctaveError(const PitchEstimate& e, double f0) {
    return e.voiced != 0 && std::fabs(centsOff(e, f0)) > 600.0;
}

// Label for the scoped traces; false selects the Studio profile.
const char* profileName(bool live) {
    return live ? "live" : "Studio";
}

// Each TEST_F body runs with this member alive, so denormals stay flushed throughout.
class PitchDetectorTest : public ::testing::Test {
    ScopedFlushDenormals ftz;
};

// The accepted cases bound the setup: rates from 16 kHz to 192 kHz, a range inside 50..1000 Hz
// with min below max, and no NaN rate or bound.
TEST_F(PitchDetectorTest, PrepareRefusesUnsupportedSetups) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double rate;
        float minHz;
        float maxHz;
        bool ok;
    } cases[] = {
        {48000.0, 50.0f, 1000.0f, true},  {16000.0, 50.0f, 1000.0f, true},
        {192000.0, 50.0f, 1000.0f, true}, {48000.0, 80.0f, 800.0f, true},
        {48000.0, 40.0f, 1000.0f, false}, {48000.0, 50.0f, 1100.0f, false},
        {48000.0, 500.0f, 400.0f, false}, {48000.0, 300.0f, 300.0f, false},
        {12000.0, 50.0f, 1000.0f, false}, {200000.0, 50.0f, 1000.0f, false},
        {nan, 50.0f, 1000.0f, false},     {48000.0, std::numeric_limits<float>::quiet_NaN(), 1000.0f, false},
    };
    for (const auto& c : cases) {
        PitchDetector d;
        EXPECT_EQ(d.prepare(c.rate, c.minHz, c.maxHz, 0), c.ok) << c.rate << " Hz, " << c.minHz << ".." << c.maxHz;
        // ready() must agree with what prepare() returned.
        EXPECT_EQ(d.ready(), c.ok);
        // A refused detector is still fed 200 ms of sine to show it finishes no frame at all.
        if (!c.ok) {
            // An unprepared detector completes no frames.
            const std::vector<float> x = sine(200.0, 48000.0, 9600, 0.3f);
            EXPECT_TRUE(run(d, x, 48000.0).empty());
        }
    }
}

// Covers E2 to A5 at two rates and both profiles; each case starts from a fresh detector.
TEST_F(PitchDetectorTest, SinesAreDetectedWithinThreeCentsWithHighConfidence) {
    const double freqs[] = {82.41, 110.0, 196.0, 261.63, 440.0, 880.0};
    for (double rate : {44100.0, 48000.0}) {
        for (bool live : {false, true}) {
            for (double hz : freqs) {
                SCOPED_TRACE(std::to_string(hz) + " Hz at " + std::to_string(rate) + " " + profileName(live));
                PitchDetector d = makeDetector(rate, live);
                // 0.6 s of sine at amplitude 0.25.
                const std::vector<float> x = sine(hz, rate, samplesFor(0.6, rate), 0.25f);
                const std::vector<Frame> frames = run(d, x, rate);

                // Acquisition: the Studio ring must fill (96 ms); the live profiles acquire
                // from 12 ms of signal, low pitches after a second confirming frame.
                const auto firstVoiced =
                    std::find_if(frames.begin(), frames.end(), [](const Frame& f) { return f.e.voiced; });
                ASSERT_NE(firstVoiced, frames.end());
                // Live must acquire by 40 ms, Studio by 110 ms, a margin over its 96 ms ring.
                EXPECT_LE(firstVoiced->seconds, live ? 0.040 : 0.110);

                // Accuracy once the detector's 96 ms analysis ring holds signal.
                double worstCents = 0.0;
                float lowestConfidence = 1.0f;
                for (auto it = firstVoiced; it != frames.end(); ++it) {
                    // Once voiced, every later frame must stay voiced: no dropouts on a steady
                    // sine.
                    ASSERT_TRUE(it->e.voiced) << "at " << it->seconds << " s";
                    // Frames before 96 ms are still checked for voicing but left out of the
                    // accuracy and confidence figures.
                    if (it->seconds < 0.096) {
                        continue;
                    }
                    worstCents = std::max(worstCents, std::fabs(centsOff(it->e, hz)));
                    lowestConfidence = std::min(lowestConfidence, it->e.confidence);
                }
                EXPECT_LE(worstCents, 3.0);
                // Confidence must stay at or above 0.93 on every counted frame.
                EXPECT_GE(lowestConfidence, 0.93f);
            }
        }
    }
}

// At 48 kHz an 8 ms hop is 384 samples.
TEST_F(PitchDetectorTest, StudioAnalysesEveryEightMilliseconds) {
    PitchDetector d = makeDetector(48000.0, false);
    // 0.5 s of signal; from 96 ms on, an 8 ms hop gives about (500 - 96) / 8, roughly 50 frames,
    // so at least 40 must appear.
    const std::vector<float> x = sine(200.0, 48000.0, 24000, 0.3f);
    const std::vector<Frame> frames = run(d, x, 48000.0);
    ASSERT_GE(frames.size(), 40u);
    EXPECT_GE(frames.front().seconds, 0.096);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Spacing is exact to 1e-9 s, since 384 samples over 48000 is exactly 0.008 s.
        EXPECT_NEAR(frames[i].seconds - frames[i - 1].seconds, 0.008, 1e-9);
        EXPECT_TRUE(frames[i].e.voiced);
        // 69 + 12 * log2(200 / 440) = 69 - 13.65 = 55.35.
        EXPECT_NEAR(frames[i].e.midiPitch, 55.3496f, 0.01f);  // 200 Hz against A4 = 440 Hz
    }
}

// A 150 Hz voice with 5 Hz vibrato of 30 cents, tracked for 2 s in both profiles.
TEST_F(PitchDetectorTest, VibratoVoiceIsTrackedWithinFiveCentsRms) {
    constexpr double rate = 48000.0;
    for (bool live : {false, true}) {
        SCOPED_TRACE(profileName(live));
        VoiceParams p;
        p.f0 = 150.0;
        p.sampleRate = rate;
        p.vibratoHz = 5.0;
        p.vibratoCents = 30.0;
        const std::size_t n = samplesFor(2.0, rate);
        const std::vector<float> x = voice(p, n);
        PitchDetector d = makeDetector(rate, live);
        const std::vector<Frame> frames = run(d, x, rate);

        std::vector<Frame> voiced;
        for (const Frame& f : frames) {
            // The first 0.3 s is left for acquisition; every later frame must be voiced.
            if (f.seconds > 0.3) {
                ASSERT_TRUE(f.e.voiced) << "at " << f.seconds << " s";
                voiced.push_back(f);
            }
        }
        // Each frame describes the voice some way back (the analysis window lies behind the
        // frame); compare against the true pitch at the delay that fits best.
        double bestRms = std::numeric_limits<double>::max();
        // Tries delays from 0 to 80 ms in 0.5 ms steps and keeps the lowest RMS error, so the
        // check does not hinge on knowing the detector's exact latency.
        for (double delay = 0.0; delay <= 0.08; delay += 0.0005) {
            double sum = 0.0;
            for (const Frame& f : voiced) {
                const double c = centsOff(f.e, voiceF0At(p, n, f.seconds - delay));
                sum += c * c;
            }
            // RMS in cents over all voiced frames for this delay.
            bestRms = std::min(bestRms, std::sqrt(sum / static_cast<double>(voiced.size())));
        }
        EXPECT_LE(bestRms, 5.0);
    }
}

// Each signal lasts 1 s; the floor is set after setup so it replaces the default.
TEST_F(PitchDetectorTest, SignalsBelowTheFloorGiveNoVoicedFrames) {
    constexpr double rate = 48000.0;
    const std::size_t n = samplesFor(1.0, rate);
    const struct {
        const char* name;
        std::vector<float> signal;
        float floorDb;
        bool voicedExpected;
    } cases[] = {
        {"noise at -60 dBFS", whiteNoise(n, dbToAmplitude(-60.0f), 3), -60.0f, false},
        {"noise at -66 dBFS", whiteNoise(n, dbToAmplitude(-66.0f), 4), -60.0f, false},
        {"sine at -70 dBFS", sine(220.0, rate, n, dbToAmplitude(-70.0f)), -60.0f, false},
        // A floor of -90 dB lowers every threshold by 30 dB: the same sine is found.
        {"sine at -70 dBFS, floor -90 dB", sine(220.0, rate, n, dbToAmplitude(-70.0f)), -90.0f, true},
    };
    for (const auto& c : cases) {
        for (bool live : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + " " + profileName(live));
            PitchDetector d = makeDetector(rate, live);
            // Signals below this level must give no voiced frame; lowering the floor from -60 to
            // -90 dB lets the -70 dBFS sine through.
            d.setSensitivityFloor(c.floorDb);
            const std::vector<Frame> frames = run(d, c.signal, rate);
            // Frames must still be produced, so zero voiced frames is a real result and not an
            // absence of frames.
            ASSERT_FALSE(frames.empty());
            const auto voiced =
                std::count_if(frames.begin(), frames.end(), [](const Frame& f) { return f.e.voiced != 0; });
            if (c.voicedExpected) {
                // More than half of all frames, including the acquisition frames, must be voiced.
                EXPECT_GT(voiced, static_cast<long>(frames.size() / 2));
            } else {
                EXPECT_EQ(voiced, 0);
            }
        }
    }
}

// Vowels whose fundamental is 20 dB down still have to be read at f0, not at a stronger harmonic.
TEST_F(PitchDetectorTest, VoiceWithAWeakFundamentalIsFoundAtItsFundamental) {
    constexpr double rate = 48000.0;
    const struct {
        Vowel vowel;
        double f0;
    } cases[] = {{Vowel::A, 110.0}, {Vowel::A, 220.0}, {Vowel::A, 300.0}, {Vowel::O, 110.0},
                 {Vowel::O, 220.0}, {Vowel::U, 110.0}, {Vowel::U, 220.0}, {Vowel::E, 150.0}};
    for (const auto& c : cases) {
        for (bool live : {false, true}) {
            SCOPED_TRACE(std::to_string(c.f0) + " Hz vowel " + std::to_string(static_cast<int>(c.vowel)) + " " +
                         profileName(live));
            VoiceParams p;
            p.f0 = c.f0;
            p.sampleRate = rate;
            p.vowel = c.vowel;
            p.fundamentalDb = -20.0;
            const std::vector<float> x = voice(p, samplesFor(0.6, rate));
            PitchDetector d = makeDetector(rate, live);
            int voiced = 0;
            for (const Frame& f : run(d, x, rate)) {
                if (f.e.voiced != 0) {
                    ++voiced;
                    // Every voiced frame, acquisition included, must be within 10 cents of f0.
                    EXPECT_LT(std::fabs(centsOff(f.e, c.f0)), 10.0) << "at " << f.seconds << " s";
                }
            }
            // More than 40 voiced frames out of 0.6 s at 8 ms per frame.
            EXPECT_GT(voiced, 40);
        }
    }
}

// A held note whose fundamental fades for a moment (the second harmonic on the first
// formant then dominates): without octave protection the detector follows the octave, with
// it the jump is held back until it has lasted.
TEST_F(PitchDetectorTest, OctaveGuardHoldsThroughAMomentOfWeakFundamental) {
    // 460 Hz puts the second harmonic at 920 Hz, so an octave error shows up as +1200 cents.
    constexpr double rate = 48000.0;
    constexpr double f0 = 460.0;
    const std::size_t n = samplesFor(1.0, rate);
    VoiceParams p;
    p.f0 = f0;
    p.sampleRate = rate;
    const std::vector<float> full = voice(p, n);
    p.fundamentalDb = -30.0;
    // Both renders share phases, so crossfading between them changes only the fundamental's level.
    const std::vector<float> weak = voice(p, n);  // same phases, fundamental 30 dB down

    const struct {
        bool live;
        double weakMs;
        float protection;
        bool octaveExpected;
    } cases[] = {
        {true, 40.0, 0.0f, true},
        {true, 40.0, 0.8f, false},
        {false, 60.0, 0.0f, true},
        {false, 60.0, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(profileName(c.live)) + ", " + std::to_string(c.weakMs) + " ms, protection " +
                     std::to_string(c.protection));
        // The weak stretch starts at 0.4 s and lasts 40 ms (live) or 60 ms (Studio).
        const double t0 = 0.4;
        const double t1 = t0 + c.weakMs / 1000.0;
        std::vector<float> x(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / rate;
            // w ramps from 0 to 1 over the first 5 ms after t0 and back to 0 over the last 5 ms
            // before t1, e.g. at t0 + 2.5 ms w is 0.5; outside the stretch it clamps to 0 and the
            // full voice plays.
            const double w = std::clamp(std::min((t - t0) / 0.005, (t1 - t) / 0.005), 0.0, 1.0);
            x[i] = static_cast<float>(full[i] * (1.0 - w) + weak[i] * w);
        }
        PitchDetector d = makeDetector(rate, c.live, c.protection);
        int octaveFrames = 0;
        int heldFrames = 0;
        for (const Frame& f : run(d, x, rate)) {
            // Only frames after 0.3 s count, once the note is steady.
            if (f.seconds > 0.3) {
                octaveFrames += isOctaveError(f.e, f0) ? 1 : 0;
                // octaveHold is summed as a count of frames in which the jump was held back.
                heldFrames += f.e.octaveHold;
            }
        }
        if (c.octaveExpected) {
            EXPECT_GT(octaveFrames, 0);
        } else {
            // With protection no frame may read the octave, and at least one frame must show the
            // hold.
            EXPECT_EQ(octaveFrames, 0);
            EXPECT_GT(heldFrames, 0);
        }
    }
}

// A note whose second harmonic sits on the first formant (C4 on /e/: 520 Hz against 530 Hz)
// repeats almost as well at half its period. With octave protection it is read on its own
// octave, reached by a glide or by a leap from either side, while real leaps of an octave on
// such voices are followed; without protection the detector reads what repeats first.
TEST_F(PitchDetectorTest, ANoteWhoseSecondHarmonicDominatesKeepsItsOctave) {
    // C5 is exactly one octave above C4.
    constexpr double c4 = 261.63;
    constexpr double c5 = 2.0 * c4;
    constexpr double a3 = 220.0;
    const struct {
        const char* name;
        double fromHz;
        Vowel fromVowel;
        double toHz;
        double glideSeconds;
        float protection;
        bool octaveHighExpected;
    } cases[] = {
        {"glide A3 to C4", a3, Vowel::A, c4, 0.06, 0.8f, false},
        {"leap C5 down to C4", c5, Vowel::E, c4, 0.0, 0.8f, false},
        {"leap C4 up to C5", c4, Vowel::E, c5, 0.0, 0.8f, false},
        {"leap A3 up to A4", a3, Vowel::E, 2.0 * a3, 0.0, 0.8f, false},
        {"glide A3 to C4, no protection", a3, Vowel::A, c4, 0.06, 0.0f, true},
    };
    for (const auto& c : cases) {
        for (bool live : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + ", " + profileName(live));
            // Two 0.5 s notes; the second is always on /e/.
            const SungNote notes[] = {{c.fromHz, 0.5, c.fromVowel}, {c.toHz, 0.5, Vowel::E}};
            PhraseParams params;
            params.glideSeconds = c.glideSeconds;
            const std::vector<float> x = sungPhrase(notes, params);
            PitchDetector d = makeDetector(params.sampleRate, live, c.protection);
            int voiced = 0;
            int octaveHigh = 0;
            int frames = 0;
            for (const Frame& f : run(d, x, params.sampleRate)) {
                // 0.7 to 0.98 s: the second note from 200 ms in, before its end.
                if (f.seconds < 0.7 || f.seconds > 0.98) {
                    continue;  // the steady second note
                }
                ++frames;
                if (f.e.voiced != 0) {
                    ++voiced;
                    const double cents = centsOff(f.e, c.toHz);
                    // Counts frames read an octave high, within 50 cents of +1200.
                    octaveHigh += std::fabs(cents - 1200.0) < 50.0 ? 1 : 0;
                    // Unless the octave is expected, every voiced frame must sit within 50 cents
                    // of the second note.
                    if (!c.octaveHighExpected) {
                        EXPECT_LT(std::fabs(cents), 50.0) << "at " << f.seconds << " s";
                    }
                }
            }
            // Integer arithmetic: with 35 frames, more than 31 must be voiced.
            EXPECT_GT(voiced, frames * 9 / 10);
            if (c.octaveHighExpected) {
                EXPECT_GT(octaveHigh, voiced / 2);
            }
        }
    }
}

// 0.5 s of 200 Hz then 0.3 s of 400 Hz: an exact octave jump at 0.5 s.
TEST_F(PitchDetectorTest, OctaveJumpIsConfirmedByRepeatedFrames) {
    constexpr double rate = 48000.0;
    // Segments are frequency, duration in seconds and amplitude.
    const std::vector<ToneSegment> jump = {{200.0, 0.5, 0.3f}, {400.0, 0.3, 0.3f}};
    const std::vector<float> x = tones(jump, rate);
    const struct {
        float protection;
        bool noteTracking;
        int heldFrames;  // frames held back before the octave is accepted
    } cases[] = {
        {0.8f, false, 4},                                      // lround(3.2) + 2 = 5 frames needed
        {1.0f, false, 5}, {0.3f, false, 2}, {0.0f, false, 0},  // no protection
        {0.8f, true, 1},  // a clean tone (confidence >= 0.98) with note tracking: 2 frames
    };
    for (bool live : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(profileName(live)) + ", protection " + std::to_string(c.protection) +
                         (c.noteTracking ? ", tracking" : ""));
            // A fresh detector for each case and profile.
            PitchDetector d = makeDetector(rate, live, c.protection, c.noteTracking);
            int held = 0;
            bool accepted = false;
            for (const Frame& f : run(d, x, rate)) {
                // Counts only from the jump on, and stops once the new octave has been accepted.
                if (f.seconds < 0.5 || accepted) {
                    continue;
                }
                // A held frame must still report the new pitch near 400 Hz, not the old one.
                if (f.e.octaveHold != 0) {
                    // The held pitch is still reported: about an octave up.
                    EXPECT_LT(std::fabs(centsOff(f.e, 400.0)), 50.0);
                    ++held;
                } else if (f.e.voiced != 0 && std::fabs(centsOff(f.e, 400.0)) < 10.0) {
                    accepted = true;
                }
            }
            EXPECT_TRUE(accepted);
            // The hold count must match the case exactly in both profiles.
            EXPECT_EQ(held, c.heldFrames);
        }
    }
}

// The 0.03 and 0.08 s gaps lie on either side of the 50 ms in the test name.
TEST_F(PitchDetectorTest, SilenceOfFiftyMillisecondsEndsTracking) {
    constexpr double rate = 48000.0;
    const struct {
        double gapSeconds;
        bool stillTracking;
    } cases[] = {{0.03, true}, {0.08, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.gapSeconds) + " s gap");
        // An octave jump across the gap: while the old pitch is still tracked the new one must
        // be confirmed; once tracking has ended it is acquired afresh.
        const std::vector<ToneSegment> segs = {{220.0, 0.5, 0.3f}, {220.0, c.gapSeconds, 0.0f}, {440.0, 0.3, 0.3f}};
        const std::vector<float> x = tones(segs, rate);
        PitchDetector d = makeDetector(rate, false);
        int held = 0;
        bool reached = false;
        for (const Frame& f : run(d, x, rate)) {
            held += f.e.octaveHold;
            reached = reached || (f.e.voiced != 0 && std::fabs(centsOff(f.e, 440.0)) < 10.0);
        }
        EXPECT_TRUE(reached);
        // A 30 ms gap leaves tracking alive and the jump is held; after 80 ms no frame is ever
        // held.
        EXPECT_EQ(held > 0, c.stillTracking);
    }
}

// In Studio the comparison window (64 ms) is as long as a quick glide between low notes, over
// which no lag repeats well. The detector still follows the voice: between the frames that read
// a pitch there is no gap near the correction unit's 50 ms of silence, and once a glide has
// settled every reading is on the pitch sung.
TEST_F(PitchDetectorTest, StudioFollowsQuickGlidesBetweenLowNotes) {
    // MIDI to Hz with A4 = 440 Hz, e.g. 69 gives 440 Hz and 43.2 gives about 99 Hz.
    const auto hzOf = [](double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); };
    const struct {
        double rate;
        Vowel vowel;
    } cases[] = {{44100.0, Vowel::U}, {48000.0, Vowel::O}, {96000.0, Vowel::U}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, vowel " + std::to_string(static_cast<int>(c.vowel)));
        // G2, B2, E2, G2 with 60 ms glides.
        const SungNote notes[] = {
            {hzOf(43.2), 0.3, c.vowel},
            {hzOf(46.7), 0.3, c.vowel},
            {hzOf(40.2), 0.3, c.vowel},
            {hzOf(42.8), 0.3, c.vowel},
        };
        PhraseParams p;
        p.sampleRate = c.rate;
        // Four 0.3 s notes, so a note starts every 0.3 s.
        const std::vector<float> x = sungPhrase(notes, p);
        PitchDetector d = makeDetector(c.rate, false);

        double lastRead = -1.0;
        double longestGap = 0.0;
        double gapAt = 0.0;
        double worstCents = 0.0;
        double worstAt = 0.0;
        for (const Frame& f : run(d, x, c.rate)) {
            // Only voiced frames between 0.15 and 1.15 s are looked at.
            if (f.seconds < 0.15 || f.seconds > 1.15 || f.e.voiced == 0)
                continue;
            // The first reading only sets lastRead; later ones measure the time since the previous
            // voiced reading.
            if (lastRead > 0.0 && f.seconds - lastRead > longestGap) {
                longestGap = f.seconds - lastRead;
                gapAt = f.seconds;
            }
            lastRead = f.seconds;
            // Settled: from 140 ms into a note (the glide and one window behind it).
            if (std::fmod(f.seconds, 0.3) >= 0.14) {
                const double cents = std::fabs(centsOff(f.e, sungPhraseF0At(notes, p, f.seconds)));
                if (cents > worstCents) {
                    worstCents = cents;
                    worstAt = f.seconds;
                }
            }
        }
        // Gaps between voiced readings must stay under 40 ms.
        EXPECT_LT(longestGap, 0.04) << "ending at " << gapAt << " s";
        EXPECT_LT(worstCents, 5.0) << "at " << worstAt << " s";
    }
}

TEST_F(PitchDetectorTest, StudioReadsWhereAGlideArrivesWithoutLaggingBehindIt) {
    // Once the long window repeats again after a glide, it still holds the glide's end and
    // read the note 30 to 70 cents short of where the voice had arrived: the note tracker took
    // the neighbour note meanwhile. From 10 ms after the end of a 60 ms glide of a third on,
    // every reading stays within 10 cents of the voice.
    const auto hzOf = [](double midi) { return 440.0 * std::exp2((midi - 69.0) / 12.0); };
    const struct {
        double rate;
        Vowel vowel;
        double from;  // MIDI pitch of the note before the glide
        double to;    // and of the note it arrives at
    } cases[] = {{48000.0, Vowel::U, 50.1, 52.58},
                 {44100.0, Vowel::U, 50.1, 52.58},
                 {96000.0, Vowel::I, 50.1, 52.58},
                 {48000.0, Vowel::U, 55.3, 52.4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, vowel " + std::to_string(static_cast<int>(c.vowel)) + ", " +
                     std::to_string(c.from) + " to " + std::to_string(c.to));
        // Two 0.3 s notes; the glide ends on the second one.
        const SungNote notes[] = {{hzOf(c.from), 0.3, c.vowel}, {hzOf(c.to), 0.3, c.vowel}};
        PhraseParams p;
        p.sampleRate = c.rate;
        const std::vector<float> x = sungPhrase(notes, p);
        PitchDetector d = makeDetector(c.rate, false);
        double worstCents = 0.0;
        double worstAt = 0.0;
        int readings = 0;
        for (const Frame& f : run(d, x, c.rate)) {
            // 0.37 to 0.5 s holds about 16 frames at 8 ms, of which at least 15 must be voiced.
            if (f.seconds < 0.37 || f.seconds > 0.5 || f.e.voiced == 0)
                continue;
            ++readings;
            // Compared with the voice's pitch at the frame's own time, with no delay allowance.
            const double cents = std::fabs(centsOff(f.e, sungPhraseF0At(notes, p, f.seconds)));
            if (cents > worstCents) {
                worstCents = cents;
                worstAt = f.seconds;
            }
        }
        EXPECT_GE(readings, 15);
        EXPECT_LT(worstCents, 10.0) << "at " << worstAt << " s";
    }
}

TEST_F(PitchDetectorTest, ClickRejectsFramesAndDetectionResumes) {
    constexpr double rate = 48000.0;
    // 1 s of 220 Hz; the click is a single sample at ten times the RMS, at 0.5 s.
    std::vector<float> x = sine(220.0, rate, samplesFor(1.0, rate), 0.3f);
    const float rms = rmsOf(x);
    const std::size_t clickAt = samplesFor(0.5, rate);
    x[clickAt] = 10.0f * rms;
    PitchDetector d = makeDetector(rate, false);
    int transient = 0;
    int voicedAfter = 0;
    for (const Frame& f : run(d, x, rate)) {
        const double since = f.seconds - 0.5;
        // For 20 ms after the click no frame may be voiced, and at least one must be flagged
        // transient.
        if (since >= 0.0 && since < 0.02) {
            EXPECT_FALSE(f.e.voiced);
            transient += f.e.transient;
        }
        // From 60 ms after the click on, every frame must be voiced again within 3 cents.
        if (since > 0.06) {
            EXPECT_TRUE(f.e.voiced);
            EXPECT_LT(std::fabs(centsOff(f.e, 220.0)), 3.0);
            ++voicedAfter;
        }
    }
    EXPECT_GT(transient, 0);
    // About 55 frames fall between 0.56 and 1 s; more than 40 must be counted.
    EXPECT_GT(voicedAfter, 40);
}

TEST_F(PitchDetectorTest, NonFiniteInputCountsAsSilence) {
    constexpr double rate = 48000.0;
    std::vector<float> x = sine(330.0, rate, samplesFor(1.0, rate), 0.3f);
    // 1e30 is finite but huge, so out-of-range samples are tested along with NaN and the
    // infinities.
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f};
    // 64 samples from 0.5 s cycle through the four bad values.
    for (std::size_t i = 0; i < 64; ++i) {
        x[samplesFor(0.5, rate) + i] = bad[i % 4];
    }
    PitchDetector d = makeDetector(rate, true);
    for (const Frame& f : run(d, x, rate)) {
        // Every field must stay finite in every frame, including those around the bad samples.
        ASSERT_TRUE(std::isfinite(f.e.hz) && std::isfinite(f.e.confidence) && std::isfinite(f.e.midiPitch) &&
                    std::isfinite(f.e.rms));
        // From 0.7 s on the live detector must be voiced again within 3 cents.
        if (f.seconds > 0.7) {
            EXPECT_TRUE(f.e.voiced);
            EXPECT_LT(std::fabs(centsOff(f.e, 330.0)), 3.0);
        }
    }
}

TEST_F(PitchDetectorTest, ReferenceChangeMovesTheMidiPitch) {
    constexpr double rate = 48000.0;
    PitchDetector d = makeDetector(rate, false);
    const std::vector<float> x = sine(440.0, rate, samplesFor(0.5, rate), 0.3f);
    run(d, x, rate);
    ASSERT_TRUE(d.estimate().voiced);
    EXPECT_NEAR(d.estimate().midiPitch, 69.0f, 0.01f);

    // The new reference must move midiPitch at once, before any further sample is pushed.
    d.setReference(415.0f);
    // 12 * log2(440 / 415) is about 1.01 semitones, so 440 Hz reads about 70.01.
    const float expected = 69.0f + 12.0f * std::log2(440.0f / 415.0f);  // about 70.01
    EXPECT_NEAR(d.estimate().midiPitch, expected, 0.01f);
    run(d, x, rate);
    // Running again keeps the measured frequency at 440 Hz; only the MIDI value depends on the
    // reference.
    EXPECT_NEAR(d.estimate().hz, 440.0f, 0.5f);
    EXPECT_NEAR(d.estimate().midiPitch, expected, 0.01f);
}

TEST_F(PitchDetectorTest, QuickPitchFromZeroCrossings) {
    constexpr double rate = 48000.0;
    // Only 50 ms of 200 Hz, too short for the 96 ms Studio ring, so the live profile is used.
    const std::vector<float> x = sine(200.0, rate, samplesFor(0.05, rate), 0.3f);
    const struct {
        bool onset;
        float confidence;
        bool expected;
    } cases[] = {{true, 0.85f, true}, {true, 0.9f, true}, {true, 0.95f, false}, {false, 0.85f, false}};
    for (const auto& c : cases) {
        PitchDetector d = makeDetector(rate, true);
        d.setOnsetOption(c.onset);
        d.setThresholds(c.confidence, 0.8f);
        // A fresh detector reports 0 before any input.
        EXPECT_EQ(d.quickPitch(), 0.0f);
        run(d, x, rate);
        if (c.expected) {
            // Within 4 Hz of 200 Hz.
            EXPECT_NEAR(d.quickPitch(), 200.0f, 4.0f);
        } else {
            EXPECT_EQ(d.quickPitch(), 0.0f);
        }
    }
}

TEST_F(PitchDetectorTest, CountsSamplesSinceTheLastGoodFrame) {
    constexpr double rate = 48000.0;
    PitchDetector d = makeDetector(rate, false);
    EXPECT_FALSE(d.goodFrameSeen());
    // 0.3 s of 250 Hz then 0.2 s of silence.
    const std::vector<ToneSegment> segs = {{250.0, 0.3, 0.3f}, {250.0, 0.2, 0.0f}};
    const std::vector<float> x = tones(segs, rate);
    std::size_t lastGood = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const bool frame = d.push(x[i]);
        const PitchEstimate& e = d.estimate();
        // A good frame is a finished frame that is voiced and not transient, octave-held or held
        // over; on that sample the counter must read 0.
        if (frame && e.voiced && !e.transient && !e.octaveHold && !e.heldOver) {
            lastGood = i;
            EXPECT_EQ(d.samplesSinceGoodFrame(), 0u);
        }
    }
    EXPECT_TRUE(d.goodFrameSeen());
    // After the last push the counter equals the samples since the last good frame's sample.
    EXPECT_EQ(d.samplesSinceGoodFrame(), x.size() - 1 - lastGood);
    // The 0.2 s silent tail leaves more than 150 ms without a good frame.
    EXPECT_GT(d.samplesSinceGoodFrame(), samplesFor(0.15, rate));

    // reset() clears the good-frame flag, the counter and the voiced estimate.
    d.reset();
    EXPECT_FALSE(d.goodFrameSeen());
    EXPECT_EQ(d.samplesSinceGoodFrame(), 0u);
    EXPECT_EQ(d.estimate().voiced, 0);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
