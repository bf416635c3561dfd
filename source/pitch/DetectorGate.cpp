/*
 * Holds a mean-square envelope of the detector signal and opens or closes a gate on it with
 * hysteresis. prepare fixes the rate and the envelope coefficients, setParams turns thresholds and
 * times into power values and sample counts, and process updates the envelope on every sample
 * before running the open/closed state machine. Both calls refresh the sample counts, so either
 * order works.
 */
#include "pitch/DetectorGate.h"

#include "pitch/PitchLimits.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {
namespace {

// 10^(-6/10): the close threshold lies 6 dB below the open threshold.
constexpr double kCloseRatio = 0.251188643150958;

// A non-finite value takes the fallback; anything else is clamped.
double cleanMs(float ms, float lo, float hi, float fallback) {
    return std::isfinite(ms) ? std::clamp(ms, lo, hi) : fallback;
}

}  // namespace

void DetectorGate::prepare(double rate) {
    if (!std::isfinite(rate)) {
        rate = kFallbackSampleRate;
    }
    sampleRate = std::clamp(rate, kLowestSampleRate, kHighestSampleRate);
    // One-pole coefficient 1 - exp(-1/(tau * rate)): at 48000 Hz the 2 ms attack spans 96 samples,
    // giving about 0.0104.
    attackCoef = 1.0 - std::exp(-1.0 / (0.002 * sampleRate));
    releaseCoef = 1.0 - std::exp(-1.0 / (0.02 * sampleRate));
    updateSampleCounts();
    reset();
}

void DetectorGate::updateSampleCounts() {
    // Rounds up, so 3 ms at 44100 Hz (132.3 samples) becomes 133.
    const auto samples = [this](double ms) { return static_cast<std::uint64_t>(std::ceil(ms * sampleRate / 1000.0)); };
    attackSamples = samples(attackMs);
    holdSamples = samples(holdMs);
    releaseSamples = samples(releaseMs);
}

void DetectorGate::setParams(std::uint8_t enable, float thresholdDb, float attack, float hold, float release) {
    const double db = std::isfinite(thresholdDb) ? std::clamp(thresholdDb, -90.0f, -6.0f) : -48.0;
    // The thresholds compare against mean power, so dB/10: -48 dB gives about 1.58e-5.
    openThreshold = std::pow(10.0, db / 10.0);
    closeThreshold = openThreshold * kCloseRatio;
    attackMs = cleanMs(attack, 0.0f, 100.0f, 0.0f);
    holdMs = cleanMs(hold, 0.0f, 500.0f, 0.0f);
    releaseMs = cleanMs(release, 5.0f, 500.0f, 5.0f);
    updateSampleCounts();

    const std::uint8_t on = enable != 0 ? 1 : 0;
    // Only a change of the switch restarts the counters, so resending the same settings leaves the
    // gate's state alone.
    if (on != gateEnabled) {
        gateEnabled = on;
        attackCount = 0;
        releaseCount = 0;
        open = on != 0 ? 0 : 1;
        if (on != 0) {
            power = 0.0;
        }
    }
}

bool DetectorGate::process(float x) {
    const double a = std::isfinite(x) ? static_cast<double>(x) : 0.0;
    const double a2 = a * a;
    power += (a2 - power) * (power < a2 ? attackCoef : releaseCoef);

    // The envelope keeps updating while the gate is off, so levelDb stays current.
    if (gateEnabled == 0) {
        attackCount = 0;
        releaseCount = 0;
        open = 1;
        return true;
    }

    if (open != 0) {
        attackCount = 0;
        if (power >= closeThreshold) {
            releaseCount = 0;
        } else {
            // Any sample back at or above the close threshold restarts this count: 80 ms hold plus
            // 100 ms release at 48 kHz needs 8640 quiet samples in a row.
            const std::uint64_t closeAfter = holdSamples + releaseSamples;
            if (releaseCount < closeAfter) {
                ++releaseCount;
            }
            if (releaseCount >= closeAfter) {
                open = 0;
            }
        }
    } else {
        releaseCount = 0;
        if (power < openThreshold) {
            attackCount = 0;
        } else {
            // With attackSamples 0 the gate opens on the first loud sample.
            if (attackCount < attackSamples) {
                ++attackCount;
            }
            if (attackCount >= attackSamples) {
                open = 1;
            }
        }
    }
    return open != 0;
}

void DetectorGate::reset() {
    power = 0.0;
    attackCount = 0;
    releaseCount = 0;
    open = gateEnabled != 0 ? 0 : 1;
}

float DetectorGate::levelDb() const {
    // The floor keeps log10 off zero.
    const double db = 10.0 * std::log10(std::max(power, 1e-12));
    return static_cast<float>(std::clamp(db, -90.0, 6.0));
}

}  // namespace morvaskelde::vudozizudiru
