// Per-sample cost of the main DSP building blocks, and of one spectrum computation. Each
// per-sample benchmark processes 4096 samples of a voice-like signal per iteration; the
// "items" rate is samples per second (ns per sample = 1e9 / rate).

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchSignal.h"
#include "engine/Biquad.h"
#include "engine/Compressor.h"
#include "engine/DelayLine.h"
#include "engine/DelayPitchShifter.h"
#include "engine/EqSection.h"
#include "engine/PeakingEq.h"
#include "engine/SpectrumTap.h"
#include "pitch/FloatEnvironment.h"

namespace {

using namespace morvaskelde::vudozizudiru;

using enginebench::kBlock;
using enginebench::kRate;
using enginebench::signal;

template <typename Process>
void perSample(benchmark::State& state, Process process) {
    const auto& input = signal();
    // As on the audio thread: denormals flushed to zero (a glide decaying towards 0 would
    // otherwise crawl through the denormal range).
    ScopedFlushDenormals flushDenormals;
    for (auto _ : state) {
        float acc = 0.0f;
        for (float x : input) {
            acc += process(x);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}

void BM_Biquad(benchmark::State& state) {
    Biquad filter;
    filter.designPeaking(kRate, 1000.0, 0.8, 6.0);
    perSample(state, [&](float x) { return filter.process(x); });
}
BENCHMARK(BM_Biquad);

void BM_PeakingEqSixBands(benchmark::State& state) {
    PeakingEq eq;
    eq.prepare(kRate, true);
    eq.setSixBands({3.0f, -2.0f, 1.0f, 4.0f, -3.0f, 2.0f});
    perSample(state, [&](float x) { return eq.process(x); });
}
BENCHMARK(BM_PeakingEqSixBands);

// A section with both cuts and four active bands, and one with everything flat and off.
void BM_EqSection(benchmark::State& state) {
    EqSection eq;
    eq.prepare(kRate);
    if (state.range(0) != 0) {
        eq.set(80.0f, 16000.0f, {-3.0f, 2.0f, 4.0f, -6.0f});
    } else {
        eq.set(0.0f, 30000.0f, {0.0f, 0.0f, 0.0f, 0.0f});
    }
    perSample(state, [&](float x) { return eq.process(x); });
}
BENCHMARK(BM_EqSection)->Arg(1)->Arg(0)->ArgName("active");

void BM_Compressor(benchmark::State& state) {
    Compressor comp;
    comp.prepare(kRate);
    const auto model = static_cast<std::int32_t>(state.range(0));
    perSample(state, [&](float x) {
        float l, r;
        comp.process(x, 0.8f * x, 0.0f, 0.0f, false, model, -24.0f, 4.0f, 8.0f, 180.0f, l, r);
        return l + r;
    });
}
BENCHMARK(BM_Compressor)->DenseRange(1, 5)->ArgName("model");

// Cubic (arg 0) or linear (arg 1) interpolation, shifting by a fifth.
void BM_DelayPitchShifter(benchmark::State& state) {
    DelayPitchShifter shifter;
    shifter.prepare(kRate, 18.0f);
    shifter.setLinearTarget(static_cast<float>(state.range(0)));
    shifter.setWindow(8.0f);
    shifter.setCents(700.0f);
    shifter.reset();
    perSample(state, [&](float x) { return shifter.process(x); });
}
BENCHMARK(BM_DelayPitchShifter)->Arg(0)->Arg(1)->ArgName("linear");

void BM_DelayLineCubicRead(benchmark::State& state) {
    DelayLine line;
    line.prepare(kRate, 8200.0);
    float d = 1.0f;
    perSample(state, [&](float x) {
        line.push(x);
        d = d > 8000.0f ? 1.0f : d + 0.37f;
        return line.readCubic(d);
    });
}
BENCHMARK(BM_DelayLineCubicRead);

void BM_SpectrumTapComputeBands(benchmark::State& state) {
    auto tap = std::make_unique<SpectrumTap>();
    tap->prepare(kRate);
    const auto& input = signal();
    for (float x : input) {
        tap->pushInput(x, 0.5f * x);
        tap->pushOutput(x, -x);
    }
    std::array<float, SpectrumTap::kBands> bands{};
    std::uint64_t bank = 0;
    for (auto _ : state) {
        tap->computeBands(bands, bank);
        bank = (bank + 1) % 4;
        benchmark::DoNotOptimize(bands.data());
    }
}
BENCHMARK(BM_SpectrumTapComputeBands)->Unit(benchmark::kMicrosecond);

}  // namespace
