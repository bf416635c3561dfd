#include "engine/MainReverb.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"
#include "pitch/WideVectors.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kSplitQ = 0.70710678118654752;
constexpr double kLowSplitHz = 620.0;
constexpr double kHighSplitHz = 4600.0;
constexpr float kMaxLineGain = 0.99915f;

// How the rise control weights the feed of line j: 0.82 + rise x (0.1525 (j + 1) - 0.7).
alignas(16) constexpr std::array<float, 8> kRiseSlope{
    0.1525f * 1.0f - 0.7f, 0.1525f * 2.0f - 0.7f, 0.1525f * 3.0f - 0.7f, 0.1525f * 4.0f - 0.7f,
    0.1525f * 5.0f - 0.7f, 0.1525f * 6.0f - 0.7f, 0.1525f * 7.0f - 0.7f, 0.1525f * 8.0f - 0.7f};

// x clamped to lo..hi; NaN counts as lo.
float limit(float x, float lo, float hi) noexcept {
    return std::isnan(x) ? lo : std::clamp(x, lo, hi);
}

// The low band of a line is what its 620 Hz low-pass H lets through, and the line's gain
// around that crossover is mid - (mid - low) x H. The phase of the second-order low-pass turns
// past 90 degrees above the crossover, so when the low band is set to die much faster than the
// mid band this sum exceeds the mid gain near 1 kHz, and with long decays exceeds 1: the tail
// rings on or grows there. The low gain is therefore raised where needed, so that no frequency
// is held longer than twice the longest of the three decay times (its gain at most the square
// root of the largest gain, and never above the line cap).
//
// With x = (w / wc)^2, |H|^2 = 1 / (1 + x^2) and Re H = (1 - x) / (1 + x^2), so for
// d = mid - low the squared gain is mid^2 + (A + B x) / (1 + x^2) with A = d^2 - 2 mid d and
// B = 2 mid d, whose largest value over x is mid^2 + (A + sqrt(A^2 + B^2)) / 2. Keeping that
// within P^2 bounds d by the positive root below (C = 2 (P^2 - mid^2)). The bilinear design
// maps the whole analog axis onto the digital one, so the digital peak is the same.
float lowGainFloor(float low, float mid, float high) noexcept {
    if (!(low < mid)) {
        return low;
    }
    const double m = mid;
    const double p = std::min(std::sqrt(static_cast<double>(std::max(mid, high))), static_cast<double>(kMaxLineGain));
    const double c = std::max(2.0 * (p * p - m * m), 0.0);
    const double largestCut = c * (2.0 * m + std::sqrt(8.0 * m * m + 2.0 * c)) / (4.0 * m * m + 2.0 * c);
    return std::max(low, static_cast<float>(m - largestCut));
}

// The coefficients of Biquad::designLowPass for a frequency below the Nyquist limit, computed
// the same way, for the band-split filters that run four lines at a time.
lanes::BiquadCoefficients lowPassDesign(double rate, double frequency, double q) noexcept {
    const double f = std::clamp(frequency, 10.0, 0.48 * rate);
    const double w = 2.0 * std::numbers::pi * f / rate;
    const double cosine = std::cos(w);
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    lanes::BiquadCoefficients c;
    c.b0 = static_cast<float>((1.0 - cosine) / 2.0 / a0);
    c.b1 = static_cast<float>((1.0 - cosine) / a0);
    c.b2 = c.b0;
    c.a1 = static_cast<float>(-2.0 * cosine / a0);
    c.a2 = static_cast<float>((1.0 - alpha) / a0);
    return c;
}

// The tap of `line` at `ms`, located again only when the time changes.
template <typename Held>
[[gnu::always_inline]] inline void holdTap(const ReverbLine& line, Held& held, float ms) noexcept {
    if (ms != held.ms) {
        held.ms = ms;
        held.tap = ReverbLine::tap(line.delaySamples(ms));
    }
}

// Whether the words in `given` hold the bits of a record (of whole 16-byte chunks, without
// padding).
template <std::size_t kChunks, typename Record>
[[gnu::always_inline]] inline bool sameBits(const __m128i (&given)[kChunks], const Record& b) noexcept {
    static_assert(sizeof(Record) == 16 * kChunks);
    const auto* y = reinterpret_cast<const unsigned char*>(&b);
    __m128i equal = _mm_set1_epi32(-1);
    for (std::size_t k = 0; k < kChunks; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 16 * k));
        equal = _mm_and_si128(equal, _mm_cmpeq_epi32(given[k], v));
    }
    return _mm_movemask_epi8(equal) == 0xffff;
}

// Two windows of seven samples (ReverbLine::windowAhead) as the four rows of the eight-lane
// read: the first window's four positions in the low lanes, the second's in the high lanes.
__attribute__((target("avx"))) inline __m256 rowsWide(const float* low, const float* high, std::int32_t k) noexcept {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(low + k)), _mm_loadu_ps(high + k), 1);
}

// The reflections' sums four samples ahead with each reflection's left and right reads side by
// side in eight lanes: lanes 0-3 are the left sum's four samples, lanes 4-7 the right's, each
// computing exactly what ReverbLine::readTapAheadAs and the four-lane sum compute for it.
// Every tap of both lines reads ahead, or (masked) each tap of a side reads ahead where its
// bit in heardLeft or heardRight is set and is silent otherwise (all its samples older than the
// history, just after a clear): its lanes' reads count as +0, and adding w x 0 leaves the sum as
// leaving the tap out does (a sum that starts at +0 is never -0). With both bases given
// (ReverbLine::windowsAheadBase), every window lies clear of the lines' wrap and is found without
// testing it.
template <ReverbLine::AheadMode kind, bool clearOfWrap, bool masked>
__attribute__((target("avx"))) void sumReflectionsWide(const ReverbLine& leftLine, const ReverbLine& rightLine,
                                                       const float* leftBase, const float* rightBase,
                                                       const ReverbLine::Tap* leftTaps,
                                                       const ReverbLine::Tap* rightTaps, const float* gains,
                                                       std::int32_t summed, float farTapWeight, float mode,
                                                       std::uint32_t heardLeft, std::uint32_t heardRight,
                                                       float* leftOut, float* rightOut) noexcept {
    __m256 sum = _mm256_setzero_ps();
    if constexpr (masked) {
        // The taps after the last one heard on either side add nothing.
        const std::uint32_t heard = heardLeft | heardRight;
        summed = heard == 0 ? 0 : std::min<std::int32_t>(summed, 32 - __builtin_clz(heard));
    }
    for (std::int32_t i = 0; i < summed; ++i) {
        const float weight = i < 8 ? gains[i] : gains[i] * farTapWeight;
        const float signedWeight = i % 2 == 0 ? weight : -weight;
        alignas(16) float wrappedLeft[ReverbLine::kAhead + 4];
        alignas(16) float wrappedRight[ReverbLine::kAhead + 4];
        const float* l = clearOfWrap ? leftBase - leftTaps[i].back : leftLine.windowAhead(leftTaps[i], wrappedLeft);
        const float* r =
            clearOfWrap ? rightBase - rightTaps[i].back : rightLine.windowAhead(rightTaps[i], wrappedRight);
        const __m256 p0 = rowsWide(l, r, 0);
        const __m256 p1 = rowsWide(l, r, 1);
        const __m256 p2 = rowsWide(l, r, 2);
        const __m256 p3 = rowsWide(l, r, 3);
        const __m256 t =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(leftTaps[i].t)), _mm_set1_ps(rightTaps[i].t), 1);
        const __m256 linearRead = _mm256_add_ps(p1, _mm256_mul_ps(_mm256_sub_ps(p2, p1), t));
        __m256 read = linearRead;
        if constexpr (kind != ReverbLine::AheadMode::linear) {
            const __m256 cubic = lanes::catmullRomWide(p0, p1, p2, p3, t);
            read = cubic;
            if constexpr (kind == ReverbLine::AheadMode::blend) {
                read = _mm256_add_ps(cubic, _mm256_mul_ps(_mm256_sub_ps(linearRead, cubic), _mm256_set1_ps(mode)));
            }
        }
        if constexpr (masked) {
            const std::int32_t left = -static_cast<std::int32_t>((heardLeft >> i) & 1u);
            const std::int32_t right = -static_cast<std::int32_t>((heardRight >> i) & 1u);
            read = _mm256_and_ps(
                read, _mm256_castsi256_ps(_mm256_setr_epi32(left, left, left, left, right, right, right, right)));
        }
        const __m256 w =
            _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_set1_ps(weight)), _mm_set1_ps(signedWeight), 1);
        sum = _mm256_add_ps(sum, _mm256_mul_ps(w, read));
    }
    _mm_store_ps(leftOut, _mm256_castps256_ps128(sum));
    _mm_store_ps(rightOut, _mm256_extractf128_ps(sum, 1));
}

}  // namespace

void MainReverb::prepare(double rate) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? std::clamp(rate, kLowestSampleRate, kHighestSampleRate)
                                                   : kFallbackSampleRate;
    for (auto& line : preDelayLine) {
        line.prepare(sampleRate, kPreDelayCapacityMs);
    }
    for (auto& line : earlyLine) {
        line.prepare(sampleRate, kEarlyCapacityMs);
    }
    for (auto& line : tailLines) {
        line.prepare(sampleRate, kTailCapacityMs);
    }
    for (auto& line : echoLine) {
        line.prepare(sampleRate, kEchoCapacityMs);
    }
    lowSplit = lowPassDesign(sampleRate, kLowSplitHz, kSplitQ);
    highSplit = lowPassDesign(sampleRate, kHighSplitHz, kSplitQ);
    outputEq.prepare(sampleRate);
    typeFadeLength =
        std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(kTypeFadeMs * sampleRate / 1000.0)));
    earlyCacheValid = false;
    modCacheValid = false;
    settingsValid = false;
    for (auto* held : {&preDelayTap, &echoTap}) {
        held->fill(HeldTap{});
    }
    reset();
}

void MainReverb::clearStates() noexcept {
    for (auto* lines : {&preDelayLine, &earlyLine, &echoLine}) {
        for (auto& line : *lines) {
            line.clear();
        }
    }
    for (auto& line : tailLines) {
        line.clear();
    }
    tailDamping.fill(0.0f);
    forgetReflectionsAhead();
    for (auto* state : {&lowSplitState1, &lowSplitState2, &highSplitState1, &highSplitState2}) {
        state->fill(0.0f);
    }
    for (auto& lfo : modLfo) {
        lfo.reset();
    }
    modLfoStepped = false;
    outputEq.reset();
    lowCpuAmount = lowCpuTarget;
    gainCounter = 0;
    gainRefreshLeft = 0;
    decayCacheValid = false;
    typeSet = false;
    fadeOutLeft = 0;
    fadeInDone = typeFadeLength;
}

void MainReverb::reset() noexcept {
    clearStates();
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float start = 0.137f * static_cast<float>(j) + 0.031f;
        tailPhase[j] = fractionalPart(start);
    }
}

void MainReverb::clear() noexcept {
    clearStates();
}

void MainReverb::setEq(float lowCutHz, float highCutHz, const std::array<float, 4>& gainsDb) noexcept {
    for (std::size_t side = 0; side < 2; ++side) {
        outputEq.set(side, lowCutHz, highCutHz, gainsDb);
    }
}

void MainReverb::sumReflectionsAhead(float mode) noexcept {
    forgetReflectionsAhead();
    // The read mode must hold still over the samples ahead: it does once its glide no longer
    // moves it (and setLowCpu forgets the sums when the glide's target changes).
    if (mode + (lowCpuTarget - mode) * 0.001f != mode) {
        return;
    }
    const float farTapWeight = 1.0f - mode;
    const std::int32_t summed = farTapWeight < 0.0001f ? std::min<std::int32_t>(earlyCache.count, 8) : earlyCache.count;
    std::uint32_t heardLeft = 0;
    std::uint32_t heardRight = 0;
    if (earlyLine[0].canReadAheadBetween(earlyNearestBack[0], earlyFarthestBack[0]) &&
        earlyLine[1].canReadAheadBetween(earlyNearestBack[1], earlyFarthestBack[1])) [[likely]] {
        heardLeft = heardRight = summed >= 32 ? ~0u : (1u << summed) - 1u;
    } else {
        // A tap whose samples all lie before the history (just after a clear) adds a signed
        // zero, which leaves a sum that started at +0 unchanged: it is left out.
        for (std::int32_t i = 0; i < summed; ++i) {
            for (std::int32_t side = 0; side < 2; ++side) {
                const ReverbLine& line = earlyLine[static_cast<std::size_t>(side)];
                const ReverbLine::Tap& tap = (side == 0 ? earlyTapLeft : earlyTapRight)[static_cast<std::size_t>(i)];
                if (line.canReadAhead(tap)) {
                    (side == 0 ? heardLeft : heardRight) |= 1u << i;
                } else if (!line.silentAhead(tap)) {
                    return;
                }
            }
        }
    }
    switch (ReverbLine::aheadModeOf(mode)) {
        case ReverbLine::AheadMode::cubic:
            sumReflectionsAheadAs<ReverbLine::AheadMode::cubic>(mode, summed, farTapWeight, heardLeft, heardRight);
            break;
        case ReverbLine::AheadMode::linear:
            sumReflectionsAheadAs<ReverbLine::AheadMode::linear>(mode, summed, farTapWeight, heardLeft, heardRight);
            break;
        case ReverbLine::AheadMode::blend:
            sumReflectionsAheadAs<ReverbLine::AheadMode::blend>(mode, summed, farTapWeight, heardLeft, heardRight);
            break;
    }
    earlyAheadCount = ReverbLine::kAhead;
}

template <ReverbLine::AheadMode kind>
void MainReverb::sumReflectionsAheadAs(float mode, std::int32_t summed, float farTapWeight, std::uint32_t heardLeft,
                                       std::uint32_t heardRight) noexcept {
    const std::uint32_t every = summed >= 32 ? ~0u : (1u << summed) - 1u;
    if (wideVectors()) {
        const float* leftBase = earlyLine[0].windowsAheadBase(earlyFarthestBack[0]);
        const float* rightBase = earlyLine[1].windowsAheadBase(earlyFarthestBack[1]);
        if (heardLeft != every || heardRight != every) {
            sumReflectionsWide<kind, false, true>(earlyLine[0], earlyLine[1], nullptr, nullptr, earlyTapLeft.data(),
                                                  earlyTapRight.data(), earlyGain.data(), summed, farTapWeight, mode,
                                                  heardLeft, heardRight, earlyAheadLeft.data(), earlyAheadRight.data());
        } else if (leftBase != nullptr && rightBase != nullptr) {
            sumReflectionsWide<kind, true, false>(earlyLine[0], earlyLine[1], leftBase, rightBase, earlyTapLeft.data(),
                                                  earlyTapRight.data(), earlyGain.data(), summed, farTapWeight, mode,
                                                  every, every, earlyAheadLeft.data(), earlyAheadRight.data());
        } else {
            sumReflectionsWide<kind, false, false>(earlyLine[0], earlyLine[1], nullptr, nullptr, earlyTapLeft.data(),
                                                   earlyTapRight.data(), earlyGain.data(), summed, farTapWeight, mode,
                                                   every, every, earlyAheadLeft.data(), earlyAheadRight.data());
        }
        return;
    }
    // Each lane sums its sample's reflections in the order the single sample sums them.
    lanes::F4 left = _mm_setzero_ps();
    lanes::F4 right = _mm_setzero_ps();
    for (std::int32_t i = 0; i < summed; ++i) {
        const float weight = i < 8 ? earlyGain[i] : earlyGain[i] * farTapWeight;
        if ((heardLeft >> i) & 1u) {
            const lanes::F4 read = earlyLine[0].readTapAheadAs<kind>(earlyTapLeft[i], mode);
            left = _mm_add_ps(left, _mm_mul_ps(lanes::splat(weight), read));
        }
        if ((heardRight >> i) & 1u) {
            const lanes::F4 read = earlyLine[1].readTapAheadAs<kind>(earlyTapRight[i], mode);
            const float signedWeight = i % 2 == 0 ? weight : -weight;
            right = _mm_add_ps(right, _mm_mul_ps(lanes::splat(signedWeight), read));
        }
    }
    lanes::store(earlyAheadLeft.data(), left);
    lanes::store(earlyAheadRight.data(), right);
}

void MainReverb::rebuildEarly(const EarlyKey& key, const Type& t, float densityBlend) noexcept {
    forgetReflectionsAhead();
    earlyCache = key;
    earlyCacheValid = true;
    const std::int32_t n = key.count;
    if (earlyGainCurveCount != n) {
        earlyGainCurveCount = n;
        for (std::int32_t i = 0; i < kMaxEarlyCount; ++i) {
            earlyGainCurve[i] = std::pow(static_cast<float>(i + 1) / static_cast<float>(n), 1.55f);
        }
    }
    const float d = std::clamp(densityBlend, 0.0f, 1.0f);
    const float gainScale = 0.085f + 0.115f * d;
    const float timeScale = 0.74f + 0.48f * d;
    const float base = (1.85f * key.size + 0.48f) * t.earlyTime;
    const float spread = 1.92f * key.spread + 0.3f;
    earlyNearestBack.fill(INT32_MAX);
    earlyFarthestBack.fill(INT32_MIN);
    for (std::int32_t i = 0; i < n; ++i) {
        // Decorrelation nudges each reflection by a small pattern of -2..+2 steps.
        const float nudge = 1.0f + 0.018f * key.phase * static_cast<float>((7 * i) % 5 - 2);
        const float time = base * kEarlyTimesMs[i] * spread * timeScale * nudge;
        // Reflections that would reach beyond the line read at its far end.
        earlyTapLeft[i] =
            ReverbLine::tap(earlyLine[0].delaySamples(std::min((1.0f + 0.024f * key.phase) * time, kEarlyCapacityMs)));
        earlyTapRight[i] =
            ReverbLine::tap(earlyLine[1].delaySamples(std::min((1.0f - 0.021f * key.phase) * time, kEarlyCapacityMs)));
        const float riseWeight = 1.0f + key.rise * (1.18f * earlyGainCurve[i] + 0.11f - 1.0f);
        const float positionWeight = 1.0f - static_cast<float>(i) / static_cast<float>(n);
        earlyGain[i] = riseWeight * positionWeight * gainScale;
        for (std::size_t side = 0; side < 2; ++side) {
            const std::int32_t back = (side == 0 ? earlyTapLeft : earlyTapRight)[i].back;
            earlyNearestBack[side] = std::min(earlyNearestBack[side], back);
            earlyFarthestBack[side] = std::max(earlyFarthestBack[side], back);
        }
    }
}

void MainReverb::rebuildModulation(const ModKey& key, const Type& t) noexcept {
    modCache = key;
    modCacheValid = true;
    const float space = std::clamp(0.48f * key.size + 0.52f * key.tailSpace, 0.0f, 1.0f);
    modDepth = std::clamp(0.32f * t.modulation + 0.68f * key.modulation, 0.0f, 1.0f) * 3.25f + 0.025f;
    dampAmount = std::clamp(0.3f * t.damping + 0.7f * key.damping, 0.0f, 1.0f);
    dampPole = 0.962f * dampAmount + 0.025f;
    const float rateScale = ((key.modulation + t.modulation) * 0.66f + 0.34f) * key.modRate;
    const float stretch = 0.12f * key.spread + 0.22f * key.tailSpace;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        const float jf = static_cast<float>(j);
        modRate[j] = static_cast<float>(rateScale * (0.72f + 0.075f * jf) / sampleRate);
        phaseOffset[j] = 0.093f * key.phase * jf;
        baseDelay[j] = (2.18f * space + 0.46f) * kTailTimesMs[j] * t.tailSize * (1.0f + stretch * (jf / 7.0f - 0.5f));
    }
}

void MainReverb::refreshDecayGains(std::int32_t k) noexcept {
    const DecayKey& c = decayCache;
    const Type& t = kTypes[static_cast<std::size_t>(c.type - 1)];
    const float stretch = 0.12f * c.spread + 0.22f * c.tailSpace;
    const float seconds = (2.18f * c.space + 0.46f) * kTailTimesMs[k] * t.tailSize *
                          (1.0f + stretch * (static_cast<float>(k + 1) / 8.0f - 0.5f)) / 1000.0f;
    const auto gainFor = [seconds](float decay) noexcept {
        return std::min(std::pow(0.001f, seconds / std::max(decay, 0.04f)), kMaxLineGain);
    };
    midGain[k] = gainFor(c.decay);
    lowGain[k] = lowGainFloor(gainFor(c.lowDecay * c.decay), midGain[k], gainFor(c.highDecay * c.decay));
    highGain[k] = gainFor(c.highDecay * c.decay);
}

void MainReverb::derive(const RawSettings& raw) noexcept {
    Derived& c = derived;
    const Type& t = kTypes[static_cast<std::size_t>(raw.type - 1)];
    c.n = std::clamp<std::int32_t>(raw.earlyCount, 1, kMaxEarlyCount);
    c.decay = limit(raw.decayS, 0.08f, 20.0f);
    c.earlySpread = limit(raw.earlySpread, 0.0f, 1.0f);
    c.rise = limit(raw.rise, 0.0f, 1.0f);
    c.density = limit(raw.density, 0.0f, 1.0f);
    const float diffusion = limit(raw.diffusion, 0.0f, 1.0f);
    c.size = limit(raw.size, 0.0f, 1.0f);
    c.modulation = limit(raw.modulation, 0.0f, 1.0f);
    c.modRateHz = limit(raw.modRateHz, 0.01f, 3.0f);
    c.width = limit(raw.width, 0.0f, 1.0f);
    c.phase = limit(raw.phase, 0.0f, 1.0f);
    c.damping = limit(raw.damping, 0.0f, 1.0f);
    c.lowDecay = limit(raw.lowDecay, 0.1f, 2.0f);
    c.highDecay = limit(raw.highDecay, 0.1f, 2.0f);
    const float echoAmount = limit(raw.echoAmount, 0.0f, 1.0f);
    const float echoMs = limit(raw.echoMs, 10.0f, 1800.0f);
    c.earlyLevel = limit(raw.earlyLevel, 0.0f, 1.5f);
    c.echoLevel = limit(raw.echoLevel, 0.0f, 1.5f);
    const float tailLevel = limit(raw.tailLevel, 0.0f, 1.5f);
    const float tailFeedEarly = limit(raw.tailFeedEarly, 0.0f, 1.0f);
    const float tailFeedEcho = limit(raw.tailFeedEcho, 0.0f, 1.0f);
    c.tailSpace = limit(raw.tailSpace, 0.0f, 1.0f);
    const float preDelayMs = limit(raw.preDelayMs, 0.0f, 4000.0f);

    c.preDelayLeftMs = preDelayMs;
    c.preDelayRightMs = preDelayMs * (1.0f + 0.012f * c.phase);
    c.echoLeftMs = std::min(echoMs, kEchoCapacityMs);
    c.echoRightMs = std::min(echoMs * (1.0f + 0.018f * c.phase), kEchoCapacityMs);
    c.densityBlend = 0.28f * t.density + 0.72f * c.density;
    const float diffusionBlend = std::clamp(0.28f * t.diffusion + 0.72f * diffusion, 0.0f, 1.0f);
    c.echoFeedback = 0.08f + 0.54f * std::clamp((0.24f + 0.76f * t.echo) * echoAmount, 0.0f, 1.0f);
    c.echoSend = 0.54f + 0.28f * tailFeedEarly;
    c.space = std::clamp(0.48f * c.size + 0.52f * c.tailSpace, 0.0f, 1.0f);
    c.matrixGain = std::clamp((0.79f * diffusionBlend + 0.18f) * t.matrix, 0.0f, 0.992f);
    c.echoShare = (0.095f * tailFeedEcho + 0.01f) * (0.45f * t.echo + 0.55f);
    c.earlyShare = (0.092f * tailFeedEarly + 0.018f) * t.earlyMix;
    c.dryShare = 0.032f + 0.025f * (1.0f - tailFeedEarly);
    c.tailGain =
        (0.28f * t.tailLevel + 0.72f) * tailLevel * (0.18f * diffusionBlend + 0.88f) * (0.095f * t.tailLevel + 0.19f);
    c.earlyGainOut = c.earlyLevel * (0.45f * t.earlyMix + 0.55f);
}

namespace {

// The four-lane helpers of ReverbLanes.h on eight lanes, the same operations.
__attribute__((target("avx"))) inline __m256 finiteMaskWide(__m256 x) noexcept {
    const __m256 magnitude = _mm256_and_ps(x, _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff)));
    return _mm256_cmp_ps(magnitude, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ);
}

__attribute__((target("avx"))) inline __m256 biquadWide(const lanes::BiquadCoefficients& c, __m256 x, float* s1,
                                                        float* s2) noexcept {
    x = _mm256_and_ps(finiteMaskWide(x), x);
    const __m256 state1 = _mm256_loadu_ps(s1);
    const __m256 state2 = _mm256_loadu_ps(s2);
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(c.b0), x), state1);
    _mm256_storeu_ps(
        s1, _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(c.b1), x), _mm256_mul_ps(_mm256_set1_ps(c.a1), y)),
                          state2));
    _mm256_storeu_ps(s2, _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(c.b2), x), _mm256_mul_ps(_mm256_set1_ps(c.a2), y)));
    return y;
}

}  // namespace

void MainReverb::runNetworkWide(float* x, float* v, float dampShare, float echoL, float echoR, float earlyL,
                                float earlyR, float preL, float preR, float rise) noexcept {
    const Derived& c = derived;
    const __m256 r = _mm256_loadu_ps(x);
    const __m256 held = _mm256_add_ps(
        r, _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(tailDamping.data()), r), _mm256_set1_ps(dampPole)));
    _mm256_storeu_ps(tailDamping.data(), held);
    const __m256 damped = _mm256_add_ps(r, _mm256_mul_ps(_mm256_set1_ps(dampShare), _mm256_sub_ps(held, r)));
    _mm256_storeu_ps(x, damped);

    // The sums run line by line in order.
    float sum = 0.0f;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        sum += x[j];
    }
    const __m256 s = _mm256_set1_ps(0.25f * sum);
    const __m256 oddSigns =
        _mm256_castsi256_ps(_mm256_set_epi32(INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0, INT32_MIN, 0));
    const __m256 signedX = _mm256_xor_ps(damped, oddSigns);
    const __m256 y = _mm256_add_ps(
        signedX, _mm256_mul_ps(_mm256_set1_ps(c.matrixGain), _mm256_sub_ps(_mm256_sub_ps(s, damped), signedX)));
    alignas(32) float xSquared[kLineCount];
    alignas(32) float ySquared[kLineCount];
    _mm256_store_ps(xSquared, _mm256_mul_ps(damped, damped));
    _mm256_store_ps(ySquared, _mm256_mul_ps(y, y));
    float inEnergy = 1e-12f;
    float outEnergy = 1e-12f;
    for (std::int32_t j = 0; j < kLineCount; ++j) {
        inEnergy += xSquared[j];
        outEnergy += ySquared[j];
    }
    const float e = std::clamp(std::sqrt(inEnergy / outEnergy), 0.72f, 1.18f);

    const __m256 u = _mm256_mul_ps(_mm256_set1_ps(e), y);
    const __m256 low = biquadWide(lowSplit, u, lowSplitState1.data(), lowSplitState2.data());
    const __m256 belowHigh = biquadWide(highSplit, u, highSplitState1.data(), highSplitState2.data());
    const __m256 mid = _mm256_sub_ps(belowHigh, low);
    const __m256 high = _mm256_sub_ps(u, belowHigh);
    const __m256 echoes = _mm256_setr_ps(echoL, echoR, echoL, echoR, echoL, echoR, echoL, echoR);
    const __m256 earlies = _mm256_setr_ps(earlyL, earlyR, earlyR, earlyL, earlyR, earlyR, earlyL, earlyR);
    const __m256 pres = _mm256_setr_ps(preL, preR, preL, preR, preL, preR, preL, preR);
    const __m256 feed = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(c.echoShare), echoes),
                                                    _mm256_mul_ps(_mm256_set1_ps(c.earlyShare), earlies)),
                                      _mm256_mul_ps(_mm256_set1_ps(c.dryShare), pres));
    const __m256 riseWeight =
        _mm256_add_ps(_mm256_set1_ps(0.82f), _mm256_mul_ps(_mm256_set1_ps(rise), _mm256_loadu_ps(kRiseSlope.data())));
    const __m256 injection = _mm256_mul_ps(feed, riseWeight);
    const __m256 midAndLow = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(midGain.data()), mid),
                                           _mm256_mul_ps(_mm256_loadu_ps(lowGain.data()), low));
    const __m256 sumBands = _mm256_add_ps(midAndLow, _mm256_mul_ps(_mm256_loadu_ps(highGain.data()), high));
    const __m256 total = _mm256_add_ps(sumBands, injection);
    const __m256 limited =
        _mm256_min_ps(_mm256_max_ps(total, _mm256_set1_ps(-kSampleLimit)), _mm256_set1_ps(kSampleLimit));
    _mm256_storeu_ps(v, _mm256_and_ps(finiteMaskWide(total), limited));
}

void MainReverb::process(float inL, float inR, std::int32_t type, float preDelayMs, float decayS,
                         std::int32_t earlyCount, float earlySpread, float rise, float density, float diffusion,
                         float size, float modulation, float modRateHz, float width, float phase, float damping,
                         float lowDecay, float highDecay, float echoAmount, float echoMs, float earlyLevel,
                         float echoLevel, float tailLevel, float tailFeedEarly, float tailFeedEcho, float tailSpace,
                         float& outL, float& outR) noexcept {
    // 1. Read mode of every line: 0 cubic, 1 linear.
    lowCpuAmount += (lowCpuTarget - lowCpuAmount) * 0.001f;
    const float q = lowCpuAmount;

    // 2. Settings. A new type waits for the end of the output fade; then the reverb is
    // emptied and the input fades in.
    type = std::clamp<std::int32_t>(type, 1, kTypeCount);
    if (!typeSet) {
        activeType = type;
        typeSet = true;
    } else if (type != activeType && fadeOutLeft == 0) {
        fadeOutLeft = typeFadeLength;
    }
    float outputFade = 1.0f;
    if (fadeOutLeft > 0) {
        outputFade = static_cast<float>(fadeOutLeft) / static_cast<float>(typeFadeLength);
        if (--fadeOutLeft == 0) {
            clearStates();
            activeType = type;
            typeSet = true;
            fadeInDone = 0;
        }
    }
    float inputFade = 1.0f;
    if (fadeInDone < typeFadeLength) {
        inputFade = static_cast<float>(fadeInDone) / static_cast<float>(typeFadeLength);
        ++fadeInDone;
    }
    type = activeType;
    // The settings as given (bitwise, so that NaN compares equal to itself); what follows from
    // them is worked out again only when one of them changes.
    // They are gathered in registers, 16 bytes at a time in RawSettings' layout: a record
    // written field by field and read back 16 bytes at a time would wait for its stores.
    const auto bits = [](float v) noexcept { return std::bit_cast<std::int32_t>(v); };
    const __m128i given[6] = {
        _mm_setr_epi32(type, earlyCount, bits(preDelayMs), bits(decayS)),
        _mm_setr_epi32(bits(earlySpread), bits(rise), bits(density), bits(diffusion)),
        _mm_setr_epi32(bits(size), bits(modulation), bits(modRateHz), bits(width)),
        _mm_setr_epi32(bits(phase), bits(damping), bits(lowDecay), bits(highDecay)),
        _mm_setr_epi32(bits(echoAmount), bits(echoMs), bits(earlyLevel), bits(echoLevel)),
        _mm_setr_epi32(bits(tailLevel), bits(tailFeedEarly), bits(tailFeedEcho), bits(tailSpace))};
    static_assert(sizeof(given) == sizeof(RawSettings));
    // The reflection and line tables follow from these settings alone, so they are checked
    // only when one of them changed.
    const bool settingsChanged = !settingsValid || !sameBits(given, lastRaw);
    if (settingsChanged) {
        std::memcpy(&lastRaw, given, sizeof(lastRaw));
        settingsValid = true;
        derive(lastRaw);
    }
    const Derived& c = derived;
    const std::int32_t n = c.n;
    const float decay = c.decay;
    earlySpread = c.earlySpread;
    rise = c.rise;
    density = c.density;
    size = c.size;
    modulation = c.modulation;
    modRateHz = c.modRateHz;
    width = c.width;
    phase = c.phase;
    damping = c.damping;
    lowDecay = c.lowDecay;
    highDecay = c.highDecay;
    earlyLevel = c.earlyLevel;
    echoLevel = c.echoLevel;
    tailSpace = c.tailSpace;
    const Type& t = kTypes[static_cast<std::size_t>(type - 1)];

    // 3. Pre-delay; the right side is stretched a little by the decorrelation.
    preDelayLine[0].push(limitSample(inL) * inputFade);
    preDelayLine[1].push(limitSample(inR) * inputFade);
    holdTap(preDelayLine[0], preDelayTap[0], c.preDelayLeftMs);
    holdTap(preDelayLine[1], preDelayTap[1], c.preDelayRightMs);
    const float preL = preDelayLine[0].readTap(preDelayTap[0].tap, q);
    const float preR = preDelayLine[1].readTap(preDelayTap[1].tap, q);
    earlyLine[0].push(preL);
    earlyLine[1].push(preR);

    // 4. The type's share in density and diffusion.
    const float densityBlend = c.densityBlend;

    // 5. and 6. Early reflections; the right side alternates in sign.
    if (settingsChanged) {
        const EarlyKey earlyKey{type, n, size, density, earlySpread, rise, phase};
        if (!earlyCacheValid || !(earlyKey == earlyCache)) {
            rebuildEarly(earlyKey, t, densityBlend);
        }
    }
    float earlyL = 0.0f;
    float earlyR = 0.0f;
    const float farTapWeight = 1.0f - q;
    const std::int32_t summed = farTapWeight < 0.0001f ? std::min<std::int32_t>(n, 8) : n;
    if (earlyAheadNext == earlyAheadCount) {
        sumReflectionsAhead(q);
    }
    if (earlyAheadNext < earlyAheadCount) {
        earlyL = earlyAheadLeft[earlyAheadNext];
        earlyR = earlyAheadRight[earlyAheadNext];
        ++earlyAheadNext;
    } else {
        for (std::int32_t i = 0; i < summed; ++i) {
            const float weight = i < 8 ? earlyGain[i] : earlyGain[i] * farTapWeight;
            const float left = earlyLine[0].readTap(earlyTapLeft[i], q);
            const float right = earlyLine[1].readTap(earlyTapRight[i], q);
            earlyL += weight * left;
            earlyR += (i % 2 == 0 ? weight : -weight) * right;
        }
    }

    // 7. Ping-pong echo fed by the reflections and the pre-delayed input.
    const float echoFeedback = c.echoFeedback;
    const float echoSend = c.echoSend;
    holdTap(echoLine[0], echoTap[0], c.echoLeftMs);
    holdTap(echoLine[1], echoTap[1], c.echoRightMs);
    const float echoL = echoLine[0].readTap(echoTap[0].tap, q);
    const float echoR = echoLine[1].readTap(echoTap[1].tap, q);
    echoLine[0].push(limitSample(echoSend * earlyL + 0.22f * preL + echoFeedback * echoR));
    echoLine[1].push(limitSample(echoFeedback * echoL + echoSend * earlyR + 0.22f * preR));

    // 8. Line times and modulation.
    if (settingsChanged) {
        const ModKey modKey{type, size, tailSpace, earlySpread, modulation, modRateHz, phase, damping};
        if (!modCacheValid || !(modKey == modCache)) {
            rebuildModulation(modKey, t);
        }
    }

    // 9. Modulated, damped line outputs.
    alignas(16) std::array<float, kLineCount> m;
    runLineOscillators(tailPhase, modRate, phaseOffset, modLfo, modLfoStepped, q > 0.9999f, m);
    alignas(16) std::array<float, kLineCount> delayMs;
    for (std::int32_t j = 0; j < kLineCount; j += 4) {
        const lanes::F4 d =
            _mm_add_ps(_mm_mul_ps(lanes::load(&m[j]), lanes::splat(modDepth)), lanes::load(&baseDelay[j]));
        lanes::store(&delayMs[j], _mm_max_ps(d, lanes::splat(2.0f)));
    }
    alignas(16) std::array<float, kLineCount> x;
    static_assert(kLineCount == 8);
    ReverbLine::readEightInStep(tailLines.data(), delayMs.data(), q, x.data());

    // 10. Decay gains: checked every 32 samples, refreshed one line per 4 samples.
    const float space = c.space;
    if (gainCounter == 0) {
        const DecayKey decayKey{type, space, earlySpread, tailSpace, std::max(decay, 0.08f), lowDecay, highDecay};
        if (!decayCacheValid || !(decayKey == decayCache)) {
            decayCache = decayKey;
            decayCacheValid = true;
            gainRefreshLeft = kLineCount;
        }
    }
    if (gainCounter % 4 == 0 && gainRefreshLeft > 0) {
        refreshDecayGains(kLineCount - gainRefreshLeft);
        --gainRefreshLeft;
    }
    gainCounter = (gainCounter + 1) % 32;

    // 11. and 12. (below): the lines' damping, the mixing matrix and the three-band decay with
    // the feeds, eight lines at once where the machine has AVX2 (the decay gains, which they
    // use, are refreshed first), otherwise four at a time.
    const float dampShare = 0.95f * dampAmount;
    alignas(16) std::array<float, kLineCount> v;
    if (wideVectors()) {
        runNetworkWide(x.data(), v.data(), dampShare, echoL, echoR, earlyL, earlyR, preL, preR, rise);
    } else {
        for (std::int32_t j = 0; j < kLineCount; j += 4) {
            const lanes::F4 r = lanes::load(&x[j]);
            const lanes::F4 held =
                _mm_add_ps(r, _mm_mul_ps(_mm_sub_ps(lanes::load(&tailDamping[j]), r), lanes::splat(dampPole)));
            lanes::store(&tailDamping[j], held);
            lanes::store(&x[j], _mm_add_ps(r, _mm_mul_ps(lanes::splat(dampShare), _mm_sub_ps(held, r))));
        }

        // 11. Mixing matrix between sign-alternated self feedback and a Householder reflection,
        // normalised back to the energy of the line outputs. The sums run line by line in order.
        const float g = c.matrixGain;
        float sum = 0.0f;
        for (float v : x) {
            sum += v;
        }
        const lanes::F4 s = lanes::splat(0.25f * sum);
        // Odd lines enter with their sign turned.
        const lanes::F4 oddSigns = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
        alignas(16) std::array<float, kLineCount> y;
        alignas(16) std::array<float, kLineCount> xSquared;
        alignas(16) std::array<float, kLineCount> ySquared;
        for (std::int32_t j = 0; j < kLineCount; j += 4) {
            const lanes::F4 xj = lanes::load(&x[j]);
            const lanes::F4 signedX = _mm_xor_ps(xj, oddSigns);
            const lanes::F4 yj =
                _mm_add_ps(signedX, _mm_mul_ps(lanes::splat(g), _mm_sub_ps(_mm_sub_ps(s, xj), signedX)));
            lanes::store(&y[j], yj);
            lanes::store(&xSquared[j], _mm_mul_ps(xj, xj));
            lanes::store(&ySquared[j], _mm_mul_ps(yj, yj));
        }
        float inEnergy = 1e-12f;
        float outEnergy = 1e-12f;
        for (std::int32_t j = 0; j < kLineCount; ++j) {
            inEnergy += xSquared[j];
            outEnergy += ySquared[j];
        }
        const float e = std::clamp(std::sqrt(inEnergy / outEnergy), 0.72f, 1.18f);

        // 12. Three-band decay and the feeds into the lines: echoes alternate left and right, the
        // reflections feed every third line from the left, the pre-delayed input alternates.
        const float echoShare = c.echoShare;
        const float earlyShare = c.earlyShare;
        const float dryShare = c.dryShare;
        const lanes::F4 echoes = _mm_setr_ps(echoL, echoR, echoL, echoR);
        const lanes::F4 pres = _mm_setr_ps(preL, preR, preL, preR);
        const lanes::F4 earlies[2] = {_mm_setr_ps(earlyL, earlyR, earlyR, earlyL),
                                      _mm_setr_ps(earlyR, earlyR, earlyL, earlyR)};
        for (std::int32_t j = 0; j < kLineCount; j += 4) {
            const lanes::F4 u = _mm_mul_ps(lanes::splat(e), lanes::load(&y[j]));
            const lanes::F4 low = lanes::biquad(lowSplit, u, &lowSplitState1[j], &lowSplitState2[j]);
            const lanes::F4 belowHigh = lanes::biquad(highSplit, u, &highSplitState1[j], &highSplitState2[j]);
            const lanes::F4 mid = _mm_sub_ps(belowHigh, low);
            const lanes::F4 high = _mm_sub_ps(u, belowHigh);
            const lanes::F4 feed = _mm_add_ps(_mm_add_ps(_mm_mul_ps(lanes::splat(echoShare), echoes),
                                                         _mm_mul_ps(lanes::splat(earlyShare), earlies[j / 4])),
                                              _mm_mul_ps(lanes::splat(dryShare), pres));
            const lanes::F4 riseWeight =
                _mm_add_ps(lanes::splat(0.82f), _mm_mul_ps(lanes::splat(rise), lanes::load(&kRiseSlope[j])));
            const lanes::F4 injection = _mm_mul_ps(feed, riseWeight);
            const lanes::F4 midAndLow =
                _mm_add_ps(_mm_mul_ps(lanes::load(&midGain[j]), mid), _mm_mul_ps(lanes::load(&lowGain[j]), low));
            const lanes::F4 sumBands = _mm_add_ps(midAndLow, _mm_mul_ps(lanes::load(&highGain[j]), high));
            lanes::store(&v[j], lanes::limitFinite(_mm_add_ps(sumBands, injection), kSampleLimit));
        }
    }
    // The lines' inputs are finite (limited above), and the lines are pushed only here.
    ReverbLine::pushEight(tailLines.data(), v.data());

    // 13. Output: tail, reflections and echo, then width and equaliser.
    const float tailGain = c.tailGain;
    const float earlyGainOut = c.earlyGainOut;
    const float left =
        (x[0] - x[1] + x[2] + x[3] - x[4] + x[5] - x[6] + x[7]) * tailGain + earlyL * earlyGainOut + echoL * echoLevel;
    const float right =
        (x[0] + x[1] - x[2] + x[3] + x[4] - x[5] - x[6] - x[7]) * tailGain + earlyR * earlyGainOut + echoR * echoLevel;
    const float side = (left - right) * 0.5f * 2.0f * width;
    const float middle = (left + right) * 0.5f;
    float l = middle + side;
    float r = middle - side;
    outputEq.process(l, r);
    outL = l * outputFade;
    outR = r * outputFade;
}

}  // namespace morvaskelde::vudozizudiru
