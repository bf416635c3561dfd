#include "pitch/WavetableResynth.h"

#include "pitch/FloatEnvironment.h"
#include "pitch/VoiceEnvelopeAnalyzer.h"
#include "pitch/tests/support/PitchEstimator.h"
#include "pitch/tests/support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using namespace test_support;

// The path driven as a low-latency shifter drives it, with a silent vocoder: per sample the
// analyser push and `process`, once per hop (N/8) the analysis and `frame`, then `mix` on a
// zero vocoder sample, so the output is the wavetable signal alone.
class PathRun {
public:
    PathRun(double sampleRate, std::size_t n) : rate(sampleRate), hopLength(n / 8) {
        EXPECT_TRUE(analyser.prepare(n, sampleRate));
        analyser.setRequest(1, 0, 1);
        resynth.prepare(sampleRate, n);
        resynth.setPrepared(true);
    }

    // One sample with the given pitch (0: none) and frame ratio; preservation 0 leaves the
    // harmonics unweighted.
    float step(float x, float pitchHz, float ratio) {
        analyser.push(x);
        resynth.process(x, x, pitchHz, true);
        if (++samplesRun % hopLength == 0) {
            analyser.analyse(nullptr, nullptr);
            resynth.frame(true, ratio, 1.0f, 0.0f, true, analyser);
        }
        float left = 0.0f;
        float right = 0.0f;
        resynth.mix(left, right);
        return left;
    }

    std::vector<float> run(std::span<const float> x, float pitchHz, float ratio) {
        std::vector<float> y(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            y[i] = step(x[i], pitchHz, ratio);
        }
        return y;
    }

    std::size_t samples() const { return samplesRun; }
    std::size_t hop() const { return hopLength; }
    void follow() { resynth.setFollowVoice(true); }
    const WavetableResynth& path() const { return resynth; }

private:
    double rate;
    std::size_t hopLength;
    VoiceEnvelopeAnalyzer analyser;
    WavetableResynth resynth;
    std::size_t samplesRun = 0;
};

std::size_t firstNonZero(std::span<const float> y, std::size_t from = 0) {
    for (std::size_t i = from; i < y.size(); ++i) {
        if (y[i] != 0.0f) {
            return i;
        }
    }
    return y.size();
}

class WavetableResynthTest : public ::testing::Test {
    ScopedFlushDenormals ftz;
};

TEST_F(WavetableResynthTest, FirstTablePlaysAtOnceAndTheWetAmountRampsIn6Ms) {
    // A steady 220 Hz tone shifted by 200 cents. The first table (built at a hop boundary once
    // the analysis reports a voiced frame) plays with no crossfade from the empty one, and the
    // wet amount rises linearly from its first sample to full level in 6 ms. Playback phases
    // run N samples behind, so for the first N samples the table still plays at the ratio in
    // force N samples earlier (1 here): the input delayed by N.
    constexpr double rate = 48000.0;
    constexpr double hz = 220.0;
    constexpr std::size_t n = 256;
    const float ratio = std::exp2(200.0f / 1200.0f);
    const std::vector<float> x = sine(hz, rate, samplesFor(0.3, rate), 0.5f);
    PathRun run(rate, n);
    const std::vector<float> y = run.run(x, static_cast<float>(hz), ratio);

    const std::size_t start = firstNonZero(y);
    ASSERT_LT(start, y.size() - 4800);
    EXPECT_EQ((start + 1) % run.hop(), 0u) << "a table is built at a hop boundary";
    const double ramp = 0.006 * rate;
    double largest = 0.0;
    for (std::size_t k = 0; k < n - 8; ++k) {
        const float reference = x[start + k - n];
        if (std::fabs(reference) > 0.15f) {
            largest = std::max(largest, std::fabs(y[start + k] / reference - static_cast<double>(k + 1) / ramp));
        }
    }
    // (A crossfade from the empty table would be off by up to 0.25 here; the capture
    // low-pass, a quarter in at this pitch, shifts the phase slightly.)
    EXPECT_LT(largest, 0.02);

    const double outHz = hz * ratio;
    EXPECT_NEAR(fitSine(y, start + 400, start + 4000, outHz, rate).amplitude(), 0.5, 0.01);
    EXPECT_LT(std::fabs(centsBetween(measurePitch(std::span<const float>(y).last(4800), rate).hz, outHz)), 1.0);
}

TEST_F(WavetableResynthTest, PlaybackIsNSamplesBehindTheInput) {
    // At a ratio just off 1 the table holds the captured period itself; played back at the
    // phase of N samples ago it reproduces the input delayed by N, in step with the vocoder.
    // (At these pitches the table rate is high enough that no capture low-pass is needed.)
    const struct {
        double rate;
        std::size_t n;
        double hz;
    } cases[] = {{48000.0, 256, 250.0}, {44100.0, 256, 310.0}, {96000.0, 512, 500.0}};
    for (const auto& c : cases) {
        const std::vector<float> x = sine(c.hz, c.rate, samplesFor(0.3, c.rate), 0.5f, 0.3);
        PathRun run(c.rate, c.n);
        const std::vector<float> y = run.run(x, static_cast<float>(c.hz), 1.0f + 2e-6f);
        float largest = 0.0f;
        for (std::size_t i = samplesFor(0.2, c.rate); i < x.size(); ++i) {
            largest = std::max(largest, std::fabs(y[i] - x[i - c.n]));
        }
        EXPECT_LT(largest, 0.01f) << c.rate;
    }
}

TEST_F(WavetableResynthTest, TablesAreRebuiltEvery4MsAndCrossfadedOver4Ms) {
    // The frame ratio alternates every 4 ms between exactly 1 (an identity table, which holds
    // nothing to add here) and 1 + 2e-6 (a table of the tone itself, which reproduces the
    // input delayed by N). A new table is built at most every 4 ms (192 samples) and
    // crossfaded in over 192 samples, so the share of the tone in the output rises and falls
    // in straight 192-sample ramps: a triangle of period 384 samples.
    constexpr double rate = 48000.0;
    constexpr double hz = 500.0;
    constexpr std::size_t n = 256;
    const std::vector<float> x = sine(hz, rate, samplesFor(0.4, rate), 0.5f);
    PathRun run(rate, n);
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        const bool identity = (i / 192) % 2 == 0;
        y[i] = run.step(x[i], static_cast<float>(hz), identity ? 1.0f : 1.0f + 2e-6f);
    }

    // From 0.2 s on the wet amount is 1; the tone's share is y / x(n - N).
    const std::size_t from = samplesFor(0.2, rate);
    std::vector<double> share(x.size(), -1.0);
    for (std::size_t i = from; i < x.size(); ++i) {
        if (std::fabs(x[i - n]) > 0.15f) {
            share[i] = y[i] / x[i - n];
        }
    }
    const auto triangle = [](std::size_t t) {
        const double u = static_cast<double>(t % 384);
        return u <= 192.0 ? u / 192.0 : 2.0 - u / 192.0;
    };
    const auto worstFit = [&](std::size_t low) {
        double worst = 0.0;
        for (std::size_t i = low; i < x.size(); ++i) {
            if (share[i] >= -0.5) {
                worst = std::max(worst, std::fabs(share[i] - triangle(i - low)));
            }
        }
        return worst;
    };
    double best = 1.0;
    for (std::size_t low = from; low < from + 384; ++low) {
        best = std::min(best, worstFit(low));
    }
    EXPECT_LT(best, 0.01);
}

TEST_F(WavetableResynthTest, APitchJumpFadesThePathOutIn6MsUntilTheNewPitchIsStable) {
    constexpr double rate = 48000.0;
    const float ratio = std::exp2(200.0f / 1200.0f);
    const double low = 220.0;
    const double high = low * std::exp2(3.0 / 12.0);
    const std::vector<ToneSegment> segments = {{low, 0.25, 0.5f}, {high, 0.15, 0.5f}};
    const std::vector<float> x = tones(segments, rate);
    const std::size_t jump = samplesFor(0.25, rate);
    PathRun run(rate, 256);
    std::vector<float> y(x.size());
    for (std::size_t i = 0; i < x.size(); ++i) {
        y[i] = run.step(x[i], static_cast<float>(i < jump ? low : high), ratio);
    }
    // The old table keeps playing (at the old pitch until the new phases reach the output N
    // samples later) while the wet amount falls linearly to 0 in 6 ms.
    const SineFit full = fitSine(y, jump - 2000, jump, low * ratio, rate);
    ASSERT_NEAR(full.amplitude(), 0.5, 0.01);
    const double ramp = 0.006 * rate;
    double largest = 0.0;
    for (std::size_t k = 0; k < 250; ++k) {
        const double t = full.at(jump + k);
        if (std::fabs(t) > 0.15) {
            largest = std::max(largest, std::fabs(y[jump + k] / t - (1.0 - static_cast<double>(k + 1) / ramp)));
        }
    }
    EXPECT_LT(largest, 0.01);
    const std::size_t silentFrom = jump + static_cast<std::size_t>(ramp);
    EXPECT_EQ(y[silentFrom], 0.0f);
    // Back after two stable periods of the new pitch, at a hop boundary.
    const std::size_t back = firstNonZero(y, silentFrom);
    const auto twoPeriods = static_cast<std::size_t>(std::ceil(2.0 * rate / high)) + 2;
    EXPECT_GE(back, jump + twoPeriods - 1);
    EXPECT_LT(back, jump + twoPeriods - 1 + run.hop());
}

TEST_F(WavetableResynthTest, CaptureLowPassFollowsTheTableRate) {
    // At 150 Hz the table rate (256 x 150 = 38400 Hz) is below the output rate: the low-pass
    // is fully in with its cutoff at 0.35 x 38400 = 13440 Hz. At 250 Hz (64000 Hz) it is out.
    constexpr double rate = 48000.0;
    for (double hz : {150.0, 250.0}) {
        PathRun run(rate, 256);
        run.run(sine(hz, rate, samplesFor(0.1, rate)), static_cast<float>(hz), 1.2f);
        const float atCutoff = std::abs(run.path().lowpassResponse(13440.0f));
        const float atDc = std::abs(run.path().lowpassResponse(10.0f));
        if (hz < 200.0) {
            EXPECT_NEAR(atCutoff, std::sqrt(0.5f), 0.01f);
            EXPECT_NEAR(atDc, 1.0f, 1e-4f);
        } else {
            EXPECT_EQ(atCutoff, 1.0f);
        }
    }
}

TEST_F(WavetableResynthTest, ShiftedTablesPlayTheHeldPitchTimesTheRatio) {
    // The voice sings 20 cents above the held (detected) pitch of 220 Hz, the ratio is that of
    // a shift by 150 cents. The tables play exactly 220 Hz times the ratio: the voice's own
    // distance from the held pitch does not come through on top of the shift.
    constexpr double rate = 48000.0;
    const double sung = 220.0 * std::exp2(20.0 / 1200.0);
    const float ratio = std::exp2(150.0f / 1200.0f);
    VoiceParams p;
    p.f0 = sung;
    const std::vector<float> x = voice(p, samplesFor(0.4, rate));
    PathRun run(rate, 256);
    const std::vector<float> y = run.run(x, 220.0f, ratio);
    const PitchReading out = measurePitch(std::span<const float>(y).subspan(samplesFor(0.2, rate)), rate);
    EXPECT_NEAR(centsBetween(out.hz, 220.0 * ratio), 0.0, 1.0) << out.hz << " Hz";
}

TEST_F(WavetableResynthTest, AVoiceGlidingAwayFromTheHeldPitchStaysOnTheTable) {
    // At the end of a fast glide the detector's pitch lags the voice by up to a semitone. Two
    // periods read one held period apart then no longer match, but the voice is as periodic
    // as ever: the path keeps playing the held pitch times the ratio, within 3 dB of its full
    // level (periods a held period long cut the voice's a little short or long), instead of
    // fading out and leaving two pitches in the mix with the vocoder. Here the voice glides in
    // 30 ms to a pitch some way from the held pitch and stays there, the held pitch stays.
    const struct {
        double rate;
        double held;
        double centsAway;  // where the voice goes, against the held pitch
    } cases[] = {{48000.0, 220.0, 70.0}, {48000.0, 330.0, -90.0}, {44100.0, 196.0, 110.0}};
    const float ratio = std::exp2(-60.0f / 1200.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " Hz held, voice " + std::to_string(c.centsAway) + " cents away at " +
                     std::to_string(c.rate) + " Hz");
        PhraseParams p;
        p.sampleRate = c.rate;
        p.glideSeconds = 0.03;
        const SungNote still[] = {{c.held, 0.15}, {c.held, 0.25}};
        const SungNote away[] = {{c.held, 0.15}, {c.held * std::exp2(c.centsAway / 1200.0), 0.25}};
        const auto from = samplesFor(0.21, c.rate);
        PathRun reference(c.rate, 256);
        const std::vector<float> full = reference.run(sungPhrase(still, p), static_cast<float>(c.held), ratio);
        PathRun run(c.rate, 256);
        const std::vector<float> y = run.run(sungPhrase(away, p), static_cast<float>(c.held), ratio);
        const auto tail = std::span<const float>(y).subspan(from);
        EXPECT_GT(rmsOf(tail), 0.7f * rmsOf(std::span<const float>(full).subspan(from)));
        const PitchReading out = measurePitch(tail, c.rate);
        EXPECT_NEAR(centsBetween(out.hz, c.held * ratio), 0.0, 3.0) << out.hz << " Hz";
    }
}

TEST_F(WavetableResynthTest, FollowingTheVoiceThePathPlaysTheVoicesPitchTimesTheRatio) {
    // Told to follow the voice (as the correction does in Natural's live profiles), the path
    // measures the voice on its newest captured periods. A voice that has glided 70 to 110
    // cents from a held (analysed) pitch that stays behind is played at its own pitch times
    // the ratio, as the vocoder shifts it, not at the held pitch times the ratio; a steady
    // voice with a 15-cent vibrato around the held pitch is played exactly at the held pitch
    // times the ratio, as without following.
    const struct {
        double rate;
        double held;
        double centsAway;  // where the voice goes, against the held pitch
    } cases[] = {{48000.0, 220.0, 70.0}, {48000.0, 330.0, -90.0}, {44100.0, 98.0, 110.0}, {96000.0, 147.0, -100.0}};
    const float ratio = std::exp2(-60.0f / 1200.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.held) + " Hz held, voice " + std::to_string(c.centsAway) + " cents away at " +
                     std::to_string(c.rate) + " Hz");
        PhraseParams p;
        p.sampleRate = c.rate;
        p.glideSeconds = 0.03;
        const double sung = c.held * std::exp2(c.centsAway / 1200.0);
        const SungNote notes[] = {{c.held, 0.15}, {sung, 0.35}};
        PathRun run(c.rate, 256);
        run.follow();
        const std::vector<float> y = run.run(sungPhrase(notes, p), static_cast<float>(c.held), ratio);
        const auto tail = std::span<const float>(y).subspan(samplesFor(0.3, c.rate));
        const PitchReading out = measurePitch(tail, c.rate);
        EXPECT_NEAR(centsBetween(out.hz, sung * ratio), 0.0, 3.0) << out.hz << " Hz";
    }

    VoiceParams steady;
    steady.f0 = 196.0;
    steady.vibratoHz = 5.5;
    steady.vibratoCents = 15.0;
    const std::vector<float> x = voice(steady, samplesFor(0.5, steady.sampleRate));
    PathRun run(steady.sampleRate, 256);
    run.follow();
    float farthest = 0.0f;
    for (const float v : x) {
        run.step(v, 196.0f, ratio);
        farthest = std::max(farthest, std::fabs(run.path().followFactor() - 1.0f));
    }
    EXPECT_EQ(farthest, 0.0f) << "a steady voice is never followed";
}

TEST_F(WavetableResynthTest, WithoutAValidAnalysisThePathStaysSilent) {
    constexpr double rate = 48000.0;
    VoiceEnvelopeAnalyzer analyser;
    ASSERT_TRUE(analyser.prepare(256, rate));
    WavetableResynth path;
    path.prepare(rate, 256);
    path.setPrepared(true);
    const std::vector<float> x = sine(220.0, rate, samplesFor(0.2, rate));
    for (std::size_t i = 0; i < x.size(); ++i) {
        path.process(x[i], x[i], 220.0f, false);
        if ((i + 1) % 32 == 0) {
            path.frame(false, 1.2f, 1.0f, 1.0f, true, analyser);
        }
        float left = 0.25f;
        float right = -0.25f;
        path.mix(left, right);
        ASSERT_EQ(left, 0.25f);
        ASSERT_EQ(right, -0.25f);
    }
    EXPECT_EQ(path.tableWeight(220.0f), 0.0f);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
