#include "engine/DelayPitchShifter.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr std::int32_t kCentHoldSamples = 8;

}  // namespace

void DelayPitchShifter::prepare(double rate, float maxWindowMs) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : 48000.0;
    smoothingCoefficient = glideCoefficient(sampleRate, 20.0);
    ratioCoefficient = glideCoefficient(sampleRate, 8.0);
    windowCoefficient = glideCoefficient(sampleRate, 14.0);
    if (!std::isfinite(maxWindowMs)) {
        maxWindowMs = kMaxWindowMs;
    }
    maxWindow = std::clamp(maxWindowMs, kMinWindowMs, kMaxWindowMs);
    targetWindow = maxWindow;
    stepWindow = -1.0f;  // the step is derived again for the new rate
    line.prepare(sampleRate, maxWindow + 4.0);
    reset();
}

void DelayPitchShifter::reset() noexcept {
    if (pending) {
        cents = pendingCents;
        targetRatio = std::exp2(cents / 1200.0f);
        pending = false;
    }
    countdown = 0;
    phase = 0.0f;
    linearAmount = linearTarget;
    window = targetWindow;
    bypass = std::abs(cents) < 0.01f ? 1.0f : 0.0f;
    ratio = targetRatio;
    line.clear();
}

void DelayPitchShifter::resetToUnshifted() noexcept {
    cents = 0.0f;
    targetRatio = 1.0f;
    pendingCents = 0.0f;
    pending = false;
    reset();
}

void DelayPitchShifter::applyCents(float value) noexcept {
    cents = value;
    targetRatio = std::exp2(value / 1200.0f);
    countdown = kCentHoldSamples;
    pending = false;  // a value applied now supersedes any value still held back
}

inline void DelayPitchShifter::takeCents(float value) noexcept {
    if (std::isnan(value)) {
        return;
    }
    value = std::clamp(value, -kMaxCents, kMaxCents);
    const float change = std::abs(value - cents);
    if (change <= 0.00001f) {
        pending = false;
        return;
    }
    if (linearTarget > 0.5f && countdown > 0 && change < 0.5f) {
        pendingCents = value;
        pending = true;
        return;
    }
    applyCents(value);
}

void DelayPitchShifter::setCents(float value) noexcept {
    takeCents(value);
}

void DelayPitchShifter::setWindow(float ms) noexcept {
    if (std::isnan(ms)) {
        return;
    }
    targetWindow = std::clamp(ms, kMinWindowMs, maxWindow);
}

inline bool DelayPitchShifter::advance(float& x, float& phase2) noexcept {
    if (!std::isfinite(x)) {
        x = 0.0f;
    }
    if (countdown > 0) {
        --countdown;
    }
    if (pending && (countdown == 0 || linearTarget < 0.5f)) {
        applyCents(pendingCents);
    }
    line.push(x);

    ratio += (targetRatio - ratio) * ratioCoefficient;
    window += (targetWindow - window) * windowCoefficient;
    linearAmount += (linearTarget - linearAmount) * smoothingCoefficient;
    if (std::abs(linearAmount - linearTarget) < 0.001f) {
        linearAmount = linearTarget;
    }
    const float bypassTarget = std::abs(cents) < 0.01f ? 1.0f : 0.0f;
    bypass += (bypassTarget - bypass) * smoothingCoefficient;
    if (bypass >= 0.9995f) {
        return false;
    }

    // The phase step, recomputed only when the window or the ratio has moved (once their glides
    // have landed they stay put, and most voices hold their ratio); the window in samples only
    // when the window has moved (a drifting pitch moves the ratio alone).
    if (window != stepWindow) {
        windowSamples = std::max(1.0f, static_cast<float>(sampleRate * static_cast<double>(window) / 1000.0));
        stepWindow = window;
        stepRatio = ratio;
        phaseStep = (ratio - 1.0f) / windowSamples;
    } else if (ratio != stepRatio) {
        stepRatio = ratio;
        phaseStep = (ratio - 1.0f) / windowSamples;
    }
    // A phase that stays within 0..1 is its own fractional part: only a wrap needs the floor.
    const float next = phase + phaseStep;
    phase = next >= 0.0f && next < 1.0f ? next : fractionalPart(next);
    phase2 = phase + 0.5f;
    if (phase2 >= 1.0f) {
        phase2 -= 1.0f;
    }
    return true;
}

namespace {

// parabolicSineOfFraction in each lane, with its operations in its order.
inline __m128 parabolicSineLanes(__m128 fraction) noexcept {
    const __m128 sign = _mm_set1_ps(-0.0f);
    const __m128 y = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(2.0f), fraction), _mm_set1_ps(1.0f));
    const __m128 z = _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), y), _mm_sub_ps(_mm_set1_ps(1.0f), _mm_andnot_ps(sign, y)));
    const __m128 r = _mm_add_ps(z, _mm_mul_ps(_mm_set1_ps(0.225f), _mm_sub_ps(_mm_mul_ps(z, _mm_andnot_ps(sign, z)), z)));
    return _mm_xor_ps(r, sign);
}

// The crossfade weight 0.5 - 0.5 x sin(2 pi (phase + 1/4)) of each lane, as finish takes it.
inline __m128 weightLanes(__m128 phase) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 shifted = _mm_add_ps(phase, _mm_set1_ps(0.25f));
    const __m128 wrapped = _mm_sub_ps(shifted, _mm_and_ps(_mm_cmpge_ps(shifted, one), one));
    const __m128 half = _mm_set1_ps(0.5f);
    return _mm_sub_ps(half, _mm_mul_ps(half, parabolicSineLanes(wrapped)));
}

}  // namespace

inline float DelayPitchShifter::finish(float x, float phase2) const noexcept {
    return finishAt(x, phase, phase2, window, linearAmount, bypass);
}

inline float DelayPitchShifter::finishAt(float x, float phase, float phase2, float window, float linearAmount,
                                         float bypass) const noexcept {
    float tap1;
    float tap2;
    line.readPairAt(line.delaySamples((1.0f - phase) * window), line.delaySamples((1.0f - phase2) * window),
                    linearAmount, tap1, tap2);
    // Both phases lie in 0..1, so the cosine's argument (a quarter cycle on) lies in 0..2.
    // Both weights in two lanes, each with the scalar operations in their order.
    const __m128 w = weightLanes(_mm_unpacklo_ps(_mm_set_ss(phase), _mm_set_ss(phase2)));
    const float w1 = _mm_cvtss_f32(w);
    const float w2 = _mm_cvtss_f32(_mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1)));
    const float y = (tap1 * w1 + tap2 * w2) / std::max(w1 + w2, 0.25f);
    if (bypass > 0.0005f) {
        return y + bypass * (x - y);
    }
    return y;
}

float DelayPitchShifter::process(float x) noexcept {
    float phase2;
    if (!advance(x, phase2)) {
        return x;
    }
    return finish(x, phase2);
}


struct DelayPitchShifter::LaneStage {
    // What the lanes need per sample; samples that took the scalar way (bypassed, a read that
    // is not purely cubic or finds no position) hold zeros and are not stored.
    // Each tap's four samples are kept as a row (p0 first) and turned into the lanes' four
    // registers four samples at a time.
    static constexpr std::size_t kPadded = kBlock + 3;
    alignas(16) float rowsA[4 * kPadded];
    alignas(16) float rowsB[4 * kPadded];
    alignas(16) float at[kPadded];
    alignas(16) float bt[kPadded];
    alignas(16) float phaseA[kPadded];
    alignas(16) float phaseB[kPadded];
    alignas(16) float input[kPadded];
    alignas(16) float mix[kPadded];
    bool lanes[kPadded];

    // Sample i: in the lanes with these rows, phases, input and bypass, or not (zeros).
    [[gnu::always_inline]] void keep(std::size_t i, bool inLanes, __m128 rowA, __m128 rowB, float tA, float tB,
                                     float phase, float phase2, float x, float bypass) noexcept {
        lanes[i] = inLanes;
        _mm_store_ps(rowsA + 4 * i, rowA);
        _mm_store_ps(rowsB + 4 * i, rowB);
        at[i] = tA;
        bt[i] = tB;
        phaseA[i] = inLanes ? phase : 0.0f;
        phaseB[i] = inLanes ? phase2 : 0.0f;
        input[i] = inLanes ? x : 0.0f;
        mix[i] = inLanes ? bypass : 0.0f;
    }
    // Zeros from n up to the next multiple of four.
    void pad(std::size_t n) noexcept {
        const std::size_t padded = (n + 3) & ~std::size_t{3};
        for (std::size_t i = n; i < padded; ++i)
            keep(i, false, _mm_setzero_ps(), _mm_setzero_ps(), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    }
};

void DelayPitchShifter::processBlock(const float* x, const float* cents, float* y, std::size_t n) noexcept {
    n = std::min(n, kBlock);
    LaneStage stage;
    for (std::size_t i = 0; i < n; ++i) {
        takeCents(cents[i]);
        float xi = x[i];
        float phase2 = 0.0f;
        __m128 rowA = _mm_setzero_ps();
        __m128 rowB = _mm_setzero_ps();
        float tA = 0.0f;
        float tB = 0.0f;
        bool inLanes = false;
        if (advance(xi, phase2)) {
            const bool cubicOnly = !std::isfinite(linearAmount) || linearAmount < 0.0001f;
            // Both taps' positions side by side in two double lanes.
            inLanes = cubicOnly && line.rowPairAt(line.delaySamplesPair((1.0f - phase) * window,
                                                                        (1.0f - phase2) * window),
                                                  rowA, tA, rowB, tB);
            if (!inLanes) {
                rowA = rowB = _mm_setzero_ps();
                tA = tB = 0.0f;
                y[i] = finish(xi, phase2);
            }
        } else {
            y[i] = xi;
        }
        stage.keep(i, inLanes, rowA, rowB, tA, tB, phase, phase2, xi, bypass);
    }
    stage.pad(n);
    finishLanes(stage, y, n);
}

void DelayPitchShifter::processBlocks(DelayPitchShifter* const* shifters, std::size_t count, const float* const* x,
                                      const float* const* cents, float* const* y, std::size_t n) noexcept {
    count = std::min<std::size_t>(count, 4);
    if (count <= 1) {
        if (count == 1)
            shifters[0]->processBlock(x[0], cents[0], y[0], n);
        return;
    }
    n = std::min(n, kBlock);
    // Shifter k in lane k; spare lanes repeat the last shifter, and nothing of theirs is kept.
    DelayPitchShifter* s[4];
    for (std::size_t k = 0; k < 4; ++k)
        s[k] = shifters[std::min(k, count - 1)];
    const auto gather = [&](float DelayPitchShifter::*m) {
        return _mm_setr_ps(s[0]->*m, s[1]->*m, s[2]->*m, s[3]->*m);
    };
    __m128 ratio = gather(&DelayPitchShifter::ratio);
    __m128 window = gather(&DelayPitchShifter::window);
    __m128 linearAmount = gather(&DelayPitchShifter::linearAmount);
    __m128 bypass = gather(&DelayPitchShifter::bypass);
    __m128 phase = gather(&DelayPitchShifter::phase);
    const __m128 ratioCoefficient = gather(&DelayPitchShifter::ratioCoefficient);
    const __m128 windowCoefficient = gather(&DelayPitchShifter::windowCoefficient);
    const __m128 smoothingCoefficient = gather(&DelayPitchShifter::smoothingCoefficient);
    const __m128 targetWindow = gather(&DelayPitchShifter::targetWindow);
    const __m128 linearTarget = gather(&DelayPitchShifter::linearTarget);
    const __m128d rateLow = _mm_setr_pd(s[0]->sampleRate, s[1]->sampleRate);
    const __m128d rateHigh = _mm_setr_pd(s[2]->sampleRate, s[3]->sampleRate);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 zero = _mm_setzero_ps();
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    LaneStage stage[4];
    for (std::size_t i = 0; i < n; ++i) {
        // Per shifter: the cents, the input's check, the hold's countdown and the push.
        float xs[4];
        float targetRatio[4];
        float bypassTarget[4];
        for (std::size_t k = 0; k < count; ++k) {
            DelayPitchShifter& sh = *s[k];
            sh.takeCents(cents[k][i]);
            float xi = x[k][i];
            if (!std::isfinite(xi)) {
                xi = 0.0f;
            }
            if (sh.countdown > 0) {
                --sh.countdown;
            }
            if (sh.pending && (sh.countdown == 0 || sh.linearTarget < 0.5f)) {
                sh.applyCents(sh.pendingCents);
            }
            sh.line.push(xi);
            xs[k] = xi;
            targetRatio[k] = sh.targetRatio;
            bypassTarget[k] = std::abs(sh.cents) < 0.01f ? 1.0f : 0.0f;
        }
        for (std::size_t k = count; k < 4; ++k) {
            xs[k] = xs[count - 1];
            targetRatio[k] = targetRatio[count - 1];
            bypassTarget[k] = bypassTarget[count - 1];
        }
        // The glides, each lane as advance() takes them.
        ratio = _mm_add_ps(ratio, _mm_mul_ps(_mm_sub_ps(_mm_setr_ps(targetRatio[0], targetRatio[1], targetRatio[2],
                                                                     targetRatio[3]),
                                                         ratio),
                                              ratioCoefficient));
        window = _mm_add_ps(window, _mm_mul_ps(_mm_sub_ps(targetWindow, window), windowCoefficient));
        linearAmount =
            _mm_add_ps(linearAmount, _mm_mul_ps(_mm_sub_ps(linearTarget, linearAmount), smoothingCoefficient));
        const __m128 landed = _mm_cmplt_ps(_mm_and_ps(_mm_sub_ps(linearAmount, linearTarget), magnitude),
                                           _mm_set1_ps(0.001f));
        linearAmount = _mm_or_ps(_mm_and_ps(landed, linearTarget), _mm_andnot_ps(landed, linearAmount));
        bypass = _mm_add_ps(
            bypass,
            _mm_mul_ps(_mm_sub_ps(_mm_setr_ps(bypassTarget[0], bypassTarget[1], bypassTarget[2], bypassTarget[3]),
                                  bypass),
                       smoothingCoefficient));
        // Lanes not bypassed (advance() returns there for a bypass of at least 0.9995).
        const __m128 running = _mm_cmpnge_ps(bypass, _mm_set1_ps(0.9995f));
        // The phase step, (ratio - 1) / max(1, the window in samples): what advance() derives
        // (or keeps, derived from the same ratio and window) in each lane.
        const __m128d windowLow = _mm_cvtps_pd(window);
        const __m128d windowHigh = _mm_cvtps_pd(_mm_movehl_ps(window, window));
        const __m128d thousand = _mm_set1_pd(1000.0);
        const __m128 samples = _mm_movelh_ps(_mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(rateLow, windowLow), thousand)),
                                             _mm_cvtpd_ps(_mm_div_pd(_mm_mul_pd(rateHigh, windowHigh), thousand)));
        // std::max(1, w) is 1 < w ? w : 1 (maxps(w, 1)).
        const __m128 step = _mm_div_ps(_mm_sub_ps(ratio, one), _mm_max_ps(samples, one));
        __m128 next = _mm_add_ps(phase, step);
        const __m128 inside = _mm_and_ps(_mm_cmpge_ps(next, zero), _mm_cmplt_ps(next, one));
        if ((_mm_movemask_ps(_mm_andnot_ps(inside, running)) & ((1 << count) - 1)) != 0) [[unlikely]] {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, next);
            for (float& lane : lanes) {
                if (!(lane >= 0.0f && lane < 1.0f)) {
                    lane = fractionalPart(lane);
                }
            }
            next = _mm_load_ps(lanes);
        }
        phase = _mm_or_ps(_mm_and_ps(running, next), _mm_andnot_ps(running, phase));
        __m128 phase2 = _mm_add_ps(phase, _mm_set1_ps(0.5f));
        phase2 = _mm_sub_ps(phase2, _mm_and_ps(_mm_cmpge_ps(phase2, one), one));
        // The taps' delays in ms.
        const __m128 delayA = _mm_mul_ps(_mm_sub_ps(one, phase), window);
        const __m128 delayB = _mm_mul_ps(_mm_sub_ps(one, phase2), window);
        alignas(16) float phaseOf[4];
        alignas(16) float phase2Of[4];
        alignas(16) float delayAOf[4];
        alignas(16) float delayBOf[4];
        alignas(16) float linearOf[4];
        alignas(16) float bypassOf[4];
        alignas(16) float windowOf[4];
        _mm_store_ps(phaseOf, phase);
        _mm_store_ps(phase2Of, phase2);
        _mm_store_ps(delayAOf, delayA);
        _mm_store_ps(delayBOf, delayB);
        _mm_store_ps(linearOf, linearAmount);
        _mm_store_ps(bypassOf, bypass);
        _mm_store_ps(windowOf, window);
        const int runningMask = _mm_movemask_ps(running);
        for (std::size_t k = 0; k < count; ++k) {
            const DelayPitchShifter& sh = *s[k];
            __m128 rowA = _mm_setzero_ps();
            __m128 rowB = _mm_setzero_ps();
            float tA = 0.0f;
            float tB = 0.0f;
            bool inLanes = false;
            if ((runningMask >> k) & 1) {
                const float la = linearOf[k];
                const bool cubicOnly = !std::isfinite(la) || la < 0.0001f;
                inLanes = cubicOnly && sh.line.rowPairAt(sh.line.delaySamplesPair(delayAOf[k], delayBOf[k]), rowA,
                                                         tA, rowB, tB);
                if (!inLanes) {
                    rowA = rowB = _mm_setzero_ps();
                    tA = tB = 0.0f;
                    y[k][i] = sh.finishAt(xs[k], phaseOf[k], phase2Of[k], windowOf[k], la, bypassOf[k]);
                }
            } else {
                y[k][i] = xs[k];
            }
            stage[k].keep(i, inLanes, rowA, rowB, tA, tB, phaseOf[k], phase2Of[k], xs[k], bypassOf[k]);
        }
    }
    alignas(16) float ratioOf[4];
    alignas(16) float windowOf[4];
    alignas(16) float linearOf[4];
    alignas(16) float bypassOf[4];
    alignas(16) float phaseOf[4];
    _mm_store_ps(ratioOf, ratio);
    _mm_store_ps(windowOf, window);
    _mm_store_ps(linearOf, linearAmount);
    _mm_store_ps(bypassOf, bypass);
    _mm_store_ps(phaseOf, phase);
    for (std::size_t k = 0; k < count; ++k) {
        DelayPitchShifter& sh = *s[k];
        sh.ratio = ratioOf[k];
        sh.window = windowOf[k];
        sh.linearAmount = linearOf[k];
        sh.bypass = bypassOf[k];
        sh.phase = phaseOf[k];
        // The phase step is derived again from the ratio and window when next needed (the
        // same value the kept one would be).
        sh.stepWindow = -1.0f;
        stage[k].pad(n);
        finishLanes(stage[k], y[k], n);
    }
}

void DelayPitchShifter::finishLanes(const LaneStage& stage, float* y, std::size_t n) noexcept {
    const std::size_t padded = (n + 3) & ~std::size_t{3};
    const float* rowsA = stage.rowsA;
    const float* rowsB = stage.rowsB;
    const bool* lanes = stage.lanes;
    for (std::size_t i = 0; i < padded; i += 4) {
        if (!(lanes[i] || lanes[i + 1] || lanes[i + 2] || lanes[i + 3]))
            continue;
        __m128 a0 = _mm_load_ps(rowsA + 4 * i);
        __m128 a1 = _mm_load_ps(rowsA + 4 * i + 4);
        __m128 a2 = _mm_load_ps(rowsA + 4 * i + 8);
        __m128 a3 = _mm_load_ps(rowsA + 4 * i + 12);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        __m128 b0 = _mm_load_ps(rowsB + 4 * i);
        __m128 b1 = _mm_load_ps(rowsB + 4 * i + 4);
        __m128 b2 = _mm_load_ps(rowsB + 4 * i + 8);
        __m128 b3 = _mm_load_ps(rowsB + 4 * i + 12);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        const __m128 tap1 = DelayLine::catmullRomLanes(a0, a1, a2, a3, _mm_load_ps(stage.at + i));
        const __m128 tap2 = DelayLine::catmullRomLanes(b0, b1, b2, b3, _mm_load_ps(stage.bt + i));
        const __m128 w1 = weightLanes(_mm_load_ps(stage.phaseA + i));
        const __m128 w2 = weightLanes(_mm_load_ps(stage.phaseB + i));
        // max(quarter, sum) is std::max(sum, quarter), a NaN sum included.
        const __m128 sum = _mm_add_ps(_mm_mul_ps(tap1, w1), _mm_mul_ps(tap2, w2));
        const __m128 shifted = _mm_div_ps(sum, _mm_max_ps(_mm_set1_ps(0.25f), _mm_add_ps(w1, w2)));
        const __m128 b = _mm_load_ps(stage.mix + i);
        const __m128 mixed = _mm_add_ps(shifted, _mm_mul_ps(b, _mm_sub_ps(_mm_load_ps(stage.input + i), shifted)));
        const __m128 fading = _mm_cmpgt_ps(b, _mm_set1_ps(0.0005f));
        alignas(16) float out[4];
        _mm_store_ps(out, _mm_or_ps(_mm_and_ps(fading, mixed), _mm_andnot_ps(fading, shifted)));
        for (std::size_t l = 0; l < 4; ++l) {
            if (lanes[i + l])
                y[i + l] = out[l];
        }
    }
}

}  // namespace morvaskelde::vudozizudiru
