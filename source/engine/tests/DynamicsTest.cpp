// The envelope follower's attack and release times, and the compressor's static curves for
// its five models, measured on steady levels.

#include "engine/Compressor.h"
#include "engine/EnvelopeFollower.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "SignalProbe.h"

namespace morvaskelde::vudozizudiru {
namespace {

// Samples until `reached` first holds.
template <typename Condition>
int samplesUntil(EnvelopeFollower& follower, float input, Condition reached, int limit = 1000000) {
    for (int n = 1; n <= limit; ++n) {
        if (reached(follower.process(input))) {
            return n;
        }
    }
    return -1;
}

TEST(EnvelopeFollower, AttackAndReleaseTimeConstants) {
    struct Case {
        double rate, attackMs, releaseMs;
    };
    for (const Case c :
         {Case{48000.0, 2.0, 30.0}, Case{48000.0, 1.2, 28.0}, Case{44100.0, 30.0, 240.0}, Case{96000.0, 10.0, 135.0}}) {
        EnvelopeFollower follower;
        follower.prepare(c.rate, c.attackMs, c.releaseMs);
        // A step up reaches 1 - 1/e of its height after the attack time ...
        const int rise = samplesUntil(follower, 0.5f, [](float v) { return v >= 0.5f * (1.0f - std::exp(-1.0f)); });
        // (Single-precision coefficients: within a sample or 0.1 %.)
        const double attackSamples = c.attackMs * c.rate / 1000.0;
        EXPECT_NEAR(rise, attackSamples, std::max(1.0, 0.001 * attackSamples)) << c.rate << " " << c.attackMs;
        for (int n = 0; n < 30 * static_cast<int>(attackSamples); ++n) {
            follower.process(0.5f);
        }
        // ... and a step down falls to 1/e after the release time.
        const int fall = samplesUntil(follower, 0.0f, [](float v) { return v <= 0.5f * std::exp(-1.0f); });
        const double releaseSamples = c.releaseMs * c.rate / 1000.0;
        EXPECT_NEAR(fall, releaseSamples, std::max(1.0, 0.001 * releaseSamples)) << c.rate << " " << c.releaseMs;
    }
}

TEST(EnvelopeFollower, FollowsMagnitudeAndIgnoresNonFinite) {
    EnvelopeFollower follower;
    follower.prepare(48000.0, 0.01, 50.0);
    EXPECT_FLOAT_EQ(follower.process(-0.75f), 0.75f * (1.0f - std::exp(-1.0f)));
    follower.reset();
    EXPECT_EQ(follower.current(), 0.0f);
    EXPECT_EQ(follower.process(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(follower.process(std::numeric_limits<float>::infinity()), 0.0f);
}

constexpr double kRate = 48000.0;

struct Settings {
    int model = 1;
    float thresholdDb = -20.0f;
    float ratio = 4.0f;
    float attackMs = 5.0f;
    float releaseMs = 50.0f;
};

// Runs a steady stereo level (constant left and right samples) for half a second and returns
// the settled linear gain and the settled left output.
struct Settled {
    float gain;
    float left;
};

Settled settle(Compressor& c, const Settings& s, float left, float right, bool useKey = false, float keyL = 0.0f,
               float keyR = 0.0f) {
    float outL = 0.0f;
    float outR = 0.0f;
    float gain = 0.0f;
    for (int n = 0; n < 24000; ++n) {
        c.process(left, right, keyL, keyR, useKey, s.model, s.thresholdDb, s.ratio, s.attackMs, s.releaseMs, outL, outR,
                  &gain);
    }
    return {gain, outL};
}

// The textbook soft-knee curve: no reduction below the knee, a straight line of slope
// 1 - 1/ratio above it, and a parabola across the knee that joins the two.
double reductionDb(double levelDb, double thresholdDb, double ratio, double kneeDb) {
    const double over = levelDb - thresholdDb;
    const double slope = 1.0 - 1.0 / ratio;
    if (over >= kneeDb / 2.0) {
        return slope * over;
    }
    if (over <= -kneeDb / 2.0) {
        return 0.0;
    }
    return slope * (over + kneeDb / 2.0) * (over + kneeDb / 2.0) / (2.0 * kneeDb);
}

// Each model's knee, and its detector's mix of peak and RMS (seen with a right channel at
// half the left level, whose RMS is 0.79 of the peak).
TEST(Compressor, StaticCurvesOfTheFiveModels) {
    struct ModelShape {
        double kneeDb, rmsShare;
    };
    const ModelShape shapes[] = {{6.0, 0.0}, {3.0, 0.12}, {2.0, 0.0}, {10.0, 0.72}, {8.0, 0.35}};
    const double overs[] = {-12.0, -4.5, -2.0, -0.5, 0.0, 1.0, 3.0, 4.5, 8.0, 15.0};
    for (int model = 1; model <= 5; ++model) {
        const ModelShape& shape = shapes[model - 1];
        for (bool stereo : {false, true}) {
            for (double over : overs) {
                Settings s;
                s.model = model;
                const double peakDb = s.thresholdDb + over;
                const float left = static_cast<float>(std::pow(10.0, peakDb / 20.0));
                const float right = stereo ? left * 0.5f : left;
                const double rms = std::sqrt((left * left + right * right) / 2.0);
                const double detector = left + (rms - left) * shape.rmsShare;
                Compressor c;
                c.prepare(kRate);
                const Settled out = settle(c, s, left, right);
                const double expected = -reductionDb(probe::toDb(detector), s.thresholdDb, s.ratio, shape.kneeDb);
                EXPECT_NEAR(probe::toDb(out.gain), expected, 0.01)
                    << "model " << model << (stereo ? " stereo" : " mono") << ", " << over << " dB over";
            }
        }
    }
}

TEST(Compressor, SettingsAreClamped) {
    struct Case {
        const char* what;
        Settings settings;
        double levelDb;
        double expectedDb;
    };
    const auto with = [](float threshold, float ratio) {
        Settings s;
        s.thresholdDb = threshold;
        s.ratio = ratio;
        return s;
    };
    const Case cases[] = {
        {"ratio 1 never reduces", with(-40.0f, 1.0f), -3.0, 0.0},
        {"ratio below 1 acts as 1", with(-40.0f, 0.2f), -3.0, 0.0},
        {"ratio above 20 acts as 20", with(-30.0f, 50.0f), -10.0, -20.0 * (1.0 - 1.0 / 20.0)},
        {"threshold above 0 dB acts as 0 dB", with(6.0f, 2.0f), 10.0, -5.0},
        {"threshold below -60 dB acts as -60 dB", with(-80.0f, 2.0f), -40.0, -10.0},
        {"start of the knee: no reduction", with(-20.0f, 4.0f), -23.0, 0.0},
        {"end of the knee joins the line", with(-20.0f, 4.0f), -17.0, -0.75 * 3.0},
    };
    for (const Case& c : cases) {
        Compressor comp;
        comp.prepare(kRate);
        const float level = static_cast<float>(std::pow(10.0, c.levelDb / 20.0));
        EXPECT_NEAR(probe::toDb(settle(comp, c.settings, level, level).gain), c.expectedDb, 0.01) << c.what;
    }
}

// Models 1, 2 and 4 pass a signal below the threshold untouched; models 3 and 5 add their
// gentle saturation (odd harmonics) even without gain reduction.
TEST(Compressor, Models3And5SaturateBelowThreshold) {
    const double f = 500.0;
    const auto input = probe::tone(f, kRate, 24000, 0.5);
    for (int model = 1; model <= 5; ++model) {
        Compressor c;
        c.prepare(kRate);
        std::vector<float> out(input.size());
        float right = 0.0f;
        float gain = 0.0f;
        for (std::size_t n = 0; n < input.size(); ++n) {
            c.process(input[n], input[n], 0.0f, 0.0f, false, model, 0.0f, 4.0f, 5.0f, 50.0f, out[n], right, &gain);
        }
        EXPECT_EQ(gain, 1.0f) << model;
        const double third = probe::amplitudeAt(out, 3.0 * f, kRate, 4800, 24000);
        if (model == 3 || model == 5) {
            EXPECT_GT(probe::toDb(third / 0.5), -50.0) << model;
        } else {
            EXPECT_EQ(out, input) << model;
        }
    }
}

TEST(Compressor, SilentKeyLeavesALoudVoiceUnchanged) {
    for (int model : {1, 2, 4}) {
        Settings s;
        s.model = model;
        s.thresholdDb = -40.0f;
        Compressor c;
        c.prepare(kRate);
        const Settled keyed = settle(c, s, 0.9f, -0.9f, true, 0.0f, 0.0f);
        EXPECT_EQ(keyed.gain, 1.0f) << model;
        EXPECT_EQ(keyed.left, 0.9f) << model;
        // The same key at the voice's level compresses it.
        const Settled loudKey = settle(c, s, 0.01f, 0.01f, true, 0.9f, 0.9f);
        EXPECT_LT(probe::toDb(loudKey.gain), -20.0) << model;
    }
}

// A step 20 dB over the threshold: the models stretch the attack by their factors
// (1, 0.72, 0.38, 1.8, 1.05), and the release likewise (1, 0.82, 0.58, 2.2, 1.45).
TEST(Compressor, ModelsStretchAttackAndRelease) {
    const double attackFactor[] = {1.0, 0.72, 0.38, 1.8, 1.05};
    const double releaseFactor[] = {1.0, 0.82, 0.58, 2.2, 1.45};
    // Samples until the gain has covered half of its way, in the gain's dB.
    const auto halfway = [](int model, float from, float to) {
        Compressor c;
        c.prepare(kRate);
        float l, r, gain = 1.0f;
        for (int n = 0; n < 96000 / 2; ++n) {
            c.process(from, from, 0, 0, false, model, -30.0f, 20.0f, 10.0f, 100.0f, l, r, &gain);
        }
        const double start = probe::toDb(gain);
        double end = 0.0;
        {
            Compressor probeCompressor = c;
            for (int n = 0; n < 144000; ++n) {
                probeCompressor.process(to, to, 0, 0, false, model, -30.0f, 20.0f, 10.0f, 100.0f, l, r, &gain);
            }
            end = probe::toDb(gain);
        }
        for (int n = 1; n < 144000; ++n) {
            c.process(to, to, 0, 0, false, model, -30.0f, 20.0f, 10.0f, 100.0f, l, r, &gain);
            if (std::abs(probe::toDb(gain) - start) >= 0.5 * std::abs(end - start)) {
                return n;
            }
        }
        return -1;
    };
    const double quiet = 0.001;  // -60 dB: no reduction
    const double loud = 0.316;   // -10 dB: 20 dB over, far beyond every knee
    const double attack1 = halfway(1, static_cast<float>(quiet), static_cast<float>(loud));
    const double release1 = halfway(1, static_cast<float>(loud), static_cast<float>(quiet));
    for (int model = 2; model <= 5; ++model) {
        EXPECT_NEAR(halfway(model, static_cast<float>(quiet), static_cast<float>(loud)) / attack1,
                    attackFactor[model - 1], 0.1 * attackFactor[model - 1])
            << model;
        EXPECT_NEAR(halfway(model, static_cast<float>(loud), static_cast<float>(quiet)) / release1,
                    releaseFactor[model - 1], 0.1 * releaseFactor[model - 1])
            << model;
    }
}

TEST(Compressor, NonFiniteSamplesAndSettingsGiveFiniteOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Compressor c;
    c.prepare(kRate);
    float l = 0.0f, r = 0.0f, gain = 0.0f;
    for (int n = 0; n < 1000; ++n) {
        const float x = n % 3 == 0 ? nan : (n % 3 == 1 ? inf : 0.5f);
        c.process(x, -x, x, x, n % 2 == 0, n % 7, n % 5 == 0 ? nan : -20.0f, n % 4 == 0 ? inf : 4.0f,
                  n % 6 == 0 ? nan : 5.0f, n % 9 == 0 ? -inf : 50.0f, l, r, &gain);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r) && std::isfinite(gain)) << n;
    }
    // Afterwards it still compresses a clean signal.
    Settings s;
    EXPECT_LT(settle(c, s, 0.5f, 0.5f).gain, 0.5f);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
