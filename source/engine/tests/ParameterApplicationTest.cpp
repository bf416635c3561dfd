// Where each parameter goes, the row-by-row application of a snapshot against the one applied
// before, the gain targets and routing requests, and that none of it allocates.

#include "engine/ParameterApplication.h"

#include "AllocationCounter.h"
#include "EngineHarness.h"
#include "engine/TuneParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

using Target = ParameterTarget;

using engine_test::defaults;
using engine_test::setPlain;

// Checks how parameter ids map to engine targets, then how applyChangedRows turns a snapshot into
// EngineSettings and GainTargets by comparing it with the snapshot applied before, or with none.
// It also covers the two flags that say whether the settings record or the correction record is
// due. The pure builders for gain targets and routing requests are tested from snapshots edited
// through setPlain. Every case starts from defaults(), and the change tests first apply that
// baseline with nullptr as the previous snapshot. The last test runs the whole path under an
// allocation counter.
TEST(ParameterTarget, OfIds) {
    // Most ids sit at the edge of a range or just past it: 1043 is the last settings row before
    // the 1044..1049 gap, and 1050 starts settings again. The largest uint32 id must still give
    // Nothing.
    const std::vector<std::pair<std::uint32_t, Target>> cases = {
        {0, Target::Nothing},     {1, Target::Gain},        {2, Target::Gain},
        {4, Target::Gain},        {6, Target::Gain},        {7, Target::Routing},
        {8, Target::Routing},     {9, Target::Nothing},     {20, Target::Correction},
        {41, Target::Correction}, {44, Target::Correction}, {45, Target::Nothing},
        {50, Target::Correction}, {54, Target::Correction}, {60, Target::Correction},
        {63, Target::Correction}, {901, Target::Nothing},   {1000, Target::Settings},
        {1043, Target::Settings}, {1044, Target::Nothing},  {1049, Target::Nothing},
        {1050, Target::Settings}, {1252, Target::Settings}, {1253, Target::Nothing},
        {1300, Target::Settings}, {1319, Target::Settings}, {1320, Target::Nothing},
        {1324, Target::Nothing},  {1330, Target::Settings}, {1332, Target::Settings},
        {1333, Target::Nothing},  {2048, Target::Nothing},  {0xFFFFFFFFu, Target::Nothing},
    };
    for (const auto& [id, target] : cases) {
        EXPECT_EQ(parameterTargetOf(id), target) << "id " << id;
    }
}

// Over the whole registry: 247 generic rows, 20 Q values and 3 whisper motion values feed the
// settings; the rest split as the engine reads them.
TEST(ParameterTarget, CountsOverTheRegistry) {
    // operator[] starts a missing target at zero, so a target no row maps to reads 0 below instead
    // of failing.
    std::map<Target, int> counts;
    for (const ParameterDescriptor& d : kParameterRegistry) {
        ++counts[parameterTargetOf(static_cast<std::uint32_t>(d.id))];
    }
    // 270 is 247 + 20 + 3. Across all five targets the registry holds 270 + 34 + 6 + 2 + 12 = 324
    // rows.
    EXPECT_EQ(counts[Target::Settings], 270);
    EXPECT_EQ(counts[Target::Correction], 34);
    EXPECT_EQ(counts[Target::Gain], 6);
    EXPECT_EQ(counts[Target::Routing], 2);
    // 1 latency row + six ids 1044..1049 + five ids 1320..1324 = 12.
    EXPECT_EQ(counts[Target::Nothing], 12);  // latency profile, 1044..1049, 1320..1324
}

// The first application after a prepare converts every row and reports both records due; the
// hidden Micro/Clone rows still reach nothing.
TEST(ApplyChangedRows, FirstApplicationConvertsEveryRow) {
    ParameterSnapshot values = defaults();
    // Values away from the defaults, so the checks below can tell written rows from skipped ones.
    // 1044 and 1320 map to Nothing and must leave settings untouched.
    setPlain(values, 1044, 1000.0);  // kMicroHpf
    setPlain(values, 1320, 6.0);     // kMicroCloneSide250
    setPlain(values, 1300, 2.0);     // kGraphicEqQ1300
    setPlain(values, 3, -6.0);       // kOutputGain
    EngineSettings settings;
    GainTargets gains;
    // With nullptr as the previous snapshot, every row counts as changed.
    const AppliedChanges changes = applyChangedRows(values, nullptr, settings, gains);
    // The first flag follows the settings rows and the second the correction rows, as the
    // single-row cases below show.
    EXPECT_EQ(changes, (AppliedChanges{true, true}));

    // Registry defaults that differ from the constructor values.
    EXPECT_FLOAT_EQ(settings.kReverbMix, 0.24f);
    EXPECT_FLOAT_EQ(settings.kUnisonLayer1Detune, 4.0f);
    EXPECT_FLOAT_EQ(settings.kUnisonLayer1Level, 0.7f);
    EXPECT_EQ(settings.kMicroEnabled, 0);
    EXPECT_EQ(settings.kAmbienceEnabled, 0);
    EXPECT_EQ(settings.kInputEqOnMain, 1);
    EXPECT_FLOAT_EQ(settings.kGraphicEqQ1300, 2.0f);
    EXPECT_FLOAT_EQ(settings.kGraphicEqQ1312, 0.8f);
    EXPECT_FLOAT_EQ(settings.kWhisperTremoloDepth, 0.2f);
    // Neither written nor derived here.
    EXPECT_FLOAT_EQ(settings.kMicroHpf, 160.0f);
    EXPECT_FLOAT_EQ(settings.tempo, 120.0f);
    EXPECT_EQ(settings.lowLatencyProfile, 0);

    // -6 dB as linear gain: 10^(-6/20) = 0.5011872.
    EXPECT_FLOAT_EQ(gains.output, 0.5011872f);
    EXPECT_FLOAT_EQ(gains.input, 1.0f);
    EXPECT_FLOAT_EQ(gains.dryWet, 1.0f);
    EXPECT_FLOAT_EQ(gains.bypass, 1.0f);
}

TEST(ApplyChangedRows, SameSnapshotAgainConvertsNothing) {
    const ParameterSnapshot values = defaults();
    EngineSettings settings;
    GainTargets gains;
    applyChangedRows(values, nullptr, settings, gains);
    // These copies let the second application be checked for writing nothing at all.
    const EngineSettings settingsBefore = settings;
    const GainTargets gainsBefore = gains;
    // Current and previous are the same snapshot, so no row differs and neither flag is set.
    EXPECT_EQ(applyChangedRows(values, &values, settings, gains), (AppliedChanges{}));
    EXPECT_EQ(settings, settingsBefore);
    EXPECT_EQ(gains, gainsBefore);
}

// One changed row at a time, against the defaults applied before.
TEST(ApplyChangedRows, SingleRowChanges) {
    struct Case {
        const char* what;
        std::uint32_t id;
        double plain;
        AppliedChanges changes;
        bool settingsMove;
        bool gainsMove;
    };
    const std::vector<Case> cases = {
        {"kReverbEarlyCount", 1075, 12.0, {true, false}, true, false},
        {"kVocalCompModel", 1240, 3.0, {true, false}, true, false},
        {"kGraphicEqQ1301", 1301, 2.0, {true, false}, true, false},
        {"kWhisperPanDepth", 1331, 50.0, {true, false}, true, false},
        {"kTuneKey", 32, 2.0, {false, true}, false, false},
        {"kTuneManualNotes", 44, 1.0, {false, true}, false, false},
        {"kGateThreshold", 51, -30.0, {false, true}, false, false},
        {"kUpperOctave", 62, 50.0, {false, true}, false, false},
        {"kInputGain", 2, -6.0, {false, false}, false, true},
        {"kBypass", 1, 1.0, {false, false}, false, true},
        {"kOutputChannelMode", 7, 2.0, {false, false}, false, false},
        {"kLatencyProfile", 9, 0.0, {false, false}, false, false},
        {"kMicroHpf", 1044, 1000.0, {false, false}, false, false},
        {"kMicroEq8000", 1049, 6.0, {false, false}, false, false},
        {"kMicroCloneSide250", 1320, 6.0, {false, false}, false, false},
        {"kMicroCloneSideActive", 1324, 1.0, {false, false}, false, false},
    };
    const ParameterSnapshot before = defaults();
    EngineSettings startSettings;
    GainTargets startGains;
    // The baseline is applied once. Each case copies it, so one case's change cannot leak into the
    // next.
    applyChangedRows(before, nullptr, startSettings, startGains);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ParameterSnapshot values = before;
        setPlain(values, c.id, c.plain);
        // Guards against a plain value equal to the default, which would make the case test
        // nothing.
        ASSERT_NE(values, before);
        EngineSettings settings = startSettings;
        GainTargets gains = startGains;
        // Gain rows change gains but report no record. Correction rows report a record and leave
        // settings and gains alone. Routing, latency and hidden Micro rows change and report
        // nothing.
        EXPECT_EQ(applyChangedRows(values, &before, settings, gains), c.changes);
        EXPECT_EQ(settings != startSettings, c.settingsMove);
        EXPECT_EQ(gains != startGains, c.gainsMove);
    }
}

// A NaN row converts to its default and counts as changed on every application.
TEST(ApplyChangedRows, NaNRowAlwaysCountsAsChanged) {
    ParameterSnapshot values = defaults();
    // Written straight into the row. NaN never compares equal to itself, so this row differs from
    // the previous snapshot on every pass.
    values[parameterRow(1072)] = std::numeric_limits<double>::quiet_NaN();  // kReverbMix
    EngineSettings settings;
    GainTargets gains;
    applyChangedRows(values, nullptr, settings, gains);
    // A value away from the default shows that the second pass rewrites the row to 0.24.
    settings.kReverbMix = 0.5f;
    EXPECT_EQ(applyChangedRows(values, &values, settings, gains), (AppliedChanges{true, false}));
    EXPECT_FLOAT_EQ(settings.kReverbMix, 0.24f);
}

TEST(GainTargets, FromSnapshot) {
    ParameterSnapshot values = defaults();
    // Default rows give exactly the default-constructed targets.
    EXPECT_EQ(gainTargetsFrom(values), GainTargets{});
    setPlain(values, 1, 1.0);    // kBypass on
    setPlain(values, 2, -6.0);   // kInputGain
    setPlain(values, 3, 12.0);   // kOutputGain
    setPlain(values, 4, 50.0);   // kDryWet
    setPlain(values, 5, -60.0);  // kOutputLeftGain
    setPlain(values, 6, 6.0);    // kOutputRightGain
    const GainTargets g = gainTargetsFrom(values);
    // Bypass on drives its target from 1 to 0.
    EXPECT_FLOAT_EQ(g.bypass, 0.0f);
    EXPECT_FLOAT_EQ(g.input, 0.5011872f);
    EXPECT_FLOAT_EQ(g.output, 3.9810717f);
    EXPECT_FLOAT_EQ(g.dryWet, 0.5f);
    // -60 dB gives 10^(-3) = 0.001, and +6 dB gives 1.9952623. The dry/wet value of 50 becomes
    // 0.5.
    EXPECT_FLOAT_EQ(g.left, 0.001f);
    EXPECT_FLOAT_EQ(g.right, 1.9952623f);
}

TEST(RoutingRequest, FromSnapshot) {
    ParameterSnapshot values = defaults();
    EXPECT_EQ(routingRequestFrom(values), (RoutingRequest{0, 1}));
    setPlain(values, 7, 3.0);  // "Mid-Side"
    setPlain(values, 8, 0.0);  // "Before input EQ/comp"
    // Row 7's plain value lands in the first field and row 8's in the second.
    EXPECT_EQ(routingRequestFrom(values), (RoutingRequest{3, 0}));
}

// Everything the engine calls while applying parameters runs on the audio thread.
TEST(ParameterApplication, AllocatesNothing) {
    const ParameterSnapshot before = defaults();
    ParameterSnapshot after = before;
    // 1 - v changes every row whose value is not 0.5, so the second application has almost every
    // row to convert.
    for (double& v : after) {
        v = 1.0 - v;
    }
    EngineSettings settings;
    GainTargets gains;
    float sum = 0.0f;
    // Counting starts only here, so building the snapshots above is not counted.
    morvaskelde::vudozizudiru::test_support::ScopedAllocationCounter counter;
    applyChangedRows(before, nullptr, settings, gains);
    applyChangedRows(after, &before, settings, gains);
    const TuneParameters tune = tuneParametersFrom(after);
    const CorrectionSettings record = correctionSettingsFrom(tune);
    const TuneMix mix = tuneMixFrom(tune);
    const GainTargets targets = gainTargetsFrom(after);
    const RoutingRequest routing = routingRequestFrom(after);
    // Every id below the limit goes through each setter, including ids that map to Nothing.
    for (std::uint32_t id = 0; id < kParameterIdLimit; ++id) {
        setEngineParameter(settings, id, 0.7);
        setDirectEngineParameter(settings, id, 0.7);
        setGainTarget(gains, id, 0.7);
        sum += static_cast<float>(parameterTargetOf(id));
    }
    EXPECT_EQ(counter.allocations(), 0u);
    // Results from inside the counted scope are summed and checked as finite, so each computed
    // value is read.
    sum += record.depth + mix.tuned + targets.input + static_cast<float>(routing.placement);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
