// Reverb A measured on its output: decay times per type, the times of pre-delay, reflections
// and echo, reflections and echoes beyond their lines, a low band that must not make the tail
// ring, and settings outside their ranges.

#include "engine/MainReverb.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ReverbDrivers.h"
#include "ReverbProbe.h"
#include "SignalProbe.h"

namespace morvaskelde::vudozizudiru {
namespace {

using test_support::impulseResponse;
using test_support::MainSettings;
using test_support::samples;
using test_support::Stereo;

constexpr double kRate = 48000.0;

// A prepared reverb with its equaliser off, so that the tests see the reverb itself.
std::unique_ptr<MainReverb> makeReverb() {
    auto reverb = std::make_unique<MainReverb>();
    reverb->prepare(kRate);
    reverb->setEq(0.0f, 30000.0f, {0.0f, 0.0f, 0.0f, 0.0f});
    return reverb;
}

// Only the reflections reach the output.
MainSettings reflectionsOnly() {
    MainSettings s;
    s.tailLevel = 0.0f;
    s.echoLevel = 0.0f;
    s.earlyLevel = 1.0f;
    s.width = 0.5f;  // left and right as the reverb makes them
    return s;
}

// Only the echoes reach the output.
MainSettings echoesOnly() {
    MainSettings s;
    s.earlyLevel = 0.0f;
    s.tailLevel = 0.0f;
    s.echoLevel = 1.0f;
    return s;
}

// Start sample and signed peak of each separate burst in x (runs of non-zero samples less
// than 8 samples apart belong to one burst).
struct Burst {
    std::size_t start;
    std::size_t peakAt;
    float peak;
};
std::vector<Burst> bursts(const std::vector<float>& x) {
    std::vector<Burst> out;
    std::size_t lastNonZero = 0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        if (x[n] == 0.0f) {
            continue;
        }
        if (out.empty() || n - lastNonZero >= 8) {
            out.push_back({n, n, x[n]});
        } else if (std::abs(x[n]) > std::abs(out.back().peak)) {
            out.back().peakAt = n;
            out.back().peak = x[n];
        }
        lastNonZero = n;
    }
    return out;
}

TEST(MainReverb, DecayTimeOfEveryTypeFollowsTheDecaySetting) {
    // The tail alone, with low and high decay factors 1 and no damping: its 60 dB decay time
    // in the 1 kHz octave band.
    auto reverb = makeReverb();
    for (std::int32_t type = 1; type <= MainReverb::kTypeCount; ++type) {
        MainSettings s;
        s.type = type;
        s.decayS = 2.0f;
        s.lowDecay = 1.0f;
        s.highDecay = 1.0f;
        s.damping = 0.0f;
        s.earlyLevel = 0.0f;
        s.echoLevel = 0.0f;
        reverb->reset();
        const Stereo ir = impulseResponse(*reverb, s, samples(2500.0));
        const auto t60 = probe::decayTime(
            {probe::bandFilter(ir.left, kRate, 707.1, 1414.2), probe::bandFilter(ir.right, kRate, 707.1, 1414.2)},
            kRate);
        const std::string name = MainReverb::kTypes[static_cast<std::size_t>(type - 1)].name;
        ASSERT_TRUE(t60.has_value()) << name;
        EXPECT_NEAR(*t60, 2.0, 0.2) << name;
        ::testing::Test::RecordProperty("t60_" + std::to_string(type), std::to_string(*t60));
    }
}

TEST(MainReverb, ImpulseShowsPreDelayAndFirstReflectionsAtTheirTimes) {
    // "Room" with size, timeline and density at 0.5: reflections 0..2 come 3.126, 4.862 and
    // 6.830 ms after the pre-delay. Full decorrelation stretches the left reflections by
    // 2.4 %, shrinks the right ones by 2.1 %, nudges them by -3.6 %, 0 and +3.6 % and
    // lengthens the right pre-delay by 1.2 %.
    struct Case {
        float preDelayMs, phase;
        std::array<double, 3> leftMs, rightMs;
    };
    const Case cases[] = {
        {0.0f, 0.0f, {3.1255, 4.8619, 6.8298}, {3.1255, 4.8619, 6.8298}},
        {120.0f, 1.0f, {123.0853, 124.9786, 127.2455}, {124.3897, 126.1998, 128.3671}},
    };
    for (const Case& c : cases) {
        auto reverb = makeReverb();
        MainSettings s = reflectionsOnly();
        s.type = 6;
        s.size = 0.5f;
        s.earlySpread = 0.5f;
        s.density = 0.5f;
        s.earlyCount = 3;
        s.preDelayMs = c.preDelayMs;
        s.phase = c.phase;
        const Stereo ir = impulseResponse(*reverb, s, samples(c.preDelayMs + 20.0));
        const auto left = bursts(ir.left);
        const auto right = bursts(ir.right);
        ASSERT_EQ(left.size(), 3u) << c.preDelayMs;
        ASSERT_EQ(right.size(), 3u) << c.preDelayMs;
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_NEAR(static_cast<double>(left[i].peakAt), c.leftMs[i] * kRate / 1000.0, 1.0) << i;
            EXPECT_NEAR(static_cast<double>(right[i].peakAt), c.rightMs[i] * kRate / 1000.0, 1.0) << i;
            // Every reflection is positive on the left and alternates in sign on the right.
            EXPECT_GT(left[i].peak, 0.0f) << i;
            EXPECT_EQ(right[i].peak > 0.0f, i % 2 == 0) << i;
        }
    }
}

TEST(MainReverb, ReflectionCountSelectsTheReflections) {
    struct Case {
        std::int32_t count;
        bool lowCpu;
        std::size_t heard;
    };
    // The low-CPU mode sums only the first eight.
    for (const Case c : {Case{1, false, 1}, Case{32, false, 32}, Case{32, true, 8}}) {
        auto reverb = makeReverb();
        reverb->setLowCpu(c.lowCpu);
        reverb->reset();  // the read mode takes the new target at once
        MainSettings s = reflectionsOnly();
        s.type = 6;
        s.size = 1.0f;
        s.earlySpread = 1.0f;
        s.phase = 0.0f;
        s.preDelayMs = 0.0f;
        s.earlyCount = c.count;
        const Stereo ir = impulseResponse(*reverb, s, samples(1500.0));
        const auto left = bursts(ir.left);
        const auto right = bursts(ir.right);
        ASSERT_EQ(left.size(), c.heard) << c.count;
        ASSERT_EQ(right.size(), c.heard) << c.count;
        for (std::size_t i = 0; i < right.size(); ++i) {
            EXPECT_EQ(right[i].peak > 0.0f, i % 2 == 0) << i;
        }
    }
}

TEST(MainReverb, EchoRepeatsPingPongAtTheEchoTime) {
    // A left impulse: the echo sounds on the left after pre-delay + echo time, crosses to the
    // right one echo time later and back, each repeat scaled by the echo feedback (for "Room"
    // at 100 %: 0.08 + 0.54 x (0.24 + 0.76 x 0.03) = 0.2219). Each pass through the echo line
    // adds the one sample between its read and its write.
    auto reverb = makeReverb();
    MainSettings s = echoesOnly();
    s.type = 6;
    s.size = 0.5f;
    s.earlySpread = 0.5f;
    s.density = 0.5f;
    s.phase = 0.0f;
    s.preDelayMs = 20.0f;
    s.echoMs = 100.0f;
    s.echoAmount = 1.0f;
    s.width = 0.5f;
    const Stereo ir = impulseResponse(*reverb, s, samples(400.0), true, false);
    const std::size_t window = samples(1.0);
    const auto at = [&](const std::vector<float>& x, double ms, std::size_t passes) {
        const long p = probe::peakIndex(x, samples(ms) - window, samples(ms) + window);
        EXPECT_EQ(p, static_cast<long>(samples(ms) + passes)) << ms;
        return x[static_cast<std::size_t>(p)];
    };
    EXPECT_EQ(probe::firstAbove(ir.left, 1e-6f), static_cast<long>(samples(120.0) + 1));
    EXPECT_EQ(probe::firstAbove(ir.right, 1e-6f), static_cast<long>(samples(220.0) + 2));
    const float first = at(ir.left, 120.0, 1);
    const float second = at(ir.right, 220.0, 2);
    const float third = at(ir.left, 320.0, 3);
    EXPECT_NEAR(second / first, 0.2219, 0.002);
    EXPECT_NEAR(third / second, 0.2219, 0.002);
}

TEST(MainReverb, ReflectionsAndEchoesBeyondTheirLinesReadAtTheLineEnd) {
    // "Cathedral" at full size, timeline and density stretches reflection 23 to 1775 ms and
    // reflections 24..31 beyond the 1800 ms line: they all sound at 1800 ms, as one.
    {
        auto reverb = makeReverb();
        MainSettings s = reflectionsOnly();
        s.type = 8;
        s.size = 1.0f;
        s.earlySpread = 1.0f;
        s.density = 1.0f;
        s.phase = 0.0f;
        s.preDelayMs = 0.0f;
        s.earlyCount = 32;
        const Stereo ir = impulseResponse(*reverb, s, samples(1900.0));
        const auto left = bursts(ir.left);
        ASSERT_EQ(left.size(), 25u);
        EXPECT_EQ(left.back().peakAt, samples(1800.0));
        EXPECT_NEAR(static_cast<double>(left[23].peakAt), 1775.4 * kRate / 1000.0, 3.0);
    }
    // Echo times run to 1800 ms, the echo line holds 1600 ms (plus the sample of the pass).
    for (const auto& [echoMs, heardMs] : {std::pair{1500.0f, 1500.0}, {1700.0f, 1600.0}, {1800.0f, 1600.0}}) {
        auto reverb = makeReverb();
        MainSettings s = echoesOnly();
        s.preDelayMs = 0.0f;
        s.echoMs = echoMs;
        const Stereo ir = impulseResponse(*reverb, s, samples(1700.0), true, false);
        EXPECT_EQ(probe::firstAbove(ir.left, 1e-6f), static_cast<long>(samples(heardMs) + 1)) << echoMs;
    }
}

TEST(MainReverb, ShortLowBandWithLongDecayDoesNotRing) {
    // The low band decaying ten times faster than a long mid band: the tail still dies away
    // (without a bound on the low gain it rang on near 1 kHz, and grew in "Room").
    struct Case {
        std::int32_t type;
        float decayS, damping;
    };
    for (const Case c : {Case{6, 20.0f, 0.0f}, Case{1, 10.0f, 0.46f}}) {
        auto reverb = makeReverb();
        MainSettings s;
        s.type = c.type;
        s.decayS = c.decayS;
        s.damping = c.damping;
        s.lowDecay = 0.1f;
        s.highDecay = 1.0f;
        const std::size_t length = samples(12000.0);
        std::vector<float> left(length), right(length);
        test_support::Noise noise;
        for (std::size_t n = 0; n < length; ++n) {
            const float x = n < samples(100.0) ? noise.next() : 0.0f;
            test_support::step(*reverb, s, x, x, left[n], right[n]);
        }
        const double early = probe::rms(left, samples(1000.0), samples(2000.0));
        const double late = probe::rms(left, samples(11000.0), samples(12000.0));
        // A 20 s decay loses 30 dB in 10 s; at least 20 dB must go.
        EXPECT_LT(probe::toDb(late / early), -20.0) << c.type;
    }
}

TEST(MainReverb, SettingsOutsideTheirRangesActAsTheNearestValue) {
    using test_support::outsideRange;
    MainSettings base;
    base.echoAmount = 0.5f;
    // With a long decay the low band's stability floor raises the lowest low decays to one
    // gain, hiding the lower limit; a short decay keeps the floor out of the way.
    MainSettings shortDecay = base;
    shortDecay.decayS = 0.5f;
    const std::vector<test_support::RangeCase<MainSettings>> cases = {
        outsideRange("type 0", &MainSettings::type, 0, 1, base),
        outsideRange("type 17", &MainSettings::type, 17, 16, base),
        outsideRange("count 0", &MainSettings::earlyCount, 0, 1, base),
        outsideRange("count 40", &MainSettings::earlyCount, 40, 32, base),
        outsideRange("decay 30 s", &MainSettings::decayS, 30.0f, 20.0f, base),
        outsideRange("echo 5 ms", &MainSettings::echoMs, 5.0f, 10.0f, base),
        outsideRange("width 2", &MainSettings::width, 2.0f, 1.0f, base),
        outsideRange("tail level 3", &MainSettings::tailLevel, 3.0f, 1.5f, base),
        outsideRange("low decay 0", &MainSettings::lowDecay, 0.0f, 0.1f, base),
        outsideRange("low decay 0, short decay", &MainSettings::lowDecay, 0.0f, 0.1f, shortDecay),
    };
    test_support::expectSameResponses(cases, [](const MainSettings& s) {
        auto reverb = makeReverb();
        return impulseResponse(*reverb, s, samples(300.0));
    });
}

TEST(MainReverb, SilentWhenEveryOutputLevelIsZero) {
    auto reverb = makeReverb();
    MainSettings s;
    s.earlyLevel = 0.0f;
    s.echoLevel = 0.0f;
    s.tailLevel = 0.0f;
    s.echoAmount = 1.0f;
    test_support::Noise noise;
    for (int n = 0; n < 48000; ++n) {
        float l = 1.0f, r = 1.0f;
        test_support::step(*reverb, s, noise.next(), noise.next(), l, r);
        ASSERT_EQ(l, 0.0f) << n;
        ASSERT_EQ(r, 0.0f) << n;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
