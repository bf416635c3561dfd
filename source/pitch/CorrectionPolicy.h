#pragma once

// The two correction characters. Natural follows the voice with a smoothed display pitch and
// takes a new note only after it has been sung steadily (through its own NoteTracker);
// SuperTune snaps to the nearest allowed note. The correction unit owns one of each and calls
// the one its mode selects once per detector frame.

#include "pitch/CorrectionRecords.h"
#include "pitch/NoteTracker.h"
#include "pitch/PitchEstimate.h"
#include "pitch/ScaleMasks.h"

#include <cstdint>

namespace morvaskelde::vudozizudiru {

// One decision.
struct PolicyResult {
    float displayPitch = 0.0f;  // MIDI pitch to show and to correct from
    float targetNote = -1.0f;   // -1 for none
    std::uint8_t hasTarget = 0;
    std::uint8_t changed = 0;     // the target differs from the previous one
    std::uint8_t octaveHold = 0;  // copy of the frame's flag
};

// What the unit hands a policy for one frame.
struct PolicyInput {
    PitchEstimate estimate{};
    KeyScale keyScale{};
    CorrectionSettings settings{};
    float characterSmoothed = 0.0f;
    float glueSmoothed = 0.0f;
    std::uint64_t elapsedSamples = 0;  // since the previous decision
    double sampleRate = 48000.0;
    float displayPitch = 0.0f;
    float targetNote = -1.0f;
    std::uint64_t clock = 0;  // the unit's sample clock
};

namespace devodovaravoz {

class CorrectionPolicy {
public:
    virtual ~CorrectionPolicy() = default;
    virtual void reset() = 0;
    // Adopts a new scale; returns the effective mask now in force.
    virtual std::uint16_t setScale(const KeyScale& ks) = 0;
    virtual PolicyResult& process(PolicyResult& out, const PolicyInput& in) = 0;
    // The held target, -1 for none.
    virtual float targetNote() const = 0;

protected:
    CorrectionPolicy() = default;
    CorrectionPolicy(const CorrectionPolicy&) = default;
    CorrectionPolicy& operator=(const CorrectionPolicy&) = default;
};

class NaturalCorrectionPolicy final : public CorrectionPolicy {
public:
    void reset() override;
    std::uint16_t setScale(const KeyScale& ks) override;
    PolicyResult& process(PolicyResult& out, const PolicyInput& in) override;
    float targetNote() const override { return static_cast<float>(target); }
    // The note waiting to be confirmed as the new target, -1 for none.
    std::int32_t pendingNote() const { return tracker.candidate(); }

private:
    KeyScale scale{};
    NoteTracker tracker{};
    std::uint64_t clock = 0;
    float displayPitch = 0.0f;
    std::int32_t target = -1;
    std::uint8_t displayValid = 0;
};

class SuperTuneCorrectionPolicy final : public CorrectionPolicy {
public:
    void reset() override;
    std::uint16_t setScale(const KeyScale& ks) override;
    PolicyResult& process(PolicyResult& out, const PolicyInput& in) override;
    float targetNote() const override { return static_cast<float>(target); }

private:
    float displayPitch = 0.0f;
    std::int32_t target = -1;
};

}  // namespace devodovaravoz
}  // namespace morvaskelde::vudozizudiru
