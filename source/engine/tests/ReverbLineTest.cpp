// The reverbs' line reads as the engine's delay line reads, bit for bit: at whole, fractional
// and tiny delays, in every read mode, while the line fills after a clear and once it is full,
// through the general read, through fixed taps (also read ahead of time) and four and eight
// lines at a time (also eight lines pushed and read in step). The four-lane forms of the modulation sine, the phase wrap and the limiter
// compute what the scalar forms compute (the four-lane biquads are held to Biquad by the
// reverbs' comparison with their former arithmetic).

#include "engine/ReverbLine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/DelayLine.h"
#include "engine/DspMath.h"
#include "engine/ReverbLanes.h"
#include "pitch/WideVectors.h"

namespace morvaskelde::vudozizudiru {
namespace {

TEST(ReverbLine, ReadsAndFixedTapsMatchTheDelayLine) {
    struct Case {
        double rate;
        float capacityMs;
    };
    const Case cases[] = {{48000.0, 20.0f}, {44100.0, 20.0f}, {96000.0, 3.0f}};
    const float delaysMs[] = {0.0f, 0.01f, 0.03f, 0.5f, 1.0f, 2.6041667f, 7.3f, 12.25f, 19.9f, 25.0f};
    const float modes[] = {0.0f, 0.37f, 1.0f};
    for (const Case& c : cases) {
        DelayLine reference;
        ReverbLine line;
        reference.prepare(c.rate, c.capacityMs);
        line.prepare(c.rate, c.capacityMs);
        ASSERT_EQ(line.size(), reference.size());
        // Eight lines of one network, read four and eight at a time.
        std::array<ReverbLine, 8> network;
        for (ReverbLine& l : network) {
            l.prepare(c.rate, c.capacityMs);
        }
        // The same network kept in step by its owner: pushed eight at a time.
        std::array<ReverbLine, 8> stepped;
        for (ReverbLine& l : stepped) {
            l.prepare(c.rate, c.capacityMs);
        }
        // Reads ahead, made every fourth sample where a tap allows them, per delay and mode.
        struct Ahead {
            bool valid = false;
            float values[ReverbLine::kAhead];
        };
        Ahead ahead[std::size(delaysMs)][std::size(modes)];
        std::uint32_t seed = 7;
        const auto total = static_cast<std::int32_t>(3 * line.size());
        for (std::int32_t n = 0; n < total; ++n) {
            if (n == line.size() + 5) {  // empty again: the history fills up anew
                reference.clear();
                line.clear();
                for (auto& row : ahead) {
                    for (Ahead& a : row) {
                        a.valid = false;
                    }
                }
                for (ReverbLine& l : network) {
                    l.clear();
                }
                for (ReverbLine& l : stepped) {
                    l.clear();
                }
            }
            const float x = xorshiftNoise(seed);
            reference.push(x);
            line.push(x);
            float inputs[8];
            for (std::size_t k = 0; k < network.size(); ++k) {
                inputs[k] = x * static_cast<float>(k + 1) - 0.1f;
                network[k].push(inputs[k]);
            }
            ReverbLine::pushEight(stepped.data(), inputs);
            for (std::size_t di = 0; di < std::size(delaysMs); ++di) {
                const float ms = delaysMs[di];
                const ReverbLine::Tap tap = ReverbLine::tap(line.delaySamples(ms));
                for (std::size_t mi = 0; mi < std::size(modes); ++mi) {
                    const float mode = modes[mi];
                    const float expected = reference.read(ms, mode);
                    Ahead& a = ahead[di][mi];
                    if (n % ReverbLine::kAhead == 0) {
                        a.valid = line.canReadAhead(tap);
                        if (a.valid) {
                            line.readTapAhead(tap, mode, a.values);
                        }
                    }
                    if (a.valid) {
                        ASSERT_EQ(a.values[n % ReverbLine::kAhead], expected)
                            << c.rate << " Hz, " << ms << " ms, mode " << mode << ", sample " << n << " (ahead)";
                    }
                    ASSERT_EQ(line.read(ms, mode), expected)
                        << c.rate << " Hz, " << ms << " ms, mode " << mode << ", sample " << n;
                    ASSERT_EQ(line.readTap(tap, mode), expected)
                        << c.rate << " Hz, " << ms << " ms, mode " << mode << ", sample " << n;
                }
            }
            constexpr std::size_t kDelays = std::size(delaysMs);
            for (std::size_t first = 0; first < kDelays; ++first) {
                const float fourMs[4] = {delaysMs[first], delaysMs[(first + 3) % kDelays],
                                         delaysMs[(first + 5) % kDelays], delaysMs[(first + 8) % kDelays]};
                const float eightMs[8] = {fourMs[0],
                                          fourMs[1],
                                          fourMs[2],
                                          fourMs[3],
                                          delaysMs[(first + 1) % kDelays],
                                          delaysMs[(first + 4) % kDelays],
                                          delaysMs[(first + 6) % kDelays],
                                          delaysMs[(first + 9) % kDelays]};
                for (float mode : modes) {
                    float four[4];
                    ReverbLine::readFour(network.data(), fourMs, mode, four);
                    for (std::size_t k = 0; k < 4; ++k) {
                        ASSERT_EQ(four[k], network[k].read(fourMs[k], mode))
                            << c.rate << " Hz, " << fourMs[k] << " ms, mode " << mode << ", sample " << n;
                    }
                    // With the eight-lane form where the machine has it, and without.
                    for (const bool wide : {true, false}) {
                        setWideVectorsAllowed(wide);
                        float eight[8];
                        ReverbLine::readEight(network.data(), eightMs, mode, eight);
                        float inStep[8];
                        ReverbLine::readEightInStep(stepped.data(), eightMs, mode, inStep);
                        for (std::size_t k = 0; k < 8; ++k) {
                            const float expected = network[k].read(eightMs[k], mode);
                            ASSERT_EQ(eight[k], expected) << c.rate << " Hz, " << eightMs[k] << " ms, mode " << mode
                                                          << ", sample " << n << (wide ? "" : ", four lanes");
                            ASSERT_EQ(inStep[k], expected)
                                << c.rate << " Hz, " << eightMs[k] << " ms, mode " << mode << ", sample " << n
                                << (wide ? "" : ", four lanes") << ", in step";
                        }
                    }
                    setWideVectorsAllowed(true);
                }
            }
        }
    }
}

// The four lanes of v, in order.
std::array<float, 4> lanesOf(lanes::F4 v) {
    alignas(16) std::array<float, 4> out;
    lanes::store(out.data(), v);
    return out;
}

TEST(ReverbLanes, FourLanesComputeWhatTheScalarFormsCompute) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> values{0.0f,      -0.0f,   0.25f, 0.5f,       0.75f,      1.0f,    -0.25f, -1.5f,
                              0.999999f, 1.7f,    -3.3f, 8388607.5f, 8388608.0f, -9.0e9f, 3.0e9f, 12.0f,
                              -12.0f,    7.9999f, inf,   -inf,       nan,        1e-30f};
    std::uint32_t seed = 3;
    for (int i = 0; i < 200; ++i) {
        values.push_back(4.0f * xorshiftNoise(seed));
    }
    values.resize((values.size() + 3) / 4 * 4, 0.5f);
    const auto same = [](float a, float b) {
        return std::isnan(a) ? std::isnan(b) : a == b && std::signbit(a) == std::signbit(b);
    };
    for (std::size_t i = 0; i < values.size(); i += 4) {
        const lanes::F4 x = _mm_setr_ps(values[i], values[i + 1], values[i + 2], values[i + 3]);
        const auto sine = lanesOf(lanes::parabolicSine(x));
        const auto limited = lanesOf(lanes::limitFinite(x, kSampleLimit));
        const auto wrapped = lanesOf(lanes::advancePhase(x, lanes::splat(0.3f)));
        for (std::size_t k = 0; k < 4; ++k) {
            const float v = values[i + k];
            EXPECT_TRUE(same(sine[k], parabolicSine(v))) << v;
            EXPECT_TRUE(same(limited[k], limitSample(v))) << v;
            float phase = v + 0.3f;
            if (phase >= 1.0f) {
                phase -= 1.0f;
            }
            EXPECT_TRUE(same(wrapped[k], phase)) << v;
        }
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
