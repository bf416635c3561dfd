#pragma once

// The settings of the two reverbs as records with the parameters' default values, helpers
// that run a reverb over a signal, and the check that a setting outside its range acts as the
// nearest value inside it. Tests change only the fields that matter to them.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "SignalProbe.h"
#include "engine/FinishReverb.h"
#include "engine/MainReverb.h"

namespace morvaskelde::vudozizudiru::test_support {

inline std::size_t samples(double ms, double rate = 48000.0) {
    return static_cast<std::size_t>(std::lround(ms * rate / 1000.0));
}

struct MainSettings {
    std::int32_t type = 1;
    float preDelayMs = 18.0f;
    float decayS = 5.5f;
    std::int32_t earlyCount = 8;
    float earlySpread = 0.52f;
    float rise = 0.28f;
    float density = 0.68f;
    float diffusion = 0.72f;
    float size = 0.62f;
    float modulation = 0.18f;
    float modRateHz = 0.22f;
    float width = 0.9f;
    float phase = 0.42f;
    float damping = 0.46f;
    float lowDecay = 1.1f;
    float highDecay = 0.58f;
    float echoAmount = 0.0f;
    float echoMs = 260.0f;
    float earlyLevel = 0.32f;
    float echoLevel = 0.14f;
    float tailLevel = 0.86f;
    float tailFeedEarly = 0.68f;
    float tailFeedEcho = 0.34f;
    float tailSpace = 0.72f;
};

inline void step(MainReverb& reverb, const MainSettings& s, float inL, float inR, float& outL, float& outR) {
    reverb.process(inL, inR, s.type, s.preDelayMs, s.decayS, s.earlyCount, s.earlySpread, s.rise, s.density,
                   s.diffusion, s.size, s.modulation, s.modRateHz, s.width, s.phase, s.damping, s.lowDecay, s.highDecay,
                   s.echoAmount, s.echoMs, s.earlyLevel, s.echoLevel, s.tailLevel, s.tailFeedEarly, s.tailFeedEcho,
                   s.tailSpace, outL, outR);
}

struct FinishSettings {
    float size = 0.72f;
    float width = 0.92f;
    float preDelayMs = 28.0f;
    float bandwidth = 0.82f;
    float damping = 0.48f;
    float modulation = 0.18f;
    std::int32_t type = 3;
};

inline void apply(FinishReverb& reverb, const FinishSettings& s) {
    reverb.setParams(s.size, s.width, s.preDelayMs, s.bandwidth, s.damping, s.modulation, s.type);
}

using Stereo = probe::Stereo;

// The response of a reverb to a unit impulse on the chosen channels, `count` samples long.
template <typename Step>
Stereo impulseResponse(std::size_t count, Step step, bool left = true, bool right = true) {
    return probe::render(count, [&](std::size_t n, float& outL, float& outR) {
        const float x = n == 0 ? 1.0f : 0.0f;
        step(left ? x : 0.0f, right ? x : 0.0f, outL, outR);
    });
}

inline Stereo impulseResponse(MainReverb& reverb, const MainSettings& s, std::size_t count, bool left = true,
                              bool right = true) {
    return impulseResponse(
        count, [&](float l, float r, float& ol, float& orr) { step(reverb, s, l, r, ol, orr); }, left, right);
}

inline Stereo impulseResponse(FinishReverb& reverb, std::size_t count, bool left = true, bool right = true) {
    return impulseResponse(
        count, [&](float l, float r, float& ol, float& orr) { reverb.process(l, r, ol, orr); }, left, right);
}

// One setting outside its range, and the same settings with it at the nearest value inside.
template <typename Settings>
struct RangeCase {
    const char* what;
    Settings outside;
    Settings nearest;
};

// `field` of `base` set to `outside` and to `nearest`.
template <typename Settings, typename T>
RangeCase<Settings> outsideRange(const char* what, T Settings::*field, std::type_identity_t<T> outside,
                                 std::type_identity_t<T> nearest, const Settings& base = {}) {
    RangeCase<Settings> c{what, base, base};
    c.outside.*field = outside;
    c.nearest.*field = nearest;
    return c;
}

// Each case's two settings give the same response, sample for sample.
template <typename Settings, typename Response>
void expectSameResponses(const std::vector<RangeCase<Settings>>& cases, Response response) {
    for (const RangeCase<Settings>& c : cases) {
        const Stereo a = response(c.outside);
        const Stereo b = response(c.nearest);
        EXPECT_EQ(a.left, b.left) << c.what;
        EXPECT_EQ(a.right, b.right) << c.what;
    }
}

// A voice-like test signal: 220 Hz with three overtones.
inline float harmonicSample(std::size_t n, double rate) {
    const double t = static_cast<double>(n) / rate;
    double x = 0.0;
    for (int h = 1; h <= 4; ++h) {
        x += 0.3 / h * std::sin(2.0 * 3.14159265358979 * 220.0 * h * t);
    }
    return static_cast<float>(x);
}

using Noise = probe::Noise;

}  // namespace morvaskelde::vudozizudiru::test_support
