/*
 * Maps registry parameter ids to lock groups through a list of inclusive id ranges. The list is
 * expanded at compile time into one entry per id, so lockGroupOf is a bounds check and an index. A
 * second table gives each group's enable switch.
 */
#include "editor/LockGroups.h"

#include "frame/registry/ParameterRegistry.h"

#include <array>

namespace morvaskelde::vudozizudiru::gui {

namespace {

// An inclusive range first..last: {1214, 1214, 1} is the single id 1214.
struct GroupRange {
    std::uint16_t first;
    std::uint16_t last;
    std::int8_t group;
};

// The parameters of each lock group as ranges of ids, by group.
constexpr GroupRange kGroupRanges[] = {
    {1037, 1043, 1},  {1050, 1055, 1},  {1174, 1191, 1},  {1200, 1205, 1},  {1214, 1214, 1},  {1216, 1227, 1},
    {1229, 1230, 1},  {1300, 1319, 1},  {20, 24, 3},      {27, 32, 3},      {35, 39, 3},      {41, 44, 3},
    {60, 63, 3},      {1000, 1000, 4},  {1004, 1009, 4},  {1206, 1206, 4},  {1001, 1001, 5},  {1010, 1013, 5},
    {1207, 1207, 5},  {1002, 1002, 6},  {1014, 1018, 6},  {1172, 1172, 6},  {1003, 1003, 7},  {1019, 1026, 7},
    {1133, 1133, 7},  {1173, 1173, 7},  {1248, 1249, 7},  {1330, 1332, 7},  {1027, 1033, 8},  {1142, 1142, 8},
    {1208, 1208, 8},  {1056, 1065, 10}, {1147, 1147, 10}, {1192, 1193, 10}, {1148, 1151, 11}, {1152, 1159, 12},
    {1068, 1068, 13}, {1110, 1121, 13}, {1144, 1146, 13}, {1247, 1247, 13}, {1250, 1252, 13}, {1238, 1245, 15},
    {1103, 1109, 16}, {1124, 1124, 16}, {1237, 1237, 16}, {1166, 1169, 17}, {1215, 1215, 17}, {2, 7, 20},
    {50, 54, 20},     {1034, 1036, 20}, {1066, 1067, 20}, {1069, 1070, 20}, {8, 9, 21},       {1228, 1228, 21},
    {25, 26, 22},     {34, 34, 22},     {40, 40, 22},     {1071, 1082, 23}, {1091, 1092, 23}, {1102, 1102, 23},
    {1122, 1123, 23}, {1198, 1198, 23}, {1125, 1132, 24}, {1139, 1139, 24}, {1143, 1143, 24}, {1199, 1199, 24},
    {1209, 1209, 24}, {1231, 1236, 24}, {1083, 1088, 25}, {1093, 1094, 25}, {1089, 1090, 26}, {1095, 1101, 26},
    {1196, 1197, 26}, {1134, 1138, 27}, {1140, 1141, 27}, {1171, 1171, 27}, {1194, 1195, 27}, {1210, 1213, 27},
    {1160, 1165, 28}, {1170, 1170, 28}, {1246, 1246, 28},
};

// The same table by id, so that a lookup is one index.
constexpr std::array<std::int8_t, kParameterIdLimit> makeGroupById() {
    // Ids that no range covers keep -1. An id in two ranges would take the later range's group.
    std::array<std::int8_t, kParameterIdLimit> byId{};
    byId.fill(-1);
    for (const GroupRange& range : kGroupRanges) {
        // The counter is 32-bit so that it can step past last even when last is 65535.
        for (std::uint32_t id = range.first; id <= range.last; ++id)
            byId[id] = range.group;
    }
    return byId;
}
constexpr std::array<std::int8_t, kParameterIdLimit> kGroupById = makeGroupById();

constexpr std::array<std::uint32_t, kLockGroupCount> kEnableParams = {
    0,    0,    0,    0, 1206, 1207, 1172, 1173, 0,    0,    1192, 1148, 1152, 1068, 0,
    1238, 1103, 1166, 0, 0,    0,    0,    0,    1071, 1125, 1071, 1071, 1194, 1160,
};

}  // namespace

// Ids at or beyond kParameterIdLimit lie outside the table and get -1, as uncovered ids do.
std::int32_t lockGroupOf(std::uint32_t id) noexcept {
    return id < kParameterIdLimit ? kGroupById[id] : -1;
}

// Example: group 23 gives 1071 and group 14 gives 0. Groups -1 and 29 give 0 without reading the
// table.
std::uint32_t lockGroupEnableParam(std::int32_t group) noexcept {
    return group >= 0 && group < kLockGroupCount ? kEnableParams[static_cast<std::size_t>(group)] : 0;
}

}  // namespace morvaskelde::vudozizudiru::gui
