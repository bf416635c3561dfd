// The Micro/Clone doubling voice and the Scatter taps on signals: the delay each setting gives
// (cross-correlation with noise), the level (a tone's amplitude), the pitch offset (pitch
// estimation), the drifts, and that a reset voice replays nothing from before.

#include <gtest/gtest.h>

#include <array>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <cstdint>
#include <vector>

#include "SignalProbe.h"
#include "VoiceSignals.h"
#include "engine/DoublerVoice.h"
#include "engine/ScatterVoice.h"
#include "pitch/tests/support/Signals.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;
constexpr VoiceDrift kNoDrift{0.0f, 0.0f, 0.0f, 1.0f};

// A Micro/Clone voice (tap < 0) or a Scatter tap (0..2) behind one interface.
struct Voice {
    int tap = -1;
    bool right = false;
    std::unique_ptr<DoublerVoice> doubler = std::make_unique<DoublerVoice>();
    std::unique_ptr<ScatterVoice> scatter = std::make_unique<ScatterVoice>();

    Voice(int tapIndex, bool rightSide, float windowMs = 8.0f, bool lowCpu = false, float phase = 0.0f)
        : tap(tapIndex), right(rightSide) {
        doubler->prepare(kRate);
        scatter->prepare(kRate);
        doubler->setPhase(phase);
        if (tap >= 0) {
            scatter->setTap(kScatterTaps[static_cast<std::size_t>(tap + (right ? 3 : 0))]);
        }
        doubler->setWindow(windowMs);
        scatter->setWindow(windowMs);
        doubler->setLowCpu(lowCpu);
        scatter->setLowCpu(lowCpu);
        reset();
    }

    void reset() {
        doubler->reset();
        scatter->reset();
    }

    std::vector<float> run(const std::vector<float>& input, float delayMs, float cents, float humanize,
                           const VoiceDrift& drift) {
        std::vector<float> out(input.size());
        for (std::size_t n = 0; n < input.size(); ++n) {
            out[n] = tap < 0 ? doubler->process(input[n], delayMs, cents, humanize, right, drift)
                             : scatter->process(input[n], delayMs, cents, humanize, tap, right, drift);
        }
        return out;
    }
};

struct DelayCase {
    int tap;
    bool right;
    float delayMs;
    float reflectionDepth;
    double expectedMs;
};

TEST(DoublingVoices, DelayAndLevelAsSet) {
    const DelayCase cases[] = {
        {-1, false, 4.5f, 0.0f, 4.5},   // Micro default left
        {-1, true, 17.0f, 0.0f, 17.0},  // Clone default right
        {-1, false, 0.05f, 0.0f, 0.1},  // below the shortest delay
        {-1, true, 3000.0f, 0.0f, 3000.0}, {0, false, 8.0f, 0.42f, 8.0 * 1.147},
        {1, false, 10.0f, 0.0f, 17.2},     {2, true, 13.0f, 1.0f, 13.0 * 1.35 * 2.53},
    };
    for (const auto& c : cases) {
        Voice voice(c.tap, c.right);
        const VoiceDrift drift{0.0f, 0.0f, c.reflectionDepth, 1.0f};
        const auto expected = c.expectedMs * kRate / 1000.0;
        const auto count = static_cast<std::size_t>(expected) + 9600;
        const auto noise = test_support::whiteNoise(count, 0.3f, 7);
        // The scatter taps 1 and 2 carry a fixed detune; measure their delay with it removed.
        const float cents =
            c.tap > 0 ? -kScatterTaps[static_cast<std::size_t>(c.tap + (c.right ? 3 : 0))].centOffset : 0.0f;
        const auto out = voice.run(noise, c.delayMs, cents, 0.5f, drift);
        const auto lag = static_cast<long>(expected);
        const double measured = voiceprobe::delayOf(noise, out, lag - 20, lag + 20, count - 9000, count);
        EXPECT_NEAR(measured, expected, 0.25) << "tap " << c.tap << " delay " << c.delayMs;

        Voice toneVoice(c.tap, c.right);
        const auto tone = probe::tone(500.0, kRate, count, 0.5);
        const auto toneOut = toneVoice.run(tone, c.delayMs, cents, 0.5f, drift);
        EXPECT_NEAR(probe::amplitudeAt(toneOut, 500.0, kRate, count - 9000, count), 0.5, 0.001)
            << "tap " << c.tap << " delay " << c.delayMs;
    }
}

// A reset voice starts at its target delay at once: an impulse fed right after the reset
// comes out exactly that much later and nowhere else.
TEST(DoublingVoices, StartsAtItsDelayAfterReset) {
    Voice voice(-1, false);
    std::vector<float> impulse(1000, 0.0f);
    impulse[0] = 1.0f;
    const auto out = voice.run(impulse, 10.0f, 0.0f, 0.0f, kNoDrift);
    for (std::size_t n = 0; n < out.size(); ++n) {
        EXPECT_NEAR(out[n], n == 480 ? 1.0f : 0.0f, 1e-6f) << n;
    }
}

struct PitchCase {
    int tap;
    bool right;
    float cents;
    float windowMs;
    bool lowCpu;
    double expectedCents;
};

// The shifter's two taps are half a window apart; a tone with a whole number of cycles in half
// the window joins its crossfades in phase, so the output is one clean shifted tone. (The
// live-profile windows of 0.6 ms are shorter than a voice's period and act as a light
// chorus rather than a detune; their delays are covered above.)
TEST(DoublingVoices, PitchOffsetAsSet) {
    const PitchCase cases[] = {
        {-1, false, -50.0f, 8.0f, false, -50.0}, {-1, true, 100.0f, 9.0f, false, 100.0},
        {-1, false, -80.0f, 9.0f, true, -80.0},  {1, false, 30.0f, 8.0f, false, 31.6},
        {1, true, 30.0f, 8.0f, false, 28.4},     {2, false, -40.0f, 8.0f, false, -41.1},
        {2, true, 0.0f, 8.0f, false, 1.1},
    };
    for (const auto& c : cases) {
        const double toneHz = 2.0 / (c.windowMs / 2000.0);
        const auto tone = probe::tone(toneHz, kRate, 48000, 0.5);
        Voice voice(c.tap, c.right, c.windowMs, c.lowCpu);
        const auto out = voice.run(tone, 5.0f, c.cents, 0.5f, kNoDrift);
        const double hz = voiceprobe::medianPitch(out, kRate, 9600, out.size());
        EXPECT_NEAR(probe::cents(hz, toneHz), c.expectedCents, 0.3)
            << "tap " << c.tap << " cents " << c.cents << " window " << c.windowMs;
    }
}

// From a drift phase of a quarter cycle (the oscillator at its top) the left voice drifts the
// pitch down and the right voice up by the pitch drift times humanize; the delay drift adds
// the delay drift times 0.35 + 0.65 x humanize.
TEST(DoublingVoices, DriftsFollowTheOscillator) {
    struct Case {
        bool right;
        float phase;
        float humanize;
        double expectedCents;
        double expectedExtraMs;
    };
    const Case cases[] = {
        {false, 0.25f, 1.0f, -30.0, 5.0},
        {true, 0.25f, 1.0f, 30.0, 5.0},
        {true, 0.25f, 0.0f, 0.0, 1.75},
        {false, 0.75f, 0.5f, 15.0, -3.375},
    };
    const VoiceDrift drift{5.0f, 30.0f, 0.0f, 1.0f};
    for (const auto& c : cases) {
        // Pitch on a tone; the oscillator moves by less than 0.02 cycles over the measurement.
        Voice voice(-1, c.right, 8.0f, false, c.phase);
        const auto tone = probe::tone(500.0, kRate, 14400, 0.5);
        const auto out = voice.run(tone, 20.0f, 0.0f, c.humanize, drift);
        const double hz = voiceprobe::medianPitch(out, kRate, 2400, out.size());
        EXPECT_NEAR(probe::cents(hz, 500.0), c.expectedCents, 1.0) << c.right << " " << c.phase;

        // Delay on noise, with the pitch drift off so that the voice is a pure delay.
        const VoiceDrift delayOnly{5.0f, 0.0f, 0.0f, 1.0f};
        Voice delayVoice(-1, c.right, 8.0f, false, c.phase);
        const auto noise = test_support::whiteNoise(9600, 0.3f, 3);
        const auto delayed = delayVoice.run(noise, 20.0f, 0.0f, c.humanize, delayOnly);
        const double expected = (20.0 + c.expectedExtraMs) * kRate / 1000.0;
        const double measured = voiceprobe::delayOf(noise, delayed, static_cast<long>(expected) - 40,
                                                    static_cast<long>(expected) + 40, 2000, 4000);
        EXPECT_NEAR(measured, expected, 0.5) << c.right << " " << c.phase;
    }
}

// A voice switched off and on again (the chain resets it on the restart) replays nothing that
// was in its line before, however long its delay.
TEST(DoublingVoices, ResetVoiceReplaysNothing) {
    struct Case {
        int tap;
        float delayMs;
    };
    for (const auto& c : {Case{-1, 500.0f}, Case{-1, 4000.0f}, Case{2, 300.0f}}) {
        const VoiceDrift drift{0.15f, 0.25f, 0.42f, 1.0f};
        Voice restarted(c.tap, true);
        Voice control(c.tap, true);
        const auto tone = probe::tone(300.0, kRate, 24000, 0.5);
        restarted.run(tone, c.delayMs, -3.0f, 0.3f, drift);
        control.run(tone, c.delayMs, -3.0f, 0.3f, drift);
        restarted.reset();

        const std::vector<float> silence(static_cast<std::size_t>(c.delayMs * 3.0 * kRate / 1000.0) + 4800, 0.0f);
        EXPECT_EQ(probe::peak(restarted.run(silence, c.delayMs, -3.0f, 0.3f, drift)), 0.0) << c.delayMs;
        EXPECT_GT(probe::peak(control.run(silence, c.delayMs, -3.0f, 0.3f, drift)), 0.1) << c.delayMs;
    }
}

// The three scatter taps of a side take the same voice, so they may read one shared line: each
// gives exactly what it gives with a line of its own, also after the taps and the line are
// emptied together.
TEST(DoublingVoices, ScatterTapsOnASharedLineSoundAsOnTheirOwn) {
    struct Case {
        bool right;
        float delayMs;
        float cents;
    };
    for (const auto& c : {Case{false, 8.0f, -4.0f}, Case{true, 13.0f, 5.0f}, Case{false, 120.0f, 0.0f}}) {
        const VoiceDrift drift{0.15f, 0.25f, 0.42f, 1.0f};
        auto own = std::make_unique<std::array<ScatterVoice, 3>>();
        auto shared = std::make_unique<std::array<ScatterVoice, 3>>();
        DelayLine line;
        line.prepare(kRate, DoublerVoice::kLineMs);
        for (std::size_t t = 0; t < 3; ++t) {
            (*own)[t].prepare(kRate);
            (*shared)[t].prepare(kRate, false);
            for (ScatterVoice* v : {&(*own)[t], &(*shared)[t]}) {
                v->setTap(kScatterTaps[t + (c.right ? 3 : 0)]);
                v->setWindow(8.0f);
                v->reset();
            }
        }
        line.clear();
        const auto tone = probe::tone(310.0, kRate, 24000, 0.5);
        for (std::size_t n = 0; n < tone.size(); ++n) {
            if (n == 15000) {
                for (std::size_t t = 0; t < 3; ++t) {
                    (*own)[t].reset();
                    (*shared)[t].reset();
                }
                line.clear();
            }
            line.push(tone[n]);
            for (std::size_t t = 0; t < 3; ++t) {
                const int tap = static_cast<int>(t);
                const float a = (*own)[t].process(tone[n], c.delayMs, c.cents, 0.4f, tap, c.right, drift);
                const float b = (*shared)[t].process(line, c.delayMs, c.cents, 0.4f, tap, c.right, drift);
                ASSERT_EQ(a, b) << "tap " << t << " sample " << n << " delay " << c.delayMs;
            }
        }
    }
}

// The taps' two-step block form (queue per sample, then the shifter over the run) on a shared
// line gives what process gives, bit for bit, in runs of irregular lengths through a reset.
TEST(DoublingVoices, QueuedScatterTapsGiveTheSampleFormBitForBit) {
    const VoiceDrift drift{2.0f, 6.0f, 0.42f, 1.0f};
    auto bySample = std::make_unique<std::array<ScatterVoice, 3>>();
    auto byBlock = std::make_unique<std::array<ScatterVoice, 3>>();
    DelayLine lineA;
    DelayLine lineB;
    lineA.prepare(kRate, DoublerVoice::kLineMs);
    lineB.prepare(kRate, DoublerVoice::kLineMs);
    for (std::size_t t = 0; t < 3; ++t) {
        for (ScatterVoice* v : {&(*bySample)[t], &(*byBlock)[t]}) {
            v->prepare(kRate, false);
            v->setTap(kScatterTaps[t]);
            v->setWindow(8.0f);
            v->reset();
        }
    }
    const auto tone = probe::tone(310.0, kRate, 24000, 0.5);
    std::array<float, DelayPitchShifter::kBlock> out{};
    std::size_t length = 1;
    for (std::size_t n = 0; n < tone.size();) {
        const std::size_t count = std::min({length, DelayPitchShifter::kBlock, tone.size() - n});
        length = length * 7 % 61 + 1;
        if (n >= 15000 && n - count < 15000) {
            for (std::size_t t = 0; t < 3; ++t) {
                (*bySample)[t].reset();
                (*byBlock)[t].reset();
            }
            lineA.clear();
            lineB.clear();
        }
        std::array<std::array<float, DelayPitchShifter::kBlock>, 3> expected{};
        for (std::size_t i = 0; i < count; ++i) {
            lineA.push(tone[n + i]);
            lineB.push(tone[n + i]);
            for (std::size_t t = 0; t < 3; ++t) {
                const int tap = static_cast<int>(t);
                expected[t][i] = (*bySample)[t].process(lineA, 8.0f, -4.0f, 0.4f, tap, false, drift);
                (*byBlock)[t].queue(i, lineB, 8.0f, -4.0f, 0.4f, tap, false, drift);
            }
        }
        for (std::size_t t = 0; t < 3; ++t) {
            (*byBlock)[t].shiftQueued(0, count, out.data());
            for (std::size_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(&expected[t][i], &out[i], sizeof(float)), 0)
                    << "tap " << t << " sample " << n + i;
        }
        n += count;
    }
}

TEST(DoublingVoices, NonFiniteInputAndSettingsGiveFiniteOutput) {
    Voice doubler(-1, false);
    Voice scatter(1, true);
    auto input = probe::tone(300.0, kRate, 4800, 0.5);
    input[100] = std::numeric_limits<float>::quiet_NaN();
    input[2000] = std::numeric_limits<float>::infinity();
    input[3000] = 3e38f;
    input[3001] = -3e38f;
    input[3002] = 3e38f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const VoiceDrift badDrift{nan, nan, nan, nan};
    EXPECT_TRUE(probe::allFinite(doubler.run(input, nan, nan, nan, badDrift)));
    EXPECT_TRUE(probe::allFinite(scatter.run(input, 3e38f, 5.0f, 1.0f, badDrift)));
    EXPECT_TRUE(probe::allFinite(doubler.run(input, 10.0f, 5.0f, 1.0f, VoiceDrift{})));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru

namespace morvaskelde::vudozizudiru {
namespace {

// FNV-1a over the bits of each sample.
std::uint64_t hashSamples(std::uint64_t h, const float* x, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &x[i], sizeof bits);
        for (int b = 0; b < 4; ++b) {
            h ^= (bits >> (8 * b)) & 0xffu;
            h *= 0x100000001b3ull;
        }
    }
    return h;
}

// The voices' block form (queue per sample, then the shifters over the run, as the chain runs
// them) hashed over a sung-like phrase: a Micro pair, a Clone pair with strong drifts that
// switches to linear reads and back, and Scatter's three taps per side on shared lines, at
// Studio and live windows and at several rates (the lowest with lines too short for the
// shifters to search their taps after the run). The hashes are those of the block form
// before its position searches moved out of the per-sample loop: the output stays bit for bit.
TEST(DoublingVoices, BlockFormOutputIsHeldBitForBit) {
    struct Case {
        double rate;
        bool live;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {48000.0, false, 0xc78ba21a1a4a436eull}, {48000.0, true, 0x2a13b9ae293c99afull},
        {44100.0, false, 0x934d7b58fc1d3a8eull}, {96000.0, true, 0xaae8f13a0ed60802ull},
        {16000.0, false, 0xab21c0666c47e4c7ull}, {8000.0, false, 0x20b1482e86cf3bdcull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, live " << c.live);
        const auto frames = static_cast<std::size_t>(c.rate * 1.5);
        std::vector<float> left(frames);
        std::vector<float> right(frames);
        double phase = 0.0;
        for (std::size_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(i) / c.rate;
            phase +=
                2.0 * std::numbers::pi * 220.0 * (1.0 + 0.01 * std::sin(2.0 * std::numbers::pi * 5.0 * t)) / c.rate;
            const double envelope = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
            const double x =
                envelope * (0.4 * std::sin(phase) + 0.15 * std::sin(2.0 * phase) + 0.08 * std::sin(3.0 * phase));
            left[i] = static_cast<float>(x);
            right[i] = static_cast<float>(0.9 * x + 0.01 * std::sin(7.0 * phase));
        }
        auto micro = std::make_unique<std::array<DoublerVoice, 2>>();
        auto clone = std::make_unique<std::array<DoublerVoice, 2>>();
        auto scatter = std::make_unique<std::array<ScatterVoice, 6>>();
        auto lines = std::make_unique<std::array<DelayLine, 2>>();
        for (std::size_t s = 0; s < 2; ++s) {
            (*micro)[s].prepare(c.rate);
            (*micro)[s].setPhase(kMicroStartPhases[s]);
            (*micro)[s].setWindow(doublingWindowMs(DoublingModule::Micro, c.live));
            (*clone)[s].prepare(c.rate);
            (*clone)[s].setPhase(kCloneStartPhases[s]);
            (*clone)[s].setWindow(doublingWindowMs(DoublingModule::Clone, c.live));
            (*lines)[s].prepare(c.rate, DoublerVoice::kLineMs);
        }
        for (std::size_t t = 0; t < 6; ++t) {
            (*scatter)[t].prepare(c.rate, false);
            (*scatter)[t].setTap(kScatterTaps[t]);
            (*scatter)[t].setWindow(doublingWindowMs(DoublingModule::Scatter, c.live));
            (*scatter)[t].reset();
        }
        const VoiceDrift microDrift{0.15f, 0.25f, 0.42f, 1.0f};
        VoiceDrift cloneDrift{2.0f, 6.0f, 0.42f, 1.0f};
        std::array<float, DelayPitchShifter::kBlock> out{};
        std::uint64_t h = 0xcbf29ce484222325ull;
        std::size_t heard = 0;  // samples other than zero, over the ten voices
        std::size_t length = 1;
        for (std::size_t n = 0; n < frames;) {
            const std::size_t count = std::min({length, DelayPitchShifter::kBlock, frames - n});
            length = length * 7 % 61 + 1;
            // The Clone pair reads linearly through its second third (with the glides there and
            // back).
            const bool lowCpu = n >= frames / 3 && n < 2 * frames / 3;
            for (DoublerVoice& v : *clone)
                v.setLowCpu(lowCpu);
            cloneDrift.quality = lowCpu ? 0.0f : 1.0f;
            for (std::size_t i = 0; i < count; ++i) {
                const float l = left[n + i];
                const float r = right[n + i];
                (*micro)[0].queue(i, l, 4.5f, -2.0f, 0.04f, false, microDrift);
                (*micro)[1].queue(i, r, 7.5f, 2.0f, 0.04f, true, microDrift);
                (*clone)[0].queue(i, l, 21.0f, -9.0f, 0.6f, false, cloneDrift);
                (*clone)[1].queue(i, r, 27.0f, 8.0f, 0.6f, true, cloneDrift);
                (*lines)[0].push(l);
                (*lines)[1].push(r);
                for (int tap = 0; tap < 3; ++tap) {
                    const auto t = static_cast<std::size_t>(tap);
                    (*scatter)[t].queue(i, (*lines)[0], 8.0f, -4.0f, 0.04f, tap, false, microDrift);
                    (*scatter)[t + 3].queue(i, (*lines)[1], 13.0f, 5.0f, 0.04f, tap, true, microDrift);
                }
            }
            for (auto* pair : {micro.get(), clone.get()}) {
                for (DoublerVoice& v : *pair) {
                    v.shiftQueued(0, count, out.data());
                    h = hashSamples(h, out.data(), count);
                    heard += static_cast<std::size_t>(
                        std::count_if(out.begin(), out.begin() + count, [](float y) { return y != 0.0f; }));
                }
            }
            for (ScatterVoice& v : *scatter) {
                v.shiftQueued(0, count, out.data());
                h = hashSamples(h, out.data(), count);
                heard += static_cast<std::size_t>(
                    std::count_if(out.begin(), out.begin() + count, [](float y) { return y != 0.0f; }));
            }
            n += count;
        }
        EXPECT_EQ(h, c.expected);
        EXPECT_GT(heard, frames * 9);  // every voice sounds through most of the phrase
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru

namespace morvaskelde::vudozizudiru {
namespace {

// The ten doubling voices as the chain runs them (Micro and Clone pairs, each queued together,
// Scatter's six taps on two shared lines, each side's three queued together; queue per sample, then the shifters over runs of 1 to 61 samples), over a
// sung-like phrase with a gap of exact silence and bursts of NaN, infinities and huge values,
// hashed bit by bit. Every voice reads cubic or every voice linear (low CPU, the reads and
// the shifters' interpolation both), in the Studio or the live windows. The quality passed
// to the voices glides in the low-CPU mode as the chain's does.
std::uint64_t doublingModulesHash(double rate, bool live, bool lowCpu) {
    const auto frames = static_cast<std::size_t>(rate * 1.2);
    std::vector<float> left(frames);
    std::vector<float> right(frames);
    double phase = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * std::numbers::pi * 196.0 * (1.0 + 0.02 * std::sin(2.0 * std::numbers::pi * 4.5 * t)) / rate;
        const double envelope = t > 0.5 && t < 0.6 ? 0.0 : 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 2.0 * t);
        const double x =
            envelope * (0.45 * std::sin(phase) + 0.2 * std::sin(2.0 * phase) + 0.05 * std::sin(5.0 * phase));
        left[i] = static_cast<float>(x);
        right[i] = static_cast<float>(0.8 * x - 0.02 * std::sin(3.0 * phase));
    }
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(), 3.0e38f, -0.0f};
    for (std::size_t k = 0; k < 40; ++k) {
        const std::size_t at = frames / 5 + k * 997 % (frames / 2);
        left[at] = specials[k % 5];
        right[(at + 13) % frames] = specials[(k + 2) % 5];
    }
    auto micro = std::make_unique<std::array<DoublerVoice, 2>>();
    auto clone = std::make_unique<std::array<DoublerVoice, 2>>();
    auto scatter = std::make_unique<std::array<ScatterVoice, 6>>();
    auto lines = std::make_unique<std::array<DelayLine, 2>>();
    for (std::size_t s = 0; s < 2; ++s) {
        (*micro)[s].prepare(rate);
        (*micro)[s].setPhase(kMicroStartPhases[s]);
        (*micro)[s].setWindow(doublingWindowMs(DoublingModule::Micro, live));
        (*micro)[s].setLowCpu(lowCpu);
        (*clone)[s].prepare(rate);
        (*clone)[s].setPhase(kCloneStartPhases[s]);
        (*clone)[s].setWindow(doublingWindowMs(DoublingModule::Clone, live));
        (*clone)[s].setLowCpu(lowCpu);
        (*lines)[s].prepare(rate, DoublerVoice::kLineMs);
    }
    for (std::size_t t = 0; t < 6; ++t) {
        (*scatter)[t].prepare(rate, false);
        (*scatter)[t].setTap(kScatterTaps[t]);
        (*scatter)[t].setWindow(doublingWindowMs(DoublingModule::Scatter, live));
        (*scatter)[t].setLowCpu(lowCpu);
        (*scatter)[t].reset();
    }
    VoiceDrift drift{0.15f, 0.25f, 0.42f, 1.0f};
    VoiceDrift cloneDrift{1.5f, 5.0f, 0.42f, 1.0f};
    const float glide = 1.0f - std::exp(-1.0f / (0.008f * static_cast<float>(rate)));
    float quality = 1.0f;
    std::array<float, DelayPitchShifter::kBlock> out{};
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::size_t length = 1;
    for (std::size_t n = 0; n < frames;) {
        const std::size_t count = std::min({length, DelayPitchShifter::kBlock, frames - n});
        length = length * 7 % 61 + 1;
        for (std::size_t i = 0; i < count; ++i) {
            quality += ((lowCpu ? 0.0f : 1.0f) - quality) * glide;
            drift.quality = quality;
            cloneDrift.quality = quality;
            const float l = left[n + i];
            const float r = right[n + i];
            DoublerVoice::queuePair(micro->data(), i, l, r, 4.5f, 7.5f, -2.0f, 2.0f, 0.3f, drift);
            DoublerVoice::queuePair(clone->data(), i, l, r, 21.0f, 27.0f, -9.0f, 8.0f, 0.55f * 0.3f, cloneDrift);
            (*lines)[0].push(l);
            (*lines)[1].push(r);
            ScatterVoice::queueSide(scatter->data(), i, (*lines)[0], 8.0f, -4.0f, 0.3f, false, drift);
            ScatterVoice::queueSide(scatter->data() + 3, i, (*lines)[1], 13.0f, 5.0f, 0.3f, true, drift);
        }
        for (auto* pair : {micro.get(), clone.get()}) {
            for (DoublerVoice& v : *pair) {
                v.shiftQueued(0, count, out.data());
                h = hashSamples(h, out.data(), count);
            }
        }
        for (ScatterVoice& v : *scatter) {
            v.shiftQueued(0, count, out.data());
            h = hashSamples(h, out.data(), count);
        }
        n += count;
    }
    return h;
}

// The hashes are those of the voices before their shifters' tap positions and the Scatter
// taps' work were computed side by side in lanes: the output stays bit for bit.
TEST(DoublingVoices, DoublingModulesOutputIsHeldBitForBit) {
    struct Case {
        double rate;
        bool live;
        bool lowCpu;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {48000.0, false, false, 0xc953e5ec3f3e29feull}, {48000.0, true, false, 0x5a95dd94970cea3eull},
        {48000.0, false, true, 0x2b4d2cbc6b2b1f73ull},  {48000.0, true, true, 0x23cd0fd0bba15616ull},
        {44100.0, false, false, 0xbb02924b54b3c5b8ull}, {44100.0, true, true, 0x94e98e0f7b0ce707ull},
        {96000.0, true, false, 0x1244dda55e732af4ull},  {96000.0, false, true, 0xc8ce2d1c0f46f953ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, live " << c.live << ", low CPU " << c.lowCpu);
        EXPECT_EQ(doublingModulesHash(c.rate, c.live, c.lowCpu), c.expected);
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
