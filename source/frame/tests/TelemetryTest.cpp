// The telemetry the processor sends to the editor as output parameters: when it is sent, what is
// sent in which order at which sample, how the readings are encoded, how the counters advance,
// what happens when the host takes no output values, and spectra of a real voice.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "ProcessorHarness.h"
#include "frame/Processor.h"
#include "frame/TunerReadings.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// The ids of one send in their order: the two spectrum banks with their frame counters, the
// peaks, reverb values and tick, gate and tuner, RMS meters, and the sequence last.
std::vector<ParamID> sendOrder(int parity) {
    std::vector<ParamID> ids;
    for (int bank : {parity, parity + 2}) {
        for (int band = 0; band < 64; ++band)
            ids.push_back(spectrumParameterId(bank, band));
        ids.push_back(3300 + static_cast<ParamID>(bank));
    }
    for (ParamID id :
         {901, 902, 903, 904, 905, 906, 907, 908, 921, 922, 923, 910, 911, 912, 913, 914, 915, 917, 918, 919, 920, 916})
        ids.push_back(id);
    return ids;
}

std::vector<ParamID> sentIds(testhost::ParameterChanges& changes) {
    std::vector<ParamID> ids;
    for (int32 i = 0; i < changes.getParameterCount(); ++i)
        ids.push_back(changes.getParameterData(i)->getParameterId());
    return ids;
}

double sent(const testhost::ParameterChanges& changes, ParamID id) {
    const auto value = changes.lastValue(id);
    return value ? *value : -1.0;
}

// A probe processor prepared at a rate and block size, with a host block that takes output
// values.
struct TelemetryRig {
    TelemetryRig(double rate, int32 blockSize, const std::vector<StateRecord>& state = {})
        : p(makeProbeProcessor()), block({2, 2}, {2}, blockSize) {
        if (!state.empty()) {
            EXPECT_EQ(restore(*p, stateBlob(state)), kResultOk);
        }
        EXPECT_EQ(setup(*p, rate, blockSize), kResultOk);
        EXPECT_EQ(p->setActive(true), kResultOk);
        EXPECT_EQ(p->setProcessing(true), kResultOk);
    }

    // One block; true when it sent telemetry.
    bool process(int32 n, bool hostTakesOutput = true) {
        block.outputChanges().clear();
        ProcessData& data = block.prepare(n);
        if (!hostTakesOutput)
            data.outputParameterChanges = nullptr;
        EXPECT_EQ(p->process(data), kResultOk);
        return block.outputChanges().getParameterCount() > 0;
    }
    // Blocks until one sends; the number of blocks it took.
    int processUntilSent(int32 n) {
        for (int blocks = 1; blocks < 100000; ++blocks) {
            if (process(n))
                return blocks;
        }
        return -1;
    }
    testhost::ParameterChanges& out() { return block.outputChanges(); }

    IPtr<ProbeProcessor> p;
    testhost::AudioBlock block;
};

TEST(Telemetry, SentOnceEveryThirtiethOfASecondAsOnePointAtTheBlocksLastSample) {
    struct Case {
        double rate;
        int32 block;
        int blocksPerSend;  // ceil(truncate(rate / 30) / block)
    };
    const Case cases[] = {
        {48000.0, 512, 4}, {48000.0, 2048, 1}, {44100.0, 512, 3}, {48000.0, 100, 16}, {16000.0, 1, 533}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        TelemetryRig rig(c.rate, c.block);
        for (int send = 0; send < 3; ++send) {
            for (int b = 1; b < c.blocksPerSend; ++b)
                ASSERT_FALSE(rig.process(c.block)) << "block " << b << " of send " << send;
            ASSERT_TRUE(rig.process(c.block)) << "send " << send;
            EXPECT_EQ(rig.out().getParameterCount(), 152);
            for (int32 i = 0; i < rig.out().getParameterCount(); ++i) {
                IParamValueQueue* queue = rig.out().getParameterData(i);
                ASSERT_EQ(queue->getPointCount(), 1) << "id " << queue->getParameterId();
                int32 offset = -1;
                ParamValue value = -1.0;
                ASSERT_EQ(queue->getPoint(0, offset, value), kResultOk);
                EXPECT_EQ(offset, c.block - 1) << "id " << queue->getParameterId();
                EXPECT_TRUE(value >= 0.0 && value <= 1.0) << "id " << queue->getParameterId();
            }
        }
    }
}

TEST(Telemetry, EachSendWritesItsValuesInOrderWithTheSpectrumBankPairsAlternating) {
    TelemetryRig rig(48000.0, 2048);
    for (int send = 0; send < 4; ++send) {
        ASSERT_TRUE(rig.process(2048));
        EXPECT_EQ(sentIds(rig.out()), sendOrder(send % 2)) << "send " << send;
    }
}

TEST(Telemetry, MetersReadThePeakAndRmsLevelsOfTheLastPeriod) {
    TelemetryRig rig(48000.0, 2400);
    // A full-scale 1 kHz sine on the input left (its peak sample is exactly 1; 50 whole cycles),
    // silence on the right; the probe passes the left through and outputs the bypass value (0)
    // on the right.
    for (int32 i = 0; i < 2400; ++i) {
        rig.block.input(0, 0)[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
        rig.block.input(0, 1)[i] = 0.0f;
    }
    ASSERT_TRUE(rig.process(2400));
    const double rmsOfSine = (20.0 * std::log10(std::sqrt(0.5)) + 90.0) / 96.0;
    EXPECT_DOUBLE_EQ(sent(rig.out(), 901), 0.9375);
    EXPECT_DOUBLE_EQ(sent(rig.out(), 902), 0.0);
    EXPECT_DOUBLE_EQ(sent(rig.out(), 903), 0.9375);
    EXPECT_DOUBLE_EQ(sent(rig.out(), 904), 0.0);
    EXPECT_NEAR(sent(rig.out(), 917), rmsOfSine, 1e-6);
    EXPECT_DOUBLE_EQ(sent(rig.out(), 918), 0.0);
    EXPECT_NEAR(sent(rig.out(), 919), rmsOfSine, 1e-6);
    EXPECT_DOUBLE_EQ(sent(rig.out(), 920), 0.0);

    // The next period is silent: nothing of the sine is left in the meters.
    std::fill_n(rig.block.input(0, 0), 2400, 0.0f);
    ASSERT_TRUE(rig.process(2400));
    for (ParamID id : {901, 903, 917, 919})
        EXPECT_DOUBLE_EQ(sent(rig.out(), id), 0.0) << "id " << id;
}

// The engine's readings as sent: reverb activity, tempo, and the correction unit's status,
// scaled into [0, 1], out-of-range values clamped and non-finite ones sent as 0.
TEST(Telemetry, EngineReadingsAreEncodedIntoZeroToOne) {
    struct Case {
        const char* name;
        float activityA, activityB;
        CorrectionStatus status;
        std::vector<std::pair<ParamID, double>> expected;
    };
    CorrectionStatus typical;
    typical.detectedHz = 440.0f;
    typical.targetNote = 69.0f;
    typical.confidence = 0.9f;
    typical.totalCents = -120.0f;
    typical.latencySamples = 256;
    typical.gateLevelDb = -30.0f;
    typical.gateOpen = 1;
    typical.hasTarget = 1;
    CorrectionStatus extreme;
    extreme.detectedHz = 5000.0f;
    extreme.targetNote = kNaNf;
    extreme.confidence = 1.5f;
    extreme.totalCents = 9999.0f;
    extreme.latencySamples = 1u << 20;
    extreme.gateLevelDb = kInff;
    CorrectionStatus negative;
    negative.detectedHz = -1.0f;
    negative.targetNote = -3.0f;
    negative.confidence = kNaNf;
    negative.totalCents = -kInff;
    negative.gateLevelDb = -200.0f;
    const Case cases[] = {
        {"typical",
         0.4f,
         0.0f,
         typical,
         {{905, 0.4f},
          {906, 0.0},
          {907, 0.12},
          {910, 0.22},
          {911, 69.0 / 127.0},
          {912, 0.9f},
          {914, 0.475},
          {915, 256.0 / 65536.0},
          {921, 0.625},
          {922, 1.0},
          {923, 1.0}}},
        {"too large",
         1.5f,
         kInff,
         extreme,
         {{905, 1.0}, {906, 0.0}, {910, 1.0}, {911, 0.0}, {912, 1.0}, {914, 1.0}, {915, 1.0}, {921, 0.0}}},
        {"too small",
         -0.5f,
         kNaNf,
         negative,
         {{905, 0.0}, {906, 0.0}, {910, 0.0}, {911, 0.0}, {912, 0.0}, {914, 0.0}, {921, 0.0}, {922, 0.0}, {923, 0.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TelemetryRig rig(48000.0, 2048);
        rig.p->engine().activityA = c.activityA;
        rig.p->engine().activityB = c.activityB;
        rig.p->engine().status = c.status;
        ASSERT_TRUE(rig.process(2048));
        for (const auto& [id, value] : c.expected)
            EXPECT_NEAR(sent(rig.out(), id), value, 1e-9) << "id " << id;
    }
}

// The reverb tick toggles and the "GUI sequence" counts on every send the host takes output
// values of; each spectrum frame counter counts the frames of its bank the host took. A period
// without output values still restarts the meters but advances none of them. A new prepare
// restarts the frame counters and the bank pairs, while the tick and the sequence run on.
TEST(Telemetry, CountersAdvanceOnlyWithSendsTheHostTakes) {
    TelemetryRig rig(48000.0, 2048);
    const double unit = 1.0 / 1048576.0;
    ASSERT_TRUE(rig.process(2048));
    EXPECT_EQ(sent(rig.out(), 908), 1.0);
    EXPECT_EQ(sent(rig.out(), 916), 1 * unit);
    EXPECT_EQ(sent(rig.out(), 3300), 1.0 / 65536.0);
    EXPECT_EQ(sent(rig.out(), 3302), 1.0 / 65536.0);

    ASSERT_TRUE(rig.process(2048));
    EXPECT_EQ(sent(rig.out(), 908), 0.0);
    EXPECT_EQ(sent(rig.out(), 916), 2 * unit);
    EXPECT_EQ(sent(rig.out(), 3301), 1.0 / 65536.0);
    EXPECT_EQ(sent(rig.out(), 3303), 1.0 / 65536.0);

    // A loud period the host takes no values of.
    std::fill_n(rig.block.input(0, 0), 2048, 0.5f);
    EXPECT_FALSE(rig.process(2048, false));
    std::fill_n(rig.block.input(0, 0), 2048, 0.0f);

    // The host refuses the queue of one frame counter: that counter does not advance.
    rig.out().clear();
    rig.out().refuseQueueFor(3300);
    rig.p->process(rig.block.prepare(2048));
    EXPECT_EQ(sent(rig.out(), 908), 1.0);
    EXPECT_EQ(sent(rig.out(), 916), 3 * unit);
    EXPECT_EQ(sent(rig.out(), 3300), -1.0);
    EXPECT_EQ(sent(rig.out(), 3302), 2.0 / 65536.0);
    EXPECT_EQ(sent(rig.out(), 901), 0.0) << "the loud period was not carried into this one";

    ASSERT_TRUE(rig.process(2048));
    ASSERT_TRUE(rig.process(2048));
    EXPECT_EQ(sent(rig.out(), 3300), 2.0 / 65536.0);
    EXPECT_EQ(sent(rig.out(), 916), 5 * unit);

    ASSERT_EQ(rig.p->setActive(false), kResultOk);
    ASSERT_EQ(rig.p->setActive(true), kResultOk);
    ASSERT_TRUE(rig.process(2048));
    EXPECT_EQ(sentIds(rig.out()), sendOrder(0));
    EXPECT_EQ(sent(rig.out(), 3300), 1.0 / 65536.0);
    EXPECT_EQ(sent(rig.out(), 908), 0.0);
    EXPECT_EQ(sent(rig.out(), 916), 6 * unit);
}

CorrectionStatus freshStatus() {
    CorrectionStatus s;
    s.detectedHz = 220.0f;
    s.confidence = 0.9f;
    s.voiced = 1;
    s.goodFrameSeen = 1;
    s.samplesSinceGoodFrame = 100;
    s.gateEnabled = 1;
    s.gateOpen = 1;
    s.gateLevelDb = -45.0f;
    return s;
}

TEST(TunerReadings, FreshVoicedNeedsARecentConfidentVoicedFrameAndAnOpenGate) {
    struct Case {
        const char* name;
        void (*change)(CorrectionStatus&);
        bool fresh;
    };
    const Case cases[] = {
        {"fresh", [](CorrectionStatus&) {}, true},
        {"not voiced", [](CorrectionStatus& s) { s.voiced = 0; }, false},
        {"no good frame yet", [](CorrectionStatus& s) { s.goodFrameSeen = 0; }, false},
        {"32 ms old", [](CorrectionStatus& s) { s.samplesSinceGoodFrame = 1536; }, false},
        {"just under 32 ms", [](CorrectionStatus& s) { s.samplesSinceGoodFrame = 1535; }, true},
        {"no frequency", [](CorrectionStatus& s) { s.detectedHz = 0.0f; }, false},
        {"frequency not finite", [](CorrectionStatus& s) { s.detectedHz = kInff; }, false},
        {"confidence below the threshold", [](CorrectionStatus& s) { s.confidence = 0.84f; }, false},
        {"confidence NaN", [](CorrectionStatus& s) { s.confidence = kNaNf; }, false},
        {"gate closed", [](CorrectionStatus& s) { s.gateOpen = 0; }, false},
        {"gate level more than 6 dB under the threshold", [](CorrectionStatus& s) { s.gateLevelDb = -48.5f; }, false},
        {"gate level 6 dB under the threshold", [](CorrectionStatus& s) { s.gateLevelDb = -48.0f; }, true},
        {"hum", [](CorrectionStatus& s) { s.hum = 1; }, false},
        {"gate disabled: closed and humming does not matter",
         [](CorrectionStatus& s) {
             s.gateEnabled = 0;
             s.gateOpen = 0;
             s.hum = 1;
             s.gateLevelDb = -90.0f;
         },
         true},
    };
    FreshVoicedLimits limits;
    limits.sampleRate = 48000.0;
    limits.gateThresholdDb = -42.0;
    limits.confidenceThreshold = 0.85;
    for (const Case& c : cases) {
        CorrectionStatus s = freshStatus();
        c.change(s);
        EXPECT_EQ(isFreshVoiced(s, limits), c.fresh) << c.name;
        EXPECT_EQ(TunerReadings::from(s, limits).freshVoiced, c.fresh ? 1.0 : 0.0) << c.name;
    }
}

// The thresholds of the fresh-voiced flag are the processor's live "kGateThreshold" and
// "kTuneConfidence".
TEST(Telemetry, FreshVoicedFlagUsesTheLiveThresholds) {
    struct Case {
        double gateThresholdDb, confidence;
        double flag;
    };
    const Case cases[] = {{-42.0, 0.85, 1.0}, {-42.0, 0.95, 0.0}, {-30.0, 0.85, 0.0}, {-60.0, 0.6, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gate " << c.gateThresholdDb << " dB, confidence " << c.confidence);
        TelemetryRig rig(48000.0, 2048,
                         {{kGateThresholdId, plainToNormalized(kGateThresholdId, c.gateThresholdDb)},
                          {kTuneConfidenceId, plainToNormalized(kTuneConfidenceId, c.confidence)}});
        rig.p->engine().status = freshStatus();
        ASSERT_TRUE(rig.process(2048));
        EXPECT_EQ(sent(rig.out(), 913), c.flag);
    }
}

// Through the real engine a tone shows in its band of the input and output mid spectra, and the
// side spectra of a centred voice stay empty. The status reports the pitch stage's latency. In
// small blocks the first bank of a send is analysed one block early (the send's two transforms
// fall into two blocks); what is sent does not change.
TEST(Telemetry, SpectraOfTheRealEngineShowATestToneInItsBand) {
    const struct {
        int32 blockSize;
        std::size_t sendCount;  // in 8192 samples, one every 1600 samples at a block's end
    } cases[] = {{512, 4}, {32, 5}};
    for (const auto& c : cases) {
        const int32 blockSize = c.blockSize;
        SCOPED_TRACE(testing::Message() << "blocks of " << blockSize);
        IPtr<Processor> p = owned(new Processor());
        p->initialize(nullptr);
        ASSERT_EQ(setup(*p, 48000.0, blockSize), kResultOk);
        ASSERT_EQ(p->setActive(true), kResultOk);
        ASSERT_EQ(p->setProcessing(true), kResultOk);
        testhost::AudioBlock block({2, 2}, {2}, blockSize);
        std::vector<std::vector<double>> sends;  // per send: the 256 band values, bank by bank
        std::vector<int> parities;
        std::vector<int> sentAt;  // samples processed at each send
        const int blocks = 8192 / blockSize;
        for (int b = 0; b < blocks; ++b) {
            for (int32 i = 0; i < blockSize; ++i) {
                const double t = static_cast<double>(b * blockSize + i) / 48000.0;
                block.input(0, 0)[i] = block.input(0, 1)[i] =
                    static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1000.0 * t));
            }
            block.outputChanges().clear();
            ASSERT_EQ(p->process(block.prepare(blockSize)), kResultOk);
            if (block.outputChanges().getParameterCount() == 0)
                continue;
            EXPECT_EQ(sent(block.outputChanges(), 915), 256.0 / 65536.0);
            const bool evenPair = block.outputChanges().find(3000) != nullptr;
            parities.push_back(evenPair ? 0 : 1);
            sentAt.push_back((b + 1) * blockSize);
            std::vector<double> bands(256, -1.0);
            for (int bank = 0; bank < 4; ++bank) {
                for (int band = 0; band < 64; ++band)
                    bands[static_cast<std::size_t>(bank * 64 + band)] =
                        sent(block.outputChanges(), spectrumParameterId(bank, band));
            }
            sends.push_back(bands);
        }
        ASSERT_EQ(sends.size(), c.sendCount);
        for (std::size_t i = 0; i < parities.size(); ++i)
            EXPECT_EQ(parities[i], static_cast<int>(i % 2)) << "send " << i;
        // Sends before 4096 samples were analysed: all zeros.
        EXPECT_EQ(*std::max_element(sends[0].begin(), sends[0].begin() + 64), 0.0);
        // The first even send after the analyser filled shows the tone in banks 0 and 2; the
        // odd send after it shows empty side spectra in banks 1 and 3.
        std::size_t even = 0;
        while (even < sends.size() && (parities[even] != 0 || sentAt[even] < 4096 + blockSize))
            ++even;
        ASSERT_LT(even + 1, sends.size());
        const std::size_t band1k = 36;
        for (int bank : {0, 2}) {
            const auto first = sends[even].begin() + bank * 64;
            const auto loudest = std::max_element(first, first + 64);
            EXPECT_EQ(static_cast<std::size_t>(loudest - first), band1k) << "bank " << bank;
            EXPECT_NEAR(*loudest, 1.0 - 6.02 / 90.0, 0.02) << "bank " << bank;
        }
        for (int bank : {1, 3}) {
            const auto first = sends[even + 1].begin() + bank * 64;
            EXPECT_EQ(*std::max_element(first, first + 64), 0.0) << "bank " << bank;
        }
        p->setActive(false);
        p->terminate();
    }
}

}  // namespace
