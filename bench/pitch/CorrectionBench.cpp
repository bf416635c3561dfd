// Cost of the whole pitch-correction unit per second of 48 kHz audio, and its worst single
// sample (a sample that completes a detector frame's refinement or runs a shifter frame).
//
// Each iteration feeds one second of a sung voice (150 Hz with a 5 Hz vibrato of 30 cents)
// through a CorrectionEngine set up as the audio engine sets it up (parameter defaults, gate
// on). Argument 0 is the profile (0 Studio, 1 Live Standard, 2 Live Safe); argument 1 the work:
//   0  Natural correction,
//   1  SuperTune correction (the default character),
//   2  SuperTune with Tune Pitch +7 semitones and a formant shift of +2 (harmonic envelope,
//      noisy-band bypass, and in the live profiles the wavetables).
// "audio_s_per_s" is seconds of audio processed per second; its inverse is the core share.

#include "pitch/CorrectionEngine.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/CorrectionRun.h"

#include "VoiceSecond.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

namespace {

using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;
using bench::oneSecondOfVoice;

constexpr double kRate = bench::kVoiceRate;

std::unique_ptr<CorrectionEngine> preparedUnit(int profile, int work) {
    auto unit = std::make_unique<CorrectionEngine>();
    CorrectionSettings s = defaultCorrectionSettings(work == 0 ? kModeNatural : kModeSuperTune);
    if (work == 2) {
        s.tunePitchSemitones = 7.0f;
        s.formantSemitones = 2.0f;
    }
    unit->applySettings(s);
    unit->prepare(setupForProfile(profile, kRate));
    CorrectionOutput out;
    for (float v : oneSecondOfVoice()) {  // warm up: note held, analyses settled
        unit->processSample(out, v, v);
    }
    return unit;
}

void BM_CorrectionUnitSecondOfVoice(benchmark::State& state) {
    ScopedFlushDenormals ftz;
    const std::vector<float>& x = oneSecondOfVoice();
    auto unit = preparedUnit(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CorrectionOutput out;
    for (auto _ : state) {
        float sink = 0.0f;
        for (float v : x) {
            unit->processSample(out, v, v);
            sink += out.wetLeft * out.wetAmount;
        }
        benchmark::DoNotOptimize(sink);
    }
    bench::setAudioSecondsPerSecond(state);
}
BENCHMARK(BM_CorrectionUnitSecondOfVoice)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// The longest single sample call over the seconds run, in microseconds, beside the time that
// only one sample in 10000 exceeds (the frame samples without the scheduler's interruptions
// of a shared machine), and the mean of all samples in nanoseconds (the clock reads add a few
// tens of nanoseconds to each).
void BM_CorrectionUnitWorstSample(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    ScopedFlushDenormals ftz;
    const std::vector<float>& x = oneSecondOfVoice();
    auto unit = preparedUnit(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    CorrectionOutput out;
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(state.max_iterations) * x.size());
    for (auto _ : state) {
        float sink = 0.0f;
        for (float v : x) {
            const auto start = Clock::now();
            unit->processSample(out, v, v);
            times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - start).count());
            sink += out.wetLeft;
        }
        benchmark::DoNotOptimize(sink);
    }
    if (times.empty()) {
        return;
    }
    double total = 0.0;
    for (double t : times) {
        total += t;
    }
    std::sort(times.begin(), times.end());
    state.counters["worst_sample_us"] = times.back() / 1000.0;
    state.counters["p99.99_sample_us"] = times[times.size() - 1 - times.size() / 10000] / 1000.0;
    state.counters["mean_sample_ns"] = total / static_cast<double>(times.size());
}
BENCHMARK(BM_CorrectionUnitWorstSample)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
