#pragma once

// The phrase table: sung phrases in C major corrected through the built bundle, as a host runs
// it, and measured with the reference estimator. One case is a vowel, a note length, a sample
// rate, a latency profile and a correction character; its phrase holds twelve notes sung 12 to
// 42 cents off with a 5.5 Hz vibrato of 15 cents, joined by 60 ms glides, among them notes
// approached from a third below and from a third above, and the notes whose second and third
// harmonics fall on the vowel's first formant.
//
// The figures of a case, over the notes from 70 ms after each note's start to its end:
//   - each note's median pitch against its scale note (a wrong octave or a wrong note shows
//     here);
//   - the share of readings more than 50 cents from the scale note, or without a pitch;
//   - the longest excursion of more than 100 cents beyond both the sung pitch and the target
//     (the note's scale note, or in its first 150 ms the previous one's too), over the whole
//     phrase.
// Limits: every median within 10 cents; the share at most 5 % in SuperTune and 8 % in Natural;
// no excursion longer than 5 ms.
//
// Beside the limits, not in place of them, a second share of time off: the reference reads no
// period while its window straddles an instant step of the output from one scale note to
// another (an aim step of the plug-in's own target, as when the note decision lets go of a
// note sung between two), for up to the window and one period of the lower note (about 17 ms
// on "oo" at E3 to F3), although the output on either side is clean. That share leaves out
// the readings without a period in such a gap: a run of them no longer than the window and
// one period of the lower of the two notes, between readings within 50 cents of two different
// scale notes at most two semitones apart and each within two semitones of the pitch sung.
// Readings on another note are counted in both shares.

#include "sung_phrase.h"

#include <memory>
#include <string>
#include <vector>

namespace testhost {
class Module;
}

namespace morvaskelde::vudozizudiru::phrasetable {

struct PhraseCase {
    Vowel vowel = Vowel::A;
    double noteSeconds = 0.3;
    double sampleRate = 48000.0;
    int profile = 2;  // 0 Studio, 1 Live Standard, 2 Live Safe
    int mode = 1;     // 0 Natural, 1 SuperTune
};

std::string caseName(const PhraseCase& c);

// The phrase of a case (its voice does not depend on the profile or the character).
PhraseVoice phraseOf(const PhraseCase& c);

// Every case: five vowels, 0.3 and 0.6 s notes, 44.1, 48 and 96 kHz, three profiles, two
// characters.
std::vector<PhraseCase> wholeTable();

struct NoteFigure {
    int note = 0;
    double startSeconds = 0.0;
    double medianCents = 0.0;  // against the scale note; large when the note has no reading
    int readings = 0;
};

struct PhraseFigures {
    std::vector<NoteFigure> notes;
    double worstMedianCents = 0.0;       // largest |median| over the notes
    double offShare = 0.0;               // 0..1
    double offShareStepsExcluded = 0.0;  // 0..1, the gaps of a step left out (see above)
    int stepGapReadings = 0;             // the readings left out of it
    double rmsCents = 0.0;               // over the readings within 100 cents of their scale note
    double longestExcursionMs = 0.0;
    double excursionAtSeconds = 0.0;
};

// Measures `y` (aligned with the phrase's voice) against the phrase.
PhraseFigures measurePhrase(const PhraseVoice& voice, const std::vector<float>& y);

// The readings the figures are taken from: every 1 ms over the steady part of every note
// (from 70 ms after its start to where a reading would reach into the next note), with the
// pitch sung at that time. A reading without a period has midi 0.
struct SteadyReading {
    double seconds = 0.0;
    double sung = 0.0;  // MIDI
    double midi = 0.0;  // MIDI, 0 for none
};
std::vector<SteadyReading> steadyReadings(const PhraseVoice& voice, const std::vector<float>& y);

// Every 1 ms over the whole phrase, the readings of the sung voice and of its output taken with
// the reference set up exactly as for the figures (its window and period range follow the
// phrase's notes), so that a trace shows what the figures count. A reading without a period
// has midi 0.
struct TraceReading {
    double seconds = 0.0;
    int note = 0;       // the scale note sung at that time
    double sung = 0.0;  // MIDI, as sung
    double in = 0.0;    // MIDI read from the sung voice
    double out = 0.0;   // MIDI read from the output
    double outClarity = 0.0;
};
std::vector<TraceReading> traceReadings(const PhraseVoice& voice, const std::vector<float>& sung,
                                        const std::vector<float>& out);

// The limits above.
double offShareLimit(int mode);
constexpr double kMedianLimitCents = 10.0;
constexpr double kExcursionLimitMs = 5.0;
bool withinLimits(const PhraseFigures& f, int mode);

// Renders the voice through a fresh instance of the bundle's processor, with correction on in
// C major, the case's profile and character and every other parameter at its default; the
// output's left channel, latency-compensated.
std::vector<float> renderCase(testhost::Module& module, const PhraseCase& c, const std::vector<float>& voice);

// One line of figures.
std::string describe(const PhraseCase& c, const PhraseFigures& f);

}  // namespace morvaskelde::vudozizudiru::phrasetable
