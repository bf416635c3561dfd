// The per-sample and per-frame paths of the pitch analysis and of the shifter allocate nothing
// (neither through operator new nor in a C library, the transforms' included) and take no lock
// once prepared.

#include "pitch/CorrectionEngine.h"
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
#include "LockCounter.h"
#include "MallocCounter.h"
#include "pitch/tests/support/CorrectionRun.h"
#include "pitch/tests/support/OwnerDrive.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter;
using morvaskelde::vudozizudiru::test_support::ScopedLockCounter;
using morvaskelde::vudozizudiru::test_support::ScopedMallocCounter;

// Counts what an audio-thread path must not do: allocate (operator new, or the C library's
// heap calls directly) or lock.
class AudioThreadCounters {
public:
    // Sums operator-new calls and direct C library heap calls, which are counted separately. A
    // path that allocates through malloc without going through new is still caught.
    std::size_t allocations() const { return news.allocations() + mallocs.allocations(); }
    std::size_t locks() const { return lockCounter.locks(); }

private:
    // Each counter counts from its own construction. Building an AudioThreadCounters therefore
    // marks the point after which nothing may allocate or lock.
    ScopedAllocationCounter news;
    ScopedMallocCounter mallocs;
    ScopedLockCounter lockCounter;
};

// A sung voice at f0 with a 5 Hz vibrato of +-cents.
std::vector<float> vibratoVoice(double f0, double cents, std::size_t count) {
    test_support::VoiceParams p;
    p.f0 = f0;
    p.vibratoHz = 5.0;
    p.vibratoCents = cents;
    return test_support::voice(p, count);
}

// Runs every analysis component and the FFT routines once per detector frame. All preparation
// happens before the counters exist.
TEST(Realtime, AnalysisPathsDoNotAllocate) {
    ScopedFlushDenormals ftz;
    constexpr double rate = 48000.0;
    // One second of a 180 Hz voice with a 5 Hz, ±40-cent vibrato, so the estimate keeps changing
    // and the update paths do real work.
    const std::vector<float> x = vibratoVoice(180.0, 40.0, 48000);

    PitchDetector studio;
    PitchDetector live;
    // The two detectors differ only in the last prepare argument, and live also has the onset
    // option on, so both configurations run their push paths.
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
    // 2048-point tables. The real transform yields 2048 / 2 + 1 = 1025 bins, hence the size of
    // bins.
    ASSERT_TRUE(tables.prepare(2048, FftTables::InverseScale::DivideBySize));
    AlignedVector<std::complex<float>> buffer(2048);
    AlignedVector<std::complex<float>> bins(1025);
    AlignedVector<float> real(2048);
    // One float longer than a transform, so data() + 1 still holds 2048 floats but starts one
    // float past the vector's start. The real transforms are also run on that offset start, not
    // only on the AlignedVector buffers.
    std::vector<float> unaligned(2049);
    const ButterworthSections lowpass = butterworthLowpass(6500.0, rate);
    ButterworthState lowpassState{};
    PolicyInput input;
    PolicyResult result;

    // Counting starts only here, so the vectors, tables and prepare calls above may allocate
    // freely.
    AudioThreadCounters counter;
    std::uint64_t clock = 0;
    // Every result is folded into sink and checked for finiteness, so the calls have an observable
    // effect and a NaN reaching an output fails the test.
    float sink = 0.0f;
    for (float v : x) {
        ++clock;
        gate.process(v);
        hum.push(v);
        sink += cascadeStep(lowpass, lowpassState, v);
        live.push(v);
        // push returns true only when a new estimate is ready. The per-frame work (key, tracker,
        // policies, transforms) runs once per frame, not per sample.
        if (studio.push(v)) {
            const PitchEstimate& e = studio.estimate();
            sink += static_cast<float>(hum.isHum(e.hz)) + live.quickPitch() + gate.levelDb();
            keys.update(e.midiPitch, e.confidence, 0.008f);
            // 0xAB5 is the C major mask, as ScaleMasksTest checks with scaleMask(1, 0).
            tracker.update(e.midiPitch, e.confidence, 0xAB5, input.settings, clock, rate);
            input.estimate = e;
            input.clock = clock;
            natural.process(result, input);
            superTune.process(result, input);
            natural.setScale(input.keyScale);
            // Forward and inverse complex and real transforms, each on memory allocated before
            // counting began.
            fft(tables, buffer.data(), false);
            fft(tables, buffer.data(), true);
            forwardReal(tables, real.data(), bins.data());
            inverseReal(tables, bins.data(), real.data());
            forwardReal(tables, unaligned.data() + 1, bins.data());
            inverseReal(tables, bins.data(), unaligned.data() + 1);
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(counter.locks(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
}

// Three shifters per profile: a correction shifter and an up and a down octave voice that share
// its analysis.
TEST(Realtime, ShifterPathsDoNotAllocate) {
    // Every path of a correction shifter and two octave voices: harmonic and bin envelopes,
    // transposition with formant shift, noisy-band bypass (a noise burst), the wavetables of
    // the live profiles, the octave mode, a reset, and hostile samples.
    ScopedFlushDenormals ftz;
    constexpr double rate = 48000.0;
    std::vector<float> x = vibratoVoice(160.0, 40.0, 24000);
    const std::vector<float> burst = test_support::whiteNoise(4800, 0.05f, 2);
    for (std::size_t i = 0; i < burst.size(); ++i) {
        // A 4800-sample noise burst over samples 9600 to 14399 drives the noisy-band bypass.
        x[9600 + i] += burst[i];
    }
    // A NaN and a huge sample test that hostile input takes no allocating path.
    x[20000] = std::numeric_limits<float>::quiet_NaN();
    x[20001] = 1e30f;
    // Profiles 0, 1 and 2 each build fresh shifters, so each profile's prepared state is checked
    // from the start.
    for (int profile : {0, 1, 2}) {
        VocoderPitchShifter correction;
        VocoderPitchShifter up;
        VocoderPitchShifter down;
        ASSERT_TRUE(test_support::prepareForProfile(correction, profile, rate));
        ASSERT_TRUE(test_support::prepareForProfile(up, profile, rate));
        ASSERT_TRUE(test_support::prepareForProfile(down, profile, rate));
        // The octave voices are wired to the correction shifter, and the correction shifter is
        // told they are active, before counting starts.
        test_support::setUpOctaveVoice(up, correction);
        test_support::setUpOctaveVoice(down, correction);
        correction.setOctaveVoicesActive(1);
        test_support::CorrectionState state;
        state.detectedHz = 160.0f;
        state.tunePitchSemitones = 3.0f;
        state.formantSemitones = 2.0f;

        AudioThreadCounters counter;
        float sink = 0.0f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            // Halfway through the burst, the octave mode turns on and the shift changes from a
            // 3-semitone transposition to a 250-cent correction.
            if (i == 14000) {
                correction.setOctaveMode(1);
                state.tunePitchSemitones = 0.0f;
                state.correctionCents = 250.0f;
            }
            if (i == 18000) {
                // A reset in the middle of the stream must reuse the prepared buffers.
                correction.reset();
            }
            float left = 0.0f;
            float right = 0.0f;
            test_support::correctionSample(correction, state, x[i], x[i], left, right);
            sink += left + right;
            // Both octave voices get the same input sample as the correction shifter, in the same
            // order, once per sample.
            test_support::octaveSample(up, 160.0f, 2.0f, 1.0f, 1450.0f, x[i], x[i], left, right);
            sink += left + right;
            test_support::octaveSample(down, 160.0f, 2.0f, 1.0f, -950.0f, x[i], x[i], left, right);
            sink += left + right;
        }
        EXPECT_EQ(counter.allocations(), 0u) << profile;
        EXPECT_EQ(counter.locks(), 0u) << profile;
        EXPECT_TRUE(std::isfinite(sink));
    }
}

// Each profile and both correction modes run through a full CorrectionEngine. Settings are applied
// once before prepare and changed mid-stream afterwards.
TEST(Realtime, CorrectionUnitDoesNotAllocate) {
    // Both characters in every profile through what a session does on the audio thread:
    // settings changes (scale, mode, Tune Pitch with a formant shift, vibrato, aggressive
    // onset), the octave-voice flag, suspend, hostile samples, unvoiced gaps and the gate
    // closing on a quiet tail.
    ScopedFlushDenormals ftz;
    constexpr double rate = 48000.0;
    std::vector<float> x = vibratoVoice(200.0, 60.0, 48000);
    // A 3000-sample silent gap (62.5 ms at 48 kHz) makes the analysis go unvoiced.
    std::fill(x.begin() + 12000, x.begin() + 15000, 0.0f);
    x[20000] = std::numeric_limits<float>::quiet_NaN();
    x[20001] = -std::numeric_limits<float>::infinity();
    x[20002] = 12.0f;
    // From sample 36000 the input is scaled by 0.001, which is -60 dB, giving the quiet tail on
    // which the gate closes.
    for (std::size_t i = 36000; i < x.size(); ++i) {
        x[i] *= 0.001f;
    }
    for (int profile : {0, 1, 2}) {
        for (std::uint8_t mode : {kModeNatural, kModeSuperTune}) {
            CorrectionEngine unit;
            CorrectionSettings s = test_support::defaultCorrectionSettings(mode);
            unit.applySettings(s);
            ASSERT_TRUE(unit.prepare(test_support::setupForProfile(profile, rate)));

            AudioThreadCounters counter;
            CorrectionOutput out;
            CorrectionStatus status;
            float sink = 0.0f;
            for (std::size_t i = 0; i < x.size(); ++i) {
                // Scale, key, vibrato, aggression and onset change together at sample 8000, so the
                // settings path runs after prepare.
                if (i == 8000) {
                    s.scale = kScaleMajor;
                    s.noteMask = noteMaskFor(kScaleMajor, 2, false, 0, 0);
                    s.key = 2;
                    s.vibratoDepthCents = 30.0f;
                    s.aggression = 0.5f;
                    s.aggressiveOnset = 1;
                    unit.applySettings(s);
                }
                if (i == 16000) {
                    s.tunePitchSemitones = 5.0f;
                    s.formantSemitones = -3.0f;
                    unit.applySettings(s);
                }
                // At sample 24000 the mode flips to the other character, so each run covers both
                // policies.
                if (i == 24000) {
                    s.mode = mode == kModeNatural ? kModeSuperTune : kModeNatural;
                    s.tunePitchSemitones = 0.0f;
                    unit.applySettings(s);
                }
                // Octave voices are on for samples 10000 to 29999 and are set every sample,
                // covering both transitions.
                unit.shifter().setOctaveVoicesActive(i >= 10000 && i < 30000 ? 1 : 0);
                // The right input is the left scaled by -0.5. The last argument is true for
                // samples 28000 to 29999.
                unit.processSample(out, x[i], -0.5f * x[i], i >= 28000 && i < 30000);
                unit.getStatus(status);
                // Status, last frequency and the analyzer's f0 are read every sample, so these
                // getters are also on the counted path.
                sink += out.wetLeft + out.wetRight + out.wetAmount + status.totalCents + unit.lastHz() +
                        unit.analyzer().harmonicF0();
            }
            EXPECT_EQ(counter.allocations(), 0u) << profile << " " << int(mode);
            EXPECT_EQ(counter.locks(), 0u) << profile << " " << int(mode);
            EXPECT_TRUE(std::isfinite(sink));
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
