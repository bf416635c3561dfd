#pragma once

// The limits of the audio engine that other code shares: the largest block the engine
// processes, the longest delay a delay value resolves to, and the length of the voices' delay
// lines. The sample rates and the voice pitch range are the pitch library's
// (pitch/PitchLimits.h).

#include <cstdint>

namespace morvaskelde::vudozizudiru {

// The largest block, in samples, the engine is prepared for (1 to 65536).
inline constexpr std::int32_t kLargestBlockSize = 65536;

// The longest delay, in ms, a delay value resolves to (resolveSyncDelay); the whisper taps
// read no further back.
inline constexpr float kLongestSyncDelayMs = 8000.0f;

// The length, in ms, of the delay lines the doubling, scatter and whisper voices read (the
// whisper taps reach back at most 8000 ms; the rest is room for the shifters' windows).
inline constexpr double kVoiceLineMs = 8200.0;

}  // namespace morvaskelde::vudozizudiru
