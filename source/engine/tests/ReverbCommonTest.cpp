// What both reverbs must do alike, measured on their outputs: the width control, type
// changes without clicks or stale tails, reset and clear, non-finite input and settings, no
// allocation on the audio thread, and a minute at the most feedback the settings allow.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ReverbDrivers.h"
#include "ReverbProbe.h"
#include "engine/FinishReverb.h"
#include "engine/MainReverb.h"

namespace morvaskelde::vudozizudiru {
namespace {

using test_support::FinishSettings;
using test_support::MainSettings;
using test_support::samples;
using test_support::Stereo;

constexpr double kRate = 48000.0;

// One reverb behind the few controls these tests turn.
class Rig {
public:
    virtual ~Rig() = default;
    virtual const char* name() const = 0;
    virtual void setType(std::int32_t type) = 0;
    virtual void setWidth(float width) = 0;
    virtual void setPreDelay(float ms) = 0;
    virtual void process(float inL, float inR, float& outL, float& outR) = 0;
    virtual void reset() = 0;
    virtual void clear() = 0;

    Stereo impulseResponse(std::size_t count) {
        return test_support::impulseResponse(
            count, [this](float l, float r, float& ol, float& orr) { process(l, r, ol, orr); });
    }
};

// Prepared as the effect chain prepares: prepare, settings, reset.
class MainRig : public Rig {
public:
    explicit MainRig(std::int32_t type) {
        settings.type = type;
        reverb->prepare(kRate);
        reverb->setEq(0.0f, 30000.0f, {0.0f, 0.0f, 0.0f, 0.0f});
        reverb->reset();
    }
    const char* name() const override { return "main"; }
    void setType(std::int32_t type) override { settings.type = type; }
    void setWidth(float width) override { settings.width = width; }
    void setPreDelay(float ms) override { settings.preDelayMs = ms; }
    void process(float inL, float inR, float& outL, float& outR) override {
        test_support::step(*reverb, settings, inL, inR, outL, outR);
    }
    void reset() override { reverb->reset(); }
    void clear() override { reverb->clear(); }

    std::unique_ptr<MainReverb> reverb = std::make_unique<MainReverb>();
    MainSettings settings;
};

class FinishRig : public Rig {
public:
    explicit FinishRig(std::int32_t type) {
        settings.type = type;
        reverb->prepare(kRate);
        test_support::apply(*reverb, settings);
        reverb->reset();
    }
    const char* name() const override { return "finish"; }
    void setType(std::int32_t type) override {
        settings.type = type;
        test_support::apply(*reverb, settings);
    }
    void setWidth(float width) override {
        settings.width = width;
        test_support::apply(*reverb, settings);
    }
    void setPreDelay(float ms) override {
        settings.preDelayMs = ms;
        test_support::apply(*reverb, settings);
    }
    void process(float inL, float inR, float& outL, float& outR) override { reverb->process(inL, inR, outL, outR); }
    void reset() override { reverb->reset(); }
    void clear() override { reverb->clear(); }

    std::unique_ptr<FinishReverb> reverb = std::make_unique<FinishReverb>();
    FinishSettings settings;
};

std::unique_ptr<Rig> makeRig(bool main, std::int32_t type = 2) {
    if (main) {
        return std::make_unique<MainRig>(type);
    }
    return std::make_unique<FinishRig>(type);
}

TEST(Reverbs, WidthScalesTheSideSignalByTwiceItsValue) {
    // The output's side is (L - R)/2 x 2 width, its mid (L + R)/2: width 0 is mono, 0.5 leaves
    // the reverb's own left and right, 1 doubles their difference. (Reverb B's width also
    // stretches its right pre-delay by up to 0.6 %; without pre-delay that has no effect.)
    for (const bool main : {true, false}) {
        auto reference = makeRig(main);
        reference->setPreDelay(0.0f);
        reference->setWidth(0.5f);
        const Stereo half = reference->impulseResponse(samples(300.0));
        for (const float width : {0.0f, 0.25f, 1.0f}) {
            auto rig = makeRig(main);
            rig->setPreDelay(0.0f);
            rig->setWidth(width);
            const Stereo out = rig->impulseResponse(samples(300.0));
            const double scale = probe::peak(half.left, 0, half.left.size());
            double midError = 0.0;
            double sideError = 0.0;
            for (std::size_t n = 0; n < out.left.size(); ++n) {
                midError = std::max(midError, std::abs(static_cast<double>(out.left[n] + out.right[n]) -
                                                       (half.left[n] + half.right[n])));
                sideError = std::max(sideError, std::abs(static_cast<double>(out.left[n] - out.right[n]) -
                                                         2.0 * width * (half.left[n] - half.right[n])));
            }
            EXPECT_LT(midError, 1e-5 * scale) << rig->name() << " " << width;
            EXPECT_LT(sideError, 1e-5 * scale) << rig->name() << " " << width;
            if (width == 0.0f) {
                EXPECT_EQ(out.left, out.right) << rig->name();
            }
        }
    }
}

TEST(Reverbs, TypeChangeMakesNoClick) {
    // A voice-like tone with no content above 2 kHz: a click shows as a burst above 10 kHz.
    // After the change the high band may not rise above twice its level in the half second
    // before.
    struct Case {
        bool main;
        std::int32_t from, to;
    };
    const Case cases[] = {{true, 3, 15}, {true, 6, 16}, {true, 1, 8}, {true, 8, 6},
                          {false, 1, 6}, {false, 4, 6}, {false, 3, 5}};
    for (const Case& c : cases) {
        auto rig = makeRig(c.main, c.from);
        const std::size_t at = samples(1000.0);
        const std::size_t length = samples(1300.0);
        std::vector<float> left(length), right(length);
        for (std::size_t n = 0; n < length; ++n) {
            if (n == at) {
                rig->setType(c.to);
            }
            const float x = test_support::harmonicSample(n, kRate);
            rig->process(x, x, left[n], right[n]);
        }
        for (const auto* out : {&left, &right}) {
            const auto high = probe::bandFilter(*out, kRate, 10000.0, 0.0);
            double before = 0.0;
            double after = 0.0;
            for (std::size_t n = at - samples(500.0); n < at; ++n) {
                before = std::max(before, std::abs(high[n]));
            }
            for (std::size_t n = at; n < length; ++n) {
                after = std::max(after, std::abs(high[n]));
            }
            EXPECT_LT(after, 2.0 * before) << rig->name() << " " << c.from << " -> " << c.to;
        }
    }
}

TEST(Reverbs, TypeChangeLeavesNoStaleTail) {
    // A ringing tail and no input: after the type fade the output is silent, where the old
    // tail would otherwise have run on through the new type's lines.
    for (const bool main : {true, false}) {
        auto rig = makeRig(main, 2);
        test_support::Noise noise;
        float l = 0.0f, r = 0.0f;
        for (std::size_t n = 0; n < samples(600.0); ++n) {
            const float x = n < samples(300.0) ? noise.next() : 0.0f;
            rig->process(x, x, l, r);
        }
        EXPECT_GT(std::abs(l) + std::abs(r), 1e-4f) << rig->name() << ": the tail rings before the change";
        rig->setType(5);
        const std::size_t fade = samples(main ? MainReverb::kTypeFadeMs : FinishReverb::kTypeFadeMs);
        for (std::size_t n = 0; n < samples(300.0); ++n) {
            rig->process(0.0f, 0.0f, l, r);
            if (n >= fade) {
                ASSERT_EQ(l, 0.0f) << rig->name() << " " << n;
                ASSERT_EQ(r, 0.0f) << rig->name() << " " << n;
            }
        }
    }
}

TEST(Reverbs, ResetRestoresAFreshReverbAndClearSilencesTheTail) {
    for (const bool main : {true, false}) {
        // Used hard, with a type change still fading, then reset: the same response as a
        // reverb that was only prepared.
        auto used = makeRig(main, 4);
        test_support::Noise noise;
        float l = 0.0f, r = 0.0f;
        for (std::size_t n = 0; n < samples(500.0); ++n) {
            used->process(noise.next(), noise.next(), l, r);
        }
        used->setType(2);
        used->process(0.5f, 0.5f, l, r);
        used->reset();
        auto fresh = makeRig(main, 2);
        const Stereo a = used->impulseResponse(samples(400.0));
        const Stereo b = fresh->impulseResponse(samples(400.0));
        EXPECT_EQ(a.left, b.left) << used->name();
        EXPECT_EQ(a.right, b.right) << used->name();

        // Cleared while ringing: silence in, silence out; new input sounds again.
        for (std::size_t n = 0; n < samples(300.0); ++n) {
            used->process(noise.next(), noise.next(), l, r);
        }
        used->clear();
        for (std::size_t n = 0; n < samples(500.0); ++n) {
            used->process(0.0f, 0.0f, l, r);
            ASSERT_EQ(l, 0.0f) << used->name() << " " << n;
            ASSERT_EQ(r, 0.0f) << used->name() << " " << n;
        }
        const Stereo after = used->impulseResponse(samples(400.0));
        EXPECT_GT(probe::peak(after.left, 0, after.left.size()), 1e-3) << used->name();
    }
}

TEST(Reverbs, NonFiniteInputIsSilenceAndNonFiniteSettingsStayFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const bool main : {true, false}) {
        auto rig = makeRig(main);
        // Nothing but non-finite samples: exact silence.
        float l = 1.0f, r = 1.0f;
        for (std::size_t n = 0; n < samples(200.0); ++n) {
            const float x = n % 3 == 0 ? nan : (n % 3 == 1 ? inf : -inf);
            rig->process(x, -x, l, r);
            ASSERT_EQ(l, 0.0f) << rig->name() << " " << n;
            ASSERT_EQ(r, 0.0f) << rig->name() << " " << n;
        }
        // Mixed into a signal, they leave the output finite.
        test_support::Noise noise;
        for (std::size_t n = 0; n < samples(1000.0); ++n) {
            const float x = n % 97 == 13 ? nan : (n % 97 == 50 ? 1e30f : noise.next());
            rig->process(x, n % 89 == 7 ? inf : x, l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << rig->name() << " " << n;
        }
    }
    // Every setting non-finite.
    auto main = std::make_unique<MainReverb>();
    main->prepare(kRate);
    main->setEq(nan, nan, {nan, inf, -inf, nan});
    auto finish = std::make_unique<FinishReverb>();
    finish->prepare(kRate);
    finish->setParams(nan, inf, -inf, nan, inf, nan, 3);
    test_support::Noise noise;
    for (std::size_t n = 0; n < samples(1000.0); ++n) {
        const float x = noise.next();
        float l = 0.0f, r = 0.0f;
        main->process(x, x, 1, nan, nan, 8, nan, inf, -inf, nan, nan, inf, nan, nan, -inf, nan, nan, inf, nan, inf, nan,
                      inf, nan, -inf, nan, inf, l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r) && std::abs(l) < 100.0f) << n;
        finish->process(x, x, l, r);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r) && std::abs(l) < 100.0f) << n;
    }
}

TEST(Reverbs, AudioThreadCallsAllocateNothing) {
    auto main = std::make_unique<MainReverb>();
    main->prepare(kRate);
    auto finish = std::make_unique<FinishReverb>();
    finish->prepare(kRate);
    MainSettings a;
    FinishSettings b;
    test_support::Noise noise;
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    for (int n = 0; n < 96000; ++n) {
        if (n % 4800 == 0) {
            const int k = n / 4800;
            a.type = 1 + k % 16;
            a.earlyCount = 1 + (k * 7) % 32;
            a.size = static_cast<float>(k % 5) / 4.0f;
            a.decayS = 0.5f + static_cast<float>(k);
            b.type = 1 + k % 6;
            b.size = a.size;
            b.damping = 1.0f - a.size;
            test_support::apply(*finish, b);
            const float lowCut = 40.0f * static_cast<float>(k % 3);
            main->setEq(lowCut, 14000.0f, {1.0f, -2.0f, 0.0f, static_cast<float>(k % 4)});
            main->setLowCpu(k % 2 == 0);
            finish->setLowCpu(k % 3 == 0);
            if (k % 7 == 6) {
                main->clear();
                finish->clear();
            }
        }
        float l = 0.0f, r = 0.0f;
        const float x = noise.next();
        test_support::step(*main, a, x, -x, l, r);
        finish->process(l, r, l, r);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(Reverbs, MinuteAtMostFeedbackStaysBoundedAndDecays) {
    // Every control that lengthens or feeds back at its end; 50 s of full-scale noise, then
    // 10 s of silence in which both tails must fall.
    MainSettings a;
    a.type = 16;
    a.decayS = 20.0f;
    a.lowDecay = 2.0f;
    a.highDecay = 2.0f;
    a.damping = 0.0f;
    a.diffusion = 1.0f;
    a.density = 1.0f;
    a.size = 1.0f;
    a.tailSpace = 1.0f;
    a.echoAmount = 1.0f;
    a.tailFeedEarly = 1.0f;
    a.tailFeedEcho = 1.0f;
    a.earlyCount = 32;
    a.earlyLevel = a.echoLevel = a.tailLevel = 1.5f;
    FinishSettings b;
    b.type = 3;
    b.size = 1.0f;
    b.damping = 0.0f;
    b.bandwidth = 1.0f;
    auto main = std::make_unique<MainReverb>();
    main->prepare(kRate);
    main->setEq(0.0f, 30000.0f, {0.0f, 0.0f, 0.0f, 0.0f});
    auto finish = std::make_unique<FinishReverb>();
    finish->prepare(kRate);
    test_support::apply(*finish, b);

    const std::size_t second = samples(1000.0);
    std::array<double, 2> peak{};
    std::array<std::vector<double>, 2> power{std::vector<double>(60, 0.0), std::vector<double>(60, 0.0)};
    test_support::Noise noise;
    for (std::size_t n = 0; n < 60 * second; ++n) {
        const float x = n < 50 * second ? noise.next() : 0.0f;
        const float y = n < 50 * second ? noise.next() : 0.0f;
        std::array<std::array<float, 2>, 2> out{};
        test_support::step(*main, a, x, y, out[0][0], out[0][1]);
        finish->process(x, y, out[1][0], out[1][1]);
        for (std::size_t k = 0; k < 2; ++k) {
            for (const float v : out[k]) {
                ASSERT_TRUE(std::isfinite(v)) << k << " " << n;
                peak[k] = std::max(peak[k], static_cast<double>(std::abs(v)));
                power[k][n / second] += static_cast<double>(v) * v;
            }
        }
    }
    ::testing::Test::RecordProperty("main_peak", std::to_string(peak[0]));
    ::testing::Test::RecordProperty("finish_peak", std::to_string(peak[1]));
    // Far below the level at which the lines' +-8 clamp would hold a runaway.
    EXPECT_LT(peak[0], 8.0);
    EXPECT_LT(peak[1], 8.0);
    for (std::size_t k = 0; k < 2; ++k) {
        // A 20 s (main) or 32 s (finish) decay loses at least 7 dB from second 51 to 59.
        const double drop = 10.0 * std::log10(power[k][59] / power[k][51]);
        ::testing::Test::RecordProperty("drop_" + std::to_string(k), std::to_string(drop));
        EXPECT_LT(drop, -7.0) << k;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
