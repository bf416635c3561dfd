#include "engine/Ambience.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"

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
    {0.42f, 0.28f, false, 0.0f, 0.3f, 0.0f},    // t1, left line, early
    {0.79f, 0.31f, true, 1.1f, 0.0f, 0.0f},     // t2, left line
    {1.08f, 0.34f, false, 2.3f, 0.0f, 0.0f},    // t3, left line
    {0.47f, 0.24f, true, 0.0f, 0.5f, 0.0f},     // t4, right line, early
    {0.86f, 0.29f, false, 1.9f, 0.0f, 0.0f},    // t5, right line
    {1.14f, 0.31f, true, 3.7f, 0.0f, 0.0f},     // t6, right line
    {1.34f, 0.25f, true, 8.0f, 0.0f, 12.0f},    // t7, left line, deep
    {1.39f, 0.23f, false, 10.0f, 0.0f, 14.0f},  // t8, right line, deep
}};

// The line each tap reads: 0 left, 1 right.
constexpr std::array<std::size_t, 8> kTapLine{0, 0, 0, 1, 1, 1, 0, 1};

float soft(float v) noexcept {
    return v / (std::abs(v) * 0.12f + 1.0f);
}

}  // namespace

void Ambience::prepare(double rate) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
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
        const float ms =
            (row.base + row.spread * spread) * q + p + row.offset + row.perAlgorithm * n + row.perDeep * settings.deep;
        taps[i] = std::min(ms, kLongestTapMs);
    }
    // Where the taps fall in the lines, for the reads ahead (both lines have the same rate and
    // length; before prepare the delays are negative and read nothing).
    for (std::size_t i = 0; i < kTaps.size(); ++i) {
        const ReverbLine::Tap k = ReverbLine::tap(line[0].delaySamples(taps[i]));
        tapPlace[i] = {k.back, k.t};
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

void Ambience::pushInput(float dryLeft, float dryRight, float voicesLeft, float voicesRight) noexcept {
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
}

void Ambience::process(float dryLeft, float dryRight, float voicesLeft, float voicesRight, float quality,
                       float& outLeft, float& outRight) noexcept {
    pushInput(dryLeft, dryRight, voicesLeft, voicesRight);
    const float mode = 1.0f - clampToUnit(quality, 1.0f);
    std::array<float, kTaps.size()> reads;
    for (std::size_t i = 0; i < kTaps.size(); ++i) {
        reads[i] = line[kTapLine[i]].read(taps[i], mode);
    }
    finish(reads.data(), outLeft, outRight);
}

bool Ambience::canReadAhead() const noexcept {
    if (!line[0].exactTaps()) {
        return false;
    }
    for (std::size_t i = 0; i < kTaps.size(); ++i) {
        if (!line[kTapLine[i]].canReadAhead(tapAt(i))) {
            return false;
        }
    }
    return true;
}

void Ambience::processRun(const float* dryLeft, const float* dryRight, const float* voicesLeft,
                          const float* voicesRight, const float* quality, float* outLeft, float* outRight,
                          std::size_t n) noexcept {
    constexpr auto kAhead = static_cast<std::size_t>(ReverbLine::kAhead);
    std::size_t i = 0;
    while (i < n) {
        pushInput(dryLeft[i], dryRight[i], voicesLeft[i], voicesRight[i]);
        const float mode = 1.0f - clampToUnit(quality[i], 1.0f);
        bool ahead = n - i >= kAhead && canReadAhead();
        for (std::size_t j = 1; ahead && j < kAhead; ++j) {
            ahead = 1.0f - clampToUnit(quality[i + j], 1.0f) == mode;
        }
        std::array<float, kTaps.size()> reads;
        if (!ahead) {
            for (std::size_t k = 0; k < kTaps.size(); ++k) {
                reads[k] = line[kTapLine[k]].read(taps[k], mode);
            }
            finish(reads.data(), outLeft[i], outRight[i]);
            ++i;
            continue;
        }
        // The taps' reads at this sample and the next three, from the samples the lines hold
        // now; each later sample's input is pushed before its reads are used, as process does.
        alignas(16) std::array<std::array<float, kAhead>, kTaps.size()> ahead4;
        for (std::size_t k = 0; k < kTaps.size(); ++k) {
            line[kTapLine[k]].readTapAhead(tapAt(k), mode, ahead4[k].data());
        }
        for (std::size_t j = 1; j < kAhead; ++j) {
            pushInput(dryLeft[i + j], dryRight[i + j], voicesLeft[i + j], voicesRight[i + j]);
        }
        finishFour(ahead4, outLeft + i, outRight + i);
        i += kAhead;
    }
}

void Ambience::finishFour(const std::array<std::array<float, 4>, 8>& reads, float* outLeft, float* outRight) noexcept {
    // finish for four samples, one per lane, each lane with its operations in their order (the
    // scalar factors formed as finish forms them); only the damping states run sample by
    // sample.
    const auto splat = [](float v) { return _mm_set1_ps(v); };
    const __m128 l1 = _mm_load_ps(reads[0].data());
    const __m128 l2 = _mm_load_ps(reads[1].data());
    const __m128 l3 = _mm_load_ps(reads[2].data());
    const __m128 r4 = _mm_load_ps(reads[3].data());
    const __m128 r5 = _mm_load_ps(reads[4].data());
    const __m128 r6 = _mm_load_ps(reads[5].data());
    const __m128 l7 = _mm_load_ps(reads[6].data());
    const __m128 r8 = _mm_load_ps(reads[7].data());
    const float m = settings.deep;
    const float c = settings.crossfeed;
    const float b = settings.balance;
    const float S = spreadS;
    const float U = spreadU;
    const __m128 two = splat(2.0f);
    const __m128 late = splat(b);
    const __m128 early = splat(1.0f - b);
    const __m128 cross = splat(0.07f * c);
    const __m128 lateL = _mm_mul_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(splat((0.22f + 0.16f * U) * c), r5), _mm_mul_ps(splat(0.14f), l3)),
                              _mm_mul_ps(_mm_add_ps(_mm_mul_ps(splat(0.09f * c), r8), _mm_mul_ps(splat(0.16f), l7)),
                                         splat(m))),
                   two),
        late);
    const __m128 lateR = _mm_mul_ps(
        _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(splat((0.22f + 0.16f * S) * c), l2), _mm_mul_ps(splat(0.14f), r6)),
                              _mm_mul_ps(_mm_add_ps(_mm_mul_ps(splat(0.09f * c), l7), _mm_mul_ps(splat(0.16f), r8)),
                                         splat(m))),
                   two),
        late);
    const __m128 earlyL =
        _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(splat(0.5f - 0.1f * S), l1), _mm_mul_ps(cross, r4)), two), early);
    const __m128 earlyR =
        _mm_mul_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(splat(0.5f - 0.1f * U), r4), _mm_mul_ps(cross, l1)), two), early);
    const __m128 xL = _mm_add_ps(lateL, earlyL);
    const __m128 xR = _mm_add_ps(lateR, earlyR);
    alignas(16) float xs[2][4];
    alignas(16) float held[2][4];
    _mm_store_ps(xs[0], xL);
    _mm_store_ps(xs[1], xR);
    for (std::size_t j = 0; j < 4; ++j) {
        state[0] += (xs[0][j] - state[0]) * dampingCoefficient;
        state[1] += (xs[1][j] - state[1]) * dampingCoefficient;
        held[0][j] = state[0];
        held[1][j] = state[1];
    }
    const __m128 d = splat(settings.damping);
    const __m128 yL = _mm_add_ps(xL, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(held[0]), xL), d));
    const __m128 yR = _mm_add_ps(xR, _mm_mul_ps(_mm_sub_ps(_mm_load_ps(held[1]), xR), d));
    // Halving by a product with 0.5 is the division by 2 exactly.
    const __m128 half = splat(0.5f);
    const __m128 side = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(yL, yR), half), splat(settings.width));
    const __m128 mid = _mm_mul_ps(_mm_add_ps(yL, yR), half);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const auto soft4 = [&](__m128 v) {
        return _mm_div_ps(v, _mm_add_ps(_mm_mul_ps(_mm_and_ps(v, magnitude), splat(0.12f)), splat(1.0f)));
    };
    _mm_storeu_ps(outLeft,
                  _mm_mul_ps(_mm_mul_ps(soft4(_mm_add_ps(mid, side)), splat(settings.levelLeft)), splat(gain)));
    _mm_storeu_ps(outRight,
                  _mm_mul_ps(_mm_mul_ps(soft4(_mm_sub_ps(mid, side)), splat(settings.levelRight)), splat(gain)));
}

void Ambience::finish(const float* reads, float& outLeft, float& outRight) noexcept {
    const float l1 = reads[0];
    const float l2 = reads[1];
    const float l3 = reads[2];
    const float r4 = reads[3];
    const float r5 = reads[4];
    const float r6 = reads[5];
    const float l7 = reads[6];
    const float r8 = reads[7];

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
