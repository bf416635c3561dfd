// The effect chain per second of 48 kHz stereo audio, alone and inside the engine: the time per
// iteration is the share of one second of real time it takes, "load_pct" the same as a
// percentage. The chain alone runs as the engine runs it (input stage, middle, dry alignment,
// output stage):
//
//   chainSecond/<setup>/live:<0|1>   setup 0: registry defaults (every module off, the flat
//                                    input and output equalisers and both stereo guards on);
//                                    1: every module on; 2..: every module off but one
//                                    (2 Micro, 3 Clone, 4 Scatter, 5 Whisper, 6 Ambience,
//                                    7 unison layers, 8 motion, 9 main reverb, 10 finishing
//                                    reverb, 11 compressors, 12 equalisers).
//   chainBlocks/<setup>/live:<0|1>   chainSecond's setups with the chain's middle in its block
//                                    form (processBlock over runs of kBlock samples), as the
//                                    engine runs it.
//   chainAutomation/<live>           one second with every module on and a new settings record
//                                    before every sample (a reverb decay ramp), as under dense
//                                    automation.
//
// The whole engine around the chain, from a parameter snapshot:
//
//   engineSecond/<profile>/<modules> one second per latency profile (0 Studio, 1 Live Standard,
//                                    2 Live Safe) at registry defaults (modules 0) or with every
//                                    module of the chain on (modules 1).
//   engineWorstBlock/<modules>       ten seconds in blocks of 64 samples in "Live Safe", every
//                                    block timed, three times: "worst_us" is the slowest block
//                                    of the quietest run, "mean_us" the average block and
//                                    "budget_us" the block's duration in real time.
//
// Everything runs under the processor's arithmetic: denormals flushed to zero.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>

#include "BenchSignal.h"
#include "EveryModuleOn.h"
#include "engine/DspEngine.h"
#include "frame/registry/ParameterIds.h"
#include "engine/EffectChain.h"
#include "engine/ParameterApplication.h"
#include "pitch/FloatEnvironment.h"

namespace {

using namespace morvaskelde::vudozizudiru;

constexpr std::size_t kSecond = 48000;

EngineSettings registryDefaults() {
    ParameterSnapshot values;
    fillDefaultSnapshot(values);
    EngineSettings s;
    GainTargets gains;
    applyChangedRows(values, nullptr, s, gains);
    return s;
}

void microOn(EngineSettings& s) {
    s.kMicroEnabled = 1;
    s.kMicroMix = 0.3f;
}
void cloneOn(EngineSettings& s) {
    s.kCloneEnabled = 1;
    s.kCloneMix = 0.3f;
}
void scatterOn(EngineSettings& s) {
    s.kScatterEnabled = 1;
    s.kScatterMix = 0.3f;
}
void whisperOn(EngineSettings& s) {
    s.kWhisperEnabled = 1;
    s.kWhisperMix = 0.3f;
    s.kWhisperAlgorithm = 4;
}
void ambienceOn(EngineSettings& s) {
    s.kAmbienceEnabled = 1;
    s.kAmbienceAmount = 0.4f;
}
void unisonOn(EngineSettings& s) {
    s.kUnisonEnabled = 1;
    s.kUnisonLayer1Voices = 12.0f;
}
void motionOn(EngineSettings& s) {
    s.kMotionEnabled = 1;
    s.kTremoloMix = 0.5f;
    s.kPanMix = 0.5f;
    s.kPanVariationEnabled = 1;
    s.kAlignVariationEnabled = 1;
    s.kSpatialRotation = 20.0f;
    s.kAutoPhaseAlign = 1;
    s.kPhaseFine = -0.3f;
}
void reverbAOn(EngineSettings& s) {
    s.kReverbEnabled = 1;
    s.kReverbEarlyCount = 32;
}
void reverbBOn(EngineSettings& s) {
    s.kFinishReverbEnabled = 1;
    s.kFinishEq1000 = 3.0f;
}
void compressorsOn(EngineSettings& s) {
    s.kVocalCompEnabled = 1;
    s.kPostCompEnabled = 1;
    s.kSelfCompEnabled = 1;
    s.kSelfDuckEnabled = 1;
}
void equalisersOn(EngineSettings& s) {
    s.kInputLowCut = 80.0f;
    s.kInputEq1500 = 3.0f;
    s.kInputSideGain2 = -3.0f;
    s.kFxHpf = 60.0f;
    s.kFxEq3500 = 2.0f;
    s.kPostEqSideGain0 = -2.0f;
}

using Setup = void (*)(EngineSettings&);
constexpr Setup kModules[] = {microOn,  cloneOn,   scatterOn, whisperOn,     ambienceOn,  unisonOn,
                              motionOn, reverbAOn, reverbBOn, compressorsOn, equalisersOn};

EngineSettings settingsFor(std::int64_t setup, bool live) {
    EngineSettings s = registryDefaults();
    s.lowLatencyProfile = live ? 1 : 0;
    if (setup == 1) {
        for (Setup on : kModules)
            on(s);
    } else if (setup >= 2) {
        kModules[static_cast<std::size_t>(setup - 2)](s);
    }
    return s;
}

std::unique_ptr<EffectChain> preparedChain(const EngineSettings& s) {
    auto chain = std::make_unique<EffectChain>();
    chain->applySettings(s);
    chain->prepare(enginebench::kRate, 512);
    return chain;
}

void run(EffectChain& chain, float x, float& acc) {
    float l = x;
    float r = 0.8f * x;
    float dryL = l;
    float dryR = r;
    chain.setSidechain(0.0f, 0.0f, false);
    chain.processInput(l, r);
    chain.process(l, r);
    chain.alignDry(dryL, dryR);
    chain.processOutput(l, r);
    acc += l + r + dryL;
}

void chainSecond(benchmark::State& state) {
    ScopedFlushDenormals flush;
    auto chain = preparedChain(settingsFor(state.range(0), state.range(1) != 0));
    const std::vector<float>& signal = enginebench::signal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t n = 0; n < kSecond; ++n)
            run(*chain, signal[n % signal.size()], acc);
        benchmark::DoNotOptimize(acc);
    }
    state.counters["load_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(chainSecond)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {0, 1}})
    ->ArgNames({"setup", "live"})
    ->Unit(benchmark::kMillisecond);

void chainBlocks(benchmark::State& state) {
    ScopedFlushDenormals flush;
    auto chain = preparedChain(settingsFor(state.range(0), state.range(1) != 0));
    const std::vector<float>& signal = enginebench::signal();
    constexpr std::size_t kRun = EffectChain::kBlock;
    std::array<float, kRun> left{};
    std::array<float, kRun> right{};
    std::array<float, kRun> dryLeft{};
    std::array<float, kRun> dryRight{};
    const std::array<float, kRun> key{};
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t start = 0; start < kSecond; start += kRun) {
            const std::size_t n = std::min(kRun, kSecond - start);
            const bool blockwise = chain->blockwise();
            for (std::size_t i = 0; i < n; ++i) {
                left[i] = signal[(start + i) % signal.size()];
                right[i] = 0.8f * left[i];
                dryLeft[i] = left[i];
                dryRight[i] = right[i];
                chain->setSidechain(0.0f, 0.0f, false);
                chain->processInput(left[i], right[i]);
                if (!blockwise)
                    chain->process(left[i], right[i]);
            }
            if (blockwise)
                chain->processBlock(left.data(), right.data(), key.data(), key.data(), false, n);
            for (std::size_t i = 0; i < n; ++i) {
                if (blockwise)
                    chain->alignDryInBlock(i, dryLeft[i], dryRight[i]);
                else
                    chain->alignDry(dryLeft[i], dryRight[i]);
                chain->processOutput(left[i], right[i]);
                acc += left[i] + right[i] + dryLeft[i];
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["load_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(chainBlocks)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 12, 1), {0, 1}})
    ->ArgNames({"setup", "live"})
    ->Unit(benchmark::kMillisecond);

void chainAutomation(benchmark::State& state) {
    ScopedFlushDenormals flush;
    EngineSettings s = settingsFor(1, state.range(0) != 0);
    auto chain = preparedChain(s);
    const std::vector<float>& signal = enginebench::signal();
    std::size_t step = 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t n = 0; n < kSecond; ++n, ++step) {
            s.kReverbDecay = 1.0f + static_cast<float>(step % 4096) / 1024.0f;
            chain->applySettings(s);
            run(*chain, signal[n % signal.size()], acc);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.counters["load_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(chainAutomation)->Arg(0)->Arg(1)->ArgName("live")->Unit(benchmark::kMillisecond);

std::unique_ptr<DspEngine> preparedEngine(std::int64_t profile, bool everyModule) {
    constexpr std::uint32_t kLatencyProfile = kLatencyProfileId;
    ParameterSnapshot values;
    fillDefaultSnapshot(values);
    values[parameterRow(kLatencyProfile)] = plainToNormalized(kLatencyProfile, static_cast<double>(profile));
    if (everyModule) {
        for (const auto& [id, plain] : enginebench::kEveryModuleOn)
            values[parameterRow(id)] = plainToNormalized(id, plain);
    }
    auto engine = std::make_unique<DspEngine>();
    engine->prepare(enginebench::kRate, 512, values);
    return engine;
}

void engineSecond(benchmark::State& state) {
    ScopedFlushDenormals flush;
    auto engine = preparedEngine(state.range(0), state.range(1) != 0);
    const std::vector<float>& signal = enginebench::signal();
    for (auto _ : state) {
        float l = 0.0f, r = 0.0f, acc = 0.0f;
        for (std::size_t n = 0; n < kSecond; ++n) {
            const float x = signal[n % signal.size()];
            engine->processSample(x, 0.8f * x, 0.0f, 0.0f, false, l, r);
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
    constexpr std::size_t kBlock = 64;
    ScopedFlushDenormals flush;
    auto engine = preparedEngine(2, state.range(0) != 0);
    const std::vector<float>& signal = enginebench::signal();
    const std::size_t total = 10 * kSecond;
    double worst = std::numeric_limits<double>::infinity();
    double sum = 0.0;
    std::int64_t blocks = 0;
    std::size_t n = 0;
    for (auto _ : state) {
        double worstOfRun = 0.0;
        float acc = 0.0f;
        for (std::size_t done = 0; done < total; done += kBlock) {
            const auto begin = std::chrono::steady_clock::now();
            float l = 0.0f, r = 0.0f;
            for (std::size_t i = 0; i < kBlock; ++i, ++n) {
                const float x = signal[n % signal.size()];
                engine->processSample(x, 0.8f * x, 0.0f, 0.0f, false, l, r);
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
    state.counters["budget_us"] = 1e6 * static_cast<double>(kBlock) / enginebench::kRate;
}
BENCHMARK(engineWorstBlock)->Arg(0)->Arg(1)->ArgName("modules")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
