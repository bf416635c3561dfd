#pragma once

// Small helpers of this library's source files: the input sample limit, the cleaning of input
// samples, the test for a voice pitch (its range is in PitchLimits.h), and the one-pole
// coefficient of a time constant. Only source files include this
// header, never a header of this library: the audio engine's files define helpers of the same
// names for themselves, and the two would collide where both were visible.

#include <algorithm>
#include <cmath>

#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

// The largest sample magnitude the engine reads; input beyond it is clamped.
inline constexpr float kSampleLimit = 8.0f;

// x when finite, else 0.
inline float finiteOrZero(float x) {
    return std::isfinite(x) ? x : 0.0f;
}

// An input sample as the correction unit, the detector and the shifter read it: 0 when not
// finite, else clamped to +-kSampleLimit.
inline float cleanSample(float x) {
    return std::isfinite(x) ? std::clamp(x, -kSampleLimit, kSampleLimit) : 0.0f;
}

// An input sample as the envelope and band analysers read it: 0 when NaN, else clamped to
// +-kSampleLimit (an infinity reads as the limit).
inline float clampSample(float x) {
    return std::isnan(x) ? 0.0f : std::clamp(x, -kSampleLimit, kSampleLimit);
}

// hz lies within kLowestPitchHz..kHighestPitchHz (false for NaN and infinities).
inline bool isVoicePitch(float hz) {
    return hz >= kLowestPitchHz && hz <= kHighestPitchHz;
}

// The coefficient 1 - exp(-1 / (seconds x sampleRate)) of a one-pole follower with the time
// constant `seconds`, computed in double precision.
inline float timeConstantCoefficient(double seconds, double sampleRate) {
    return static_cast<float>(1.0 - std::exp(-1.0 / (seconds * sampleRate)));
}

}  // namespace morvaskelde::vudozizudiru
