// The effect chain's frame: an unprepared chain passes everything through; a prepared one with
// every module off cleans and limits the signal, and its two ends feed the four spectrum banks.

#include "engine/EffectChain.h"

#include "ChainHarness.h"
#include "SignalProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One sample through every stage, in the engine's order.
std::pair<float, float> throughAllStages(EffectChain& chain, float l, float r) {
    chain.setSidechain(0.1f, 0.2f, true);
    chain.processInput(l, r);
    chain.process(l, r);
    float dryL = 0.3f, dryR = -0.7f;
    chain.alignDry(dryL, dryR);
    EXPECT_EQ(dryL, 0.3f);
    EXPECT_EQ(dryR, -0.7f);
    chain.processOutput(l, r);
    return {l, r};
}

TEST(EffectChain, UnpreparedStagesPassEverythingThrough) {
    auto chain = std::make_unique<EffectChain>();
    const float inputs[] = {0.5f, -7.0f, 100.0f, kInf};
    for (float x : inputs) {
        const auto [l, r] = throughAllStages(*chain, x, -x);
        EXPECT_EQ(l, x);
        EXPECT_EQ(r, -x);
    }
    const auto [l, r] = throughAllStages(*chain, kNaN, 1.0f);
    EXPECT_TRUE(std::isnan(l));
    EXPECT_EQ(r, 1.0f);
}

TEST(EffectChain, PreparedChainCleansAndLimitsAndKeepsReverbsQuiet) {
    struct Case {
        float in, out;
    };
    const Case cases[] = {{0.5f, 0.5f}, {-3.9f, -3.9f}, {4.5f, 4.0f}, {-100.0f, -4.0f}, {kNaN, 0.0f}, {kInf, 0.0f}};
    auto chain = chain_test::preparedChain(chain_test::allOff());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const auto [l, r] = throughAllStages(*chain, c.in, 0.25f);
        EXPECT_EQ(l, c.out);
        EXPECT_EQ(r, 0.25f);
    }
    EXPECT_EQ(chain->reverbActivityA(), 0.0f);
    EXPECT_EQ(chain->reverbActivityB(), 0.0f);
}

// Banks 0 and 1 hear the mid and side of what enters the input stage, banks 2 and 3 those of
// what enters the output stage; a reset clears them all.
TEST(EffectChain, FeedsTheMidAndSideOfItsInputAndOutputIntoTheSpectrumBanks) {
    auto chain = std::make_unique<EffectChain>();
    chain->prepare(48000.0, 512);
    const auto tone = [](double hz, std::size_t i) { return static_cast<float>(probe::sineAt(hz, 48000.0, i)); };
    // Input: mid 1 kHz, side 4 kHz. Between the stages the signal is replaced by a 250 Hz tone on
    // the left only, which the output banks hear as mid and side of half its level.
    for (std::size_t i = 0; i < 4096; ++i) {
        float l = 0.5f * tone(1000.0, i) + 0.5f * tone(4000.0, i);
        float r = 0.5f * tone(1000.0, i) - 0.5f * tone(4000.0, i);
        chain->processInput(l, r);
        l = tone(250.0, i);
        r = 0.0f;
        chain->processOutput(l, r);
    }
    const std::size_t expectedBand[] = {36, 49, 23, 23};  // floor(ln(hz / 20) x 64 / ln 1000)
    for (std::uint64_t bank = 0; bank < 4; ++bank) {
        std::array<float, 64> bands{};
        chain->spectrumTap().computeBands(bands, bank);
        const auto loudest = std::max_element(bands.begin(), bands.end()) - bands.begin();
        EXPECT_EQ(static_cast<std::size_t>(loudest), expectedBand[bank]) << "bank " << bank;
        EXPECT_NEAR(bands[expectedBand[bank]], 1.0 - 6.02 / 90.0, 0.02) << "bank " << bank;
    }
    chain->reset();
    std::array<float, 64> bands{};
    chain->spectrumTap().computeBands(bands, 0);
    EXPECT_EQ(*std::max_element(bands.begin(), bands.end()), 0.0f);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
