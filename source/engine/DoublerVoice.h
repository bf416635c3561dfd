#pragma once

// One doubling voice: the input read from a delay line at a slowly drifting delay, then
// pitch-shifted by a slowly drifting cent offset. The Micro and Clone modules run two of
// these (left, right); the drift oscillator of the right voice runs at 0.089 Hz, the left at
// 0.071 Hz, and the two sides drift in opposite pitch directions.

#include <array>
#include <cstddef>

#include "engine/DelayLine.h"
#include "engine/DelayPitchShifter.h"
#include "engine/EngineLimits.h"

namespace morvaskelde::vudozizudiru {

// Values the voices share with the effect chain, passed on every sample.
struct VoiceDrift {
    float delayDriftMs = 0.15f;     // kDelayDrift: depth of the delay drift
    float pitchDriftCents = 0.25f;  // kPitchDrift: depth of the pitch drift
    float reflectionDepth = 0.42f;  // kReflectionDepth: lengthens the scatter delays
    float quality = 1.0f;           // the chain's quality glide: 1 reads lines cubic, 0 linear
};

enum class DoublingModule { Micro, Clone, Scatter };

// Start phases of the drift oscillators (left, right), set on every reset of the chain.
inline constexpr std::array<float, 2> kMicroStartPhases{0.13f, 0.67f};
inline constexpr std::array<float, 2> kCloneStartPhases{0.29f, 0.81f};

// Shifter window of a module's voices in ms: Studio 8 (Clone 9), live profiles 0.6 (Clone 0.65).
float doublingWindowMs(DoublingModule module, bool liveProfile) noexcept;

class DoublerVoice {
public:
    static constexpr double kLineMs = kVoiceLineMs;
    static constexpr float kMaxWindowMs = 18.0f;
    static constexpr float kShortestDelayMs = 0.1f;

    // Sizes the line for 8200 ms and the shifter for an 18 ms window; ends with reset(). A
    // voice that reads a line shared with other voices (follow()) needs no line of its own:
    // ownLine false leaves it unsized.
    void prepare(double sampleRate, bool ownLine = true);

    // Empties the line, resets the shifter to no shift (as prepared) and forgets the glided
    // delay, so that the next sample starts at its target delay and nothing from before is
    // replayed or decides how the voice starts. The drift phase
    // keeps running. The chain calls this on its own reset and whenever the module starts
    // again from silence.
    void reset() noexcept;

    // Phase (cycles) of the drift oscillator.
    void setPhase(float phase) noexcept;
    // Shifter window in ms, clamped to 0.45..18.
    void setWindow(float ms) noexcept { shifter.setWindow(ms); }
    // Linear (cheaper) instead of cubic reads inside the shifter.
    void setLowCpu(bool on) noexcept { shifter.setLinearTarget(on ? 1.0f : 0.0f); }

    // One sample: the input delayed by delayMs (at least 0.1 ms) plus the delay drift and
    // shifted by `cents` plus the pitch drift. humanize scales both drifts.
    float process(float input, float delayMs, float cents, float humanize, bool rightChannel,
                  const VoiceDrift& drift) noexcept;

    // The block form, in two steps: queue() per sample does process's work before the
    // shifter (the line, the drift, the delayed read) and keeps the shifter's input and cents
    // at slot `slot` (at most DelayPitchShifter::kBlock - 1); shiftQueued then runs the shifter
    // over slots first .. first + count - 1, which must be the slots queued since the last
    // shiftQueued, in order, and writes what process would have returned for each.
    void queue(std::size_t slot, float input, float delayMs, float cents, float humanize, bool rightChannel,
               const VoiceDrift& drift) noexcept;
    void shiftQueued(std::size_t first, std::size_t count, float* out) noexcept;
    // queue() of a pair, voices[0] the left voice and voices[1] the right (as the Micro and
    // Clone modules run them), bit for bit: both drift oscillators, delay glides, read
    // positions and cents run side by side in lanes, each lane with queue()'s operations in
    // their order. The low-CPU mode's linear or blended reads take queue() voice by voice.
    static void queuePair(DoublerVoice* voices, std::size_t slot, float inputL, float inputR, float delayMsL,
                          float delayMsR, float centsL, float centsR, float humanize, const VoiceDrift& drift) noexcept;

private:
    friend class ScatterVoice;

    // follow's work before the shifter: the shifter's input and its cents. With `deferredRow`
    // set, a purely cubic read is not interpolated: its four samples go there (p0 first), its
    // fraction to deferredT (and x is left as it is), and the result says so.
    bool followInput(const DelayLine& source, float rateHz, float baseDelayMs, float cents, float humanize,
                     bool rightChannel, const VoiceDrift& drift, float& x, float& shifterCents,
                     float* deferredRow = nullptr, float* deferredT = nullptr) noexcept;
    // What a voice run in lanes (queuePair, ScatterVoice::queueSide) keeps at slot `slot`: its
    // oscillator phase, glided delay and shifter cents, and its read: deferred as `row` and `t`
    // when `found`, otherwise read at once from `source` at `position` in mode `mode`.
    void keepLaneResults(std::size_t slot, float phase, float smoothed, float cents, bool found, __m128 row, float t,
                         const DelayLine& source, double position, float mode) noexcept;
    // follow's work before the shifter into slot `slot`; the cubic reads are interpolated
    // four slots at a time by shiftQueued.
    void queueFollow(std::size_t slot, const DelayLine& source, float rateHz, float baseDelayMs, float cents,
                     float humanize, bool rightChannel, const VoiceDrift& drift) noexcept;

    // The voice with its oscillator rate, the base delay before drift and the fixed cents:
    // the input pushed into the voice's own line, then follow() on it.
    float run(float input, float rateHz, float baseDelayMs, float cents, float humanize, bool rightChannel,
              const VoiceDrift& drift) noexcept;
    // The voice reading `source`, a line that already holds this sample's input.
    float follow(const DelayLine& source, float rateHz, float baseDelayMs, float cents, float humanize,
                 bool rightChannel, const VoiceDrift& drift) noexcept;

    DelayLine line;
    DelayPitchShifter shifter;
    float lfoPhase = 0.0f;
    float smoothedDelay = -1.0f;  // ms; negative: unset, the next sample takes the target
    double sampleRate = 48000.0;
    float delayGlide = 0.0f;  // 8 ms glide step
    // The oscillator's phase step per sample and the rate it was derived from (a voice keeps
    // its rate; negative: not derived yet).
    float lfoStep = 0.0f;
    float lfoStepRate = -1.0f;
    std::array<float, DelayPitchShifter::kBlock> queuedInput{};
    std::array<float, DelayPitchShifter::kBlock> queuedCents{};
    // The deferred cubic reads of the queued slots (three more slots for the last lanes): each
    // slot's four samples as a row, and its fraction.
    static constexpr std::size_t kQueuedLanes = DelayPitchShifter::kBlock + 3;
    std::array<float, 4 * kQueuedLanes> queuedRows{};
    std::array<float, kQueuedLanes> queuedT{};
    std::array<bool, kQueuedLanes> queuedCubic{};
};

inline void DoublerVoice::keepLaneResults(std::size_t slot, float phase, float smoothed, float cents, bool found,
                                          __m128 row, float t, const DelayLine& source, double position,
                                          float mode) noexcept {
    lfoPhase = phase;
    smoothedDelay = smoothed;
    queuedCents[slot] = cents;
    float* kept = queuedRows.data() + 4 * slot;
    queuedCubic[slot] = found;
    if (found) [[likely]] {
        _mm_storeu_ps(kept, row);
        queuedT[slot] = t;
    } else {
        queuedInput[slot] = source.readAt(position, mode);
        _mm_storeu_ps(kept, _mm_setzero_ps());
        queuedT[slot] = 0.0f;
    }
}

}  // namespace morvaskelde::vudozizudiru
