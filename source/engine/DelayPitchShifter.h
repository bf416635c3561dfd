#pragma once

// A two-tap delay-line pitch shifter. Two read taps sweep through a window of the recent input
// at the playback ratio, half a window apart, and are crossfaded with Hann weights so that
// each tap is silent when it jumps back. The output is, on average, the input shifted by the
// set number of cents and delayed by half a window. At 0 cents the shifter fades over to the
// untouched input and then passes it straight through.

#include <cstddef>
#include <cstdint>

#include "engine/DelayLine.h"

namespace morvaskelde::vudozizudiru {

class DelayPitchShifter {
public:
    static constexpr float kMinWindowMs = 0.45f;
    static constexpr float kMaxWindowMs = 80.0f;
    static constexpr float kMaxCents = 2400.0f;

    // maxWindowMs (clamped to 0.45..80) becomes the largest and the current window; the line
    // holds that window plus 4 ms. Ends with reset().
    void prepare(double sampleRate, float maxWindowMs);

    // Applies a pending cent value, restarts the taps on an empty line and settles every glide:
    // at 0 cents the shifter is bypassed at once.
    void reset() noexcept;

    // As reset, but the shift is forgotten first (0 cents, nothing held back), so the shifter
    // starts bypassed exactly as prepared; window and interpolation target are kept. For owners
    // that set the cents on every sample: what they set before must not outlive a restart.
    void resetToUnshifted() noexcept;

    // Shift in cents, clamped to +-2400. While the interpolation target is linear, small
    // changes (below half a cent) arriving less than 8 samples after the last applied change
    // are held back and applied when those 8 samples have passed, which keeps per-sample
    // pitch drift from redesigning the ratio every sample.
    void setCents(float cents) noexcept;

    // Window in ms, clamped to 0.45 .. the largest window; the shifter glides to it (14 ms).
    void setWindow(float ms) noexcept;

    // 1 reads the taps linearly (cheaper), 0 with cubic interpolation; the shifter glides
    // between the two over 20 ms.
    void setLinearTarget(float target) noexcept { linearTarget = target >= 0.5f ? 1.0f : 0.0f; }

    // One sample; a non-finite input counts as 0.
    float process(float x) noexcept;

    // setCents(cents[i]) and then y[i] = process(x[i]) for each of n samples in turn (at most
    // kBlock), bit for bit; the two taps' interpolations, their crossfade weights and the
    // normalisation of four samples run side by side in the lanes of SSE registers.
    static constexpr std::size_t kBlock = 64;
    void processBlock(const float* x, const float* cents, float* y, std::size_t n) noexcept;

private:
    // processBlock of a block on a prepared line that reads cubic throughout (interpolation
    // target and amount 0) with the window's glide landed (a step would change no bit; its
    // target does not move within a block), the window short enough for the line to be read
    // after a few more pushes (DelayLine::clearOfThreePushes): those glides are not stepped, and
    // the state the loop moves is kept in locals, which the line's float stores cannot alias.
    // Four samples at a time are pushed and then read in the lanes (DelayLine::rowsAfterPushes),
    // with nothing staged in memory. settledBlock is its body, compiled into both: the second
    // for machines with AVX2 (pitch/WideVectors.h), whose three-operand encodings spare the
    // register copies; the same operations either way, so the same bits.
    void processSettledBlock(const float* x, const float* cents, float* y, std::size_t n) noexcept;
    __attribute__((target("avx2"))) void processSettledBlockAvx2(const float* x, const float* cents, float* y,
                                                                 std::size_t n) noexcept;
    [[gnu::always_inline]] inline void settledBlock(const float* x, const float* cents, float* y,
                                                    std::size_t n) noexcept;
    void applyCents(float cents) noexcept;
    // setCents, inlined into the block form's loop.
    [[gnu::always_inline]] inline void takeCents(float value) noexcept;
    // process up to the taps' reads: x sanitised and pushed, the glides and the phases moved.
    // False while the shifter is bypassed (its output is then x).
    [[gnu::always_inline]] inline bool advance(float& x, float& phase2) noexcept;
    // process from the taps' reads on.
    [[gnu::always_inline]] inline float finish(float x, float phase2) const noexcept;

    double sampleRate = 48000.0;
    float linearTarget = 0.0f;
    float linearAmount = 0.0f;
    float smoothingCoefficient = 0.0f;  // glide step of 20 ms (interpolation and bypass)
    float bypass = 1.0f;
    float ratio = 1.0f;
    float window = 8.0f;
    float ratioCoefficient = 0.0f;   // glide step of 8 ms
    float windowCoefficient = 0.0f;  // glide step of 14 ms
    float cents = 0.0f;
    float targetRatio = 1.0f;
    std::int32_t countdown = 0;
    float pendingCents = 0.0f;
    bool pending = false;
    float phase = 0.0f;
    // The phase step per sample, (ratio - 1) / window in samples, and the window and ratio it
    // was derived from (a negative window: not derived yet).
    float phaseStep = 0.0f;
    float windowSamples = 1.0f;  // max(1, the window in samples), derived with the step
    float stepWindow = -1.0f;
    float stepRatio = 1.0f;
    float targetWindow = 8.0f;
    float maxWindow = 18.0f;
    DelayLine line;
};

}  // namespace morvaskelde::vudozizudiru
