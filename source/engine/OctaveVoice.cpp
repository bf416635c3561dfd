#include "engine/OctaveVoice.h"

namespace morvaskelde::vudozizudiru {

bool OctaveVoice::prepare(double sampleRate, bool lowLatency, bool ultraLow, const VoiceEnvelopeAnalyzer& analysis) {
    if (!shifter_.prepare(kShifterQuality, sampleRate, lowLatency ? 1 : 0, ultraLow ? 1 : 0))
        return false;
    shifter_.setMaxShiftCents(VocoderPitchShifter::kOctaveVoiceMaxShiftCents);
    shifter_.setSharedAnalyzer(&analysis);
    shifter_.setOctaveMode(1);
    shifter_.setRequirePitch(1);
    return true;
}

void OctaveVoice::reset() noexcept {
    shifter_.reset();
    warmupCount_ = 0;
    level_ = 0.0f;
}

void OctaveVoice::setLevelTarget(float target) noexcept {
    target_ = target;
    if (silent())
        warmupCount_ = 0;
}

void OctaveVoice::process(float xL, float xR, float pitchHz, float shiftCents, float formantShift,
                          float preservation, float glideCoefficient, float& yL, float& yR,
                          float& weight) noexcept {
    if (silent()) {
        warmupCount_ = 0;
        return;
    }
    float uL = 0.0f;
    float uR = 0.0f;
    shifter_.setDetectedPitch(pitchHz);
    shifter_.setFormant(formantShift, preservation, 1);
    shifter_.processSample(xL, xR, shiftCents, uL, uR);

    // The first 2N samples after the voice starts hold what its rings and the shared analysis
    // had before: they are dropped, and the level waits.
    if (warmupCount_ < 2 * static_cast<std::uint64_t>(shifter_.fftSize())) {
        ++warmupCount_;
        return;
    }
    tuneGlide(level_, target_, glideCoefficient);
    yL += level_ * uL;
    yR += level_ * uR;
    weight += level_;
    if (silent())
        warmupCount_ = 0;
}

} // namespace morvaskelde::vudozizudiru
