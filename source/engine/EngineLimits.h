#pragma once

// The limits of the audio engine that other code shares: the largest block the engine
// processes and the length of the delay lines the doubling and whisper voices read. The sample
// rates and the voice pitch range are the pitch library's (pitch/PitchLimits.h).

#include <cstdint>

namespace morvaskelde::vudozizudiru {

// The largest block, in samples, the engine is prepared for (1 to 65536).
inline constexpr std::int32_t kLargestBlockSize = 65536;

// The length, in ms, of the delay lines the doubling, scatter and whisper voices read (the
// whisper taps reach back at most 8000 ms; the rest is room for the shifters' windows).
inline constexpr double kVoiceLineMs = 8200.0;

} // namespace morvaskelde::vudozizudiru
