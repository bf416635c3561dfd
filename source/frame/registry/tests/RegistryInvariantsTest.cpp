// Invariants of the parameter registry as a whole: ids, kinds, units, ranges, lookups.

#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

// The set drops repeats, so a duplicate id leaves its size below kParameterCount even when every
// id passes the range checks.
TEST(RegistryInvariants, IdsAreUniquePositiveAndBelowLimit) {
    std::set<std::int32_t> ids;
    for (const auto& d : kParameterRegistry) {
        EXPECT_GT(d.id, 0) << d.symbol;
        EXPECT_LT(d.id, static_cast<std::int32_t>(kParameterIdLimit)) << d.symbol;
        ids.insert(d.id);
    }
    EXPECT_EQ(ids.size(), kParameterCount);
    // Landmarks of the row order.
    EXPECT_EQ(kParameterRegistry[8].id, 9);
    // Row 8 holds id 9 and row 9 holds id 20, so the ids jump from 9 to 20 between these
    // neighbouring rows.
    EXPECT_EQ(kParameterRegistry[9].id, 20);
    EXPECT_EQ(kParameterRegistry[323].id, 1332);
}

TEST(RegistryInvariants, KindsAndStepCounts) {
    // The assertions stop the test before the increment whenever a kind falls outside 0..2, so
    // counts is never indexed out of bounds.
    int counts[3] = {0, 0, 0};
    for (const auto& d : kParameterRegistry) {
        ASSERT_GE(d.kind, 0);
        ASSERT_LE(d.kind, 2);
        ++counts[d.kind];
        switch (d.kind) {
            case kKindContinuous:
                EXPECT_EQ(d.stepCount, 0) << d.symbol;
                break;
            case kKindToggle:
                EXPECT_EQ(d.stepCount, 1) << d.symbol;
                EXPECT_EQ(d.min, 0.0) << d.symbol;
                EXPECT_EQ(d.max, 1.0) << d.symbol;
                break;
            default:
                // A list needs one step per whole value in its range: min 0 and max 4 give five
                // choices and stepCount 4.
                EXPECT_EQ(double(d.stepCount), d.max - d.min) << d.symbol;
                break;
        }
    }
    // The three totals add up to 324 rows, which agrees with index 323 being a valid row above.
    EXPECT_EQ(counts[kKindContinuous], 266);
    EXPECT_EQ(counts[kKindToggle], 38);
    EXPECT_EQ(counts[kKindList], 20);
}

TEST(RegistryInvariants, GroupsFormSixteenUnitsInOrderOfFirstAppearance) {
    const std::vector<std::pair<std::string, int>> expected = {
        {"Master Output", 19},
        {"Routing", 1},
        {"Performance", 2},
        {"Korvanel", 26},
        {"Spatial Logic", 54},
        {"Input EQ", 33},
        {"Output EQ", 19},
        {"Motion / Pan / Align", 25},
        {"Layers Harmonic Textures", 20},
        {"Reverb", 65},
        {"Ambience", 14},
        {"Compressor", 15},
        {"Duck", 5},
        {"Graphic EQ", 20},
        {"Note Mask", 3},
        {"Whisper", 3},
    };
    // A vector keeps groups in order of first appearance, which a map would lose. A group that
    // comes back after another group adds to its earlier entry, so this count does not require a
    // group's rows to be adjacent.
    std::vector<std::pair<std::string, int>> units;
    for (const auto& d : kParameterRegistry) {
        auto it = std::find_if(units.begin(), units.end(), [&](const auto& u) { return u.first == d.group; });
        if (it == units.end()) {
            units.emplace_back(d.group, 1);
        } else {
            ++it->second;
        }
    }
    EXPECT_EQ(units, expected);
}

TEST(RegistryInvariants, DefaultsLieInRangeAndSurviveTheRoundTrip) {
    ParameterSnapshot snapshot{};
    fillDefaultSnapshot(snapshot);
    for (std::size_t r = 0; r < kParameterCount; ++r) {
        const auto& d = kParameterRegistry[r];
        const auto id = static_cast<std::uint32_t>(d.id);
        EXPECT_LT(d.min, d.max) << d.symbol;
        EXPECT_GE(d.defaultPlain, d.min) << d.symbol;
        EXPECT_LE(d.defaultPlain, d.max) << d.symbol;
        // Each normalized default is the plain default's fraction of its range: min 0, max 10 and
        // plain 2.5 give 0.25.
        EXPECT_DOUBLE_EQ(d.defaultNormalized, (d.defaultPlain - d.min) / (d.max - d.min)) << d.symbol;
        EXPECT_GE(snapshot[r], 0.0) << d.symbol;
        EXPECT_LE(snapshot[r], 1.0) << d.symbol;
        // The default snapshot reads back as every row's plain default.
        EXPECT_NEAR(plainValueOf(snapshot, id), d.defaultPlain, 1e-9 * std::fmax(1.0, d.defaultPlain)) << d.symbol;
    }
    // plainValueOf yields 0.0 for an id without a row, both below kParameterIdLimit (909) and past
    // it (5000).
    EXPECT_EQ(plainValueOf(snapshot, 909), 0.0);
    EXPECT_EQ(plainValueOf(snapshot, 5000), 0.0);
}

TEST(RegistryInvariants, RowByIdAgreesWithTheRows) {
    // rowById marks an id without a row with kParameterCount. Each id below the limit is checked
    // in both directions: a marked id matches no row, and any other id names a row holding that
    // id.
    for (std::uint32_t id = 0; id < kParameterIdLimit; ++id) {
        const auto row = rowById[id];
        EXPECT_EQ(parameterRow(id), row);
        if (row == kParameterCount) {
            EXPECT_EQ(findParameterDescriptor(id), nullptr) << id;
            EXPECT_TRUE(std::none_of(kParameterRegistry.begin(), kParameterRegistry.end(), [&](const auto& d) {
                return d.id == std::int32_t(id);
            })) << id;
        } else {
            ASSERT_LT(row, kParameterCount);
            EXPECT_EQ(descriptorAt(row).id, std::int32_t(id));
            EXPECT_EQ(findParameterDescriptor(id), &descriptorAt(row));
        }
    }
    // Ids at or past the limit, up to the largest uint32, get the "no row" answer. As 2048 is
    // among them, the limit is at most 2048.
    for (std::uint32_t id : {2048u, 3000u, 65535u, 0xFFFFFFFFu}) {
        EXPECT_EQ(parameterRow(id), kParameterCount) << id;
        EXPECT_EQ(findParameterDescriptor(id), nullptr) << id;
    }
}

TEST(RegistryInvariants, MsSyncRowsAreExactlyTheNineTimeParameters) {
    // Rows are picked by legacyIndex through isMsSyncIndex, not by their units text. The units
    // check on each picked row then confirms it reads "ms/sync".
    const std::set<std::int32_t> expectedIds = {1004, 1005, 1010, 1011, 1014, 1015, 1019, 1020, 1074};
    std::set<std::int32_t> ids;
    int withoutLegacyIndex = 0;
    for (const auto& d : kParameterRegistry) {
        withoutLegacyIndex += d.legacyIndex == -1 ? 1 : 0;
        if (isMsSyncIndex(d.legacyIndex)) {
            ids.insert(d.id);
            EXPECT_STREQ(d.units, "ms/sync");
            EXPECT_STREQ(hostUnitsOf(d), "ms / sync");
        } else {
            // Every other row passes its units to the host unchanged; only ms/sync rows get spaces
            // around the slash.
            EXPECT_STREQ(hostUnitsOf(d), d.units);
        }
    }
    EXPECT_EQ(ids, expectedIds);
    EXPECT_EQ(withoutLegacyIndex, 71);
}

TEST(RegistryInvariants, NamedListsCoverTheirWholeRange) {
    const std::set<std::int32_t> named = {7, 8, 9, 21, 32, 33, 41, 1091, 1143};
    for (const auto& d : kParameterRegistry) {
        // The casts truncate toward zero, so a fractional bound would shorten the range scanned.
        const auto lo = static_cast<std::int32_t>(d.min);
        const auto hi = static_cast<std::int32_t>(d.max);
        if (named.count(d.id) != 0) {
            for (std::int32_t i = lo; i <= hi; ++i) {
                EXPECT_NE(choiceLabel(d, i), nullptr) << d.symbol << " " << i;
            }
        } else {
            EXPECT_EQ(choiceLabel(d, lo), nullptr) << d.symbol;
        }
        // The labels just outside each row's range must be null for every row, listed or not.
        EXPECT_EQ(choiceLabel(d, lo - 1), nullptr) << d.symbol;
        EXPECT_EQ(choiceLabel(d, hi + 1), nullptr) << d.symbol;
    }
    // Id 41 has a label at -1, so its range starts at -1 or lower.
    EXPECT_STREQ(choiceLabel(*findParameterDescriptor(41), -1), "Use legacy scale");
    EXPECT_STREQ(choiceLabel(*findParameterDescriptor(41), 19), "Hungarian Minor");
    EXPECT_STREQ(choiceLabel(*findParameterDescriptor(1091), 16), "Orbital Void");
    EXPECT_STREQ(choiceLabel(*findParameterDescriptor(kLatencyProfileId), 2), "Live Safe (legacy UltraLow)");
}

TEST(RegistryInvariants, TelemetryIdsAreTheReadOnlyOutputs) {
    // The cases straddle the edges of four telemetry ranges: 901–908, 910–923, 3000–3255 and
    // 3300–3303.
    const std::pair<std::uint32_t, bool> cases[] = {
        {900, false},  {901, true},   {908, true},   {909, false}, {910, true},
        {923, true},   {924, false},  {2999, false}, {3000, true}, {3255, true},
        {3256, false}, {3299, false}, {3300, true},  {3303, true}, {3304, false},
    };
    for (const auto& [id, telemetry] : cases) {
        EXPECT_EQ(isTelemetryParameter(id), telemetry) << id;
    }
    int count = 0;
    for (std::uint32_t id = 0; id < 5000; ++id) {
        count += isTelemetryParameter(id) ? 1 : 0;
        if (isTelemetryParameter(id)) {
            // Telemetry ids must have no descriptor, so these read-only outputs never become
            // registry rows.
            EXPECT_EQ(findParameterDescriptor(id), nullptr) << id;
        }
    }
    // The four ranges hold 8 + 14 + 256 + 4 = 282 ids, all below 5000.
    EXPECT_EQ(count, 282);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
