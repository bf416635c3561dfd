#include "pitch/BandAnalyzer.h"

#include "pitch/Fft.h"
#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

// Runs a band analyser as the shifter does: both channels pushed per sample, and once per hop
// a frame with the power of the Hann-windowed newest N samples summed over both channels.
struct BandRun {
    BandRun(double rate, std::size_t n) : rate(rate), n(n), history(n, 0.0f), spectrum(n) {
        bands.prepare(rate, n, n / 8);
        tables.prepare(n, FftTables::InverseScale::DivideBySize);
        power.assign(n / 2 + 1, 0.0f);
    }

    void feed(std::span<const float> x, float pitchHz, bool shifting) {
        for (float v : x) {
            bands.push(v, v);
            history[position] = v;
            position = (position + 1) % n;
            if (++samples % (n / 8) != 0) {
                continue;
            }
            for (std::size_t i = 0; i < n; ++i) {
                const double w =
                    0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
                spectrum[i] = {static_cast<float>(history[(position + i) % n] * w), 0.0f};
            }
            fft(tables, spectrum.data(), false);
            for (std::size_t k = 0; k < power.size(); ++k) {
                power[k] = 2.0f * std::norm(spectrum[k]);
            }
            bands.frame(power, pitchHz, shifting);
        }
    }

    float maskAt(double hz) const {
        const auto k = static_cast<std::size_t>(std::lround(hz * static_cast<double>(n) / rate));
        return bands.mask()[std::min(k, bands.mask().size() - 1)];
    }

    float largestMaskBelow(double hz) const {
        float m = 0.0f;
        for (std::size_t k = 0; static_cast<double>(k) * rate / static_cast<double>(n) < hz; ++k) {
            m = std::max(m, bands.mask()[k]);
        }
        return m;
    }

    double rate;
    std::size_t n;
    BandAnalyzer bands;
    FftTables tables;
    std::vector<float> history;
    std::vector<std::complex<float>> spectrum;
    std::vector<float> power;
    std::size_t position = 0;
    std::size_t samples = 0;
};

// The analyser fed as the shifter feeds it, in stereo, over a sung phrase with breathy and
// noisy stretches, a level swell, a quieter right channel differing from the left, a few
// non-finite samples and a stretch of near-silence; the pitch reported moves between notes,
// none and values that send the periodicity search an octave down. Hashes mask, masked
// fraction and activity of every frame (FNV-1a over their bytes).
// With `viaTwin` the hashed analyser takes a leader analyser as its twin: the leader is fed
// the same samples except for a stretch in the middle (a louder left channel), so that it
// first agrees, then differs, then (once that stretch has left its history) agrees again.
std::uint64_t stereoMaskHash(double rate, std::size_t n, bool viaTwin = false) {
    const SungNote notes[] = {{220.0, 0.35, Vowel::A, 0.0},
                              {330.0, 0.3, Vowel::E, 0.0},
                              {150.0, 0.35, Vowel::O, 0.0},
                              {440.0, 0.3, Vowel::I, 0.0}};
    PhraseParams phrase;
    phrase.sampleRate = rate;
    std::vector<float> left = sungPhrase(notes, phrase);
    const std::vector<float> breathL = whiteNoise(left.size(), 0.05f, 7);
    const std::vector<float> breathR = whiteNoise(left.size(), 0.03f, 11);
    std::vector<float> right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        const double breath = (t > 0.3 && t < 0.4) || t > 1.1 ? 1.0 : 0.1;
        const double swell = 0.2 + 0.8 * std::min(1.0, t / 0.8);
        const double quiet = t > 0.9 && t < 1.0 ? 1e-30 : 1.0;
        left[i] = static_cast<float>((left[i] + breathL[i] * breath) * swell * quiet);
        right[i] = static_cast<float>((0.4 * left[i] + 0.3 * breathR[i] * breath * swell) * quiet);
    }
    for (std::size_t i = left.size() / 3; i < left.size() / 3 + 40; i += 13) {
        left[i] = std::numeric_limits<float>::quiet_NaN();
        right[i + 1] = -std::numeric_limits<float>::infinity();
    }

    BandAnalyzer bands;
    bands.prepare(rate, n, n / 8);
    BandAnalyzer leader;
    leader.prepare(rate, n, n / 8);
    FftTables tables;
    tables.prepare(n, FftTables::InverseScale::DivideBySize);
    std::vector<float> historyL(n, 0.0f);
    std::vector<float> historyR(n, 0.0f);
    std::vector<std::complex<float>> spectrumL(n);
    std::vector<std::complex<float>> spectrumR(n);
    std::vector<float> power(n / 2 + 1);
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto mix = [&h](const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) {
            h = (h ^ bytes[i]) * 0x100000001b3ull;
        }
    };
    std::size_t position = 0;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (viaTwin) {
            const bool differs = i > left.size() / 2 && i < left.size() / 2 + left.size() / 10;
            leader.push(differs ? 1.5f * left[i] : left[i], right[i]);
        }
        bands.push(left[i], right[i]);
        historyL[position] = std::isfinite(left[i]) ? left[i] : 0.0f;
        historyR[position] = std::isfinite(right[i]) ? right[i] : 0.0f;
        position = (position + 1) % n;
        if ((i + 1) % (n / 8) != 0) {
            continue;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double w =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n));
            spectrumL[k] = {static_cast<float>(historyL[(position + k) % n] * w), 0.0f};
            spectrumR[k] = {static_cast<float>(historyR[(position + k) % n] * w), 0.0f};
        }
        fft(tables, spectrumL.data(), false);
        fft(tables, spectrumR.data(), false);
        for (std::size_t k = 0; k < power.size(); ++k) {
            power[k] = std::norm(spectrumL[k]) + std::norm(spectrumR[k]);
        }
        const double t = static_cast<double>(i) / rate;
        const float pitch = t < 0.35 ? 220.0f : t < 0.65 ? 330.0f : t < 1.0 ? 150.0f : t < 1.1 ? 0.0f : 440.0f;
        if (viaTwin) {
            leader.frame(power, pitch, true);
        }
        bands.frame(power, pitch, true, viaTwin ? &leader : nullptr);
        mix(bands.mask().data(), bands.mask().size() * sizeof(float));
        const float fraction = bands.maskedFraction();
        mix(&fraction, sizeof(fraction));
        const std::uint8_t active = bands.active() ? 1 : 0;
        mix(&active, 1);
    }
    return h;
}

class BandAnalyzerTest : public ::testing::Test {
    ScopedFlushDenormals ftz;
};

TEST_F(BandAnalyzerTest, SustainedVowelIsNeverBypassed) {
    for (double rate : {44100.0, 48000.0}) {
        VoiceParams p;
        p.f0 = 200.0;
        p.sampleRate = rate;
        p.vowel = Vowel::I;  // strong formants above 2 kHz
        BandRun run(rate, 2048);
        run.feed(voice(p, samplesFor(0.3, rate)), 200.0f, true);
        EXPECT_FALSE(run.bands.active()) << rate;
        EXPECT_EQ(run.bands.maskedFraction(), 0.0f);
        EXPECT_EQ(run.largestMaskBelow(rate / 2.0), 0.0f);
    }
}

TEST_F(BandAnalyzerTest, NoiseBypassesAboveTheFadeIn) {
    // White noise with a pitch reported: aperiodic and flat, so the bands above 1400 Hz are
    // bypassed, fully from 2250 Hz; nothing below 1400 Hz. Same at 16 kHz, where only three
    // bands fit below the Nyquist frequency.
    for (double rate : {16000.0, 48000.0, 96000.0}) {
        const std::size_t n = rate > 50000.0 ? 4096 : 2048;
        BandRun run(rate, n);
        run.feed(whiteNoise(samplesFor(0.2, rate), 0.1f, 3), 200.0f, true);
        EXPECT_TRUE(run.bands.active());
        EXPECT_EQ(run.largestMaskBelow(1400.0), 0.0f) << rate;
        EXPECT_NEAR(run.maskAt(1825.0), 0.5f, 0.1f) << rate;
        for (double hz : {2300.0, 4000.0, 7000.0}) {
            EXPECT_GT(run.maskAt(hz), 0.9f) << hz << " Hz at " << rate;
        }
        EXPECT_GT(run.bands.maskedFraction(), 0.75f);
    }
}

TEST_F(BandAnalyzerTest, WithoutAPitchOnlyHighNoiseIsBypassed) {
    // Without a usable pitch, at least 40 % (fully 60 %) of the energy must lie above 1400 Hz.
    constexpr double rate = 48000.0;
    const std::vector<float> noise = whiteNoise(samplesFor(0.2, rate), 0.1f, 5);
    std::vector<float> dull(noise.size());
    float state = 0.0f;
    for (std::size_t i = 0; i < noise.size(); ++i) {
        state += (noise[i] - state) * 0.05f;  // one-pole low-pass at about 390 Hz
        dull[i] = state;
    }
    for (float pitch : {0.0f, 1200.0f}) {
        BandRun bright(rate, 2048);
        bright.feed(noise, pitch, true);
        EXPECT_GT(bright.maskAt(4000.0), 0.9f) << pitch;

        BandRun low(rate, 2048);
        low.feed(dull, pitch, true);
        EXPECT_FALSE(low.bands.active()) << pitch;
    }
    // With a pitch the energy rule does not apply: the same dull noise is bypassed above
    // 1400 Hz.
    BandRun pitched(rate, 2048);
    pitched.feed(dull, 200.0f, true);
    EXPECT_GT(pitched.maskAt(4000.0), 0.5f);
}

TEST_F(BandAnalyzerTest, NothingIsBypassedWhileTheFrameIsNotShifted) {
    constexpr double rate = 48000.0;
    BandRun run(rate, 2048);
    run.feed(whiteNoise(samplesFor(0.2, rate), 0.1f, 3), 200.0f, true);
    ASSERT_TRUE(run.bands.active());
    run.feed(whiteNoise(static_cast<std::size_t>(256), 0.1f, 4), 200.0f, false);
    EXPECT_FALSE(run.bands.active());
    EXPECT_EQ(run.largestMaskBelow(rate / 2.0), 0.0f);
    EXPECT_EQ(run.bands.maskedFraction(), 0.0f);
}

TEST_F(BandAnalyzerTest, NonFiniteInputAndPowersAreTreatedAsSilence) {
    constexpr double rate = 48000.0;
    BandRun run(rate, 2048);
    std::vector<float> x = whiteNoise(samplesFor(0.1, rate), 0.1f, 3);
    for (std::size_t i = 0; i < x.size(); i += 97) {
        x[i] = (i % 2 == 0) ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    }
    run.feed(x, 200.0f, true);
    for (float m : run.bands.mask()) {
        ASSERT_TRUE(std::isfinite(m));
    }
    std::vector<float> power(1025, std::numeric_limits<float>::quiet_NaN());
    run.bands.frame(power, 200.0f, true);
    EXPECT_FALSE(run.bands.active());
    EXPECT_EQ(run.bands.maskedFraction(), 0.0f);
}

// The high-pass of both channels in two lanes, the history read from the ring in its two
// contiguous parts and the periodicity's sums in two lanes keep the mask bit for bit: the
// hashes are those of the analyser before those changes (each channel's high-pass and the
// sums scalar, the history copied sample by sample).
TEST_F(BandAnalyzerTest, StereoMaskIsHeldBitForBit) {
    struct Case {
        double rate;
        std::size_t n;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {44100.0, 1024, 0xea2d5de360624cebull},
        {48000.0, 512, 0x65ab76114f8bfbc4ull},
        {48000.0, 2048, 0x3ae536970f2da23cull},
        {96000.0, 4096, 0x5549a219ca3b4d37ull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stereoMaskHash(c.rate, c.n), c.expected) << c.rate << " Hz, N " << c.n;
        // Taking a twin's periodicity where it read the same history changes nothing.
        EXPECT_EQ(stereoMaskHash(c.rate, c.n, true), c.expected) << c.rate << " Hz, N " << c.n << ", with a twin";
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
