#include "pitch/CorrectionEngine.h"

#include "pitch/SampleHelpers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

namespace morvaskelde::vudozizudiru {
namespace {

// Reaction times of the reaction presets 1..5, in ms (preset 0: none).
constexpr float kReactionPresetMs[6] = {0.0f, 0.65f, 2.0f, 8.0f, 25.0f, 45.0f};

bool faultyInput(float x) {
    return !std::isfinite(x) || std::fabs(x) > kSampleLimit;
}

void countUp(std::uint64_t& counter) {
    if (counter != std::numeric_limits<std::uint64_t>::max()) {
        ++counter;
    }
}

// The analyser needs the voice's envelope for formant preservation or a formant shift.
std::uint8_t formantRequested(const CorrectionSettings& s) {
    return s.formantPreservation > 0.0f || std::fabs(s.formantSemitones) > 1e-6f ? 1 : 0;
}

// One step of a smoothed setting towards its target; true when it left the value bit for bit
// as it was.
bool smoothingStepHeld(float& value, float target, float k) {
    const float before = value;
    value += (target - value) * k;
    return std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(before);
}

}  // namespace

CorrectionEngine::CorrectionEngine() {
    activePolicy = &natural;
    gate.setParams(0, currentSettings.gateThresholdDb, currentSettings.gateAttackMs, currentSettings.gateHoldMs,
                   currentSettings.gateReleaseMs);
    updateCoefficients();
    snapSmoothedSettings();
}

CorrectionEngine::~CorrectionEngine() = default;

bool CorrectionEngine::prepare(const CorrectionSetup& setup) {
    prepared = 0;
    if (!detector.prepare(setup.sampleRate, setup.minPitchHz, setup.maxPitchHz, setup.lowLatency)) {
        return false;
    }
    if (!pitchShifter.prepare(setup.quality, setup.sampleRate, setup.lowLatency, setup.ultraLow)) {
        return false;
    }
    gate.prepare(setup.sampleRate);
    humNotch.prepare(setup.sampleRate);

    lowLatency = setup.lowLatency != 0 ? 1 : 0;
    sampleRate = setup.sampleRate;
    sampleRateF = static_cast<float>(setup.sampleRate);
    coef20ms = timeConstantCoefficient(0.020, sampleRate);
    coef5ms = timeConstantCoefficient(0.005, sampleRate);
    coef3ms = timeConstantCoefficient(0.003, sampleRate);
    coef1p5ms = timeConstantCoefficient(0.0015, sampleRate);
    faultMuteLength = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(0.006 * sampleRate)));
    fiftyMsSamples = static_cast<std::uint64_t>(std::floor(0.05 * sampleRate));
    arrivalSamples = static_cast<std::uint64_t>(std::ceil(0.04 * sampleRate));
    onsetHoldLength = static_cast<std::uint64_t>(std::floor(0.04 * sampleRate));
    suspendStep = static_cast<float>(1.0 / (0.02 * sampleRate));
    studioCentsStep = static_cast<float>(10000.0 / sampleRate);
    naturalConfidentStep = 12000.0f / sampleRateF;
    naturalStep = 7000.0f / sampleRateF;
    wetPushStep = static_cast<float>(1.0 / (0.002 * sampleRate));

    transientDelay.assign(pitchShifter.fftSize(), 0);

    applySettings(currentSettings);
    reset();
    prepared = 1;
    return true;
}

void CorrectionEngine::updateCoefficients() noexcept {
    const CorrectionSettings& s = currentSettings;
    smoothingCoef = timeConstantCoefficient(static_cast<double>(s.smoothingMs) * 0.001, sampleRate);

    // Reaction time: SuperTune snaps with its preset (2 ms without one); Natural glides over
    // a time set by its reaction and glue, never faster than a slower preset.
    float reactionMs = 0.0f;
    const float presetMs = kReactionPresetMs[std::min<std::uint8_t>(s.reactionPreset, 5)];
    if (s.mode == kModeSuperTune) {
        reactionMs = s.reactionPreset != 0 ? presetMs : 2.0f;
    } else {
        const float y = std::clamp(0.85f * s.reactionMs + 28.0f + 18.0f * s.glue, 28.0f, 300.0f);
        reactionMs = (s.reactionPreset != 0 && presetMs > y) ? presetMs : y;
    }
    reactionCoef = timeConstantCoefficient(static_cast<double>(reactionMs) * 0.001, sampleRate);
    smoothedSettled = 0;
}

void CorrectionEngine::applySettings(const CorrectionSettings& record) noexcept {
    const CorrectionSettings previous = currentSettings;
    currentSettings = sanitizeCorrectionSettings(record);
    smoothedSettled = 0;
    const CorrectionSettings& s = currentSettings;

    detector.setSensitivityFloor(s.gateEnabled != 0 ? std::min(s.gateThresholdDb - 6.0f, -60.0f) : -66.0f);
    gate.setParams(s.gateEnabled, s.gateThresholdDb, s.gateAttackMs, s.gateHoldMs, s.gateReleaseMs);

    // Key adoption: a detected key stays only while automatic key detection keeps running on
    // an unchanged chromatic setup.
    if (s.autoKey != previous.autoKey || s.referenceHz != previous.referenceHz) {
        keyDetector.reset();
        keyWeightSamples = 0;
    }
    const bool keepAdopted = s.referenceHz == previous.referenceHz && s.autoKey != 0 && previous.autoKey != 0 &&
                             s.key == previous.key && s.scale == previous.scale && s.customNotes == 0 &&
                             s.noteMask == 0xFFF;
    if (!keepAdopted) {
        adoptedKey = s.key;
        adoptedScale = s.scale;
    }

    pitchShifter.setOctaveMode(s.mode == kModeSuperTune ? 1 : 0);
    // Natural in the live profiles: the wavetable path's tables follow the voice through a
    // glide's end (the analysed pitch lags it by up to two semitones there), so that the table
    // and the vocoder play the voice at one pitch. SuperTune keeps the tables on the analysed
    // pitch: its aim moves between notes in steps at a glide's end, and tables following the
    // voice through those steps were read far off the voice for up to 14 ms.
    pitchShifter.setTableFollowsVoice(lowLatency != 0 && s.mode != kModeSuperTune);

    if (s.mode != previous.mode || s.referenceHz != previous.referenceHz) {
        modeReset();
    }

    updateCoefficients();
    if (sampleClock == 0) {
        // No sample since prepare or reset: the unit is at rest, and settings given now take
        // effect at once, exactly as if they had been in force at the reset. A unit prepared
        // and then given its settings sounds like one reset with them.
        snapSmoothedSettings();
        gateWasOpen = gate.isOpen() ? 1 : 0;
    }

    detector.setThresholds(s.confidenceThreshold, s.octaveProtection);
    detector.setOnsetOption(s.aggressiveOnset != 0);
    detector.setNoteTracking(s.noteTracking != 0);
    pitchShifter.setFormantRequest(formantRequested(s));
    detector.setReference(s.referenceHz);
    applyKeyScale();
}

void CorrectionEngine::forgetNote() noexcept {
    tracker.reset();
    targetNote = -1.0f;
    interimNote = -1.0f;
    passAsSung = 0;
    onTargetSamples = 0;
    hasValidPitch = 0;
    onsetHold = 0;
    onsetUsed = 0;
    onsetHoldSamples = 0;
    lastPitch = 0.0f;
    lastPitchHz = 0.0f;
    smoothedPitch = 0.0f;
}

void CorrectionEngine::modeReset() noexcept {
    forgetNote();
    natural.reset();
    superTunePolicy.reset();
    activePolicy = superTune() ? static_cast<devodovaravoz::CorrectionPolicy*>(&superTunePolicy) : &natural;
    lastPolicyClock = sampleClock;
    lastTargetClock = sampleClock;
    displayPitch = 0.0f;
    unvoicedSamples = 0;
    bridging = 0;
    wetHoldSamples = 0;
    jumpPitch = -1.0f;
    jumpCount = 0;
    detector.setTargetHeld(false);
}

void CorrectionEngine::gateCloseReset() noexcept {
    // The shifter keeps running: resetting it would drop the N samples in flight.
    forgetNote();
    natural.reset();
    superTunePolicy.reset();
    bridging = 0;
    displayPitch = 0.0f;
    pitchShifter.setDetectedPitch(0.0f);
}

void CorrectionEngine::silenceReset() noexcept {
    forgetNote();
    jumpPitch = -1.0f;
    jumpCount = 0;
    activePolicy->reset();
    pitchShifter.setDetectedPitch(0.0f);
}

void CorrectionEngine::snapSmoothedSettings() noexcept {
    const CorrectionSettings& s = currentSettings;
    tunePitchSmoothed = s.tunePitchSemitones;
    formantSmoothed = s.formantSemitones;
    preservationSmoothed = s.formantPreservation;
    depthSmoothed = s.depth;
    characterSmoothed = s.character;
    glueSmoothed = s.glue;
    aggressionSmoothed = s.aggression;
    vibratoDepthSmoothed = s.vibratoDepthCents;
    vibratoRateSmoothed = s.vibratoRateHz;
    reactionCoefSmoothed = reactionCoef;
    smoothedSettled = 0;
}

void CorrectionEngine::reset() noexcept {
    faultMuteRemaining = 0;
    faultEventCount = 0;
    faultSampleCount = 0;
    gate.reset();
    gateWasOpen = gate.isOpen() ? 1 : 0;
    humNotch.reset();

    detector.reset();
    pitchShifter.reset();
    keyDetector.reset();
    adoptedKey = currentSettings.key;
    adoptedScale = currentSettings.scale;
    keyWeightSamples = 0;

    // The note state as after a mode change, with the clocks back at 0.
    sampleClock = 0;
    modeReset();
    allowedMask = 0xFFF;
    applyKeyScale();

    snapSmoothedSettings();
    // The stereo-to-mono decision restarts from the mid sum, so its followers restart too.
    midPower = 0.0f;
    leftPower = 0.0f;
    leftOnly = 0;
    leftWeight = 0.0f;
    correctionGlide = 0.0f;
    studioCents = 0.0f;
    totalCorrectionCents = 0.0f;
    vibratoPhase = 0.0f;
    wetEnvelope = 0.0f;
    wetAmount = 0.0f;
    inputLevel = 0.0f;
    pitchShifter.setFormant(currentSettings.formantSemitones, currentSettings.formantPreservation, 1);
    pitchShifter.setFormantRequest(formantRequested(currentSettings));
    std::fill(transientDelay.begin(), transientDelay.end(), std::uint8_t{0});
    transientDelayPos = 0;
}

std::uint64_t CorrectionEngine::latencySamples() const noexcept {
    return prepared != 0 ? pitchShifter.fftSize() : 0;
}

void CorrectionEngine::processSample(CorrectionOutput& out, float left, float right, bool suspend) noexcept {
    if (prepared == 0) {
        out = CorrectionOutput{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    ++sampleClock;
    const CorrectionSettings& s = currentSettings;
    const bool superTuneMode = superTune();

    // Input check: a faulty sample holds back note decisions for faultMuteLength samples; a
    // run of faulty samples counts as one event.
    if (faultyInput(left) || faultyInput(right)) {
        if (faultMuteRemaining == 0) {
            countUp(faultEventCount);
        }
        countUp(faultSampleCount);
        faultMuteRemaining = faultMuteLength;
        keyWeightSamples = 0;
        tracker.clearCandidate();
    } else if (faultMuteRemaining > 0) {
        --faultMuteRemaining;
    }
    const float L = cleanSample(left);
    const float R = cleanSample(right);

    // Detector signal: the mid sum, moving to the left channel while the mid holds less than
    // 4 % of the left power (a voice whose channels cancel), back above 16 %.
    const float mid = 0.5f * (L + R);
    midPower += (mid * mid - midPower) * coef5ms;
    leftPower += (L * L - leftPower) * coef5ms;
    if (midPower < 0.04f * leftPower) {
        leftOnly = 1;
    } else if (midPower > 0.16f * leftPower) {
        leftOnly = 0;
    }
    leftWeight += (static_cast<float>(leftOnly) - leftWeight) * coef5ms;
    const float x = mid + leftWeight * (L - mid);

    humNotch.push(x);
    const bool open = gate.process(x);
    const bool blocked = faultMuteRemaining > 0 || !open;
    if (!open && gateWasOpen != 0) {
        gateCloseReset();
    }
    gateWasOpen = open ? 1 : 0;

    if (s.autoKey != 0 && !blocked && keyWeightSamples < fiftyMsSamples) {
        ++keyWeightSamples;
    }

    const bool newFrame = detector.push(x);
    inputLevel += (std::max(std::fabs(L), std::fabs(R)) - inputLevel) * coef1p5ms;

    PitchEstimate e = detector.estimate();
    if (!open) {
        e.hz = 0.0f;
        e.midiPitch = 0.0f;
        e.confidence = 0.0f;
        e.voiced = 0;
        e.heldOver = 0;
        hasValidPitch = 0;
    }

    if (newFrame) {
        if (blocked) {
            tracker.clearCandidate();
        } else {
            decideNote(e);
        }
    }

    // The transient flag delayed by N, so that it lines up with the shifter's output.
    const bool delayedTransient = transientDelay[transientDelayPos] != 0;
    transientDelay[transientDelayPos] = e.transient;
    transientDelayPos = (transientDelayPos + 1) & (transientDelay.size() - 1);

    if (newFrame && hasValidPitch != 0) {
        pitchShifter.setDetectedPitch(lastPitchHz);
    }

    // 50 ms without a voiced frame ends the note (and lets a detected key be adopted).
    if (e.voiced == 0 || e.heldOver != 0) {
        if (unvoicedSamples < fiftyMsSamples) {
            ++unvoicedSamples;
        } else {
            if (s.autoKey != 0 && s.customNotes == 0 && s.noteMask == 0xFFF && keyDetector.hasDecision()) {
                const std::uint8_t scale =
                    keyDetector.mode() == KeyDetector::kModeMinor ? kScaleNaturalMinor : kScaleMajor;
                if (keyDetector.key() != adoptedKey || scale != adoptedScale) {
                    adoptedKey = keyDetector.key();
                    adoptedScale = scale;
                    activePolicy->reset();
                    applyKeyScale();
                }
            }
            silenceReset();
        }
    } else {
        unvoicedSamples = 0;
    }

    // Settings reach the sound through one-pole smoothing. Once a step changes none of them
    // (every value on its target, or as close as single precision steps), none will until a
    // setting or coefficient changes: the steps and what follows from the values stop.
    if (smoothedSettled == 0) {
        const float k = smoothingCoef;
        bool held = smoothingStepHeld(depthSmoothed, s.depth, k);
        held &= smoothingStepHeld(aggressionSmoothed, s.aggression, k);
        held &= smoothingStepHeld(characterSmoothed, s.character, k);
        held &= smoothingStepHeld(glueSmoothed, s.glue, k);
        held &= smoothingStepHeld(vibratoDepthSmoothed, s.vibratoDepthCents, k);
        held &= smoothingStepHeld(vibratoRateSmoothed, s.vibratoRateHz, k);
        held &= smoothingStepHeld(reactionCoefSmoothed, reactionCoef, k);
        held &= smoothingStepHeld(tunePitchSmoothed, s.tunePitchSemitones, k);
        held &= smoothingStepHeld(formantSmoothed, s.formantSemitones, k);
        held &= smoothingStepHeld(preservationSmoothed, s.formantPreservation, k);
        smoothedSettled = held ? 1 : 0;

        pitchShifter.setFormant(formantSmoothed, preservationSmoothed, 1);
        vibratoStep = vibratoRateSmoothed / sampleRateF;
        transposing = std::fabs(tunePitchSmoothed) > 0.0001f ? 1 : 0;
        formantShift = std::fabs(formantSmoothed) > 0.0001f ? 1 : 0;
        centsLimit = 100.0f * std::fabs(tunePitchSmoothed) + 1200.0f;
    }

    vibratoPhase += vibratoStep;
    if (vibratoPhase >= 1.0f) {
        vibratoPhase -= 1.0f;
    }

    if (s.aggressiveOnset != 0 && onsetUsed == 0 && superTuneMode && !targetHeld() && s.enabled != 0 && !suspend &&
        !blocked && inputLevel > 0.008f) {
        aggressiveOnset();
    }

    const bool voicedWithPitch = e.voiced != 0 && hasValidPitch != 0;
    if (onsetHold != 0) {
        if (voicedWithPitch || onsetHoldSamples == 0) {
            onsetHold = 0;
        } else {
            --onsetHoldSamples;
        }
    }

    // Correcting: a target is held and the voice is voiced, in its onset hold, or in a short
    // unvoiced gap that is bridged.
    bridging = 0;
    if (open && targetHeld() && !voicedWithPitch && (superTuneMode || (e.transient == 0 && e.rms > 0.001f))) {
        const double gap = superTuneMode ? 0.012 + 0.026 * static_cast<double>(glueSmoothed) : 0.016;
        const auto tolerance = static_cast<std::uint64_t>(std::floor(gap * sampleRate));
        if (unvoicedSamples < tolerance && lastPitch > 0.0f) {
            bridging = 1;
        }
    }
    const bool correcting = targetHeld() && (voicedWithPitch || onsetHold != 0 || bridging != 0);

    const float p = superTuneMode ? smoothedPitch + (lastPitch - smoothedPitch) * aggressionSmoothed
                                  : displayPitch + (lastPitch - displayPitch) * characterSmoothed;
    const float aim = interimNote >= 0.0f ? interimNote : targetNote;
    const bool transposingNow = transposing != 0;
    const bool shiftingFormant = formantShift != 0;
    // SuperTune keeps a first note dry while the shifter renders it (the wet hold below), then
    // switches to the wet voice within 2 ms. Rendered with the correction, the wet voice was
    // then 20 to 40 cents from the dry one and out of phase with it by as much as that
    // correction had turned each harmonic during the hold: switched that fast, the mix held
    // neither pitch for some 10 ms (heard as a jolt, read as a pitch an octave or more below).
    // So while the note is held dry (and nothing else is heard of the wet voice) the shifter
    // renders it unshifted, which is the dry voice itself; the switch changes nothing audible,
    // and the correction then glides in through the shifter's frames like any other.
    const bool heldDry = superTuneMode && wetHoldSamples > 0 && !transposingNow && !shiftingFormant;
    float cents = passAsSung != 0 || heldDry ? 0.0f : (aim - p) * 100.0f;
    const bool active = s.enabled != 0 && !suspend;
    // The short frames of the live profiles cannot resolve a voice's harmonics: there every
    // correction takes the harmonic analysis (and with it the wavetable path), which keeps the
    // shifted voice on its harmonics and at its level. Studio needs it only for a transposition
    // or a formant shift.
    const bool harmonicAnalysis = transposingNow || shiftingFormant || (lowLatency != 0 && active);
    float wetGoal = 0.0f;
    if (correcting) {
        if (cents != 0.0f && lowLatency != 0 && harmonicAnalysis) {
            cents -= 100.0f * tablePitchLead(superTuneMode);
        }
        if (!superTuneMode) {
            cents = std::clamp(cents, -1200.0f, 1200.0f);
        }
        cents *= depthSmoothed;
        wetGoal = active ? 1.0f : 0.0f;
    } else {
        cents = 0.0f;
    }
    // In Studio a change of shift reaches the voice only across the shifter's 43 ms frame, where
    // frames shifted by the old and by the new amount overlap. SuperTune's correction jumps
    // whenever its aim moves to another note: at the end of a glide, with the long analysis
    // window still reading the voice most of a semitone short of where it arrived, from -89
    // cents towards the note it left to +89 towards the next one. Overlapping, the two shifts
    // were heard as two pitches at once (read as a pitch an octave and more below) for some
    // 6 ms. So in Studio SuperTune's correction moves at most 10 cents per millisecond (a jump
    // of 180 cents is spread over 18 ms, within one frame); Natural glides at 12 at most anyway.
    if (superTuneMode && lowLatency == 0) {
        studioCents += std::clamp(cents - studioCents, -studioCentsStep, studioCentsStep);
        cents = studioCents;
    } else {
        studioCents = cents;
    }
    wetEnvelope += (wetGoal - wetEnvelope) * coef20ms;

    float vibrato = 0.0f;
    const float vibratoAmount = wetEnvelope * vibratoDepthSmoothed * (superTuneMode ? 1.0f - aggressionSmoothed : 1.0f);
    if (vibratoAmount != 0.0f && !heldDry) {
        vibrato = vibratoAmount * std::sin(2.0f * std::numbers::pi_v<float> * vibratoPhase);
    }

    const float total = active ? 100.0f * tunePitchSmoothed + cents : 0.0f;
    const float limit = centsLimit;
    const float t = std::clamp(total, -limit, limit);

    const bool fast = e.voiced != 0 && e.heldOver == 0 && targetHeld() && e.transient == 0 && !delayedTransient &&
                      wetAmount < 0.8f && active;

    if (superTuneMode) {
        correctionGlide += (t - correctionGlide) * reactionCoefSmoothed;
    } else if (!std::isfinite(correctionGlide) || !std::isfinite(t) || !std::isfinite(reactionCoefSmoothed)) {
        correctionGlide = 0.0f;
    } else {
        // Natural never moves faster than 12 cents per millisecond on a confident frame and 7
        // cents per millisecond otherwise.
        const float confidence = std::isfinite(e.confidence) ? std::clamp(e.confidence, 0.0f, 1.0f) : 0.0f;
        const float maxStep = confidence >= 0.9f ? naturalConfidentStep : naturalStep;
        const float step = (t - correctionGlide) * std::clamp(reactionCoefSmoothed, 0.0f, 1.0f);
        correctionGlide += std::clamp(step, -maxStep, maxStep);
    }
    totalCorrectionCents = std::clamp(vibrato + correctionGlide, -limit, limit);

    pitchShifter.setAnalysisRequest(1, harmonicAnalysis ? 1 : 0);
    pitchShifter.setAnalysisInput(x);
    pitchShifter.setRequirePitch(transposingNow ? 1 : 0);
    float outL = 0.0f;
    float outR = 0.0f;
    pitchShifter.processSample(L, R, totalCorrectionCents, outL, outR);

    // Wet amount.
    const bool wetActive = correcting && (depthSmoothed > 0.0001f || vibratoDepthSmoothed > 0.001f);
    float g = 0.0f;
    if (!active || !pitchShifter.isPrimed()) {
        g = 0.0f;
    } else if (transposingNow || shiftingFormant) {
        g = 1.0f;
    } else if (wetActive) {
        if (!superTuneMode) {
            g = delayedTransient ? 0.0f : 1.0f;
        } else if (delayedTransient && bridging == 0 && !voicedWithPitch) {
            g = 0.0f;
        } else {
            g = wetHoldSamples == 0 ? 1.0f : 0.0f;
        }
    }
    if (suspend) {
        wetAmount = std::max(0.0f, wetAmount - suspendStep);
    } else {
        float c = coef20ms;
        if (e.transient != 0 || delayedTransient) {
            c = coef3ms;
        } else if (fast && superTuneMode) {
            c = std::min(1.0f, 5.0f * coef20ms);
        }
        // Lands exactly on the goal once within 1e-5 of it, or once the step no longer moves
        // it: rising towards 1 at the 20 ms coefficient, single precision stalls about 3e-5
        // short of 1 and would leave a trace of the dry voice in the mix for good.
        const float before = wetAmount;
        wetAmount += (g - wetAmount) * c;
        if (std::fabs(g - wetAmount) < 1e-5f || wetAmount == before) {
            wetAmount = g;
        }
    }

    // SuperTune holds a new note dry until the shifter has rendered it, then pushes the wet
    // amount up within 2 ms.
    if (wetHoldSamples > 0) {
        --wetHoldSamples;
    }
    if (superTuneMode && targetHeld() && wetHoldSamples == 0 && g > 0.0f) {
        wetAmount = std::min(1.0f, wetAmount + wetPushStep);
    }

    out = CorrectionOutput{outL, outR, wetAmount, 1.0f};
}

float CorrectionEngine::tablePitchLead(bool superTuneMode) noexcept {
    // In the live profiles the wavetable path plays the harmonic analysis's fundamental times
    // the ratio, while the correction is aimed from the accepted pitch (lastPitch). The two
    // analyses follow a steady voice within a few cents of each other, but at the end of a fast
    // glide they disagree by up to a semitone for some milliseconds: the detector's pitch still
    // lags the glide while the table already plays the newest capture. A ratio aimed from the
    // detector's pitch then took the table that far beyond the note ("oo", G2 up to B2: the
    // table at 47.7 with B2 at 47 and the voice at 47.1), read as a pitch an octave and more
    // below for 6 ms. So where the two disagree by more than a steady voice explains, the
    // correction is aimed from the pitch the table plays instead: the table then sounds the aim
    // itself. The lead is taken in from 20 cents and wholly from 50 cents, so that the aim does
    // not jump; the vocoder, which shifts the voice as sung, follows the same aim. Nothing is
    // taken beyond two semitones, where the table lets go of a jumping pitch anyway. The lead
    // is weighted as the aim weights the accepted pitch (aggression in SuperTune, character in
    // Natural). Where the path follows the voice through a glide's end, the table plays the
    // voice's measured pitch rather than the analysed one.
    const float tableHz = pitchShifter.analyzer().harmonicF0() * pitchShifter.tableFollowFactor();
    if (!isVoicePitch(tableHz) || !(lastPitchHz > 0.0f)) {
        return 0.0f;
    }
    // The logarithm and the share taken depend on the two pitches only: found again only when
    // either moved (the table's pitch is at least 50 Hz here, so the initial zeros never match).
    if (tableHz != leadTableHz || lastPitchHz != leadLastHz) {
        leadTableHz = tableHz;
        leadLastHz = lastPitchHz;
        const float lead = 12.0f * std::log2(tableHz / lastPitchHz);
        const float size = std::fabs(lead);
        leadBeyondLimit = !(size <= kTableLeadLimitSemitones);
        if (!leadBeyondLimit) {
            const float taken = std::clamp(
                (size - kTableLeadFromSemitones) / (kTableLeadWhollySemitones - kTableLeadFromSemitones), 0.0f, 1.0f);
            leadTaken = lead * taken;
        }
    }
    if (leadBeyondLimit) {
        return 0.0f;
    }
    return leadTaken * (superTuneMode ? aggressionSmoothed : characterSmoothed);
}

void CorrectionEngine::getStatus(CorrectionStatus& out) const noexcept {
    const PitchEstimate& e = detector.estimate();
    const bool open = gate.isOpen();
    out = CorrectionStatus{};
    out.detectedHz = open ? e.hz : 0.0f;
    out.confidence = open ? e.confidence : 0.0f;
    out.targetNote = targetNote > 0.0f ? targetNote : 0.0f;
    out.totalCents = totalCorrectionCents;
    out.voiced = (e.voiced != 0 && e.transient == 0 && e.octaveHold == 0 && e.heldOver == 0 && open) ? 1 : 0;
    out.hum = humNotch.isHum(e.hz) ? 1 : 0;
    out.latencySamples = latencySamples();
    out.samplesSinceGoodFrame = detector.samplesSinceGoodFrame();
    out.goodFrameSeen = detector.goodFrameSeen() ? 1 : 0;
    out.hasTarget = (targetHeld() && currentSettings.enabled != 0 && open) ? 1 : 0;
    out.gateOpen = open ? 1 : 0;
    out.gateEnabled = currentSettings.gateEnabled;
    out.gateLevelDb = gate.levelDb();
}

}  // namespace morvaskelde::vudozizudiru
