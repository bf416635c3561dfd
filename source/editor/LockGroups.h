#pragma once

// Lock groups: every registry parameter that a workspace card edits belongs to one of 29 groups
// (0..28). The randomiser draws values group by group, and the lock mask (one bit per group)
// keeps locked groups out of it. The group numbers follow the workspace modules: group m holds
// the parameters of module m, except the reverb module 14, which spreads over groups 23 to 28.

#include <cstdint>

namespace morvaskelde::vudozizudiru::gui {

inline constexpr std::int32_t kLockGroupCount = 29;
// Every lock group's bit.
inline constexpr std::uint32_t kAllLockGroups = 0x1FFFFFFF;

// The lock group of a registry parameter, -1 for an id outside every group: the bypass (1), the
// scale (33), the hidden voice-EQ rows (1044..1049, 1320..1324), telemetry and unknown ids.
std::int32_t lockGroupOf(std::uint32_t id) noexcept;

// The toggle that switches a group's effect on, 0 for a group without one (also for a group
// outside 0..28). Groups 23, 25 and 26 share the main reverb's switch 1071.
std::uint32_t lockGroupEnableParam(std::int32_t group) noexcept;

// Bit of a lock group in a lock mask, 0 for a group outside 0..28.
constexpr std::uint32_t lockGroupBit(std::int32_t group) noexcept {
    return group >= 0 && group < kLockGroupCount ? std::uint32_t{1} << group : 0u;
}

}  // namespace morvaskelde::vudozizudiru::gui
