/*
 * Works out where each reverb's parts lie in time and places times on a logarithmic axis.
 * reverbTimes reads every value through the given reader. It resolves the tempo first, because A's
 * synced pre-delay depends on it. It then builds A's pre-delay, early-reflection end and tail,
 * then B's pre-delay and a tail shaped by B's algorithm, and last an axis long enough for both.
 * axisX and axisTime are inverses of each other.
 */
#include "displays/ReverbSpaceModel.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "frame/TelemetryParameter.h"
#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru::gui {

namespace {

// Indexed by finishAlgorithmIndex; row 0 at size 0.5 gives 5 + 22 × 0.5^1.28 ≈ 14.1 s.
constexpr std::array<FinishTailShape, 6> kFinishTails = {{
    {5.0, 22.0, 1.28},
    {4.0, 18.0, 1.36},
    {7.0, 25.0, 1.52},
    {5.5, 24.0, 1.3},
    {3.2, 15.5, 1.38},
    {1.8, 8.5, 1.22},
}};

// The axis is logarithmic above this time constant.
constexpr double kAxisKnee = 0.06;

double finiteOr(double v, double fallback) {
    return std::isfinite(v) ? v : fallback;
}

}  // namespace

FinishTailShape finishTailShape(int index) {
    return kFinishTails[static_cast<std::size_t>(std::clamp(index, 0, 5))];
}

// A non-finite value counts as 1; e.g. 3.4 rounds to 3 and gives index 2.
int finishAlgorithmIndex(double plain) {
    return static_cast<int>(std::clamp(std::round(finiteOr(plain, 1.0)) - 1.0, 0.0, 5.0));
}

double reverbTempo(double telemetry) {
    if (!std::isfinite(telemetry))
        return 120.0;
    return 1000.0 * std::clamp(telemetry, 0.0, 1.0);
}

double syncedPreDelaySeconds(double plain, double tempo) {
    if (!std::isfinite(plain))
        return 0.0;
    if (plain >= 0.0)
        return std::min(plain / 1000.0, kLongestPreDelaySeconds);
    // -1 gives d 0; d 0..5 give 2^(d-4) beats (1/16 up to 2) and d 6 gives 4. E.g. -3 at 120 bpm:
    // d 2, 0.25 × 0.5 s = 0.125 s.
    const int d = static_cast<int>(std::clamp(std::round(-plain) - 1.0, 0.0, 6.0));
    const double multiple = d == 6 ? 4.0 : std::pow(2.0, d - 4);
    const double seconds = 60.0 / std::clamp(finiteOr(tempo, 120.0), 30.0, 400.0) * multiple;
    return std::min(seconds, kLongestPreDelaySeconds);
}

ReverbTimes reverbTimes(const std::function<double(std::uint32_t)>& normalized) {
    const auto plain = [&](std::uint32_t id) { return normalizedToPlain(id, normalized(id)); };
    ReverbTimes t;
    t.tempo = reverbTempo(normalized(kTelemetryReverbTempo));
    t.synced = normalized(kReverbSyncId) >= 0.5;
    t.preDelayA = t.synced ? syncedPreDelaySeconds(plain(kReverbPreDelayId), t.tempo)
                           : std::clamp(plain(kReverbFreePreDelayId) / 1000.0, 0.0, kLongestPreDelaySeconds);
    t.preDelayB = plain(kFinishReverbPreDelayId) / 1000.0;
    t.roomSize = normalized(kReverbSizeId);
    t.erEndA = t.preDelayA + 0.025 + normalized(kReverbEarlySpreadId) * (0.144 + 0.555 * t.roomSize);
    t.tailA = plain(kReverbDecayId);
    t.algorithmB = finishAlgorithmIndex(plain(kFinishReverbAlgorithmId));
    const FinishTailShape shape = finishTailShape(t.algorithmB);
    t.tailB =
        shape.base + shape.range * std::pow(std::clamp(normalized(kFinishReverbSizeId), 0.0, 1.0), shape.exponent);
    // At least 5 s, and otherwise 1 s past the later of the two tails' ends.
    t.axisMaxSeconds = std::max({5.0, t.preDelayA + t.tailA + 1.0, t.preDelayB + t.tailB + 1.0});
    return t;
}

double axisX(double seconds, double axisMaxSeconds, double left, double right) {
    const double t = std::max(finiteOr(seconds, 0.0), 0.0);
    // Negative or non-finite times sit at `left`. With a 5 s axis, 0.06 s lands at ln 2 / ln 84.3
    // ≈ 0.16 of the width.
    return left + (right - left) * std::log(1.0 + t / kAxisKnee) / std::log(1.0 + axisMaxSeconds / kAxisKnee);
}

double axisTime(double fraction, double axisMaxSeconds) {
    const double f = std::clamp(finiteOr(fraction, 0.0), 0.0, 1.0);
    return std::max(0.0, kAxisKnee * (std::exp(f * std::log(1.0 + axisMaxSeconds / kAxisKnee)) - 1.0));
}

}  // namespace morvaskelde::vudozizudiru::gui
