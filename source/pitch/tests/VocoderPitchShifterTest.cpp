// The shifter's setup and timing: FFT size per rate and profile, latency, identity at 0 cents,
// the once-per-hop shift, clamps, settings fallbacks, reset and hostile input.

#include "pitch/VocoderPitchShifter.h"

#include "pitch/FloatEnvironment.h"
#include "pitch/tests/support/OwnerDrive.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The expected FFT sizes for a group of rates: studio by quality, live for low latency, and
// liveSafe for low latency with ultra-low on. The in-between rates (25600, 51200, 102400 Hz) take
// the studio and live sizes of the band above them but the liveSafe size of the band below.
struct SizeRow {
    std::vector<double> rates;
    std::size_t studio[3];  // quality 0, 1, 2
    std::size_t live;
    std::size_t liveSafe;
};

const std::vector<SizeRow>& sizeTable() {
    static const std::vector<SizeRow> rows = {
        {{16000.0, 22050.0, 24000.0}, {512, 1024, 2048}, 128, 128},  {{25600.0}, {1024, 2048, 4096}, 256, 128},
        {{32000.0, 44100.0, 48000.0}, {1024, 2048, 4096}, 256, 256}, {{51200.0}, {2048, 4096, 8192}, 512, 256},
        {{88200.0, 96000.0}, {2048, 4096, 8192}, 512, 512},          {{102400.0}, {4096, 8192, 16384}, 1024, 512},
        {{176400.0, 192000.0}, {4096, 8192, 16384}, 1024, 1024},
    };
    return rows;
}

struct ShifterSetup {
    std::uint8_t quality;
    double rate;
    std::uint8_t lowLatency;
    std::uint8_t ultraLow;
    std::size_t n;
};

// Each of the 13 rates yields five setups, 65 in all: studio qualities 0 to 2, then quality 1 with
// low latency, then quality 1 with low latency and ultra-low.
std::vector<ShifterSetup> everySetup() {
    std::vector<ShifterSetup> setups;
    for (const SizeRow& row : sizeTable()) {
        for (double rate : row.rates) {
            for (std::uint8_t q = 0; q < 3; ++q) {
                setups.push_back({q, rate, 0, 0, row.studio[q]});
            }
            setups.push_back({1, rate, 1, 0, row.live});
            setups.push_back({1, rate, 1, 1, row.liveSafe});
        }
    }
    return setups;
}

// The ScopedFlushDenormals member lives as long as each test, so every test runs under the float
// environment it sets.
class VocoderPitchShifterTest : public ::testing::Test {
    ScopedFlushDenormals ftz;
};

TEST_F(VocoderPitchShifterTest, FftSizeFollowsRateQualityAndProfile) {
    for (const ShifterSetup& s : everySetup()) {
        VocoderPitchShifter shifter;
        ASSERT_TRUE(shifter.prepare(s.quality, s.rate, s.lowLatency, s.ultraLow)) << s.rate;
        EXPECT_EQ(shifter.fftSize(), s.n) << s.rate << " Hz, quality " << int(s.quality) << ", low latency "
                                          << int(s.lowLatency) << ", ultra-low " << int(s.ultraLow);
        // The hop is always an eighth of the FFT size, e.g. 256 for N = 2048.
        EXPECT_EQ(shifter.hopSize(), s.n / 8);
        // The static fftSizeFor must agree with what prepare chooses, so callers can know N
        // without preparing.
        EXPECT_EQ(VocoderPitchShifter::fftSizeFor(s.quality, s.rate, s.lowLatency, s.ultraLow), s.n);
    }
}

// The refused setups are rates just outside 16000 to 192000 Hz, NaN and infinite rates, quality 3,
// and profile flags of 2.
TEST_F(VocoderPitchShifterTest, RefusedSetupsChangeNothing) {
    const struct {
        std::uint8_t quality;
        double rate;
        std::uint8_t lowLatency;
        std::uint8_t ultraLow;
    } refused[] = {
        {1, 15999.0, 0, 0},
        {1, 192001.0, 0, 0},
        {1, std::numeric_limits<double>::quiet_NaN(), 0, 0},
        {1, std::numeric_limits<double>::infinity(), 1, 0},
        {3, 48000.0, 0, 0},
        {1, 48000.0, 2, 0},
        {1, 48000.0, 1, 2},
    };
    const std::vector<float> x = sine(300.0, 48000.0, 8192);
    for (const auto& r : refused) {
        VocoderPitchShifter fresh;
        EXPECT_FALSE(fresh.prepare(r.quality, r.rate, r.lowLatency, r.ultraLow));
        // A fresh shifter that refuses stays unprepared, with fftSize still 0.
        EXPECT_EQ(fresh.fftSize(), 0u);

        // A prepared shifter refusing a new setup keeps running exactly as before.
        VocoderPitchShifter kept;
        VocoderPitchShifter reference;
        ASSERT_TRUE(kept.prepare(1, 48000.0, 0, 0));
        ASSERT_TRUE(reference.prepare(1, 48000.0, 0, 0));
        const CorrectionState state{0.0f, 0.0f, 300.0f};
        // kept and reference are fed the same first 3000 samples, so any change from the refused
        // prepare would show up as a difference in the rest.
        const std::vector<float> before = runCorrection(kept, state, std::span(x).first(3000));
        runCorrection(reference, state, std::span(x).first(3000));
        EXPECT_FALSE(kept.prepare(r.quality, r.rate, r.lowLatency, r.ultraLow));
        // 2048 is the quality-1 studio size at 48 kHz from the table, which shows the earlier
        // setup is still in force.
        EXPECT_EQ(kept.fftSize(), 2048u);
        EXPECT_EQ(runCorrection(kept, state, std::span(x).subspan(3000)),
                  runCorrection(reference, state, std::span(x).subspan(3000)));
    }
}

TEST_F(VocoderPitchShifterTest, UnpreparedShifterWritesSilence) {
    VocoderPitchShifter shifter;
    EXPECT_EQ(shifter.fftSize(), 0u);
    EXPECT_FALSE(shifter.isPrimed());
    for (float v : {0.5f, -1.0f, kNaN}) {
        // Both outputs start at 1.0, so reading 0.0 afterwards proves processSample wrote silence
        // even for NaN input.
        float left = 1.0f;
        float right = 1.0f;
        shifter.processSample(v, v, 700.0f, left, right);
        EXPECT_EQ(left, 0.0f);
        EXPECT_EQ(right, 0.0f);
    }
}

TEST_F(VocoderPitchShifterTest, ImpulseLeavesExactlyNSamplesLaterInEverySetup) {
    // At 0 cents an impulse comes out N samples after it went in, shaped only by the Hann^2
    // overlap-add, which sums to one; the shifter is primed from the N-th sample on.
    for (const ShifterSetup& s : everySetup()) {
        VocoderPitchShifter shifter;
        ASSERT_TRUE(shifter.prepare(s.quality, s.rate, s.lowLatency, s.ultraLow));
        // For N = 1024 this puts the impulse at sample 389, three hops of 128 plus 5.
        const std::size_t at = 3 * s.n / 8 + 5;  // not on a hop boundary
        // Two N of zeros after the impulse leave room for its arrival at at + N and for checking
        // the stretch after it.
        std::vector<float> x(at + 2 * s.n, 0.0f);
        x[at] = 1.0f;
        const CorrectionState state;
        float largestElsewhere = 0.0f;
        float arrived = 0.0f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            float left = 0.0f;
            float right = 0.0f;
            // The right channel gets the negated input, so the -1 expected there shows the
            // channels are carried separately.
            correctionSample(shifter, state, x[i], -x[i], left, right);
            // isPrimed turns true on sample N - 1, the N-th sample, and never before.
            ASSERT_EQ(shifter.isPrimed(), i + 1 >= s.n) << i;
            if (i == at + s.n) {
                arrived = left;
                EXPECT_NEAR(right, -1.0f, 1e-5f);
            } else {
                largestElsewhere = std::max({largestElsewhere, std::fabs(left), std::fabs(right)});
            }
        }
        EXPECT_NEAR(arrived, 1.0f, 1e-5f) << s.rate << " Hz, N " << s.n;
        EXPECT_LT(largestElsewhere, 1e-5f) << s.rate << " Hz, N " << s.n;
    }
}

TEST_F(VocoderPitchShifterTest, ZeroCentsPassesTheVoiceDelayedByN) {
    // With no shift and no formant change, whatever the preservation, every bin maps to
    // itself: the output is the input delayed by N up to rounding, in every profile.
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        VoiceParams p;
        p.f0 = 180.0;
        p.sampleRate = rate;
        p.vibratoHz = 5.0;
        p.vibratoCents = 50.0;
        const std::vector<float> x = voice(p, samplesFor(0.4, rate));
        for (int profile : {0, 1, 2}) {
            for (float preservation : {0.0f, 1.0f}) {
                VocoderPitchShifter shifter;
                ASSERT_TRUE(prepareForProfile(shifter, profile, rate));
                CorrectionState state;
                state.detectedHz = 180.0f;
                state.preservation = preservation;
                const std::vector<float> y = runCorrection(shifter, state, x);
                const std::size_t n = shifter.fftSize();
                float largest = 0.0f;
                // The comparison stops where i + n reaches the end, since y holds only as many
                // samples as x.
                for (std::size_t i = 0; i + n < x.size(); ++i) {
                    largest = std::max(largest, std::fabs(y[i + n] - x[i]));
                }
                EXPECT_LT(largest, 2e-6f) << rate << " Hz, profile " << profile;
            }
        }
    }
}

TEST_F(VocoderPitchShifterTest, ShiftIsTakenOncePerHop) {
    // A new shift takes effect at the next hop boundary: switching anywhere within a hop
    // sounds exactly like switching on its last sample, and unlike switching one later.
    VoiceParams p;
    p.f0 = 200.0;
    const std::vector<float> x = voice(p, 12000);
    for (int profile : {0, 1}) {
        VocoderPitchShifter probe;
        ASSERT_TRUE(prepareForProfile(probe, profile, 48000.0));
        const std::size_t hop = probe.hopSize();
        // The test relies on the frame running on the last sample of each hop, so hop 20 ends
        // here.
        const std::size_t boundary = 20 * hop - 1;  // the frame runs on this sample
        const auto render = [&](std::size_t switchAt) {
            VocoderPitchShifter shifter;
            prepareForProfile(shifter, profile, 48000.0);
            std::vector<float> y(x.size());
            CorrectionState state;
            state.detectedHz = 200.0f;
            float right = 0.0f;
            for (std::size_t i = 0; i < x.size(); ++i) {
                state.correctionCents = i >= switchAt ? 300.0f : 0.0f;
                correctionSample(shifter, state, x[i], x[i], y[i], right);
            }
            return y;
        };
        const std::vector<float> onBoundary = render(boundary);
        // Switching on the hop's first sample or in its middle must give bit-identical output to
        // switching on its last sample; only a switch after the boundary waits a whole extra hop
        // and so differs.
        EXPECT_EQ(render(boundary - hop + 1), onBoundary) << profile;
        EXPECT_EQ(render(boundary - hop / 2), onBoundary) << profile;
        EXPECT_NE(render(boundary + 1), onBoundary) << profile;
    }
}

TEST_F(VocoderPitchShifterTest, ShiftIsLimitedToTheMaximum) {
    // +5000 cents act as +2400 on a correction shifter and as +3600 on an octave voice.
    constexpr double rate = 48000.0;
    // At 100 Hz, +2400 cents (two octaves) gives 400 Hz and +3600 cents (three octaves) gives 800
    // Hz.
    const std::vector<float> x = sine(100.0, rate, samplesFor(0.5, rate), 0.3f);
    const struct {
        float maxShift;
        double expectedHz;
    } cases[] = {{VocoderPitchShifter::kDefaultMaxShiftCents, 400.0},
                 {VocoderPitchShifter::kOctaveVoiceMaxShiftCents, 800.0},
                 {kNaN, 400.0},
                 {9000.0f, 800.0}};
    for (const auto& c : cases) {
        VocoderPitchShifter shifter;
        ASSERT_TRUE(shifter.prepare(1, rate, 0, 0));
        shifter.setMaxShiftCents(c.maxShift);
        std::vector<float> y(x.size());
        float right = 0.0f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            shifter.processSample(x[i], x[i], 5000.0f, y[i], right);
        }
        // Only the last 0.1 s is measured, searching 50 to 2000 Hz, so the shifter's start-up
        // delay does not enter the reading.
        const PitchReading r = measurePitch(std::span<const float>(y).last(4800), rate, 50.0, 2000.0);
        EXPECT_LT(std::fabs(centsBetween(r.hz, c.expectedHz)), 1.0) << c.maxShift;
    }
}

TEST_F(VocoderPitchShifterTest, OutOfRangeSettingsActAsTheirFallbacks) {
    // Each pair of setting calls must sound identical, sample for sample.
    using Apply = std::function<void(VocoderPitchShifter&)>;
    const struct {
        const char* what;
        Apply given;
        Apply equivalent;
        float cents;
    } cases[] = {
        {"NaN formant settings", [](auto& s) { s.setFormant(kNaN, kNaN, 1); },
         [](auto& s) { s.setFormant(0.0f, 1.0f, 1); }, 700.0f},
        {"formant settings beyond range", [](auto& s) { s.setFormant(20.0f, 3.0f, 1); },
         [](auto& s) { s.setFormant(12.0f, 1.0f, 1); }, 0.0f},
        {"negative formant settings", [](auto& s) { s.setFormant(-20.0f, -1.0f, 1); },
         [](auto& s) { s.setFormant(-12.0f, 0.0f, 1); }, 300.0f},
        {"pitch below 50 Hz", [](auto& s) { s.setDetectedPitch(49.9f); }, [](auto& s) { s.setDetectedPitch(0.0f); },
         700.0f},
        {"pitch above 1000 Hz", [](auto& s) { s.setDetectedPitch(1000.1f); }, [](auto& s) { s.setDetectedPitch(0.0f); },
         700.0f},
        {"NaN pitch", [](auto& s) { s.setDetectedPitch(kNaN); }, [](auto& s) { s.setDetectedPitch(0.0f); }, 700.0f},
        {"NaN maximum shift", [](auto& s) { s.setMaxShiftCents(kNaN); }, [](auto& s) { s.setMaxShiftCents(2400.0f); },
         3000.0f},
        {"non-finite shift", [](auto&) {}, [](auto&) {}, kInf},
    };
    // A 180 Hz voice of 9600 samples, 0.2 s at 48 kHz, is rendered once per case and profile.
    VoiceParams p;
    p.f0 = 180.0;
    const std::vector<float> x = voice(p, 9600);
    for (int profile : {0, 1}) {
        for (const auto& c : cases) {
            // Settings are applied again before every sample, so a fallback must hold on every
            // call, not only on the first.
            const auto render = [&](const Apply& apply, float cents) {
                VocoderPitchShifter shifter;
                prepareForProfile(shifter, profile, 48000.0);
                shifter.setAnalysisRequest(1, 1);
                std::vector<float> y(x.size());
                float right = 0.0f;
                for (std::size_t i = 0; i < x.size(); ++i) {
                    apply(shifter);
                    shifter.processSample(x[i], x[i], cents, y[i], right);
                }
                return y;
            };
            // An infinite shift is compared with a render at 0 cents, so a non-finite shift acts
            // as no shift.
            const float equivalentCents = std::isfinite(c.cents) ? c.cents : 0.0f;
            EXPECT_EQ(render(c.given, c.cents), render(c.equivalent, equivalentCents))
                << c.what << ", profile " << profile;
        }
    }
}

TEST_F(VocoderPitchShifterTest, ResetSoundsLikeAFreshShifter) {
    // After a shifted, formant-corrected passage (every path running), reset leaves nothing
    // behind: the next passage comes out exactly as from a newly prepared shifter.
    VoiceParams p;
    p.f0 = 160.0;
    const std::vector<float> first = voice(p, 14400);
    p.f0 = 210.0;
    p.vowel = Vowel::O;
    const std::vector<float> second = voice(p, 14400);
    CorrectionState state;
    // A 5-semitone tune and a 2-semitone formant shift make every path hold state before the
    // reset.
    state.tunePitchSemitones = 5.0f;
    state.formantSemitones = 2.0f;
    for (int profile : {0, 1, 2}) {
        VocoderPitchShifter used;
        VocoderPitchShifter fresh;
        ASSERT_TRUE(prepareForProfile(used, profile, 48000.0));
        ASSERT_TRUE(prepareForProfile(fresh, profile, 48000.0));
        state.detectedHz = 160.0f;
        runCorrection(used, state, first);
        used.reset();
        // After reset the shifter must again wait N samples before it is primed.
        EXPECT_FALSE(used.isPrimed());
        state.detectedHz = 210.0f;
        EXPECT_EQ(runCorrection(used, state, second), runCorrection(fresh, state, second)) << profile;
    }
}

TEST_F(VocoderPitchShifterTest, ATwinnedShifterSoundsExactlyLikeOneOnItsOwn) {
    // The lower octave voice takes the upper one's frame analysis while both hold the same
    // input. Whatever the twin does (hears one sample differently, skips samples, is reset;
    // each in step with the frames, where only the input or only the history differs), the
    // follower's output is bit for bit that of a shifter on its own.
    VoiceParams p;
    p.f0 = 180.0;
    const std::vector<float> sung = voice(p, 28000);
    for (int profile : {0, 1, 2}) {
        VocoderPitchShifter twin;
        VocoderPitchShifter follower;
        VocoderPitchShifter alone;
        for (VocoderPitchShifter* s : {&twin, &follower, &alone}) {
            ASSERT_TRUE(prepareForProfile(*s, profile, 48000.0));
            s->setMaxShiftCents(VocoderPitchShifter::kOctaveVoiceMaxShiftCents);
            s->setOctaveMode(1);
            s->setDetectedPitch(180.0f);
            s->setFormant(0.0f, 1.0f, 1);
        }
        // When N divides 4096, the twin's skipped stretch (12288 to 16383) and its reset at 20480
        // start and end on multiples of N, keeping each disturbance in step with the frames.
        ASSERT_EQ(4096 % follower.fftSize(), 0u);
        // The twin shifts up an octave while the follower and the lone shifter shift down one;
        // only the follower takes its analysis from the twin.
        follower.setAnalysisTwin(&twin);
        std::size_t mismatches = 0;
        for (std::size_t i = 0; i < sung.size(); ++i) {
            const float x = sung[i];
            if (i == 20480) {
                twin.reset();
            }
            if (i < 12288 || i >= 16384) {
                // At sample 5000 the twin hears an input 0.25 higher, so the two no longer hold
                // the same input.
                const float heard = i == 5000 ? x + 0.25f : x;
                float tL = 0.0f;
                float tR = 0.0f;
                twin.processSample(heard, 0.9f * heard, 1200.0f, tL, tR);
            }
            float fL = 0.0f;
            float fR = 0.0f;
            float aL = 0.0f;
            float aR = 0.0f;
            follower.processSample(x, 0.9f * x, -1200.0f, fL, fR);
            alone.processSample(x, 0.9f * x, -1200.0f, aL, aR);
            // Comparing bit patterns makes -0 against +0, or any NaN, count as a mismatch, which
            // plain float equality would miss or misjudge.
            if (std::bit_cast<std::uint32_t>(fL) != std::bit_cast<std::uint32_t>(aL) ||
                std::bit_cast<std::uint32_t>(fR) != std::bit_cast<std::uint32_t>(aR)) {
                ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0u) << profile;
    }
}

TEST_F(VocoderPitchShifterTest, HostileInputIsReadAsCleanedSamples) {
    // NaN and infinite samples count as silence and samples beyond +-8 as +-8: the output is
    // identical to that of the cleaned input, always finite, in every profile and path.
    VoiceParams p;
    p.f0 = 170.0;
    std::vector<float> hostile = voice(p, 24000);
    std::vector<float> cleaned = hostile;
    // Each bad value pairs with the clean value at the same index: non-finite values become 0, and
    // anything beyond 8 in magnitude is clamped to plus or minus 8.
    const float bad[] = {kNaN, kInf, -kInf, 1e30f, -std::numeric_limits<float>::max(), 9.0f};
    const float clean[] = {0.0f, 0.0f, 0.0f, 8.0f, -8.0f, 8.0f};
    for (std::size_t i = 0; i < 200; ++i) {
        // The 200 corruptions fall every 97 samples from 4000, the last at 23303, all inside the
        // 24000-sample voice.
        const std::size_t at = 4000 + 97 * i;
        hostile[at] = bad[i % 6];
        cleaned[at] = clean[i % 6];
    }
    // Every path runs: harmonic analysis on the channel mean, formant shift and preservation,
    // the pitch requirement and noisy-band bypass, and in the live profiles the wavetables.
    const auto render = [](VocoderPitchShifter& shifter, std::span<const float> x) {
        std::vector<float> y(x.size());
        float right = 0.0f;
        for (std::size_t i = 0; i < x.size(); ++i) {
            shifter.setDetectedPitch(170.0f);
            shifter.setFormant(-2.0f, 1.0f, 1);
            shifter.setAnalysisRequest(1, 1);
            shifter.setFormantRequest(1);
            shifter.setRequirePitch(1);
            shifter.processSample(x[i], x[i], 400.0f, y[i], right);
            // A non-finite right output marks the left one NaN, so the finiteness check on y
            // covers both channels.
            if (!std::isfinite(right)) {
                y[i] = kNaN;
            }
        }
        return y;
    };
    for (int profile : {0, 1, 2}) {
        VocoderPitchShifter a;
        VocoderPitchShifter b;
        ASSERT_TRUE(prepareForProfile(a, profile, 48000.0));
        ASSERT_TRUE(prepareForProfile(b, profile, 48000.0));
        const std::vector<float> fromHostile = render(a, hostile);
        for (float v : fromHostile) {
            ASSERT_TRUE(std::isfinite(v)) << profile;
        }
        // The hostile and cleaned inputs each get their own freshly prepared shifter, so any
        // difference can only come from how the input is read.
        EXPECT_EQ(fromHostile, render(b, cleaned)) << profile;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
