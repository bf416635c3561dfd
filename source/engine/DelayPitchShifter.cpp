#include "engine/DelayPitchShifter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <xmmintrin.h>

#include "engine/DspMath.h"
#include "pitch/PitchLimits.h"
#include "pitch/WideVectors.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr std::int32_t kCentHoldSamples = 8;

}  // namespace

void DelayPitchShifter::prepare(double rate, float maxWindowMs) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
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
    const __m128 z =
        _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(4.0f), y), _mm_sub_ps(_mm_set1_ps(1.0f), _mm_andnot_ps(sign, y)));
    const __m128 r =
        _mm_add_ps(z, _mm_mul_ps(_mm_set1_ps(0.225f), _mm_sub_ps(_mm_mul_ps(z, _mm_andnot_ps(sign, z)), z)));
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

namespace {

// The output of four samples side by side, each lane as finish computes it from its taps' rows
// and fractions, its phases, input and bypass amount.
[[gnu::always_inline]] inline __m128 shiftedLanes(const DelayLine::FourRows& a, const DelayLine::FourRows& b,
                                                  __m128 phaseA, __m128 phaseB, __m128 input, __m128 mix) noexcept {
    const __m128 tap1 = DelayLine::catmullRomLanes(a.p0, a.p1, a.p2, a.p3, a.t);
    const __m128 tap2 = DelayLine::catmullRomLanes(b.p0, b.p1, b.p2, b.p3, b.t);
    const __m128 w1 = weightLanes(phaseA);
    const __m128 w2 = weightLanes(phaseB);
    // max(quarter, sum) is std::max(sum, quarter), a NaN sum included.
    const __m128 sum = _mm_add_ps(_mm_mul_ps(tap1, w1), _mm_mul_ps(tap2, w2));
    const __m128 shifted = _mm_div_ps(sum, _mm_max_ps(_mm_set1_ps(0.25f), _mm_add_ps(w1, w2)));
    const __m128 mixed = _mm_add_ps(shifted, _mm_mul_ps(mix, _mm_sub_ps(input, shifted)));
    const __m128 fading = _mm_cmpgt_ps(mix, _mm_set1_ps(0.0005f));
    return _mm_or_ps(_mm_and_ps(fading, mixed), _mm_andnot_ps(fading, shifted));
}

// The lanes' pass of the general block form: the staged rows, fractions, phases, inputs and
// bypass amounts of n samples (their arrays padded to a multiple of four) turned into the
// output of the samples marked in lanes.
[[gnu::always_inline]] inline void finishLanes(float* rowsA, float* rowsB, float* at, float* bt, float* phaseA,
                                               float* phaseB, float* input, float* mix, bool* lanes, float* y,
                                               std::size_t n) noexcept {
    const std::size_t padded = (n + 3) & ~std::size_t{3};
    for (std::size_t i = n; i < padded; ++i) {
        lanes[i] = false;
        _mm_store_ps(rowsA + 4 * i, _mm_setzero_ps());
        _mm_store_ps(rowsB + 4 * i, _mm_setzero_ps());
        at[i] = bt[i] = 0.0f;
        phaseA[i] = phaseB[i] = input[i] = mix[i] = 0.0f;
    }
    for (std::size_t i = 0; i < padded; i += 4) {
        // The four samples' marks at once (a bool is one byte, 0 or 1).
        std::uint32_t marks;
        std::memcpy(&marks, lanes + i, sizeof marks);
        if (marks == 0)
            continue;
        DelayLine::FourRows a{_mm_load_ps(rowsA + 4 * i), _mm_load_ps(rowsA + 4 * i + 4),
                              _mm_load_ps(rowsA + 4 * i + 8), _mm_load_ps(rowsA + 4 * i + 12), _mm_load_ps(at + i)};
        _MM_TRANSPOSE4_PS(a.p0, a.p1, a.p2, a.p3);
        DelayLine::FourRows b{_mm_load_ps(rowsB + 4 * i), _mm_load_ps(rowsB + 4 * i + 4),
                              _mm_load_ps(rowsB + 4 * i + 8), _mm_load_ps(rowsB + 4 * i + 12), _mm_load_ps(bt + i)};
        _MM_TRANSPOSE4_PS(b.p0, b.p1, b.p2, b.p3);
        const __m128 result = shiftedLanes(a, b, _mm_load_ps(phaseA + i), _mm_load_ps(phaseB + i),
                                           _mm_load_ps(input + i), _mm_load_ps(mix + i));
        if (marks == 0x01010101u) {  // all four in the lanes (and so all four below n)
            _mm_storeu_ps(y + i, result);
            continue;
        }
        alignas(16) float out[4];
        _mm_store_ps(out, result);
        for (std::size_t l = 0; l < 4; ++l) {
            if (lanes[i + l])
                y[i + l] = out[l];
        }
    }
}

}  // namespace

float DelayPitchShifter::process(float x) noexcept {
    float phase2;
    if (!advance(x, phase2)) {
        return x;
    }
    return finish(x, phase2);
}

void DelayPitchShifter::processBlock(const float* x, const float* cents, float* y, std::size_t n) noexcept {
    n = std::min(n, kBlock);
    // Reading cubic with the window held, as most blocks do, the settled block form takes over.
    if (line.size() > 0 && linearTarget == 0.0f && linearAmount == 0.0f &&
        window + (targetWindow - window) * windowCoefficient == window && line.clearOfThreePushes(window)) {
        if (wideVectors()) {
            processSettledBlockAvx2(x, cents, y, n);
        } else {
            processSettledBlock(x, cents, y, n);
        }
        return;
    }
    // What the lanes need per sample; samples that took the scalar way (bypassed, a read that
    // is not purely cubic or finds no position) hold zeros and are not stored.
    // Each tap's four samples are kept as a row (p0 first) and turned into the lanes' four
    // registers four samples at a time.
    constexpr std::size_t kPadded = kBlock + 3;
    alignas(16) float rowsA[4 * kPadded], rowsB[4 * kPadded], at[kPadded], bt[kPadded];
    alignas(16) float phaseA[kPadded], phaseB[kPadded], input[kPadded], mix[kPadded];
    bool lanes[kPadded];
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
            inLanes =
                cubicOnly && line.rowPairAt(line.delaySamplesPair((1.0f - phase) * window, (1.0f - phase2) * window),
                                            rowA, tA, rowB, tB);
            if (!inLanes) {
                rowA = rowB = _mm_setzero_ps();
                tA = tB = 0.0f;
                y[i] = finish(xi, phase2);
            }
        } else {
            y[i] = xi;
        }
        lanes[i] = inLanes;
        _mm_store_ps(rowsA + 4 * i, rowA);
        _mm_store_ps(rowsB + 4 * i, rowB);
        at[i] = tA;
        bt[i] = tB;
        phaseA[i] = inLanes ? phase : 0.0f;
        phaseB[i] = inLanes ? phase2 : 0.0f;
        input[i] = inLanes ? xi : 0.0f;
        mix[i] = inLanes ? bypass : 0.0f;
    }
    finishLanes(rowsA, rowsB, at, bt, phaseA, phaseB, input, mix, lanes, y, n);
}

inline void DelayPitchShifter::settledBlock(const float* x, const float* centsIn, float* y, std::size_t n) noexcept {
    // The window does not move in this block, so the window in samples is derived once (as
    // advance derives it from the same window: a pure function of it; the step from the ratio
    // is derived again below wherever the ratio differs from the one it was derived from).
    if (window != stepWindow) {
        windowSamples = std::max(1.0f, static_cast<float>(sampleRate * static_cast<double>(window) / 1000.0));
        stepWindow = window;
        stepRatio = ratio;
        phaseStep = (ratio - 1.0f) / windowSamples;
    }
    const float win = window;
    const float samplesOfWindow = windowSamples;
    const float ratioStep = ratioCoefficient;
    const float smoothing = smoothingCoefficient;
    float held = cents;
    float target = targetRatio;
    float r = ratio;
    float mixAmount = bypass;
    float ph = phase;
    float step = phaseStep;
    float fromRatio = stepRatio;
    std::int32_t count = countdown;
    bool isPending = pending;
    const float pendingValue = pendingCents;
    // What the lanes take of a sample: its phases (a bypassed sample's do not move; its second
    // phase is 0) and its bypass amount.
    struct Sample {
        float phaseA, phaseB, mix;
    };
    // advance of sample i with the interpolation target at 0 (nothing is held back), after its
    // push; with `quiet` the cents of the group change nothing (the caller has cleared what is
    // pending and counted the hold down).
    const auto advanceOne = [&](std::size_t i, bool quiet) __attribute__((always_inline)) {
        if (!quiet) {
            // takeCents and the hold's count.
            float value = centsIn[i];
            if (!std::isnan(value)) {
                value = std::clamp(value, -kMaxCents, kMaxCents);
                if (std::abs(value - held) > 0.00001f) {
                    held = value;
                    target = std::exp2(value / 1200.0f);
                    count = kCentHoldSamples;
                }
                isPending = false;
            }
            if (count > 0) {
                --count;
            }
            if (isPending) {
                held = pendingValue;
                target = std::exp2(pendingValue / 1200.0f);
                count = kCentHoldSamples;
                isPending = false;
            }
        }
        r += (target - r) * ratioStep;
        const float bypassTarget = std::abs(held) < 0.01f ? 1.0f : 0.0f;
        mixAmount += (bypassTarget - mixAmount) * smoothing;
        float ph2 = 0.0f;
        if (!(mixAmount >= 0.9995f)) {
            if (r != fromRatio) {
                fromRatio = r;
                step = (r - 1.0f) / samplesOfWindow;
            }
            const float next = ph + step;
            ph = next >= 0.0f && next < 1.0f ? next : fractionalPart(next);
            ph2 = ph + 0.5f;
            if (ph2 >= 1.0f) {
                ph2 -= 1.0f;
            }
        }
        return Sample{ph, ph2, mixAmount};
    };
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 windowLanes = _mm_set1_ps(win);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    // Four samples at a time (the samples of a last, shorter group fill the lanes with their
    // last one, whose output is dropped): their inputs made finite and pushed, their cents
    // tested together (most groups hold them within the dead band), each one's glides and
    // phases, then both taps' reads (each as the line stood after its sample's push) and the
    // output in the lanes.
    const auto group = [&](std::size_t i, std::int32_t samples) __attribute__((always_inline)) {
        const auto lane = [&](const float* v, std::int32_t k) {
            return v[i + static_cast<std::size_t>(std::min(k, samples - 1))];
        };
        const __m128 rawInput =
            samples == 4 ? _mm_loadu_ps(x + i) : _mm_setr_ps(lane(x, 0), lane(x, 1), lane(x, 2), lane(x, 3));
        const __m128 rawCents =
            samples == 4 ? _mm_loadu_ps(centsIn + i)
                         : _mm_setr_ps(lane(centsIn, 0), lane(centsIn, 1), lane(centsIn, 2), lane(centsIn, 3));
        // isfinite(x) ? x : 0 in each lane.
        const __m128 input =
            _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(rawInput, magnitude), _mm_set1_ps(__builtin_inff())), rawInput);
        // Quiet: every value a number whose clamp lies within the dead band around the held
        // cents, so that takeCents only clears what is pending.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(rawCents, _mm_set1_ps(-kMaxCents)), _mm_set1_ps(kMaxCents));
        const __m128 change = _mm_and_ps(_mm_sub_ps(clamped, _mm_set1_ps(held)), magnitude);
        const bool quiet = _mm_movemask_ps(_mm_cmpord_ps(rawCents, rawCents)) == 0xf &&
                           _mm_movemask_ps(_mm_cmpgt_ps(change, _mm_set1_ps(0.00001f))) == 0;
        if (quiet) {
            isPending = false;
            count = std::max(0, count - samples);
        }
        const DelayLine::Mark before = line.mark();
        line.pushFiniteLanes(input, samples);  // the line is prepared (processBlock checked)
        __m128 mix;
        __m128 phaseA;
        __m128 phaseB;
        // A quiet group whose ratio has landed (a step leaves it as it is, and the phase step
        // was derived from it), none of whose samples is bypassed and whose phases do not wrap
        // moves only the bypass glide and the phase, sample by sample; the tests and the
        // second phase run in the lanes. Any other group goes sample by sample in full.
        bool plain = false;
        if (samples == 4 && quiet && r + (target - r) * ratioStep == r && r == fromRatio) {
            const float bypassTarget = std::abs(held) < 0.01f ? 1.0f : 0.0f;
            const float m0 = mixAmount + (bypassTarget - mixAmount) * smoothing;
            const float m1 = m0 + (bypassTarget - m0) * smoothing;
            const float m2 = m1 + (bypassTarget - m1) * smoothing;
            const float m3 = m2 + (bypassTarget - m2) * smoothing;
            const float p0 = ph + step;
            const float p1 = p0 + step;
            const float p2 = p1 + step;
            const float p3 = p2 + step;
            mix = _mm_setr_ps(m0, m1, m2, m3);
            phaseA = _mm_setr_ps(p0, p1, p2, p3);
            const __m128 within = _mm_and_ps(_mm_cmpge_ps(phaseA, _mm_setzero_ps()), _mm_cmplt_ps(phaseA, one));
            if (_mm_movemask_ps(_mm_cmpge_ps(mix, _mm_set1_ps(0.9995f))) == 0 && _mm_movemask_ps(within) == 0xf) {
                plain = true;
                mixAmount = m3;
                ph = p3;
                // ph + 0.5, less 1 where that reaches 1 (less 0 elsewhere, which leaves it).
                phaseB = _mm_add_ps(phaseA, _mm_set1_ps(0.5f));
                phaseB = _mm_sub_ps(phaseB, _mm_and_ps(_mm_cmpge_ps(phaseB, one), one));
            }
        }
        if (!plain) {
            const Sample s0 = advanceOne(i, quiet);
            const Sample s1 = samples > 1 ? advanceOne(i + 1, quiet) : s0;
            const Sample s2 = samples > 2 ? advanceOne(i + 2, quiet) : s1;
            const Sample s3 = samples > 3 ? advanceOne(i + 3, quiet) : s2;
            mix = _mm_setr_ps(s0.mix, s1.mix, s2.mix, s3.mix);
            phaseA = _mm_setr_ps(s0.phaseA, s1.phaseA, s2.phaseA, s3.phaseA);
            phaseB = _mm_setr_ps(s0.phaseB, s1.phaseB, s2.phaseB, s3.phaseB);
        }
        // A bypassed sample gives its input.
        const __m128 bypassed = _mm_cmpge_ps(mix, _mm_set1_ps(0.9995f));
        __m128 out = input;
        if (_mm_movemask_ps(bypassed) != 0xf) {
            // Both phases lie in 0..1 (the step is finite: the ratio is, and the window in
            // samples is at least 1), so both delays are finite and at most the window, which
            // processBlock checked against the line.
            DelayLine::FourRows a;
            DelayLine::FourRows b;
            line.rowsAfterPushes(before, samples, _mm_mul_ps(_mm_sub_ps(one, phaseA), windowLanes),
                                 _mm_mul_ps(_mm_sub_ps(one, phaseB), windowLanes), a, b);
            const __m128 shifted = shiftedLanes(a, b, phaseA, phaseB, input, mix);
            out = _mm_or_ps(_mm_and_ps(bypassed, input), _mm_andnot_ps(bypassed, shifted));
        }
        if (samples == 4) {
            _mm_storeu_ps(y + i, out);
        } else {
            alignas(16) float last[4];
            _mm_store_ps(last, out);
            for (std::int32_t k = 0; k < samples; ++k) {
                y[i + static_cast<std::size_t>(k)] = last[k];
            }
        }
    };
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        group(i, 4);
    }
    if (i < n) {
        group(i, static_cast<std::int32_t>(n - i));
    }
    cents = held;
    targetRatio = target;
    ratio = r;
    bypass = mixAmount;
    phase = ph;
    phaseStep = step;
    stepRatio = fromRatio;
    countdown = count;
    pending = isPending;
}

void DelayPitchShifter::processSettledBlock(const float* x, const float* cents, float* y, std::size_t n) noexcept {
    settledBlock(x, cents, y, n);
}

__attribute__((target("avx2"))) void DelayPitchShifter::processSettledBlockAvx2(const float* x, const float* cents,
                                                                                float* y, std::size_t n) noexcept {
    settledBlock(x, cents, y, n);
}

}  // namespace morvaskelde::vudozizudiru
