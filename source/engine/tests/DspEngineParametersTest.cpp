// Parameter application under automation: the engine converts only the rows that changed and
// rebuilds only what depends on them. It must sound exactly like an engine that applies every
// snapshot from scratch, and hold the same settings.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "EngineHarness.h"
#include "engine/TuneParameters.h"

namespace morvaskelde::vudozizudiru {
namespace {

using namespace engine_test;

auto fieldsOf(const CorrectionSettings& s) {
    return std::make_tuple(s.enabled, s.depth, s.reactionMs, s.smoothingMs, s.confidenceThreshold, s.octaveProtection,
                           s.glue, s.character, s.vibratoDepthCents, s.vibratoRateHz, s.mode, s.tunePitchSemitones,
                           s.formantSemitones, s.formantPreservation, s.mixLevels, s.referenceHz, s.noteMask,
                           s.customNotes, s.key, s.scale, s.aggression, s.onsetRules, s.onsetWindowMs, s.formantEnabled,
                           s.autoKey, s.reactionPreset, s.formantShiftEnabled, s.noteTracking, s.attack1Ms, s.attack2Ms,
                           s.lowestNote, s.highestNote, s.seedNote, s.aggressiveOnset, s.gateEnabled, s.gateThresholdDb,
                           s.gateAttackMs, s.gateHoldMs, s.gateReleaseMs, s.analysisEnabled);
}

// Rows of every kind: correction and tune mix, chain settings (generic, Q, whisper motion),
// gains, routing, and rows that reach nothing (latency profile, hidden rows).
const std::vector<std::uint32_t>& automatedIds() {
    static const std::vector<std::uint32_t> ids = {
        20,   21,   22,   25,   32,   33,   36,   37,   41,   42,   43,
        44,   50,   51,   60,   61,   62,   63,                            // correction, tune mix
        1000, 1035, 1036, 1073, 1099, 1200, 1252, 1300, 1315, 1330, 1332,  // chain
        1,    2,    3,    4,    5,    6,    7,    8,                       // gains, routing
        9,    1044, 1320,                                                  // nothing
    };
    return ids;
}

TEST(DspEngineParameters, ApplyingOnlyChangedRowsSoundsExactlyLikeApplyingEverything) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    ParameterSnapshot values = transparentWith({{kTunedLevel, 70.0}, {kOriginalLevel, 20.0}});
    auto incremental = preparedEngine(48000.0, values);
    auto full = preparedEngine(48000.0, values);
    ASSERT_NE(incremental, nullptr);
    ASSERT_NE(full, nullptr);
    full->setIncrementalApplication(false);

    const std::vector<std::uint32_t>& ids = automatedIds();
    for (int i = 0; i < 30000; ++i) {
        // Automation at most samples, now and then the same snapshot again or a burst of rows.
        if (unit(random) < 0.7) {
            const int rows = unit(random) < 0.05 ? 20 : 1 + static_cast<int>(unit(random) * 2.0);
            for (int k = 0; k < rows; ++k) {
                const std::uint32_t id = ids[static_cast<std::size_t>(unit(random) * static_cast<double>(ids.size()))];
                values[parameterRow(id)] = unit(random) < 0.01 ? std::nan("") : unit(random);
            }
            incremental->applyParameters(values);
            full->applyParameters(values);
        }
        const float l = 0.4f * std::sin(0.013f * static_cast<float>(i));
        const float r = 0.3f * std::sin(0.021f * static_cast<float>(i));
        float a[2], b[2];
        incremental->processSample(l, r, 0.1f, -0.1f, true, a[0], a[1]);
        full->processSample(l, r, 0.1f, -0.1f, true, b[0], b[1]);
        ASSERT_EQ(a[0], b[0]) << "sample " << i;
        ASSERT_EQ(a[1], b[1]) << "sample " << i;
        if (i % 1000 == 0) {
            ASSERT_EQ(incremental->engineSettings(), full->engineSettings()) << "sample " << i;
            ASSERT_EQ(fieldsOf(incremental->correctionSettings()), fieldsOf(full->correctionSettings()))
                << "sample " << i;
        }
    }
}

// The correction record is always whole: after any change of a correction parameter it equals
// the record built from the entire snapshot.
TEST(DspEngineParameters, TheCorrectionRecordFollowsEveryChangeWhole) {
    struct Change {
        std::uint32_t id;
        double plain;
    };
    const Change changes[] = {{kTuneKey, 2.0}, {41, 19.0},          {33, 2.0},  {44, 1.0}, {42, 2.0},
                              {43, 1.0},       {kTuneEnabled, 0.0}, {22, 35.0}, {21, 0.0}, {51, -60.0}};
    ParameterSnapshot values = transparentWith({});
    auto engine = preparedEngine(48000.0, values);
    ASSERT_NE(engine, nullptr);
    for (const Change& c : changes) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " = " << c.plain);
        setPlain(values, c.id, c.plain);
        engine->applyParameters(values);
        EXPECT_EQ(fieldsOf(engine->correctionSettings()), fieldsOf(correctionSettingsFrom(tuneParametersFrom(values))));
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
