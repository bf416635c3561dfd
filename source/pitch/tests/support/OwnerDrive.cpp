/*
 * Replays on a VocoderPitchShifter the per-sample call order of the correction unit and of the
 * octave voices. correctionSample sets pitch, formant, requests, analysis input and the pitch
 * requirement before passing the sample. The octave path sets only pitch and formant before its
 * shift.
 */
#include "pitch/tests/support/OwnerDrive.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru::test_support {

void correctionSample(VocoderPitchShifter& shifter, const CorrectionState& state, float left, float right, float& outL,
                      float& outR) {
    const bool transposing = std::fabs(state.tunePitchSemitones) > 0.0001f;
    const bool formantShift = std::fabs(state.formantSemitones) > 0.0001f;
    shifter.setDetectedPitch(state.detectedHz);
    shifter.setFormant(state.formantSemitones, state.preservation, 1);
    // A finer threshold than formantShift; preservation above zero alone also requests formant
    // work.
    shifter.setFormantRequest(state.preservation > 0.0f || std::fabs(state.formantSemitones) > 1e-6f ? 1 : 0);
    // In the live profiles every correction takes the harmonic analysis.
    const bool liveCorrection = shifter.isLowLatency() && state.harmonicAnalysis;
    shifter.setAnalysisRequest(1, transposing || formantShift || liveCorrection ? 1 : 0);
    // The unit's detector signal: the mean of its cleaned channels.
    const auto clean = [](float v) { return std::isfinite(v) ? std::clamp(v, -8.0f, 8.0f) : 0.0f; };
    shifter.setAnalysisInput(0.5f * (clean(left) + clean(right)));
    shifter.setRequirePitch(transposing ? 1 : 0);
    // Total shift in cents: a Tune Pitch of 2 semitones with a 15-cent glide gives 215.
    shifter.processSample(left, right, 100.0f * state.tunePitchSemitones + state.correctionCents, outL, outR);
}

std::vector<float> runCorrection(VocoderPitchShifter& shifter, const CorrectionState& state, std::span<const float> x) {
    std::vector<float> out(x.size());
    float right = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Only the left output is kept; the right lands in one scratch value.
        correctionSample(shifter, state, x[i], x[i], out[i], right);
    }
    return out;
}

bool prepareForProfile(VocoderPitchShifter& shifter, int profile, double sampleRate) {
    return shifter.prepare(1, sampleRate, profile != 0 ? 1 : 0, profile == 2 ? 1 : 0);
}

void setUpOctaveVoice(VocoderPitchShifter& voice, const VocoderPitchShifter& correction) {
    voice.setMaxShiftCents(VocoderPitchShifter::kOctaveVoiceMaxShiftCents);
    voice.setSharedAnalyzer(&correction.analyzer());
    voice.setOctaveMode(1);
    voice.setRequirePitch(1);
}

void octaveSample(VocoderPitchShifter& voice, float detectedHz, float formantSemitones, float preservation, float cents,
                  float left, float right, float& outL, float& outR) {
    voice.setDetectedPitch(detectedHz);
    voice.setFormant(formantSemitones, preservation, 1);
    voice.processSample(left, right, cents, outL, outR);
}

}  // namespace morvaskelde::vudozizudiru::test_support
