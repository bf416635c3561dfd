// The per-sample and per-frame paths of the pitch analysis allocate nothing once prepared.

#include "pitch/CorrectionPolicy.h"
#include "pitch/DetectorGate.h"
#include "pitch/Fft.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/HumNotch.h"
#include "pitch/KeyDetector.h"
#include "pitch/NoteTracker.h"
#include "pitch/NumericHelpers.h"
#include "pitch/PitchDetector.h"
#include "AllocationCounter.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <complex>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using tessivane::testing::ScopedAllocationCounter;

TEST(Realtime, AnalysisPathsDoNotAllocate)
{
    ScopedFlushDenormals ftz;
    constexpr double rate = 48000.0;
    testsupport::VoiceParams p;
    p.f0 = 180.0;
    p.vibratoHz = 5.0;
    p.vibratoCents = 40.0;
    const std::vector<float> x = testsupport::voice(p, 48000);

    PitchDetector studio;
    PitchDetector live;
    ASSERT_TRUE(studio.prepare(rate, 50.0f, 1000.0f, 0));
    ASSERT_TRUE(live.prepare(rate, 50.0f, 1000.0f, 1));
    live.setOnsetOption(true);
    DetectorGate gate;
    gate.prepare(rate);
    gate.setParams(1, -48.0f, 3.0f, 80.0f, 100.0f);
    HumNotch hum;
    hum.prepare(rate);
    KeyDetector keys;
    NoteTracker tracker;
    devodovaravoz::NaturalCorrectionPolicy natural;
    devodovaravoz::SuperTuneCorrectionPolicy superTune;
    FftTables tables;
    ASSERT_TRUE(tables.prepare(
        2048, FftTables::TwiddlePrecision::Single, FftTables::InverseScale::DivideBySize));
    std::vector<std::complex<float>> buffer(2048);
    const ButterworthSections lowpass = butterworthLowpass(6500.0, rate);
    ButterworthState lowpassState{};
    PolicyInput input;
    PolicyResult result;

    ScopedAllocationCounter counter;
    std::uint64_t clock = 0;
    float sink = 0.0f;
    for (float v : x) {
        ++clock;
        gate.process(v);
        hum.push(v);
        sink += cascadeStep(lowpass, lowpassState, v);
        live.push(v);
        if (studio.push(v)) {
            const PitchEstimate& e = studio.estimate();
            sink += static_cast<float>(hum.isHum(e.hz)) + live.quickPitch() + gate.levelDb();
            keys.update(e.midiPitch, e.confidence, 0.008f);
            tracker.update(e.midiPitch, e.confidence, 0xAB5, input.settings, clock, rate);
            input.estimate = e;
            input.clock = clock;
            natural.process(result, input);
            superTune.process(result, input);
            natural.setScale(input.keyScale);
            fft(tables, buffer.data(), false);
            fft(tables, buffer.data(), true);
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

} // namespace
} // namespace morvaskelde::vudozizudiru
