// The audio engine alone, at 48 kHz.
//
//   engineSecond/<profile>/<modules>
//                                 one second of stereo audio per latency profile (0 Studio,
//                                 1 Live Standard, 2 Live Safe), at registry defaults
//                                 (modules 0) or with every module of the effect chain on
//                                 (modules 1); "load_pct" is the percentage of real time.
//   engineWorstBlock/<modules>    ten seconds in blocks of 64 samples in the profile "Live Safe",
//                                 every block timed, three times: "worst_us" is the slowest
//                                 block of the quietest run, "mean_us" the average block and
//                                 "budget_us" the block's duration in real time.
//   (Both run under the processor's arithmetic: denormals flushed to zero.)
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

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include "engine/DspEngine.h"
#include "pitch/FloatEnvironment.h"

namespace {

using namespace morvaskelde::vudozizudiru;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kLatencyProfile = 9;
constexpr std::uint32_t kTuneDepth = 22;
constexpr std::uint32_t kReverbDecay = 1073;

// Every module of the effect chain on, with settings that change the sound (plain values).
constexpr std::pair<std::uint32_t, double> kEveryModuleOn[] = {
    {1206, 1.0},  {1000, 30.0},  // Micro
    {1207, 1.0},  {1001, 30.0},  // Clone
    {1172, 1.0},  {1002, 30.0},  // Scatter
    {1173, 1.0},  {1003, 30.0}, {1133, 4.0},  // Whisper
    {1194, 1.0},  {1138, 40.0},  // ambience
    {1068, 1.0},  {1110, 12.0},  // unison layers
    {1192, 1.0},  {1056, 50.0}, {1060, 50.0}, {1148, 1.0}, {1152, 1.0}, {1208, 20.0}, {1069, 1.0},
    {1070, -0.3},                // motion, rotation, auto phase align, phase fine
    {1071, 1.0},  {1075, 32.0},  // main reverb with all reflections
    {1125, 1.0},  {1234, 3.0},   // finishing reverb with its equaliser
    {1238, 1.0},  {1103, 1.0}, {1160, 1.0}, {1166, 1.0},  // compressors and self duck
    {1229, 80.0}, {1041, 3.0}, {1176, -3.0}, {1050, 60.0}, {1054, 2.0}, {1216, -2.0},  // equalisers
};

std::unique_ptr<DspEngine> preparedEngine(int profile, ParameterSnapshot& values, bool everyModule = false) {
    fillDefaultSnapshot(values);
    values[parameterRow(kLatencyProfile)] = plainToNormalized(kLatencyProfile, profile);
    if (everyModule) {
        for (const auto& [id, plain] : kEveryModuleOn)
            values[parameterRow(id)] = plainToNormalized(id, plain);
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
    ScopedFlushDenormals flush;
    ParameterSnapshot values;
    auto engine = preparedEngine(static_cast<int>(state.range(0)), values, state.range(1) != 0);
    std::vector<float> input(48000);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = voice(static_cast<std::int64_t>(i));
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
BENCHMARK(engineSecond)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"profile", "modules"})
    ->Unit(benchmark::kMillisecond);

void engineWorstBlock(benchmark::State& state) {
    constexpr int kBlock = 64;
    ScopedFlushDenormals flush;
    ParameterSnapshot values;
    auto engine = preparedEngine(2, values, state.range(0) != 0);
    const auto total = static_cast<std::int64_t>(10 * kRate);
    double worst = std::numeric_limits<double>::infinity();
    double sum = 0.0;
    std::int64_t blocks = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        double worstOfRun = 0.0;
        float acc = 0.0f;
        for (std::int64_t done = 0; done < total; done += kBlock) {
            const auto begin = std::chrono::steady_clock::now();
            float l = 0.0f, r = 0.0f;
            for (int i = 0; i < kBlock; ++i, ++n) {
                const float x = voice(n % 48000);
                engine->processSample(x, 0.9f * x, 0.0f, 0.0f, false, l, r);
                acc += l + r;
            }
            const auto end = std::chrono::steady_clock::now();
            const double us = std::chrono::duration<double, std::micro>(end - begin).count();
            worstOfRun = std::max(worstOfRun, us);
            sum += us;
            ++blocks;
        }
        worst = std::min(worst, worstOfRun);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["worst_us"] = worst;
    state.counters["mean_us"] = sum / static_cast<double>(std::max<std::int64_t>(blocks, 1));
    state.counters["budget_us"] = 1e6 * kBlock / kRate;
}
BENCHMARK(engineWorstBlock)->Arg(0)->Arg(1)->ArgName("modules")->Iterations(3)->Unit(benchmark::kMillisecond);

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

} // namespace
