#pragma once

// Turning a parameter snapshot into the engine's plain values, row by row. The engine keeps the
// snapshot it applied last; applyChangedRows() converts only the rows that differ from it and
// reports which derived records are due: the effect chain's settings, the correction record
// with the tune mix. The gain targets it writes directly. Audio thread: nothing here allocates,
// locks or throws.

#include "engine/DspMath.h"
#include "engine/EngineSettings.h"
#include "frame/registry/ParameterRegistry.h"

#include <cstdint>

namespace morvaskelde::vudozizudiru {

// Where the value of a parameter goes.
enum class ParameterTarget : std::uint8_t {
    Nothing,     // no part of the engine: the latency profile (read at prepare), the hidden
                 // Micro/Clone filter rows 1044..1049 and 1320..1324, unknown ids
    Settings,    // a field of EngineSettings (generic rows 1000..1252, Q values 1300..1319,
                 // whisper motion 1330..1332)
    Correction,  // the correction record and the tune mix (20..44, 50..54, 60..63)
    Gain,        // a gain target: bypass, input, output, dry/wet, left and right gain (1..6)
    Routing,     // a routing request: channel mode (7) and tune placement (8)
};
ParameterTarget parameterTargetOf(std::uint32_t id) noexcept;

// The targets of the engine's six smoothed gains, in the engine's order.
struct GainTargets {
    float input = 1.0f;   // 10^(kInputGain / 20)
    float output = 1.0f;  // 10^(kOutputGain / 20)
    float left = 1.0f;    // 10^(kOutputLeftGain / 20)
    float right = 1.0f;   // 10^(kOutputRightGain / 20)
    float dryWet = 1.0f;  // kDryWet / 100
    float bypass = 1.0f;  // 0 while "kBypass" is on, else 1

    friend bool operator==(const GainTargets&, const GainTargets&) = default;
};

// Writes the target that a gain parameter's plain value sets; other ids change nothing.
void setGainTarget(GainTargets& gains, std::uint32_t id, double plainValue) noexcept;
// All six targets of a snapshot.
GainTargets gainTargetsFrom(const ParameterSnapshot& values) noexcept;

// The requested channel mode and tune placement: the plain values truncated.
struct RoutingRequest {
    std::int32_t channelMode = 0;  // 0 "Stereo", 1 "Swap L-R", 2 "Mono", 3 "Mid-Side"
    std::int32_t placement = 1;    // 0 "Before input EQ/comp", 1 "After input EQ/comp"

    friend bool operator==(const RoutingRequest&, const RoutingRequest&) = default;
};
RoutingRequest routingRequestFrom(const ParameterSnapshot& values) noexcept;

// What applyChangedRows found changed.
struct AppliedChanges {
    bool settings = false;    // EngineSettings was written: the effect chain must re-derive
    bool correction = false;  // a correction parameter changed: rebuild the record and tune mix

    friend bool operator==(const AppliedChanges&, const AppliedChanges&) = default;
};

// Converts the normalized value of the row with this id and writes it where it goes: a
// settings field (generic rows through setEngineParameter, the Q and whisper motion rows through
// setDirectEngineParameter) or a gain target (setGainTarget). Returns the row's target; what a
// correction or routing row asks for is left to the caller.
ParameterTarget applyRow(std::uint32_t id, double normalized, EngineSettings& settings, GainTargets& gains) noexcept;

// Converts every row of `values` that differs from the same row of `applied` (a NaN on either
// side counts as a difference), or every row when `applied` is null (the first application
// after a prepare, which also reports both records due), each with applyRow. The routing rows
// and the rows that reach nothing change nothing here: the engine reads the routing request of
// every snapshot with routingRequestFrom.
AppliedChanges applyChangedRows(const ParameterSnapshot& values, const ParameterSnapshot* applied,
                                EngineSettings& settings, GainTargets& gains) noexcept;

}  // namespace morvaskelde::vudozizudiru
