// The whole processor as a host runs it: stereo voice in, stereo out, telemetry taken by the
// host, at 48 kHz.
//
//   processSecond/<profile>/<setup>
//                               one second of audio in blocks of 512, per latency profile
//                               (0 Studio, 1 Live Standard, 2 Live Safe); setup 0 is the
//                               registry defaults, 1 adds both octave voices at 100 %, 2 switches
//                               every module of the effect chain on as well. The time per
//                               iteration is the cost of one second of audio, and "load_pct" is
//                               that as a percentage of real time.
//   worstBlock/<block size>/<profile>/<setup>
//                               ten seconds of audio in blocks of 32, 64 or 512, every block
//                               timed, three times: "worst_us" is the slowest block of the
//                               quietest run (the slowest blocks are those that send telemetry
//                               with its two spectra, or in which the pitch shifter analyses a
//                               frame; taking the quietest of three runs keeps the machine's own
//                               interruptions out), "mean_us" the average block, "budget_us" the
//                               block's duration in real time.
//   steadyWorstBlock/<block size>/<profile>/<setup>
//                               three seconds of audio in blocks of 32 or 64, five identical runs from
//                               a fresh processor: each block's time is the quickest of its five
//                               runs, which keeps the machine's interruptions out even on a busy
//                               machine. "worst_us" is the slowest block so measured (the
//                               block in which the pitch shifters analyse a frame and the
//                               telemetry is sent), "mean_us" the average block, "budget_us"
//                               the block's duration in real time.
//   preparedHeap/<profile>/<setup>
//                               the heap that one processor holds once it is prepared at 48 kHz
//                               with blocks of up to 512 (the C library's count of bytes in use,
//                               after minus before: the processor, its engine and the libraries'
//                               own allocations for it), in KiB as "heap_kib".
//   automatedBlock/<automated>  one 512-sample block; with 1, a chain parameter changes at every
//                               even sample and a correction parameter at every odd one (the
//                               processor applies at most 512 points per block), so the engine
//                               takes a new snapshot at every sample.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <malloc.h>
#include <numbers>
#include <vector>

#include "../engine/EveryModuleOn.h"
#include "frame/Processor.h"
#include "frame/ProcessorState.h"
#include "testhost/audioblock.h"
#include "testhost/bytestream.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;

namespace {

constexpr double kRate = 48000.0;
constexpr ParamID kLatencyProfile = kLatencyProfileId;
constexpr ParamID kTuneDepth = 22;
constexpr ParamID kReverbDecay = 1073;
constexpr ParamID kUpperOctave = 62;
constexpr ParamID kLowerOctave = 63;

enum Setup { kDefaults = 0, kOctaves = 1, kEverything = 2 };

// A started processor at registry defaults with the given latency profile; kOctaves adds both
// octave voices at 100 %, kEverything also every module of the effect chain.
IPtr<Processor> startedProcessor(int profile, int32 maxBlock, int setup = kDefaults) {
    IPtr<Processor> p = owned(new Processor());
    p->initialize(nullptr);
    ParameterSnapshot values;
    fillDefaultSnapshot(values);
    const auto set = [&values](std::uint32_t id, double plain) {
        values[parameterRow(id)] = plainToNormalized(id, plain);
    };
    set(kLatencyProfile, profile);
    if (setup >= kOctaves) {
        set(kUpperOctave, 100.0);
        set(kLowerOctave, 100.0);
    }
    if (setup >= kEverything) {
        for (const auto& [id, plain] : enginebench::kEveryModuleOn)
            set(id, plain);
    }
    IPtr<testhost::ByteStream> state = owned(new testhost::ByteStream());
    writeProcessorState(state, values);
    state->rewind();
    p->setState(state);
    ProcessSetup processSetup{kRealtime, kSample32, maxBlock, kRate};
    p->setupProcessing(processSetup);
    p->setActive(true);
    p->setProcessing(true);
    return p;
}

void stop(Processor& p) {
    p.setProcessing(false);
    p.setActive(false);
    p.terminate();
}

// A voice-like stereo input for the block starting at `start`.
void fillVoice(testhost::AudioBlock& block, std::int64_t start, int32 n) {
    for (int32 i = 0; i < n; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        const double voice =
            0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) + 0.1 * std::sin(2.0 * std::numbers::pi * 660.0 * t);
        block.input(0, 0)[i] = static_cast<float>(voice);
        block.input(0, 1)[i] = static_cast<float>(0.9 * voice);
    }
}

void processSecond(benchmark::State& state) {
    constexpr int32 kBlock = 512;
    IPtr<Processor> p = startedProcessor(static_cast<int>(state.range(0)), kBlock, static_cast<int>(state.range(1)));
    testhost::AudioBlock block({2, 0}, {2}, kBlock);
    fillVoice(block, 0, kBlock);
    const auto second = static_cast<std::int64_t>(kRate);
    for (auto _ : state) {
        for (std::int64_t done = 0; done < second; done += kBlock) {
            const auto n = static_cast<int32>(std::min<std::int64_t>(kBlock, second - done));
            block.outputChanges().clear();
            p->process(block.prepare(n));
        }
        benchmark::DoNotOptimize(block.output(0, 0)[0]);
    }
    // Seconds of processing per second of audio, as a percentage.
    state.counters["load_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    stop(*p);
}
BENCHMARK(processSecond)->ArgsProduct({{0, 1, 2}, {0, 1, 2}})->Unit(benchmark::kMillisecond);

// One block of the voice from `position` through the processor, timed in microseconds; filling
// the block stays outside the benchmark's timing.
double timedBlock(benchmark::State& state, Processor& p, testhost::AudioBlock& block, std::int64_t position,
                  int32 blockSize) {
    state.PauseTiming();
    fillVoice(block, position, blockSize);
    block.outputChanges().clear();
    ProcessData& data = block.prepare(blockSize);
    state.ResumeTiming();
    const auto begin = std::chrono::steady_clock::now();
    p.process(data);
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

void worstBlock(benchmark::State& state) {
    const auto blockSize = static_cast<int32>(state.range(0));
    IPtr<Processor> p = startedProcessor(static_cast<int>(state.range(1)), blockSize, static_cast<int>(state.range(2)));
    testhost::AudioBlock block({2, 0}, {2}, blockSize);
    const auto total = static_cast<std::int64_t>(10 * kRate);
    double worst = std::numeric_limits<double>::infinity();
    double sum = 0.0;
    std::int64_t blocks = 0;
    std::int64_t position = 0;
    for (auto _ : state) {
        double worstOfRun = 0.0;
        for (std::int64_t done = 0; done < total; done += blockSize) {
            const double us = timedBlock(state, *p, block, position, blockSize);
            worstOfRun = std::max(worstOfRun, us);
            sum += us;
            ++blocks;
            position += blockSize;
        }
        worst = std::min(worst, worstOfRun);
    }
    state.counters["worst_us"] = worst;
    state.counters["mean_us"] = sum / static_cast<double>(std::max<std::int64_t>(blocks, 1));
    state.counters["budget_us"] = 1e6 * blockSize / kRate;
    stop(*p);
}
BENCHMARK(worstBlock)->ArgsProduct({{32, 64, 512}, {0, 1, 2}, {0, 2}})->Iterations(3)->Unit(benchmark::kMillisecond);

void steadyWorstBlock(benchmark::State& state) {
    const auto blockSize = static_cast<int32>(state.range(0));
    constexpr int kRuns = 5;
    const auto blocks = static_cast<std::size_t>(3 * kRate) / static_cast<std::size_t>(blockSize);
    std::vector<double> quickest(blocks, std::numeric_limits<double>::infinity());
    for (auto _ : state) {
        for (int run = 0; run < kRuns; ++run) {
            state.PauseTiming();
            IPtr<Processor> p =
                startedProcessor(static_cast<int>(state.range(1)), blockSize, static_cast<int>(state.range(2)));
            testhost::AudioBlock block({2, 0}, {2}, blockSize);
            state.ResumeTiming();
            for (std::size_t b = 0; b < blocks; ++b) {
                const double us = timedBlock(state, *p, block, static_cast<std::int64_t>(b) * blockSize, blockSize);
                quickest[b] = std::min(quickest[b], us);
            }
            state.PauseTiming();
            stop(*p);
            state.ResumeTiming();
        }
    }
    // The first half second (warm-up of the shifters and the reverbs) is left out.
    const std::size_t first = static_cast<std::size_t>(0.5 * kRate) / static_cast<std::size_t>(blockSize);
    double worst = 0.0;
    double sum = 0.0;
    for (std::size_t b = first; b < blocks; ++b) {
        worst = std::max(worst, quickest[b]);
        sum += quickest[b];
    }
    state.counters["worst_us"] = worst;
    state.counters["mean_us"] = sum / static_cast<double>(blocks - first);
    state.counters["budget_us"] = 1e6 * blockSize / kRate;
}
BENCHMARK(steadyWorstBlock)->ArgsProduct({{32, 64}, {0, 1, 2}, {1, 2}})->Iterations(1)->Unit(benchmark::kMillisecond);

// Bytes the C library has handed out and not taken back, from small chunks and from mapped ones.
double heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks) + static_cast<double>(info.hblkhd);
}

void preparedHeap(benchmark::State& state) {
    double held = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        const double before = heapInUse();
        IPtr<Processor> p = startedProcessor(static_cast<int>(state.range(0)), 512, static_cast<int>(state.range(1)));
        held = heapInUse() - before;
        stop(*p);
        state.ResumeTiming();
    }
    state.counters["heap_kib"] = held / 1024.0;
}
BENCHMARK(preparedHeap)->ArgsProduct({{0, 1, 2}, {0, 2}})->Iterations(2)->Unit(benchmark::kMillisecond);

void automatedBlock(benchmark::State& state) {
    constexpr int32 kBlock = 512;
    IPtr<Processor> p = startedProcessor(2, kBlock);
    testhost::AudioBlock block({2, 0}, {2}, kBlock);
    fillVoice(block, 0, kBlock);
    const bool automated = state.range(0) != 0;
    double phase = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        block.inputChanges().clear();
        block.outputChanges().clear();
        if (automated) {
            for (int32 i = 0; i < kBlock; ++i) {
                phase += 1.0 / 4096.0;
                const double ramp = phase - std::floor(phase);
                block.inputChanges().addPoint(i % 2 == 0 ? kReverbDecay : kTuneDepth, i, ramp);
            }
        }
        ProcessData& data = block.prepare(kBlock);
        state.ResumeTiming();
        p->process(data);
        benchmark::DoNotOptimize(block.output(0, 0)[kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    stop(*p);
}
BENCHMARK(automatedBlock)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
