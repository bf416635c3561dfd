// Reverb B measured on its output: the decay time per type and size, a second prepare, and
// settings outside their ranges.

#include "engine/FinishReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ReverbDrivers.h"
#include "ReverbProbe.h"

namespace morvaskelde::vudozizudiru {
namespace {

using test_support::FinishSettings;
using test_support::impulseResponse;
using test_support::samples;
using test_support::Stereo;

std::unique_ptr<FinishReverb> makeReverb(const FinishSettings& s, double rate = 48000.0) {
    auto reverb = std::make_unique<FinishReverb>();
    reverb->prepare(rate);
    test_support::apply(*reverb, s);
    return reverb;
}

TEST(FinishReverb, DecayTimeFollowsTheSizeOfEachType) {
    // Damping 0: below 500 Hz each type decays by 60 dB in size^exponent x span + base s.
    struct Case {
        std::int32_t type;
        float size;
        double seconds;
    };
    const Case cases[] = {
        {1, 0.0f, 5.0}, {2, 0.0f, 4.0}, {3, 0.0f, 7.0},  {4, 0.0f, 5.5},
        {5, 0.0f, 3.2}, {6, 0.0f, 1.8}, {6, 1.0f, 10.3}, {5, 0.25f, 5.496},
    };
    for (const Case& c : cases) {
        FinishSettings s;
        s.type = c.type;
        s.size = c.size;
        s.damping = 0.0f;
        auto reverb = makeReverb(s);
        const Stereo ir = impulseResponse(*reverb, samples(1000.0 * c.seconds + 300.0));
        const auto t60 = probe::decayTime(
            {probe::bandFilter(ir.left, 48000.0, 0.0, 500.0), probe::bandFilter(ir.right, 48000.0, 0.0, 500.0)},
            48000.0);
        const std::string name = FinishReverb::kTypes[static_cast<std::size_t>(c.type - 1)].name;
        ASSERT_TRUE(t60.has_value()) << name << " " << c.size;
        EXPECT_NEAR(*t60, c.seconds, 0.1 * c.seconds) << name << " " << c.size;
        ::testing::Test::RecordProperty("t60_" + std::to_string(c.type) + "_" + std::to_string(c.size),
                                        std::to_string(*t60));
    }
}

TEST(FinishReverb, SecondPrepareDesignsForTheCurrentRate) {
    // The chain prepares, applies its settings (here the defaults that prepare also applies),
    // runs, and prepares again - at the same rate or another. Every prepare must leave the
    // filters and the damping designed for its rate, exactly as a first prepare does.
    const FinishSettings defaults;
    for (const double rate : {48000.0, 44100.0}) {
        auto used = makeReverb(defaults, 48000.0);
        test_support::Noise noise;
        float l = 0.0f, r = 0.0f;
        for (int n = 0; n < 4800; ++n) {
            used->process(noise.next(), noise.next(), l, r);
        }
        used->prepare(rate);
        test_support::apply(*used, defaults);
        auto fresh = makeReverb(defaults, rate);
        const Stereo a = impulseResponse(*used, samples(300.0, rate));
        const Stereo b = impulseResponse(*fresh, samples(300.0, rate));
        EXPECT_EQ(a.left, b.left) << rate;
        EXPECT_EQ(a.right, b.right) << rate;
    }
}

TEST(FinishReverb, SettingsOutsideTheirRangesActAsTheNearestValue) {
    using test_support::outsideRange;
    FinishSettings atmospheric;
    atmospheric.type = 1;
    const std::vector<test_support::RangeCase<FinishSettings>> cases = {
        outsideRange("type 0", &FinishSettings::type, 0, 1),
        outsideRange("type 9", &FinishSettings::type, 9, 6),
        // "Atmospheric" adds 0.08 to the bandwidth: 0.95 already reaches the 20 kHz end.
        outsideRange("bandwidth 0.95 atmospheric", &FinishSettings::bandwidth, 0.95f, 1.0f, atmospheric),
        outsideRange("size 1.5", &FinishSettings::size, 1.5f, 1.0f),
        outsideRange("pre-delay 400 ms", &FinishSettings::preDelayMs, 400.0f, 250.0f),
    };
    test_support::expectSameResponses(cases, [](const FinishSettings& s) {
        auto reverb = makeReverb(s);
        return impulseResponse(*reverb, samples(500.0));
    });
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
