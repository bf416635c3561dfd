// Cost of the processor's audio callback around the engine, and of the snapshot exchange.

#include <benchmark/benchmark.h>

#include <cmath>

#include "frame/Processor.h"
#include "frame/SnapshotTripleBuffer.h"
#include "testhost/audioblock.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;

namespace {

// One block of stereo voice and side chain; the argument is the number of parameter points per
// block.
void processBlock(benchmark::State& state) {
    constexpr int32 kBlock = 512;
    IPtr<Processor> p = owned(new Processor());
    p->initialize(nullptr);
    ProcessSetup setup{kRealtime, kSample32, kBlock, 48000.0};
    p->setupProcessing(setup);
    p->setActive(true);
    p->setProcessing(true);
    testhost::AudioBlock block({2, 2}, {2}, kBlock);
    for (int i = 0; i < kBlock; ++i) {
        block.input(0, 0)[i] = std::sin(0.01f * static_cast<float>(i));
        block.input(0, 1)[i] = std::cos(0.01f * static_cast<float>(i));
        block.input(1, 0)[i] = 0.1f;
        block.input(1, 1)[i] = -0.1f;
    }
    const auto points = static_cast<int32>(state.range(0));
    for (int32 j = 0; j < points; ++j)
        block.inputChanges().addPoint(static_cast<ParamID>(2 + j % 6), j * kBlock / std::max(points, 1),
                                      (j % 10) / 10.0);
    for (auto _ : state) {
        p->process(block.prepare(kBlock));
        benchmark::DoNotOptimize(block.output(0, 0)[kBlock - 1]);
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
    p->setProcessing(false);
    p->setActive(false);
    p->terminate();
}
BENCHMARK(processBlock)->Arg(0)->Arg(16)->Arg(512);

void snapshotWriteAndRead(benchmark::State& state) {
    SnapshotTripleBuffer buffer;
    StampedSnapshot in, out;
    for (auto _ : state) {
        ++in.generation;
        buffer.write(in);
        benchmark::DoNotOptimize(buffer.read(out));
    }
}
BENCHMARK(snapshotWriteAndRead);

}  // namespace
