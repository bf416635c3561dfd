// The per-sample and per-frame paths of the pitch analysis and of the shifter allocate nothing
// once prepared.

#include "pitch/CorrectionPolicy.h"
#include "pitch/DetectorGate.h"
#include "pitch/Fft.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/HumNotch.h"
#include "pitch/KeyDetector.h"
#include "pitch/NoteTracker.h"
#include "pitch/NumericHelpers.h"
#include "pitch/PitchDetector.h"
#include "pitch/VocoderPitchShifter.h"
#include "AllocationCounter.h"
#include "pitch/tests/support/OwnerDrive.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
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

TEST(Realtime, ShifterPathsDoNotAllocate)
{
    // Every path of a correction shifter and two octave voices: harmonic and bin envelopes,
    // transposition with formant shift, noisy-band bypass (a noise burst), the wavetables of
    // the live profiles, the octave mode, a reset, and hostile samples.
    ScopedFlushDenormals ftz;
    constexpr double rate = 48000.0;
    testsupport::VoiceParams p;
    p.f0 = 160.0;
    p.vibratoHz = 5.0;
    p.vibratoCents = 40.0;
    std::vector<float> x = testsupport::voice(p, 24000);
    const std::vector<float> burst = testsupport::whiteNoise(4800, 0.05f, 2);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        x[9600 + i] += burst[i];
    }
    x[20000] = std::numeric_limits<float>::quiet_NaN();
    x[20001] = 1e30f;
    for (int profile : {0, 1, 2}) {
        VocoderPitchShifter correction;
        VocoderPitchShifter up;
        VocoderPitchShifter down;
        ASSERT_TRUE(testsupport::prepareForProfile(correction, profile, rate));
        ASSERT_TRUE(testsupport::prepareForProfile(up, profile, rate));
        ASSERT_TRUE(testsupport::prepareForProfile(down, profile, rate));
        testsupport::setUpOctaveVoice(up, correction);
        testsupport::setUpOctaveVoice(down, correction);
        correction.setOctaveVoicesActive(1);
        testsupport::CorrectionState state;
        state.detectedHz = 160.0f;
        state.tunePitchSemitones = 3.0f;
        state.formantSemitones = 2.0f;

        ScopedAllocationCounter counter;
        float sink = 0.0f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (i == 14000) {
                correction.setOctaveMode(1);
                state.tunePitchSemitones = 0.0f;
                state.correctionCents = 250.0f;
            }
            if (i == 18000) {
                correction.reset();
            }
            float left = 0.0f;
            float right = 0.0f;
            testsupport::correctionSample(correction, state, x[i], x[i], left, right);
            sink += left + right;
            testsupport::octaveSample(up, 160.0f, 2.0f, 1.0f, 1450.0f, x[i], x[i], left, right);
            sink += left + right;
            testsupport::octaveSample(down, 160.0f, 2.0f, 1.0f, -950.0f, x[i], x[i], left, right);
            sink += left + right;
        }
        EXPECT_EQ(counter.allocations(), 0u) << profile;
        EXPECT_TRUE(std::isfinite(sink));
    }
}

} // namespace
} // namespace morvaskelde::vudozizudiru
