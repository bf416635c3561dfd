/*
 * Drives a scatter tap's doubler voice with a rate picked by tap index and a delay scaled by the
 * tap's own factor and the drift's reflection depth. Single taps run through process or queue;
 * queueSide queues all three taps at once. At low modes it computes their oscillator, glided delay
 * and cents four lanes at a time before handing each voice its precomputed row.
 */
#include "engine/ScatterVoice.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>
#include <xmmintrin.h>

#include "engine/DspMath.h"
#include "engine/SineLanes.h"

namespace morvaskelde::vudozizudiru {

// Non-finite tap values fall back to neutral: a scale of 1 and no cent offset.
void ScatterVoice::setTap(const ScatterTap& tap) noexcept {
    voice.setPhase(tap.startPhase);
    delayScale = std::isfinite(tap.delayScale) ? tap.delayScale : 1.0f;
    centOffset = std::isfinite(tap.centOffset) ? tap.centOffset : 0.0f;
}

namespace {

// Taps outside 0..2 are clamped, so the rates are 0.063, 0.090 or 0.117 Hz.
float tapRateHz(int tap) noexcept {
    return 0.063f + 0.027f * static_cast<float>(std::clamp(tap, 0, 2));
}

}  // namespace

// Example: depth 1, delayMs 20 and scale 1 give 1.35 * 20 = 27 ms; a non-finite depth counts as 0,
// giving 20 ms.
float ScatterVoice::baseDelay(float delayMs, const VoiceDrift& drift) const noexcept {
    const float depth = std::isfinite(drift.reflectionDepth) ? drift.reflectionDepth : 0.0f;
    return (1.0f + 0.35f * depth) * delayMs * delayScale;
}

// Feeds one input sample to the voice, which delays it itself.
float ScatterVoice::process(float input, float delayMs, float cents, float humanize, int tap, bool rightChannel,
                            const VoiceDrift& drift) noexcept {
    return voice.run(input, tapRateHz(tap), baseDelay(delayMs, drift), cents + centOffset, humanize, rightChannel,
                     drift);
}

// Reads from an existing delay line instead of a single sample, with the same rate, delay and
// cents as the sample form.
float ScatterVoice::process(const DelayLine& input, float delayMs, float cents, float humanize, int tap,
                            bool rightChannel, const VoiceDrift& drift) noexcept {
    return voice.follow(input, tapRateHz(tap), baseDelay(delayMs, drift), cents + centOffset, humanize, rightChannel,
                        drift);
}

// Queues the read into the voice's given slot instead of computing it now.
void ScatterVoice::queue(std::size_t slot, const DelayLine& input, float delayMs, float cents, float humanize, int tap,
                         bool rightChannel, const VoiceDrift& drift) noexcept {
    voice.queueFollow(slot, input, tapRateHz(tap), baseDelay(delayMs, drift), cents + centOffset, humanize,
                      rightChannel, drift);
}

void ScatterVoice::queueSide(ScatterVoice* taps, std::size_t slot, const DelayLine& input, float delayMs, float cents,
                             float humanize, bool rightChannel, const VoiceDrift& drift) noexcept {
    // Example: quality 0.5 gives mode 0.5, so each tap is queued on its own; quality 1 gives mode
    // 0, and the lane path below runs. That path also runs for a non-finite mode.
    const float mode = 1.0f - clampToUnit(drift.quality);
    if (!(!std::isfinite(mode) || mode < 0.0001f)) {
        for (int tap = 0; tap < 3; ++tap)
            taps[tap].queue(slot, input, delayMs, cents, humanize, tap, rightChannel, drift);
        return;
    }
    // What queue() hands each tap's voice (its rate, base delay and cents), and the voice's
    // oscillator step, derived where the rate moved. The lanes are built in registers (a
    // register loaded from four separate stores would wait for them); the fourth repeats the
    // third tap.
    float phase[3];
    float step[3];
    float base[3];
    float glide[3];
    float smoothed[4];
    float tapCents[4];
    // baseDelay's product before the tap's scale, the same for the three.
    const float depth = std::isfinite(drift.reflectionDepth) ? drift.reflectionDepth : 0.0f;
    const float scaled = (1.0f + 0.35f * depth) * delayMs;
    for (std::size_t k = 0; k < 3; ++k) {
        DoublerVoice& v = taps[k].voice;
        const float rateHz = tapRateHz(static_cast<int>(k));
        // The oscillator step is recomputed only when the tap's rate differs from the one it was
        // last derived for, saving the division.
        if (rateHz != v.lfoStepRate) [[unlikely]] {
            v.lfoStep = static_cast<float>(rateHz / v.sampleRate);
            v.lfoStepRate = rateHz;
        }
        phase[k] = v.lfoPhase;
        step[k] = v.lfoStep;
        base[k] = finiteOrZero(scaled * taps[k].delayScale);
        glide[k] = v.delayGlide;
        smoothed[k] = v.smoothedDelay;
        tapCents[k] = finiteOrZero(cents + taps[k].centOffset);
    }
    const auto lanes = [](const float* x) { return _mm_setr_ps(x[0], x[1], x[2], x[2]); };
    const __m128 one = _mm_set1_ps(1.0f);
    __m128 lfo = _mm_add_ps(lanes(phase), lanes(step));
    lfo = _mm_sub_ps(lfo, _mm_and_ps(_mm_cmpge_ps(lfo, one), one));  // less 1 where it reached 1
    const __m128 s = parabolicSineOfFractionLanes(lfo);              // the phases lie within 0..1
    humanize = finiteOrZero(humanize);
    __m128 target = _mm_add_ps(lanes(base), _mm_mul_ps(_mm_mul_ps(s, _mm_set1_ps(finiteOrZero(drift.delayDriftMs))),
                                                       _mm_set1_ps(0.35f + 0.65f * humanize)));
    // std::max(target, shortest) is shortest > target ? shortest : target (maxps(shortest, target)).
    target = _mm_max_ps(_mm_set1_ps(DoublerVoice::kShortestDelayMs), target);
    __m128 delay = lanes(smoothed);
    // A negative smoothed delay counts as unset: the glide then starts from the target, so the
    // first sample does not sweep up from below zero.
    const __m128 unset = _mm_cmplt_ps(delay, _mm_setzero_ps());
    delay = _mm_or_ps(_mm_and_ps(unset, target), _mm_andnot_ps(unset, delay));
    // Moves the delay a fraction glide of the way to the target. Example: delay 10, target 20,
    // glide 0.1 gives 11.
    delay = _mm_add_ps(delay, _mm_mul_ps(_mm_sub_ps(target, delay), lanes(glide)));
    const float side = rightChannel ? 1.0f : -1.0f;
    // The right channel adds the pitch drift and the left subtracts it, mirroring the two sides.
    const __m128 shifterCents = _mm_add_ps(
        lanes(tapCents),
        _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(s, _mm_set1_ps(finiteOrZero(drift.pitchDriftCents))), _mm_set1_ps(humanize)),
                   _mm_set1_ps(side)));
    alignas(16) float phaseOut[4];
    _mm_store_ps(phaseOut, lfo);
    // All four lanes are written back, so smoothed[0..2] and tapCents[0..2] now hold this sample's
    // values for the reads below; the arrays hold four entries to take the fourth lane.
    _mm_storeu_ps(smoothed, delay);
    _mm_storeu_ps(tapCents, shifterCents);

    // The delayed reads: the first two taps' positions side by side, the third alone; each
    // read's four samples and fraction kept for shiftQueued, as queue() keeps them.
    __m128 rows[3];
    float t[3];
    double position[3];
    bool found[3];
    const __m128d pair = input.delaySamplesPair(smoothed[0], smoothed[1]);
    position[0] = _mm_cvtsd_f64(pair);
    position[1] = _mm_cvtsd_f64(_mm_unpackhi_pd(pair, pair));
    position[2] = input.delaySamples(smoothed[2]);
    // When the pair cannot be read side by side, each position takes its own row read instead.
    if (input.rowPairAt(pair, rows[0], t[0], rows[1], t[1])) [[likely]] {
        found[0] = found[1] = true;
    } else {
        found[0] = input.rowAt(position[0], rows[0], t[0]);
        found[1] = input.rowAt(position[1], rows[1], t[1]);
    }
    found[2] = input.rowAt(position[2], rows[2], t[2]);
    // Each voice stores its phase, delay, cents and row in its slot, with found telling whether
    // the row read succeeded.
    for (std::size_t k = 0; k < 3; ++k) {
        taps[k].voice.keepLaneResults(slot, phaseOut[k], smoothed[k], tapCents[k], found[k], rows[k], t[k], input,
                                      position[k], mode);
    }
}

}  // namespace morvaskelde::vudozizudiru
