// The audio engine alone, at 48 kHz.
//
//   engineSecond/<profile>/<octaves>
//                                 one second of stereo audio at registry defaults per latency
//                                 profile, with octaves 1 both octave voices at 100 %; "load_pct"
//                                 is the percentage of real time.
//   engineAutomation/<changes>    one 512-sample block with a new snapshot before every sample:
//                                 0 none (the snapshot is the same), 1 a chain parameter, 2 a
//                                 correction parameter, 3 both (4 to 7: the same with the
//                                 engine's incremental application off); the items rate is
//                                 samples per second.
//   applyParameters/<changes>     one application of a snapshot with the same changes, without
//                                 the audio; with <changes> + 4 the engine applies every row and
//                                 rebuilds every record (its incremental application off), for
//                                 comparison.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "engine/DspEngine.h"
#include "frame/registry/ParameterIds.h"
#include "pitch/FloatEnvironment.h"

namespace {

using namespace morvaskelde::vudozizudiru;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kLatencyProfile = kLatencyProfileId;
constexpr std::uint32_t kTuneDepth = 22;
constexpr std::uint32_t kReverbDecay = 1073;
constexpr std::uint32_t kUpperOctave = 62;
constexpr std::uint32_t kLowerOctave = 63;

std::unique_ptr<DspEngine> preparedEngine(int profile, ParameterSnapshot& values, bool octaves = false) {
    fillDefaultSnapshot(values);
    values[parameterRow(kLatencyProfile)] = plainToNormalized(kLatencyProfile, profile);
    if (octaves) {
        values[parameterRow(kUpperOctave)] = 1.0;
        values[parameterRow(kLowerOctave)] = 1.0;
    }
    auto engine = std::make_unique<DspEngine>();
    engine->prepare(kRate, 512, values);
    return engine;
}

float voice(std::int64_t n) {
    const double t = static_cast<double>(n) / kRate;
    return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                              0.1 * std::sin(2.0 * std::numbers::pi * 660.0 * t));
}

void engineSecond(benchmark::State& state) {
    ParameterSnapshot values;
    auto engine = preparedEngine(static_cast<int>(state.range(0)), values, state.range(1) != 0);
    std::vector<float> input(48000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = voice(static_cast<std::int64_t>(i));
    // The processor runs the engine with denormals flushed.
    ScopedFlushDenormals flushDenormals;
    for (auto _ : state) {
        float l = 0.0f, r = 0.0f, acc = 0.0f;
        for (float x : input) {
            engine->processSample(x, 0.9f * x, 0.0f, 0.0f, false, l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["load_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(engineSecond)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);

// Moves the automated rows of `values` one step.
void automate(ParameterSnapshot& values, int changes, double& phase) {
    phase += 1.0 / 4096.0;
    const double ramp = phase - std::floor(phase);
    if ((changes & 1) != 0)
        values[parameterRow(kReverbDecay)] = ramp;
    if ((changes & 2) != 0)
        values[parameterRow(kTuneDepth)] = 1.0 - ramp;
}

void engineAutomation(benchmark::State& state) {
    ParameterSnapshot values;
    auto engine = preparedEngine(2, values);
    const auto changes = static_cast<int>(state.range(0) % 4);
    engine->setIncrementalApplication(state.range(0) < 4);
    double phase = 0.0;
    std::int64_t n = 0;
    ScopedFlushDenormals flushDenormals;
    for (auto _ : state) {
        float l = 0.0f, r = 0.0f, acc = 0.0f;
        for (int i = 0; i < 512; ++i, ++n) {
            automate(values, changes, phase);
            engine->applyParameters(values);
            const float x = voice(n % 48000);
            engine->processSample(x, 0.9f * x, 0.0f, 0.0f, false, l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(state.iterations() * 512);
}
BENCHMARK(engineAutomation)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

void applyParameters(benchmark::State& state) {
    ParameterSnapshot values;
    auto engine = preparedEngine(2, values);
    const auto changes = static_cast<int>(state.range(0) % 4);
    engine->setIncrementalApplication(state.range(0) < 4);
    double phase = 0.0;
    for (auto _ : state) {
        automate(values, changes, phase);
        engine->applyParameters(values);
    }
}
BENCHMARK(applyParameters)->DenseRange(0, 7);

}  // namespace
