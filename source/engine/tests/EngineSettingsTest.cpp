// The generic conversion table against the parameter registry, the conversions themselves on
// their edge cases, and the values that bypass the table.

#include "engine/EngineSettings.h"
#include "frame/registry/ParameterRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Ids 1044 to 1049 are left out of the generic set even though they carry a legacy index, and the
// test of ids without a generic field expects them to leave the settings untouched.
bool isHiddenMicroFilterRow(std::int32_t id) {
    return id >= 1044 && id <= 1049;
}

// Decides by the descriptor's kind which conversions are allowed. A toggle needs Switch and a flag
// pointer. A list needs a choice pointer and a registry minimum of 1, with either Nearest and a
// choice count equal to the registry maximum, or Truncate whatever the count. Any other kind needs
// a real pointer.
bool conversionFitsRow(const SettingsField& f, const ParameterDescriptor& d) {
    switch (d.kind) {
        case kKindToggle:
            return f.conversion == SettingsConversion::Switch && f.flag != nullptr;
        case kKindList:
            if (f.choice == nullptr || d.min != 1.0) {
                return false;
            }
            return (f.conversion == SettingsConversion::Nearest && f.choiceCount == d.max) ||
                   f.conversion == SettingsConversion::Truncate;
        default:
            if (f.real == nullptr) {
                return false;
            }
            // The units are a C string, so they are compared through std::string. A "%" row may
            // use Percent or Hundredth, and the test below narrows Hundredth to the two reverb pan
            // rows.
            if (std::string(d.units) == "%") {
                return f.conversion == SettingsConversion::Percent || f.conversion == SettingsConversion::Hundredth;
            }
            return f.conversion == SettingsConversion::Plain;
    }
}

// Every registry row of the generic path has exactly one table row, under the same symbol,
// whose conversion suits the row's kind, range and units; the table has no other rows and no
// two rows write the same field.
TEST(EngineSettingsTable, MatchesTheGenericRegistryRows) {
    // The generic rows are those with a non-negative legacy index, minus the hidden micro filter
    // rows. The count of 247 is pinned, so any row added to or dropped from the registry fails
    // here first.
    std::set<std::int32_t> genericIds;
    for (const ParameterDescriptor& d : kParameterRegistry) {
        if (d.legacyIndex >= 0 && !isHiddenMicroFilterRow(d.id)) {
            genericIds.insert(d.id);
        }
    }
    ASSERT_EQ(genericIds.size(), 247u);

    const auto fields = engineSettingsFields();
    std::map<std::int32_t, int> entriesPerId;
    std::set<std::string> hundredths;
    std::set<std::string> truncated;
    for (const SettingsField& f : fields) {
        const auto id = static_cast<std::int32_t>(f.id);
        ++entriesPerId[id];
        // The descriptor must exist, and ASSERT stops the test because it is dereferenced next.
        // Looking an id up must return this very entry, which fails when two entries share an id
        // and the lookup finds the other one.
        const ParameterDescriptor* d = findParameterDescriptor(f.id);
        ASSERT_NE(d, nullptr) << f.symbol;
        EXPECT_STREQ(f.symbol, d->symbol) << "id " << f.id;
        EXPECT_TRUE(conversionFitsRow(f, *d)) << f.symbol;
        EXPECT_EQ(findEngineSettingsField(f.id), &f) << f.symbol;
        if (f.conversion == SettingsConversion::Hundredth) {
            hundredths.insert(f.symbol);
        }
        if (f.conversion == SettingsConversion::Truncate) {
            truncated.insert(f.symbol);
        }
    }
    // operator[] inserts any generic id with no table entry at zero, so this line catches it. The
    // size check after it then proves that the table names no id outside the generic set.
    for (std::int32_t id : genericIds) {
        EXPECT_EQ(entriesPerId[id], 1) << "id " << id;
    }
    EXPECT_EQ(entriesPerId.size(), genericIds.size());
    EXPECT_EQ(hundredths, (std::set<std::string>{"kReverbPanA", "kReverbPanB"}));
    EXPECT_EQ(truncated, (std::set<std::string>{"kVocalCompModel"}));

    // Every pair is compared once, for each of the three pointer kinds, with null pointers
    // skipped. Two rows writing one member would let one parameter silently overwrite another.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        for (std::size_t j = 0; j < i; ++j) {
            const bool same = (fields[i].real != nullptr && fields[i].real == fields[j].real) ||
                              (fields[i].flag != nullptr && fields[i].flag == fields[j].flag) ||
                              (fields[i].choice != nullptr && fields[i].choice == fields[j].choice);
            EXPECT_FALSE(same) << fields[i].symbol << " and " << fields[j].symbol;
        }
    }
}

using Setter = void (*)(EngineSettings&, std::uint32_t, double);

// Applies one value with `set` to fresh settings with `field` first set to `start`: the field
// becomes `expected` and no other field moves.
template <typename T>
void expectApplied(Setter set, std::uint32_t id, double plain, T EngineSettings::*field, T start, T expected) {
    // The field is first set to `start`, then the setter is applied and the field checked. The
    // field is then put back to its default, and the whole struct is compared with a default one,
    // so a write to any other field shows up.
    SCOPED_TRACE(testing::Message() << "id " << id << " plain " << plain);
    EngineSettings s;
    s.*field = start;
    set(s, id, plain);
    EXPECT_EQ(s.*field, expected);
    s.*field = EngineSettings{}.*field;
    EXPECT_EQ(s, EngineSettings{});
}

// One plain value for one row, and the value it gives the row's field.
template <typename T>
struct Conversion {
    std::uint32_t id;
    double plain;
    T EngineSettings::*field;
    T expected;
};

// Each case applied with `set` to fresh settings.
template <typename T>
void expectConversions(Setter set, const std::vector<Conversion<T>>& cases) {
    for (const Conversion<T>& c : cases) {
        // `start` is the field's own default here, so an "unchanged" case expects that default.
        // For example, kReverbDecay stays 5.5 for an infinite input.
        expectApplied(set, c.id, c.plain, c.field, EngineSettings{}.*c.field, c.expected);
    }
}

// Percent divides by 100, so 24 gives 0.24 and 200 gives 2.0. Plain copies the value, so a
// negative tempo division such as -3 passes through. A value of 1e300 does not fit a float, and
// the field keeps its default.
TEST(EngineSettingsConversion, NumericFields) {
    const std::vector<Conversion<float>> cases = {
        {1072, 24.0, &EngineSettings::kReverbMix, 0.24f},             // % -> fraction
        {1112, -35.0, &EngineSettings::kUnisonLayer1Width, -0.35f},   // signed %
        {1137, 200.0, &EngineSettings::kAmbienceWidth, 2.0f},         // % above 100
        {1198, -35.0, &EngineSettings::kReverbPanA, -35.0f * 0.01f},  // panorama x 0.01
        {1199, 100.0, &EngineSettings::kReverbPanB, 1.0f},
        {1073, 5.5, &EngineSettings::kReverbDecay, 5.5f},    // plain
        {1004, -3.0, &EngineSettings::kMicroDelayL, -3.0f},  // a tempo division stays
        {1074, 4000.0, &EngineSettings::kReverbPreDelay, 4000.0f},
        {1072, kNaN, &EngineSettings::kReverbMix, 0.0f},  // not finite: unchanged
        {1073, kInf, &EngineSettings::kReverbDecay, 5.5f},
        {1073, 1e300, &EngineSettings::kReverbDecay, 5.5f},  // beyond float: unchanged
    };
    expectConversions(setEngineParameter, cases);
}

// `start` is always the opposite of `expected`, so each case proves that the setter really wrote.
// The switch is on from 0.5 up, NaN and -inf give off, and +inf gives on.
TEST(EngineSettingsConversion, Switches) {
    struct Case {
        std::uint32_t id;
        double plain;
        std::uint8_t EngineSettings::*field;
        std::uint8_t start;
        std::uint8_t expected;
    };
    constexpr auto reverbOn = &EngineSettings::kReverbEnabled;
    const std::vector<Case> cases = {
        {1071, 1.0, reverbOn, 0, 1},       {1071, 0.5, reverbOn, 0, 1},   // on from 0.5
        {1071, 0.4999999, reverbOn, 1, 0}, {1071, kNaN, reverbOn, 1, 0},  // NaN is off
        {1071, kInf, reverbOn, 0, 1},      {1071, -kInf, reverbOn, 1, 0}, {1035, 0.0, &EngineSettings::kMonoSafe, 1, 0},
    };
    for (const Case& c : cases) {
        expectApplied(setEngineParameter, c.id, c.plain, c.field, c.start, c.expected);
    }
}

// Nearest rounds halves away from zero, then clamps to the list: 0.4 rounds to 0 and is clamped to
// 1, 16.5 rounds to 17 and is clamped to 16, and 2.5 gives 3. Truncate cuts toward zero, with no
// clamp: 7.9 gives 7 and -2.7 gives -2. NaN keeps the default, which is 8 or 1.
TEST(EngineSettingsConversion, Choices) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    const std::vector<Conversion<std::int32_t>> cases = {
        {1075, 0.4, &EngineSettings::kReverbEarlyCount, 1},  // rounds to 0, clamped to 1
        {1075, 40.0, &EngineSettings::kReverbEarlyCount, 32},
        {1075, kNaN, &EngineSettings::kReverbEarlyCount, 8},  // unchanged
        {1091, 16.4, &EngineSettings::kReverbAlgorithm, 16},
        {1091, 16.5, &EngineSettings::kReverbAlgorithm, 16},  // 17 clamped to 16
        {1091, 2.5, &EngineSettings::kReverbAlgorithm, 3},    // halves away from zero
        {1091, 1e30, &EngineSettings::kReverbAlgorithm, 16},
        {1133, -3.0, &EngineSettings::kWhisperAlgorithm, 1},
        {1143, 6.0, &EngineSettings::kFinishReverbAlgorithm, 6},
        {1240, 4.9, &EngineSettings::kVocalCompModel, 4},      // truncated
        {1240, 7.9, &EngineSettings::kVocalCompModel, 7},      // and not clamped
        {1240, -2.7, &EngineSettings::kVocalCompModel, -2},    // toward zero
        {1240, kNaN, &EngineSettings::kVocalCompModel, 1},     // unchanged
        {1240, 1e12, &EngineSettings::kVocalCompModel, kMax},  // saturates
    };
    expectConversions(setEngineParameter, cases);
}

TEST(EngineSettingsConversion, IdsWithoutAGenericFieldChangeNothing) {
    // The list mixes ids outside any table, the hidden filter rows, the limits of the id type and
    // the direct-path ids 1300, 1319, 1330 and 1332. The generic setter must ignore all of them,
    // for each of the three plain values.
    const std::vector<std::uint32_t> ids = {0,    1,    9,    41,   999,  1044, 1045, 1046, 1047, 1048,       1049,
                                            1253, 1300, 1319, 1320, 1324, 1330, 1332, 2047, 2048, 0xFFFFFFFFu};
    for (std::uint32_t id : ids) {
        for (double plain : {0.0, 1.0, 123.0}) {
            EngineSettings s;
            setEngineParameter(s, id, plain);
            EXPECT_EQ(s, EngineSettings{}) << "id " << id << " plain " << plain;
        }
    }
}

// The direct setter takes the graphic EQ Q ids from 1300 to 1319 and the whisper motion ids from
// 1330 to 1332. The depths convert from percent to a fraction, while Q and rate are copied.
// Non-finite input keeps the defaults of 0.85 and 0.35.
TEST(DirectEngineParameters, GraphicEqQAndWhisperMotion) {
    const std::vector<Conversion<float>> cases = {
        {1300, 2.5, &EngineSettings::kGraphicEqQ1300, 2.5f},
        {1311, 8.0, &EngineSettings::kGraphicEqQ1311, 8.0f},
        {1312, 0.25, &EngineSettings::kGraphicEqQ1312, 0.25f},
        {1319, 1.5, &EngineSettings::kGraphicEqQ1319, 1.5f},
        {1330, 35.0, &EngineSettings::kWhisperTremoloDepth, 35.0f * 0.01f},
        {1331, 100.0, &EngineSettings::kWhisperPanDepth, 1.0f},
        {1332, 1.5, &EngineSettings::kWhisperMotionRate, 1.5f},
        {1300, kNaN, &EngineSettings::kGraphicEqQ1300, 0.85f},  // unchanged
        {1332, kInf, &EngineSettings::kWhisperMotionRate, 0.35f},
    };
    expectConversions(setDirectEngineParameter, cases);
    // These ids lie just outside the direct ranges, or belong to the generic table (1075), and
    // must change nothing.
    for (std::uint32_t id : {1075u, 1299u, 1320u, 1324u, 1329u, 1333u}) {
        EngineSettings s;
        setDirectEngineParameter(s, id, 3.0);
        EXPECT_EQ(s, EngineSettings{}) << "id " << id;
    }
}

// The helper truncates toward zero, so -0.5 gives 0. It saturates at the int32 limits, so -1e20
// gives the minimum, and NaN gives 0.
TEST(TruncatePlainValue, TowardZeroSaturatingWithNaNAsZero) {
    constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
    constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
    const std::vector<std::pair<double, std::int32_t>> cases = {{2.9, 2},     {-2.9, -2},    {-0.5, 0},    {kNaN, 0},
                                                                {kInf, kMax}, {-kInf, kMin}, {-1e20, kMin}};
    for (const auto& [plain, expected] : cases) {
        EXPECT_EQ(truncatePlainValue(plain), expected) << plain;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
