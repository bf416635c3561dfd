#pragma once

// A short room impression: eight taps of two delay lines (per side three early and one late
// tap of its own line, crossing over to the other side), an early/late balance, a damping
// low-pass, a width control and a soft limit. The twenty ambience algorithms differ only in
// where the taps fall. Its input is the dry voice or the sum of the doubling and whisper
// voices, chosen (with an 8 ms crossfade) by the "wet in" switch.

#include <array>

#include <cstddef>
#include <cstdint>

#include "engine/ReverbLine.h"

namespace morvaskelde::vudozizudiru {

// The ambience's parameters as plain values (fractions for percentages).
struct AmbienceSettings {
    float preDelayMs = 0.0f;  // kAmbiencePreDelay, 0..60
    float delayMs = 24.0f;    // kAmbienceDelay, 1..120
    int algorithm = 1;        // kAmbienceAlgorithm, 1..20
    float deep = 0.25f;       // kAmbienceDeep: weight of the two late taps
    float damping = 0.0f;     // kAmbienceDamping
    float crossfeed = 1.0f;   // kAmbienceCrossfeed: weight of the taps taken from the other side
    float balance = 0.5f;     // kAmbienceErBalance: 0 early taps only, 1 late taps only
    float width = 1.0f;       // kAmbienceWidth, 0 (mono) .. 2
    float levelLeft = 1.0f;   // kAmbienceLevelL, 0..1.5
    float levelRight = 1.0f;  // kAmbienceLevelR, 0..1.5
    float gainDb = 0.0f;      // kAmbienceGain, -24..18
    bool wetIn = false;       // kAmbienceWetIn: feed the voices instead of the dry voice

    friend bool operator==(const AmbienceSettings&, const AmbienceSettings&) = default;
};

class Ambience {
public:
    static constexpr double kLineMs = 260.0;
    static constexpr float kLongestTapMs = 258.0f;

    // Sizes the two lines (260 ms) and derives the taps; ends with reset().
    void prepare(double sampleRate);

    // New settings (each clamped to its range): tap delays, damping and levels. A changed tap
    // moves its read position at once; audio state is kept.
    void configure(const AmbienceSettings& settings) noexcept;

    // restart() and the input choice unset: the next sample starts at the switch's value.
    void reset() noexcept;

    // Empties both lines and the damping states (the chain calls this when the module's
    // switch ramp restarts it from silence).
    void restart() noexcept;

    // One sample: the dry voice pair, the sum of the voices, and the chain's quality glide
    // (1 reads the taps cubic, 0 linear). The output includes the ambience gain.
    void process(float dryLeft, float dryRight, float voicesLeft, float voicesRight, float quality, float& outLeft,
                 float& outRight) noexcept;
    // process over n samples, the same bit for bit: sample i reads dryLeft[i] .. quality[i] and
    // writes outLeft[i] and outRight[i] (the outputs may be the voices' arrays). Where the rate
    // is a whole number of samples per ms, every tap reaches back at least five samples into
    // the written history and four samples read in one mode, their taps are read for the four
    // at once (ReverbLine::readTapAhead) after the first one's input is pushed.
    void processRun(const float* dryLeft, const float* dryRight, const float* voicesLeft, const float* voicesRight,
                    const float* quality, float* outLeft, float* outRight, std::size_t n) noexcept;

private:
    void deriveTaps() noexcept;
    // The clamped input pushed into both lines, after a step of the "wet in" glide.
    void pushInput(float dryLeft, float dryRight, float voicesLeft, float voicesRight) noexcept;
    // Everything after the eight tap reads (t1..t8 in order).
    void finish(const float* reads, float& outLeft, float& outRight) noexcept;
    // finish for four samples from their reads ahead (reads[tap][sample]).
    void finishFour(const std::array<std::array<float, 4>, 8>& reads, float* outLeft, float* outRight) noexcept;
    // True when the next four samples' taps can be read ahead.
    bool canReadAhead() const noexcept;

    AmbienceSettings settings;
    double sampleRate = 48000.0;
    std::array<ReverbLine, 2> line;
    std::array<float, 8> taps{};  // ms, t1..t8
    // Where they fall in the line (ReverbLine::tap without the delay in samples, which the
    // single reads take from taps[i] as every read converts it): age and fraction.
    struct TapPlace {
        std::int32_t back = 0;
        float t = 0.0f;
    };
    std::array<TapPlace, 8> tapPlace{};
    ReverbLine::Tap tapAt(std::size_t i) const noexcept {
        ReverbLine::Tap k;
        k.back = tapPlace[i].back;
        k.t = tapPlace[i].t;
        return k;
    }
    float spreadS = 0.0f;
    float spreadU = 0.0f;
    float dampingCoefficient = 1.0f;
    float gain = 1.0f;
    std::array<float, 2> state{};
    float wetIn = -1.0f;  // glide of the "wet in" switch; negative: unset
    float wetInGlide = 0.0f;
};

}  // namespace morvaskelde::vudozizudiru
