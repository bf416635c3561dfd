#pragma once

// One octave voice of the tune stage: a phase-vocoder shifter that follows the pitch
// correction one octave above or below it, with its level.
//
// The voice shifts the tune stage's undelayed input by the correction's own shift plus or
// minus 1200 cents. Its shifter is prepared exactly like the correction shifter, so both delay
// by the same N samples and the octave lines up with the corrected voice; it reads the
// correction shifter's voice-envelope analysis instead of running its own.
//
// A voice whose level and target are both 0 is silent: its shifter does not run. Once its
// target rises, the shifter runs and its output is dropped for 2N samples (the time its rings
// and the shared analysis take to fill with the present voice); then the level glides to the
// target with the tune stage's glide. When the level has glided back to 0 the voice stops and
// warms up again on its next use.
//
// prepare (which allocates) and reset run on the user-interface thread; process on the audio
// thread, where it allocates nothing, takes no lock and throws nothing.

#include <cstdint>

#include "engine/DspMath.h"
#include "pitch/VocoderPitchShifter.h"
#include "pitch/VoiceEnvelopeAnalyzer.h"

namespace morvaskelde::vudozizudiru {

// The tune stage's glide: glideAndSnap, landing on the target also once less than 1e-6 from it.
inline void tuneGlide(float& current, float target, float coefficient) noexcept {
    glideAndSnap(current, target, coefficient);
    if (current - target < 1e-6f && target - current < 1e-6f)
        current = target;
}

class OctaveVoice {
public:
    // The shift of an octave voice relative to the correction, in cents.
    static constexpr float kOctaveUpCents = 1200.0f;
    static constexpr float kOctaveDownCents = -1200.0f;
    // The shifter quality of the tune stage: the correction shifter is prepared with it too.
    static constexpr std::uint8_t kShifterQuality = 1;

    OctaveVoice() = default;
    OctaveVoice(const OctaveVoice&) = delete;
    OctaveVoice& operator=(const OctaveVoice&) = delete;

    // Prepares the shifter as the correction shifter is prepared (quality 1, the rate, low
    // latency and ultra-low of the profile), allows shifts of up to 3600 cents, shares
    // `analysis` (the correction shifter's analyser, which must outlive this voice), and sets
    // the octave phase mode and the pitch requirement. False when the shifter refuses the
    // setup; std::bad_alloc when memory runs out. Levels are left to reset.
    bool prepare(double sampleRate, bool lowLatency, bool ultraLow, const VoiceEnvelopeAnalyzer& analysis);

    // A shifter prepared like this voice's that gets the same input and runs just before it on
    // every sample (the correction shifter, or the other voice's): while the two hold the same
    // input, this voice takes the other's frame analysis instead of computing it again (the
    // output is the same). The leader must outlive this voice's use of it.
    void shareAnalysisOf(const VocoderPitchShifter& leader) noexcept { shifter.setAnalysisTwin(&leader); }
    void shareAnalysisOf(const OctaveVoice& leader) noexcept { shareAnalysisOf(leader.shifter); }

    // Empties the shifter; the level drops to 0 and the voice warms up again.
    void reset() noexcept;

    // Requested level 0..1 (the caller sanitises it). A voice left with level and target 0
    // warms up again on its next use.
    void setLevelTarget(float requested) noexcept;
    float levelTarget() const noexcept { return target; }
    float level() const noexcept { return currentLevel; }

    bool silent() const noexcept { return target == 0.0f && currentLevel == 0.0f; }

    // One sample. (xL, xR) is the undelayed stage input, pitchHz the correction's last accepted
    // frequency (0 for none), shiftCents the correction's own shift (finite) plus this voice's
    // octave, formantShift and preservation the tune stage's formant values. Once warmed up,
    // adds level x the shifted sample to (yL, yR) and the level to weight.
    void process(float xL, float xR, float pitchHz, float shiftCents, float formantShift, float preservation,
                 float glideCoefficient, float& yL, float& yR, float& weight) noexcept;

private:
    VocoderPitchShifter shifter;
    float target = 0.0f;
    float currentLevel = 0.0f;
    std::uint64_t warmupCount = 0;  // samples run since the voice was last silent
};

}  // namespace morvaskelde::vudozizudiru
