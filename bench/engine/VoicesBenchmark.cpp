// Cost of the voice and motion blocks per second of 48 kHz stereo audio: each iteration runs
// one second (48000 frames) of a voice-like signal, so the reported time per iteration is the
// share of one second of real time the block takes. The argument `live` selects the short
// shifter windows of the live latency profiles; `lowCpu` the linear reads.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/Ambience.h"
#include "engine/DoublerVoice.h"
#include "engine/MotionStage.h"
#include "engine/ScatterVoice.h"
#include "engine/UnisonLayers.h"
#include "engine/WhisperVoice.h"
#include "pitch/FloatEnvironment.h"

namespace {

using namespace morvaskelde::vudozizudiru;

constexpr double kRate = 48000.0;
constexpr std::size_t kFrames = 48000;

struct Signal {
    std::vector<float> left;
    std::vector<float> right;
};

// A sung-like tone with vibrato, a few harmonics and a syllable envelope, slightly different
// on the two sides.
const Signal& voice() {
    static const Signal s = [] {
        Signal out{std::vector<float>(kFrames), std::vector<float>(kFrames)};
        double phase = 0.0;
        for (std::size_t n = 0; n < kFrames; ++n) {
            const double t = static_cast<double>(n) / kRate;
            phase += 2.0 * 3.14159265358979 * 220.0 * (1.0 + 0.01 * std::sin(2.0 * 3.14159265358979 * 5.0 * t)) / kRate;
            const double envelope = 0.5 + 0.5 * std::sin(2.0 * 3.14159265358979 * 3.0 * t);
            const double x =
                envelope * (0.4 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) + 0.08 * std::sin(3.0 * phase));
            out.left[n] = static_cast<float>(x);
            out.right[n] = static_cast<float>(0.9 * x + 0.01 * std::sin(7.0 * phase));
        }
        return out;
    }();
    return s;
}

template <typename Frame>
void perSecond(benchmark::State& state, Frame frame) {
    const Signal& s = voice();
    // As on the audio thread: denormals flushed to zero (a glide decaying towards 0 would
    // otherwise crawl through the denormal range).
    ScopedFlushDenormals flushDenormals;
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t n = 0; n < kFrames; ++n) {
            acc += frame(s.left[n], s.right[n]);
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrames));
}

// The same over the engine's runs of samples: run(left, right, outLeft, outRight, n) fills the
// two outputs for n samples of the voice.
template <typename Run>
void perSecondInRuns(benchmark::State& state, Run run) {
    const Signal& s = voice();
    ScopedFlushDenormals flushDenormals;
    constexpr std::size_t kRun = DelayPitchShifter::kBlock;
    std::array<float, kRun> outL{};
    std::array<float, kRun> outR{};
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t first = 0; first < kFrames; first += kRun) {
            const std::size_t n = std::min(kRun, kFrames - first);
            run(s.left.data() + first, s.right.data() + first, outL.data(), outR.data(), n);
            for (std::size_t i = 0; i < n; ++i)
                acc += outL[i] + outR[i];
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrames));
}

// Two doubling voices prepared as Micro's, in the live or Studio window.
std::unique_ptr<std::array<DoublerVoice, 2>> preparedDoublerPair(bool live, bool lowCpu) {
    auto voices = std::make_unique<std::array<DoublerVoice, 2>>();
    for (std::size_t i = 0; i < 2; ++i) {
        auto& v = (*voices)[i];
        v.prepare(kRate);
        v.setPhase(kMicroStartPhases[i]);
        v.setWindow(doublingWindowMs(DoublingModule::Micro, live));
        v.setLowCpu(lowCpu);
        v.reset();
    }
    return voices;
}

// Micro or Clone: two doubling voices with the default drifts.
void BM_DoublerPair(benchmark::State& state) {
    const bool live = state.range(0) != 0;
    const bool lowCpu = state.range(1) != 0;
    const auto voices = preparedDoublerPair(live, lowCpu);
    const VoiceDrift drift{0.15f, 0.25f, 0.42f, lowCpu ? 0.0f : 1.0f};
    perSecond(state, [&](float l, float r) {
        return (*voices)[0].process(l, 4.5f, -2.0f, 0.04f, false, drift) +
               (*voices)[1].process(r, 7.5f, 2.0f, 0.04f, true, drift);
    });
}
BENCHMARK(BM_DoublerPair)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->ArgNames({"live", "lowCpu"})
    ->Unit(benchmark::kMillisecond);

// The same pair in the block form the chain runs in the engine's runs of samples: the pair
// queues 64 samples together, then each voice shifts them.
void BM_DoublerPairBlocks(benchmark::State& state) {
    const bool live = state.range(0) != 0;
    const bool lowCpu = state.range(1) != 0;
    const auto voices = preparedDoublerPair(live, lowCpu);
    const VoiceDrift drift{0.15f, 0.25f, 0.42f, lowCpu ? 0.0f : 1.0f};
    perSecondInRuns(state, [&](const float* l, const float* r, float* outL, float* outR, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            DoublerVoice::queuePair(voices->data(), i, l[i], r[i], 4.5f, 7.5f, -2.0f, 2.0f, 0.04f, drift);
        (*voices)[0].shiftQueued(0, n, outL);
        (*voices)[1].shiftQueued(0, n, outR);
    });
}
BENCHMARK(BM_DoublerPairBlocks)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->ArgNames({"live", "lowCpu"})
    ->Unit(benchmark::kMillisecond);

void BM_ScatterSix(benchmark::State& state) {
    const bool live = state.range(0) != 0;
    auto taps = std::make_unique<std::array<ScatterVoice, 6>>();
    for (std::size_t i = 0; i < 6; ++i) {
        auto& t = (*taps)[i];
        t.prepare(kRate);
        t.setTap(kScatterTaps[i]);
        t.setWindow(doublingWindowMs(DoublingModule::Scatter, live));
        t.reset();
    }
    const VoiceDrift drift;
    perSecond(state, [&](float l, float r) {
        float sum = 0.0f;
        for (int tap = 0; tap < 3; ++tap) {
            sum += (*taps)[static_cast<std::size_t>(tap)].process(l, 8.0f, -4.0f, 0.04f, tap, false, drift);
            sum += (*taps)[static_cast<std::size_t>(tap + 3)].process(r, 13.0f, 5.0f, 0.04f, tap, true, drift);
        }
        return sum;
    });
}
BENCHMARK(BM_ScatterSix)->Arg(0)->Arg(1)->ArgName("live")->Unit(benchmark::kMillisecond);

// The six taps as the chain runs them in the engine's runs of samples: each side's line
// shared by its three taps, which queue 64 samples together, then each tap shifts them.
void BM_ScatterSixBlocks(benchmark::State& state) {
    const bool live = state.range(0) != 0;
    auto taps = std::make_unique<std::array<ScatterVoice, 6>>();
    auto lines = std::make_unique<std::array<DelayLine, 2>>();
    for (std::size_t i = 0; i < 6; ++i) {
        auto& t = (*taps)[i];
        t.prepare(kRate, false);
        t.setTap(kScatterTaps[i]);
        t.setWindow(doublingWindowMs(DoublingModule::Scatter, live));
        t.reset();
    }
    for (DelayLine& line : *lines)
        line.prepare(kRate, DoublerVoice::kLineMs);
    const VoiceDrift drift;
    const Signal& s = voice();
    ScopedFlushDenormals flushDenormals;
    constexpr std::size_t kRun = DelayPitchShifter::kBlock;
    std::array<float, kRun> out{};
    for (auto _ : state) {
        float acc = 0.0f;
        for (std::size_t first = 0; first < kFrames; first += kRun) {
            const std::size_t n = std::min(kRun, kFrames - first);
            for (std::size_t i = 0; i < n; ++i) {
                (*lines)[0].push(s.left[first + i]);
                (*lines)[1].push(s.right[first + i]);
                ScatterVoice::queueSide(taps->data(), i, (*lines)[0], 8.0f, -4.0f, 0.04f, false, drift);
                ScatterVoice::queueSide(taps->data() + 3, i, (*lines)[1], 13.0f, 5.0f, 0.04f, true, drift);
            }
            for (ScatterVoice& t : *taps) {
                t.shiftQueued(0, n, out.data());
                for (std::size_t i = 0; i < n; ++i)
                    acc += out[i];
            }
        }
        benchmark::DoNotOptimize(acc);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFrames));
}
BENCHMARK(BM_ScatterSixBlocks)->Arg(0)->Arg(1)->ArgName("live")->Unit(benchmark::kMillisecond);

void BM_Whisper(benchmark::State& state) {
    auto whisper = std::make_unique<WhisperVoice>();
    whisper->prepare(kRate);
    WhisperSettings s;
    s.algorithm = static_cast<int>(state.range(0));
    s.liveProfile = state.range(1) != 0;
    whisper->configure(s);
    whisper->reset();
    perSecond(state, [&](float l, float r) {
        float a = 0.0f, b = 0.0f;
        whisper->process(l, r, 0.2f, 0.1f, 0.05f, a, b);
        return a + b;
    });
}
BENCHMARK(BM_Whisper)
    ->Args({1, 0})
    ->Args({7, 0})
    ->Args({10, 0})
    ->Args({10, 1})
    ->ArgNames({"algorithm", "live"})
    ->Unit(benchmark::kMillisecond);

void BM_Ambience(benchmark::State& state) {
    auto ambience = std::make_unique<Ambience>();
    ambience->prepare(kRate);
    AmbienceSettings s;
    s.damping = 0.4f;
    s.algorithm = 7;
    ambience->configure(s);
    ambience->reset();
    perSecond(state, [&](float l, float r) {
        float a = 0.0f, b = 0.0f;
        ambience->process(l, r, 0.5f * l, 0.5f * r, 1.0f, a, b);
        return a + b;
    });
}
BENCHMARK(BM_Ambience)->Unit(benchmark::kMillisecond);

// The default layers; with `formants` the three banks are away from neutral; `enabled` 0 is
// the cost of the switched-off module; `run` 1 takes the run form over runs of 64 samples, as
// the chain's block form does.
void BM_Unison(benchmark::State& state) {
    auto unison = std::make_unique<UnisonLayers>();
    unison->prepare(kRate);
    UnisonSettings s;
    s.enabled = state.range(0) != 0;
    s.liveProfile = state.range(1) != 0;
    if (state.range(2) != 0) {
        s.formantSemitones = 4.0f;
        s.throat = 0.5f;
        s.vowel = -0.5f;
    }
    unison->configure(s);
    if (state.range(3) == 0) {
        perSecond(state, [&](float l, float r) {
            float a = 0.0f, b = 0.0f;
            unison->process(l, r, a, b);
            return a + b;
        });
        return;
    }
    perSecondInRuns(state, [&](const float* l, const float* r, float* outL, float* outR, std::size_t n) {
        unison->processRun(l, r, outL, outR, n);
    });
}
BENCHMARK(BM_Unison)
    ->Args({1, 0, 0, 0})
    ->Args({1, 1, 0, 0})
    ->Args({1, 0, 1, 0})
    ->Args({0, 0, 0, 0})
    ->Args({1, 0, 0, 1})
    ->Args({1, 1, 0, 1})
    ->ArgNames({"enabled", "live", "formants", "run"})
    ->Unit(benchmark::kMillisecond);

// Tremolo, auto-pan with its variation and side-chain, gain, and the alignment variation
// with an LFO shape that reads no variation values (1) or both of them (20).
void BM_Motion(benchmark::State& state) {
    auto motion = std::make_unique<MotionStage>();
    motion->prepare(kRate);
    MotionSettings s;
    s.tremoloMix = 0.7f;
    s.panMix = 0.8f;
    s.gainDb = 2.0f;
    s.panVariationEnabled = true;
    s.panVariationAlgorithm = 44;
    s.alignVariationEnabled = true;
    s.alignShape = static_cast<int>(state.range(0));
    s.alignAlgorithm = 17;
    motion->configure(s);
    motion->reset();
    perSecond(state, [&](float l, float r) {
        float a = l, b = r;
        motion->process(a, b, l, r, 0.3f, 0.05f, true);
        const auto d = motion->alignmentDelays();
        return a + b + d.leftMs + d.rightMs;
    });
}
BENCHMARK(BM_Motion)->Arg(1)->Arg(20)->ArgName("shape")->Unit(benchmark::kMillisecond);

}  // namespace
