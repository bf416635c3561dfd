/*
 * Runs one octave voice through its life: prepare sets up a shifter that reads the shared
 * analysis, while process() and setLevelTarget() decide when the voice counts as silent. process()
 * then runs the shifter, drops the warm-up output, glides the level and adds the weighted sample
 * to the caller's sums.
 */
#include "engine/OctaveVoice.h"

namespace morvaskelde::vudozizudiru {

bool OctaveVoice::prepare(double sampleRate, bool lowLatency, bool ultraLow, const VoiceEnvelopeAnalyzer& analysis) {
    if (!shifter.prepare(kShifterQuality, sampleRate, lowLatency ? 1 : 0, ultraLow ? 1 : 0))
        return false;
    shifter.setMaxShiftCents(VocoderPitchShifter::kOctaveVoiceMaxShiftCents);
    shifter.setSharedAnalyzer(&analysis);
    shifter.setOctaveMode(1);
    shifter.setRequirePitch(1);
    return true;
}

void OctaveVoice::reset() noexcept {
    shifter.reset();
    warmupCount = 0;
    currentLevel = 0.0f;
}

void OctaveVoice::setLevelTarget(float requested) noexcept {
    target = requested;
    if (silent())
        warmupCount = 0;
}

void OctaveVoice::process(float xL, float xR, float pitchHz, float shiftCents, float formantShift, float preservation,
                          float glideCoefficient, float& yL, float& yR, float& weight) noexcept {
    // A silent voice skips the shifter entirely and resets the warm-up, so its next start drops 2N
    // samples again.
    if (silent()) {
        warmupCount = 0;
        return;
    }
    float uL = 0.0f;
    float uR = 0.0f;
    shifter.setDetectedPitch(pitchHz);
    shifter.setFormant(formantShift, preservation, 1);
    shifter.processSample(xL, xR, shiftCents, uL, uR);

    // The first 2N samples after the voice starts hold what its rings and the shared analysis
    // had before: they are dropped, and the level waits.
    if (warmupCount < 2 * static_cast<std::uint64_t>(shifter.fftSize())) {
        ++warmupCount;
        return;
    }
    // The glide starts only after warm-up, so the level rises from 0 on the first sample that is
    // kept.
    tuneGlide(currentLevel, target, glideCoefficient);
    yL += currentLevel * uL;
    yR += currentLevel * uR;
    weight += currentLevel;
    // Once the level has reached a target of 0, the counter is cleared here so the next rise warms
    // up again.
    if (silent())
        warmupCount = 0;
}

}  // namespace morvaskelde::vudozizudiru
