/*
 * Synthesises test phrases of sung vowels and gives their intended pitch over time. sungPitchAt
 * defines a single pitch curve: held notes, a raised-cosine glide into each note after the first,
 * and vibrato throughout. singPhrase samples that curve, accumulates the phase of the fundamental,
 * and adds harmonics weighted by a falling source through the vowel's four formant resonances,
 * plus breath noise, under an attack and release envelope. phraseSamples and phraseStart fix the
 * layout both rely on: lead silence, the notes back to back, the release, then the tail.
 */
#include "sung_phrase.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>

namespace morvaskelde::vudozizudiru::phrasetable {
namespace {

constexpr double kPi = std::numbers::pi;

// Formant frequencies and bandwidths (Hz) of an adult voice.
struct VowelShape {
    double hz[4];
    double bandwidth[4];
};

const VowelShape& shapeOf(Vowel v) {
    static const VowelShape shapes[] = {
        {{730.0, 1090.0, 2440.0, 3400.0}, {80.0, 100.0, 130.0, 220.0}},  // A, as in "father"
        {{530.0, 1840.0, 2480.0, 3500.0}, {60.0, 100.0, 140.0, 220.0}},  // E, as in "bed"
        {{270.0, 2290.0, 3010.0, 3600.0}, {55.0, 110.0, 150.0, 230.0}},  // I, as in "beet"
        {{570.0, 840.0, 2410.0, 3400.0}, {65.0, 90.0, 130.0, 220.0}},    // O, as in "law"
        {{300.0, 870.0, 2240.0, 3300.0}, {55.0, 90.0, 120.0, 210.0}},    // U, as in "boot"
    };
    // The rows are indexed by the enum's value, so their order must follow Vowel's.
    return shapes[static_cast<int>(v)];
}

// Complex response at `hz` of the vowel's four resonances in cascade, each a two-pole
// resonance with unit gain at 0 Hz.
std::complex<double> vowelResponse(const VowelShape& s, double hz) {
    std::complex<double> h = 1.0;
    for (int i = 0; i < 4; ++i) {
        const double r = hz / s.hz[i];
        // Each factor is 1 - (f/F)^2 + j f B / F^2, which is 1 at 0 Hz; at f = F its gain is F/B,
        // about 8.8 for /e/'s 530 Hz formant with 60 Hz bandwidth.
        h /= std::complex<double>(1.0 - r * r, hz * s.bandwidth[i] / (s.hz[i] * s.hz[i]));
    }
    return h;
}

constexpr double kHighestHarmonicHz = 9000.0;
constexpr double kAttackSeconds = 0.04;
constexpr double kReleaseSeconds = 0.08;
constexpr double kBreathLevel = 0.02;  // breath noise against the voice's RMS
constexpr std::size_t kRefresh = 32;   // samples between updates of the harmonic weights

double notePitch(const PhraseNote& n) {
    // Cents are hundredths of a semitone: note 60 with -20 cents gives 59.8.
    return n.note + 0.01 * n.cents;
}

}  // namespace

const char* vowelName(Vowel v) {
    switch (v) {
        case Vowel::A:
            return "/a/";
        case Vowel::E:
            return "/e/";
        case Vowel::I:
            return "/i/";
        case Vowel::O:
            return "/o/";
        case Vowel::U:
            return "/u/";
    }
    return "?";
}

double firstFormantHz(Vowel v) {
    return shapeOf(v).hz[0];
}

double phraseStart(const PhraseVoice& v) {
    return v.leadSeconds;
}

std::size_t phraseSamples(const PhraseVoice& v) {
    const double seconds =
        v.leadSeconds + static_cast<double>(v.notes.size()) * v.noteSeconds + kReleaseSeconds + v.tailSeconds;
    return static_cast<std::size_t>(std::ceil(seconds * v.sampleRate));
}

double sungPitchAt(const PhraseVoice& v, double seconds) {
    const double t = seconds - v.leadSeconds;
    const double end = static_cast<double>(v.notes.size()) * v.noteSeconds + kReleaseSeconds;
    // The lead, anything after the release, and a phrase without notes all read 0.
    if (v.notes.empty() || t < 0.0 || t >= end)
        return 0.0;
    // The index is clamped so the release keeps the last note's pitch.
    const auto i = std::min(static_cast<std::size_t>(t / v.noteSeconds), v.notes.size() - 1);
    double pitch = notePitch(v.notes[i]);
    const double intoNote = t - static_cast<double>(i) * v.noteSeconds;
    if (i > 0 && v.glideSeconds > 0.0 && intoNote < v.glideSeconds) {
        const double from = notePitch(v.notes[i - 1]);
        const double x = intoNote / v.glideSeconds;
        // The glide is flat at both ends and midway at its middle: from 57.2 to 59.8 it reads 58.5
        // halfway through.
        pitch = from + (pitch - from) * (0.5 - 0.5 * std::cos(kPi * x));
    }
    // Vibrato runs on time since the first note, so its phase carries on across notes.
    return pitch + 0.01 * v.vibratoCents * std::sin(2.0 * kPi * v.vibratoHz * t);
}

std::vector<float> singPhrase(const PhraseVoice& v) {
    const std::size_t count = phraseSamples(v);
    std::vector<float> out(count, 0.0f);
    if (v.notes.empty())
        return out;
    const double rate = v.sampleRate;
    const VowelShape& shape = shapeOf(v.vowel);
    const double top = std::min(kHighestHarmonicHz, 0.45 * rate);

    double lowest = 1e9;
    for (const PhraseNote& n : v.notes)
        lowest = std::min(lowest, notePitch(n) - 0.01 * std::fabs(v.vibratoCents) - 1.0);
    const double lowestHz = 440.0 * std::exp2((lowest - 69.0) / 12.0);
    const auto harmonics = static_cast<std::size_t>(std::floor(top / lowestHz));

    // Harmonic k of f0: a source falling 6 dB per octave, through the vowel's resonances, faded
    // out over the last 10 % below the top; as the weights of cos(k theta) and sin(k theta).
    std::vector<double> cosWeight(harmonics + 1, 0.0);
    std::vector<double> sinWeight(harmonics + 1, 0.0);
    const auto weigh = [&](double f0) {
        for (std::size_t k = 1; k <= harmonics; ++k) {
            const double hz = static_cast<double>(k) * f0;
            // The taper is 1 up to 90 % of the top and falls linearly to 0 at the top, so
            // harmonics crossing it during a glide fade out instead of switching off.
            const double taper = std::clamp((top - hz) / (0.1 * top), 0.0, 1.0);
            const std::complex<double> a =
                taper > 0.0 ? vowelResponse(shape, hz) * (taper / static_cast<double>(k)) : 0.0;
            cosWeight[k] = a.real();
            // Negating the imaginary part turns the sum into |a| cos(k theta + arg a), so each
            // harmonic carries the resonance's phase shift.
            sinWeight[k] = -a.imag();
        }
    };

    // The held first note sets the scale of the whole phrase.
    const double firstHz = 440.0 * std::exp2((notePitch(v.notes.front()) - 69.0) / 12.0);
    weigh(firstHz);
    double power = 0.0;
    for (std::size_t k = 1; k <= harmonics; ++k)
        power += 0.5 * (cosWeight[k] * cosWeight[k] + sinWeight[k] * sinWeight[k]);
    // The mean power of each harmonic is half its squared magnitude. Scaling makes the first note
    // come out at v.rms, and later notes keep this scale, so their levels follow the resonances.
    const double scale = power > 0.0 ? v.rms / std::sqrt(power) : 0.0;

    const double start = v.leadSeconds;
    const double end = start + static_cast<double>(v.notes.size()) * v.noteSeconds + kReleaseSeconds;
    std::uint32_t noise = 0x9E3779B9u;
    double theta = 0.0;  // cycles of f0
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / rate;
        if (t < start || t >= end)
            continue;
        const double pitch = sungPitchAt(v, t);
        const double f0 = 440.0 * std::exp2((pitch - 69.0) / 12.0);
        // Weights are refreshed every kRefresh samples, counted from the first sung sample; the
        // samples in between reuse the last weights.
        if ((n - static_cast<std::size_t>(std::ceil(start * rate))) % kRefresh == 0)
            weigh(f0);

        // cos(k theta) and sin(k theta) by repeated rotation.
        const std::complex<double> z1 = std::polar(1.0, 2.0 * kPi * theta);
        std::complex<double> z = z1;
        double sum = 0.0;
        for (std::size_t k = 1; k <= harmonics; ++k) {
            sum += cosWeight[k] * z.real() + sinWeight[k] * z.imag();
            z *= z1;
        }

        // A xorshift step on a fixed seed, so each phrase comes out the same on every run.
        noise ^= noise << 13;
        noise ^= noise >> 17;
        noise ^= noise << 5;
        // Uniform on [-0.5, 0.5) has variance 1/12, so scaling by sqrt(12) gives unit RMS, and
        // kBreathLevel sets the breath level against v.rms.
        const double breath = (static_cast<double>(noise) / 4294967296.0 - 0.5) * std::sqrt(12.0);

        const double intoPhrase = t - start;
        const double untilEnd = end - t;
        double envelope = 1.0;
        if (intoPhrase < kAttackSeconds)
            envelope = 0.5 - 0.5 * std::cos(kPi * intoPhrase / kAttackSeconds);
        if (untilEnd < kReleaseSeconds)
            envelope *= 0.5 - 0.5 * std::cos(kPi * untilEnd / kReleaseSeconds);

        out[n] = static_cast<float>(envelope * (sum * scale + kBreathLevel * v.rms * breath));
        theta += f0 / rate;
        // Wrapping the phase to [0, 1) keeps its precision from degrading over long phrases.
        theta -= std::floor(theta);
    }
    return out;
}

}  // namespace morvaskelde::vudozizudiru::phrasetable
