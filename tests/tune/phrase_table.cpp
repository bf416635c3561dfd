/*
 * Builds the table's phrases, renders each through a fresh plug-in instance, and measures the
 * output with a ReferencePitch configured from the phrase's own lowest and highest notes. phraseOf
 * derives each melody from two anchor notes found with anchorNear and degreesFrom, and wholeTable
 * lists the cases. measurePhrase, steadyReadings and traceReadings each build their own
 * PhraseReference from the same voice, so their window and period range always agree. Readings are
 * taken every 1 ms, from 70 ms into a note up to where a reading's reach would cross into the next
 * note. Readings without a period count as off; inStepGap decides which of them are also counted
 * as step-gap readings.
 */
#include "phrase_table.h"

#include "reference_pitch.h"

#include "frame/ProcessorState.h"
#include "frame/registry/ParameterRegistry.h"
#include "testhost/render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace morvaskelde::vudozizudiru::phrasetable {
namespace {

constexpr int kMajor = 0xAB5;      // C major, bit n = n semitones above C
constexpr int kLowestAnchor = 43;  // G2: the phrases stay above E2
// Steady readings start 70 ms into each note, just past the 60 ms glide that leads into it.
constexpr double kSettleSeconds = 0.07;
// In a note's first 150 ms, the previous note also counts as a target when looking for excursions.
constexpr double kPreviousTargetSeconds = 0.15;
// Every reading loop advances by this step, so a run of N readings lasts N ms.
constexpr double kHopSeconds = 0.001;
constexpr double kOffCents = 50.0;
constexpr double kExcursionSemitones = 1.0;

// How far off each of the twelve notes is sung, in cents.
constexpr double kSungCents[12] = {28, -33, 21, -26, 34, -18, 12, -42, 38, -15, 24, -30};

// The double modulo keeps negative notes in range: note -1 gives ((-1 % 12) + 12) % 12 = 11 before
// the shift.
bool inScale(int note) {
    return ((kMajor >> (((note % 12) + 12) % 12)) & 1) != 0;
}

double midiOfHz(double hz) {
    return 69.0 + 12.0 * std::log2(hz / 440.0);
}
double hzOfMidi(double midi) {
    return 440.0 * std::exp2((midi - 69.0) / 12.0);
}

// The scale note nearest `hz`, not below kLowestAnchor.
int anchorNear(double hz) {
    // The strict < over ascending notes resolves ties toward the lower note: m = 47.5 keeps 47,
    // because 48 is no nearer.
    const double m = midiOfHz(hz);
    int best = -1;
    for (int n = kLowestAnchor; n < 100; ++n) {
        if (inScale(n) && (best < 0 || std::fabs(n - m) < std::fabs(best - m)))
            best = n;
    }
    return best;
}

// The scale note `steps` degrees above (below, when negative) a scale note.
int degreesFrom(int note, int steps) {
    // Each degree moves at least one semitone and then skips notes outside the scale. From 43 (G),
    // two degrees up give 45 and then 47. A start note outside the scale lands on the nearest
    // scale note in the direction of travel.
    while (steps > 0) {
        do
            ++note;
        while (!inScale(note));
        --steps;
    }
    while (steps < 0) {
        do
            --note;
        while (!inScale(note));
        ++steps;
    }
    return note;
}

std::uint32_t idOf(const char* symbol) {
    // Linear search by symbol; a missing symbol throws, so renderCase can never silently skip a
    // setting.
    for (const ParameterDescriptor& row : kParameterRegistry) {
        if (std::string(symbol) == row.symbol)
            return static_cast<std::uint32_t>(row.id);
    }
    throw std::logic_error(std::string("no parameter ") + symbol);
}

double median(std::vector<double> v) {
    if (v.empty())
        return 0.0;
    // Picks the upper middle element for even sizes, with no averaging: {1, 2, 3, 4} gives 3. The
    // vector is taken by value, so nth_element reorders only the copy.
    const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

const char* profileName(int profile) {
    switch (profile) {
        case 0:
            return "Studio";
        case 1:
            return "Live Standard";
        default:
            // Every profile other than 0 or 1 is named Live Safe.
            return "Live Safe";
    }
}

}  // namespace

std::string caseName(const PhraseCase& c) {
    char text[128];
    // Mode 1 prints as SuperTune and any other mode as Natural; the line is cut at 127 characters.
    std::snprintf(text, sizeof text, "%-9s %-13s %s %.1f s %5.1f kHz", c.mode == 1 ? "SuperTune" : "Natural",
                  profileName(c.profile), vowelName(c.vowel), c.noteSeconds, c.sampleRate / 1000.0);
    return text;
}

PhraseVoice phraseOf(const PhraseCase& c) {
    // Two anchors: the notes whose third and whose second harmonic fall on the first formant.
    // Each is approached from a third below and from a third above.
    const double f1 = firstFormantHz(c.vowel);
    // Dividing the formant by 3 or 2 gives the fundamental whose third or second harmonic lands on
    // it; both anchors stay at or above kLowestAnchor.
    const int a3 = anchorNear(f1 / 3.0);
    const int a2 = anchorNear(f1 / 2.0);
    // Two scale degrees make a third. Each anchor is reached from below, left, and reached again
    // from above, followed by one-degree neighbours: twelve notes, one per entry of kSungCents.
    const int melody[12] = {
        degreesFrom(a3, -2), a3, degreesFrom(a3, 2), a3, degreesFrom(a3, 1),
        degreesFrom(a2, -2), a2, degreesFrom(a2, 2), a2, degreesFrom(a2, -1),
        degreesFrom(a2, 1),  a2,
    };
    PhraseVoice v;
    for (int i = 0; i < 12; ++i)
        v.notes.push_back({melody[i], kSungCents[i]});
    v.noteSeconds = c.noteSeconds;
    v.vowel = c.vowel;
    v.sampleRate = c.sampleRate;
    return v;
}

std::vector<PhraseCase> wholeTable() {
    std::vector<PhraseCase> cases;
    // Mode is the outermost loop and vowel the innermost: 2 × 3 × 3 × 2 × 5 = 180 cases. The
    // summary in main walks mode and profile in the same order.
    for (int mode : {1, 0}) {
        for (int profile : {0, 1, 2}) {
            for (double rate : {44100.0, 48000.0, 96000.0}) {
                for (double seconds : {0.3, 0.6}) {
                    for (Vowel v : {Vowel::A, Vowel::E, Vowel::I, Vowel::O, Vowel::U})
                        cases.push_back({v, seconds, rate, profile, mode});
                }
            }
        }
    }
    return cases;
}

namespace {

// The reference set up for a phrase: a window of at least 12 ms and 1.25 periods of its lowest
// note, periods from 14 semitones below its lowest note to 20 above its highest.
struct PhraseReference {
    // The member order matters: pitch is built from window and lowestHz, which are declared before
    // it. For a lowest note of 40, the window is 1.25 / 77.8 Hz ≈ 16.1 ms, lowestHz ≈ 36.7 Hz, and
    // reach ≈ 0.5 × (16.1 + 27.3) ≈ 21.7 ms.
    explicit PhraseReference(const PhraseVoice& voice, const std::vector<float>& y)
        : lowest(lowestNote(voice)),
          window(std::max(0.012, 1.25 / hzOfMidi(lowest - 1.0))),
          lowestHz(hzOfMidi(lowest - 14.0)),
          pitch(y, voice.sampleRate, window, lowestHz, hzOfMidi(highestNote(voice) + 20.0)),
          reach(0.5 * (window + 1.0 / lowestHz)) {}

    static double lowestNote(const PhraseVoice& voice) {
        // An empty note list leaves 1e9 here and 0 in highestNote.
        double n = 1e9;
        for (const PhraseNote& note : voice.notes)
            n = std::min(n, static_cast<double>(note.note));
        return n;
    }
    static double highestNote(const PhraseVoice& voice) {
        double n = 0.0;
        for (const PhraseNote& note : voice.notes)
            n = std::max(n, static_cast<double>(note.note));
        return n;
    }

    double lowest;
    double window;
    double lowestHz;
    ReferencePitch pitch;
    double reach;  // a reading reaches this far to either side of its time
};

}  // namespace

// Uses the same bounds as measurePhrase, so a test inspects exactly the readings the figures
// count. A 0.3 s note with a 21.7 ms reach yields about 209 readings.
std::vector<SteadyReading> steadyReadings(const PhraseVoice& voice, const std::vector<float>& y) {
    const PhraseReference ref(voice, y);
    std::vector<SteadyReading> readings;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        const double noteStart = phraseStart(voice) + static_cast<double>(i) * voice.noteSeconds;
        for (double t = noteStart + kSettleSeconds; t <= noteStart + voice.noteSeconds - ref.reach; t += kHopSeconds)
            readings.push_back({t, sungPitchAt(voice, t), ref.pitch.at(t).midi});
    }
    return readings;
}

std::vector<TraceReading> traceReadings(const PhraseVoice& voice, const std::vector<float>& sung,
                                        const std::vector<float>& out) {
    const PhraseReference in(voice, sung);
    const PhraseReference corrected(voice, out);
    std::vector<TraceReading> readings;
    const double start = phraseStart(voice);
    const double end = start + static_cast<double>(voice.notes.size()) * voice.noteSeconds;
    for (double t = start; t < end; t += kHopSeconds) {
        // Clamped to the last note so that accumulated rounding in t near the end cannot index
        // past the notes.
        const auto i = std::min(static_cast<std::size_t>((t - start) / voice.noteSeconds), voice.notes.size() - 1);
        const Reading o = corrected.pitch.at(t);
        // in is read from the uncorrected voice and out from the output; only the output's clarity
        // is kept.
        readings.push_back({t, voice.notes[i].note, sungPitchAt(voice, t), in.pitch.at(t).midi, o.midi, o.clarity});
    }
    return readings;
}

namespace {

// Whether the reading without a period at `seconds` lies in a step gap: the run of readings
// without a period around it (every 1 ms) is no longer than the reference's window and one
// period of the lower of the two notes, and the nearest readings with a period on either side
// lie within 50 cents of two different scale notes, at most two semitones apart and each
// within two semitones of the pitch sung (notes the correction may aim at there; a reading on
// another octave is no such note).
bool inStepGap(const PhraseVoice& voice, const PhraseReference& ref, double seconds) {
    constexpr int kLongestSearch = 80;  // ms: beyond any window and period of the phrases
    constexpr long kStepSemitones = 2;
    // Scans outward 1 ms at a time for up to 80 ms, leaving the distance in steps. It returns 0
    // when no reading has a period, and the gap is then rejected.
    const auto nearestWithPeriod = [&](int direction, int& steps) {
        for (steps = 1; steps <= kLongestSearch; ++steps) {
            const Reading r = ref.pitch.at(seconds + direction * steps * kHopSeconds);
            if (r.midi > 0.0)
                return r.midi;
        }
        return 0.0;
    };
    int before = 0;
    int after = 0;
    const double earlier = nearestWithPeriod(-1, before);
    const double later = nearestWithPeriod(1, after);
    if (earlier <= 0.0 || later <= 0.0)
        return false;
    const long earlierNote = std::lround(earlier);
    const long laterNote = std::lround(later);
    // Rejects two neighbours that round to the same note, a neighbour more than 50 cents from its
    // rounded note, a neighbour outside the scale, or neighbours more than two semitones apart. 52
    // to 53 passes, while a neighbour on 54 fails the scale test.
    if (earlierNote == laterNote || std::fabs(earlier - earlierNote) > kOffCents / 100.0 ||
        std::fabs(later - laterNote) > kOffCents / 100.0 || !inScale(static_cast<int>(earlierNote)) ||
        !inScale(static_cast<int>(laterNote)) || std::labs(earlierNote - laterNote) > kStepSemitones)
        return false;
    const double sung = sungPitchAt(voice, seconds);
    // A neighbour on another octave lies far from the sung pitch and fails this test.
    if (std::fabs(static_cast<double>(earlierNote) - sung) > kStepSemitones ||
        std::fabs(static_cast<double>(laterNote) - sung) > kStepSemitones)
        return false;
    // before and after each count the reading that has a period, so the gap is their sum minus
    // one. With before 3 and after 5, the readings from -2 to +4 ms, 7 of them, lack a period.
    const double gapSeconds = (before + after - 1) * kHopSeconds;
    const double lowerPeriod = 1.0 / hzOfMidi(static_cast<double>(std::min(earlierNote, laterNote)));
    // For 52 and 53 with a 16.1 ms window, the lower period 1 / 164.8 Hz ≈ 6.1 ms allows a gap of
    // about 22 ms; 1e-9 absorbs rounding.
    return gapSeconds <= ref.window + lowerPeriod + 1e-9;
}

}  // namespace

PhraseFigures measurePhrase(const PhraseVoice& voice, const std::vector<float>& y) {
    const PhraseReference ref(voice, y);
    const ReferencePitch& pitch = ref.pitch;
    const double reach = ref.reach;

    PhraseFigures f;
    const double start = phraseStart(voice);
    int total = 0;
    int off = 0;
    double squares = 0.0;
    int near = 0;
    for (std::size_t i = 0; i < voice.notes.size(); ++i) {
        const double noteStart = start + static_cast<double>(i) * voice.noteSeconds;
        const int scaleNote = voice.notes[i].note;
        std::vector<double> cents;
        for (double t = noteStart + kSettleSeconds; t <= noteStart + voice.noteSeconds - reach; t += kHopSeconds) {
            ++total;
            const Reading r = pitch.at(t);
            // A reading without a period counts as off but adds nothing to the note's cents, so
            // the median uses only readings that have a period.
            if (r.midi <= 0.0) {
                ++off;
                if (inStepGap(voice, ref, t))
                    ++f.stepGapReadings;
                continue;
            }
            const double c = 100.0 * (r.midi - scaleNote);
            cents.push_back(c);
            if (std::fabs(c) > kOffCents)
                ++off;
            // Only readings within a semitone enter the rms, so a wrong note shows in the median
            // and the share but not here.
            if (std::fabs(c) <= 100.0) {
                squares += c * c;
                ++near;
            }
        }
        NoteFigure note;
        note.note = scaleNote;
        note.startSeconds = noteStart;
        note.readings = static_cast<int>(cents.size());
        // A note with no readings gets 1e4, which exceeds the median limit.
        note.medianCents = cents.empty() ? 1e4 : median(cents);
        f.worstMedianCents = std::max(f.worstMedianCents, std::fabs(note.medianCents));
        f.notes.push_back(note);
    }
    // With no readings at all, both shares become 1.0, the worst value.
    f.offShare = total > 0 ? static_cast<double>(off) / total : 1.0;
    const int kept = total - f.stepGapReadings;
    // Gap readings leave both the numerator and the denominator: with total 200, off 30 and 15 in
    // gaps, the share is 15 / 185 ≈ 0.081 instead of 0.15.
    f.offShareStepsExcluded = kept > 0 ? static_cast<double>(off - f.stepGapReadings) / kept : 1.0;
    f.rmsCents = near > 0 ? std::sqrt(squares / near) : 0.0;

    // Excursions beyond both the sung pitch and the target, over the whole phrase.
    const double end = start + static_cast<double>(voice.notes.size()) * voice.noteSeconds;
    int run = 0;
    // Starts 50 ms after the phrase start and runs up to its end, including the glides.
    for (double t = start + 0.05; t <= end; t += kHopSeconds) {
        const auto i = std::min(static_cast<std::size_t>((t - start) / voice.noteSeconds), voice.notes.size() - 1);
        const double into = t - start - static_cast<double>(i) * voice.noteSeconds;
        const double sung = sungPitchAt(voice, t);
        double lo = std::min(sung, static_cast<double>(voice.notes[i].note));
        double hi = std::max(sung, static_cast<double>(voice.notes[i].note));
        if (i > 0 && into < kPreviousTargetSeconds) {
            lo = std::min(lo, static_cast<double>(voice.notes[i - 1].note));
            hi = std::max(hi, static_cast<double>(voice.notes[i - 1].note));
        }
        const Reading r = pitch.at(t);
        const bool beyond = r.midi > 0.0 && (r.midi < lo - kExcursionSemitones || r.midi > hi + kExcursionSemitones);
        // Any reading without a period or inside the bounds ends the run; the strict > keeps the
        // first longest run, noted at its last reading.
        run = beyond ? run + 1 : 0;
        if (run * kHopSeconds * 1000.0 > f.longestExcursionMs) {
            f.longestExcursionMs = run * kHopSeconds * 1000.0;
            f.excursionAtSeconds = t;
        }
    }
    return f;
}

double offShareLimit(int mode) {
    // Mode 1 (SuperTune) gets 5 %; any other mode gets 8 %.
    return mode == 1 ? 0.05 : 0.08;
}

bool withinLimits(const PhraseFigures& f, int mode) {
    // offShareStepsExcluded plays no part in the verdict.
    return f.worstMedianCents <= kMedianLimitCents && f.offShare <= offShareLimit(mode) &&
           f.longestExcursionMs <= kExcursionLimitMs;
}

std::vector<float> renderCase(testhost::Module& module, const PhraseCase& c, const std::vector<float>& voice) {
    // Each call makes a new instance, so no state carries over between cases.
    testhost::PluginInstance plugin(module, testhost::findAudioModuleClass(module));
    std::vector<std::uint8_t> state = plugin.processorState();
    const std::pair<const char*, double> settings[] = {
        {"kLatencyProfile", static_cast<double>(c.profile)},
        {"kTuneMode", static_cast<double>(c.mode)},
        {"kTuneKey", 0.0},
        {"kTuneScale", 1.0},
    };
    // Plain values are converted to normalized ones and written into the state blob, which is then
    // restored in one call; a failed write or a refused restore throws.
    for (const auto& [symbol, plain] : settings) {
        const std::uint32_t id = idOf(symbol);
        if (!setProcessorStateValue(state, id, plainToNormalized(id, plain)))
            throw std::runtime_error(std::string("cannot set ") + symbol);
    }
    if (plugin.restoreProcessorState(state) != Steinberg::kResultOk)
        throw std::runtime_error("the processor refused its state");
    testhost::Signal input;
    input.sampleRate = c.sampleRate;
    input.channels = {voice};
    testhost::RenderResult out = testhost::render(plugin, input, nullptr, testhost::RenderSettings{});
    return std::move(out.output.channels[0]);
}

std::string describe(const PhraseCase& c, const PhraseFigures& f) {
    // The note with the largest |median| wins, and ties keep the first; with no notes the line
    // prints zeros.
    const NoteFigure* worst = nullptr;
    for (const NoteFigure& n : f.notes) {
        if (worst == nullptr || std::fabs(n.medianCents) > std::fabs(worst->medianCents))
            worst = &n;
    }
    char text[320];
    std::snprintf(text, sizeof text,
                  "%s | median %7.1f c (note %d at %.2f s) | off %5.1f %% | rms %5.1f c | excursion %3.0f ms (%.2f s) "
                  "| off without step gaps %5.1f %%%s",
                  caseName(c).c_str(), worst != nullptr ? worst->medianCents : 0.0, worst != nullptr ? worst->note : 0,
                  worst != nullptr ? worst->startSeconds : 0.0, 100.0 * f.offShare, f.rmsCents, f.longestExcursionMs,
                  f.excursionAtSeconds, 100.0 * f.offShareStepsExcluded, withinLimits(f, c.mode) ? "" : "  FAIL");
    return text;
}

}  // namespace morvaskelde::vudozizudiru::phrasetable
