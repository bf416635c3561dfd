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
                 const std::vector<float>& x = oneSecondOfVoice())
{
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
void BM_PitchDetectorSecondOfVoice(benchmark::State& state)
{
    runDetector(state, static_cast<std::uint8_t>(state.range(0)), false);
}
BENCHMARK(BM_PitchDetectorSecondOfVoice)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The live profile while the correction unit holds a target: the detector then analyses every
// 4 ms.
void BM_PitchDetectorSecondOfVoiceTargetHeld(benchmark::State& state)
{
    runDetector(state, 1, true);
}
BENCHMARK(BM_PitchDetectorSecondOfVoiceTargetHeld)->Unit(benchmark::kMillisecond);

// A second of C4 on /e/ with the same vibrato: its second harmonic lies on the first formant
// and dominates, so every frame also weighs the doubled period. Argument as above.
void BM_PitchDetectorSecondOfVoiceOnTheFormant(benchmark::State& state)
{
    static const std::vector<float> x = [] {
        testsupport::VoiceParams p;
        p.f0 = 261.63;
        p.sampleRate = kRate;
        p.vibratoHz = 5.0;
        p.vibratoCents = 30.0;
        p.vowel = testsupport::Vowel::E;
        return testsupport::voice(p, static_cast<std::size_t>(kRate));
    }();
    runDetector(state, static_cast<std::uint8_t>(state.range(0)), false, x);
}
BENCHMARK(BM_PitchDetectorSecondOfVoiceOnTheFormant)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Gate and hum measurement together, per second of 48 kHz voice.
void BM_GateAndHumSecondOfVoice(benchmark::State& state)
{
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
void BM_FftForwardAndInverse(benchmark::State& state)
{
    ScopedFlushDenormals ftz;
    const auto n = static_cast<std::size_t>(state.range(0));
    FftTables tables;
    tables.prepare(n, FftTables::InverseScale::DivideBySize);
    std::vector<std::complex<float>> buffer(n);
    const std::vector<float> x = testsupport::whiteNoise(n, 0.3f, 5);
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
BENCHMARK(BM_FftForwardAndInverse)
    ->RangeMultiplier(2)
    ->Range(64, 16384)
    ->Unit(benchmark::kMicrosecond);

} // namespace
