// Changes of the tune placement and the channel mode: the wet share fades out over 10 ms, stays
// silent for N + 1 samples while the new routing fills, and fades back in over 10 ms; the
// channel matrix crossfades during the fade-in so that the output never steps; requests that
// arrive during a change are taken up when it ends.
//
// The tuned voice plays at 50 % in these tests, so the wet share F shows in the level of a
// constant input of 1: the output is 1 - 0.5 F.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "EngineHarness.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace engine_test;

// The wet share of each output sample of a constant input of 1 with the tuned voice at 50 %.
std::vector<double> wetShare(const Stereo& out) {
    std::vector<double> f(out.size());
    for (std::size_t i = 0; i < out.size(); ++i)
        f[i] = (1.0 - out.left[i]) / 0.5;
    return f;
}

struct TimelineCase {
    double rate;
    int profile;
    std::size_t n;     // latency
    std::size_t fade;  // samples of 10 ms
};

TEST(DspEngineRouting, PlacementChangeFadesOutFlushesForNPlusOneSamplesAndFadesIn) {
    const TimelineCase cases[] = {{48000.0, 2, 256, 480}, {44100.0, 0, 2048, 441}, {96000.0, 1, 512, 960}};
    for (const TimelineCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, profile " << c.profile);
        ParameterSnapshot values = transparentWith({{kLatencyProfile, c.profile}, {kTunedLevel, 50.0}});
        auto engine = preparedEngine(c.rate, values);
        ASSERT_NE(engine, nullptr);
        ASSERT_EQ(engine->latencySamples(), c.n);
        const Stereo settled = run(*engine, Stereo(c.n + 100, 1.0f, 1.0f));
        ASSERT_EQ(settled.left.back(), 0.5f);

        setPlain(values, kTunePlacement, 0.0);
        engine->applyParameters(values);
        const Stereo out = run(*engine, Stereo(2 * c.fade + c.n + 200, 1.0f, 1.0f));
        const std::vector<double> f = wetShare(out);
        const std::size_t silentFrom = c.fade - 1;
        const std::size_t silentTo = silentFrom + c.n;  // inclusive: N + 1 samples
        const double step = 1.0 / static_cast<double>(c.fade);
        for (std::size_t j = 0; j < f.size(); ++j) {
            double expected = 1.0;
            if (j < silentFrom)
                expected = static_cast<double>(silentFrom - j) * step;
            else if (j <= silentTo)
                expected = 0.0;
            else
                expected = std::min(static_cast<double>(j - silentTo) * step, 1.0);
            ASSERT_NEAR(f[j], expected, 1e-5) << "sample " << j << " after the request";
        }
        const auto silent = std::count(out.left.begin(), out.left.end(), 1.0f);
        EXPECT_EQ(silent, static_cast<std::ptrdiff_t>(c.n + 1)) << "samples with no wet share at all";
        EXPECT_EQ(engine->routingState(), DspEngine::Idle);
    }
}

// A channel-mode change switches the dry signal too: its matrix crossfades from the old mode to
// the new one during the fade-in, so the output has no step, and the timing is that of every
// routing change (the old matrix until the end of the flush, the new one once faded in).
TEST(DspEngineRouting, ChannelModeChangeCrossfadesTheMatrixWithoutAStep) {
    struct Case {
        int from, to;
    };
    const Case cases[] = {{0, 2}, {0, 1}, {2, 3}, {3, 0}, {1, 2}};
    const float inL = 0.6f;
    const float inR = -0.2f;
    const auto matrix = [&](int mode) -> std::pair<float, float> {
        switch (mode) {
            case 1:
                return {inR, inL};
            case 2:
                return {(inL + inR) * 0.5f, (inL + inR) * 0.5f};
            case 3:
                return {(inL + inR) * 0.5f, (inL - inR) * 0.5f};
            default:
                return {inL, inR};
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.from << " to " << c.to);
        ParameterSnapshot values = transparentWith({{kOutputChannelMode, c.from}});
        auto engine = preparedEngine(48000.0, values);
        ASSERT_NE(engine, nullptr);
        const std::size_t n = engine->latencySamples();
        run(*engine, Stereo(n + 10, inL, inR));
        setPlain(values, kOutputChannelMode, c.to);
        engine->applyParameters(values);
        const Stereo out = run(*engine, Stereo(2000, inL, inR));

        float largestStep = 0.0f;
        for (std::size_t j = 1; j < out.size(); ++j) {
            largestStep = std::max(largestStep, std::fabs(out.left[j] - out.left[j - 1]));
            largestStep = std::max(largestStep, std::fabs(out.right[j] - out.right[j - 1]));
        }
        // The largest difference between the two matrices is 0.8, spread over 480 samples.
        EXPECT_LT(largestStep, 0.8f / 480.0f + 1e-6f);

        const auto [oldL, oldR] = matrix(c.from);
        const auto [newL, newR] = matrix(c.to);
        const std::size_t lastFlush = 479 + n;
        EXPECT_FLOAT_EQ(out.left[lastFlush], oldL);
        EXPECT_FLOAT_EQ(out.right[lastFlush], oldR);
        EXPECT_TRUE(out.left[lastFlush + 240] != oldL || out.right[lastFlush + 240] != oldR) << "crossfading";
        EXPECT_FLOAT_EQ(out.left[lastFlush + 480], newL);
        EXPECT_FLOAT_EQ(out.right[lastFlush + 480], newR);
        EXPECT_FLOAT_EQ(out.left.back(), newL);
        EXPECT_FLOAT_EQ(out.right.back(), newR);
    }
}

// A request during a running change only updates what is pending; the machine takes it up
// once the fade-in ends, with a second complete cycle, and the last request wins.
TEST(DspEngineRouting, RequestsDuringAChangeAreTakenUpWhenItEnds) {
    ParameterSnapshot values = transparentWith({{kTunedLevel, 50.0}});
    auto engine = preparedEngine(48000.0, values);
    ASSERT_NE(engine, nullptr);
    const std::size_t n = engine->latencySamples();
    const std::size_t cycle = 480 + n + 480;
    run(*engine, Stereo(n + 10, 0.8f, 0.2f));

    Stereo out(2 * cycle + 200);
    for (std::size_t j = 0; j < out.size(); ++j) {
        if (j == 0 || j == 600 || j == 700) {
            // Mono first, then Mid-Side during the flush, then Swap during the flush.
            setPlain(values, kOutputChannelMode, j == 0 ? 2.0 : j == 600 ? 3.0 : 1.0);
            engine->applyParameters(values);
        }
        engine->processSample(0.8f, 0.2f, 0.0f, 0.0f, false, out.left[j], out.right[j]);
    }
    // The first cycle ends in Mono at full wet share; the second ends in Swap.
    EXPECT_FLOAT_EQ(out.left[cycle - 1], 0.25f);
    EXPECT_FLOAT_EQ(out.right[cycle - 1], out.left[cycle - 1]);
    EXPECT_GT(out.left[cycle + 300], out.left[cycle - 1]) << "fading out again towards the dry voice";
    EXPECT_FLOAT_EQ(out.left.back(), 0.5f * 0.2f);
    EXPECT_FLOAT_EQ(out.right.back(), 0.5f * 0.8f);
    EXPECT_EQ(engine->routingState(), DspEngine::Idle);

    float largestStep = 0.0f;
    for (std::size_t j = 1; j < out.size(); ++j)
        largestStep = std::max(
            {largestStep, std::fabs(out.left[j] - out.left[j - 1]), std::fabs(out.right[j] - out.right[j - 1])});
    EXPECT_LT(largestStep, 0.01f);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
