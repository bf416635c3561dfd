#pragma once

// Turns a stream of frame pitches into a held note: the nearest allowed note must beat the
// held one by a hysteresis margin, be confirmed by consecutive frames, and persist for the
// attack time before it is taken.

#include "pitch/CorrectionRecords.h"

#include <cstdint>

namespace morvaskelde::vudozizudiru {

// The note n in low..high whose pitch class is in mask and whose distance to pitch is the
// smallest; the lower note wins a tie. -1 when pitch is not finite, the range is invalid
// (low < 0, high > 127, high < low) or no note qualifies.
std::int32_t nearestNoteInRange(float pitch, std::uint16_t mask, std::int32_t low, std::int32_t high);

// The nearest allowed note within an octave either side of pitch (clamped to 0..127), lower
// note on ties; -1 when pitch is not finite, the mask is empty or no note qualifies.
std::int32_t nearestAllowedNote(float pitch, std::uint16_t mask);

class NoteTracker {
public:
    static constexpr std::uint32_t kMaxCandidateCount = 1000000;

    // One frame: its MIDI pitch and confidence, the allowed notes, the settings (confidence
    // threshold, glue, note range, attack times, aggressive onset), the frame's sample position
    // and the sample rate. Returns the held note (-1 for none).
    std::int32_t update(float pitch, float confidence, std::uint16_t mask, const CorrectionSettings& s,
                        std::uint64_t position, double sampleRate);

    void reset();
    // Forgets the note awaiting confirmation; the held note stays.
    void clearCandidate();

    std::int32_t held() const { return heldNote; }
    std::int32_t candidate() const { return candidateNote; }

private:
    std::int32_t heldNote = -1;
    std::int32_t candidateNote = -1;
    std::uint32_t candidateCount = 0;
    std::uint64_t candidateStart = 0;
    std::uint64_t lastUpdate = 0;
    float lastPitch = 0.0f;
};

}  // namespace morvaskelde::vudozizudiru
