// The processor's buses, accepted setups, prepare (with its failures) and what it asks of the
// host.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ProcessorHarness.h"
#include "frame/Processor.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// The names follow the shape each arrangement stands for; kNone is the empty arrangement.
constexpr SpeakerArrangement kMono = SpeakerArr::kMono;
constexpr SpeakerArrangement kStereo = SpeakerArr::kStereo;
constexpr SpeakerArrangement k51 = SpeakerArr::k51;
constexpr SpeakerArrangement kNone = SpeakerArr::kEmpty;

// Accepted layouts have a mono or stereo voice, an optional mono or stereo key, and exactly one
// stereo output. A refused layout leaves the previous stereo voice and key unchanged.
TEST(ProcessorBuses, ArrangementsAcceptedAndRefused) {
    struct Case {
        const char* name;
        std::vector<SpeakerArrangement> inputs;
        std::vector<SpeakerArrangement> outputs;
        bool accepted;
        SpeakerArrangement voice, key;  // what the buses show afterwards
    };
    const Case cases[] = {
        {"stereo voice", {kStereo}, {kStereo}, true, kStereo, kStereo},
        {"mono voice", {kMono}, {kStereo}, true, kMono, kStereo},
        {"stereo voice, mono key", {kStereo, kMono}, {kStereo}, true, kStereo, kMono},
        {"mono voice, mono key", {kMono, kMono}, {kStereo}, true, kMono, kMono},
        {"mono voice, stereo key", {kMono, kStereo}, {kStereo}, true, kMono, kStereo},
        {"no input", {}, {kStereo}, false, kStereo, kStereo},
        {"three inputs", {kStereo, kStereo, kStereo}, {kStereo}, false, kStereo, kStereo},
        {"mono output", {kStereo}, {kMono}, false, kStereo, kStereo},
        {"two outputs", {kStereo}, {kStereo, kStereo}, false, kStereo, kStereo},
        {"no output", {kStereo}, {}, false, kStereo, kStereo},
        {"5.1 voice", {k51}, {kStereo}, false, kStereo, kStereo},
        {"5.1 key", {kStereo, k51}, {kStereo}, false, kStereo, kStereo},
        {"empty voice", {kNone}, {kStereo}, false, kStereo, kStereo},
        {"5.1 output", {kStereo}, {k51}, false, kStereo, kStereo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPtr<Processor> p = owned(new Processor());
        ASSERT_EQ(p->initialize(nullptr), kResultOk);
        // Start from a different arrangement so that a refusal visibly keeps it.
        SpeakerArrangement ins[] = {kStereo, kStereo};
        SpeakerArrangement out = kStereo;
        ASSERT_EQ(p->setBusArrangements(ins, 2, &out, 1), kResultOk);

        std::vector<SpeakerArrangement> inputs = c.inputs;
        std::vector<SpeakerArrangement> outputs = c.outputs;
        // Empty lists go in as a null pointer with a count of zero.
        const tresult result =
            p->setBusArrangements(inputs.empty() ? nullptr : inputs.data(), static_cast<int32>(inputs.size()),
                                  outputs.empty() ? nullptr : outputs.data(), static_cast<int32>(outputs.size()));
        EXPECT_EQ(result == kResultOk, c.accepted);
        SpeakerArrangement voice = 0, key = 0, master = 0;
        ASSERT_EQ(p->getBusArrangement(kInput, 0, voice), kResultOk);
        // The key bus is queried even when a case gives only one input; it then keeps its previous
        // stereo arrangement.
        ASSERT_EQ(p->getBusArrangement(kInput, 1, key), kResultOk);
        ASSERT_EQ(p->getBusArrangement(kOutput, 0, master), kResultOk);
        EXPECT_EQ(voice, c.voice);
        EXPECT_EQ(key, c.key);
        EXPECT_EQ(master, kStereo);
        BusInfo info{};
        ASSERT_EQ(p->getBusInfo(kAudio, kInput, 0, info), kResultTrue);
        // The voice bus reports as many channels as its arrangement has.
        EXPECT_EQ(info.channelCount, SpeakerArr::getChannelCount(c.voice));
        p->terminate();
    }
}

// A second initialize is refused and must not declare the buses again. After terminate, initialize
// works again with the same two inputs and one output.
TEST(ProcessorBuses, RepeatedInitializeIsRefusedAndDeclaresNothingTwice) {
    IPtr<Processor> p = owned(new Processor());
    ASSERT_EQ(p->initialize(nullptr), kResultOk);
    EXPECT_NE(p->initialize(nullptr), kResultOk);
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 2);
    EXPECT_EQ(p->getBusCount(kAudio, kOutput), 1);
    ASSERT_EQ(p->terminate(), kResultOk);
    ASSERT_EQ(p->initialize(nullptr), kResultOk) << "initialize after terminate";
    EXPECT_EQ(p->getBusCount(kAudio, kInput), 2);
    p->terminate();
}

TEST(ProcessorSetup, OnlyThirtyTwoBitSamples) {
    IPtr<Processor> p = owned(new Processor());
    p->initialize(nullptr);
    EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultOk);
    EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultFalse);
    EXPECT_EQ(setup(*p, 48000.0, 512, kSample64), kResultFalse);
    // Latency stays 0 because no engine was prepared.
    EXPECT_EQ(p->getLatencySamples(), 0u) << "a refused setup prepares nothing";
}

// Rates from 16000 to 192000 Hz and blocks from 1 to 65536 samples are accepted, both limits
// included; NaN, infinity and zero are refused.
TEST(ProcessorSetup, RatesAndBlockSizesAtTheLimits) {
    struct Case {
        double rate;
        int32 block;
        bool accepted;
    };
    const Case cases[] = {
        {16000.0, 512, true},   {192000.0, 512, true}, {15999.0, 512, false},   {192001.0, 512, false},
        {kNaN, 512, false},     {kInf, 512, false},    {0.0, 512, false},       {48000.0, 1, true},
        {48000.0, 65536, true}, {48000.0, 0, false},   {48000.0, 65537, false}, {48000.0, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        IPtr<ProbeProcessor> p = makeProbeProcessor();
        // Every case starts from an accepted 44100 Hz setup with blocks of 256, so a refusal can
        // be seen keeping it.
        ASSERT_EQ(setup(*p, 44100.0, 256), kResultOk);
        const int preparesBefore = p->engine().prepareCalls;

        // An accepted setup prepares the engine at once, without waiting for setActive.
        EXPECT_EQ(setup(*p, c.rate, c.block) == kResultOk, c.accepted);
        if (c.accepted) {
            EXPECT_EQ(p->engine().preparedRate, c.rate);
            EXPECT_EQ(p->engine().preparedBlock, static_cast<std::uint64_t>(c.block));
        } else {
            // The previous setup stays in force, and the engine stays prepared for it.
            EXPECT_EQ(p->engine().prepareCalls, preparesBefore);
            ASSERT_EQ(p->setActive(true), kResultOk);
            EXPECT_EQ(p->engine().preparedRate, 44100.0);
            EXPECT_EQ(p->engine().preparedBlock, 256u);
            // The buffers hold 257 samples so that a block one over the kept maximum can be
            // offered.
            testhost::AudioBlock block({2, 2}, {2}, 257);
            EXPECT_EQ(p->process(block.prepare(256)), kResultOk);
            EXPECT_EQ(p->process(block.prepare(257)), kResultFalse) << "larger than the accepted maximum";
        }
    }
}

TEST(ProcessorSetup, ActivatingBeforeAnySetupPreparesAt48kHzWithBlocksOf512) {
    IPtr<ProbeProcessor> p = makeProbeProcessor();
    ASSERT_EQ(p->setActive(true), kResultOk);
    EXPECT_EQ(p->engine().preparedRate, 48000.0);
    EXPECT_EQ(p->engine().preparedBlock, 512u);
    // 100 is the probe engine's default latency.
    EXPECT_EQ(p->getLatencySamples(), 100u);
}

// The impulse response through the processor shows the latency it reports.
TEST(ProcessorSetup, ReportsThePitchStageLatencyAndAnInfiniteTail) {
    // The latency grows with the rate for a fixed profile: profile 2 gives 256 samples at 48 kHz
    // and 512 at 96 kHz. A lower profile gives a longer latency.
    struct Case {
        double rate;
        int profile;
        uint32 latency;
    };
    const Case cases[] = {
        {48000.0, 2, 256}, {44100.0, 1, 256}, {48000.0, 0, 2048}, {96000.0, 2, 512}, {16000.0, 0, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, profile " << c.profile);
        IPtr<Processor> p = owned(new Processor());
        p->initialize(nullptr);
        EXPECT_EQ(p->getLatencySamples(), 0u) << "nothing prepared yet";
        EXPECT_EQ(p->getTailSamples(), kInfiniteTail);
        // In bypass the output is the input delayed by the latency, whatever the effects do.
        ASSERT_EQ(restore(*p, stateBlob({{kBypassId, 1.0},
                                         {kLatencyProfileId, plainToNormalized(kLatencyProfileId, c.profile)}})),
                  kResultOk);
        ASSERT_EQ(setup(*p, c.rate, 512), kResultOk);
        ASSERT_EQ(p->setActive(true), kResultOk);
        EXPECT_EQ(p->getLatencySamples(), c.latency);

        testhost::AudioBlock block({2, 2}, {2}, 512);
        // A single impulse with different left and right values, in the first block only.
        block.input(0, 0)[0] = 1.0f;
        block.input(0, 1)[0] = 0.5f;
        std::int64_t arrival = -1;
        // At most eight blocks (4096 samples) are run until the first nonzero left sample. For the
        // 2048 case that is the fifth block, start 2048, at i = 0.
        for (int64 start = 0; start < 4096 && arrival < 0; start += 512) {
            ASSERT_EQ(p->process(block.prepare(512)), kResultOk);
            for (int i = 0; i < 512 && arrival < 0; ++i) {
                if (block.output(0, 0)[i] != 0.0f) {
                    arrival = start + i;
                    // The right output carries 0.5 at the same sample, so the channels are neither
                    // swapped nor mixed.
                    EXPECT_EQ(block.output(0, 1)[i], 0.5f);
                }
            }
            block.input(0, 0)[0] = 0.0f;
            block.input(0, 1)[0] = 0.0f;
        }
        EXPECT_EQ(arrival, static_cast<std::int64_t>(c.latency));
        p->setActive(false);
        p->terminate();
    }
}

// An out-of-memory prepare returns kOutOfMemory, and any other exception or a refusal returns
// kResultFalse. Until a good prepare follows, setProcessing(true) and audio blocks are refused,
// but parameter flushes are still taken.
TEST(ProcessorPrepare, FailuresLeaveTheProcessorRefusingAudioUntilTheNextGoodPrepare) {
    struct Case {
        const char* name;
        ProbeEngine::Prepare outcome;
        tresult expected;
    };
    const Case cases[] = {
        {"out of memory", ProbeEngine::Prepare::OutOfMemory, kOutOfMemory},
        {"other exception", ProbeEngine::Prepare::Fail, kResultFalse},
        {"refused", ProbeEngine::Prepare::Refuse, kResultFalse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IPtr<ProbeProcessor> p = makeProbeProcessor();
        ASSERT_EQ(setup(*p, 48000.0, 64), kResultOk);
        testhost::AudioBlock block({2, 2}, {2}, 64);
        ASSERT_EQ(p->process(block.prepare(64)), kResultOk);

        // Each outcome is tried first through setupProcessing and then through setActive, the
        // second starting from the state the first failure left.
        for (bool viaSetup : {true, false}) {
            p->engine().nextPrepare = c.outcome;
            EXPECT_EQ(viaSetup ? setup(*p, 48000.0, 64) : p->setActive(true), c.expected);
            EXPECT_EQ(p->setProcessing(true), kResultFalse);
            EXPECT_EQ(p->setProcessing(false), kResultOk);
            block.output(0, 0)[0] = 7.0f;
            EXPECT_EQ(p->process(block.prepare(64)), kResultFalse);
            EXPECT_EQ(block.output(0, 0)[0], 7.0f) << "a refused block writes nothing";
            EXPECT_EQ(p->process(block.prepare(0)), kResultOk) << "a parameter flush is still taken";
        }

        // A good prepare through setActive alone is enough to restore processing.
        p->engine().nextPrepare = ProbeEngine::Prepare::Succeed;
        ASSERT_EQ(p->setActive(true), kResultOk);
        EXPECT_EQ(p->setProcessing(true), kResultOk);
        EXPECT_EQ(p->process(block.prepare(64)), kResultOk);
    }
}

// A host that sends only what a plug-in asks for would never pass the tempo that the
// tempo-synchronised effects follow unless the processor asks for it.
TEST(ProcessorHost, AsksForTheTempoAndPassesItToTheEngine) {
    IPtr<ProbeProcessor> p = makeProbeProcessor();
    // The cast picks one FUnknown base of the processor for the interface query.
    FUnknownPtr<IProcessContextRequirements> requirements(static_cast<IAudioProcessor*>(p.get()));
    ASSERT_TRUE(requirements);
    EXPECT_NE(requirements->getProcessContextRequirements() & IProcessContextRequirements::kNeedTempo, 0u);

    ASSERT_EQ(setup(*p, 48000.0, 32), kResultOk);
    testhost::AudioBlock block({2, 2}, {2}, 32);
    // With no context flags set, the tempo counts as invalid.
    block.context().state = 0;
    ASSERT_EQ(p->process(block.prepare(32)), kResultOk);
    EXPECT_EQ(p->engine().tempoCalls, 0) << "no valid tempo, nothing passed";
    // setTempo marks the context's tempo as valid, so process passes it on exactly once.
    block.setTempo(93.5);
    ASSERT_EQ(p->process(block.prepare(32)), kResultOk);
    EXPECT_EQ(p->engine().tempoCalls, 1);
    EXPECT_EQ(p->engine().tempo(), 93.5f);
}

}  // namespace
