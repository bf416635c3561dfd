// The whole chain with every module on for a minute of hot input (up to the engine's largest
// samples, with non-finite ones now and then), its parameters changed at random in every
// 64-sample block (also to non-finite values, the tempo and the latency profile with them) and
// modules switched off and on now and then: every output stays finite and within +-4, and
// nothing on the audio path allocates.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "AllocationCounter.h"
#include "ChainHarness.h"
#include "engine/DspMath.h"
#include "engine/ParameterApplication.h"
#include "pitch/FloatEnvironment.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace chain_test;

struct Dice {
    std::uint32_t seed = 0x0DDBA11u;
    float unit() { return 0.5f * (xorshiftNoise(seed) + 1.0f); }
    std::size_t below(std::size_t n) {
        return std::min(static_cast<std::size_t>(unit() * static_cast<float>(n)), n - 1);
    }
};

// The switches and mixes of every module: on with the given mix (at least a fifth), except now
// and then, when a module is off.
void everyModuleOn(EngineSettings& s, Dice& dice) {
    const auto pick = [&dice]() -> std::uint8_t { return dice.unit() < 0.97f ? 1 : 0; };
    for (std::uint8_t* flag :
         {&s.kMicroEnabled, &s.kCloneEnabled, &s.kScatterEnabled, &s.kWhisperEnabled, &s.kAmbienceEnabled,
          &s.kUnisonEnabled, &s.kMotionEnabled, &s.kReverbEnabled, &s.kFinishReverbEnabled, &s.kVocalCompEnabled,
          &s.kPostCompEnabled, &s.kSelfDuckEnabled, &s.kSelfCompEnabled, &s.kInputEqOnMain, &s.kPostEqOn})
        *flag = pick();
    for (float* mix : {&s.kMicroMix, &s.kCloneMix, &s.kScatterMix, &s.kWhisperMix, &s.kAmbienceAmount, &s.kReverbMix,
                       &s.kFinishReverbMix, &s.kTremoloMix, &s.kPanMix})
        *mix = std::isfinite(*mix) ? std::max(*mix, 0.2f) : *mix;
}

TEST(EffectChainRealtime, AMinuteOfEveryModuleUnderRandomAutomationStaysFiniteAndBounded) {
    constexpr double kRate = 48000.0;
    constexpr std::size_t kBlock = 64;
    constexpr std::size_t kSamples = static_cast<std::size_t>(60 * kRate);
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();

    // The processor's arithmetic: denormals flushed to zero.
    ScopedFlushDenormals flushDenormals;
    Dice dice;
    ParameterSnapshot values;
    fillDefaultSnapshot(values);
    ParameterSnapshot applied = values;
    EngineSettings settings;
    GainTargets gains;
    applyChangedRows(values, nullptr, settings, gains);
    everyModuleOn(settings, dice);
    auto chain = preparedChain(settings);

    // The rows the chain reads: everything from the effect parameters on.
    std::size_t firstEffectRow = 0;
    while (descriptorAt(firstEffectRow).id < 1000)
        ++firstEffectRow;

    const auto hot = [&dice]() {
        const float u = dice.unit();
        if (u < 0.0005f)
            return u < 0.00025f ? kNaN : (u < 0.0004f ? kInf : -kInf);
        return 32.0f * xorshiftNoise(dice.seed);
    };

    bool finite = true;
    bool bounded = true;
    float largestActivity = 0.0f;
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    for (std::size_t block = 0; block < kSamples / kBlock; ++block) {
        for (int k = 0; k < 6; ++k) {
            const std::size_t row = firstEffectRow + dice.below(kParameterCount - firstEffectRow);
            values[row] = dice.unit() < 0.01f ? std::numeric_limits<double>::quiet_NaN() : dice.unit();
        }
        applyChangedRows(values, &applied, settings, gains);
        applied = values;
        if (dice.unit() < 0.02f) {
            settings.tempo = 20.0f + 380.0f * dice.unit();
            settings.lowLatencyProfile = dice.unit() < 0.5f ? 1 : 0;
        }
        everyModuleOn(settings, dice);
        chain->applySettings(settings);
        const bool keyed = dice.unit() < 0.5f;
        const float dryWet = dice.unit();
        for (std::size_t i = 0; i < kBlock; ++i) {
            float l = hot();
            float r = hot();
            float dry[2];
            step(*chain, l, r, hot(), hot(), keyed, dryWet, dry);
            finite = finite && std::isfinite(l) && std::isfinite(r) && std::isfinite(chain->reverbActivityA()) &&
                     std::isfinite(chain->reverbActivityB());
            bounded = bounded && std::fabs(l) <= 4.0f && std::fabs(r) <= 4.0f;
            largestActivity = std::max({largestActivity, chain->reverbActivityA(), chain->reverbActivityB()});
        }
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(finite);
    EXPECT_TRUE(bounded);
    EXPECT_GT(largestActivity, 0.1f) << "the reverbs ran";
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
