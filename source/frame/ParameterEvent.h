#pragma once

// One parameter point of a block, as the process loop applies it at its sample.

#include <cstdint>

namespace morvaskelde::vudozizudiru {

// Only points that passed the process loop's checks become events: a known parameter, a sample
// inside the block and a finite value.
struct ParameterEvent {
    std::int32_t sampleOffset = 0;
    std::uint32_t row = 0;      // the parameter's registry row
    std::uint32_t arrival = 0;  // order of acceptance within the block, unique
    double value = 0.0;         // normalized, already clamped to [0, 1]
};

// Earlier sample first; at the same sample, the point that arrived first. A strict total order,
// as arrival numbers are unique.
constexpr bool eventPrecedes(const ParameterEvent& a, const ParameterEvent& b) noexcept {
    return a.sampleOffset < b.sampleOffset || (a.sampleOffset == b.sampleOffset && a.arrival < b.arrival);
}

}  // namespace morvaskelde::vudozizudiru
