#pragma once

// Synthetic test signals for the pitch-correction engine: sines, band-limited pulse trains
// through vowel formant resonances (with vibrato and glides), and white noise. Every generator
// is deterministic.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {

// A sine of `count` samples; phase in radians at sample 0.
std::vector<float> sine(double hz, double sampleRate, std::size_t count, float amplitude = 0.5f, double phase = 0.0);

// Sine segments joined without phase jumps (a note sequence); amplitude 0 gives silence.
struct ToneSegment {
    double hz = 440.0;
    double seconds = 0.1;
    float amplitude = 0.5f;
};
std::vector<float> tones(std::span<const ToneSegment> segments, double sampleRate);

enum class Vowel { A, E, I, O, U };

// A sung voice: harmonics of f0 with a flat (pulse-train) source spectrum, optionally tilted,
// shaped by the three formant resonances of a vowel and band-limited below 0.45 x rate.
struct VoiceParams {
    double f0 = 150.0;  // Hz at the start (and the centre of any vibrato)
    double sampleRate = 48000.0;
    double glideToHz = 0.0;  // > 0: f0 moves exponentially to this over the signal
    double vibratoHz = 0.0;
    double vibratoCents = 0.0;  // peak deviation
    Vowel vowel = Vowel::A;
    double tiltDbPerOctave = 0.0;  // source slope, e.g. -6 for a softer voice
    double fundamentalDb = 0.0;    // extra gain of the first harmonic (negative: weak fundamental)
    float rms = 0.1f;              // RMS level of the result at f0
    double maxHarmonicHz = 0.0;    // 0: up to 0.45 x rate
};

std::vector<float> voice(const VoiceParams& params, std::size_t count);

// The instantaneous f0 of `voice(params, count)` at `seconds`.
double voiceF0At(const VoiceParams& params, std::size_t count, double seconds);

// A sung phrase: notes joined by glides, phase-continuous throughout. The glide into a note
// (a raised-cosine move of the pitch in semitones; a leap when glideSeconds is 0) starts where
// the note starts, and so do its vowel and the extra gain of its first harmonic. Harmonics as
// in `voice` (flat source spectrum, optionally tilted, band-limited below 0.45 x rate).
struct SungNote {
    double hz = 220.0;
    double seconds = 0.5;
    Vowel vowel = Vowel::A;
    double fundamentalDb = 0.0;
};

struct PhraseParams {
    double sampleRate = 48000.0;
    double glideSeconds = 0.06;
    double tiltDbPerOctave = 0.0;
    float rms = 0.1f;  // RMS level of the first note
};

std::vector<float> sungPhrase(std::span<const SungNote> notes, const PhraseParams& params);

// The f0 of `sungPhrase(notes, params)` at `seconds`.
double sungPhraseF0At(std::span<const SungNote> notes, const PhraseParams& params, double seconds);

// White noise (uniform distribution) at the given RMS level.
std::vector<float> whiteNoise(std::size_t count, float rms, std::uint32_t seed = 1);

// Noise with a flat spectrum between loHz and hiHz and nothing outside (white noise with the
// other bins of its spectrum removed), at the given RMS level.
std::vector<float> bandNoise(std::size_t count, double sampleRate, double loHz, double hiHz, float rms,
                             std::uint32_t seed = 1);

float rmsOf(std::span<const float> x);
float dbToAmplitude(float db);

// Samples for a duration in seconds.
std::size_t samplesFor(double seconds, double sampleRate);

}  // namespace morvaskelde::vudozizudiru::test_support
