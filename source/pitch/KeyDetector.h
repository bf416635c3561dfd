#pragma once

// Estimates the key of a song from the notes a singer holds: a decaying pitch-class histogram
// of confident, well-centred frames, scored against the 12 major and 12 natural-minor keys. A
// key is reported once the same key has won three decisions in a row with a clear margin.

#include <array>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

class KeyDetector {
public:
    static constexpr std::uint8_t kModeMajor = 1;
    static constexpr std::uint8_t kModeMinor = 2;

    // Adds one frame: its MIDI pitch, its confidence, and the seconds since the previous frame
    // (counted up to 0.05 s). Frames that are not finite, not confident (below 0.86), outside
    // 0..127 or more than 0.36 semitone off a note are ignored.
    void update(float midiPitch, float confidence, float seconds);
    void reset();

    bool hasDecision() const { return decided != 0; }
    std::uint8_t key() const { return detectedKey; }    // tonic 0 = C .. 11 = B
    std::uint8_t mode() const { return detectedMode; }  // kModeMajor or kModeMinor (0 before a decision)

private:
    void decide();

    std::array<float, 12> histogram{};
    float total = 0.0f;
    std::uint8_t detectedKey = 0;
    std::uint8_t detectedMode = 0;
    std::int32_t candidate = -1;  // 0..11 major, 12..23 minor
    std::int32_t candidateCount = 0;
    std::uint8_t decided = 0;
};

}  // namespace morvaskelde::vudozizudiru
