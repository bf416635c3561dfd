// Cost of the pitch analysis per second of audio, and of the FFT per transform.
//
// Each detector iteration pushes one second of a sung voice (150 Hz with vibrato) at 48 kHz;
// the reported time per iteration is the detector's cost per second of audio. The counter
// "realtime" is the fraction of one core that real-time operation takes.

#include "pitch/DetectorGate.h"
#include "pitch/Fft.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/HumNotch.h"
#include "pitch/PitchDetector.h"
#include "pitch/tests/support/Signals.h"

#include "VoiceSecond.h"

#include <benchmark/benchmark.h>

#include <complex>
#include <vector>

namespace {

using namespace morvaskelde::vudozizudiru;
using bench::oneSecondOfVoice;

constexpr double kRate = bench::kVoiceRate;

// The detector per second of 48 kHz voice, set up as the correction unit sets it up, after a
// second of warm-up (tracking).
void runDetector(benchmark::State& state, std::uint8_t lowLatency, bool targetHeld,
                 const std::vector<float>& x = oneSecondOfVoice()) {
    ScopedFlushDenormals ftz;
    PitchDetector d;
    d.prepare(kRate, 50.0f, 1000.0f, lowLatency);
    d.setThresholds(0.85f, 0.8f);
    d.setNoteTracking(true);
    d.setTargetHeld(targetHeld);
    for (float v : x) {
        d.push(v);
    }
    int frames = 0;
    for (auto _ : state) {
        for (float v : x) {
            frames += d.push(v) ? 1 : 0;
        }
    }
    benchmark::DoNotOptimize(frames);
    bench::setAudioSecondsPerSecond(state);
}

// Argument 0 = Studio, 1 = live profiles.
void BM_PitchDetectorSecondOfVoice(benchmark::State& state) {
    runDetector(state, static_cast<std::uint8_t>(state.range(0)), false);
}
BENCHMARK(BM_PitchDetectorSecondOfVoice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The live profile while the correction unit holds a target: the detector then analyses every
// 4 ms.
void BM_PitchDetectorSecondOfVoiceTargetHeld(benchmark::State& state) {
    runDetector(state, 1, true);
}
BENCHMARK(BM_PitchDetectorSecondOfVoiceTargetHeld)->Unit(benchmark::kMillisecond);

// A second of C4 on /e/ with the same vibrato: its second harmonic lies on the first formant
// and dominates, so every frame also weighs the doubled period. Argument as above.
void BM_PitchDetectorSecondOfVoiceOnTheFormant(benchmark::State& state) {
    static const std::vector<float> x = [] {
        test_support::VoiceParams p;
        p.f0 = 261.63;
        p.sampleRate = kRate;
        p.vibratoHz = 5.0;
        p.vibratoCents = 30.0;
        p.vowel = test_support::Vowel::E;
        return test_support::voice(p, static_cast<std::size_t>(kRate));
    }();
    runDetector(state, static_cast<std::uint8_t>(state.range(0)), false, x);
}
BENCHMARK(BM_PitchDetectorSecondOfVoiceOnTheFormant)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Gate and hum measurement together, per second of 48 kHz voice.
void BM_GateAndHumSecondOfVoice(benchmark::State& state) {
    ScopedFlushDenormals ftz;
    const std::vector<float>& x = oneSecondOfVoice();
    DetectorGate gate;
    gate.prepare(kRate);
    gate.setParams(1, -42.0f, 3.0f, 80.0f, 100.0f);
    HumNotch hum;
    hum.prepare(kRate);
    int open = 0;
    for (auto _ : state) {
        for (float v : x) {
            open += gate.process(v) ? 1 : 0;
            hum.push(v);
        }
    }
    benchmark::DoNotOptimize(open);
    bench::setAudioSecondsPerSecond(state);
}
BENCHMARK(BM_GateAndHumSecondOfVoice)->Unit(benchmark::kMicrosecond);

// One forward and one inverse transform of the given size (items = transforms).
void BM_FftForwardAndInverse(benchmark::State& state) {
    ScopedFlushDenormals ftz;
    const auto n = static_cast<std::size_t>(state.range(0));
    FftTables tables;
    tables.prepare(n, FftTables::InverseScale::DivideBySize);
    std::vector<std::complex<float>> buffer(n);
    const std::vector<float> x = test_support::whiteNoise(n, 0.3f, 5);
    for (std::size_t i = 0; i < n; ++i) {
        buffer[i] = x[i];
    }
    for (auto _ : state) {
        fft(tables, buffer.data(), false);
        fft(tables, buffer.data(), true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_FftForwardAndInverse)->RangeMultiplier(2)->Range(64, 16384)->Unit(benchmark::kMicrosecond);

// The forward transforms of a stereo frame of the given size into the two half spectra
// (items = frames): 0, as the shifter does it, one real transform per channel; 1, both channels
// in one complex transform of left + i right, separated by the spectrum's symmetry
// (L_k = (Z_k + conj Z_(n-k)) / 2, R_k = (Z_k - conj Z_(n-k)) / 2i).
void BM_StereoForward(benchmark::State& state) {
    ScopedFlushDenormals ftz;
    const auto n = static_cast<std::size_t>(state.range(0));
    const bool paired = state.range(1) != 0;
    FftTables tables;
    tables.prepare(n, FftTables::InverseScale::DivideBySize);
    const std::vector<float> left = test_support::whiteNoise(n, 0.3f, 5);
    const std::vector<float> right = test_support::whiteNoise(n, 0.3f, 6);
    AlignedVector<float> frame(n);
    AlignedVector<std::complex<float>> both(n);
    AlignedVector<std::complex<float>> leftBins(n / 2 + 1);
    AlignedVector<std::complex<float>> rightBins(n / 2 + 1);
    for (auto _ : state) {
        if (paired) {
            for (std::size_t i = 0; i < n; ++i) {
                both[i] = {left[i], right[i]};
            }
            fft(tables, both.data(), false);
            for (std::size_t k = 0; k <= n / 2; ++k) {
                const std::complex<float> z = both[k];
                const std::complex<float> mirror = std::conj(both[(n - k) & (n - 1)]);
                const std::complex<float> sum = z + mirror;
                const std::complex<float> difference = z - mirror;
                leftBins[k] = {0.5f * sum.real(), 0.5f * sum.imag()};
                rightBins[k] = {0.5f * difference.imag(), -0.5f * difference.real()};
            }
        } else {
            std::copy(left.begin(), left.end(), frame.begin());
            forwardReal(tables, frame.data(), leftBins.data());
            std::copy(right.begin(), right.end(), frame.begin());
            forwardReal(tables, frame.data(), rightBins.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StereoForward)->ArgsProduct({{256, 2048}, {0, 1}})->Unit(benchmark::kMicrosecond);

}  // namespace
