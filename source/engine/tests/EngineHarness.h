#pragma once

// Driving DspEngine in tests: snapshots built from plain values, signals run sample by sample,
// and the parameter ids the engine tests use.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "SignalProbe.h"
#include "engine/DspEngine.h"
#include "frame/registry/ParameterIds.h"

namespace morvaskelde::vudozizudiru::engine_test {

inline constexpr std::uint32_t kBypass = kBypassId;
inline constexpr std::uint32_t kInputGain = kInputGainId;
inline constexpr std::uint32_t kOutputGain = kOutputGainId;
inline constexpr std::uint32_t kDryWet = kDryWetId;
inline constexpr std::uint32_t kOutputLeftGain = kOutputLeftGainId;
inline constexpr std::uint32_t kOutputRightGain = kOutputRightGainId;
inline constexpr std::uint32_t kOutputChannelMode = kOutputChannelModeId;
inline constexpr std::uint32_t kTunePlacement = kTunePlacementId;
inline constexpr std::uint32_t kLatencyProfile = kLatencyProfileId;
inline constexpr std::uint32_t kTuneEnabled = 20;
inline constexpr std::uint32_t kTuneDepth = 22;
inline constexpr std::uint32_t kTuneKey = 32;
inline constexpr std::uint32_t kTunedLevel = 60;
inline constexpr std::uint32_t kOriginalLevel = 61;
inline constexpr std::uint32_t kUpperOctave = 62;
inline constexpr std::uint32_t kLowerOctave = 63;
inline constexpr std::uint32_t kReverbDecay = 1073;
inline constexpr std::uint32_t kMonoSafe = 1035;
inline constexpr std::uint32_t kPhaseGuard = 1036;

using PlainValues = std::initializer_list<std::pair<std::uint32_t, double>>;

// The registry defaults.
inline ParameterSnapshot defaults() {
    ParameterSnapshot values{};
    fillDefaultSnapshot(values);
    return values;
}

// Registry defaults with some plain values replaced.
inline ParameterSnapshot defaultsWith(PlainValues plain) {
    ParameterSnapshot values = defaults();
    for (const auto& [id, value] : plain)
        values[parameterRow(id)] = plainToNormalized(id, value);
    return values;
}

// Defaults with the two stereo guards of the output stage off, which keeps the output stage
// transparent for tests of levels and channels, and some plain values replaced.
inline ParameterSnapshot transparentWith(PlainValues plain) {
    ParameterSnapshot values = defaultsWith({{kMonoSafe, 0.0}, {kPhaseGuard, 0.0}});
    for (const auto& [id, value] : plain)
        values[parameterRow(id)] = plainToNormalized(id, value);
    return values;
}

inline void setPlain(ParameterSnapshot& values, std::uint32_t id, double plain) {
    values[parameterRow(id)] = plainToNormalized(id, plain);
}

using probe::Stereo;

// Runs every sample of `in` through the engine, with no side chain.
inline Stereo run(DspEngine& engine, const Stereo& in) {
    Stereo out(in.size());
    for (std::size_t i = 0; i < in.size(); ++i)
        engine.processSample(in.left[i], in.right[i], 0.0f, 0.0f, false, out.left[i], out.right[i]);
    return out;
}

// A prepared engine on the heap (the engine holds the analyser's rings).
inline std::unique_ptr<DspEngine> preparedEngine(double rate, const ParameterSnapshot& values,
                                                 std::uint64_t block = 512) {
    auto engine = std::make_unique<DspEngine>();
    if (!engine->prepare(rate, block, values))
        return nullptr;
    return engine;
}

}  // namespace morvaskelde::vudozizudiru::engine_test
