#pragma once

// The modulation oscillator of the reverbs' delay lines: a parabolic sine that is either
// evaluated every sample or, in the low-CPU mode, every 8 samples with straight lines between.

#include <cstdint>

#include "engine/DspMath.h"

namespace morvaskelde::vudozizudiru {

class ReverbModLfo {
public:
    // Forgets the interpolation segment; the next call evaluates the sine afresh.
    void reset() noexcept {
        value = 0.0f;
        step = 0.0f;
        countdown = 0;
    }

    // phase and offset in cycles, rate in cycles per sample. Without interpolation returns
    // parabolicSine(phase + offset). With interpolation the sine is evaluated at the start of
    // each 8-sample segment, together with its value 8 samples ahead, and the segment is
    // walked linearly.
    float process(float phase, float rate, float offset, bool interpolate) noexcept {
        if (!interpolate) {
            countdown = 0;
            return parabolicSine(phase + offset);
        }
        if (countdown == 0) {
            value = parabolicSine(phase + offset);
            step = (parabolicSine(8.0f * rate + phase + offset) - value) / 8.0f;
            countdown = 8;
        }
        const float result = value;
        --countdown;
        value += step;
        return result;
    }

private:
    float value = 0.0f;
    float step = 0.0f;
    std::int32_t countdown = 0;
};

}  // namespace morvaskelde::vudozizudiru
