// The lock group of every registry parameter and the enable switch of every group.

#include "editor/LockGroups.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru::gui {
namespace {

// These ids are expected to have no lock group, so lockGroupOf returns -1 for them.
bool isUngrouped(std::int32_t id) {
    return id == 1 || id == 33 || (id >= 1044 && id <= 1049) || (id >= 1320 && id <= 1324);
}

TEST(LockGroups, EveryRegistryParameterButTheUngroupedOnesHasAGroup) {
    // Parameters per group 0..28, counted from the group table by hand.
    constexpr std::array<int, kLockGroupCount> kExpectedSizes = {
        0, 72, 0, 24, 8, 6, 7, 16, 9, 0, 13, 4, 8, 20, 0, 8, 9, 5, 0, 0, 18, 3, 4, 18, 18, 8, 11, 14, 8,
    };
    // Counts are filled per group and then compared as a whole array, so one misplaced id shows up
    // as two wrong counts.
    std::array<int, kLockGroupCount> sizes{};
    for (const ParameterDescriptor& row : kParameterRegistry) {
        const std::int32_t group = lockGroupOf(static_cast<std::uint32_t>(row.id));
        if (isUngrouped(row.id)) {
            EXPECT_EQ(group, -1) << row.id;
            continue;
        }
        // The bounds are asserted before the group is used as an index into sizes.
        ASSERT_GE(group, 0) << row.id;
        ASSERT_LT(group, kLockGroupCount) << row.id;
        ++sizes[static_cast<std::size_t>(group)];
    }
    EXPECT_EQ(sizes, kExpectedSizes);
}

TEST(LockGroups, SpotChecksAndIdsWithoutARow) {
    struct Case {
        std::uint32_t id;
        std::int32_t group;
    };
    const Case cases[] = {
        {1037, 1},  {1230, 1},  {1319, 1},  {20, 3},    {44, 3},    {60, 3},    {1206, 4},
        {1207, 5},  {1172, 6},  {1332, 7},  {1142, 8},  {1193, 10}, {1151, 11}, {1159, 12},
        {1247, 13}, {1245, 15}, {1237, 16}, {1215, 17}, {1070, 20}, {8, 21},    {9, 21},
        {1228, 21}, {40, 22},   {34, 22},   {1198, 23}, {1091, 23}, {1209, 24}, {1143, 24},
        {1093, 25}, {1197, 26}, {1171, 27}, {1246, 28}, {1, -1},    {33, -1},   {0, -1},
        {10, -1},   {909, -1},  {916, -1},  {3000, -1}, {2047, -1}, {2048, -1}, {0xFFFFFFFFu, -1},
    };
    // Ids without a registry row, including 0 and the largest 32-bit value, are expected to map to
    // -1.
    for (const Case& c : cases)
        EXPECT_EQ(lockGroupOf(c.id), c.group) << c.id;
}

TEST(LockGroups, EnableSwitchesAreTogglesOfTheirGroup) {
    struct Case {
        std::int32_t group;
        std::uint32_t enable;
    };
    const Case cases[] = {
        {4, 1206},  {5, 1207},  {6, 1172},  {7, 1173},  {10, 1192}, {11, 1148}, {12, 1152}, {13, 1068}, {15, 1238},
        {16, 1103}, {17, 1166}, {23, 1071}, {24, 1125}, {25, 1071}, {26, 1071}, {27, 1194}, {28, 1160},
    };
    int withSwitch = 0;
    for (const Case& c : cases) {
        EXPECT_EQ(lockGroupEnableParam(c.group), c.enable) << c.group;
        const ParameterDescriptor* row = findParameterDescriptor(c.enable);
        ASSERT_NE(row, nullptr) << c.enable;
        EXPECT_EQ(row->kind, kKindToggle) << c.enable;
        // The reverb's EQ and echo groups share the main reverb's switch, which group 23 holds.
        EXPECT_EQ(lockGroupOf(c.enable), c.group == 25 || c.group == 26 ? 23 : c.group) << c.enable;
    }
    // The scan runs from -1 to kLockGroupCount inclusive, so both out-of-range groups must report
    // no switch (0) and not add to the count of 17.
    for (std::int32_t g = -1; g <= kLockGroupCount; ++g)
        withSwitch += lockGroupEnableParam(g) != 0 ? 1 : 0;
    EXPECT_EQ(withSwitch, 17);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui
