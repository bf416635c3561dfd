// What a host sees of the built bundle beyond the general rules: the tempo it asks for, the
// latency profile taken from the state given before setup, processing that does not depend on
// the block size, and an audio callback that neither allocates nor locks.

#include <gtest/gtest.h>

#include <cmath>

#include "AllocationCounter.h"
#include "LockCounter.h"
#include "frame/ProcessorState.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "testhost/audioblock.h"
#include "testhost/render.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

using morvaskelde::vudozizudiru::kLatencyProfileId;

// The bundle is loaded once per suite, but SetUp creates a new PluginInstance for every test, so
// state restored or started by one test does not carry into the next.
class HostSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = testhost::Module::load(TESSIVANE_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }
    void SetUp() override {
        plugin = std::make_unique<testhost::PluginInstance>(*module, testhost::findAudioModuleClass(*module));
    }
    void TearDown() override { plugin.reset(); }

    // The processor's state with one value changed.
    std::vector<std::uint8_t> stateWith(ParamID id, double value) {
        std::vector<std::uint8_t> state = plugin->processorState();
        EXPECT_TRUE(morvaskelde::vudozizudiru::setProcessorStateValue(state, id, value)) << id;
        return state;
    }

    // A stereo input at 48 kHz: 196 Hz at amplitude 0.5 on the left and 247 Hz at 0.3 on the
    // right; 12000 frames last 0.25 s.
    static testhost::Signal testVoice(std::size_t frames) {
        testhost::Signal s;
        s.sampleRate = 48000.0;
        s.channels.assign(2, std::vector<float>(frames));
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / s.sampleRate;
            s.channels[0][i] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 196.0 * t));
            s.channels[1][i] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 247.0 * t));
        }
        return s;
    }

    static std::unique_ptr<testhost::Module> module;
    std::unique_ptr<testhost::PluginInstance> plugin;
};
std::unique_ptr<testhost::Module> HostSession::module;

TEST_F(HostSession, AsksTheHostForTheTempo) {
    FUnknownPtr<IProcessContextRequirements> requirements(plugin->processor());
    ASSERT_TRUE(requirements);
    EXPECT_NE(requirements->getProcessContextRequirements() & IProcessContextRequirements::kNeedTempo, 0u);
}

TEST_F(HostSession, TheProfileInTheStateGivenBeforeSetupSetsTheLatency) {
    struct Case {
        int profile;
        double rate;
        uint32 latency;
    };
    // Profile 0 reports 2048 samples at 48 kHz and 4096 at 96 kHz, while profiles 1 and 2 report
    // 256 at both 48 kHz and 44.1 kHz.
    for (const Case& c :
         {Case{0, 48000.0, 2048}, Case{1, 48000.0, 256}, Case{2, 44100.0, 256}, Case{0, 96000.0, 4096}}) {
        SCOPED_TRACE(c.profile);
        // The state is restored before start, so the latency reported after start must come from
        // the profile given in that state.
        ASSERT_EQ(plugin->restoreProcessorState(stateWith(
                      kLatencyProfileId, morvaskelde::vudozizudiru::plainToNormalized(kLatencyProfileId, c.profile))),
                  kResultOk);
        plugin->start(c.rate, 512);
        EXPECT_EQ(plugin->processor()->getLatencySamples(), c.latency);
        EXPECT_EQ(plugin->controller()->getParamNormalized(kLatencyProfileId),
                  morvaskelde::vudozizudiru::plainToNormalized(kLatencyProfileId, c.profile));
        // Stopping between cases lets the next start set up again at the next case's rate.
        plugin->stop();
    }
}

TEST_F(HostSession, OutputDoesNotDependOnTheBlockSize) {
    const testhost::Signal voice = testVoice(12000);
    testhost::RenderSettings settings;
    settings.blockSize = 4096;
    const testhost::RenderResult reference = testhost::render(*plugin, voice, nullptr, settings);
    // The results for 1, 37, 512 and 1000 must match the 4096-sample reference exactly, because
    // the comparison is exact float equality; 37 and 1000 do not divide 4096.
    for (int32 blockSize : {1, 37, 512, 1000}) {
        SCOPED_TRACE(blockSize);
        settings.blockSize = blockSize;
        const testhost::RenderResult result = testhost::render(*plugin, voice, nullptr, settings);
        EXPECT_EQ(result.latency, reference.latency);
        EXPECT_EQ(result.output.channels, reference.output.channels);
    }
}

TEST_F(HostSession, ProcessAllocatesNothingAndTakesNoLock) {
    plugin->start(48000.0, 256);
    testhost::AudioBlock block({2, 2}, {2}, 256);
    // Activates the second input bus, so process also runs with that bus switched on.
    FUnknownPtr<IComponent>(plugin->processor())->activateBus(kAudio, kInput, 1, true);
    for (int round = 0; round < 50; ++round) {
        block.inputChanges().clear();
        for (int j = 0; j < 30; ++j)
            block.inputChanges().addPoint(static_cast<ParamID>(2 + j % 5), j * 8, (j % 7) / 7.0);
        for (int i = 0; i < 256; ++i)
            block.input(0, 0)[i] = std::sin(0.05f * static_cast<float>(round * 256 + i));
        // Every fifth block (rounds 0, 5, 10, …) has zero frames, so the empty-block path is
        // counted too.
        ProcessData& data = block.prepare(round % 5 == 0 ? 0 : 256);
        // The counters cover only the process call, so the test's own preparation above is not
        // counted.
        morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
        morvaskelde::vudozizudiru::test_support::ScopedLockCounter locks;
        ASSERT_EQ(plugin->processor()->process(data), kResultOk);
        ASSERT_EQ(counter.allocations(), 0u) << "block " << round;
        ASSERT_EQ(locks.locks(), 0u) << "block " << round;
    }
}

}  // namespace
