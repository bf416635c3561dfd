// The chain's own per-sample stages held bit for bit: the compressor and the motion stage
// alone, and the chain with its doubling voices and reverbs off (input stage, ambience, unison
// layers, rotation, motion, width, duck, alignment, phase fine, dry alignment, output stage),
// driven as the engine drives it, hashed over a sung-like stereo phrase whose settings move.
// The expected hashes are those of the stages before their work moved out of the per-sample
// paths: any change to them must keep every bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "ChainHarness.h"
#include "engine/Compressor.h"
#include "engine/EffectChain.h"
#include "engine/MotionStage.h"

namespace morvaskelde::vudozizudiru {
namespace {

// FNV-1a over the bits of a sample.
struct Hash {
    std::uint64_t h = 0xcbf29ce484222325ull;
    void add(float x) {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
};

// A sung-like stereo phrase: a voice with vibrato and a syllable envelope, a swell to near full
// scale, two gaps of exact silence, a quieter and slightly different right channel, and a few
// non-finite samples (NaN, both infinities) in its last quarter.
struct Phrase {
    std::vector<float> left, right, keyLeft, keyRight;
};

Phrase sungPhrase(double rate, double seconds) {
    const auto frames = static_cast<std::size_t>(rate * seconds);
    Phrase p;
    p.left.resize(frames);
    p.right.resize(frames);
    p.keyLeft.resize(frames);
    p.keyRight.resize(frames);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * std::numbers::pi * 196.0 * (1.0 + 0.012 * std::sin(2.0 * std::numbers::pi * 5.5 * t)) / rate;
        const double syllable = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 2.7 * t);
        const double swell = t > 0.6 * seconds && t < 0.75 * seconds ? 2.6 : 1.0;
        const double x = swell * syllable *
                         (0.35 * std::sin(phase) + 0.14 * std::sin(2.0 * phase) + 0.07 * std::sin(3.0 * phase + 0.4));
        const bool gap = (t > 0.3 * seconds && t < 0.34 * seconds) || (t > 0.82 * seconds && t < 0.84 * seconds);
        p.left[i] = gap ? 0.0f : static_cast<float>(x);
        p.right[i] = gap ? 0.0f : static_cast<float>(0.8 * x + 0.02 * std::sin(5.0 * phase));
        p.keyLeft[i] = static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * 1.3 * t) * std::sin(phase * 0.5));
        p.keyRight[i] = p.keyLeft[i] * 0.7f;
    }
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::size_t at = frames * 3 / 4 + k * frames / 50;
        p.left[at] = bad[k];
        p.right[at + 7] = bad[(k + 1) % 3];
        p.keyLeft[at + 3] = bad[k];
    }
    return p;
}

struct RateCase {
    double rate;
    std::uint64_t expected;
};

// Every model, keyed and not, with its settings moved at four points (the times and the
// threshold glide with the phrase, a ratio of 1, out-of-range and non-finite settings).
TEST(ChainStagesHeld, CompressorOutputIsHeldBitForBit) {
    const RateCase cases[] = {
        {44100.0, 0x9e85af63ec069a2cull},
        {48000.0, 0x61b4a42cecaf77a6ull},
        {96000.0, 0x0b68f5a8d704d65cull},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        const Phrase p = sungPhrase(c.rate, 1.2);
        const std::size_t frames = p.left.size();
        Hash hash;
        for (std::int32_t model = 1; model <= 5; ++model) {
            for (const bool keyed : {false, true}) {
                Compressor compressor;
                compressor.prepare(c.rate);
                for (std::size_t i = 0; i < frames; ++i) {
                    const std::size_t part = i * 4 / frames;
                    float threshold = -30.0f + 12.0f * static_cast<float>(part);
                    float ratio = part == 2 ? 1.0f : 2.0f + 3.0f * static_cast<float>(model);
                    float attack = 0.5f + 20.0f * static_cast<float>(part);
                    float release = 40.0f + 100.0f * static_cast<float>(part);
                    if (part == 1) {
                        // Times that move every sample.
                        attack += static_cast<float>(i % 97) * 0.01f;
                        threshold -= static_cast<float>(i % 13) * 0.1f;
                    }
                    if (part == 3 && i % 5000 < 200) {
                        threshold = std::numeric_limits<float>::quiet_NaN();
                        release = 1e6f;
                        attack = -3.0f;
                    }
                    float outL = 0.0f;
                    float outR = 0.0f;
                    float gain = 0.0f;
                    compressor.process(p.left[i], p.right[i], p.keyLeft[i], p.keyRight[i], keyed, model, threshold,
                                       ratio, attack, release, outL, outR, i % 3 == 0 ? &gain : nullptr);
                    hash.add(outL);
                    hash.add(outR);
                    if (i % 3 == 0)
                        hash.add(gain);
                    if (i == frames / 2 && model == 3)
                        compressor.reset();
                }
            }
        }
        EXPECT_EQ(hash.h, c.expected) << std::hex << hash.h;
    }
}

// Process and alignment delays over every LFO shape and a spread of variation algorithms,
// tremolo, pan (with its variation and the side chain), gain, the alignment variation switched
// on and off, and the stage switched off until it rests and on again.
TEST(ChainStagesHeld, MotionStageOutputIsHeldBitForBit) {
    const RateCase cases[] = {
        {44100.0, 0xcf072bdb53aa97aeull},
        {48000.0, 0x64b2e868c441caaaull},
        {96000.0, 0x65e2e8fe197e6986ull},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        const Phrase p = sungPhrase(c.rate, 0.5);
        const std::size_t frames = p.left.size();
        Hash hash;
        auto stage = std::make_unique<MotionStage>();
        stage->prepare(c.rate);
        float intensity = 0.0f;
        for (int shape = 1; shape <= 20; ++shape) {
            const int algorithm = 1 + (shape * 7) % 50;
            MotionSettings s;
            s.tremoloMix = 0.5f + 0.02f * static_cast<float>(shape);
            s.tremoloRateHz = 3.0f + static_cast<float>(shape % 4);
            s.panMix = shape % 5 == 0 ? 0.0f : 0.7f;
            s.panRateHz = 0.5f + 0.1f * static_cast<float>(shape);
            s.gainDb = static_cast<float>(shape % 3) * 2.5f - 2.5f;
            s.panVariationEnabled = shape % 2 == 0;
            s.panVariationAlgorithm = 51 - algorithm;
            s.panVariationRateHz = 2.0f;
            s.alignVariationEnabled = shape % 7 != 3;
            s.alignShape = shape;
            s.alignAlgorithm = algorithm;
            s.alignTimeMs = 40.0f + 15.0f * static_cast<float>(shape);
            s.alignDepthMs = 1.0f + 0.5f * static_cast<float>(shape);
            s.alignShift = 0.1f * static_cast<float>(shape % 11) - 0.5f;
            s.outputAlignLeftMs = shape % 4 == 1 ? 3.0f : 0.0f;
            s.outputAlignRightMs = shape % 4 == 2 ? 117.0f : 0.0f;
            s.enabled = shape % 9 != 4;  // off long enough to rest, then on again
            s.wetIn = shape % 6 != 1;
            stage->configure(s);
            for (std::size_t i = 0; i < frames; ++i) {
                float l = p.left[i];
                float r = p.right[i];
                const float dryL = 0.9f * p.left[(i + frames - 11) % frames];
                const float dryR = 0.9f * p.right[(i + frames - 11) % frames];
                intensity += (std::min(std::fabs(std::isfinite(l) ? l : 0.0f) * 2.0f, 1.0f) - intensity) * 0.01f;
                const float key = std::fabs(p.keyLeft[i]);
                stage->process(l, r, dryL, dryR, intensity, key, i % 4000 < 3000);
                const MotionStage::AlignmentDelays delays = stage->alignmentDelays();
                hash.add(l);
                hash.add(r);
                hash.add(delays.leftMs);
                hash.add(delays.rightMs);
            }
        }
        EXPECT_EQ(hash.h, c.expected) << std::hex << hash.h;
    }
}

// The chain with every stage of its own on (the doubling voices and the reverbs off), driven
// as the engine drives it: the input stage per sample, the middle over runs of 1 to 64 samples
// (or per sample while the master compressor moves between its places), the dry alignment, the
// mix and the output stage. The settings move at five points: compressor models, thresholds
// and the master compressor's place; the motion's shapes, variations and phase fine (both
// signs); the layers' formants; the guards; the input equaliser off and on again, its cut
// filters redesigned while they run.
TEST(ChainStagesHeld, ChainOwnStagesAreHeldBitForBit) {
    const RateCase cases[] = {
        {44100.0, 0xacd99fec54eab504ull},
        {48000.0, 0x1760844f6d76ab75ull},
        {96000.0, 0x8ac62a83004ef8ecull},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz");
        const Phrase p = sungPhrase(c.rate, 1.5);
        const std::size_t frames = p.left.size();
        EngineSettings s = chain_test::allOff();
        s.kAmbienceEnabled = 1;
        s.kAmbienceAmount = 0.4f;
        s.kUnisonEnabled = 1;
        s.kUnisonLayer1Voices = 12.0f;
        s.kMotionEnabled = 1;
        s.kTremoloMix = 0.5f;
        s.kPanMix = 0.5f;
        s.kPanVariationEnabled = 1;
        s.kAlignVariationEnabled = 1;
        s.kAlignVariationLfoShape = 20;
        s.kAlignVariationAlgorithm = 17;
        s.kSpatialRotation = 20.0f;
        s.kAutoPhaseAlign = 1;
        s.kPhaseFine = -0.3f;
        s.kVocalCompEnabled = 1;
        s.kVocalCompModel = 2;
        s.kVocalCompSidechain = 1;
        s.kPostCompEnabled = 1;
        s.kPostCompModel = 3;
        s.kPostCompFullMix = 0;
        s.kSelfDuckEnabled = 1;
        s.kInputEqOnMain = 1;
        s.kInputLowCut = 80.0f;
        s.kInputEq3200 = 3.0f;
        s.kInputSideGain1 = -2.0f;
        s.kPostEqOn = 1;
        s.kPostEqSideGain2 = 2.0f;
        s.kMonoSafe = 1;
        s.kPhaseGuard = 1;
        auto chain = chain_test::preparedChain(s, c.rate);
        Hash hash;
        std::array<float, EffectChain::kBlock> runL{};
        std::array<float, EffectChain::kBlock> runR{};
        std::array<float, EffectChain::kBlock> dryL{};
        std::array<float, EffectChain::kBlock> dryR{};
        std::array<float, EffectChain::kBlock> keyL{};
        std::array<float, EffectChain::kBlock> keyR{};
        std::size_t length = 1;
        int part = 0;
        std::size_t blockRuns = 0;
        std::size_t sampleRuns = 0;  // while the master compressor moves between its places
        for (std::size_t n = 0; n < frames;) {
            const int now = static_cast<int>(n * 6 / frames);
            if (now != part) {
                part = now;
                switch (part) {
                    case 1:
                        s.kVocalCompModel = 4;
                        s.kVocalCompThreshold = -30.0f;
                        s.kPostCompFullMix = 1;  // the master compressor moves after the mix
                        s.kAlignVariationLfoShape = 8;
                        s.kPhaseFine = 0.4f;
                        break;
                    case 2:
                        s.kPostCompModel = 5;
                        s.kAlignVariationLfoShape = 9;
                        s.kAlignVariationAlgorithm = 44;
                        s.kLayersFormant = 3.0f;
                        s.kLayersFormantVowel = 0.5f;
                        s.kMonoSafe = 0;
                        s.kInputEqOnMain = 0;
                        break;
                    case 3:
                        s.kVocalCompSidechain = 0;
                        s.kVocalCompModel = 1;
                        s.kPostCompFullMix = 0;
                        s.kAlignVariationLfoShape = 15;
                        s.kPhaseFine = 0.0f;
                        s.kInputEqOnMain = 1;
                        s.kPhaseGuard = 0;
                        s.kTremoloMix = 0.0f;
                        break;
                    case 4:
                        s.kInputLowCut = 140.0f;  // the cuts redesigned while they run
                        s.kInputHighCut = 9000.0f;
                        s.kMotionEnabled = 0;
                        s.kVocalCompEnabled = 0;
                        s.kPostCompModel = 2;
                        s.kSelfDuckEnabled = 0;
                        break;
                    default:
                        s.kMotionEnabled = 1;
                        s.kVocalCompEnabled = 1;
                        s.kPhaseGuard = 1;
                        break;
                }
                chain->applySettings(s);
            }
            const std::size_t count = std::min({length, EffectChain::kBlock, frames - n});
            length = length * 7 % 67 + 1;
            const bool active = (n / 9000) % 2 == 0;
            for (std::size_t i = 0; i < count; ++i) {
                float l = p.left[n + i];
                float r = p.right[n + i];
                dryL[i] = std::isfinite(l) ? l : 0.0f;
                dryR[i] = std::isfinite(r) ? r : 0.0f;
                keyL[i] = p.keyLeft[n + i];
                keyR[i] = p.keyRight[n + i];
                chain->setSidechain(keyL[i], keyR[i], active);
                chain->processInput(l, r);
                runL[i] = l;
                runR[i] = r;
            }
            const bool blockwise = chain->blockwise();
            ++(blockwise ? blockRuns : sampleRuns);
            if (blockwise) {
                chain->processBlock(runL.data(), runR.data(), keyL.data(), keyR.data(), active, count);
            }
            for (std::size_t i = 0; i < count; ++i) {
                float l = runL[i];
                float r = runR[i];
                if (!blockwise) {
                    chain->setSidechain(keyL[i], keyR[i], active);
                    chain->process(l, r);
                    chain->alignDry(dryL[i], dryR[i]);
                } else {
                    chain->alignDryInBlock(i, dryL[i], dryR[i]);
                }
                chain->setSidechain(keyL[i], keyR[i], active);
                l = dryL[i] + (l - dryL[i]) * 0.8f;
                r = dryR[i] + (r - dryR[i]) * 0.8f;
                chain->processOutput(l, r);
                hash.add(l);
                hash.add(r);
                hash.add(dryL[i]);
            }
            n += count;
        }
        EXPECT_EQ(hash.h, c.expected) << std::hex << hash.h;
        EXPECT_GT(blockRuns, 1000u);
        EXPECT_GT(sampleRuns, 0u);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
