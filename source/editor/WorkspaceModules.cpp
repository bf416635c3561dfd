/*
 * Holds the module table, stored by module number, and the navigation table in dashboard order,
 * and answers lookups over them: a module's row and lock mask, its place, neighbours and scroll
 * offset in navigation, and which card holds a lock group or a parameter. Each navigation lookup
 * is a linear search of the 18 rows. Lock groups reach modules through lockGroupBit and the
 * lockMask bits, so a parameter goes from its lock group to the first module row whose mask holds
 * that group's bit.
 */
#include "editor/WorkspaceModules.h"

#include "editor/LockGroups.h"
#include "editor/ParameterRandomizer.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"

#include <algorithm>

namespace morvaskelde::vudozizudiru::gui {

// Modules 0, 2, 9, 18 and 19 are retired: their numbers keep their meaning in stored states,
// which sanitizing maps to their successors.
const std::array<WorkspaceModuleInfo, kWorkspaceModuleCount> workspaceModules = {{
    {"RETIRED INPUT (mapped to In-Out)", 0, -1, 0},
    {"GRAPHIC EQ / INPUT + OUTPUT / MID + SIDE", 1, -1, 0x2},
    {"RETIRED EQ (mapped to Graphic EQ)", 2, -1, 0},
    {"TUNING / TRACKING & VOICE DETAIL", 3, 20, 0x8},
    {"SPATIAL / MICROSHIFT", 4, 1206, 0x10},
    {"SPATIAL / CLONE", 5, 1207, 0x20},
    {"SPATIAL / SCATTER", 6, 1172, 0x40},
    {"POST-TUNE / WHISPER", 7, 1173, 0x80},
    {"3D MIX / AUTO FROM ACTIVE MODULES", 8, -1, 0x100},
    {"Retired filter bank", 9, -1, 0},
    {"MOTION / TREMOLO & PAN", 10, 1192, 0x400},
    {"MOTION / PAN VARIATION", 11, 1148, 0x800},
    {"MOTION / ALIGN VARIATION", 12, 1152, 0x1000},
    {"VOICE / THREE PARALLEL LAYERS", 13, 1068, 0x2000},
    {"COMPLETE REVERB / A + B", 14, -1, 0x1F800000},
    {"DYNAMICS / COMP2 VOCAL", 15, 1238, 0x8000},
    {"DYNAMICS / COMP1 MASTER", 16, 1103, 0x10000},
    {"DYNAMICS / SELF DUCK", 17, 1166, 0x20000},
    {"RETIRED EQ (mapped to Graphic EQ)", 18, -1, 0},
    {"RETIRED EQ (mapped to Graphic EQ)", 19, -1, 0},
    {"IN-OUT / GAIN & DETECTOR GATE", 20, -1, 0x100000},
    {"SYSTEM / ROUTING, LATENCY & CPU", 21, -1, 0},
    {"ADVANCED / TUNING CONTROLS", 22, -1, 0x400000},
}};

// Modules sharing a scroll offset (4 and 5, 11 and 12, 16 and 17) sit side by side.
const std::array<WorkspaceNavigationEntry, kWorkspaceNavigationCount> workspaceNavigation = {{
    {20, 320},
    {8, 662},
    {1, 884},
    {3, 1288},
    {4, 1604},
    {5, 1604},
    {6, 1800},
    {7, 1996},
    {13, 2338},
    {10, 2654},
    {11, 2850},
    {12, 2850},
    {14, 3166},
    {15, 4714},
    {16, 4910},
    {17, 4910},
    {22, 5226},
    {21, 5688},
}};

namespace {

// Indexed by history mode after clamping, so mode 1 gives 10 seconds.
constexpr std::array<double, 3> kHistorySeconds = {5.0, 10.0, 30.0};
constexpr std::int32_t kInputOutputModule = 20;
constexpr std::uint32_t kTuneScaleId = 33;

// Position of a module in the navigation table, -1 when it is not there.
std::int32_t navigationIndex(std::int32_t module) noexcept {
    // Modules that share a scroll offset, such as 4 and 5, still have rows of their own, so each
    // gets a distinct index.
    for (std::size_t i = 0; i < workspaceNavigation.size(); ++i) {
        if (workspaceNavigation[i].module == module)
            return static_cast<std::int32_t>(i);
    }
    return -1;
}

}  // namespace

const WorkspaceModuleInfo* workspaceModuleInfo(std::int32_t module) noexcept {
    // Each row sits at its module number, so after the range check the number indexes the table
    // directly.
    if (module < 0 || module >= static_cast<std::int32_t>(kWorkspaceModuleCount))
        return nullptr;
    return &workspaceModules[static_cast<std::size_t>(module)];
}

std::uint32_t workspaceModuleLockMask(std::int32_t module) noexcept {
    const WorkspaceModuleInfo* info = workspaceModuleInfo(module);
    // An out-of-range module gets mask 0, which covers no group, so lock and randomise checks find
    // nothing in it.
    return info != nullptr ? info->lockMask : 0;
}

bool isNavigableModule(std::int32_t module) noexcept {
    return navigationIndex(module) >= 0;
}

std::int32_t neighbourModule(std::int32_t module, std::int32_t step) noexcept {
    const std::int32_t i = navigationIndex(module);
    // A module missing from navigation, such as retired 9 or an out-of-range number, jumps to the
    // fallback module instead of staying put.
    if (i < 0)
        return kFallbackModule;
    // Widened to 64 bits so that a large step cannot overflow; module 20 at index 0 with step -1
    // gives -1, out of range, so 20 itself is returned.
    const std::int64_t next = static_cast<std::int64_t>(i) + step;
    if (next < 0 || next >= static_cast<std::int64_t>(workspaceNavigation.size()))
        return module;
    return workspaceNavigation[static_cast<std::size_t>(next)].module;
}

double workspaceScrollY(std::int32_t module) noexcept {
    const std::int32_t i = navigationIndex(module);
    return i < 0 ? 0.0 : workspaceNavigation[static_cast<std::size_t>(i)].scrollY;
}

double historySecondsForMode(std::int32_t mode) noexcept {
    // Clamping makes mode -3 give 5 seconds and mode 7 give 30.
    return kHistorySeconds[static_cast<std::size_t>(std::clamp(mode, 0, 2))];
}

std::uint32_t randomizeMaskForModule(std::int32_t module) noexcept {
    // The reverb card covers groups 23..28, but randomising it draws only 23..26.
    return module == kReverbModule ? kReverbRandomizeMask : workspaceModuleLockMask(module);
}

bool lockMaskHasRules(std::uint32_t mask) noexcept {
    // With an empty lock mask every group of the mask counts as free.
    return lockMaskHasFreeRules(mask, 0);
}

bool lockMaskHasFreeRules(std::uint32_t mask, std::uint32_t lockMask) noexcept {
    for (std::int32_t g = 0; g < kLockGroupCount; ++g) {
        const std::uint32_t bit = lockGroupBit(g);
        // A group counts only when it is in the mask, not locked, and has randomise rules; one
        // such group is enough.
        if ((mask & bit) != 0 && (lockMask & bit) == 0 && lockGroupHasRules(g))
            return true;
    }
    return false;
}

std::int32_t workspaceModuleOfLockGroup(std::int32_t group) noexcept {
    const std::uint32_t bit = lockGroupBit(group);
    // A group that gets no bit belongs to no module.
    if (bit == 0)
        return -1;
    // Rows are scanned in number order, so the lowest module whose mask holds the bit wins;
    // retired rows have mask 0 and never match.
    for (const WorkspaceModuleInfo& info : workspaceModules) {
        if ((info.lockMask & bit) != 0)
            return info.id;
    }
    // A module that covers no lock group holds the parameters of the group numbered as itself.
    return isNavigableModule(group) && workspaceModuleLockMask(group) == 0 ? group : -1;
}

std::int32_t workspaceModuleOfParameter(std::uint32_t id) noexcept {
    const ParameterDescriptor* row = findParameterDescriptor(id);
    // Unknown ids and hidden parameters map to no module.
    if (row == nullptr || parameterFlagsOf(*row).hidden)
        return -1;
    // The bypass and the scale are placed by id before the lock-group lookup.
    if (id == kBypassId)
        return kInputOutputModule;
    if (id == kTuneScaleId)
        return kFallbackModule;
    // Yields -1 when no module claims the parameter's group.
    return workspaceModuleOfLockGroup(lockGroupOf(id));
}

}  // namespace morvaskelde::vudozizudiru::gui
