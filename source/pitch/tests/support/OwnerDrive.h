#pragma once

// Drives a VocoderPitchShifter the way its owners do, sample by sample: the correction unit
// (detected pitch, formant settings, analysis and formant requests, its detector signal (the
// mean of the cleaned channels) as analysis input, the pitch requirement, then the sample with
// the total shift) and the octave voices (shared analyser, detected pitch, formant settings,
// shift +-1200 cents).

#include "pitch/VocoderPitchShifter.h"

#include <cstdint>
#include <span>
#include <vector>

namespace morvaskelde::vudozizudiru::test_support {

// What the correction unit has in effect for a sample.
struct CorrectionState {
    float detectedHz = 0.0f;          // its last accepted pitch, 0 when none
    float tunePitchSemitones = 0.0f;  // Tune Pitch transposition
    float correctionCents = 0.0f;     // the glide towards the target note
    float formantSemitones = 0.0f;
    float preservation = 1.0f;
    bool harmonicAnalysis = true;  // in a live profile: the correction is on, so the harmonic
                                   // analysis (and with it the wavetables) runs
};

// The correction unit's per-sample calls; returns the shifted pair through outL and outR.
void correctionSample(VocoderPitchShifter& shifter, const CorrectionState& state, float left, float right, float& outL,
                      float& outR);

// A mono signal through correctionSample (fed to both channels); the left output.
std::vector<float> runCorrection(VocoderPitchShifter& shifter, const CorrectionState& state, std::span<const float> x);

// Prepares a shifter as the owners do: quality 1, lowLatency = profile != 0,
// ultraLow = profile == 2. Profiles: 0 Studio, 1 Live Standard, 2 Live Safe.
bool prepareForProfile(VocoderPitchShifter& shifter, int profile, double sampleRate);

// The name of a latency profile (0, 1 or 2), for test messages.
inline const char* profileName(int profile) {
    static const char* names[] = {"Studio", "Live Standard", "Live Safe"};
    return names[profile];
}

// An octave voice set up as the audio engine does: shared analyser, octave mode, pitch
// required, 3600 cents maximum.
void setUpOctaveVoice(VocoderPitchShifter& voice, const VocoderPitchShifter& correction);

// One sample through an octave voice: detected pitch, formant settings, shift.
void octaveSample(VocoderPitchShifter& voice, float detectedHz, float formantSemitones, float preservation, float cents,
                  float left, float right, float& outL, float& outR);

}  // namespace morvaskelde::vudozizudiru::test_support
