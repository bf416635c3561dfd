// The engine's block entry against its sample entry: the middle of the effect chain runs
// stage by stage over runs of samples there, which must not change a single bit.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "EngineHarness.h"
#include "pitch/FloatEnvironment.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace engine_test;

constexpr std::uint32_t kPhaseFine = 1070;
constexpr std::uint32_t kReverbEnabled = 1071;
constexpr std::uint32_t kPostCompFullMix = 1237;
constexpr std::uint32_t kMicroEnabled = 1206;
constexpr std::uint32_t kCloneEnabled = 1207;
constexpr std::uint32_t kScatterEnabled = 1172;
constexpr std::uint32_t kDelayDrift = 1029;
constexpr std::uint32_t kLowCpuMode = 1228;
constexpr std::uint32_t kHumanize = 1028;
constexpr std::uint32_t kPitchDrift = 1030;

// A sung voice: a gliding 220 Hz tone with vibrato and five harmonics, its level swelling,
// the right channel quieter and later.
Stereo testVoice(std::size_t n) {
    Stereo s(n);
    double phase = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 48000.0;
        phase += (220.0 + 30.0 * t + 4.0 * std::sin(2.0 * 3.14159265358979 * 5.5 * t)) / 48000.0;
        double x = 0.0;
        for (int h = 1; h <= 5; ++h)
            x += std::sin(2.0 * 3.14159265358979 * h * phase) / h;
        const double level = 0.15 + 0.1 * std::sin(2.0 * 3.14159265358979 * 0.7 * t);
        s.left[i] = static_cast<float>(level * x);
        s.right[i] = i >= 37 ? 0.7f * s.left[i - 37] : 0.0f;
    }
    return s;
}

// Every module of the chain on (both octave voices too), the compressors keyed by the side
// chain.
ParameterSnapshot everythingOn(int profile) {
    ParameterSnapshot values = defaultsWith({
        {kLatencyProfile, static_cast<double>(profile)},
        {kUpperOctave, 100.0},
        {kLowerOctave, 100.0},
        {1206, 1.0},
        {1000, 30.0},
        {1207, 1.0},
        {1001, 30.0},
        {1172, 1.0},
        {1002, 30.0},  // doubling voices
        {1173, 1.0},
        {1003, 30.0},
        {1133, 4.0},
        {1194, 1.0},
        {1138, 40.0},  // whisper, ambience
        {1068, 1.0},
        {1110, 12.0},
        {1192, 1.0},
        {1056, 50.0},
        {1060, 50.0},  // unison, motion
        {1148, 1.0},
        {1152, 1.0},
        {1208, 20.0},
        {1069, 1.0},
        {kPhaseFine, -0.3},
        {kReverbEnabled, 1.0},
        {1075, 32.0},
        {1125, 1.0},
        {1234, 3.0},  // reverbs
        {1238, 1.0},
        {1103, 1.0},
        {1160, 1.0},
        {1166, 1.0},  // compressors, duck
        {1109, 1.0},
        {1239, 1.0},
        {1246, 1.0},  // keyed
        {1229, 80.0},
        {1041, 3.0},
        {1176, -3.0},
        {1050, 60.0},
        {1054, 2.0},
        {1216, -2.0},  // equalisers
    });
    return values;
}

// The same signal and the same changes of settings through two engines, one sample by sample,
// the other in runs of irregular lengths (1 to 300 samples) between the changes: the outputs
// agree bit for bit in every profile. The changes move the phase fine delay across zero, move
// the master compressor between its two places, switch the main reverb off and on, move the
// tune stage, switch the doubling voices (Scatter's taps too) off and on again from silence,
// take the low-CPU mode's linear reads and let the voices' pitch and delay drift far, so the
// runs meet gliding delays, a pending compressor move, the routing's fades, voices starting
// and stopping within a run and shifters that ratio and read mode move.
TEST(DspEngineBlock, RunsOfSamplesGiveTheSampleBySampleOutputBitForBit) {
    ScopedFlushDenormals flushDenormals;
    for (int profile = 0; profile < 3; ++profile) {
        SCOPED_TRACE(testing::Message() << "profile " << profile);
        ParameterSnapshot values = everythingOn(profile);
        auto bySample = preparedEngine(48000.0, values);
        auto byBlock = preparedEngine(48000.0, values);
        ASSERT_NE(bySample, nullptr);
        ASSERT_NE(byBlock, nullptr);

        constexpr std::size_t kLength = 60000;
        const Stereo in = testVoice(kLength);
        std::vector<float> keyL(kLength);
        std::vector<float> keyR(kLength);
        for (std::size_t i = 0; i < kLength; ++i) {
            keyL[i] = 0.4f * std::sin(0.003f * static_cast<float>(i)) * in.left[i];
            keyR[i] = 0.5f * in.right[(i * 7) % kLength];
        }
        const auto change = [&](std::size_t at) {
            switch (at / 6000) {
                case 1:
                    setPlain(values, kPhaseFine, 0.4);
                    break;
                case 2:
                    setPlain(values, kPostCompFullMix, 0.0);
                    break;
                case 3:
                    setPlain(values, kReverbEnabled, 0.0);
                    break;
                case 4:
                    setPlain(values, kReverbEnabled, 1.0);
                    setPlain(values, kPostCompFullMix, 1.0);
                    break;
                case 5:
                    setPlain(values, kTunePlacement, 0.0);
                    setPlain(values, kScatterEnabled, 0.0);
                    break;
                case 6:
                    setPlain(values, kPhaseFine, -0.8);
                    setPlain(values, kMicroEnabled, 0.0);
                    setPlain(values, kScatterEnabled, 1.0);
                    break;
                case 7:
                    setPlain(values, kMicroEnabled, 1.0);
                    setPlain(values, kCloneEnabled, 0.0);
                    break;
                case 8:
                    setPlain(values, kLowCpuMode, 1.0);
                    setPlain(values, kCloneEnabled, 1.0);
                    break;
                case 9:
                    setPlain(values, kHumanize, 60.0);
                    setPlain(values, kPitchDrift, 12.0);
                    setPlain(values, kDelayDrift, 4.0);
                    break;
                default:
                    return;
            }
            bySample->applyParameters(values);
            byBlock->applyParameters(values);
        };

        Stereo expected(kLength);
        Stereo actual(kLength);
        std::mt19937 random(static_cast<unsigned>(7 + profile));
        std::uniform_int_distribution<std::size_t> length(1, 300);
        for (std::size_t i = 0; i < kLength;) {
            std::size_t end = std::min(kLength, i + length(random));
            if (i / 6000 != (end - 1) / 6000)
                end = (i / 6000 + 1) * 6000;  // the changes fall on the start of a run
            if (i % 6000 == 0)
                change(i);
            for (std::size_t j = i; j < end; ++j)
                bySample->processSample(in.left[j], in.right[j], keyL[j], keyR[j], true, expected.left[j],
                                        expected.right[j]);
            byBlock->processBlock(in.left.data() + i, in.right.data() + i, keyL.data() + i, keyR.data() + i, true,
                                  actual.left.data() + i, actual.right.data() + i, end - i);
            i = end;
        }
        for (std::size_t i = 0; i < kLength; ++i) {
            ASSERT_EQ(std::memcmp(&expected.left[i], &actual.left[i], sizeof(float)), 0) << "left, sample " << i;
            ASSERT_EQ(std::memcmp(&expected.right[i], &actual.right[i], sizeof(float)), 0) << "right, sample " << i;
        }
        for (std::uint64_t bank = 0; bank < SpectrumTap::kBanks; ++bank) {
            std::array<float, SpectrumTap::kBands> expectedBands{};
            std::array<float, SpectrumTap::kBands> actualBands{};
            bySample->spectrumTap().computeBands(expectedBands, bank);
            byBlock->spectrumTap().computeBands(actualBands, bank);
            EXPECT_EQ(expectedBands, actualBands) << "spectrum bank " << bank;
        }
        EXPECT_EQ(bySample->reverbActivityA(), byBlock->reverbActivityA());
        EXPECT_EQ(bySample->reverbActivityB(), byBlock->reverbActivityB());
    }
}

// A null channel reads as zeros, as the processor hands a channel flagged silent.
TEST(DspEngineBlock, NullChannelsReadAsSilence) {
    ParameterSnapshot values = everythingOn(1);
    auto withZeros = preparedEngine(48000.0, values);
    auto withNulls = preparedEngine(48000.0, values);
    ASSERT_NE(withZeros, nullptr);
    ASSERT_NE(withNulls, nullptr);
    const Stereo in = testVoice(4000);
    const std::vector<float> zeros(in.size(), 0.0f);
    Stereo expected(in.size());
    Stereo actual(in.size());
    withZeros->processBlock(in.left.data(), zeros.data(), zeros.data(), zeros.data(), false, expected.left.data(),
                            expected.right.data(), in.size());
    withNulls->processBlock(in.left.data(), nullptr, nullptr, nullptr, false, actual.left.data(), actual.right.data(),
                            in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(expected.left[i], actual.left[i]) << "sample " << i;
        ASSERT_EQ(expected.right[i], actual.right[i]) << "sample " << i;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
