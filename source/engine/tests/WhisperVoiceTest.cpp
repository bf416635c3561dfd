// The whisper voice on signals: its delay and level against the breath band of the input,
// its pitch, the rhythm of its algorithms, the gate's release, the duck, the tremolo and pan,
// and that a restart replays nothing and always sounds the same. The crossfading tap reader
// is measured on a ramp, where the value read tells the delay directly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <memory>
#include <vector>

#include "SignalProbe.h"
#include "VoiceSignals.h"
#include "engine/Biquad.h"
#include "engine/WhisperTap.h"
#include "engine/WhisperVoice.h"
#include "pitch/tests/support/Signals.h"

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kRate = 48000.0;

using probe::Stereo;

// A plain echo: no pitch, no shaping, no duck, no motion, a decay short enough for a single
// repeat, and a breath weight that does not depend on the signal (tail = consonant follow).
WhisperSettings plainEcho() {
    WhisperSettings s;
    s.pitchLeftCents = 0.0f;
    s.pitchRightCents = 0.0f;
    s.breath = 0.0f;
    s.duck = 0.0f;
    s.tailFollow = 0.5f;
    s.consonantFollow = 0.5f;
    s.decayMs = 10.0f;
    s.tremoloDepth = 0.0f;
    s.panDepth = 0.0f;
    return s;
}

struct Whisper {
    std::unique_ptr<WhisperVoice> voice = std::make_unique<WhisperVoice>();

    explicit Whisper(const WhisperSettings& settings) {
        voice->prepare(kRate);
        voice->configure(settings);
        voice->reset();
    }

    Stereo run(const std::vector<float>& left, const std::vector<float>& right, float consonant = 0.0f,
               float level = 0.0f, float transient = 0.0f) {
        return probe::render(left.size(), [&](std::size_t n, float& outL, float& outR) {
            voice->process(left[n], right[n], consonant, level, transient, outL, outR);
        });
    }
};

// The breath band of the input (the reference the echo is compared with): 550 Hz high-pass,
// 12.5 kHz low-pass, and with `air` the 2.2 kHz high-pass on top.
std::vector<float> breathBand(const std::vector<float>& x, bool air) {
    Biquad highPass, lowPass, airPass;
    highPass.designHighPass(kRate, 550.0, 0.7071067811865476);
    lowPass.designLowPass(kRate, 12500.0, 0.7071067811865476);
    airPass.designHighPass(kRate, 2200.0, 0.7071067811865476);
    std::vector<float> out(x.size());
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float f = lowPass.process(highPass.process(x[n]));
        out[n] = air ? airPass.process(f) : f;
    }
    return out;
}

TEST(WhisperVoice, DelayAndLevelAsSet) {
    struct Case {
        float delayLeftMs;
        float delayRightMs;
        float breath;
        float follow;  // tail and consonant follow
        double expectedGain;
    };
    const Case cases[] = {
        {18.0f, 25.0f, 0.0f, 0.5f, 0.68 * 0.85},  // the body of the breath band
        {300.0f, 40.0f, 1.0f, 0.5f, 0.85},        // only its air
        {1000.0f, 62.5f, 0.0f, 1.0f, 0.68 * 1.35},
    };
    for (const auto& c : cases) {
        WhisperSettings s = plainEcho();
        s.delayLeftMs = c.delayLeftMs;
        s.delayRightMs = c.delayRightMs;
        s.breath = c.breath;
        s.tailFollow = s.consonantFollow = c.follow;
        Whisper whisper(s);
        const std::size_t count = static_cast<std::size_t>(c.delayLeftMs * kRate / 1000.0) + 9600;
        const auto left = test_support::whiteNoise(count, 0.2f, 11);
        const auto right = test_support::whiteNoise(count, 0.2f, 12);
        const auto out = whisper.run(left, right);
        const auto refL = breathBand(left, c.breath > 0.5f);
        const auto refR = breathBand(right, c.breath > 0.5f);
        for (int side = 0; side < 2; ++side) {
            const auto& ref = side == 0 ? refL : refR;
            const auto& y = side == 0 ? out.left : out.right;
            const double expected = (side == 0 ? c.delayLeftMs : c.delayRightMs) * kRate / 1000.0;
            const auto lag = static_cast<long>(std::lround(expected));
            EXPECT_NEAR(voiceprobe::delayOf(ref, y, lag - 20, lag + 20, count - 4800, count), expected, 0.1)
                << "side " << side << " delay " << expected;
            EXPECT_NEAR(voiceprobe::gainAgainst(ref, y, static_cast<std::size_t>(lag), count - 4800, count),
                        c.expectedGain, 0.01)
                << "side " << side << " breath " << c.breath;
        }
    }
}

// A tone with a whole number of cycles in half the shifter window comes out as one clean
// shifted tone (8 ms window in the Studio profile, 0.7 ms in the live profiles).
TEST(WhisperVoice, PitchAsSet) {
    struct Case {
        float leftCents;
        float rightCents;
        bool live;
        double toneHz;
    };
    for (const auto& c : {Case{-50.0f, 70.0f, false, 1500.0}, Case{100.0f, -100.0f, true, 2000.0 / 0.7}}) {
        WhisperSettings s = plainEcho();
        s.pitchLeftCents = c.leftCents;
        s.pitchRightCents = c.rightCents;
        s.liveProfile = c.live;
        Whisper whisper(s);
        const auto tone = probe::tone(c.toneHz, kRate, 38400, 0.3);
        const auto out = whisper.run(tone, tone);
        const double left = voiceprobe::medianPitch(out.left, kRate, 9600, tone.size(), 0.05, 800.0, 5000.0);
        const double right = voiceprobe::medianPitch(out.right, kRate, 9600, tone.size(), 0.05, 800.0, 5000.0);
        EXPECT_NEAR(probe::cents(left, c.toneHz), c.leftCents, 0.5) << c.live;
        EXPECT_NEAR(probe::cents(right, c.toneHz), c.rightCents, 0.5) << c.live;
    }
}

// The rhythmic algorithms gate a steady tone at a rate set by the host tempo in beats per
// second, limited to 0.45..5.5 (27..330 bpm); algorithm 1 leaves it steady.
TEST(WhisperVoice, AlgorithmsGateAtTheirRates) {
    struct Case {
        int algorithm;
        float tempo;
        double expectedHz;  // 0: no modulation
    };
    const Case cases[] = {
        {1, 120.0f, 0.0},  {2, 120.0f, 4.0},  {3, 20.0f, 1.8},  {2, 600.0f, 11.0}, {6, 120.0f, 2.9},
        {4, 120.0f, 23.0}, {9, 120.0f, 11.0}, {8, 240.0f, 4.0}, {10, 60.0f, 23.0},
    };
    for (const auto& c : cases) {
        WhisperSettings s = plainEcho();
        s.algorithm = c.algorithm;
        s.tempo = c.tempo;
        Whisper whisper(s);
        const std::size_t count = c.expectedHz > 0.0 && c.expectedHz < 3.0 ? 192000 : 96000;
        const auto tone = probe::tone(1500.0, kRate, count, 0.3);
        const auto out = whisper.run(tone, tone);
        // 2 ms blocks hold three whole cycles of the tone.
        const auto envelope = voiceprobe::blockRms(std::span(out.left).subspan(9600), 96);
        if (c.expectedHz == 0.0) {
            EXPECT_LT(voiceprobe::modulationDepth(envelope), 0.01) << "algorithm " << c.algorithm;
            continue;
        }
        EXPECT_GT(voiceprobe::modulationDepth(envelope), 0.2) << "algorithm " << c.algorithm;
        EXPECT_NEAR(voiceprobe::modulationRate(envelope, 500.0, 0.5, 60.0), c.expectedHz, 0.01 * c.expectedHz)
            << "algorithm " << c.algorithm << " at " << c.tempo << " bpm";
    }
}

// Once the singer stops, the gate closes, holds for the longest delay, and then fades the
// whisper out by 60 dB over the release time, although the feedback line keeps ringing (here
// for ten seconds).
TEST(WhisperVoice, ClosedGateFadesWithTheReleaseTime) {
    for (float releaseMs : {250.0f, 500.0f}) {
        WhisperSettings s = plainEcho();
        s.delayLeftMs = s.delayRightMs = 1.0f;
        s.decayMs = 10000.0f;
        s.releaseMs = releaseMs;
        Whisper whisper(s);
        auto input = test_support::whiteNoise(14400, 0.2f, 5);
        input.resize(14400 + 48000, 0.0f);
        const auto out = whisper.run(input, input);
        // Level in dB over 10 ms blocks, fitted by a line from 200 ms to 500 ms after the stop.
        const auto envelope = voiceprobe::blockRms(std::span(out.left).subspan(14400 + 9600, 14400), 480);
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const double n = static_cast<double>(envelope.size());
        for (std::size_t i = 0; i < envelope.size(); ++i) {
            const double x = static_cast<double>(i) * 0.01;
            const double y = probe::toDb(envelope[i]);
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        // The release plus the slow decay of the ringing line (60 dB in 10 s).
        const double expected = -(60.0 / (releaseMs / 1000.0) + 6.0);
        EXPECT_NEAR(slope, expected, 0.03 * -expected) << releaseMs << " ms release";
    }
}

TEST(WhisperVoice, DuckFollowsLevelAndTransients) {
    struct Case {
        float duck;
        float level;
        float transient;
        double expectedGain;
    };
    const Case cases[] = {
        {1.0f, 0.0f, 0.0f, 0.82},  // the duck's floor of 0.18 even when quiet
        {1.0f, 1.0f, 0.0f, 0.02},  // a loud voice: the lowest gain
        {1.0f, 0.0f, 1.0f, 0.3},   // a transient alone weighs 0.65
        {0.5f, 0.1f, 0.0f, 0.758},
    };
    const auto tone = probe::tone(1500.0, kRate, 24000, 0.3);
    WhisperSettings base = plainEcho();
    Whisper reference(base);
    const auto plain = reference.run(tone, tone);
    const double plainLevel = probe::amplitudeAt(plain.left, 1500.0, kRate, 14400, 24000);
    for (const auto& c : cases) {
        WhisperSettings s = base;
        s.duck = c.duck;
        Whisper whisper(s);
        const auto out = whisper.run(tone, tone, 0.0f, c.level, c.transient);
        EXPECT_NEAR(probe::amplitudeAt(out.left, 1500.0, kRate, 14400, 24000) / plainLevel, c.expectedGain, 0.002)
            << c.duck << " " << c.level << " " << c.transient;
    }
}

// Tremolo: the left side dips by 0.35 x depth on the sine of the motion oscillator, the right
// on its cosine. Pan: each side dips by up to 0.6 x depth, in turn.
TEST(WhisperVoice, TremoloAndPanMoveTheSides) {
    struct Case {
        float tremolo;
        float pan;
        double expectedDepth;
        bool antiPhase;
    };
    for (const auto& c : {Case{1.0f, 0.0f, 0.35, false}, Case{0.0f, 1.0f, 0.6, true}}) {
        WhisperSettings s = plainEcho();
        s.tremoloDepth = c.tremolo;
        s.panDepth = c.pan;
        s.motionRateHz = 3.0f;
        Whisper whisper(s);
        const auto tone = probe::tone(1500.0, kRate, 96000 + 4800, 0.3);
        const auto out = whisper.run(tone, tone);
        const auto left = voiceprobe::blockRms(std::span(out.left).subspan(4800), 96);
        const auto right = voiceprobe::blockRms(std::span(out.right).subspan(4800), 96);
        EXPECT_NEAR(voiceprobe::modulationDepth(left), c.expectedDepth, 0.005);
        EXPECT_NEAR(voiceprobe::modulationDepth(right), c.expectedDepth, 0.005);
        EXPECT_NEAR(voiceprobe::modulationRate(left, 500.0, 0.5, 20.0), 3.0, 0.02);
        double cross = 0.0;
        const double meanL = probe::rms(left);
        const double meanR = probe::rms(right);
        for (std::size_t i = 0; i < left.size(); ++i) {
            cross += (left[i] - meanL) * (right[i] - meanR);
        }
        EXPECT_EQ(cross < 0.0, c.antiPhase) << "pan " << c.pan;
    }
}

// After a restart the voice replays nothing from before, and the random steps of algorithm 7
// come out the same every time.
TEST(WhisperVoice, RestartReplaysNothingAndRepeatsExactly) {
    WhisperSettings s = plainEcho();
    s.delayLeftMs = s.delayRightMs = 2000.0f;
    s.decayMs = 8000.0f;
    Whisper restarted(s);
    Whisper control(s);
    const auto tone = probe::tone(1500.0, kRate, 48000, 0.3);
    restarted.run(tone, tone);
    control.run(tone, tone);
    restarted.voice->restart();
    // A new, low voice keeps the gate open; the old tone must not come back.
    const auto low = probe::tone(150.0, kRate, 192000, 0.3);
    const auto after = restarted.run(low, low);
    const auto ringing = control.run(low, low);
    const double stale = probe::amplitudeAt(after.left, 1500.0, kRate, 0, after.left.size());
    const double echo = probe::amplitudeAt(ringing.left, 1500.0, kRate, 0, ringing.left.size());
    EXPECT_GT(echo, 0.01);
    EXPECT_LT(stale, 1e-3 * echo);

    WhisperSettings steps = plainEcho();
    steps.algorithm = 7;
    steps.pitchLeftCents = -3.0f;
    Whisper whisper(steps);
    const auto noise = test_support::whiteNoise(24000, 0.2f, 9);
    whisper.run(noise, noise);
    whisper.voice->restart();
    const auto first = whisper.run(noise, noise);
    whisper.voice->restart();
    const auto second = whisper.run(noise, noise);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
    EXPECT_GT(probe::rms(first.left), 0.01);
}

TEST(WhisperVoice, NonFiniteInputAndSettingsGiveFiniteOutput) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    WhisperSettings bad{nan, inf, nan, -inf, nan, nan, nan, nan, nan, nan, 99, nan, nan, nan, nan, nan, true, true};
    for (const WhisperSettings& s : {bad, WhisperSettings{}}) {
        Whisper whisper(s);
        auto input = test_support::whiteNoise(9600, 2.0f, 4);
        input[10] = nan;
        input[500] = inf;
        input[501] = -inf;
        input[900] = 3e38f;
        const auto out = whisper.run(input, input, nan, inf, -inf);
        EXPECT_TRUE(probe::allFinite(out.left));
        EXPECT_TRUE(probe::allFinite(out.right));
    }
}

// The voice as the chain runs it, hashed bit by bit: every algorithm, with breath, follow,
// duck and motion settings that differ per algorithm and move halfway (the glides), over a
// sung-like stereo phrase with a gap of exact silence, non-finite and huge samples, and
// consonant, level and transient readings that move with it (now and then out of range or
// non-finite). The hashes are those of the voice before its breath filters ran in lanes.
TEST(WhisperVoice, OutputIsHeldBitForBit) {
    struct Case {
        double rate;
        bool live;
        bool lowCpu;
        std::uint64_t expected;
    };
    const Case cases[] = {
        {48000.0, false, false, 0x1d2864e595432ce4ull},
        {44100.0, true, true, 0x75c5ea5892d0445cull},
        {96000.0, true, false, 0xe6e9209e1df0d89dull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, live " << c.live << ", low CPU " << c.lowCpu);
        const auto frames = static_cast<std::size_t>(c.rate * 0.25);
        auto voice = std::make_unique<WhisperVoice>();
        voice->prepare(c.rate);
        std::uint64_t h = 0xcbf29ce484222325ull;
        std::size_t heard = 0;
        const auto add = [&h](float x) {
            std::uint32_t bits;
            std::memcpy(&bits, &x, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                h ^= (bits >> (8 * b)) & 0xffu;
                h *= 0x100000001b3ull;
            }
        };
        double phase = 0.0;
        for (int algorithm = 1; algorithm <= 10; ++algorithm) {
            const float a = static_cast<float>(algorithm);
            WhisperSettings s;
            s.algorithm = algorithm;
            s.breath = 0.1f * a - 0.05f;
            s.tailFollow = 0.9f - 0.08f * a;
            s.consonantFollow = 0.07f * a;
            s.duck = 0.05f * a;
            s.pitchLeftCents = -3.0f - a;
            s.pitchRightCents = 2.0f + 0.5f * a;
            s.decayMs = 200.0f + 60.0f * a;
            s.releaseMs = 100.0f + 50.0f * a;
            s.tremoloDepth = 0.06f * a;
            s.panDepth = 0.9f - 0.07f * a;
            s.motionRateHz = 0.3f * a;
            s.tempo = 80.0f + 9.0f * a;
            s.liveProfile = c.live;
            s.lowCpu = c.lowCpu;
            voice->configure(s);
            if (algorithm == 6)
                voice->restart();
            for (std::size_t i = 0; i < frames; ++i) {
                if (i == frames / 2) {
                    s.breath = 1.0f - s.breath;
                    s.tailFollow = 0.3f;
                    s.delayLeftMs = 30.0f + a;
                    voice->configure(s);
                }
                const double t = static_cast<double>(i) / c.rate;
                phase += 2.0 * std::numbers::pi * 220.0 * (1.0 + 0.015 * std::sin(2.0 * std::numbers::pi * 5.0 * t)) /
                         c.rate;
                const double syllable = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.1 * t + a);
                const bool gap = i > frames / 3 && i < frames / 3 + frames / 20;
                const double x = gap ? 0.0
                                     : syllable * (0.4 * std::sin(phase) + 0.15 * std::sin(3.0 * phase) +
                                                   0.05 * std::sin(11.0 * phase + 0.3));
                float left = static_cast<float>(x);
                float right = static_cast<float>(0.8 * x + 0.03 * std::sin(7.0 * phase));
                if (i % 4001 == 17)
                    left = std::numeric_limits<float>::quiet_NaN();
                if (i % 5003 == 29)
                    right = i % 2 == 0 ? std::numeric_limits<float>::infinity() : 3e38f;
                float consonant = static_cast<float>(0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 7.0 * t));
                float level = static_cast<float>(std::fabs(x) * 0.6);
                float transient = static_cast<float>(std::max(0.0, std::sin(2.0 * std::numbers::pi * 3.1 * t)));
                if (i % 3001 == 5)
                    consonant = std::numeric_limits<float>::quiet_NaN();
                if (i % 2999 == 7)
                    level = 1.7f;
                if (i % 3203 == 11)
                    transient = -0.4f;
                float outL = 0.0f;
                float outR = 0.0f;
                voice->process(left, right, consonant, level, transient, outL, outR);
                add(outL);
                add(outR);
                heard += std::fabs(outL) > 1e-4f && std::fabs(outR) > 1e-4f ? 1u : 0u;
            }
        }
        EXPECT_EQ(h, c.expected) << std::hex << h;
        EXPECT_GT(heard, frames * 3) << heard;  // heard through much of the phrase, between the gates
    }
}

// The tap on a line holding the ramp 0, 1, 2, ...: the value read is the newest index less
// the delay in samples, so the read tells the delay the tap used.
struct RampTap {
    DelayLine line;
    WhisperTap tap;
    float next = 0.0f;

    RampTap() {
        line.prepare(kRate, 100.0);
        for (int i = 0; i < 4000; ++i) {
            line.push(next);
            next += 1.0f;
        }
    }

    // Delay in ms of one read at delayMs, then the push of the next ramp value.
    double step(float delayMs) {
        const float value = tap.read(delayMs, kRate, line, static_cast<float>(1000.0 / kRate));
        line.push(next);
        const double delay = (next - value) * 1000.0 / kRate;
        next += 1.0f;
        return delay;
    }
};

TEST(WhisperTap, CrossfadesDelayChangesOverTwelveMilliseconds) {
    RampTap ramp;
    EXPECT_NEAR(ramp.step(10.0f), 10.0, 1e-3);  // the first read takes its delay at once
    EXPECT_NEAR(ramp.step(10.0f), 10.0, 1e-3);

    // 10 -> 20 ms: a smoothstep over 576 samples, halfway after 288.
    std::vector<double> path;
    for (int i = 0; i < 700; ++i) {
        path.push_back(ramp.step(20.0f));
    }
    EXPECT_NEAR(path[0], 10.0, 1e-3);
    EXPECT_NEAR(path[288], 15.0, 0.01);
    EXPECT_NEAR(path[576], 20.0, 1e-3);
    EXPECT_NEAR(path[699], 20.0, 1e-3);
    for (std::size_t i = 1; i < path.size(); ++i) {
        ASSERT_GE(path[i], path[i - 1] - 1e-3) << i;
    }

    // A change during a fade waits for it: 20 -> 30 ms, then 40 ms asked 100 samples later.
    std::vector<double> second;
    for (int i = 0; i < 1300; ++i) {
        second.push_back(ramp.step(i < 100 ? 30.0f : 40.0f));
    }
    EXPECT_NEAR(second[576], 30.0, 1e-3);        // the first fade ends at 30 ms
    EXPECT_NEAR(second[576 + 288], 35.0, 0.01);  // then the next one starts
    EXPECT_NEAR(second[1152], 40.0, 1e-3);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
