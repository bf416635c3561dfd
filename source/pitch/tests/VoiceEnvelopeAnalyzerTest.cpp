#include "pitch/VoiceEnvelopeAnalyzer.h"

#include "pitch/Fft.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"
#include "pitch/tests/support/EnvelopeEstimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kNepersToDb = 8.6858896f;  // 20 / ln 10

// Feeds an analyser as its shifter does: every sample pushed, and once per hop (N/8) an
// analysis, with the Hann-windowed spectra of the newest N samples when `withSpectra`.
class AnalyserRun {
public:
    AnalyserRun(VoiceEnvelopeAnalyzer& analysed, std::size_t size, bool spectra)
        : analyser(analysed), fftSize(size), withSpectra(spectra), history(size, 0.0f), spectrum(size) {
        tables.prepare(size, FftTables::InverseScale::DivideBySize);
    }

    // Returns the input time in seconds at which `until` first held after a frame (or -1).
    template <typename Condition>
    double feed(std::span<const float> x, double rate, Condition until) {
        for (float v : x) {
            analyser.push(v);
            history[position] = v;
            position = (position + 1) % fftSize;
            ++samples;
            if (samples % (fftSize / 8) != 0) {
                continue;
            }
            if (withSpectra) {
                for (std::size_t i = 0; i < fftSize; ++i) {
                    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                          static_cast<double>(fftSize));
                    spectrum[i] = {static_cast<float>(history[(position + i) % fftSize] * w), 0.0f};
                }
                fft(tables, spectrum.data(), false);
                analyser.analyse(spectrum.data(), spectrum.data());
            } else {
                analyser.analyse(nullptr, nullptr);
            }
            if (until()) {
                return static_cast<double>(samples) / rate;
            }
        }
        return -1.0;
    }

    void feed(std::span<const float> x, double rate) {
        feed(x, rate, [] { return false; });
    }

private:
    VoiceEnvelopeAnalyzer& analyser;
    std::size_t fftSize;
    bool withSpectra;
    std::vector<float> history;
    std::vector<std::complex<float>> spectrum;
    FftTables tables;
    std::size_t position = 0;
    std::size_t samples = 0;
};

class VoiceEnvelopeAnalyzerTest : public ::testing::Test {
    ScopedFlushDenormals ftz;
};

TEST_F(VoiceEnvelopeAnalyzerTest, PrepareRefusesUnsupportedSizesAndRates) {
    const struct {
        std::size_t n;
        double rate;
        bool ok;
    } cases[] = {
        {128, 16000.0, true},    {2048, 48000.0, true},  {16384, 192000.0, true},
        {64, 48000.0, false},    {1000, 48000.0, false}, {2048, 15999.0, false},
        {2048, 192001.0, false}, {2048, kNaN, false},    {2048, std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : cases) {
        VoiceEnvelopeAnalyzer a;
        EXPECT_EQ(a.prepare(c.n, c.rate), c.ok) << c.n << " points at " << c.rate;
        EXPECT_EQ(a.fftSize(), c.ok ? c.n : 0u);
    }
}

TEST_F(VoiceEnvelopeAnalyzerTest, HarmonicAnalysisFindsThePitchAndTheVowelEnvelope) {
    // The harmonic envelope agrees with an independent estimate of the voice's envelope
    // between 200 Hz and the highest analysed harmonic.
    const struct {
        double rate;
        double f0;
        Vowel vowel;
    } cases[] = {
        {48000.0, 120.0, Vowel::A},
        {44100.0, 180.0, Vowel::I},
        {96000.0, 240.0, Vowel::U},
        {16000.0, 150.0, Vowel::O},
    };
    for (const auto& c : cases) {
        VoiceParams p;
        p.f0 = c.f0;
        p.sampleRate = c.rate;
        p.vowel = c.vowel;
        const std::vector<float> x = voice(p, samplesFor(0.5, c.rate));
        VoiceEnvelopeAnalyzer a;
        ASSERT_TRUE(a.prepare(2048, c.rate));
        a.setRequest(1, 0, 1);
        AnalyserRun(a, 2048, false).feed(x, c.rate);

        ASSERT_TRUE(a.harmonicReady());
        EXPECT_EQ(a.harmonicVoiced(), 1.0f);
        EXPECT_LT(std::fabs(centsBetween(a.harmonicF0(), c.f0)), 10.0) << c.f0;
        EXPECT_GT(a.boostAllowance(), 0.9f);

        const SpectralEnvelope reference = spectralEnvelope(x, c.rate, c.f0);
        const float slope = a.harmonicSlope();
        const double ownRef = kNepersToDb * a.harmonicEnvelopeAt(1000.0f, slope);
        const double refRef = reference.levelAt(1000.0);
        for (double hz = 200.0; hz < std::min(2800.0, static_cast<double>(a.harmonicTop())); hz += 100.0) {
            const double own = kNepersToDb * a.harmonicEnvelopeAt(static_cast<float>(hz), slope) - ownRef;
            EXPECT_NEAR(own, reference.levelAt(hz) - refRef, 4.0) << hz << " Hz, f0 " << c.f0 << " at " << c.rate;
        }
    }
}

TEST_F(VoiceEnvelopeAnalyzerTest, PureToneGetsNoBoostAndNoiseIsUnvoiced) {
    constexpr double rate = 48000.0;
    VoiceEnvelopeAnalyzer tone;
    ASSERT_TRUE(tone.prepare(2048, rate));
    tone.setRequest(1, 0, 1);
    AnalyserRun(tone, 2048, false).feed(sine(440.0, rate, samplesFor(0.3, rate)), rate);
    EXPECT_EQ(tone.harmonicVoiced(), 1.0f);
    EXPECT_LT(tone.boostAllowance(), 0.05f);

    VoiceEnvelopeAnalyzer noise;
    ASSERT_TRUE(noise.prepare(2048, rate));
    noise.setRequest(1, 0, 1);
    AnalyserRun(noise, 2048, false).feed(whiteNoise(samplesFor(0.3, rate), 0.1f, 7), rate);
    EXPECT_TRUE(noise.harmonicReady());
    EXPECT_EQ(noise.harmonicVoiced(), 0.0f);
    EXPECT_EQ(noise.harmonicF0(), 0.0f);
}

TEST_F(VoiceEnvelopeAnalyzerTest, AHintThatCorrelatesIsTakenAsThePitch) {
    constexpr double rate = 48000.0;
    VoiceParams p;
    p.f0 = 200.0;
    const std::vector<float> x = voice(p, samplesFor(0.3, rate));
    const struct {
        float hint;
        bool taken;
    } cases[] = {{200.6f, true}, {270.0f, false}, {900.0f, false}};
    for (const auto& c : cases) {
        VoiceEnvelopeAnalyzer a;
        ASSERT_TRUE(a.prepare(2048, rate));
        a.setRequest(1, 0, 1);
        a.setPitchHint(c.hint);
        AnalyserRun(a, 2048, false).feed(x, rate);
        if (c.taken) {
            EXPECT_EQ(a.harmonicF0(), c.hint);
        } else {
            EXPECT_LT(std::fabs(centsBetween(a.harmonicF0(), 200.0)), 10.0) << c.hint;
        }
    }
}

TEST_F(VoiceEnvelopeAnalyzerTest, FindsTheFundamentalUpToTheTopOfTheVoiceRange) {
    // Voices up to 1000 Hz, with no hint and with their own pitch as the hint: the fundamental,
    // not the octave below (which repeats as well).
    constexpr double rate = 48000.0;
    for (double f0 : {880.0, 1000.0}) {
        for (bool hinted : {false, true}) {
            VoiceParams p;
            p.f0 = f0;
            const std::vector<float> x = voice(p, samplesFor(0.3, rate));
            VoiceEnvelopeAnalyzer a;
            ASSERT_TRUE(a.prepare(256, rate));
            a.setRequest(1, 0, 1);
            a.setPitchHint(hinted ? static_cast<float>(f0) : 0.0f);
            AnalyserRun(a, 256, false).feed(x, rate);
            EXPECT_LT(std::fabs(centsBetween(a.harmonicF0(), f0)), 10.0)
                << f0 << " Hz, hint " << hinted << ": " << a.harmonicF0();
        }
    }
}

TEST_F(VoiceEnvelopeAnalyzerTest, HoldsTheHarmonicEnvelopeAfterTheVoiceStops) {
    // The result stays valid for the hold time (N decimated samples, at least 8 ms) after the
    // last voiced frame, then it is dropped. The energy gate looks at the newest 4 ms and
    // frames come every 8 ms, at a hop boundary: the drop is seen within the hold plus
    // 4 ms + 2 x (8 ms + one hop).
    constexpr double rate = 48000.0;
    VoiceParams p;
    p.f0 = 160.0;
    const std::vector<float> x = voice(p, samplesFor(0.3, rate));
    const std::vector<float> silence(samplesFor(0.2, rate), 0.0f);
    for (std::size_t n : {256u, 2048u}) {
        VoiceEnvelopeAnalyzer a;
        ASSERT_TRUE(a.prepare(n, rate));
        a.setRequest(1, 0, 1);
        AnalyserRun run(a, n, false);
        run.feed(x, rate);
        ASSERT_TRUE(a.harmonicReady());
        const double voiceEnd = 0.3;
        const double dropped = run.feed(silence, rate, [&] { return !a.harmonicReady(); });
        ASSERT_GT(dropped, 0.0) << n;
        const double hold = std::max(0.008, static_cast<double>(n) / rate);
        EXPECT_GE(dropped - voiceEnd, hold) << n;
        const double hop = static_cast<double>(n / 8) / rate;
        EXPECT_LE(dropped - voiceEnd, hold + 0.020 + 2.0 * hop) << n;
    }
}

TEST_F(VoiceEnvelopeAnalyzerTest, RestartingTheRequestsClearsTheHarmonicResult) {
    constexpr double rate = 48000.0;
    VoiceParams p;
    p.f0 = 200.0;
    const std::vector<float> x = voice(p, samplesFor(0.2, rate));
    VoiceEnvelopeAnalyzer a;
    ASSERT_TRUE(a.prepare(2048, rate));
    a.setRequest(1, 0, 1);
    AnalyserRun run(a, 2048, false);
    run.feed(x, rate);
    ASSERT_TRUE(a.harmonicReady());

    a.setRequest(0, 0, 1);  // still enabled: the result stays
    EXPECT_TRUE(a.harmonicReady());
    a.setRequest(0, 0, 0);
    a.setRequest(0, 1, 0);  // restarted from all clear
    EXPECT_FALSE(a.harmonicReady());
    EXPECT_EQ(a.harmonicF0(), 0.0f);
    // A new result needs a new analysis window (23 ms for 200 Hz) of samples.
    const double ready = run.feed(x, rate, [&] { return a.harmonicReady(); });
    EXPECT_GE(ready - 0.2, 0.023);
}

TEST_F(VoiceEnvelopeAnalyzerTest, BinEnvelopeFollowsTheVowelAndIgnoresAPureTone) {
    // Cepstral at N = 2048, linear prediction at N = 256: the envelope of vowel A is higher
    // at its first formants than in the valley below its third one, and a pure tone gives
    // no envelope (every gain 1).
    constexpr double rate = 48000.0;
    VoiceParams p;
    p.f0 = 120.0;
    const std::vector<float> x = voice(p, samplesFor(0.3, rate));
    for (std::size_t n : {256u, 2048u}) {
        const float binHz = static_cast<float>(rate / static_cast<double>(n));
        VoiceEnvelopeAnalyzer a;
        ASSERT_TRUE(a.prepare(n, rate));
        a.setRequest(0, 0, 1);
        a.setFormantRequest(1);
        AnalyserRun(a, n, true).feed(x, rate);
        const float formants = a.binEnvelopeAt(900.0f / binHz);
        const float valley = a.binEnvelopeAt(2000.0f / binHz);
        EXPECT_GT(kNepersToDb * (formants - valley), 15.0f) << n;
        EXPECT_NE(a.binEnvelopeGain(static_cast<std::size_t>(2000.0f / binHz), 900.0f / binHz, 1.0f, 1.0f, true), 1.0f);
    }

    VoiceEnvelopeAnalyzer tone;
    ASSERT_TRUE(tone.prepare(2048, rate));
    tone.setRequest(0, 0, 1);
    tone.setFormantRequest(1);
    AnalyserRun(tone, 2048, true).feed(sine(440.0, rate, samplesFor(0.2, rate)), rate);
    for (std::size_t m : {10u, 19u, 40u}) {
        EXPECT_EQ(tone.binEnvelopeGain(m, 1.5f * static_cast<float>(m), 1.0f, 1.0f, true), 1.0f);
    }
}

TEST_F(VoiceEnvelopeAnalyzerTest, CoarseBinsGiveAnEnvelopeOnlyOnRequest) {
    // At 192 kHz, 512 points are 375 Hz per bin: too coarse to be cepstral-capable, so the
    // envelope is computed and used only while the formant request is set.
    constexpr double rate = 192000.0;
    VoiceParams p;
    p.f0 = 120.0;
    p.sampleRate = rate;
    p.vowel = Vowel::I;  // energy spread over several coarse bins
    const std::vector<float> x = voice(p, samplesFor(0.2, rate));
    for (std::uint8_t request : {0, 1}) {
        VoiceEnvelopeAnalyzer a;
        ASSERT_TRUE(a.prepare(512, rate));
        a.setRequest(0, 0, 1);
        a.setFormantRequest(request);
        AnalyserRun(a, 512, true).feed(x, rate);
        const float gain = a.binEnvelopeGain(6, 2.0f, 1.0f, 1.0f, true);
        if (request != 0) {
            EXPECT_NE(gain, 1.0f);
        } else {
            EXPECT_EQ(gain, 1.0f);
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
