#pragma once

// Fades a module in and out when its switch or its mix changes. Any change of level is a
// straight ramp (8 ms at the chain's settings). Switching on from fully off first holds the
// module silent for a short time (2 ms) and flags the restart, so that the module can clear
// its stale state before it becomes audible.

#include <cstdint>

namespace morvaskelde::vudozizudiru {

class SwitchRamp {
public:
    enum State : std::int32_t { Off = 0, Holding = 1, Ramping = 2, On = 3 };

    // Ramp length max(1, round(rampMs x rate / 1000)) samples, hold length
    // max(0, round(holdMs x rate / 1000)) samples. Ends with reset().
    void prepare(double sampleRate, float rampMs, float holdMs) noexcept;

    // Uninitialised: the next process() jumps straight to its amount. Lengths are kept.
    void reset() noexcept;

    // Requests the level `amount` (clamped to 0..1, non-finite as 0) and returns the gain of
    // this sample.
    float process(float amount) noexcept {
        // Settled (fully off or on, no ramp running) and asked for the level it holds: nothing
        // changes. Most samples of every module take this way.
        if (initialised && rampRemaining == 0 && state != Holding && amount == target) {
            restartedFlag = false;
            return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        }
        return change(amount);
    }

    // True only for the sample in which a ramp up from fully off began.
    bool restarted() const noexcept { return restartedFlag; }
    // Fully off and asked for the level it holds: process(amount) changes nothing, flags no
    // restart and leaves the module off.
    bool settledOff(float amount) const noexcept {
        return initialised && rampRemaining == 0 && state == Off && amount == target;
    }
    // The module must run: the ramp is holding, ramping or on.
    bool active() const noexcept { return state != Off; }

private:
    float change(float amount) noexcept;

    bool initialised = false;
    bool restartedFlag = false;
    std::int32_t rampLength = 384;
    std::int32_t holdLength = 96;
    std::int32_t rampRemaining = 0;
    std::int32_t holdRemaining = 0;
    float value = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    std::int32_t state = Off;
};

}  // namespace morvaskelde::vudozizudiru
