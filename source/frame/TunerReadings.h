#pragma once

// The tuner and detector-gate readings of the telemetry: the pitch-correction unit's status
// record encoded as the normalized values the editor's pitch displays read, and the rule that
// decides whether the reading is a fresh, voiced one worth drawing.

#include "pitch/CorrectionRecords.h"

namespace morvaskelde::vudozizudiru {

// The encodings of the tuner readings: detected Hz x kTunerHzScale, MIDI note x kTunerNoteScale,
// correction cents x kTunerCentsScale + kTunerCentsOffset, latency samples x kTunerLatencyScale.
inline constexpr double kTunerHzScale = 0.0005;  // 1 / 2000
inline constexpr double kTunerNoteScale = 1.0 / 127.0;
inline constexpr double kTunerCentsScale = 1.0 / 4800.0;
inline constexpr double kTunerCentsOffset = 0.5;
inline constexpr double kTunerLatencyScale = 1.0 / 65536.0;

// A telemetry value: clamped to [0, 1], a value that is not finite as 0.
double telemetryValue(double value) noexcept;

// The thresholds the fresh-voiced rule compares with: plain values of "kGateThreshold" (dB)
// and "kTuneConfidence", and the sample rate.
struct FreshVoicedLimits {
    double sampleRate = 48000.0;
    double gateThresholdDb = -42.0;
    double confidenceThreshold = 0.85;
};

// True when the reading comes from a voiced frame that the unit accepted within the last 32 ms,
// with a finite positive frequency and at least the confidence the user asks for; while the
// detector gate is enabled, the gate must also be open, its level at most 6 dB below the gate
// threshold, and no hum detected.
bool isFreshVoiced(const CorrectionStatus& status, const FreshVoicedLimits& limits) noexcept;

// The readings in the order they are sent, each in [0, 1].
struct TunerReadings {
    double gateLevel = 0.0;     // 921: (gate level dB + 90) / 96
    double gateOpen = 0.0;      // 922
    double hasTarget = 0.0;     // 923
    double inputHz = 0.0;       // 910: detected Hz / 2000
    double targetNote = 0.0;    // 911: MIDI note / 127
    double confidence = 0.0;    // 912
    double freshVoiced = 0.0;   // 913
    double pitchCommand = 0.5;  // 914: correction cents / 4800 + 0.5
    double latency = 0.0;       // 915: latency samples / 65536

    static TunerReadings from(const CorrectionStatus& status, const FreshVoicedLimits& limits) noexcept;
};

}  // namespace morvaskelde::vudozizudiru
