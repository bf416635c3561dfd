// The ambience on impulses: which taps sound, where and how loud, for chosen algorithms,
// delays, balances and crossfeeds (tap times and weights worked out by hand from the tap
// table); then width, damping, levels, the input choice and the restart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "SignalProbe.h"
#include "VoiceSignals.h"
#include "engine/Ambience.h"
#include "pitch/tests/support/Signals.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;
constexpr float kImpulse = 0.001f;  // small enough for the soft limit to stay linear

using probe::Stereo;

struct Room {
    std::unique_ptr<Ambience> ambience = std::make_unique<Ambience>();

    explicit Room(const AmbienceSettings& settings) {
        ambience->prepare(kRate);
        ambience->configure(settings);
        ambience->reset();
    }

    Stereo run(const std::vector<float>& left, const std::vector<float>& right,
               const std::vector<float>* voicesLeft = nullptr, const std::vector<float>* voicesRight = nullptr) {
        return probe::render(left.size(), [&](std::size_t n, float& outL, float& outR) {
            ambience->process(left[n], right[n], voicesLeft ? (*voicesLeft)[n] : 0.0f,
                              voicesRight ? (*voicesRight)[n] : 0.0f, 1.0f, outL, outR);
        });
    }

    // Impulse response of one input side, scaled back to a unit impulse.
    Stereo impulse(bool left, std::size_t length = 14400) {
        std::vector<float> x(length, 0.0f);
        x[0] = kImpulse;
        const std::vector<float> zero(length, 0.0f);
        Stereo out = left ? run(x, zero) : run(zero, x);
        for (auto* side : {&out.left, &out.right}) {
            for (float& v : *side) {
                v /= kImpulse;
            }
        }
        return out;
    }
};

struct Tap {
    bool leftOutput;
    double ms;
    double gain;
};

// Gain and delay (first moment) of the response around one tap; the cubic reads reproduce
// straight lines exactly, so the first moment of an interpolated impulse is its delay.
void expectTaps(Stereo response, const std::vector<Tap>& taps, const char* label) {
    for (const Tap& t : taps) {
        auto& h = t.leftOutput ? response.left : response.right;
        const auto centre = static_cast<std::size_t>(std::lround(t.ms * kRate / 1000.0));
        double sum = 0.0;
        double moment = 0.0;
        for (std::size_t n = centre - 4; n <= centre + 4; ++n) {
            sum += h[n];
            moment += static_cast<double>(n) * h[n];
            h[n] = 0.0f;  // what remains afterwards belongs to no expected tap
        }
        EXPECT_NEAR(sum, t.gain, 0.002 * std::abs(t.gain)) << label << " tap at " << t.ms;
        EXPECT_NEAR(moment / sum * 1000.0 / kRate, t.ms, 0.001) << label << " tap at " << t.ms;
    }
    EXPECT_LT(probe::peak(response.left), 1e-4) << label << ": a tap sounds on the left that should not";
    EXPECT_LT(probe::peak(response.right), 1e-4) << label << ": a tap sounds on the right that should not";
}

AmbienceSettings room(int algorithm, float delayMs, float preDelayMs, float deep, float balance, float crossfeed) {
    AmbienceSettings s;
    s.algorithm = algorithm;
    s.delayMs = delayMs;
    s.preDelayMs = preDelayMs;
    s.deep = deep;
    s.balance = balance;
    s.crossfeed = crossfeed;
    return s;
}

TEST(Ambience, TapsFallWhereTheAlgorithmPutsThem) {
    struct Case {
        const char* label;
        AmbienceSettings settings;
        bool leftInput;
        std::vector<Tap> taps;
    };
    const std::vector<Case> cases = {
        {"early only, left", room(1, 24, 0, 0.25f, 0, 0), true, {{true, 14.5332, 0.87639}}},
        {"early only, right", room(1, 24, 0, 0.25f, 0, 0), false, {{false, 14.1659, 0.91716}}},
        {"early crossfeed", room(1, 24, 0, 0.25f, 0, 1), true, {{true, 14.5332, 0.87639}, {false, 14.5332, 0.14}}},
        {"late, no depth", room(7, 40, 10, 0, 1, 0), true, {{true, 59.9368, 0.28}}},
        {"late with depth", room(7, 40, 10, 1, 1, 0), true, {{true, 59.9368, 0.28}, {true, 92.5949, 0.32}}},
        {"late crossfeed, right",
         room(7, 40, 10, 1, 1, 1),
         false,
         {{true, 50.0844, 0.72784}, {true, 92.6014, 0.18}, {false, 70.4537, 0.28}, {false, 92.6014, 0.32}}},
        {"late crossfeed, left",
         room(20, 120, 60, 1, 1, 1),
         true,
         {{false, 166.4749, 0.55542}, {false, 249.3281, 0.18}, {true, 206.6157, 0.28}, {true, 249.3281, 0.32}}},
        {"both at unit weight",
         room(20, 24, 0, 0.25f, 0.5f, 0),
         true,
         {{true, 18.5038, 0.92786 / 2}, {true, 31.1631, 0.14}, {true, 44.8656, 0.04}}},
        {"longest tap limited",
         room(20, 120, 60, 1, 1, 1),
         false,
         {{true, 177.6517, 0.53097}, {true, 258.0, 0.18}, {false, 211.0749, 0.28}, {false, 258.0, 0.32}}},
    };
    for (const auto& c : cases) {
        Room r(c.settings);
        expectTaps(r.impulse(c.leftInput), c.taps, c.label);
    }
}

// The same delay setting puts the taps elsewhere for another algorithm.
TEST(Ambience, AlgorithmsMoveTheTaps) {
    Room first(room(1, 24, 0, 0.25f, 0, 0));
    Room last(room(20, 24, 0, 0.25f, 0, 0));
    expectTaps(first.impulse(true), {{true, 14.5332, 0.87639}}, "algorithm 1");
    expectTaps(last.impulse(true), {{true, 18.5038, 0.92786}}, "algorithm 20");
}

// Width 0 makes the ambience mono, 2 doubles its side; then the levels and the gain.
TEST(Ambience, WidthLevelsAndGain) {
    struct Case {
        float width;
        float levelLeft;
        float levelRight;
        float gainDb;
        double left;  // response to a left impulse, in units of the early tap's weight
        double right;
    };
    const Case cases[] = {
        {1.0f, 1.0f, 1.0f, 0.0f, 1.0, 0.0},
        {0.0f, 1.0f, 1.0f, 0.0f, 0.5, 0.5},
        {2.0f, 1.0f, 1.0f, 0.0f, 1.5, -0.5},
        {1.0f, 0.5f, 1.5f, 6.0f, 0.5 * 1.99526, 0.0},
        {0.0f, 1.0f, 1.5f, -6.0f, 0.5 * 0.501187, 0.75 * 0.501187},
    };
    for (const auto& c : cases) {
        AmbienceSettings s = room(1, 24, 0, 0.25f, 0, 0);
        s.width = c.width;
        s.levelLeft = c.levelLeft;
        s.levelRight = c.levelRight;
        s.gainDb = c.gainDb;
        Room r(s);
        std::vector<Tap> taps{{true, 14.5332, 0.87639 * c.left}};
        if (c.right != 0.0) {
            taps.push_back({false, 14.5332, 0.87639 * c.right});
        }
        expectTaps(r.impulse(true), taps, "width");
    }
}

// Full damping is a 400 Hz low-pass; none leaves the taps flat.
TEST(Ambience, DampingLowersTheCutoff) {
    for (float damping : {0.0f, 1.0f}) {
        AmbienceSettings s = room(1, 24, 0, 0.25f, 0, 0);
        s.damping = damping;
        for (double hz : {100.0, 5000.0}) {
            Room r(s);
            const auto tone = probe::tone(hz, kRate, 24000, 0.01);
            const auto out = r.run(tone, std::vector<float>(tone.size(), 0.0f));
            const double gain = probe::amplitudeAt(out.left, hz, kRate, 4800, 24000) / 0.01 / 0.87639;
            // A one-pole low-pass at 400 Hz.
            const double expected = damping == 0.0f ? 1.0 : 1.0 / std::sqrt(1.0 + (hz / 400.0) * (hz / 400.0));
            EXPECT_NEAR(probe::toDb(gain), probe::toDb(expected), 0.3) << damping << " at " << hz << " Hz";
        }
    }
}

// The "wet in" switch chooses between the dry voice and the voice sums, crossfading over a
// few milliseconds when it changes.
TEST(Ambience, WetInChoosesTheInput) {
    AmbienceSettings s = room(1, 24, 0, 0.25f, 0, 0);
    s.wetIn = true;
    Room r(s);
    const auto dry = probe::tone(300.0, kRate, 24000, 0.01);
    const auto voices = probe::tone(700.0, kRate, 24000, 0.01);
    const std::vector<float> zero(dry.size(), 0.0f);
    const auto on = r.run(dry, zero, &voices, &zero);
    EXPECT_NEAR(probe::amplitudeAt(on.left, 700.0, kRate, 4800, 24000), 0.01 * 0.87639, 1e-5);
    EXPECT_LT(probe::amplitudeAt(on.left, 300.0, kRate, 4800, 24000), 1e-6);

    s.wetIn = false;
    r.ambience->configure(s);
    const auto off = r.run(dry, zero, &voices, &zero);
    EXPECT_NEAR(probe::amplitudeAt(off.left, 300.0, kRate, 4800, 24000), 0.01 * 0.87639, 1e-5);
    EXPECT_LT(probe::amplitudeAt(off.left, 700.0, kRate, 4800, 24000), 1e-6);
    // The change is a glide, not a jump: in the first 2 ms after the switch (heard one early
    // tap later) the old input still dominates.
    EXPECT_GT(std::abs(probe::dtft(off.left, 700.0, kRate, 700, 796)),
              0.5 * std::abs(probe::dtft(on.left, 700.0, kRate, 700, 796)));
}

TEST(Ambience, RestartEmptiesTheRoom) {
    AmbienceSettings s = room(20, 120, 60, 1, 0.5f, 1);
    Room r(s);
    const auto noise = test_support::whiteNoise(12000, 0.3f, 2);
    r.run(noise, noise);
    r.ambience->restart();
    const std::vector<float> zero(14400, 0.0f);
    const auto out = r.run(zero, zero);
    EXPECT_EQ(probe::peak(out.left), 0.0);
    EXPECT_EQ(probe::peak(out.right), 0.0);
}

// The run form against the sample form, bit for bit: two rooms fed alike, one sample by sample
// and one in runs of changing length (its outputs written over its voices' input, as the chain
// does), through quality glides and steps (the taps' read mode), a restart, a change of the
// taps, and the lines' first fill, at rates with and without a whole number of samples per ms.
TEST(Ambience, RunsGiveTheSampleBySampleOutputBitForBit) {
    AmbienceSettings wet = room(20, 120, 60, 1, 0.5f, 1);
    wet.wetIn = true;
    wet.damping = 0.4f;
    const AmbienceSettings shortest = room(1, 1, 0, 0.25f, 0.3f, 0.7f);
    for (const double rate : {44100.0, 48000.0, 96000.0}) {
        for (const AmbienceSettings& settings : {wet, shortest, AmbienceSettings{}}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, algorithm " << settings.algorithm);
            auto sample = std::make_unique<Ambience>();
            auto runs = std::make_unique<Ambience>();
            for (Ambience* a : {sample.get(), runs.get()}) {
                a->prepare(rate);
                a->configure(settings);
            }
            constexpr std::size_t kCount = 40000;
            const auto dryL = test_support::whiteNoise(kCount, 0.3f, 11);
            const auto dryR = test_support::whiteNoise(kCount, 0.2f, 12);
            const auto voicesL = test_support::whiteNoise(kCount, 0.25f, 13);
            const auto voicesR = test_support::whiteNoise(kCount, 0.35f, 14);
            // Cubic reads, a glide to linear reads, a blend held, a step back to cubic.
            std::vector<float> quality(kCount, 1.0f);
            float q = 1.0f;
            for (std::size_t i = 15000; i < kCount; ++i) {
                q += ((i < 25000 ? 0.0f : 1.0f) - q) * 0.002f;
                quality[i] = i >= 20000 && i < 22000 ? 0.5f : q;
            }
            std::vector<float> expectedL(kCount);
            std::vector<float> expectedR(kCount);
            std::vector<float> actualL = voicesL;
            std::vector<float> actualR = voicesR;
            const std::size_t lengths[] = {64, 1, 37, 64, 5, 13, 64, 3};
            std::size_t next = 0;
            for (std::size_t start = 0; start < kCount; ++next) {
                const std::size_t n = std::min(lengths[next % std::size(lengths)], kCount - start);
                if (start <= 30000 && start + n > 30000) {
                    sample->restart();
                    runs->restart();
                }
                if (start <= 35000 && start + n > 35000) {
                    AmbienceSettings moved = settings;
                    moved.algorithm = 7;
                    moved.delayMs = 40.0f;
                    sample->configure(moved);
                    runs->configure(moved);
                }
                for (std::size_t i = start; i < start + n; ++i) {
                    sample->process(dryL[i], dryR[i], voicesL[i], voicesR[i], quality[i], expectedL[i], expectedR[i]);
                }
                runs->processRun(&dryL[start], &dryR[start], &actualL[start], &actualR[start], &quality[start],
                                 &actualL[start], &actualR[start], n);
                start += n;
            }
            for (std::size_t i = 0; i < kCount; ++i) {
                ASSERT_EQ(std::memcmp(&expectedL[i], &actualL[i], sizeof(float)), 0) << "left, sample " << i;
                ASSERT_EQ(std::memcmp(&expectedR[i], &actualR[i], sizeof(float)), 0) << "right, sample " << i;
            }
        }
    }
}

TEST(Ambience, NonFiniteInputAndSettingsGiveFiniteOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const AmbienceSettings& s :
         {AmbienceSettings{nan, inf, 500, nan, nan, nan, nan, inf, nan, inf, nan, true}, AmbienceSettings{}}) {
        Room r(s);
        auto input = test_support::whiteNoise(9600, 3.0f, 4);
        input[10] = nan;
        input[500] = inf;
        input[501] = -inf;
        input[900] = 3e38f;
        const auto out = r.run(input, input, &input, &input);
        EXPECT_TRUE(probe::allFinite(out.left));
        EXPECT_TRUE(probe::allFinite(out.right));
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
