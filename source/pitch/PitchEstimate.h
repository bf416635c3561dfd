#pragma once

#include <cstdint>

namespace morvaskelde::vudozizudiru {

// One completed detector frame.
struct PitchEstimate {
    float hz = 0.0f;              // fundamental (also filled on an octave-held frame); 0 when none
    float midiPitch = 0.0f;       // 69 + 12 log2(hz / reference); 0 when none
    float confidence = 0.0f;      // 0..1
    float rms = 0.0f;             // RMS of the analysed 8 kHz signal
    std::uint8_t voiced = 0;      // the frame has an accepted pitch
    std::uint8_t transient = 0;   // rejected because of an onset or a click
    std::uint8_t octaveHold = 0;  // about an octave from the tracked pitch, awaiting confirmation
    std::uint8_t heldOver = 0;    // repeats the last good pitch without a fresh detection
};

}  // namespace morvaskelde::vudozizudiru
