#pragma once

// One parameter point of a block, as the process loop applies it at its sample.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru {

struct ParameterEvent {
    std::int32_t sampleOffset = 0;
    std::uint32_t id = 0;
    std::uint32_t arrival = 0;  // order of acceptance within the block, unique
    double value = 0.0;         // normalized, already clamped to [0, 1]
};

// Earlier sample first; at the same sample, the point that arrived first. A strict total order,
// as arrival numbers are unique.
constexpr bool eventPrecedes(const ParameterEvent& a, const ParameterEvent& b) noexcept {
    return a.sampleOffset < b.sampleOffset || (a.sampleOffset == b.sampleOffset && a.arrival < b.arrival);
}

// Sets the id's row of `values` to `value` clamped to [0, 1]. False, with nothing changed, for an
// id without a registry row or a value that is not finite.
inline bool applyParameterEvent(ParameterSnapshot& values, std::uint32_t id, double value) noexcept {
    const std::uint64_t row = parameterRow(id);
    if (row >= kParameterCount || !std::isfinite(value))
        return false;
    values[row] = std::clamp(value, 0.0, 1.0);
    return true;
}

} // namespace morvaskelde::vudozizudiru
