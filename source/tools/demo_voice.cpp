/*
 * Synthesises the demo phrase one sample at a time into a double buffer, then scales it to a fixed
 * peak. For each sample the current note gives a pitch, bent by a glide from the previous note and
 * a delayed vibrato, and an envelope over the whole phrase gates it. A harmonic series shaped by a
 * spectral tilt and the note's vowel formants, plus low-passed noise, forms the sample. Harmonic
 * phases and the noise state carry across notes, so notes join without phase jumps.
 */
#include "tools/demo_voice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace tessivane::tools {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A phrase in A minor, each note a little sharp or flat.
const std::vector<DemoNote> kNotes = {
    {0.10, 0.55, 57, +28.0},  // A3
    {0.65, 0.45, 60, -33.0},  // C4
    {1.10, 0.45, 62, +21.0},  // D4
    {1.55, 0.60, 64, -26.0},  // E4
    {2.15, 0.45, 62, +34.0},  // D4
    {2.60, 0.45, 60, -18.0},  // C4
    {3.05, 1.05, 57, +24.0},  // A3, held
};
// Seconds over which the phrase fades after the last note ends.
constexpr double kRelease = 0.15;

constexpr double kGlideSeconds = 0.06;
constexpr double kVibratoDelay = 0.25;
constexpr double kVibratoRate = 5.4;
constexpr double kVibratoCents = 22.0;
constexpr double kAttack = 0.04;
constexpr double kHighestHarmonic = 9000.0;
constexpr double kPeak = 0.5;  // -6 dBFS

// Formants (frequency, bandwidth in Hz) of the vowels the phrase is sung on.
struct Vowel {
    // Centre frequencies in Hz; gain is each formant's height at its centre.
    double f[3];
    double bandwidth[3];
    double gain[3];
};
constexpr Vowel kVowels[] = {
    {{730.0, 1090.0, 2440.0}, {90.0, 110.0, 170.0}, {1.0, 0.5, 0.25}},  // "ah"
    {{530.0, 1840.0, 2480.0}, {70.0, 100.0, 160.0}, {1.0, 0.45, 0.3}},  // "eh"
    {{300.0, 870.0, 2240.0}, {60.0, 90.0, 150.0}, {1.0, 0.35, 0.15}},   // "oo"
    {{270.0, 2290.0, 3010.0}, {60.0, 120.0, 180.0}, {1.0, 0.3, 0.25}},  // "ee"
};
// The vowel of each note of kNotes, by index, so it needs one entry per note.
constexpr int kVowelOfNote[] = {0, 1, 2, 0, 3, 1, 0};

// MIDI 69 is 440 Hz; A3 sung 28 cents sharp, 57.28, gives about 223.6 Hz.
double midiToHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

// Each formant adds a curve equal to its gain at its centre and half that at bandwidth/2 away. The
// 0.02 floor keeps harmonics between formants audible. For "ah" at 730 Hz the sum is about 1.03.
double formantGain(const Vowel& v, double frequency) {
    double gain = 0.02;
    for (int i = 0; i < 3; ++i) {
        const double x = (frequency - v.f[i]) / (0.5 * v.bandwidth[i]);
        gain += v.gain[i] / (1.0 + x * x);
    }
    return gain;
}

}  // namespace

const std::vector<DemoNote>& demoVoiceNotes() {
    return kNotes;
}

double demoVoiceSeconds() {
    // 3.05 + 1.05 + 0.15 + 0.1 = 4.35 seconds, which is 208800 frames at 48 kHz.
    return kNotes.back().start + kNotes.back().duration + kRelease + 0.1;
}

std::vector<float> demoVoice(double sampleRate) {
    const auto frames = static_cast<std::size_t>(demoVoiceSeconds() * sampleRate);
    std::vector<double> voice(frames, 0.0);
    const double phraseStart = kNotes.front().start;
    const double phraseEnd = kNotes.back().start + kNotes.back().duration;

    // 181 entries, index 0 unused: enough harmonics to reach kHighestHarmonic from a 50 Hz
    // fundamental, and the harmonic loop also stops at the array's end.
    std::vector<double> phases(static_cast<std::size_t>(kHighestHarmonic / 50.0) + 1, 0.0);
    // The source's spectrum falls by about 6.6 dB per octave.
    std::vector<double> tilt(phases.size(), 0.0);
    for (std::size_t k = 1; k < tilt.size(); ++k)
        tilt[k] = std::pow(static_cast<double>(k), -1.1);
    std::uint32_t noise = 0x2545F491u;
    double breathState = 0.0;
    std::size_t note = 0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        // t only grows, so the note index only moves forward; after the last note's end it stays
        // on that note, whose pitch the release keeps.
        while (note + 1 < kNotes.size() && t >= kNotes[note + 1].start)
            ++note;
        const DemoNote& n = kNotes[note];

        // Pitch: the sung (off) note, a glide from the previous one, and a vibrato that sets in
        // after the note has settled.
        double pitch = n.midiNote + n.cents / 100.0;
        const double intoNote = t - n.start;
        if (note > 0 && intoNote < kGlideSeconds) {
            const DemoNote& before = kNotes[note - 1];
            const double from = before.midiNote + before.cents / 100.0;
            const double x = std::clamp(intoNote / kGlideSeconds, 0.0, 1.0);
            // Raised cosine: the previous note's pitch at x = 0, halfway at 30 ms, the target at
            // 60 ms. A3+28 into C4-33 runs from 57.28 to 59.67 semitones.
            pitch = from + (pitch - from) * (0.5 - 0.5 * std::cos(kPi * x));
        }
        if (intoNote > kVibratoDelay) {
            // Depth ramps from 0 to 0.22 semitones over 0.2 s after the delay, and the sine starts
            // at zero phase at the delay.
            const double depth = std::min((intoNote - kVibratoDelay) / 0.2, 1.0) * kVibratoCents / 100.0;
            pitch += depth * std::sin(2.0 * kPi * kVibratoRate * (intoNote - kVibratoDelay));
        }
        const double f0 = midiToHz(pitch);

        double envelope = 0.0;
        if (t >= phraseStart && t < phraseEnd + kRelease) {
            // A linear attack of kAttack from the first note only, and a linear fade that reaches
            // zero kRelease after the last note; before the first note and after the release the
            // envelope is 0.
            envelope = std::min((t - phraseStart) / kAttack, 1.0);
            if (t > phraseEnd)
                envelope *= 1.0 - (t - phraseEnd) / kRelease;
            // A slight swell within each note, as singers lean into a note.
            envelope *= 0.85 + 0.15 * std::sin(kPi * std::clamp(intoNote / n.duration, 0.0, 1.0));
        }
        // Silent samples stay zero and skip the oscillators, so the phases and the noise state do
        // not advance there.
        if (envelope <= 0.0)
            continue;

        const Vowel& vowel = kVowels[kVowelOfNote[note]];
        double sample = 0.0;
        for (std::size_t k = 1; k < phases.size(); ++k) {
            const double frequency = f0 * static_cast<double>(k);
            // Harmonics rise with k, so the first one above kHighestHarmonic or 0.45 of the rate
            // ends the series; at 48 kHz the 9000 Hz limit is the lower one.
            if (frequency > kHighestHarmonic || frequency > 0.45 * sampleRate)
                break;
            phases[k] += 2.0 * kPi * frequency / sampleRate;
            // One subtraction suffices because each step is below 2π.
            if (phases[k] > 2.0 * kPi)
                phases[k] -= 2.0 * kPi;
            sample += std::sin(phases[k]) * tilt[k] * formantGain(vowel, frequency);
        }
        // Linear congruential step, wrapping modulo 2^32 in unsigned arithmetic. The top 24 bits
        // divided by 2^23, minus 1, give white noise in [-1, 1).
        noise = noise * 1664525u + 1013904223u;
        const double white = static_cast<double>(noise >> 8) / 8388608.0 - 1.0;
        // A one-pole low-pass with coefficient 0.3 softens the white noise into breath.
        breathState += 0.3 * (white - breathState);
        voice[i] = envelope * (sample + 0.015 * breathState);
    }

    double peak = 0.0;
    for (double x : voice)
        peak = std::max(peak, std::fabs(x));
    std::vector<float> out(frames);
    // Scales the loudest sample to kPeak; for example, peak 2.0 gives scale 0.25. An all-silent
    // buffer stays zero instead of dividing by zero.
    const double scale = peak > 0.0 ? kPeak / peak : 0.0;
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(voice[i] * scale);
    return out;
}

}  // namespace tessivane::tools
