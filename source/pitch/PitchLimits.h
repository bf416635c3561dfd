#pragma once

// The limits the whole signal path shares: the sample rates the plug-in runs at, the rate a
// block takes when it is handed one it cannot use, and the fundamentals treated as a voice
// pitch. The audio engine, the processor and the tools use these names too.

namespace morvaskelde::vudozizudiru {

// The supported sample rates, in Hz (16000 to 192000, both included).
inline constexpr double kLowestSampleRate = 16000.0;
inline constexpr double kHighestSampleRate = 192000.0;

// The rate, in Hz, a block prepares for when the rate it is given is unusable (not finite, or
// not positive).
inline constexpr double kFallbackSampleRate = 48000.0;

// The fundamentals the detector, the shifter and its analysers treat as a voice pitch, in Hz.
inline constexpr float kLowestPitchHz = 50.0f;
inline constexpr float kHighestPitchHz = 1000.0f;

}  // namespace morvaskelde::vudozizudiru
