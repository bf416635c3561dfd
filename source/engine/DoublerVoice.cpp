/*
 * Runs one doubling voice per sample: the input is pushed into the voice's line, a drift
 * oscillator moves the read delay and the cents, and the delayed read feeds the pitch shifter. The
 * scalar path goes process → run → follow → followInput, then the shifter's setCents and process.
 * The block path splits that work in two. queue or queuePair store, per slot, the shifter's input
 * or a deferred cubic row, and the cents. shiftQueued then interpolates the deferred rows four
 * slots at a time and runs the shifter's block form. lfoPhase and smoothedDelay carry across both
 * paths, so queued slots must be shifted in the order they were queued.
 */
#include "engine/DoublerVoice.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "engine/DspMath.h"
#include "engine/SineLanes.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr float kLeftRateHz = 0.071f;
constexpr float kRightRateHz = 0.089f;

}  // namespace

// Clone voices get a slightly longer window than Micro; the live profiles use sub-millisecond
// windows. For example, Clone with liveProfile true gives 0.65 ms.
float doublingWindowMs(DoublingModule module, bool liveProfile) noexcept {
    const bool clone = module == DoublingModule::Clone;
    if (liveProfile) {
        return clone ? 0.65f : 0.6f;
    }
    return clone ? 9.0f : 8.0f;
}

// A rate that is not finite, or not above 0, is replaced by kFallbackSampleRate before the delay
// glide and the line are derived from it.
void DoublerVoice::prepare(double rate, bool ownLine) {
    sampleRate = std::isfinite(rate) && rate > 0.0 ? rate : kFallbackSampleRate;
    delayGlide = glideCoefficient(sampleRate, 8.0);
    lfoStepRate = -1.0f;  // the step is derived again for the new rate
    if (ownLine) {
        line.prepare(sampleRate, kLineMs);
    }
    shifter.prepare(sampleRate, kMaxWindowMs);
    reset();
}

// A negative smoothedDelay makes the next followInput take its target delay at once instead of
// gliding from an old value.
void DoublerVoice::reset() noexcept {
    line.clear();
    shifter.resetToUnshifted();
    smoothedDelay = -1.0f;
}

// The per-sample wrap subtracts 1 at most once, so only the fractional part of the given phase is
// kept.
void DoublerVoice::setPhase(float phase) noexcept {
    lfoPhase = fractionalPart(phase);
}

float DoublerVoice::process(float input, float delayMs, float cents, float humanize, bool rightChannel,
                            const VoiceDrift& drift) noexcept {
    // The oscillator rate is fixed by the side, so the two voices of a pair drift at different
    // rates.
    return run(input, rightChannel ? kRightRateHz : kLeftRateHz, delayMs, cents, humanize, rightChannel, drift);
}

float DoublerVoice::run(float input, float rateHz, float baseDelayMs, float cents, float humanize, bool rightChannel,
                        const VoiceDrift& drift) noexcept {
    // The push comes first because follow expects a line that already holds this sample's input.
    line.push(input);
    return follow(line, rateHz, baseDelayMs, cents, humanize, rightChannel, drift);
}

float DoublerVoice::follow(const DelayLine& source, float rateHz, float baseDelayMs, float cents, float humanize,
                           bool rightChannel, const VoiceDrift& drift) noexcept {
    float x;
    float shifterCents;
    followInput(source, rateHz, baseDelayMs, cents, humanize, rightChannel, drift, x, shifterCents);
    shifter.setCents(shifterCents);
    // Interpolating near the largest floats can overflow; such a sample gives silence.
    return finiteOrZero(shifter.process(x));
}

void DoublerVoice::queue(std::size_t slot, float input, float delayMs, float cents, float humanize, bool rightChannel,
                         const VoiceDrift& drift) noexcept {
    line.push(input);
    queueFollow(slot, line, rightChannel ? kRightRateHz : kLeftRateHz, delayMs, cents, humanize, rightChannel, drift);
}

// Both voices' oscillator, delay glide and cents run in SSE lanes, with the operations of
// followInput in the same order, so the results match queue() bit for bit.
void DoublerVoice::queuePair(DoublerVoice* voices, std::size_t slot, float inputL, float inputR, float delayMsL,
                             float delayMsR, float centsL, float centsR, float humanize,
                             const VoiceDrift& drift) noexcept {
    DoublerVoice& left = voices[0];
    DoublerVoice& right = voices[1];
    // Each voice reads its own line alone, so both may be pushed first.
    left.line.push(inputL);
    right.line.push(inputR);
    const float mode = 1.0f - clampToUnit(drift.quality);
    // The lane path applies only where followInput would defer a purely cubic read (mode not
    // finite or below 0.0001), and only when both voices share a rate and a line length. For
    // example, quality 1 gives mode 0 and takes the lanes; quality 0.5 gives mode 0.5 and goes
    // voice by voice.
    if (!(!std::isfinite(mode) || mode < 0.0001f) || left.sampleRate != right.sampleRate ||
        left.line.size() != right.line.size()) [[unlikely]] {
        left.queueFollow(slot, left.line, kLeftRateHz, delayMsL, centsL, humanize, false, drift);
        right.queueFollow(slot, right.line, kRightRateHz, delayMsR, centsR, humanize, true, drift);
        return;
    }
    // The same lazy derivation of the phase step that followInput does, once for each side.
    if (kLeftRateHz != left.lfoStepRate) [[unlikely]] {
        left.lfoStep = static_cast<float>(kLeftRateHz / left.sampleRate);
        left.lfoStepRate = kLeftRateHz;
    }
    if (kRightRateHz != right.lfoStepRate) [[unlikely]] {
        right.lfoStep = static_cast<float>(kRightRateHz / right.sampleRate);
        right.lfoStepRate = kRightRateHz;
    }
    // Lane 0 the left voice, lane 1 the right (lanes 2 and 3 repeat them).
    const auto lanes = [](float l, float r) { return _mm_setr_ps(l, r, l, r); };
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 lfo = _mm_add_ps(lanes(left.lfoPhase, right.lfoPhase), lanes(left.lfoStep, right.lfoStep));
    // cmpge gives an all-ones mask where the phase reached 1; masked with 1.0 it subtracts exactly
    // 1 there, as the scalar wrap does.
    lfo = _mm_sub_ps(lfo, _mm_and_ps(_mm_cmpge_ps(lfo, one), one));  // less 1 where it reached 1
    const __m128 s = parabolicSineOfFractionLanes(lfo);              // the phases lie within 0..1
    humanize = finiteOrZero(humanize);
    // The same target as the scalar path: the base delay plus the sine times the drift depth,
    // scaled from 0.35 (humanize 0) up to 1.0 (humanize 1).
    __m128 target = _mm_add_ps(lanes(finiteOrZero(delayMsL), finiteOrZero(delayMsR)),
                               _mm_mul_ps(_mm_mul_ps(s, _mm_set1_ps(finiteOrZero(drift.delayDriftMs))),
                                          _mm_set1_ps(0.35f + 0.65f * humanize)));
    // std::max(target, shortest) is shortest > target ? shortest : target (maxps(shortest, target)).
    target = _mm_max_ps(_mm_set1_ps(kShortestDelayMs), target);
    __m128 delay = lanes(left.smoothedDelay, right.smoothedDelay);
    // Lanes whose glided delay is still unset (negative) take the target, selected by mask, before
    // the glide step.
    const __m128 unset = _mm_cmplt_ps(delay, _mm_setzero_ps());
    delay = _mm_or_ps(_mm_and_ps(unset, target), _mm_andnot_ps(unset, delay));
    delay = _mm_add_ps(delay, _mm_mul_ps(_mm_sub_ps(target, delay), lanes(left.delayGlide, right.delayGlide)));
    // The pitch drift is scaled by humanize alone and mirrored: lane 0, the left voice, gets minus
    // the drift and lane 1 plus it.
    const __m128 shifterCents = _mm_add_ps(
        lanes(finiteOrZero(centsL), finiteOrZero(centsR)),
        _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s, _mm_set1_ps(finiteOrZero(drift.pitchDriftCents))), _mm_set1_ps(humanize)),
                   lanes(-1.0f, 1.0f)));
    alignas(16) float phase[4];
    alignas(16) float smoothed[4];
    alignas(16) float cents[4];
    _mm_store_ps(phase, lfo);
    _mm_store_ps(smoothed, delay);
    _mm_store_ps(cents, shifterCents);

    // Both delayed reads' positions side by side (the lines have the same length and rate), each
    // read's four samples and fraction kept for shiftQueued, as queue() keeps them.
    const __m128d positions = left.line.delaySamplesPair(smoothed[0], smoothed[1]);
    __m128 rows[2];
    float t[2];
    bool found[2];
    if (DelayLine::rowsOfTwoLinesAt(left.line, right.line, positions, rows[0], t[0], rows[1], t[1])) [[likely]] {
        found[0] = found[1] = true;
    } else {
        found[0] = left.line.rowAt(_mm_cvtsd_f64(positions), rows[0], t[0]);
        found[1] = right.line.rowAt(_mm_cvtsd_f64(_mm_unpackhi_pd(positions, positions)), rows[1], t[1]);
    }
    const double position[2] = {_mm_cvtsd_f64(positions), _mm_cvtsd_f64(_mm_unpackhi_pd(positions, positions))};
    // keepLaneResults writes each voice's phase and glided delay back, so the next scalar or lane
    // sample continues from them.
    for (std::size_t k = 0; k < 2; ++k) {
        voices[k].keepLaneResults(slot, phase[k], smoothed[k], cents[k], found[k], rows[k], t[k], voices[k].line,
                                  position[k], mode);
    }
}

void DoublerVoice::queueFollow(std::size_t slot, const DelayLine& source, float rateHz, float baseDelayMs, float cents,
                               float humanize, bool rightChannel, const VoiceDrift& drift) noexcept {
    // Each slot's deferred row holds four floats, starting at 4 * slot.
    float* row = queuedRows.data() + 4 * slot;
    const bool cubic = followInput(source, rateHz, baseDelayMs, cents, humanize, rightChannel, drift, queuedInput[slot],
                                   queuedCents[slot], row, &queuedT[slot]);
    queuedCubic[slot] = cubic;
    // The result of a non-deferred slot's lane in shiftQueued is discarded. Its row and fraction
    // are cleared so that lane works on zeros, not on leftover samples.
    if (!cubic) {
        _mm_storeu_ps(row, _mm_setzero_ps());
        queuedT[slot] = 0.0f;
    }
}

void DoublerVoice::shiftQueued(std::size_t first, std::size_t count, float* out) noexcept {
    // The deferred cubic reads, four slots at a time (each lane the scalar read's operations
    // in its order); lanes past the stretch or not deferred are not kept.
    const std::size_t end = first + count;
    // Each pass loads four slots' rows, which is up to three slots past the end. The arrays hold
    // kBlock + 3 slots, so those reads stay inside them. For example, first 0 and count 5 run i =
    // 0 (slots 0..3) and i = 4 (slots 4..7), and only slot 4 of the second pass is kept.
    for (std::size_t i = first; i < end; i += 4) {
        const float* rows = queuedRows.data() + 4 * i;
        __m128 p0 = _mm_loadu_ps(rows);
        __m128 p1 = _mm_loadu_ps(rows + 4);
        __m128 p2 = _mm_loadu_ps(rows + 8);
        __m128 p3 = _mm_loadu_ps(rows + 12);
        // After the transpose, p0 holds every slot's first sample, p1 the second, and so on, which
        // is the layout the lane-wise Catmull-Rom takes.
        _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
        const __m128 x = DelayLine::catmullRomLanes(p0, p1, p2, p3, _mm_loadu_ps(queuedT.data() + i));
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, x);
        for (std::size_t l = 0; l < 4 && i + l < end; ++l) {
            if (queuedCubic[i + l])
                queuedInput[i + l] = lanes[l];
        }
    }
    shifter.processBlock(queuedInput.data() + first, queuedCents.data() + first, out + first, count);
    // As in follow, a non-finite shifter output becomes silence.
    for (std::size_t i = first; i < first + count; ++i)
        out[i] = finiteOrZero(out[i]);
}

bool DoublerVoice::followInput(const DelayLine& source, float rateHz, float baseDelayMs, float cents, float humanize,
                               bool rightChannel, const VoiceDrift& drift, float& x, float& shifterCents,
                               float* deferredRow, float* deferredT) noexcept {
    // The step is derived again only when the rate changes or prepare invalidated it.
    if (rateHz != lfoStepRate) {
        lfoStep = static_cast<float>(rateHz / sampleRate);
        lfoStepRate = rateHz;
    }
    lfoPhase += lfoStep;
    if (lfoPhase >= 1.0f) {
        lfoPhase -= 1.0f;
    }
    // The step is small against 1, so a single subtraction keeps the phase below 1.
    const float s = parabolicSineOfFraction(lfoPhase);  // the phase is kept within 0..1
    humanize = finiteOrZero(humanize);

    // For example, a base of 10 ms, s = 1, a drift depth of 0.15 ms and humanize 0 give 10 + 0.15
    // * 0.35 = 10.0525 ms.
    float target = finiteOrZero(baseDelayMs) + s * finiteOrZero(drift.delayDriftMs) * (0.35f + 0.65f * humanize);
    // The delay never goes below 0.1 ms. A base of 0 with a negative sine lands on 0.1.
    target = std::max(target, kShortestDelayMs);
    if (smoothedDelay < 0.0f) {
        smoothedDelay = target;
    }
    // A one-pole glide: each sample moves delayGlide of the remaining distance toward the target.
    smoothedDelay += (target - smoothedDelay) * delayGlide;

    const float quality = clampToUnit(drift.quality);
    const float mode = 1.0f - quality;
    bool interpolateLater = false;
    if (deferredRow != nullptr) {
        // What read() would do: locate, then the cubic alone for a mode below 0.0001.
        const double position = source.delaySamples(smoothedDelay);
        __m128 row;
        // The read is deferred only for the pure cubic mode and when rowAt supplies the four
        // samples. Otherwise readAt reads at once with the blend mode, and x holds the result.
        interpolateLater = (!std::isfinite(mode) || mode < 0.0001f) && source.rowAt(position, row, *deferredT);
        if (interpolateLater)
            _mm_storeu_ps(deferredRow, row);
        else
            x = source.readAt(position, mode);
    } else {
        x = source.read(smoothedDelay, mode);
    }

    const float side = rightChannel ? 1.0f : -1.0f;
    shifterCents = finiteOrZero(cents) + s * finiteOrZero(drift.pitchDriftCents) * humanize * side;
    return interpolateLater;
}

}  // namespace morvaskelde::vudozizudiru
