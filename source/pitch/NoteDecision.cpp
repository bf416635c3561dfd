// The correction unit's note decision, once per detector frame: which frames count, the two
// routes to a target note (the Natural policy, or in SuperTune the unit's own tracker behind
// a confirmation of large jumps), the pitch followers the per-sample correction reads, the
// SuperTune wet hold, the aggressive onset, and what a new scale does to the held target.

#include "pitch/CorrectionEngine.h"

#include "pitch/NumericHelpers.h"

#include <cmath>

namespace morvaskelde::vudozizudiru {
namespace {

// Per-8-ms coefficient of the slow follower of the accepted pitch.
constexpr float kSmoothedPitchPerFrame = 0.055f;
// A jump of this many semitones from the last accepted pitch must be confirmed by a second
// frame within kJumpConfirmSemitones of the first.
constexpr float kLargeJumpSemitones = 8.0f;
constexpr float kJumpConfirmSemitones = 0.4f;
// While the note decision still holds the note the voice has left, the correction aims
// elsewhere (interimNoteFor, passesAsSung) once the voice is this far from the held note: in
// SuperTune at another note, in Natural at none, engaging beyond the first distance and
// releasing within the second.
constexpr float kInterimSemitones = 1.5f;
// In Studio a change of aim reaches the voice only across the shifter's 43 ms frame, where the
// frames shifted for the old aim and for the new one overlap: a pull-back towards the held note
// built up while the voice leaves it is then heard together with the new note (two pitches a
// semitone or more apart for some 10 ms). There the aim moves once the voice is a semitone
// from the held note.
constexpr float kStudioInterimSemitones = 1.0f;
// In the live profiles, between this distance and kInterimSemitones the voice passes as sung.
constexpr float kLivePassSemitones = 1.0f;
constexpr float kPassEngageSemitones = 0.5f;
constexpr float kPassReleaseSemitones = 0.3f;
// Beyond this distance the voice has left the held note whether or not a new one is pending.
constexpr float kLeftNoteSemitones = 1.0f;
// The aggressive onset decides from a zero-crossing pitch at this confidence.
constexpr float kOnsetConfidence = 0.9f;
// Frames the key detector learns from.
constexpr float kKeyConfidence = 0.86f;

}  // namespace

PolicyInput CorrectionEngine::policyInput(const PitchEstimate& e) const noexcept {
    PolicyInput in;
    in.estimate = e;
    in.keyScale = keyScale;
    in.settings = currentSettings;
    in.characterSmoothed = characterSmoothed;
    in.glueSmoothed = glueSmoothed;
    in.elapsedSamples = sampleClock - lastPolicyClock;
    in.sampleRate = sampleRate;
    in.displayPitch = displayPitch;
    in.targetNote = targetNote;
    in.clock = sampleClock;
    return in;
}

void CorrectionEngine::decideNote(const PitchEstimate& e) noexcept {
    hasValidPitch = 0;
    const bool accepted = e.voiced != 0 && e.heldOver == 0 && std::isfinite(e.midiPitch) && std::isfinite(e.hz) &&
                          e.hz > 0.0f && e.confidence >= currentSettings.confidenceThreshold && e.octaveHold == 0 &&
                          e.transient == 0;
    const std::uint64_t weight = keyWeightSamples;
    keyWeightSamples = 0;

    if (!accepted) {
        // The held target stays; only a note waiting for confirmation is forgotten.
        tracker.clearCandidate();
        jumpPitch = -1.0f;
        jumpCount = 0;
        PolicyInput in = policyInput(e);
        in.estimate.voiced = 0;
        PolicyResult ignored;
        activePolicy->process(ignored, in);
        detector.setTargetHeld(false);
        return;
    }

    if (currentSettings.autoKey != 0 && e.confidence >= kKeyConfidence) {
        keyDetector.update(e.midiPitch, e.confidence, static_cast<float>(static_cast<double>(weight) / sampleRate));
    }

    if (superTune()) {
        trackTarget(e);
        return;
    }

    jumpPitch = -1.0f;
    jumpCount = 0;
    PolicyResult decision;
    natural.process(decision, policyInput(e));
    const std::uint64_t elapsed = sampleClock - lastPolicyClock;
    lastPolicyClock = sampleClock;
    displayPitch = decision.displayPitch;
    if (decision.targetNote != targetNote) {
        onTargetSamples = 0;
    }
    targetNote = decision.targetNote;
    passAsSung = passesAsSung(e.midiPitch) ? 1 : 0;
    if (targetHeld() && std::fabs(e.midiPitch - targetNote) < kPassEngageSemitones &&
        onTargetSamples < arrivalSamples) {
        onTargetSamples += elapsed;
    }

    hasValidPitch = 1;
    lastPitch = e.midiPitch;
    lastPitchHz = e.hz;
    if (smoothedPitch <= 0.0f) {
        smoothedPitch = e.midiPitch;
    } else {
        smoothedPitch += (e.midiPitch - smoothedPitch) *
                         retimeFrameCoefficient(kSmoothedPitchPerFrame, sampleClock - lastTargetClock, sampleRate);
    }
    lastTargetClock = sampleClock;
    detector.setTargetHeld(false);
}

void CorrectionEngine::trackTarget(const PitchEstimate& e) noexcept {
    // A large jump away from the held note is taken only when the next frame agrees with it.
    if (lastPitchHz > 0.0f && targetHeld() && std::fabs(e.midiPitch - lastPitch) >= kLargeJumpSemitones) {
        if (jumpCount == 0 || std::fabs(e.midiPitch - jumpPitch) > kJumpConfirmSemitones) {
            jumpPitch = e.midiPitch;
            jumpCount = 1;
            tracker.clearCandidate();
            detector.setTargetHeld(true);
            return;
        }
    }
    jumpCount = 0;
    jumpPitch = -1.0f;
    const float previous = targetNote;

    const float previousAim = interimNote >= 0.0f ? interimNote : previous;

    const std::int32_t n =
        tracker.update(e.midiPitch, e.confidence, allowedMask, currentSettings, sampleClock, sampleRate);
    targetNote = n >= 0 ? static_cast<float>(n) : -1.0f;
    interimNote = interimNoteFor(e.midiPitch);
    passAsSung = leavesHeldNote(e.midiPitch) ? 1 : 0;
    const float aim = interimNote >= 0.0f ? interimNote : targetNote;

    displayPitch = e.midiPitch;
    lastPitch = e.midiPitch;
    lastPitchHz = e.hz;
    hasValidPitch = 1;

    // The slow follower starts afresh whenever the correction aims at another note.
    if (smoothedPitch <= 0.0f || aim != previousAim) {
        smoothedPitch = e.midiPitch;
    } else {
        smoothedPitch += (e.midiPitch - smoothedPitch) *
                         retimeFrameCoefficient(kSmoothedPitchPerFrame, sampleClock - lastTargetClock, sampleRate);
    }
    lastPolicyClock = sampleClock;
    lastTargetClock = sampleClock;

    // A first note stays dry until the shifter has rendered it: one hop, plus (without the
    // aggressive onset) the frame length, or half of it in the live profiles.
    if (previous < 0.0f && targetHeld()) {
        const std::uint64_t fft = pitchShifter.fftSize();
        std::uint64_t hold = pitchShifter.hopSize();
        if (currentSettings.aggressiveOnset == 0) {
            hold += lowLatency != 0 ? fft / 2 : fft;
        }
        wetHoldSamples = hold;
    }
    detector.setTargetHeld(true);
}

std::int32_t CorrectionEngine::nearerNoteThanHeld(float pitch) const noexcept {
    if (!targetHeld()) {
        return -1;
    }
    const std::int32_t nearest =
        nearestNoteInRange(pitch, allowedMask, currentSettings.lowestNote, currentSettings.highestNote);
    return nearest >= 0 && nearest != static_cast<std::int32_t>(targetNote) ? nearest : -1;
}

float CorrectionEngine::interimNoteFor(float pitch) const noexcept {
    // The note decision holds on to its target until a nearer note is confirmed: in SuperTune
    // for a frame or two (and across a large jump one more). Correcting towards the held note
    // meanwhile would shift the voice by the whole distance for those frames: an octave when
    // the detector reads a harmonic for a moment, six semitones when it reads the third
    // harmonic of a glide, the interval of a leap. Once the voice is kInterimSemitones away
    // (in Studio kStudioInterimSemitones), the correction aims at the allowed note nearest to
    // it until the decision follows; nearer than that, the held note keeps the tracker's
    // hysteresis. A voice that far from every allowed note (a narrow note range) is still
    // corrected to the held note.
    const std::int32_t nearer = nearerNoteThanHeld(pitch);
    const float distance = lowLatency != 0 ? kInterimSemitones : kStudioInterimSemitones;
    if (nearer < 0 || !(std::fabs(pitch - targetNote) >= distance)) {
        return -1.0f;
    }
    return static_cast<float>(nearer);
}

bool CorrectionEngine::leavesHeldNote(float pitch) const noexcept {
    // In the live profiles SuperTune's aim leaves the held note only once the voice is
    // kInterimSemitones from it (at a semitone the ends of glides came out worse), and until
    // then the correction pulled a voice gliding to the next note back towards the note it
    // left, by up to 1.5 semitones. When the note decision then followed, the shift swung by
    // as much as 1.8 semitones at once: the short frames shifted for the old aim and for the
    // new one overlap for some 6 ms, heard as two pitches at once and read as neither. So from
    // a semitone away from the held note, while another allowed note is nearer, the correction
    // glides towards none (the voice passes as sung) until the interim aim or the decision
    // takes over; the swing is then at most the distance from the voice to the next note.
    // Studio moves its aim at a semitone already.
    if (lowLatency == 0 || interimNote >= 0.0f || nearerNoteThanHeld(pitch) < 0) {
        return false;
    }
    return std::fabs(pitch - targetNote) >= kLivePassSemitones;
}

bool CorrectionEngine::passesAsSung(float pitch) const noexcept {
    // Natural holds on to its target until a new note has been sung steadily: a change to a
    // note sung off-centre waits for the attack time of its uncertain-change guard (65 to 105
    // ms), and the voice may sit between two notes for longer. Correcting towards the held
    // note meanwhile pulled the voice back to the note it had left. So while another allowed
    // note is nearer to the voice and the voice is more than about half a semitone from the
    // held note, the correction glides towards no correction: the voice passes as sung until
    // the new note is confirmed, and then glides onto it. Once on, the rule holds until the
    // voice comes back within 0.3 semitone of the held note (or the note changes), so that
    // the vibrato of a note sung 40 cents off towards a neighbour a semitone away, which
    // swings across the point half-way between the two, does not switch it on and off.
    // Within a semitone of the held note it engages only while the note decision has a new
    // note waiting for confirmation, or while the voice has not yet arrived on the held note
    // (spent 40 ms nearer to it than to any other note since it became the target; a note
    // taken while the voice glided past it is not arrived at): once the voice has arrived on a
    // note sung that far off, the bottom of its vibrato comes nearer the neighbour without the
    // voice going anywhere, and the held note is then the right aim. A voice a semitone or
    // more away has left the held note.
    if (nearerNoteThanHeld(pitch) < 0) {
        return false;
    }
    const float distance = std::fabs(pitch - targetNote);
    if (passAsSung != 0) {
        return distance > kPassReleaseSemitones;
    }
    return distance > kPassEngageSemitones &&
           (distance >= kLeftNoteSemitones || natural.pendingNote() >= 0 || onTargetSamples < arrivalSamples);
}

void CorrectionEngine::aggressiveOnset() noexcept {
    const float hz = detector.quickPitch();
    if (!(hz > 0.0f) || currentSettings.confidenceThreshold > kOnsetConfidence) {
        return;
    }
    onsetUsed = 1;
    PitchEstimate quick;
    quick.hz = hz;
    quick.midiPitch = 69.0f + 12.0f * std::log2(hz / currentSettings.referenceHz);
    quick.confidence = kOnsetConfidence;
    quick.voiced = 1;
    trackTarget(quick);
    if (hasValidPitch != 0 && targetHeld()) {
        // Correct for up to 40 ms before the first voiced frame arrives.
        onsetHold = 1;
        unvoicedSamples = 0;
        onsetHoldSamples = onsetHoldLength;
    }
}

void CorrectionEngine::applyKeyScale() noexcept {
    const KeyScale ks = makeKeyScale(currentSettings, adoptedKey, adoptedScale);
    const std::uint16_t mask = effectiveMask(ks);
    keyScale = ks;
    keyScale.mask = mask;
    keyScale.custom = 1;
    const std::uint16_t previous = allowedMask;
    allowedMask = mask;
    activePolicy->setScale(keyScale);
    if (mask == previous) {
        return;
    }
    jumpPitch = -1.0f;
    jumpCount = 0;
    interimNote = -1.0f;
    passAsSung = 0;
    detector.setTargetHeld(false);
    if (targetHeld() && !isNoteAllowed(static_cast<std::int32_t>(targetNote), mask)) {
        targetNote = -1.0f;
        hasValidPitch = 0;
        bridging = 0;
        wetHoldSamples = 0;
    }
}

}  // namespace morvaskelde::vudozizudiru
