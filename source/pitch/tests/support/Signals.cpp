/*
 * Generates deterministic test signals. Voices are sums of harmonics of a phase accumulator kept
 * in cycles, evaluated by a Chebyshev recurrence. Their weights come from a source tilt, three
 * formant resonances and a fade below a band limit. The weights are refilled every 16 samples
 * while f0 moves. voice and sungPhrase each scale their harmonics once, from the power of the
 * first or steady pitch. voiceF0At and sungPhraseF0At reproduce the f0 that the generators follow.
 * bandNoise masks the spectrum of xorshift white noise and rescales the result to the requested
 * RMS.
 */
#include "pitch/tests/support/Signals.h"

#include "pitch/Fft.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <numbers>

namespace morvaskelde::vudozizudiru::test_support {
namespace {

struct Formants {
    std::array<double, 3> hz;
    std::array<double, 3> bandwidth;
};

// Typical adult formant frequencies and bandwidths.
Formants formantsOf(Vowel v) {
    switch (v) {
        case Vowel::A:
            return {{730.0, 1090.0, 2440.0}, {90.0, 110.0, 160.0}};
        case Vowel::E:
            return {{530.0, 1840.0, 2480.0}, {60.0, 100.0, 160.0}};
        case Vowel::I:
            return {{270.0, 2290.0, 3010.0}, {60.0, 100.0, 170.0}};
        case Vowel::O:
            return {{570.0, 840.0, 2410.0}, {70.0, 90.0, 160.0}};
        case Vowel::U:
            return {{300.0, 870.0, 2240.0}, {60.0, 90.0, 150.0}};
    }
    return {{730.0, 1090.0, 2440.0}, {90.0, 110.0, 160.0}};
}

// Magnitude of a cascade of two-pole resonances (unity at DC) at frequency f.
double formantGain(const Formants& fm, double f) {
    double g = 1.0;
    for (std::size_t i = 0; i < 3; ++i) {
        // Each resonance divides by sqrt((1 - r^2)^2 + q^2). At f = F, r is 1 and q is B/F, so the
        // gain is F/B; for F 730 and B 90 that is about 8.1.
        const double r = f / fm.hz[i];
        const double q = f * fm.bandwidth[i] / (fm.hz[i] * fm.hz[i]);
        g /= std::sqrt((1.0 - r * r) * (1.0 - r * r) + q * q);
    }
    return g;
}

double f0At(const VoiceParams& p, double duration, double t) {
    double f = p.f0;
    if (p.glideToHz > 0.0 && duration > 0.0) {
        // Exponential glide: from 150 Hz to 300 Hz, halfway through, f is 150 * 2^0.5, about 212
        // Hz.
        f = p.f0 * std::pow(p.glideToHz / p.f0, std::clamp(t / duration, 0.0, 1.0));
    }
    if (p.vibratoHz > 0.0 && p.vibratoCents != 0.0) {
        // A peak of 100 cents multiplies f by up to 2^(1/12) and divides it by the same at the
        // troughs.
        f *= std::exp2(p.vibratoCents / 1200.0 * std::sin(2.0 * std::numbers::pi * p.vibratoHz * t));
    }
    return f;
}

// The sum of amplitudes[k] cos(k theta) over k = 1..count at theta = 2 pi phase, with cos(k theta)
// by the Chebyshev recurrence.
double harmonicSum(const std::vector<double>& amplitudes, int count, double phase) {
    // The recurrence cos((k+1)θ) = 2 cosθ cos kθ − cos((k−1)θ) needs one cosine per sample instead
    // of one per harmonic. amplitudes must hold count + 1 entries, and entry 0 is never read.
    const double c1 = std::cos(2.0 * std::numbers::pi * phase);
    double prev = 1.0;
    double cur = c1;
    double sum = 0.0;
    for (int k = 1; k <= count; ++k) {
        sum += amplitudes[static_cast<std::size_t>(k)] * cur;
        const double next = 2.0 * c1 * cur - prev;
        prev = cur;
        cur = next;
    }
    return sum;
}

}  // namespace

std::vector<float> sine(double hz, double sampleRate, std::size_t count, float amplitude, double phase) {
    std::vector<float> out(count);
    const double w = 2.0 * std::numbers::pi * hz / sampleRate;
    for (std::size_t n = 0; n < count; ++n) {
        // Phase comes from n directly rather than from a running sum, so long sines do not drift.
        out[n] = static_cast<float>(amplitude * std::sin(w * static_cast<double>(n) + phase));
    }
    return out;
}

std::vector<float> tones(std::span<const ToneSegment> segments, double sampleRate) {
    std::vector<float> out;
    double phase = 0.0;  // cycles
    for (const ToneSegment& seg : segments) {
        const auto count = samplesFor(seg.seconds, sampleRate);
        for (std::size_t n = 0; n < count; ++n) {
            out.push_back(static_cast<float>(seg.amplitude * std::sin(2.0 * std::numbers::pi * phase)));
            // Phase runs in cycles and is carried across segments, so a change of frequency has no
            // jump. A silent segment still advances the phase.
            phase += seg.hz / sampleRate;
            // Wrapping keeps the phase in [0, 1), so its precision does not degrade over long
            // signals.
            phase -= std::floor(phase);
        }
    }
    return out;
}

double voiceF0At(const VoiceParams& params, std::size_t count, double seconds) {
    // Uses the same duration, count / sampleRate, that voice passes to f0At, so the two agree
    // sample for sample.
    return f0At(params, static_cast<double>(count) / params.sampleRate, seconds);
}

std::vector<float> voice(const VoiceParams& p, std::size_t count) {
    const Formants fm = formantsOf(p.vowel);
    const double top = p.maxHarmonicHz > 0.0 ? std::min(p.maxHarmonicHz, 0.45 * p.sampleRate) : 0.45 * p.sampleRate;
    const double duration = static_cast<double>(count) / p.sampleRate;
    // The lowest f0 the signal reaches sets the harmonic count. For 150 Hz with 100 cents of
    // vibrato, lowestF0 is about 141.6 Hz; at 48 kHz, top is 21600 Hz, so there are 152 harmonics.
    // At higher f0 the top harmonics only fall to zero.
    const double lowestF0 =
        std::min({p.f0, p.glideToHz > 0.0 ? p.glideToHz : p.f0}) * std::exp2(-std::fabs(p.vibratoCents) / 1200.0);
    const auto maxHarmonics = static_cast<int>(std::floor(top / lowestF0));
    const double fundamentalGain = std::pow(10.0, p.fundamentalDb / 20.0);

    std::vector<double> tilt(static_cast<std::size_t>(maxHarmonics) + 1, 1.0);
    for (int k = 1; k <= maxHarmonics; ++k) {
        // k^(tilt / 6.0206) gives tilt dB per doubling of k, since 20 log10 2 is about 6.0206; -6
        // gives roughly 1/k.
        tilt[static_cast<std::size_t>(k)] = std::pow(static_cast<double>(k), p.tiltDbPerOctave / 6.0206);
    }
    const auto amplitude = [&](int k, double f0) {
        const double f = k * f0;
        if (f >= top) {
            return 0.0;
        }
        double a = formantGain(fm, f) * tilt[static_cast<std::size_t>(k)];
        if (k == 1) {
            a *= fundamentalGain;
        }
        // Fade the harmonics out over the last 10 % below the band limit.
        a *= std::clamp((top - f) / (0.1 * top), 0.0, 1.0);
        return a;
    };
    std::vector<double> amplitudes(static_cast<std::size_t>(maxHarmonics) + 1, 0.0);
    const auto fillAmplitudes = [&](double f0) {
        for (int k = 1; k <= maxHarmonics; ++k) {
            amplitudes[static_cast<std::size_t>(k)] = amplitude(k, f0);
        }
    };

    // Scale so that the steady voice at f0 has the requested RMS.
    fillAmplitudes(p.f0);
    double power = 0.0;
    for (int k = 1; k <= maxHarmonics; ++k) {
        // A sinusoid of amplitude a has mean square a^2 / 2, so power is the mean square of the
        // sum of harmonics.
        power += 0.5 * amplitudes[static_cast<std::size_t>(k)] * amplitudes[static_cast<std::size_t>(k)];
    }
    // With glide or vibrato the RMS drifts from p.rms as the weights change; zero power gives
    // silence.
    const double scale = power > 0.0 ? p.rms / std::sqrt(power) : 0.0;
    // When steady, the weights filled at p.f0 hold for every sample and are never refilled.
    const bool steady = !(p.glideToHz > 0.0) && !(p.vibratoHz > 0.0 && p.vibratoCents != 0.0);

    std::vector<float> out(count);
    double phase = 0.0;  // cycles
    for (std::size_t n = 0; n < count; ++n) {
        const double t = static_cast<double>(n) / p.sampleRate;
        const double f0 = f0At(p, duration, t);
        // The spectral envelope moves slowly; its harmonic weights are refreshed every
        // 16 samples while f0 changes.
        if (!steady && n % 16 == 0) {
            fillAmplitudes(f0);
        }
        out[n] = static_cast<float>(harmonicSum(amplitudes, maxHarmonics, phase) * scale);
        phase += f0 / p.sampleRate;
        phase -= std::floor(phase);
    }
    return out;
}

double sungPhraseF0At(std::span<const SungNote> notes, const PhraseParams& params, double seconds) {
    if (notes.empty()) {
        return 0.0;
    }
    double start = 0.0;
    std::size_t i = 0;
    // Walks to the note that contains `seconds`; past the end it stays on the last note.
    while (i + 1 < notes.size() && seconds >= start + notes[i].seconds) {
        start += notes[i].seconds;
        ++i;
    }
    const double target = std::log2(notes[i].hz);
    // The first note, no glide (including a NaN glideSeconds), or a time past the glide all give
    // the note's own pitch.
    if (i == 0 || !(params.glideSeconds > 0.0) || seconds - start >= params.glideSeconds) {
        return notes[i].hz;
    }
    const double from = std::log2(notes[i - 1].hz);
    const double x = std::clamp((seconds - start) / params.glideSeconds, 0.0, 1.0);
    // Raised cosine in log2 frequency. From 220 Hz to 440 Hz, halfway through the glide, the
    // weight is 0.5 and the result is 220 × 2^0.5, about 311 Hz.
    return std::exp2(from + (target - from) * (0.5 - 0.5 * std::cos(std::numbers::pi * x)));
}

std::vector<float> sungPhrase(std::span<const SungNote> notes, const PhraseParams& params) {
    if (notes.empty()) {
        return {};
    }
    const double rate = params.sampleRate;
    const double top = 0.45 * rate;
    double lowest = notes.front().hz;
    std::size_t count = 0;
    for (const SungNote& n : notes) {
        lowest = std::min(lowest, n.hz);
        count += samplesFor(n.seconds, rate);
    }
    const auto maxHarmonics = static_cast<int>(std::floor(top / lowest));
    std::vector<double> amplitudes(static_cast<std::size_t>(maxHarmonics) + 1, 0.0);
    const auto fillAmplitudes = [&](const SungNote& note, double f0) {
        const Formants fm = formantsOf(note.vowel);
        for (int k = 1; k <= maxHarmonics; ++k) {
            const double f = k * f0;
            double a = 0.0;
            if (f < top) {
                a = formantGain(fm, f) * std::pow(static_cast<double>(k), params.tiltDbPerOctave / 6.0206) *
                    std::clamp((top - f) / (0.1 * top), 0.0, 1.0);
                if (k == 1) {
                    a *= std::pow(10.0, note.fundamentalDb / 20.0);
                }
            }
            amplitudes[static_cast<std::size_t>(k)] = a;
        }
    };

    // Scaling comes only from the first note at its own pitch, including its fundamentalDb.
    fillAmplitudes(notes.front(), notes.front().hz);
    double power = 0.0;
    for (double a : amplitudes) {
        power += 0.5 * a * a;
    }
    const double scale = power > 0.0 ? params.rms / std::sqrt(power) : 0.0;

    std::vector<float> out;
    out.reserve(count);
    double phase = 0.0;  // cycles
    double start = 0.0;
    for (const SungNote& note : notes) {
        const std::size_t length = samplesFor(note.seconds, rate);
        for (std::size_t n = 0; n < length; ++n) {
            const double t = start + static_cast<double>(n) / rate;
            const double f0 = sungPhraseF0At(notes, params, t);
            // n restarts at 0 for each note, so a new note's vowel and fundamental gain apply from
            // its first sample.
            if (n % 16 == 0) {
                fillAmplitudes(note, f0);
            }
            out.push_back(static_cast<float>(harmonicSum(amplitudes, maxHarmonics, phase) * scale));
            phase += f0 / rate;
            phase -= std::floor(phase);
        }
        // Advancing by the rounded length keeps t on the same sample grid as the output.
        start += static_cast<double>(length) / rate;
    }
    return out;
}

std::vector<float> whiteNoise(std::size_t count, float rms, std::uint32_t seed) {
    std::vector<float> out(count);
    // Xorshift never leaves state 0, so seed 0 is replaced by 1.
    std::uint32_t state = seed != 0 ? seed : 1;
    // Uniform in [-1, 1) has RMS 1/sqrt(3).
    const float scale = rms * std::sqrt(3.0f);
    for (float& v : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float u = static_cast<float>(state) / 4294967296.0f;  // [0, 1)
        v = (2.0f * u - 1.0f) * scale;
    }
    return out;
}

std::vector<float> bandNoise(std::size_t count, double sampleRate, double loHz, double hiHz, float rms,
                             std::uint32_t seed) {
    // The next power of two that is at least count and at least 2; for example, count 1000 gives
    // 1024. The extra samples are dropped.
    std::size_t size = 2;
    while (size < count) {
        size *= 2;
    }
    const std::vector<float> white = whiteNoise(size, 1.0f, seed);
    FftTables tables;
    tables.prepare(size, FftTables::InverseScale::DivideBySize);
    std::vector<std::complex<float>> spectrum(white.begin(), white.end());
    fft(tables, spectrum.data(), false);
    for (std::size_t k = 0; k < size; ++k) {
        // Bins k and size − k carry the same frequency, so both halves are masked alike. The
        // spectrum stays conjugate-symmetric and the inverse is real apart from rounding. Both
        // band edges are kept.
        const std::size_t bin = k <= size / 2 ? k : size - k;
        const double hz = static_cast<double>(bin) * sampleRate / static_cast<double>(size);
        if (hz < loHz || hz > hiHz) {
            spectrum[k] = {};
        }
    }
    fft(tables, spectrum.data(), true);
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = spectrum[i].real();
    }
    // The level is measured over the kept samples only; a band that holds no bins gives all zeros.
    const float level = rmsOf(out);
    for (float& v : out) {
        v *= level > 0.0f ? rms / level : 0.0f;
    }
    return out;
}

float rmsOf(std::span<const float> x) {
    if (x.empty()) {
        return 0.0f;
    }
    double sum = 0.0;
    for (float v : x) {
        sum += static_cast<double>(v) * v;
    }
    return static_cast<float>(std::sqrt(sum / static_cast<double>(x.size())));
}

float dbToAmplitude(float db) {
    return std::pow(10.0f, db / 20.0f);
}

std::size_t samplesFor(double seconds, double sampleRate) {
    // Rounds to the nearest sample: 0.1 s at 44100 Hz gives 4410.
    return static_cast<std::size_t>(std::llround(seconds * sampleRate));
}

}  // namespace morvaskelde::vudozizudiru::test_support
