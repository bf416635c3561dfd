#pragma once

// The plain records that cross the border of the pitch-correction unit: what prepare needs,
// every user setting of the correction in plain units, the result of one sample, and the
// status snapshot the telemetry reads. Settings are sanitised on entry with
// sanitizeCorrectionSettings, so the unit never sees a value outside its clamps.

#include <array>
#include <cstdint>

#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

struct CorrectionSetup {
    double sampleRate = 48000.0;
    std::uint64_t maxBlock = 512;  // carried, not read by the unit
    std::uint8_t lowLatency = 0;   // 1 unless the latency profile is "Studio"
    std::uint8_t quality = 1;      // shifter quality
    std::uint8_t spare = 1;        // not read
    float minPitchHz = kLowestPitchHz;
    float maxPitchHz = kHighestPitchHz;
    std::uint8_t ultraLow = 0;  // 1 for "Live Safe (legacy UltraLow)"
};

// Correction modes (the value of `mode`).
inline constexpr std::uint8_t kModeNatural = 0;
inline constexpr std::uint8_t kModeSuperTune = 1;

// Every user setting of the correction, in plain units. A default-constructed record holds
// the values that replace non-finite inputs, a chromatic mask and the full note range.
struct CorrectionSettings {
    std::uint8_t enabled = 0;
    float depth = 0.75f;                // fraction 0..1
    float reactionMs = 60.0f;           // 2..300 ms
    float smoothingMs = 12.0f;          // 2..100 ms
    float confidenceThreshold = 0.85f;  // 0.6..0.99
    float octaveProtection = 0.8f;      // 0..1
    float glue = 0.4f;                  // 0..1
    float character = 0.3f;             // 0..1
    float vibratoDepthCents = 0.0f;     // 0..100
    float vibratoRateHz = 5.0f;         // 0.1..12
    std::uint8_t mode = kModeNatural;   // 0 Natural, 1 SuperTune
    float tunePitchSemitones = 0.0f;    // -12..12
    float formantSemitones = 0.0f;      // -12..12
    float formantPreservation = 1.0f;   // 0..1
    std::array<float, 4> mixLevels{};   // 0..2; not read by the unit
    float referenceHz = 440.0f;         // A4, 400..480
    std::uint16_t noteMask = 0xFFF;     // bit n: n semitones above C
    std::uint8_t customNotes = 0;
    std::uint8_t key = 0;     // 0 = C .. 11 = B
    std::uint8_t scale = 0;   // ScaleMaskTable row 0..19
    float aggression = 1.0f;  // 0..1
    std::uint8_t onsetRules = 1;
    float onsetWindowMs = 45.0f;  // 10..100; nothing depends on it
    std::uint8_t formantEnabled = 0;
    std::uint8_t autoKey = 0;
    std::uint8_t reactionPreset = 0;  // 0 none, 1..5 = 0.65, 2, 8, 25, 45 ms
    std::uint8_t formantShiftEnabled = 0;
    std::uint8_t noteTracking = 0;
    float attack1Ms = 0.0f;       // 0..200: time a first note must persist
    float attack2Ms = 0.0f;       // 0..200: time a note change must persist
    std::uint8_t lowestNote = 0;  // tracker note range
    std::uint8_t highestNote = 127;
    std::int16_t seedNote = -1;  // -1..127
    std::uint8_t aggressiveOnset = 0;
    std::uint8_t gateEnabled = 0;
    float gateThresholdDb = -48.0f;  // -90..-6 dB of mean power
    float gateAttackMs = 3.0f;       // 0..100
    float gateHoldMs = 80.0f;        // 0..500
    float gateReleaseMs = 100.0f;    // 5..500
    std::uint8_t analysisEnabled = 0;
};

// The result of one processed sample.
struct CorrectionOutput {
    float wetLeft = 0.0f;
    float wetRight = 0.0f;
    float wetAmount = 0.0f;  // 0..1: share of the wet signal against the caller's delayed dry
    float gain = 1.0f;
};

// The snapshot that the telemetry reads.
struct CorrectionStatus {
    float detectedHz = 0.0f;
    float confidence = 0.0f;
    float targetNote = 0.0f;
    float totalCents = 0.0f;
    std::uint8_t voiced = 0;
    std::uint8_t hum = 0;
    std::uint64_t latencySamples = 0;
    std::uint64_t samplesSinceGoodFrame = 0;
    std::uint8_t goodFrameSeen = 0;
    std::uint8_t hasTarget = 0;
    std::uint8_t gateOpen = 0;
    std::uint8_t gateEnabled = 0;
    float gateLevelDb = 0.0f;
};

// Returns a copy with every float clamped into its range (a NaN or infinite value becomes the
// field's default), out-of-range choices (mode, key, scale, reaction preset) set to 0, the
// note mask cut to 12 bits, the note range put in order and the switches left as they are.
CorrectionSettings sanitizeCorrectionSettings(const CorrectionSettings& in);

}  // namespace morvaskelde::vudozizudiru
