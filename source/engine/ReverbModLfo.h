#pragma once

// The modulation oscillator of the reverbs' delay lines: a parabolic sine that is either
// evaluated every sample or, in the low-CPU mode, every 8 samples with straight lines between.

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/DspMath.h"
#include "engine/ReverbLanes.h"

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

// One sample of a reverb's line oscillators: each line's phase advances by its rate (wrapping
// below 1) and m receives its modulation. In the low-CPU mode (stepwise) each line's oscillator
// runs its 8-sample segments; otherwise the sine is evaluated four lines at a time, and the
// segments are forgotten when the mode is left. Lines come in multiples of four, rows aligned.
template <std::size_t N>
inline void runLineOscillators(std::array<float, N>& phase, const std::array<float, N>& rate,
                               const std::array<float, N>& offset, std::array<ReverbModLfo, N>& lfo, bool& stepped,
                               bool stepwise, std::array<float, N>& m) noexcept {
    static_assert(N % 4 == 0);
    if (stepwise) {
        stepped = true;
        for (std::size_t j = 0; j < N; ++j) {
            phase[j] += rate[j];
            if (phase[j] >= 1.0f) {
                phase[j] -= 1.0f;
            }
            m[j] = lfo[j].process(phase[j], rate[j], offset[j], true);
        }
        return;
    }
    if (stepped) {
        for (auto& l : lfo) {
            l.reset();
        }
        stepped = false;
    }
    for (std::size_t j = 0; j < N; j += 4) {
        const lanes::F4 p = lanes::advancePhase(lanes::load(&phase[j]), lanes::load(&rate[j]));
        lanes::store(&phase[j], p);
        lanes::store(&m[j], lanes::parabolicSine(_mm_add_ps(p, lanes::load(&offset[j]))));
    }
}

}  // namespace morvaskelde::vudozizudiru
