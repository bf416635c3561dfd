/*
 * Reproduces the audio engine's use of the correction unit: default settings, a setup per latency
 * profile, and a sample loop that records output and status for each sample. The wet output is
 * mixed against the input delayed by the unit's reported latency, with the wet amount and gain the
 * unit returns.
 */
#include "pitch/tests/support/CorrectionRun.h"

#include "pitch/FloatEnvironment.h"

namespace morvaskelde::vudozizudiru::test_support {

CorrectionSettings defaultCorrectionSettings(std::uint8_t mode) {
    CorrectionSettings s;
    s.enabled = 1;
    s.mode = mode;
    s.depth = 1.0f;
    s.reactionMs = 2.0f;
    s.smoothingMs = 2.0f;
    s.confidenceThreshold = 0.85f;
    s.octaveProtection = 1.0f;
    s.glue = 0.0f;
    s.character = 0.0f;
    s.aggression = 1.0f;
    s.vibratoDepthCents = 0.0f;
    s.vibratoRateHz = 5.0f;
    s.key = 0;
    s.scale = 0;
    s.noteMask = 0xFFF;
    s.referenceHz = 440.0f;
    s.formantPreservation = 1.0f;
    // The reaction preset is 1 only in SuperTune mode; every other mode gets 0.
    s.reactionPreset = mode == kModeSuperTune ? 1 : 0;
    s.gateEnabled = 1;
    s.gateThresholdDb = -42.0f;
    s.gateAttackMs = 3.0f;
    s.gateHoldMs = 80.0f;
    s.gateReleaseMs = 100.0f;
    s.onsetRules = 1;
    s.formantEnabled = 1;
    s.formantShiftEnabled = 1;
    s.noteTracking = 1;
    s.analysisEnabled = 1;
    return s;
}

CorrectionSetup setupForProfile(int profile, double sampleRate) {
    CorrectionSetup setup;
    setup.sampleRate = sampleRate;
    // Any non-zero profile is low latency and only 2 adds ultra-low: 1 gives (1, 0), 2 gives (1,
    // 1).
    setup.lowLatency = profile != 0 ? 1 : 0;
    setup.ultraLow = profile == 2 ? 1 : 0;
    return setup;
}

UnitRun runUnit(CorrectionEngine& unit, std::span<const float> left, std::span<const float> right) {
    const std::size_t count = left.size();
    UnitRun run;
    run.mix.resize(count);
    run.dry.resize(count);
    run.wet.resize(count);
    run.wetAmount.resize(count);
    run.targetNote.resize(count);
    run.totalCents.resize(count);
    run.confidence.resize(count);
    run.hasTarget.resize(count);
    run.gateOpen.resize(count);
    // The processor runs the unit with denormals flushed.
    ScopedFlushDenormals ftz;
    // Read once, after preparation; with a latency of 256 the first 256 dry samples are zero and
    // sample 300 pairs with input 44.
    const auto latency = static_cast<std::size_t>(unit.latencySamples());
    CorrectionOutput out;
    CorrectionStatus status;
    for (std::size_t i = 0; i < count; ++i) {
        const float r = right.empty() ? left[i] : right[i];
        unit.processSample(out, left[i], r);
        // Status is read after each sample, so each record holds the state that sample left
        // behind.
        unit.getStatus(status);
        const float dry = i >= latency ? left[i - latency] : 0.0f;
        run.dry[i] = dry;
        run.wet[i] = out.wetLeft;
        run.wetAmount[i] = out.wetAmount;
        // A wet amount of 0 gives dry * gain, 1 gives wet * gain and 0.5 the midpoint.
        run.mix[i] = (dry + (out.wetLeft - dry) * out.wetAmount) * out.gain;
        run.targetNote[i] = status.targetNote;
        run.totalCents[i] = status.totalCents;
        run.confidence[i] = status.confidence;
        run.hasTarget[i] = status.hasTarget;
        run.gateOpen[i] = status.gateOpen;
    }
    return run;
}

}  // namespace morvaskelde::vudozizudiru::test_support
