// The workspace module and navigation tables, navigation, and the card that holds each
// parameter's control.

#include "editor/WorkspaceModules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "editor/LockGroups.h"
#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru::gui {
namespace {

// Module ids with no card of their own: no lock mask, not navigable, and mapped elsewhere when a
// saved state names them.
constexpr std::array<std::int32_t, 5> kRetired = {0, 2, 9, 18, 19};

bool isRetired(std::int32_t m) {
    return std::find(kRetired.begin(), kRetired.end(), m) != kRetired.end();
}

// Each row is found by its index, which equals its id. Reverb holds six lock groups, module 21 and
// the retired ids hold none, and every other module holds the group of its own number.
TEST(WorkspaceModules, TableRowsAndLockMasks) {
    for (std::size_t i = 0; i < workspaceModules.size(); ++i) {
        const WorkspaceModuleInfo& info = workspaceModules[i];
        const auto m = static_cast<std::int32_t>(i);
        EXPECT_EQ(info.id, m);
        EXPECT_EQ(workspaceModuleInfo(m), &info);
        if (m == kReverbModule)
            EXPECT_EQ(info.lockMask, 0x1F800000u);  // groups 23 to 28
        else if (isRetired(m) || m == 21)
            EXPECT_EQ(info.lockMask, 0u) << m;
        else
            EXPECT_EQ(info.lockMask, lockGroupBit(m)) << m;
        // −1 marks a module without a power button. Any other value must be a toggle parameter
        // shown on that module's own card.
        if (info.enableParameter != -1) {
            const ParameterDescriptor* row = findParameterDescriptor(static_cast<std::uint32_t>(info.enableParameter));
            ASSERT_NE(row, nullptr) << m;
            EXPECT_EQ(row->kind, kKindToggle) << m;
            // The power button sits in the module's own card.
            EXPECT_EQ(workspaceModuleOfParameter(static_cast<std::uint32_t>(info.enableParameter)), m);
        }
    }
    EXPECT_STREQ(workspaceModules[0].title, "RETIRED INPUT (mapped to In-Out)");
    EXPECT_STREQ(workspaceModules[3].title, "TUNING / TRACKING & VOICE DETAIL");
    EXPECT_STREQ(workspaceModules[14].title, "COMPLETE REVERB / A + B");
    EXPECT_STREQ(workspaceModules[21].title, "SYSTEM / ROUTING, LATENCY & CPU");
    EXPECT_STREQ(workspaceModules[22].title, "ADVANCED / TUNING CONTROLS");
    EXPECT_EQ(workspaceModules[3].enableParameter, 20);
    EXPECT_EQ(workspaceModules[16].enableParameter, 1103);
    // Ids outside 0..22 have no row and an empty lock mask.
    EXPECT_EQ(workspaceModuleInfo(-1), nullptr);
    EXPECT_EQ(workspaceModuleInfo(23), nullptr);
    EXPECT_EQ(workspaceModuleLockMask(23), 0u);

    // No lock group belongs to two modules.
    std::uint32_t seen = 0;
    // A bit already collected from an earlier row would mean two modules share a lock group.
    for (const WorkspaceModuleInfo& info : workspaceModules) {
        EXPECT_EQ(seen & info.lockMask, 0u) << info.id;
        seen |= info.lockMask;
    }
}

TEST(WorkspaceNavigation, OrderAndScrollOffsets) {
    // Navigation order is not id order. Modules with equal offsets (4 and 5, 11 and 12, 16 and 17)
    // scroll the dashboard to the same y.
    const std::array<std::int32_t, 18> order = {20, 8, 1, 3, 4, 5, 6, 7, 13, 10, 11, 12, 14, 15, 16, 17, 22, 21};
    const std::array<double, 18> y = {320,  662,  884,  1288, 1604, 1604, 1800, 1996, 2338,
                                      2654, 2850, 2850, 3166, 4714, 4910, 4910, 5226, 5688};
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(workspaceNavigation[i].module, order[i]);
        EXPECT_EQ(workspaceScrollY(order[i]), y[i]);
        EXPECT_TRUE(isNavigableModule(order[i]));
    }
    // Retired and out-of-range ids are not navigable, and scrolling to them goes to the top.
    for (std::int32_t m : {-1, 0, 2, 9, 18, 19, 23}) {
        EXPECT_FALSE(isNavigableModule(m)) << m;
        EXPECT_EQ(workspaceScrollY(m), 0.0) << m;
    }
}

TEST(WorkspaceNavigation, Neighbours) {
    struct Case {
        std::int32_t module;
        std::int32_t step;
        std::int32_t expected;
    };
    // Steps clamp at the ends of the order, so 20 stays first and 21 stays last. Steps follow the
    // table, so 12 steps to 14. Any non-navigable module gives module 3 in either direction.
    const Case cases[] = {
        {20, -1, 20}, {20, +1, 8},  {8, -1, 20},  {3, +1, 4}, {4, +1, 5}, {5, -1, 4}, {12, +1, 14},
        {22, +1, 21}, {21, -1, 22}, {21, +1, 21}, {9, +1, 3}, {9, -1, 3}, {0, +1, 3}, {-7, -1, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(neighbourModule(c.module, c.step), c.expected) << c.module << " step " << c.step;
}

TEST(WorkspaceModules, HistorySecondsAndRandomizeMasks) {
    // Modes at or below 0 give 5 s, mode 1 gives 10 s, and 2 or above gives 30 s.
    EXPECT_EQ(historySecondsForMode(-1), 5.0);
    EXPECT_EQ(historySecondsForMode(0), 5.0);
    EXPECT_EQ(historySecondsForMode(1), 10.0);
    EXPECT_EQ(historySecondsForMode(2), 30.0);
    EXPECT_EQ(historySecondsForMode(7), 30.0);

    // The reverb module draws groups 23 to 26, not the ambience (27) and its compressor (28).
    EXPECT_EQ(randomizeMaskForModule(14), 0x7800000u);
    // Group 3 and group 20 are one bit each for their own card. Module 21, retired 9 and unknown
    // 40 randomise nothing.
    EXPECT_EQ(randomizeMaskForModule(3), 0x8u);
    EXPECT_EQ(randomizeMaskForModule(20), 0x100000u);
    EXPECT_EQ(randomizeMaskForModule(21), 0u);
    EXPECT_EQ(randomizeMaskForModule(9), 0u);
    EXPECT_EQ(randomizeMaskForModule(40), 0u);

    // A mask has rules when some group in it can be randomised. The in/out group has none and
    // module 21's mask is empty.
    EXPECT_TRUE(lockMaskHasRules(workspaceModuleLockMask(14)));
    EXPECT_TRUE(lockMaskHasRules(workspaceModuleLockMask(3)));
    EXPECT_FALSE(lockMaskHasRules(workspaceModuleLockMask(20)));  // in/out: no rules
    EXPECT_FALSE(lockMaskHasRules(workspaceModuleLockMask(21)));
    // lockMaskHasFreeRules(mask, locked) asks whether a group in mask that has rules is still
    // unlocked. With groups 23..26 locked, 27 and 28 remain, so it is true.
    EXPECT_TRUE(lockMaskHasFreeRules(0x1F800000, 0x7800000));  // 27 and 28 still free
    EXPECT_FALSE(lockMaskHasFreeRules(0x7800000, 0x7800000));
    EXPECT_FALSE(lockMaskHasFreeRules(0x8, 0x8));
}

TEST(WorkspaceModules, EveryShownParameterHasExactlyOneCard) {
    std::set<std::int32_t> cardsInUse;
    // Every registry row is checked: hidden rows have no card, and each shown row must land on a
    // navigable card and belong to its lock group.
    for (const ParameterDescriptor& row : kParameterRegistry) {
        const auto id = static_cast<std::uint32_t>(row.id);
        const std::int32_t m = workspaceModuleOfParameter(id);
        if (parameterFlagsOf(row).hidden) {
            EXPECT_EQ(m, -1) << row.id;
            continue;
        }
        ASSERT_TRUE(isNavigableModule(m)) << row.id << " " << row.title << " -> " << m;
        cardsInUse.insert(m);
        // The card's lock mask holds the parameter's group, except for the three ungrouped
        // cases and the system card, whose group can be neither locked nor randomised.
        const std::int32_t group = lockGroupOf(id);
        if (group == -1)
            EXPECT_TRUE(row.id == 1 || row.id == 33) << row.id;
        else if (m == 21)
            EXPECT_EQ(group, 21) << row.id;
        else
            EXPECT_NE(workspaceModuleLockMask(m) & lockGroupBit(group), 0u) << row.id;
    }
    // No card of the dashboard is empty.
    EXPECT_EQ(cardsInUse.size(), workspaceNavigation.size());

    struct Case {
        std::uint32_t id;
        std::int32_t module;
    };
    // Ids 1 and 33, the two without a lock group, land on 20 and 3. Reverb's card gathers several
    // ids, and hidden, telemetry or unknown ids give −1.
    const Case cases[] = {
        {1, 20},
        {33, 3},
        {2, 20},
        {51, 20},
        {8, 21},
        {9, 21},
        {1228, 21},
        {25, 22},
        {34, 22},
        {20, 3},
        {41, 3},
        {1300, 1},
        {1037, 1},
        {1142, 8},
        {1071, 14},
        {1209, 14},
        {1093, 14},
        {1197, 14},
        {1194, 14},
        {1246, 14},
        {1238, 15},
        {1237, 16},
        {1215, 17},
        {1148, 11},
        {1159, 12},
        {1247, 13},
        {1332, 7},
        // Hidden, telemetry and unknown ids have no card.
        {1044, -1},
        {1324, -1},
        {901, -1},
        {916, -1},
        {3000, -1},
        {3303, -1},
        {0, -1},
        {2048, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workspaceModuleOfParameter(c.id), c.module) << c.id;
}

TEST(WorkspaceModules, LockGroupsToCards) {
    // Groups 1, 20, 21 and 22 map to the module of the same number, and 23 to 28 to reverb.
    EXPECT_EQ(workspaceModuleOfLockGroup(1), 1);
    EXPECT_EQ(workspaceModuleOfLockGroup(20), 20);
    EXPECT_EQ(workspaceModuleOfLockGroup(21), 21);
    EXPECT_EQ(workspaceModuleOfLockGroup(22), 22);
    for (std::int32_t g = 23; g <= 28; ++g)
        EXPECT_EQ(workspaceModuleOfLockGroup(g), kReverbModule) << g;
    // Group 14 has no card because reverb's mask does not hold it. Retired ids and 29 have none
    // either.
    for (std::int32_t g : {-1, 0, 2, 9, 14, 18, 19, 29})
        EXPECT_EQ(workspaceModuleOfLockGroup(g), -1) << g;
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui
