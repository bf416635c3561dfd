#pragma once

// A reader of the whisper's feedback line that never jumps: when the delay changes it fades
// from the old read position to the new one over 12 ms (a smoothstep), and a change that
// arrives during a fade waits until that fade has ended. Reads are linear.

#include <algorithm>
#include <cmath>

#include "engine/DelayLine.h"
#include "engine/EngineLimits.h"
#include "pitch/PitchLimits.h"

namespace morvaskelde::vudozizudiru {

class WhisperTap {
public:
    static constexpr float kLongestMs = kLongestSyncDelayMs;

    // Forgets the read positions: the next read starts at its delay without a fade. A tap
    // reads one line and keeps the read position it converted for it: reset it when that line
    // is prepared again.
    void reset() noexcept {
        initialised = false;
        fromDelay = 0.0f;
        toDelay = 0.0f;
        fade = 1.0f;
        positionMs = -1.0f;
    }

    // The line read at delayMs less onePeriodMs (the tap reads before this sample is pushed,
    // so one sample less gives the full delay once the push has happened). A non-finite delay
    // keeps the current one; delays are clamped to 0..8000 ms.
    float read(float delayMs, double sampleRate, const DelayLine& line, float onePeriodMs) noexcept {
        if (!std::isfinite(delayMs)) {
            delayMs = initialised ? toDelay : 0.0f;
        }
        delayMs = std::clamp(delayMs, 0.0f, kLongestMs);
        if (!initialised) {
            fromDelay = toDelay = delayMs;
            fade = 1.0f;
            initialised = true;
        }
        if (fade >= 1.0f && std::abs(delayMs - toDelay) > 0.0001f) {
            fromDelay = toDelay;
            toDelay = delayMs;
            fade = 0.0f;
        }
        const float period = std::isfinite(onePeriodMs) ? onePeriodMs : 0.0f;
        // The read position of the current delay, converted again only when that delay moves.
        const float toMs = std::max(toDelay - period, 0.0f);
        if (toMs != positionMs) {
            positionMs = toMs;
            position = line.delaySamples(toMs);
        }
        const float b = line.readAt(position, 1.0f);  // linear, as readLinear(toMs)
        if (fade >= 1.0f) {
            return b;
        }
        const float a = line.readLinear(std::max(fromDelay - period, 0.0f));
        const float h = fade;
        const double rate = std::isfinite(sampleRate) ? std::clamp(sampleRate, kLowestSampleRate, kHighestSampleRate)
                                                      : kFallbackSampleRate;
        const float step = static_cast<float>(1.0 / (0.012 * rate));
        // Ends after exactly round(12 ms x rate) reads, whatever the rounding of the sum.
        fade = h + step >= 1.0f - 0.5f * step ? 1.0f : h + step;
        return a + (b - a) * (3.0f - 2.0f * h) * h * h;
    }

private:
    bool initialised = false;
    float fromDelay = 0.0f;    // ms
    float toDelay = 0.0f;      // ms
    float fade = 1.0f;         // 0..1 through the current fade; 1 when none runs
    float positionMs = -1.0f;  // the delay `position` was converted from (negative: none yet)
    double position = -1.0;
};

}  // namespace morvaskelde::vudozizudiru
