#include "engine/Ambience.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

namespace {

// Tap delay = (base + spread weight x S or U) x Q + P + offset + extra x V, with S and U the
// two spread values of the algorithm, Q the delay, P the pre-delay and V the depth. The first
// and fourth taps move with the algorithm number n instead of a fixed offset.
struct TapRow {
    float base;
    float spread;
    bool useU;
    float offset;
    float perAlgorithm;
    float perDeep;
};

constexpr std::array<TapRow, 8> kTaps{{
    {0.42f, 0.28f, false, 0.0f, 0.3f, 0.0f},  // t1, left line, early
    {0.79f, 0.31f, true, 1.1f, 0.0f, 0.0f},   // t2, left line
    {1.08f, 0.34f, false, 2.3f, 0.0f, 0.0f},  // t3, left line
    {0.47f, 0.24f, true, 0.0f, 0.5f, 0.0f},   // t4, right line, early
    {0.86f, 0.29f, false, 1.9f, 0.0f, 0.0f},  // t5, right line
    {1.14f, 0.31f, true, 3.7f, 0.0f, 0.0f},   // t6, right line
    {1.34f, 0.25f, true, 8.0f, 0.0f, 12.0f},  // t7, left line, deep
    {1.39f, 0.23f, false, 10.0f, 0.0f, 14.0f},  // t8, right line, deep
}};

float soft(float v) noexcept {
    return v / (std::abs(v) * 0.12f + 1.0f);
}

}  // namespace

void Ambience::prepare(double rate) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    wetInGlide = glideCoefficient(sampleRate, 8.0);
    for (auto& l : line) {
        l.prepare(sampleRate, kLineMs);
    }
    deriveTaps();
    reset();
}

void Ambience::configure(const AmbienceSettings& s) noexcept {
    settings.preDelayMs = std::clamp(finiteOr(s.preDelayMs, 0.0f), 0.0f, 60.0f);
    settings.delayMs = std::clamp(finiteOr(s.delayMs, 24.0f), 1.0f, 120.0f);
    settings.algorithm = std::clamp(s.algorithm, 1, 20);
    settings.deep = clampToUnit(s.deep);
    settings.damping = clampToUnit(s.damping);
    settings.crossfeed = clampToUnit(s.crossfeed);
    settings.balance = clampToUnit(s.balance, 0.5f);
    settings.width = std::clamp(finiteOr(s.width, 1.0f), 0.0f, 2.0f);
    settings.levelLeft = std::clamp(finiteOr(s.levelLeft, 1.0f), 0.0f, 1.5f);
    settings.levelRight = std::clamp(finiteOr(s.levelRight, 1.0f), 0.0f, 1.5f);
    settings.gainDb = std::clamp(finiteOr(s.gainDb, 0.0f), -24.0f, 18.0f);
    settings.wetIn = s.wetIn;
    deriveTaps();
}

void Ambience::deriveTaps() noexcept {
    const float n = static_cast<float>(settings.algorithm);
    spreadS = fractionalPart(n * 0.618034f);
    spreadU = fractionalPart(n * 0.41421357f);
    const float q = settings.delayMs;
    const float p = settings.preDelayMs;
    for (std::size_t i = 0; i < kTaps.size(); ++i) {
        const TapRow& row = kTaps[i];
        const float spread = row.useU ? spreadU : spreadS;
        const float ms = (row.base + row.spread * spread) * q + p + row.offset + row.perAlgorithm * n +
                         row.perDeep * settings.deep;
        taps[i] = std::min(ms, kLongestTapMs);
    }
    // The taps' read positions in samples, as every read would convert them (both lines have
    // the same rate and length; before prepare they read nothing).
    for (std::size_t i = 0; i < kTaps.size(); ++i) {
        tapSamples[i] = line[0].delaySamples(taps[i]);
    }
    // 20 kHz at no damping, falling exponentially to 400 Hz at full damping.
    const double cutoff = 20000.0 * std::pow(0.02, static_cast<double>(settings.damping));
    dampingCoefficient = static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * cutoff / sampleRate));
    gain = decibelsToGain(settings.gainDb);
}

void Ambience::reset() noexcept {
    restart();
    wetIn = -1.0f;
}

void Ambience::restart() noexcept {
    for (auto& l : line) {
        l.clear();
    }
    state = {0.0f, 0.0f};
}

void Ambience::process(float dryLeft, float dryRight, float voicesLeft, float voicesRight, float quality,
                       float& outLeft, float& outRight) noexcept {
    const float wetTarget = settings.wetIn ? 1.0f : 0.0f;
    if (wetIn < 0.0f) {
        wetIn = wetTarget;
    }
    wetIn += (wetTarget - wetIn) * wetInGlide;
    const float dL = finiteOr(dryLeft, 0.0f);
    const float dR = finiteOr(dryRight, 0.0f);
    // The input is limited to +-8 (the range of the engine's sanitised input) so that the
    // damping filter's state and the soft limit stay finite whatever arrives.
    line[0].push(std::clamp(dL + (finiteOr(voicesLeft, 0.0f) - dL) * wetIn, -8.0f, 8.0f));
    line[1].push(std::clamp(dR + (finiteOr(voicesRight, 0.0f) - dR) * wetIn, -8.0f, 8.0f));

    const float mode = 1.0f - clampToUnit(quality, 1.0f);
    const float l1 = line[0].readAt(tapSamples[0], mode);
    const float l2 = line[0].readAt(tapSamples[1], mode);
    const float l3 = line[0].readAt(tapSamples[2], mode);
    const float r4 = line[1].readAt(tapSamples[3], mode);
    const float r5 = line[1].readAt(tapSamples[4], mode);
    const float r6 = line[1].readAt(tapSamples[5], mode);
    const float l7 = line[0].readAt(tapSamples[6], mode);
    const float r8 = line[1].readAt(tapSamples[7], mode);

    const float m = settings.deep;
    const float c = settings.crossfeed;
    const float b = settings.balance;
    const float S = spreadS;
    const float U = spreadU;
    const float lateL = ((0.22f + 0.16f * U) * c * r5 + 0.14f * l3 + (0.09f * c * r8 + 0.16f * l7) * m) * 2.0f * b;
    const float lateR = ((0.22f + 0.16f * S) * c * l2 + 0.14f * r6 + (0.09f * c * l7 + 0.16f * r8) * m) * 2.0f * b;
    const float earlyL = ((0.5f - 0.1f * S) * l1 + 0.07f * c * r4) * 2.0f * (1.0f - b);
    const float earlyR = ((0.5f - 0.1f * U) * r4 + 0.07f * c * l1) * 2.0f * (1.0f - b);

    const float xL = lateL + earlyL;
    const float xR = lateR + earlyR;
    state[0] += (xL - state[0]) * dampingCoefficient;
    state[1] += (xR - state[1]) * dampingCoefficient;
    // Damping both lowers the cutoff and blends in the filtered signal.
    const float d = settings.damping;
    const float yL = xL + (state[0] - xL) * d;
    const float yR = xR + (state[1] - xR) * d;

    const float side = (yL - yR) / 2.0f * settings.width;
    const float mid = (yL + yR) / 2.0f;
    outLeft = soft(mid + side) * settings.levelLeft * gain;
    outRight = soft(mid - side) * settings.levelRight * gain;
}

}  // namespace morvaskelde::vudozizudiru
