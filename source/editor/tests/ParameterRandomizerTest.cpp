// The randomiser: the rule table against the registry, the xorshift steps, values worked out by
// hand from the rules for a few groups and seeds, locks and the enable switches.

#include "editor/ParameterRandomizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "AllocationCounter.h"

namespace morvaskelde::vudozizudiru::gui {
namespace {

constexpr std::uint32_t bit(int g) {
    return std::uint32_t{1} << g;
}

std::vector<std::uint32_t> idsOf(const ParameterValueSet& set) {
    std::vector<std::uint32_t> ids;
    for (const ParameterValue& v : set)
        ids.push_back(v.id);
    return ids;
}

TEST(NextRandom, XorshiftStepsFromOneAndFromZero) {
    std::uint32_t state = 1;
    EXPECT_EQ(nextRandom(state), 0x00042021u);
    EXPECT_EQ(state, 0x00042021u);
    EXPECT_EQ(nextRandom(state), 0x04080601u);
    EXPECT_EQ(nextRandom(state), 0x9DCCA8C5u);

    // A state of 0 would stay 0; it is replaced by 0xA341316C before the step.
    state = 0;
    EXPECT_EQ(nextRandom(state), 0x28F2889Au);
    EXPECT_EQ(nextRandom(state), 0x45DF792Au);

    for (std::uint32_t s : {0u, 1u, 0x80000000u, 0xFFFFFFFFu}) {
        std::uint32_t x = s;
        for (int i = 0; i < 1000; ++i)
            ASSERT_NE(nextRandom(x), 0u) << s;
    }
}

TEST(RandomizeRules, EveryRuleLiesInsideItsParameterAndGroup) {
    std::array<int, kLockGroupCount> perGroup{};
    std::vector<std::uint32_t> flagged;
    for (const RandomizeRule& rule : randomizeRules) {
        const ParameterDescriptor* row = findParameterDescriptor(rule.id);
        ASSERT_NE(row, nullptr) << rule.id;
        EXPECT_EQ(lockGroupOf(rule.id), static_cast<std::int32_t>(rule.group)) << rule.id;
        EXPECT_LT(rule.min, rule.max) << rule.id;
        EXPECT_GE(rule.min, row->min) << rule.id;
        EXPECT_LE(rule.max, row->max) << rule.id;
        if (row->kind != kKindContinuous) {
            // Integer bounds: every drawn value is one of the list's steps.
            EXPECT_EQ(rule.min, std::floor(rule.min)) << rule.id;
            EXPECT_EQ(rule.max, std::floor(rule.max)) << rule.id;
        }
        if (isMsSyncIndex(row->legacyIndex)) {
            // A time, never a tempo division.
            EXPECT_GT(rule.min, 0.0) << rule.id;
        }
        ASSERT_LT(rule.group, static_cast<std::uint32_t>(kLockGroupCount));
        ++perGroup[rule.group];
        if (rule.skip != 0)
            flagged.push_back(rule.id);
    }
    constexpr std::array<int, kLockGroupCount> kExpected = {
        0, 68, 0, 16, 7, 5, 6, 15, 8, 0, 10, 3, 6, 18, 0, 6, 6, 4, 0, 0, 0, 0, 3, 15, 8, 2, 9, 11, 6,
    };
    EXPECT_EQ(perGroup, kExpected);
    EXPECT_EQ(flagged, (std::vector<std::uint32_t>{32, 41, 34}));
    for (std::int32_t g = 0; g < kLockGroupCount; ++g)
        EXPECT_EQ(lockGroupHasRules(g), kExpected[static_cast<std::size_t>(g)] > 0) << g;
    EXPECT_FALSE(lockGroupHasRules(-1));
    EXPECT_FALSE(lockGroupHasRules(kLockGroupCount));
}

TEST(RandomizeRules, GroupOneHoldsEveryEqualiserQButNoSwitch) {
    std::set<std::uint32_t> ids;
    for (const RandomizeRule& rule : randomizeRules) {
        if (rule.group == 1)
            ids.insert(rule.id);
    }
    for (std::uint32_t q = 1300; q <= 1319; ++q)
        EXPECT_EQ(ids.count(q), 1u) << q;
    for (std::uint32_t id : ids)
        EXPECT_NE(findParameterDescriptor(id)->kind, kKindToggle) << id;
}

// Worked out by hand from the rule table. From seed 1 the draws are x1 = 0x00042021,
// x2 = 0x04080601, x3 = 0x9DCCA8C5, x4 = 0x1255994F, x5 = 0x8EF917D1; from seed 0 they are
// 0x28F2889A and 0x45DF792A. A continuous rule gives min + (max - min) x / 2^32, a list rule
// min + floor((max - min + 1) x / 2^32); the value written is that plain value normalized over
// the parameter's own range.
constexpr double u1 = 270369.0 / 4294967296.0;      // 6.295018829405308e-05
constexpr double u2 = 67634689.0 / 4294967296.0;    // 0.015747428173199296
constexpr double u4 = 307599695.0 / 4294967296.0;   // 0.07161863497458398
constexpr double u5 = 2398689233.0 / 4294967296.0;  // 0.5584883580449969

TEST(RandomizeLockGroups, GoldenValuesPerSeed) {
    struct Case {
        std::string name;
        std::uint32_t groupMask;
        bool skipFlagged;
        std::uint32_t lockMask;
        std::uint32_t seed;
        std::vector<ParameterValue> expected;
        std::uint32_t stateAfter;
    };
    // Group 11: 1149 over its full range 0.01..12 gives u1; 1150 is 10 + 65 u2 = 11.0236 % of
    // 0..100; 1151 is 1 + floor(50 x 0.6164) = 31 of the list 1..50, normalized 30 / 49.
    const ParameterValue rate{1149, u1}, depth{1150, 0.11023582831257954}, algorithm{1151, 30.0 / 49.0};
    const std::vector<Case> cases = {
        // Group 25: 1093 and 1094 over their full range 0.1..2, then the main reverb switch.
        {"group 25 from seed 1", bit(25), true, 0, 1, {{1093, u1}, {1094, u2}, {1071, 1.0}}, 0x04080601},
        {"group 25 from seed 0",
         bit(25),
         true,
         0,
         0,
         {{1093, 0.15995076904073358}, {1094, 0.27294118190184236}, {1071, 1.0}},
         0x45DF792A},
        {"group 11 from seed 1", bit(11), true, 0, 1, {rate, depth, algorithm, {1148, 1.0}}, 0x9DCCA8C5},
        // Group 22: confidence 0.78 + 0.19 u1 over 0.6..0.99, octave protection 50 + 50 u2 %,
        // and with the flagged rules the reference 438 + 4 x3/2^32 Hz over 400..480. No switch.
        {"group 22 with flagged rules",
         bit(22),
         false,
         0,
         1,
         {{25, 0.46156912957891266}, {26, 0.5078737140865996}, {34, 0.5058202051208355}},
         0x9DCCA8C5},
        {"group 22 without flagged rules",
         bit(22),
         true,
         0,
         1,
         {{25, 0.46156912957891266}, {26, 0.5078737140865996}},
         0x04080601},
        // Groups in ascending order share one state; the switches follow all values.
        {"groups 11 and 25",
         bit(11) | bit(25),
         true,
         0,
         1,
         {rate, depth, algorithm, {1093, u4}, {1094, u5}, {1148, 1.0}, {1071, 1.0}},
         0x8EF917D1},
        {"group 11 locked", bit(11) | bit(25), true, bit(11), 1, {{1093, u1}, {1094, u2}, {1071, 1.0}}, 0x04080601},
        // The main reverb group is locked: its switch stays as it is.
        {"group 23 locked", bit(25), true, bit(23), 1, {{1093, u1}, {1094, u2}}, 0x04080601},
    };
    for (const Case& c : cases) {
        std::uint32_t state = c.seed;
        const ParameterValueSet set = randomizeLockGroups(c.groupMask, c.skipFlagged, c.lockMask, state);
        ASSERT_EQ(set.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < set.size(); ++i) {
            EXPECT_EQ(set[i].id, c.expected[i].id) << c.name << ", entry " << i;
            EXPECT_NEAR(set[i].value, c.expected[i].value, 1e-12) << c.name << ", id " << set[i].id;
        }
        EXPECT_EQ(state, c.stateAfter) << c.name;
    }
}

TEST(RandomizeLockGroup, DrawsOneGroupWithoutItsSwitch) {
    std::uint32_t state = 1;
    const ParameterValueSet set = randomizeLockGroup(25, true, 0, state);
    EXPECT_EQ(idsOf(set), (std::vector<std::uint32_t>{1093, 1094}));
    EXPECT_NEAR(set[0].value, u1, 1e-12);
    EXPECT_NEAR(set[1].value, u2, 1e-12);
    EXPECT_EQ(state, 0x04080601u);

    state = 1;
    EXPECT_TRUE(randomizeLockGroup(25, true, bit(25), state).empty());
    EXPECT_EQ(state, 1u);
}

TEST(RandomizeLockGroup, EveryValueLiesInItsRuleAndOnTheListSteps) {
    std::set<int> keys;
    std::set<int> scales;
    std::uint32_t state = 12345;
    for (int round = 0; round < 300; ++round) {
        const ParameterValueSet set = randomizeLockGroup(-1, false, 0, state);
        ASSERT_EQ(set.size(), kRandomizeRuleCount);
        for (std::size_t i = 0; i < set.size(); ++i) {
            const RandomizeRule& rule = randomizeRules[i];
            ASSERT_EQ(set[i].id, rule.id);
            const ParameterDescriptor& row = *findParameterDescriptor(rule.id);
            const double v = set[i].value;
            ASSERT_GE(v, 0.0);
            ASSERT_LE(v, 1.0);
            const double plain = normalizedToPlain(rule.id, v);
            const double slack = 1e-9 * (row.max - row.min);
            EXPECT_GE(plain, rule.min - slack) << rule.id;
            EXPECT_LE(plain, rule.max + slack) << rule.id;
            if (row.kind != kKindContinuous) {
                // Exactly on one of the host's steps.
                EXPECT_DOUBLE_EQ(v * row.stepCount, std::round(v * row.stepCount)) << rule.id;
            }
            if (rule.id == 32)
                keys.insert(static_cast<int>(plain));
            if (rule.id == 41)
                scales.insert(static_cast<int>(plain));
        }
    }
    // The key is 0..11 and the scale 0..19, never the "none" value -1.
    EXPECT_EQ(*keys.begin(), 0);
    EXPECT_EQ(*keys.rbegin(), 11);
    EXPECT_EQ(keys.size(), 12u);
    EXPECT_EQ(*scales.begin(), 0);
    EXPECT_EQ(*scales.rbegin(), 19);
}

TEST(RandomizeLockGroups, TuningLeavesKeyAndScaleAloneUnlessAsked) {
    std::uint32_t state = 7;
    const std::vector<std::uint32_t> without = idsOf(randomizeLockGroups(bit(3), true, 0, state));
    EXPECT_EQ(without.size(), 14u);
    EXPECT_EQ(std::count(without.begin(), without.end(), 32u), 0);
    EXPECT_EQ(std::count(without.begin(), without.end(), 41u), 0);
    const std::vector<std::uint32_t> with = idsOf(randomizeLockGroups(bit(3), false, 0, state));
    EXPECT_EQ(with.size(), 16u);
    EXPECT_EQ(std::count(with.begin(), with.end(), 32u), 1);
    EXPECT_EQ(std::count(with.begin(), with.end(), 41u), 1);
}

TEST(RandomizeLockGroups, TheSharedReverbSwitchIsSetOnceAfterAllValues) {
    std::uint32_t state = 99;
    const ParameterValueSet set = randomizeLockGroups(bit(23) | bit(25) | bit(26), true, 0, state);
    const std::vector<std::uint32_t> ids = idsOf(set);
    ASSERT_EQ(ids.size(), 15u + 2u + 9u + 1u);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1071u), 1);
    EXPECT_EQ(ids.back(), 1071u);
    EXPECT_EQ(set[set.size() - 1].value, 1.0);
}

TEST(RandomizeLockGroups, LockedGroupsAreUntouched) {
    const std::uint32_t lockMask = bit(1) | bit(11) | bit(23) | bit(28);
    std::uint32_t state = 4242;
    const ParameterValueSet set = randomizeLockGroups(kAllLockGroups, false, lockMask, state);
    std::set<std::uint32_t> seen;
    for (const ParameterValue& v : set) {
        EXPECT_TRUE(seen.insert(v.id).second) << "written twice: " << v.id;
        const std::int32_t group = lockGroupOf(v.id);
        EXPECT_EQ(lockMask & bit(group), 0u) << v.id << " of locked group " << group;
    }
    // The switches of the free groups with rules, in group order; not those of 11, 23 and 28
    // (groups 25 and 26 would switch on 1071, which locked group 23 holds).
    const std::vector<std::uint32_t> ids = idsOf(set);
    const std::vector<std::uint32_t> tail(ids.end() - 12, ids.end());
    EXPECT_EQ(tail,
              (std::vector<std::uint32_t>{1206, 1207, 1172, 1173, 1192, 1152, 1068, 1238, 1103, 1166, 1125, 1194}));
    EXPECT_EQ(set.size(), kRandomizeRuleCount - 68 - 3 - 15 - 6 + 12);

    // Only locked groups, or groups without rules: nothing, and the state stays.
    for (std::uint32_t mask : {lockMask, bit(20) | bit(21), 0u}) {
        std::uint32_t untouched = 4242;
        EXPECT_TRUE(randomizeLockGroups(mask, false, lockMask, untouched).empty()) << mask;
        EXPECT_EQ(untouched, 4242u);
    }
}

TEST(RandomizeLockGroups, AllocatesNothing) {
    std::uint32_t state = 0;
    std::size_t total = 0;
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    for (int i = 0; i < 10; ++i) {
        total += randomizeLockGroups(kAllLockGroups, false, 0, state).size();
        total += randomizeLockGroup(-1, true, 0, state).size();
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(total, 10 * ((kRandomizeRuleCount + 15) + (kRandomizeRuleCount - 3)));
}

TEST(ParameterValueSet, StopsAtItsCapacity) {
    ParameterValueSet set;
    for (std::size_t i = 0; i < ParameterValueSet::kCapacity; ++i)
        ASSERT_TRUE(set.append(static_cast<std::uint32_t>(i), 0.5));
    EXPECT_FALSE(set.append(9999, 0.5));
    EXPECT_EQ(set.size(), kParameterCount);
    EXPECT_EQ(set[kParameterCount - 1].id, kParameterCount - 1);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui
