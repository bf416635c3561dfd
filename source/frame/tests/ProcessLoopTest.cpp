// The sample-accurate process loop: parameter points applied at their sample, the limit of 512
// points per block, how the buses are read, refused blocks, the floating-point mode, parameter
// flushes and real-time safety.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "ProcessorHarness.h"
#include "frame/Processor.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// A prepared processor whose engine double shows the dry/wet value on its right output.
class ProcessLoop : public ::testing::Test {
protected:
    // makeProbeProcessor has already initialized the processor. Watching the dry/wet row makes the
    // right output carry the dry/wet value the engine holds at each sample. setup comes before
    // setActive, so activation prepares the engine at 48 kHz for blocks of up to 1024 samples.
    void SetUp() override {
        p = makeProbeProcessor();
        p->engine().watchedRow = parameterRow(kDryWetId);
        ASSERT_EQ(setup(*p, 48000.0, 1024), kResultOk);
        ASSERT_EQ(p->setActive(true), kResultOk);
        ASSERT_EQ(p->setProcessing(true), kResultOk);
    }

    // The watched value as the engine saw it at each sample of the last block.
    std::vector<double> watched(int32 n) { return std::vector<double>(block.output(0, 1), block.output(0, 1) + n); }

    // The probe processor exposes its ProbeEngine, so tests can read what was handed over and set
    // how the next prepare ends.
    IPtr<ProbeProcessor> p;
    // Two stereo input buses (voice and side chain) and one stereo output, with buffers for up to
    // 1024 samples, matching the maximum block given to setup.
    testhost::AudioBlock block{{2, 2}, {2}, 1024};
};

TEST_F(ProcessLoop, PointsTakeEffectAtTheirOwnSampleWhateverTheirOrderInTheQueues) {
    // The dry/wet value the engine holds before any point arrives, taken from the snapshot it was
    // prepared or last updated with.
    const double start = p->engine().applied[parameterRow(kDryWetId)];
    // Points out of order within a queue, and a second queue with a point at the same sample.
    block.inputChanges().addPoint(kDryWetId, 30, 0.6);
    // Added after the point at sample 30, so this queue is not sorted by offset.
    block.inputChanges().addPoint(kDryWetId, 10, 0.2);
    // A point in a different queue at the same sample 10 must be handed over together with the
    // dry/wet point.
    block.inputChanges().addPoint(kInputGainId, 10, 0.3);
    block.inputChanges().addPoint(kOutputGainId, 50, 0.4);
    // appliedAtSample records the engine's sample count at every applyParameters, so only entries
    // past this size belong to this block.
    const std::size_t appliedBefore = p->engine().appliedAtSample.size();
    ASSERT_EQ(p->process(block.prepare(64)), kResultOk);

    const std::vector<double> seen = watched(64);
    for (int i = 0; i < 64; ++i) {
        // Traced: samples 0 to 9 keep start, 10 to 29 show 0.2, and 30 to 63 show 0.6.
        const double expected = i < 10 ? start : i < 30 ? 0.2 : 0.6;
        EXPECT_FLOAT_EQ(seen[static_cast<std::size_t>(i)], expected) << "sample " << i;
    }
    // One hand-over before each sample that carries points, both points of sample 10 included.
    const std::vector<std::uint64_t> at(
        p->engine().appliedAtSample.begin() + static_cast<std::ptrdiff_t>(appliedBefore),
        p->engine().appliedAtSample.end());
    // The output-gain point at 50 leaves the watched output unchanged but still costs its own
    // hand-over.
    EXPECT_EQ(at, (std::vector<std::uint64_t>{10, 30, 50}));
    EXPECT_EQ(p->engine().applied[parameterRow(kInputGainId)], 0.3);
    // A value applied mid-block also reaches the saved state.
    EXPECT_EQ(valueIn(stateOf(*p), kOutputGainId), 0.4);
}

// With one dry/wet point per sample, only the first 512 are applied at their sample. The rest are
// dropped from the block, but the last one is still kept as the parameter's value.
TEST_F(ProcessLoop, AQueueBeyond512PointsKeepsItsFirstPointsAndItsLastAfterTheBlock) {
    for (int32 j = 0; j < 600; ++j)
        block.inputChanges().addPoint(kDryWetId, j, j / 1000.0);
    ASSERT_EQ(p->process(block.prepare(600)), kResultOk);
    const std::vector<double> seen = watched(600);
    for (int i = 0; i < 600; ++i)
        EXPECT_FLOAT_EQ(seen[static_cast<std::size_t>(i)], std::min(i, 511) / 1000.0) << "sample " << i;
    // The state already holds 0.599, the last point's value, though no sample of this block played
    // it.
    EXPECT_EQ(valueIn(stateOf(*p), kDryWetId), 0.599);

    block.inputChanges().clear();
    ASSERT_EQ(p->process(block.prepare(8)), kResultOk);
    // The next block has no points, yet it starts at 0.599, so the last point was applied once the
    // overflowing block ended.
    EXPECT_FLOAT_EQ(watched(1)[0], 0.599) << "the last point holds from the end of the block";
}

// 512 input-gain points, repeating offsets 0 to 63, use up the whole limit. The dry/wet queue
// comes after them, so none of its points lands inside the block.
TEST_F(ProcessLoop, QueuesAfterTheFull512OnlyContributeTheirLastPointAfterTheBlock) {
    for (int32 j = 0; j < 512; ++j)
        block.inputChanges().addPoint(kInputGainId, j % 64, 0.5);
    block.inputChanges().addPoint(kDryWetId, 1, 0.1);
    block.inputChanges().addPoint(kDryWetId, 2, 0.2);
    block.inputChanges().addPoint(kDryWetId, 3, 0.3);
    const double start = p->engine().applied[parameterRow(kDryWetId)];
    ASSERT_EQ(p->process(block.prepare(64)), kResultOk);
    for (double v : watched(64))
        EXPECT_EQ(v, start);
    // After the block only the queue's last point, 0.3, reaches the engine and the state; 0.1 and
    // 0.2 are never applied.
    EXPECT_EQ(p->engine().applied[parameterRow(kDryWetId)], 0.3);
    EXPECT_EQ(valueIn(stateOf(*p), kDryWetId), 0.3);
}

// Each malformed point is dropped without failing the block. The points that are well formed still
// count, even when a missing queue sits among them.
TEST_F(ProcessLoop, MalformedPointsAreDropped) {
    const double start = p->engine().applied[parameterRow(kDryWetId)];
    block.inputChanges().addPoint(kDryWetId, 1, kNaN);
    block.inputChanges().addPoint(kDryWetId, -1, 0.1);
    block.inputChanges().addPoint(kDryWetId, 16, 0.2);  // one past the block
    block.inputChanges().addPoint(kDryWetId, 2, 0.3);   // its read fails
    block.inputChanges().queue(kDryWetId).failReadOf(3);
    block.inputChanges().addPoint(909, 0, 0.5);   // no such parameter
    block.inputChanges().addPoint(5000, 0, 0.5);  // no such parameter
    block.inputChanges().addMissingQueue();
    block.inputChanges().addPoint(kInputGainId, 15, 1.4);  // clamped, and the last sample is inside
    ASSERT_EQ(p->process(block.prepare(16)), kResultOk);
    // No dry/wet point survives, so every sample shows the starting value.
    for (double v : watched(16))
        EXPECT_EQ(v, start);
    // 1.4 lies outside the normalized range and is stored as 1.0.
    EXPECT_EQ(valueIn(stateOf(*p), kInputGainId), 1.0);

    // In a one-sample block only offset 0 is inside.
    block.inputChanges().clear();
    // Offset 1 is one past a one-sample block and is dropped, while the output-gain point at
    // offset 0 is taken.
    block.inputChanges().addPoint(kDryWetId, 1, 0.7);
    block.inputChanges().addPoint(kOutputGainId, 0, 0.7);
    ASSERT_EQ(p->process(block.prepare(1)), kResultOk);
    EXPECT_EQ(watched(1)[0], start);
    EXPECT_EQ(valueIn(stateOf(*p), kOutputGainId), 0.7);
}

// The engine sees the side chain as active only when a second input bus exists and has channels. A
// channel flagged silent reads as zero even though its buffer holds data.
TEST_F(ProcessLoop, SideChainIsReadWhenTheSecondBusCarriesChannels) {
    struct Case {
        const char* name;
        std::vector<int32> inputs;
        uint64 keySilence;
        bool active;
        float left, right;
    };
    const Case cases[] = {
        {"no side-chain bus", {2}, 0, false, 0.0f, 0.0f},
        {"side-chain bus without channels", {2, 0}, 0, false, 0.0f, 0.0f},
        {"mono side chain feeds both sides", {2, 1}, 0, true, 0.25f, 0.25f},
        {"stereo side chain", {2, 2}, 0, true, 0.25f, -0.5f},
        {"right channel flagged silent", {2, 2}, 2, true, 0.25f, 0.0f},
        {"left channel flagged silent", {2, 2}, 1, true, 0.0f, -0.5f},
    };
    // One prepared processor serves every case, so each case must set all of sidechainActive and
    // lastSidechain anew.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testhost::AudioBlock b(c.inputs, {2}, 16);
        // Side-chain buffers are filled only when the bus exists with at least one channel.
        if (c.inputs.size() > 1 && c.inputs[1] > 0) {
            std::fill_n(b.input(1, 0), 16, 0.25f);
            if (c.inputs[1] > 1)
                std::fill_n(b.input(1, 1), 16, -0.5f);
            // The silence mask has bit 0 for the left channel and bit 1 for the right, so 2
            // silences the right channel and 1 the left.
            b.setInputSilence(1, c.keySilence);
        }
        ASSERT_EQ(p->process(b.prepare(16)), kResultOk);
        EXPECT_EQ(p->engine().sidechainActive, c.active);
        // lastSidechain holds what the engine received at the block's last sample.
        EXPECT_EQ(p->engine().lastSidechain[0], c.left);
        EXPECT_EQ(p->engine().lastSidechain[1], c.right);
    }
}

// Each case spoils one field of an otherwise valid 16-sample block. A refused block must return
// kResultFalse, leave the floating-point control register as it was, write no output sample and
// apply no parameter point.
TEST_F(ProcessLoop, RefusedBlocksTouchNeitherOutputsNorParameters) {
    struct Case {
        const char* name;
        void (*spoil)(ProcessData&);
        int32 numSamples;
    };
    const Case cases[] = {
        {"64-bit samples", [](ProcessData& d) { d.symbolicSampleSize = kSample64; }, 16},
        {"negative sample count", [](ProcessData& d) { d.numSamples = -1; }, 16},
        {"more samples than the maximum", [](ProcessData& d) { d.numSamples = 1025; }, 16},
        {"mono output", [](ProcessData& d) { d.outputs[0].numChannels = 1; }, 16},
        {"output without buffers", [](ProcessData& d) { d.outputs[0].channelBuffers32 = nullptr; }, 16},
        {"output right buffer missing", [](ProcessData& d) { d.outputs[0].channelBuffers32[1] = nullptr; }, 16},
        {"no output bus", [](ProcessData& d) { d.numOutputs = 0; }, 16},
        {"no input bus", [](ProcessData& d) { d.numInputs = 0; }, 16},
        {"input without channels", [](ProcessData& d) { d.inputs[0].numChannels = 0; }, 16},
        {"input with three channels", [](ProcessData& d) { d.inputs[0].numChannels = 3; }, 16},
        {"input right buffer missing", [](ProcessData& d) { d.inputs[0].channelBuffers32[1] = nullptr; }, 16},
    };
    // The saved state from before any case; the dry/wet point at 0.123 must never reach it.
    const std::vector<std::uint8_t> stateBefore = stateOf(*p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        block.inputChanges().clear();
        block.inputChanges().addPoint(kDryWetId, 0, 0.123);
        ProcessData& d = block.prepare(c.numSamples);
        // The outputs are pre-filled with 9.0 after prepare, so any write by process would show.
        std::fill_n(block.output(0, 0), 16, 9.0f);
        std::fill_n(block.output(0, 1), 16, 9.0f);
        c.spoil(d);
        const auto controlBefore = FloatControl::state();
        EXPECT_EQ(p->process(d), kResultFalse);
        EXPECT_EQ(FloatControl::state(), controlBefore);
        EXPECT_EQ(block.output(0, 0)[0], 9.0f);
        EXPECT_EQ(block.output(0, 1)[15], 9.0f);
        EXPECT_EQ(stateOf(*p), stateBefore);
    }
}

// The caller's mode is the current register with both flush bits cleared. The engine clears
// flushBitsSeen if any sample runs without them, so it stays true only if process set them for
// every sample and restored the caller's bits afterwards.
TEST_F(ProcessLoop, FlushToZeroHoldsDuringProcessAndTheCallersModeReturnsAfter) {
    const auto callers =
        FloatControl::state() & ~static_cast<decltype(FloatControl::state())>(FloatControl::kFlushBits);
    FloatControl::setState(callers);
    // Reset to true so that a result left by an earlier block cannot decide this one.
    p->engine().flushBitsSeen = true;
    ASSERT_EQ(p->process(block.prepare(32)), kResultOk);
    EXPECT_TRUE(p->engine().flushBitsSeen);
    EXPECT_EQ(FloatControl::state(), callers);
}

TEST_F(ProcessLoop, AParameterFlushChangesAndPublishesValuesWithoutAudio) {
    // A zero-sample block is a parameter flush: the engine's sample counter must not move.
    const std::uint64_t samplesBefore = p->engine().samples;
    const std::size_t appliedBefore = p->engine().appliedAtSample.size();
    block.inputChanges().addPoint(kDryWetId, 0, 0.25);
    block.inputChanges().addPoint(kInputGainId, 0, 0.75);
    ASSERT_EQ(p->process(block.prepare(0)), kResultOk);
    EXPECT_EQ(p->engine().samples, samplesBefore);
    // Both points, though in different queues, are handed over in a single applyParameters.
    EXPECT_EQ(p->engine().appliedAtSample.size(), appliedBefore + 1) << "one hand-over for the whole flush";
    const std::vector<std::uint8_t> saved = stateOf(*p);
    EXPECT_EQ(valueIn(saved, kDryWetId), 0.25);
    EXPECT_EQ(valueIn(saved, kInputGainId), 0.75);

    // Unprepared, a flush still changes the values, without calling the engine.
    p->engine().nextPrepare = ProbeEngine::Prepare::Refuse;
    ASSERT_EQ(p->setActive(true), kResultFalse);
    block.inputChanges().clear();
    block.inputChanges().addPoint(kDryWetId, 0, 0.5);
    ASSERT_EQ(p->process(block.prepare(0)), kResultOk);
    // No new hand-over, so the engine was not called, yet the state shows the new value.
    EXPECT_EQ(p->engine().appliedAtSample.size(), appliedBefore + 1);
    EXPECT_EQ(valueIn(stateOf(*p), kDryWetId), 0.5);
}

// In bypass the output shows how the voice bus is read.
TEST(ProcessLoopInputs, MonoVoiceFeedsBothSidesAndSilentChannelsReadAsZero) {
    struct Case {
        const char* name;
        int32 channels;
        uint64 silence;
        float left, right;
    };
    const Case cases[] = {
        {"stereo", 2, 0, 0.5f, -0.25f},
        {"mono", 1, 0, 0.5f, 0.5f},
        {"left flagged silent", 2, 1, 0.0f, -0.25f},
        {"right flagged silent", 2, 2, 0.5f, 0.0f},
        {"mono flagged silent", 1, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh real processor per case, so no earlier case's bus layout or delay content
        // carries over.
        IPtr<Processor> p = owned(new Processor());
        p->initialize(nullptr);
        ASSERT_EQ(restore(*p, stateBlob({{1, 1.0}})), kResultOk);
        ASSERT_EQ(setup(*p, 48000.0, 512), kResultOk);
        // The output is the input delayed by this latency, so sample latency holds the first
        // delayed input and sample latency minus 1 is still zero. This needs a latency between 1
        // and 511.
        const uint32 latency = p->getLatencySamples();
        testhost::AudioBlock block({c.channels}, {2}, 512);
        std::fill_n(block.input(0, 0), 512, 0.5f);
        if (c.channels == 2)
            std::fill_n(block.input(0, 1), 512, -0.25f);
        block.setInputSilence(0, c.silence);
        ProcessData& d = block.prepare(512);
        // Both output channels start flagged silent, so the check below shows that process clears
        // the flags when it writes audio.
        d.outputs[0].silenceFlags = 3;
        ASSERT_EQ(p->process(d), kResultOk);
        EXPECT_EQ(d.outputs[0].silenceFlags, 0u);
        EXPECT_EQ(block.output(0, 0)[latency], c.left);
        EXPECT_EQ(block.output(0, 1)[latency], c.right);
        EXPECT_EQ(block.output(0, 0)[latency - 1], 0.0f);
    }
}

// Across 40 rounds, process is checked to allocate nothing and take no lock. The rounds include
// flushes, point lists over the limit, denormal input and a mono side chain.
TEST(ProcessLoopRealTime, ProcessAllocatesNothingAndTakesNoLock) {
    IPtr<Processor> p = owned(new Processor());
    p->initialize(nullptr);
    ASSERT_EQ(setup(*p, 44100.0, 512), kResultOk);
    ASSERT_EQ(p->setActive(true), kResultOk);
    ASSERT_EQ(p->setProcessing(true), kResultOk);
    // A stereo voice and a mono side chain.
    testhost::AudioBlock block({2, 1}, {2}, 512);
    for (int i = 0; i < 512; ++i) {
        block.input(0, 0)[i] = std::sin(0.01f * static_cast<float>(i));
        block.input(0, 1)[i] = 1e-39f;  // denormal
        block.input(1, 0)[i] = 0.1f;
    }
    // Round 0, for example, has 700 points in a flush, round 5 restores a state first, and round
    // 12 is again 700 points in a flush.
    for (int round = 0; round < 40; ++round) {
        block.inputChanges().clear();
        // Enough points to overflow the event list now and then, and a restored state to pull.
        for (int32 j = 0; j < (round % 4 == 0 ? 700 : 20); ++j)
            block.inputChanges().addPoint(static_cast<ParamID>(1 + j % 8), j % 512, (j % 10) / 10.0);
        // Rounds 5, 15, 25 and 35 restore a state before process, so process has to take up values
        // that arrived outside the audio path.
        if (round % 10 == 5) {
            ASSERT_EQ(restore(*p, stateBlob({{2, 0.5}})), kResultOk);
        }
        ProcessData& d = block.prepare(round % 3 == 0 ? 0 : 512);
        // The counters are created after restore and the point setup, so they cover only the
        // process call.
        morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
        morvaskelde::vudozizudiru::test_support::ScopedLockCounter locks;
        ASSERT_EQ(p->process(d), kResultOk);
        ASSERT_EQ(counter.allocations(), 0u) << "round " << round;
        ASSERT_EQ(locks.locks(), 0u) << "round " << round;
    }
}

}  // namespace
