/*
 * Turns the pitch-correction unit's status record into the tuner and gate telemetry. Each raw
 * field is multiplied by its encoding constant and passed through telemetryValue, so NaN,
 * infinities and out-of-range numbers land in [0, 1]. The fresh-voiced flag is decided separately
 * by isFreshVoiced against the caller's limits.
 */
#include "frame/TunerReadings.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/MeterAccumulator.h"

namespace morvaskelde::vudozizudiru {

namespace {

constexpr double kFreshSeconds = 0.032;
constexpr double kGateMarginDb = 6.0;

double flag(bool on) noexcept {
    return on ? 1.0 : 0.0;
}

}  // namespace

double telemetryValue(double value) noexcept {
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
}

bool isFreshVoiced(const CorrectionStatus& status, const FreshVoicedLimits& limits) noexcept {
    if (status.gateEnabled != 0) {
        // With the default -42 dB threshold and the 6 dB margin, the gate level must be at least
        // -48 dB.
        const bool gatePasses = status.gateOpen != 0 &&
                                static_cast<double>(status.gateLevelDb) >= limits.gateThresholdDb - kGateMarginDb &&
                                status.hum == 0;
        if (!gatePasses)
            return false;
    }
    if (status.voiced == 0 || status.goodFrameSeen == 0)
        return false;
    // At 48000 Hz the limit truncates to 1536 samples, so a good frame 1536 or more samples old no
    // longer counts as fresh.
    const auto freshLimit = static_cast<std::uint64_t>(limits.sampleRate * kFreshSeconds);
    if (status.samplesSinceGoodFrame >= freshLimit)
        return false;
    // The negated comparison rejects zero and negative frequencies.
    if (!std::isfinite(status.detectedHz) || !(status.detectedHz > 0.0f))
        return false;
    return static_cast<double>(status.confidence) >= limits.confidenceThreshold;
}

TunerReadings TunerReadings::from(const CorrectionStatus& status, const FreshVoicedLimits& limits) noexcept {
    TunerReadings r;
    const auto gateDb = static_cast<double>(status.gateLevelDb);
    // A non-finite gate level reads as 0 instead of being passed to the meter conversion.
    r.gateLevel = std::isfinite(gateDb) ? dbToMeterValue(gateDb) : 0.0;
    r.gateOpen = flag(status.gateOpen != 0);
    r.hasTarget = flag(status.hasTarget != 0);
    r.inputHz = telemetryValue(static_cast<double>(status.detectedHz) * kTunerHzScale);
    r.targetNote = telemetryValue(static_cast<double>(status.targetNote) * kTunerNoteScale);
    r.confidence = telemetryValue(static_cast<double>(status.confidence));
    r.freshVoiced = flag(isFreshVoiced(status, limits));
    // The offset centres zero correction at 0.5. For example, +2400 cents gives 1.0 and -2400
    // cents gives 0.0, and anything beyond those limits is clamped.
    r.pitchCommand = telemetryValue(static_cast<double>(status.totalCents) * kTunerCentsScale + kTunerCentsOffset);
    r.latency = telemetryValue(static_cast<double>(status.latencySamples) * kTunerLatencyScale);
    return r;
}

}  // namespace morvaskelde::vudozizudiru
