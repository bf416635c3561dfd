// The delay line: capacity, integer and fractional delays on a tone, the empty history after
// a clear, and reads closer than two samples to the newest sample, which must never see the
// oldest sample of a full line.

#include "engine/DelayLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;

double msOf(double samples) {
    return samples * 1000.0 / kRate;
}

// Calls check(pushed) on `line` unprepared, prepared, cleared, then after each of 40 pushes
// (values of both signs and a negative zero) through a 16-sample line that wraps quickly.
template <typename Check>
void walkLine(DelayLine& line, const Check& check) {
    check(0);
    line.prepare(kRate, 0.1);  // 16 samples: the wrap comes quickly
    check(0);
    line.clear();
    float x = 0.3f;
    for (int n = 1; n <= 40; ++n) {
        x = -0.83f * x + 0.11f * static_cast<float>(n % 5) - 0.2f;
        line.push(n == 9 ? -0.0f : x);
        check(n);
    }
}

TEST(DelayLine, CapacityFollowsTheLongestDelay) {
    struct Case {
        double rate, maxMs;
        std::int32_t samples;
    };
    for (const Case c : {Case{48000.0, 4.0, 200}, Case{48000.0, 0.1, 16}, Case{44100.0, 60.0, 2654},
                         Case{192000.0, 8200.0, 1574408}, Case{48000.0, -5.0, 16}}) {
        DelayLine line;
        line.prepare(c.rate, c.maxMs);
        EXPECT_EQ(line.size(), c.samples) << c.rate << " Hz, " << c.maxMs << " ms";
    }
}

// A 1 kHz tone is pushed through a full line; each read must give the tone as it was the
// given (integer or fractional) number of samples ago.
TEST(DelayLine, IntegerAndFractionalDelaysOfATone) {
    struct Case {
        double delaySamples;
        float mode;  // 0 cubic, 1 linear
        double tolerance;
    };
    const Case cases[] = {
        {0.0, 0.0f, 1e-6},
        {0.0, 1.0f, 1e-6},
        {1.0, 0.0f, 1e-6},
        {7.0, 1.0f, 1e-6},
        {2.5, 0.0f, 2e-4},
        {2.5, 1.0f, 2.2e-3},
        {37.25, 0.0f, 2e-4},
        {37.25, 1.0f, 2.2e-3},
        // Closer than two samples to the newest sample the cubic has no sample ahead of the
        // newest one; it stays more accurate than the linear read.
        {0.5, 0.0f, 1.2e-3},
        {0.25, 0.0f, 1.2e-3},
        {1.75, 0.0f, 2e-4},
        {0.5, 0.5f, 1.7e-3},
        {188.0, 0.0f, 1e-6},
        {188.0, 1.0f, 1e-6},
    };
    DelayLine line;
    line.prepare(kRate, 4.0);  // 200 samples: the longest delay is 196
    const double w = 2.0 * std::numbers::pi * 1000.0 / kRate;
    const int pushed = 1000;
    for (int n = 0; n < pushed; ++n) {
        line.push(static_cast<float>(std::sin(w * n)));
    }
    for (const Case& c : cases) {
        const double expected = std::sin(w * (pushed - 1 - c.delaySamples));
        EXPECT_NEAR(line.read(static_cast<float>(msOf(c.delaySamples)), c.mode), expected, c.tolerance)
            << c.delaySamples << " samples, mode " << c.mode;
    }
}

TEST(DelayLine, DelaysBeyondTheLineAreClampedToItsLength) {
    DelayLine line;
    line.prepare(kRate, 4.0);
    for (int n = 0; n < 400; ++n) {
        line.push(static_cast<float>(n));
    }
    // The newest sample is 399; the longest delay is 200 - 4 samples.
    EXPECT_FLOAT_EQ(line.readLinear(1000.0f), 399.0f - 196.0f);
    EXPECT_FLOAT_EQ(line.readCubic(-3.0f), 399.0f);
}

// The line is full of loud old audio; then a quiet constant starts. Reads closer than two
// samples to the newest sample reach past it; they must show the constant, not the old audio
// that the next slot still holds, and delay 0 must stay exactly the newest sample.
TEST(DelayLine, SubSampleReadsNeverSeeTheOldestSample) {
    DelayLine line;
    line.prepare(kRate, 1.0);
    for (int n = 0; n < 3 * line.size(); ++n) {
        line.push(n % 2 == 0 ? 100.0f : -100.0f);
    }
    for (int n = 0; n < 4; ++n) {
        line.push(0.5f);
    }
    for (double d : {0.0, 0.1, 0.25, 0.5, 0.75, 0.999, 1.0, 1.5}) {
        for (float mode : {0.0f, 0.3f, 1.0f}) {
            EXPECT_NEAR(line.read(static_cast<float>(msOf(d)), mode), 0.5f, 1e-6f) << d << " samples, mode " << mode;
        }
    }
}

// Near the newest sample, constants and ramps read exactly at every fraction of a sample, in
// a full line and in one that is still filling.
TEST(DelayLine, SubSampleReadsKeepConstantsAndRamps) {
    for (bool full : {true, false}) {
        DelayLine line;
        line.prepare(kRate, 10.0);
        if (!full) {
            line.clear();
        }
        for (int n = 0; n < 6; ++n) {
            line.push(0.25f + 0.01f * static_cast<float>(n));
        }
        for (double d : {0.0, 0.2, 0.5, 0.8, 1.3, 2.5}) {
            const double expected = 0.25 + 0.01 * (5.0 - d);
            EXPECT_NEAR(line.readCubic(static_cast<float>(msOf(d))), expected, 1e-6)
                << d << (full ? " full" : " filling");
        }
    }
}

TEST(DelayLine, ClearedLineReadsSilenceUntilRefilled) {
    DelayLine line;
    line.prepare(kRate, 10.0);
    for (int n = 0; n < 1000; ++n) {
        line.push(1.0f);
    }
    line.clear();
    EXPECT_EQ(line.readLinear(0.0f), 0.0f);
    EXPECT_EQ(line.readCubic(static_cast<float>(msOf(100.0))), 0.0f);
    for (int n = 0; n < 10; ++n) {
        line.push(1.0f);
    }
    // Ten samples written: delays 0..9 hold them, delay 10 and beyond are still empty.
    for (float mode : {0.0f, 1.0f}) {
        EXPECT_FLOAT_EQ(line.read(static_cast<float>(msOf(9.0)), mode), 1.0f) << mode;
        EXPECT_NEAR(line.read(static_cast<float>(msOf(10.0)), mode), 0.0f, 1e-6f) << mode;
        EXPECT_EQ(line.read(static_cast<float>(msOf(50.0)), mode), 0.0f) << mode;
    }
}

// The read at the newest sample taken directly gives what the cubic read at delay 0 gives, bit
// for bit: on an unprepared line, right after a clear, with one and two samples written, and on
// a full line around its wrap, with zeros of both signs and samples near the top of the range.
TEST(DelayLine, NewestSampleReadMatchesTheCubicReadAtZero) {
    DelayLine unprepared;
    EXPECT_EQ(unprepared.readNewestCubic(), unprepared.readCubic(0.0f));
    DelayLine line;
    line.prepare(kRate, 0.1);  // 16 samples: the wrap comes quickly
    const auto same = [&](int pushed) {
        const float direct = line.readNewestCubic();
        const float general = line.readCubic(0.0f);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(direct), std::bit_cast<std::uint32_t>(general))
            << "after " << pushed << " samples";
    };
    same(0);  // a full line of zeros, as prepared
    line.clear();
    same(0);
    float x = 0.3f;
    for (int n = 1; n <= 40; ++n) {
        x = -0.83f * x + 0.11f * static_cast<float>(n % 5) - 0.2f;  // values of both signs
        // A negative zero, and samples near the top of the float range.
        line.push(n == 7 ? -0.0f : (n == 20 ? 3e37f : (n == 21 ? -2e38f : x)));
        same(n);
    }
}

TEST(DelayLine, PairedReadsAreTheSingleReadsBitForBit) {
    // Two taps read together against each read alone, in every mode, on a line that is
    // unprepared, cleared, filling and wrapping, at positions near both ends of its history
    // and outside it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float modes[] = {0.0f, 0.00005f, 0.3f, 0.99995f, 1.0f, nan};
    const double positions[] = {-1.0, 0.0, 0.25, 1.0, 1.5, 2.0, 2.75, 7.3, 11.0, 11.9, 12.0};
    DelayLine line;
    const auto same = [&](int pushed) {
        for (const float mode : modes) {
            for (const double first : positions) {
                for (const double second : positions) {
                    float a = 1.0f;
                    float b = 1.0f;
                    line.readPairAt(first, second, mode, a, b);
                    const float singleA = line.readAt(first, mode);
                    const float singleB = line.readAt(second, mode);
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(singleA))
                        << pushed << " samples, mode " << mode << ", at " << first;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(singleB))
                        << pushed << " samples, mode " << mode << ", at " << second;
                }
            }
        }
    };
    walkLine(line, same);
}

TEST(DelayLine, DelaysConvertedInPairsAreTheSingleConversionsBitForBit) {
    // Delays converted two at a time against each alone, at whole and fractional samples per
    // ms, on an unprepared line too: inside the line, beyond its end, negative, signed zeros
    // and non-finite delays.
    const float inf = std::numeric_limits<float>::infinity();
    const float delays[] = {0.0f,     -0.0f,   0.013f, 0.6f, 4.4999f, 17.97f,
                            1.0e-30f, 2000.0f, -3.0f,  inf,  -inf,    std::numeric_limits<float>::quiet_NaN()};
    for (const double rate : {0.0, 44100.0, 48000.0, 96000.0, 22050.5}) {
        DelayLine line;
        if (rate > 0.0)
            line.prepare(rate, 20.0);
        for (const float first : delays) {
            for (const float second : delays) {
                alignas(16) double pair[2];
                _mm_store_pd(pair, line.delaySamplesPair(first, second));
                EXPECT_EQ(std::bit_cast<std::uint64_t>(pair[0]), std::bit_cast<std::uint64_t>(line.delaySamples(first)))
                    << rate << " Hz, " << first << " ms";
                EXPECT_EQ(std::bit_cast<std::uint64_t>(pair[1]),
                          std::bit_cast<std::uint64_t>(line.delaySamples(second)))
                    << rate << " Hz, " << second << " ms";
            }
        }
    }
}

TEST(DelayLine, RowsAreTheTapsBitForBit) {
    // A tap's four samples as one row against tapsAt: unprepared, cleared, filling and
    // wrapping, at every whole and a fractional position a read can take (up to the line's
    // length less 4), so that the row starts on every slot (the wrap included) as the line
    // moves on, and at a negative position.
    DelayLine line;
    const auto same = [&](int pushed) {
        for (int whole = -1; whole <= 12; ++whole) {
            for (const double fraction : {0.0, 0.375}) {
                const double position = whole + fraction;
                if (position > 12.0)
                    continue;
                DelayLine::Taps k{};
                __m128 row = _mm_set1_ps(1.0f);
                float t = 1.0f;
                const bool hasTaps = line.tapsAt(position, k);
                ASSERT_EQ(line.rowAt(position, row, t), hasTaps) << pushed << " samples, at " << position;
                // The same position found in the lanes of a pair, beside a position 3.5 on.
                __m128 pairRow = _mm_set1_ps(1.0f);
                __m128 otherRow = _mm_set1_ps(1.0f);
                float pairT = 1.0f;
                float otherT = 1.0f;
                const double other = std::min(position + 3.5, 12.0);
                const bool pairHasTaps = line.rowPairAt(_mm_set_pd(other, position), pairRow, pairT, otherRow, otherT);
                ASSERT_EQ(pairHasTaps, hasTaps && line.tapsAt(other, k)) << pushed << " samples, at " << position;
                if (!hasTaps)
                    continue;
                line.tapsAt(position, k);
                if (pairHasTaps) {
                    __m128 single = _mm_setzero_ps();
                    float singleT = 0.0f;
                    line.rowAt(other, single, singleT);
                    EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(pairRow, row)), 0xf)
                        << pushed << " samples, at " << position;
                    EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(otherRow, single)), 0xf)
                        << pushed << " samples, at " << other;
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(pairT), std::bit_cast<std::uint32_t>(t));
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(otherT), std::bit_cast<std::uint32_t>(singleT));
                }
                alignas(16) float r[4];
                _mm_store_ps(r, row);
                const float expected[] = {k.p0, k.p1, k.p2, k.p3, k.t};
                const float actual[] = {r[0], r[1], r[2], r[3], t};
                for (int j = 0; j < 5; ++j)
                    EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[j]), std::bit_cast<std::uint32_t>(expected[j]))
                        << pushed << " samples, at " << position << ", value " << j;
            }
        }
    };
    walkLine(line, same);
}

TEST(DelayLine, TwoLinesReadTogetherAreTheSingleCubicReadsBitForBit) {
    // Two lines read at one position against each line's own cubic read, and their rows found
    // together against each line's own: unprepared, cleared, filling and wrapping together, at positions near both ends of the history and outside
    // it, and out of step (one line a sample ahead, then cleared alone).
    const double positions[] = {-1.0, 0.0, 0.25, 1.0, 1.5, 2.0, 2.75, 7.3, 11.0, 11.9, 12.0};
    DelayLine first;
    DelayLine second;
    const auto same = [&](const char* when, int pushed) {
        for (const double position : positions) {
            float a = 1.0f;
            float b = 1.0f;
            DelayLine::readCubicTwoLinesAt(first, second, position, a, b);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(first.readAt(position, 0.0f)))
                << when << ", " << pushed << " samples, at " << position;
            EXPECT_EQ(std::bit_cast<std::uint32_t>(b), std::bit_cast<std::uint32_t>(second.readAt(position, 0.0f)))
                << when << ", " << pushed << " samples, at " << position;
            // Each line's row at its own position (the second 2.5 on), found together, against
            // each line's rowAt.
            const double other = std::min(position + 2.5, 12.0);
            __m128 rowA = _mm_set1_ps(1.0f);
            __m128 rowB = _mm_set1_ps(1.0f);
            float tA = 1.0f;
            float tB = 1.0f;
            __m128 singleA = _mm_setzero_ps();
            __m128 singleB = _mm_setzero_ps();
            float singleTA = 0.0f;
            float singleTB = 0.0f;
            const bool hasA = first.rowAt(position, singleA, singleTA);
            const bool hasB = second.rowAt(other, singleB, singleTB);
            const bool together =
                DelayLine::rowsOfTwoLinesAt(first, second, _mm_set_pd(other, position), rowA, tA, rowB, tB);
            ASSERT_EQ(together, hasA && hasB) << when << ", " << pushed << " samples, at " << position;
            if (together) {
                EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(rowA, singleA)), 0xf) << when << ", at " << position;
                EXPECT_EQ(_mm_movemask_ps(_mm_cmpeq_ps(rowB, singleB)), 0xf) << when << ", at " << other;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(tA), std::bit_cast<std::uint32_t>(singleTA)) << when;
                EXPECT_EQ(std::bit_cast<std::uint32_t>(tB), std::bit_cast<std::uint32_t>(singleTB)) << when;
            }
        }
    };
    same("unprepared", 0);
    first.prepare(kRate, 0.1);  // 16 samples: the wrap comes quickly
    second.prepare(kRate, 0.1);
    same("prepared", 0);
    first.clear();
    second.clear();
    float x = 0.3f;
    for (int n = 1; n <= 40; ++n) {
        x = -0.83f * x + 0.11f * static_cast<float>(n % 5) - 0.2f;  // values of both signs
        first.push(n == 9 ? -0.0f : x);
        second.push(0.5f - 1.7f * x);
        same("together", n);
    }
    first.push(0.25f);
    same("one ahead", 41);
    second.push(-0.4f);
    second.clear();
    for (int n = 42; n <= 50; ++n) {
        first.push(0.1f * static_cast<float>(n % 7));
        second.push(-0.2f * static_cast<float>(n % 3));
        same("one cleared alone", n);
    }
}

TEST(DelayLine, RowsAfterPushesAreEachSamplesRowsBitForBit) {
    // Groups of one to four pushes, then each sample's two reads found in lanes, against rowAt
    // right after that sample's own push: a 16-sample line cleared, filling, wrapping and cleared
    // again, delays from 0 to the longest that clearOfThreePushes allows (whole, fractional,
    // short of two samples), at a whole and a fractional number of samples per ms.
    for (const double rate : {48000.0, 44100.0}) {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        DelayLine stepwise;
        DelayLine grouped;
        stepwise.prepare(rate, 0.1);
        grouped.prepare(rate, 0.1);
        const auto ms = [&](double samples) { return static_cast<float>(samples * 1000.0 / rate); };
        EXPECT_TRUE(grouped.clearOfThreePushes(ms(9.75)));
        EXPECT_FALSE(grouped.clearOfThreePushes(ms(10.25)));
        stepwise.clear();
        grouped.clear();
        float x = 0.3f;
        for (int group = 0; group < 60; ++group) {
            if (group == 40) {
                stepwise.clear();
                grouped.clear();
            }
            const int count = 1 + (group * 3 + group / 4) % 4;
            alignas(16) float input[4];
            alignas(16) float delayA[4];
            alignas(16) float delayB[4];
            alignas(16) float expected[2][4][5];  // tap, lane, the row's four samples and t
            const DelayLine::Mark before = grouped.mark();
            for (int k = 0; k < 4; ++k) {
                const int last = std::min(k, count - 1);
                if (k == last) {
                    x = -0.83f * x + 0.11f * static_cast<float>((group + k) % 5) - 0.2f;
                    input[k] = x;
                    delayA[k] = ms(0.25 * ((group * 7 + k * 3) % 40));
                    delayB[k] = ms(0.25 * ((group * 11 + k * 5 + 17) % 40));
                    stepwise.pushFinite(x);
                } else {
                    input[k] = input[last];
                    delayA[k] = delayA[last];
                    delayB[k] = delayB[last];
                }
                for (int tap = 0; tap < 2; ++tap) {
                    __m128 row;
                    float t;
                    ASSERT_TRUE(stepwise.rowAt(stepwise.delaySamples(tap == 0 ? delayA[k] : delayB[k]), row, t));
                    _mm_storeu_ps(expected[tap][k], row);
                    expected[tap][k][4] = t;
                }
            }
            grouped.pushFiniteLanes(_mm_load_ps(input), count);
            ASSERT_EQ(grouped.mark().writePos, stepwise.mark().writePos);
            ASSERT_EQ(grouped.mark().fill, stepwise.mark().fill);
            DelayLine::FourRows a;
            DelayLine::FourRows b;
            grouped.rowsAfterPushes(before, count, _mm_load_ps(delayA), _mm_load_ps(delayB), a, b);
            for (int tap = 0; tap < 2; ++tap) {
                const DelayLine::FourRows& rows = tap == 0 ? a : b;
                alignas(16) float actual[5][4];  // p0..p3 and t, each over the lanes
                _mm_store_ps(actual[0], rows.p0);
                _mm_store_ps(actual[1], rows.p1);
                _mm_store_ps(actual[2], rows.p2);
                _mm_store_ps(actual[3], rows.p3);
                _mm_store_ps(actual[4], rows.t);
                for (int k = 0; k < 4; ++k)
                    for (int j = 0; j < 5; ++j)
                        EXPECT_EQ(std::bit_cast<std::uint32_t>(actual[j][k]),
                                  std::bit_cast<std::uint32_t>(expected[tap][k][j]))
                            << "group " << group << " of " << count << ", tap " << tap << ", lane " << k << ", value "
                            << j;
            }
        }
    }
}

TEST(DelayLine, UnpreparedAndNonFinite) {
    DelayLine empty;
    empty.push(1.0f);
    EXPECT_EQ(empty.readCubic(0.0f), 0.0f);

    DelayLine line;
    line.prepare(kRate, 2.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    line.push(1.0f);
    line.push(nan);
    line.push(inf);
    line.push(-inf);
    for (float d = 0.0f; d < 0.2f; d += 0.0051f) {
        EXPECT_TRUE(std::isfinite(line.readCubic(d))) << d;
        EXPECT_TRUE(std::isfinite(line.readLinear(d))) << d;
    }
    EXPECT_EQ(line.readLinear(0.0f), 0.0f);
    EXPECT_EQ(line.readCubic(nan), 0.0f);
    EXPECT_EQ(line.read(0.0f, nan), 0.0f);  // a non-finite mode reads cubic
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
