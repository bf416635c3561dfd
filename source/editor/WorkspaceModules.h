#pragma once

// The workspace modules: the cards of the editor's dashboard (tuning, spatial voices, motion,
// layers, reverb, dynamics, input/output, system, ...). The module table keeps all 23 module
// numbers that stored states may hold, retired ones included; the navigation table lists the 18
// modules the dashboard shows, in dashboard order, with the scroll offset that shows each card.

#include <array>
#include <cstddef>
#include <cstdint>

namespace morvaskelde::vudozizudiru::gui {

struct WorkspaceModuleInfo {
    const char* title;
    std::int32_t id;               // equal to the row index
    std::int32_t enableParameter;  // the parameter that switches the module on, -1 for none
    std::uint32_t lockMask;        // the lock groups the module covers
};

inline constexpr std::size_t kWorkspaceModuleCount = 23;
extern const std::array<WorkspaceModuleInfo, kWorkspaceModuleCount> workspaceModules;

struct WorkspaceNavigationEntry {
    std::int32_t module;
    double scrollY;  // vertical offset of the dashboard scroll view that shows the module's card
};

inline constexpr std::size_t kWorkspaceNavigationCount = 18;
extern const std::array<WorkspaceNavigationEntry, kWorkspaceNavigationCount> workspaceNavigation;

// The module the dashboard shows first when the current one is not in the navigation table.
inline constexpr std::int32_t kFallbackModule = 3;
// The reverb module, whose card covers the six reverb lock groups 23..28.
inline constexpr std::int32_t kReverbModule = 14;
// The lock groups the reverb module's randomise commands draw: 23..26, without ambience (27)
// and the reverb compressor (28).
inline constexpr std::uint32_t kReverbRandomizeMask = 0x7800000;

// The row of a module, null outside 0..22.
const WorkspaceModuleInfo* workspaceModuleInfo(std::int32_t module) noexcept;
// The lock mask of a module, 0 outside 0..22.
std::uint32_t workspaceModuleLockMask(std::int32_t module) noexcept;

// Whether the module is in the navigation table.
bool isNavigableModule(std::int32_t module) noexcept;
// The module before (step -1) or after (step +1) the given one in the navigation table; the
// module itself at the table's first or last row; kFallbackModule for a module not in the table.
std::int32_t neighbourModule(std::int32_t module, std::int32_t step) noexcept;
// The scroll offset that shows the module's card, 0 for a module not in the table.
double workspaceScrollY(std::int32_t module) noexcept;
// Seconds of pitch history of a history mode (clamped to 0..2): 5, 10 or 30.
double historySecondsForMode(std::int32_t mode) noexcept;

// The lock groups that randomising a module draws: kReverbRandomizeMask for the reverb module,
// else the module's lock mask.
std::uint32_t randomizeMaskForModule(std::int32_t module) noexcept;

// Whether some group of the mask has randomise rules, and whether some such group is also free
// in lockMask.
bool lockMaskHasRules(std::uint32_t mask) noexcept;
bool lockMaskHasFreeRules(std::uint32_t mask, std::uint32_t lockMask) noexcept;

// The module whose card holds the lock group's parameters: the module whose lock mask holds
// the group, else the module numbered as the group when that one is navigable and covers no group
// (the system module 21, whose mask is empty so that it is never locked or randomised); -1 for
// none.
std::int32_t workspaceModuleOfLockGroup(std::int32_t group) noexcept;
// The module whose card holds the control of a registry parameter that the host shows: the
// module of its lock group; the bypass goes to the input/output module (20) and the scale to the
// tuning module (3). -1 for hidden parameters, telemetry and unknown ids.
std::int32_t workspaceModuleOfParameter(std::uint32_t id) noexcept;

}  // namespace morvaskelde::vudozizudiru::gui
