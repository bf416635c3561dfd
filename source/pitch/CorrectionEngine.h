#pragma once

// The pitch-correction unit: one stereo voice sample in, the corrected voice (delayed by the
// shifter's FFT size N) and the share of it to mix in out.
//
// Per sample the unit checks the input (non-finite or out-of-range samples are counted as
// faults, cleaned, and hold back note decisions for about 6 ms), derives a mono detector signal
// (the mid sum, or the left channel when the channels cancel in the mid), measures mains hum,
// runs the detector gate and feeds the pitch detector. For every detector frame it decides a
// target note of the key and scale: through the Natural policy, or in SuperTune through its
// own fast note tracker with a confirmation of large jumps. It glides a correction in cents
// towards the target, adds vibrato and the Tune Pitch transposition, and lets its
// VocoderPitchShifter render the shifted voice with formant preservation. The caller mixes
// the returned wet sample against its own copy of the input delayed by N:
//     out = dry + (wet - dry) * wetAmount.
//
// prepare, reset, construction and destruction run on the user-interface thread while audio
// is stopped; everything else on the audio thread, where nothing allocates, locks or throws.
//
// CorrectionEngine.cpp holds the setup, the settings and the per-sample path; NoteDecision.cpp
// the note decision per detector frame.

#include "pitch/CorrectionPolicy.h"
#include "pitch/CorrectionRecords.h"
#include "pitch/DetectorGate.h"
#include "pitch/HumNotch.h"
#include "pitch/KeyDetector.h"
#include "pitch/NoteTracker.h"
#include "pitch/PitchDetector.h"
#include "pitch/PitchEstimate.h"
#include "pitch/ScaleMasks.h"
#include "pitch/VocoderPitchShifter.h"

#include <cstdint>
#include <vector>

namespace morvaskelde::vudozizudiru {

class CorrectionEngine {
public:
    CorrectionEngine();
    ~CorrectionEngine();
    CorrectionEngine(const CorrectionEngine&) = delete;
    CorrectionEngine& operator=(const CorrectionEngine&) = delete;

    // Sizes the detector, the shifter (quality, low latency and ultra-low from the setup),
    // the gate, the hum measurement and the transient delay, applies the settings in force
    // again and resets. False (and unprepared) when the detector or the shifter refuses the
    // setup: a rate outside 16000..192000 Hz, a bad pitch range or bad flags. An allocation
    // failure propagates as std::bad_alloc.
    bool prepare(const CorrectionSetup& setup);

    // Takes a settings record (sanitised on entry). A change of mode or reference clears the
    // note state; a scale that no longer holds the target note drops it. Before the first
    // sample after prepare or reset the smoothed settings take the new values at once, so a
    // unit prepared and then given its settings starts exactly as one reset with them.
    void applySettings(const CorrectionSettings& settings) noexcept;

    // One stereo sample. `suspend` makes the unit act as if the correction were off and fades
    // the wet amount out linearly over 20 ms. Before prepare the output is {0, 0, 0, 1}.
    void processSample(CorrectionOutput& out, float left, float right, bool suspend = false) noexcept;

    // Clears all running state; keeps the settings. The unit then sounds exactly as a newly
    // constructed one that was prepared alike and given the same settings.
    void reset() noexcept;

    // The tuner's snapshot of the latest sample.
    void getStatus(CorrectionStatus& out) const noexcept;

    // N, the shifter's FFT size: the unit's latency in samples (0 before prepare).
    std::uint64_t latencySamples() const noexcept;
    bool isPrepared() const noexcept { return prepared != 0; }
    const CorrectionSettings& settings() const noexcept { return currentSettings; }

    // For the octave voices of the audio engine, read after processSample: the last accepted
    // frequency (valid while pitchValid), the shift in cents handed to the shifter this sample,
    // and the shifter (setOctaveVoicesActive before each sample) with its envelope analyser.
    float lastHz() const noexcept { return lastPitchHz; }
    bool pitchValid() const noexcept { return hasValidPitch != 0; }
    float totalCents() const noexcept { return totalCorrectionCents; }
    VocoderPitchShifter& shifter() noexcept { return pitchShifter; }
    const VoiceEnvelopeAnalyzer& analyzer() const noexcept { return pitchShifter.analyzer(); }

    // Input faults since reset: runs of faulty samples, and faulty samples (both saturate).
    std::uint64_t faultEvents() const noexcept { return faultEventCount; }
    std::uint64_t faultSamples() const noexcept { return faultSampleCount; }

private:
    // Note decision per detector frame (NoteDecision.cpp).
    void decideNote(const PitchEstimate& e) noexcept;
    void trackTarget(const PitchEstimate& e) noexcept;
    void aggressiveOnset() noexcept;
    std::int32_t nearerNoteThanHeld(float pitch) const noexcept;
    float interimNoteFor(float pitch) const noexcept;
    bool leavesHeldNote(float pitch) const noexcept;
    bool passesAsSung(float pitch) const noexcept;
    void applyKeyScale() noexcept;
    PolicyInput policyInput(const PitchEstimate& e) const noexcept;

    // The note-state resets: what all of them clear, and the three occasions.
    void forgetNote() noexcept;
    void modeReset() noexcept;  // also selects the policy of the mode
    void gateCloseReset() noexcept;
    void silenceReset() noexcept;
    // The smoothed settings and the reaction glide coefficient jump to their targets.
    void snapSmoothedSettings() noexcept;

    void updateCoefficients() noexcept;
    bool superTune() const noexcept { return currentSettings.mode == kModeSuperTune; }
    // In the live profiles, the part of the distance (semitones, up positive) from the accepted
    // pitch to the pitch the wavetable path plays that the correction takes back out: none
    // within kTableLeadFromSemitones, all of it from kTableLeadWhollySemitones, weighted as
    // the aim weights the accepted pitch; 0 beyond kTableLeadLimitSemitones or without both.
    float tablePitchLead(bool superTuneMode) noexcept;
    static constexpr float kTableLeadFromSemitones = 0.2f;
    static constexpr float kTableLeadWhollySemitones = 0.5f;
    static constexpr float kTableLeadLimitSemitones = 2.0f;
    // The lead taken (before its weight) for the last pair of pitches tablePitchLead saw: the
    // table's pitch moves with an analysis and the accepted pitch with a detector frame, so
    // most samples ask again for the same pair (0 pitches: none seen yet).
    float leadTableHz = 0.0f;
    float leadLastHz = 0.0f;
    float leadTaken = 0.0f;
    bool leadBeyondLimit = false;
    bool targetHeld() const noexcept { return targetNote >= 0.0f; }

    NoteTracker tracker{};
    KeyScale keyScale{};
    std::uint16_t allowedMask = 0xFFF;
    std::uint64_t sampleClock = 0;
    std::uint64_t lastPolicyClock = 0;
    std::uint64_t lastTargetClock = 0;
    CorrectionSettings currentSettings{};
    devodovaravoz::NaturalCorrectionPolicy natural{};
    devodovaravoz::SuperTuneCorrectionPolicy superTunePolicy{};
    devodovaravoz::CorrectionPolicy* activePolicy = nullptr;
    PitchDetector detector{};
    DetectorGate gate{};
    std::uint8_t gateWasOpen = 1;
    KeyDetector keyDetector{};
    std::uint8_t adoptedKey = 0;
    std::uint8_t adoptedScale = 0;
    std::uint64_t keyWeightSamples = 0;
    HumNotch humNotch{};
    VocoderPitchShifter pitchShifter{};

    double sampleRate = 48000.0;
    float sampleRateF = 48000.0f;
    float smoothingCoef = 0.0f;
    float reactionCoef = 0.0f;
    float reactionCoefSmoothed = 0.0f;
    float coef20ms = 0.001f;
    float coef5ms = 0.001f;
    float coef3ms = 0.01f;
    float coef1p5ms = 0.01f;

    float depthSmoothed = 0.0f;
    float characterSmoothed = 0.0f;
    float glueSmoothed = 0.0f;
    float aggressionSmoothed = 0.0f;
    float vibratoDepthSmoothed = 0.0f;
    float vibratoRateSmoothed = 0.0f;
    float tunePitchSmoothed = 0.0f;
    float formantSmoothed = 0.0f;
    float preservationSmoothed = 1.0f;
    // Set once a smoothing step left every smoothed setting bit for bit as it was: with the
    // same targets and coefficient every later step would do the same, so the steps, the
    // shifter's formant settings and what follows from the smoothed values alone (below) are
    // skipped until a setting, a coefficient or a snap changes them again.
    std::uint8_t smoothedSettled = 0;
    // From the smoothed settings, found with them: the vibrato's phase step per sample, whether
    // the Tune Pitch transposition and the formant shift are in effect, and the clamp of the
    // shift handed to the shifter (100 x |transposition| + 1200 cents).
    float vibratoStep = 0.0f;
    float centsLimit = 1200.0f;
    std::uint8_t transposing = 0;
    std::uint8_t formantShift = 0;

    float midPower = 0.0f;
    float leftPower = 0.0f;
    std::uint8_t leftOnly = 0;
    float leftWeight = 0.0f;
    float inputLevel = 0.0f;

    float lastPitch = 0.0f;
    float lastPitchHz = 0.0f;
    float smoothedPitch = 0.0f;
    std::uint8_t hasValidPitch = 0;
    float displayPitch = 0.0f;
    float targetNote = -1.0f;
    // While the voice has left the held target and the note decision has not yet followed:
    // in SuperTune the note the correction aims at instead (-1 otherwise); set while the
    // correction aims at no correction (Natural, and SuperTune in the live profiles).
    float interimNote = -1.0f;
    std::uint8_t passAsSung = 0;
    // The correction in cents as Studio's SuperTune hands it on: it moves at most
    // studioCentsStep per sample (10 cents per millisecond).
    float studioCents = 0.0f;
    // Natural: samples the voice has spent within half a semitone of the held target since it
    // was taken, counted up to arrivalSamples (40 ms), when the voice has arrived on it.
    std::uint64_t onTargetSamples = 0;
    std::uint64_t arrivalSamples = 1920;
    float jumpPitch = -1.0f;
    std::uint32_t jumpCount = 0;
    std::uint64_t unvoicedSamples = 0;
    std::uint8_t bridging = 0;
    std::uint8_t onsetHold = 0;
    std::uint8_t onsetUsed = 0;
    std::uint64_t onsetHoldSamples = 0;
    std::uint64_t wetHoldSamples = 0;
    std::vector<std::uint8_t> transientDelay;
    std::uint64_t transientDelayPos = 0;
    float wetEnvelope = 0.0f;
    float wetAmount = 0.0f;
    float correctionGlide = 0.0f;
    float totalCorrectionCents = 0.0f;
    float vibratoPhase = 0.0f;

    std::uint64_t faultMuteLength = 1;
    std::uint64_t faultMuteRemaining = 0;
    std::uint64_t faultEventCount = 0;
    std::uint64_t faultSampleCount = 0;

    // Sample counts derived from the rate in prepare.
    std::uint64_t fiftyMsSamples = 2400;
    std::uint64_t onsetHoldLength = 1920;
    float suspendStep = 1.0f / 960.0f;
    float studioCentsStep = 10000.0f / 48000.0f;
    // Natural's largest glide step per sample: 12 cents per millisecond on a confident frame,
    // 7 otherwise.
    float naturalConfidentStep = 12000.0f / 48000.0f;
    float naturalStep = 7000.0f / 48000.0f;
    float wetPushStep = 1.0f / 96.0f;

    std::uint8_t lowLatency = 0;
    std::uint8_t prepared = 0;
};

}  // namespace morvaskelde::vudozizudiru
