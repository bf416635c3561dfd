#pragma once

// A stereo bank of peaking filters that colours the unison layers. Three kinds:
//  - Shift: five vocal formants cut where they are and boosted where a formant shift of
//    `current` semitones moves them (ten filters per side);
//  - Throat: three bands that darken or brighten the layers (-1..1);
//  - Vowel: four bands that move the layers between closed and open vowels (-1..1).
// The bank glides to its target in small steps: every 128 samples (shift) or 96 samples
// (throat, vowel) `current` moves by at most 0.28 semitone or 0.035 and the filters are
// redesigned; the filtered signal is blended in by an amount that grows with |current|.

#include <array>
#include <cstdint>

#include "engine/Biquad.h"

namespace morvaskelde::vudozizudiru {

class FormantBank {
public:
    enum class Kind { Shift, Throat, Vowel };

    // Takes the rate and kind; ends with reset().
    void prepare(double sampleRate, Kind kind) noexcept;

    // Neutral: target, current and amount 0, filter states cleared and designed for the
    // neutral position; the next sample updates first.
    void reset() noexcept;

    // Clears the filter states only (position and target are kept).
    void clearStates() noexcept;

    // Target position: semitones clamped to -12..12 for the shift bank, -1..1 otherwise.
    // A non-finite target counts as 0.
    void setTarget(float target) noexcept;

    // One stereo sample in place.
    void process(float& left, float& right) noexcept;

private:
    static constexpr std::size_t kMaxFilters = 10;

    void update() noexcept;
    void design() noexcept;
    // Every filter of the bank is flat (a peaking band at 0 dB) and silent.
    bool quiet() const noexcept;

    Kind kind = Kind::Shift;
    double sampleRate = 48000.0;
    float target = 0.0f;
    float current = 0.0f;
    float amount = 0.0f;
    float designedFor = 0.0f;
    std::int32_t countdown = 0;
    bool resting = false;                                      // neutral (amount 0) with every filter flat and silent
    std::array<std::array<Biquad, kMaxFilters>, 2> filters{};  // per side, in processing order
};

}  // namespace morvaskelde::vudozizudiru
