#pragma once

// Ids of the parameters that code addresses by name rather than by walking the registry table:
// the master gains and routing, which the engine applies directly, the latency profile, which
// takes effect only at prepare and travels in the profile message, and the two thresholds of
// the tuner's fresh-voiced rule. ParameterTable.cpp checks each against its row's symbol.

#include <cstdint>

namespace morvaskelde::vudozizudiru {

inline constexpr std::uint32_t kBypassId = 1;
inline constexpr std::uint32_t kInputGainId = 2;
inline constexpr std::uint32_t kOutputGainId = 3;
inline constexpr std::uint32_t kDryWetId = 4;
inline constexpr std::uint32_t kOutputLeftGainId = 5;
inline constexpr std::uint32_t kOutputRightGainId = 6;
inline constexpr std::uint32_t kOutputChannelModeId = 7;
inline constexpr std::uint32_t kTunePlacementId = 8;
inline constexpr std::uint32_t kLatencyProfileId = 9;
inline constexpr std::uint32_t kTuneConfidenceId = 25;
inline constexpr std::uint32_t kGateThresholdId = 51;

}  // namespace morvaskelde::vudozizudiru
