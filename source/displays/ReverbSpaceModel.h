#pragma once

// The time model of the reverb space view: where the two reverbs' pre-delays, early reflections
// and tails lie on one logarithmic time axis, computed from the parameters (and the tempo the
// processor reports), and the axis mapping both ways. Times are seconds.

#include <cstdint>
#include <functional>

namespace morvaskelde::vudozizudiru::gui {

inline constexpr std::uint32_t kReverbEnabledId = 1071;
inline constexpr std::uint32_t kReverbDecayId = 1073;
inline constexpr std::uint32_t kReverbPreDelayId = 1074;  // ms or a tempo division, while synced
inline constexpr std::uint32_t kReverbEarlyCountId = 1075;
inline constexpr std::uint32_t kReverbSizeId = 1078;
inline constexpr std::uint32_t kReverbEarlySpreadId = 1089;
inline constexpr std::uint32_t kReverbAlgorithmId = 1091;
inline constexpr std::uint32_t kReverbEchoTimeId = 1096;
inline constexpr std::uint32_t kFinishReverbEnabledId = 1125;
inline constexpr std::uint32_t kFinishReverbSizeId = 1127;
inline constexpr std::uint32_t kFinishReverbPreDelayId = 1129;
inline constexpr std::uint32_t kFinishReverbAlgorithmId = 1143;
inline constexpr std::uint32_t kReverbSyncId = 1196;
inline constexpr std::uint32_t kReverbFreePreDelayId = 1197;  // ms, while not synced

// The engine's longest pre-delay of reverb A.
inline constexpr double kLongestPreDelaySeconds = 4.0;

// The shape of reverb B's tail per algorithm (index 0..5): TB = base + range * size^exponent.
struct FinishTailShape {
    double base, range, exponent;
};
FinishTailShape finishTailShape(int algorithmIndex);
// The algorithm index of a plain "Finish Reverb Algorithm" value: round(plain) - 1, clamped to 0..5.
int finishAlgorithmIndex(double plain);

// Beats per minute of the tempo telemetry value (907): 1000 x the value clamped to 0..1; 120
// when it is not finite.
double reverbTempo(double telemetry);
// Seconds of a plain "kReverbPreDelay" value: milliseconds when 0 or more, else the tempo
// division -1 .. -7 at the tempo (clamped to 30..400 bpm); at most the engine's 4 s.
double syncedPreDelaySeconds(double plain, double tempo);
// The pre-delay parameter of reverb A that the engine uses: the synced one while "Reverb A Tempo
// Sync" is on, else the free one.
inline std::uint32_t preDelayParameterA(bool synced) {
    return synced ? kReverbPreDelayId : kReverbFreePreDelayId;
}

struct ReverbTimes {
    double tempo = 120.0;
    bool synced = false;
    double preDelayA = 0.0;
    double erEndA = 0.0;
    double tailA = 0.0;
    double preDelayB = 0.0;
    double tailB = 0.0;
    double roomSize = 0.0;  // normalized "Room Size" (1078)
    int algorithmB = 0;     // index 0..5
    double axisMaxSeconds = 5.0;
};
// The times from normalized parameter values (the reader gives the normalized value of an id,
// 907 for the tempo telemetry).
ReverbTimes reverbTimes(const std::function<double(std::uint32_t)>& normalized);

// The axis: x of a time between `left` and `right`, and the time of a fraction 0..1 of the width.
double axisX(double seconds, double axisMaxSeconds, double left, double right);
double axisTime(double fraction, double axisMaxSeconds);

}  // namespace morvaskelde::vudozizudiru::gui
