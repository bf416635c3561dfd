// Per-sample cost of the two reverbs, alone and in series as the effect chain runs them when
// both are on. Each benchmark processes 4096 stereo samples of a voice-like signal per
// iteration; the "items" rate is samples per second (ns per sample = 1e9 / rate).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "BenchSignal.h"
#include "engine/FinishReverb.h"
#include "engine/MainReverb.h"

namespace {

using namespace morvaskelde::vudozizudiru;

using enginebench::kBlock;
using enginebench::kRate;
using enginebench::signal;

// The main reverb's settings at the parameters' defaults; `size` may be swept.
struct MainCall {
    std::int32_t type = 1;
    std::int32_t earlyCount = 8;
    float size = 0.62f;

    void operator()(MainReverb& reverb, float x, float& l, float& r) const {
        reverb.process(x, x, type, 18.0f, 5.5f, earlyCount, 0.52f, 0.28f, 0.68f, 0.72f, size, 0.18f, 0.22f, 0.9f, 0.42f,
                       0.46f, 1.1f, 0.58f, 0.0f, 260.0f, 0.32f, 0.14f, 0.86f, 0.68f, 0.34f, 0.72f, l, r);
    }
};

std::unique_ptr<MainReverb> makeMain(bool lowCpu) {
    auto reverb = std::make_unique<MainReverb>();
    reverb->prepare(kRate);
    reverb->setEq(90.0f, 14500.0f, {0.0f, 0.0f, 0.0f, 0.0f});
    reverb->setLowCpu(lowCpu);
    reverb->reset();
    return reverb;
}

std::unique_ptr<FinishReverb> makeFinish(bool lowCpu) {
    auto reverb = std::make_unique<FinishReverb>();
    reverb->prepare(kRate);
    reverb->setLowCpu(lowCpu);
    reverb->reset();
    return reverb;
}

void setItems(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kBlock));
}

// Arguments: reflections (8 or 32), low-CPU mode (0 or 1).
void BM_MainReverb(benchmark::State& state) {
    auto reverb = makeMain(state.range(1) != 0);
    MainCall call;
    call.earlyCount = static_cast<std::int32_t>(state.range(0));
    const auto& input = signal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float x : input) {
            float l, r;
            call(*reverb, x, l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    setItems(state);
}
BENCHMARK(BM_MainReverb)->Args({8, 0})->Args({32, 0})->Args({32, 1})->ArgNames({"reflections", "lowcpu"});

// The size automated every 32 samples: reflection and line tables rebuilt, decay gains
// refreshed.
void BM_MainReverbSizeAutomation(benchmark::State& state) {
    auto reverb = makeMain(false);
    MainCall call;
    call.earlyCount = 32;
    const auto& input = signal();
    std::uint32_t step = 0;
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t n = 0; n < input.size(); ++n) {
            if (n % 32 == 0) {
                call.size = 0.3f + 0.4f * static_cast<float>(step++ % 64) / 64.0f;
            }
            float l, r;
            call(*reverb, input[n], l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    setItems(state);
}
BENCHMARK(BM_MainReverbSizeAutomation);

// Argument: low-CPU mode.
void BM_FinishReverb(benchmark::State& state) {
    auto reverb = makeFinish(state.range(0) != 0);
    const auto& input = signal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float x : input) {
            float l, r;
            reverb->process(x, x, l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    setItems(state);
}
BENCHMARK(BM_FinishReverb)->Arg(0)->Arg(1)->ArgName("lowcpu");

// Both reverbs in series at their defaults, reverb B fed by reverb A's output as in the chain.
// Argument: low-CPU mode.
void BM_BothReverbs(benchmark::State& state) {
    const bool lowCpu = state.range(0) != 0;
    auto main = makeMain(lowCpu);
    auto finish = makeFinish(lowCpu);
    const MainCall call;
    const auto& input = signal();
    for (auto _ : state) {
        float acc = 0.0f;
        for (float x : input) {
            float l, r;
            call(*main, x, l, r);
            finish->process(l, r, l, r);
            acc += l + r;
        }
        benchmark::DoNotOptimize(acc);
    }
    setItems(state);
}
BENCHMARK(BM_BothReverbs)->Arg(0)->Arg(1)->ArgName("lowcpu");

}  // namespace
