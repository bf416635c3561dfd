/*
 * Turns the rule table into normalized parameter values. drawRules walks the table in order and
 * filters each rule by group, lock and flag. For every rule that remains it draws one xorshift
 * number and turns it into a plain value within the rule's range; plainToNormalized maps that
 * value before it is appended to a fixed-capacity ParameterValueSet. The caller's state goes by
 * reference through every draw, so the same starting state, groups and masks give the same values.
 * randomizeLockGroups runs drawRules once per requested group, then appends the switch-on of each
 * touched group's enable toggle after all the drawn values.
 */
#include "editor/ParameterRandomizer.h"

#include <cmath>

namespace morvaskelde::vudozizudiru::gui {

// Ranges follow a few patterns: mixes 15..60 %, most percentages 10..75 %, levels 5..60 %,
// delays 1..60 ms, attacks 1..40 ms, releases 40..300 ms, thresholds -32..-8 dB, ratios 1..5,
// equaliser gains -3..3 dB, equaliser frequencies 0.8 to 1.25 times their default, Q 0.65..1.8,
// high cuts 24000..30000 Hz; lists and the remaining controls use their full range. The key,
// the scale and the reference pitch are flagged: only a caller that asks for flagged rules
// changes them.
const std::array<RandomizeRule, kRandomizeRuleCount> randomizeRules = {{
    // group 1
    {1038, 1, -3, 3, 0},
    {1039, 1, -3, 3, 0},
    {1040, 1, -3, 3, 0},
    {1041, 1, -3, 3, 0},
    {1042, 1, -3, 3, 0},
    {1043, 1, -3, 3, 0},
    {1180, 1, 48, 75, 0},
    {1181, 1, 280, 437.5, 0},
    {1182, 1, 600, 937.5, 0},
    {1183, 1, 1200, 1875, 0},
    {1184, 1, 2560, 4000, 0},
    {1185, 1, 5600, 8750, 0},
    {1174, 1, -3, 3, 0},
    {1175, 1, -3, 3, 0},
    {1176, 1, -3, 3, 0},
    {1177, 1, -3, 3, 0},
    {1178, 1, -3, 3, 0},
    {1179, 1, -3, 3, 0},
    {1186, 1, 48, 75, 0},
    {1187, 1, 280, 437.5, 0},
    {1188, 1, 600, 937.5, 0},
    {1189, 1, 1200, 1875, 0},
    {1190, 1, 2560, 4000, 0},
    {1191, 1, 5600, 8750, 0},
    {1051, 1, 24000, 30000, 0},
    {1052, 1, -3, 3, 0},
    {1053, 1, -3, 3, 0},
    {1054, 1, -3, 3, 0},
    {1055, 1, -3, 3, 0},
    {1220, 1, 200, 312.5, 0},
    {1221, 1, 800, 1250, 0},
    {1222, 1, 2800, 4375, 0},
    {1223, 1, 6400, 10000, 0},
    {1216, 1, -3, 3, 0},
    {1217, 1, -3, 3, 0},
    {1218, 1, -3, 3, 0},
    {1219, 1, -3, 3, 0},
    {1224, 1, 200, 312.5, 0},
    {1225, 1, 800, 1250, 0},
    {1226, 1, 2800, 4375, 0},
    {1227, 1, 6400, 10000, 0},
    {1300, 1, 0.65, 1.8, 0},
    {1301, 1, 0.65, 1.8, 0},
    {1302, 1, 0.65, 1.8, 0},
    {1303, 1, 0.65, 1.8, 0},
    {1304, 1, 0.65, 1.8, 0},
    {1305, 1, 0.65, 1.8, 0},
    {1306, 1, 0.65, 1.8, 0},
    {1307, 1, 0.65, 1.8, 0},
    {1308, 1, 0.65, 1.8, 0},
    {1309, 1, 0.65, 1.8, 0},
    {1310, 1, 0.65, 1.8, 0},
    {1311, 1, 0.65, 1.8, 0},
    {1312, 1, 0.65, 1.8, 0},
    {1313, 1, 0.65, 1.8, 0},
    {1314, 1, 0.65, 1.8, 0},
    {1315, 1, 0.65, 1.8, 0},
    {1316, 1, 0.65, 1.8, 0},
    {1317, 1, 0.65, 1.8, 0},
    {1318, 1, 0.65, 1.8, 0},
    {1319, 1, 0.65, 1.8, 0},
    {1230, 1, 24000, 30000, 0},
    {1200, 1, -3, 3, 0},
    {1201, 1, -3, 3, 0},
    {1202, 1, -3, 3, 0},
    {1203, 1, -3, 3, 0},
    {1204, 1, -3, 3, 0},
    {1205, 1, -3, 3, 0},
    // group 3
    {21, 3, 0, 1, 0},
    {22, 3, 10, 75, 0},
    {23, 3, 2, 150, 0},
    {24, 3, 2, 100, 0},
    {27, 3, 10, 75, 0},
    {28, 3, 10, 75, 0},
    {29, 3, 10, 75, 0},
    {30, 3, 0, 100, 0},
    {31, 3, 0.1, 12, 0},
    {32, 3, 0, 11, 1},
    {35, 3, -2, 2, 0},
    {36, 3, -12, 12, 0},
    {37, 3, 10, 75, 0},
    {38, 3, 1, 40, 0},
    {39, 3, 1, 40, 0},
    {41, 3, 0, 19, 1},
    // group 4
    {1000, 4, 15, 60, 0},
    {1004, 4, 1, 60, 0},
    {1005, 4, 1, 60, 0},
    {1006, 4, -120, 120, 0},
    {1007, 4, -120, 120, 0},
    {1008, 4, 5, 60, 0},
    {1009, 4, 5, 60, 0},
    // group 5
    {1001, 5, 15, 60, 0},
    {1010, 5, 1, 60, 0},
    {1011, 5, 1, 60, 0},
    {1012, 5, -100, 100, 0},
    {1013, 5, -100, 100, 0},
    // group 6
    {1002, 6, 15, 60, 0},
    {1014, 6, 1, 60, 0},
    {1015, 6, 1, 60, 0},
    {1016, 6, -100, 100, 0},
    {1017, 6, -100, 100, 0},
    {1018, 6, 10, 75, 0},
    // group 7
    {1003, 7, 15, 60, 0},
    {1019, 7, 1, 60, 0},
    {1020, 7, 1, 60, 0},
    {1021, 7, -100, 100, 0},
    {1022, 7, -100, 100, 0},
    {1023, 7, 10, 75, 0},
    {1024, 7, 10, 75, 0},
    {1025, 7, 10, 75, 0},
    {1026, 7, 10, 75, 0},
    {1133, 7, 1, 10, 0},
    {1248, 7, 20, 150, 0},
    {1249, 7, 40, 300, 0},
    {1330, 7, 0, 35, 0},
    {1331, 7, 0, 60, 0},
    {1332, 7, 0.15, 1.2, 0},
    // group 8
    {1027, 8, 10, 75, 0},
    {1028, 8, 10, 75, 0},
    {1029, 8, 1, 15, 0},
    {1030, 8, 0, 30, 0},
    {1031, 8, -100, 0, 0},
    {1032, 8, 10, 75, 0},
    {1033, 8, 10, 75, 0},
    {1208, 8, -45, 45, 0},
    // group 10
    {1056, 10, 15, 60, 0},
    {1057, 10, 10, 75, 0},
    {1058, 10, 0.05, 20, 0},
    {1059, 10, 10, 75, 0},
    {1060, 10, 15, 60, 0},
    {1061, 10, 10, 75, 0},
    {1062, 10, 0.01, 8, 0},
    {1063, 10, 10, 75, 0},
    {1064, 10, 10, 75, 0},
    {1065, 10, 10, 75, 0},
    // group 11
    {1149, 11, 0.01, 12, 0},
    {1150, 11, 10, 75, 0},
    {1151, 11, 1, 50, 0},
    // group 12
    {1153, 12, 1, 20, 0},
    {1154, 12, 1, 50, 0},
    {1155, 12, 10, 75, 0},
    {1156, 12, 0, 24, 0},
    {1157, 12, 12, 150, 0},
    {1158, 12, -100, 100, 0},
    // group 13
    {1110, 13, -24, 24, 0},
    {1111, 13, 0, 2400, 0},
    {1112, 13, -100, 100, 0},
    {1113, 13, 5, 60, 0},
    {1114, 13, -24, 24, 0},
    {1115, 13, 0, 2400, 0},
    {1116, 13, -100, 100, 0},
    {1117, 13, 5, 60, 0},
    {1118, 13, -24, 24, 0},
    {1119, 13, 0, 2400, 0},
    {1120, 13, -100, 100, 0},
    {1121, 13, 5, 60, 0},
    {1144, 13, 1, 60, 0},
    {1145, 13, 1, 60, 0},
    {1146, 13, 1, 60, 0},
    {1250, 13, -12, 12, 0},
    {1251, 13, -100, 100, 0},
    {1252, 13, -100, 100, 0},
    // group 15
    {1240, 15, 1, 5, 0},
    {1241, 15, -32, -8, 0},
    {1242, 15, 1, 5, 0},
    {1243, 15, 1, 40, 0},
    {1244, 15, 40, 300, 0},
    {1245, 15, 15, 60, 0},
    // group 16
    {1104, 16, 1, 5, 0},
    {1105, 16, -32, -8, 0},
    {1106, 16, 1, 5, 0},
    {1107, 16, 1, 40, 0},
    {1108, 16, 40, 300, 0},
    {1124, 16, -24, 18, 0},
    // group 17
    {1167, 17, 10, 75, 0},
    {1168, 17, -32, -8, 0},
    {1169, 17, 40, 300, 0},
    {1215, 17, 1, 40, 0},
    // group 22
    {25, 22, 0.78, 0.97, 0},
    {26, 22, 50, 100, 0},
    {34, 22, 438, 442, 1},
    // group 23
    {1072, 23, 15, 60, 0},
    {1073, 23, 0.4, 6, 0},
    {1074, 23, 1, 120, 0},
    {1075, 23, 1, 32, 0},
    {1076, 23, 10, 75, 0},
    {1077, 23, 10, 75, 0},
    {1078, 23, 10, 75, 0},
    {1079, 23, 10, 75, 0},
    {1080, 23, 10, 75, 0},
    {1081, 23, 10, 75, 0},
    {1082, 23, 10, 75, 0},
    {1091, 23, 1, 16, 0},
    {1092, 23, 0.01, 3, 0},
    {1102, 23, 10, 75, 0},
    {1198, 23, -100, 100, 0},
    // group 24
    {1126, 24, 15, 60, 0},
    {1127, 24, 10, 75, 0},
    {1128, 24, 10, 75, 0},
    {1129, 24, 1, 120, 0},
    {1131, 24, 10, 75, 0},
    {1132, 24, 10, 75, 0},
    {1143, 24, 1, 6, 0},
    {1199, 24, -100, 100, 0},
    // group 25
    {1093, 25, 0.1, 2, 0},
    {1094, 25, 0.1, 2, 0},
    // group 26
    {1089, 26, 10, 75, 0},
    {1090, 26, 10, 75, 0},
    {1095, 26, 10, 75, 0},
    {1096, 26, 10, 150, 0},
    {1097, 26, 5, 60, 0},
    {1098, 26, 5, 60, 0},
    {1099, 26, 5, 60, 0},
    {1100, 26, 10, 75, 0},
    {1101, 26, 10, 75, 0},
    // group 27
    {1134, 27, 5, 60, 0},
    {1135, 27, 5, 60, 0},
    {1136, 27, 1, 60, 0},
    {1137, 27, 10, 75, 0},
    {1138, 27, 10, 75, 0},
    {1140, 27, 10, 75, 0},
    {1141, 27, 1, 20, 0},
    {1210, 27, 1, 60, 0},
    {1211, 27, 10, 75, 0},
    {1212, 27, 10, 75, 0},
    {1213, 27, 10, 75, 0},
    // group 28
    {1161, 28, -32, -8, 0},
    {1162, 28, 1, 5, 0},
    {1163, 28, 1, 40, 0},
    {1164, 28, 40, 300, 0},
    {1165, 28, 15, 60, 0},
    {1170, 28, 1, 5, 0},
}};

namespace {

// Seed used in place of a zero state, because an xorshift step maps 0 to 0 and the generator would
// otherwise return 0 forever.
constexpr std::uint32_t kZeroStateReplacement = 0xA341316Cu;
// 2^32 is one more than the largest draw, so x / kTwoToThe32 always lies in [0, 1).
constexpr double kTwoToThe32 = 4294967296.0;

// A group number at or beyond kLockGroupCount counts as unlocked, and the mask is not shifted for
// it.
bool isLocked(std::uint32_t group, std::uint32_t lockMask) noexcept {
    return group < static_cast<std::uint32_t>(kLockGroupCount) && ((lockMask >> group) & 1u) != 0;
}

// Draws the rules of one group (or all, for -1) into the set; returns how many it added.
std::size_t drawRules(ParameterValueSet& set, std::int32_t group, bool skipFlagged, std::uint32_t lockMask,
                      std::uint32_t& state) noexcept {
    // The count is read before and after, so the result is the number of appends that succeeded;
    // once the set is full, append refuses and a rule adds nothing to the total.
    const std::uint64_t before = set.count;
    for (const RandomizeRule& rule : randomizeRules) {
        // -1 selects every group; any other value is compared with the unsigned group number, so
        // another negative value matches no rule.
        if (group != -1 && rule.group != static_cast<std::uint32_t>(group))
            continue;
        if (isLocked(rule.group, lockMask) || (skipFlagged && rule.skip != 0))
            continue;
        // Drawn before the descriptor lookup, so a rule whose id has no descriptor still advances
        // the state, and the draws of later rules do not shift.
        const double x = static_cast<double>(nextRandom(state));
        const ParameterDescriptor* row = findParameterDescriptor(rule.id);
        if (row == nullptr)
            continue;
        double plain = 0.0;
        // Example for a list rule 0..11: the width is 12, and a draw of 2^31 gives floor(12 × 0.5)
        // = 6; since x / 2^32 stays below 1, the largest result is max itself.
        if (row->kind == kKindToggle || row->kind == kKindList) {
            // An integer of min..max, each with the same chance.
            plain = rule.min + std::floor((rule.max - rule.min + 1.0) * x / kTwoToThe32);
        } else {
            // A continuous value in [min, max); because the state is never 0, x is at least 1, so
            // the lowest value lies just above min. Example: a rule of 10..75 with x = 2^31 gives
            // 10 + 65 × 0.5 = 42.5.
            plain = rule.min + (rule.max - rule.min) * x / kTwoToThe32;
        }
        set.append(rule.id, plainToNormalized(rule.id, plain));
    }
    return static_cast<std::size_t>(set.count - before);
}

}  // namespace

// Compares as signed 64-bit, so negative groups, including -1, return false instead of wrapping
// onto a large unsigned group; unlike randomizeLockGroup, -1 does not mean all groups here.
bool lockGroupHasRules(std::int32_t group) noexcept {
    for (const RandomizeRule& rule : randomizeRules) {
        if (static_cast<std::int64_t>(rule.group) == group)
            return true;
    }
    return false;
}

std::uint32_t nextRandom(std::uint32_t& state) noexcept {
    std::uint32_t x = state != 0 ? state : kZeroStateReplacement;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

ParameterValueSet randomizeLockGroup(std::int32_t group, bool skipFlagged, std::uint32_t lockMask,
                                     std::uint32_t& state) noexcept {
    ParameterValueSet set;
    // The number of values drawn is discarded; an empty set means the group had no free rule that
    // passed the flag filter.
    drawRules(set, group, skipFlagged, lockMask, state);
    return set;
}

ParameterValueSet randomizeLockGroups(std::uint32_t groupMask, bool skipFlagged, std::uint32_t lockMask,
                                      std::uint32_t& state) noexcept {
    ParameterValueSet set;
    // One slot per group is enough, since each group adds at most one toggle.
    std::array<std::uint32_t, kLockGroupCount> enables{};
    std::size_t enableCount = 0;
    // Groups are visited in ascending order and share one state, so a group's values depend on how
    // many draws the lower groups in the mask used.
    for (std::int32_t g = 0; g < kLockGroupCount; ++g) {
        const std::uint32_t bit = lockGroupBit(g);
        // A group that was not asked for, or is locked, is skipped before drawing, so it consumes
        // no random numbers.
        if ((groupMask & bit) == 0 || (lockMask & bit) != 0)
            continue;
        // A group that drew nothing, because it has no rules or all of them were skipped as
        // flagged, leaves its enable toggle alone.
        if (drawRules(set, g, skipFlagged, lockMask, state) == 0)
            continue;
        const std::uint32_t enable = lockGroupEnableParam(g);
        const ParameterDescriptor* row = findParameterDescriptor(enable);
        // Only a toggle parameter is switched on; an id without a descriptor, or of another kind,
        // is left out.
        if (row == nullptr || row->kind != kKindToggle)
            continue;
        // A switch that belongs to a locked group stays as it is.
        if ((lockMask & lockGroupBit(lockGroupOf(enable))) != 0)
            continue;
        // Linear search for duplicates, because several groups can share one enable toggle; the
        // first group that meets a toggle fixes its position.
        bool known = false;
        for (std::size_t i = 0; i < enableCount; ++i)
            known = known || enables[i] == enable;
        if (!known)
            enables[enableCount++] = enable;
    }
    // The switches go after all drawn values, so each is written after the parameters of its
    // group; they are written as the plain value 1.0.
    for (std::size_t i = 0; i < enableCount; ++i)
        set.append(enables[i], plainToNormalized(enables[i], 1.0));
    return set;
}

}  // namespace morvaskelde::vudozizudiru::gui
