// A user preset applied through the host: one edit group, only the values that differ, the
// latency profile last, and the values set back when the host refuses an edit.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControllerEditorFixture.h"
#include "editor/UserPresetModel.h"
#include "editor/presets/PresetFolder.h"
#include "editor/tests/PresetTestSupport.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"
#include "testhost/connection.h"

using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;
using Call = testhost::ComponentHandler::Call;
namespace presets = morvaskelde::vudozizudiru::gui::presets;

namespace {

// The first n continuous parameters (no steps), the latency profile left out.
std::vector<std::uint32_t> continuousIds(std::size_t n) {
    std::vector<std::uint32_t> ids;
    for (const ParameterDescriptor& d : kParameterRegistry)
        if (ids.size() < n && d.stepCount == 0 && d.id != kLatencyProfileId)
            ids.push_back(static_cast<std::uint32_t>(d.id));
    return ids;
}

class UserPresetApplyTest : public ControllerEditorFixture {
protected:
    // Connects the peer, points LOCALAPPDATA at the scratch folder so user preset files land
    // there, and sets the first three continuous parameters to 0.5 as the baseline each test
    // compares against. The handler is cleared last, so the recorded call list starts empty and
    // the setup's own edits are never counted.
    void SetUp() override {
        ControllerEditorFixture::SetUp();
        // The latency profile's edit sends a message to the processor side.
        ASSERT_EQ(controller->connect(peer), kResultOk);
        environment.set("LOCALAPPDATA", scratch.path().string());
        for (std::uint32_t id : continuousIds(3))
            controller->setParamNormalized(id, 0.5);
        handler->clear();
    }
    void TearDown() override {
        // Disconnects before the base teardown, the reverse of the order in SetUp.
        controller->disconnect(peer);
        ControllerEditorFixture::TearDown();
    }

    // The controller's values of every registry parameter, in row order.
    presets::Snapshot current() const {
        // One entry per registry row, in row order, so the snapshot has exactly the plugin's
        // parameter set. applySnapshot rejects a set that differs, as the foreign-set case below
        // shows with one entry removed.
        std::vector<presets::PresetValue> values;
        for (const ParameterDescriptor& d : kParameterRegistry)
            values.push_back({static_cast<std::uint32_t>(d.id), controller->getParamNormalized(d.id)});
        return presets::Snapshot("Test", std::move(values));
    }
    static void set(presets::Snapshot& snapshot, std::uint32_t id, double value) {
        // Changes every entry with the given id. If the id is absent, the snapshot stays as it is.
        for (presets::PresetValue& v : snapshot.values)
            if (v.id == id)
                v.value = value;
    }
    std::vector<Kind> kinds() const {
        // The kinds of the handler calls recorded since the last clear, in call order.
        std::vector<Kind> out;
        for (const Call& c : handler->calls())
            out.push_back(c.kind);
        return out;
    }

    // owned() adopts the reference that new creates, so the IPtr holds the proxy's only reference.
    IPtr<testhost::ConnectionProxy> peer = Steinberg::owned(new testhost::ConnectionProxy());
    test_support::preset_files::ScratchFolder scratch;
    test_support::preset_files::Environment environment;
};

TEST_F(UserPresetApplyTest, APresetEqualToTheCurrentValuesMakesOneEmptyEditGroup) {
    std::string message;
    // Every value already matches, so the group is opened and closed with no beginEdit or
    // performEdit between.
    EXPECT_TRUE(controller->applySnapshot(current(), message)) << message;
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::StartGroupEdit, Kind::FinishGroupEdit}));

    // The same through the model, from a file.
    std::shared_ptr<gui::UserPresetModel> model = controller->userPresets();
    // saveAs writes the current values to a file and makes it the current preset. The load then
    // reads the file back, so the round trip must also find nothing to change.
    ASSERT_TRUE(model->saveAs("Same")) << model->status();
    // Drops whatever the save recorded, so only the load's calls are compared.
    handler->clear();
    ASSERT_TRUE(model->load(model->currentIndex())) << model->status();
    EXPECT_EQ(model->status(), "Loaded user preset.");
    EXPECT_EQ(kinds(), (std::vector<Kind>{Kind::StartGroupEdit, Kind::FinishGroupEdit}));
}

TEST_F(UserPresetApplyTest, ChangedValuesAreEditedInOneGroupWithTheLatencyProfileLast) {
    const std::vector<std::uint32_t> ids = continuousIds(3);
    presets::Snapshot snapshot = current();
    // The normalized value of the profile's plain value 0. The assertion after it makes sure the
    // profile really changes; otherwise no edit of it would be expected.
    const double studio = plainToNormalized(kLatencyProfileId, 0);
    ASSERT_NE(controller->getParamNormalized(kLatencyProfileId), studio);
    set(snapshot, kLatencyProfileId, studio);
    set(snapshot, ids[0], 0.25);
    set(snapshot, ids[2], 0.75);
    std::string message;
    ASSERT_TRUE(controller->applySnapshot(snapshot, message)) << message;

    const std::vector<Call> calls = handler->calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().kind, Kind::StartGroupEdit);
    EXPECT_EQ(calls.back().kind, Kind::FinishGroupEdit);
    std::vector<std::pair<std::uint32_t, double>> performed;
    for (const Call& c : handler->callsOf(Kind::PerformEdit))
        performed.push_back({c.id, c.value});
    // The unchanged second id gets no edit. The two changed continuous values come in registry
    // order, and the latency profile comes last whatever its row in the registry.
    EXPECT_EQ(performed, (std::vector<std::pair<std::uint32_t, double>>{
                             {ids[0], 0.25}, {ids[2], 0.75}, {kLatencyProfileId, studio}}));
    // The profile's beginEdit is the last one, so its whole edit follows the other parameters'.
    EXPECT_EQ(handler->callsOf(Kind::BeginEdit).back().id, kLatencyProfileId);
    EXPECT_EQ(handler->callsOf(Kind::RestartComponent).size(), 1u) << "the new profile restarts the component";
    EXPECT_TRUE(handler->violations().empty());
    // After the group, every snapshot value, changed or not, equals the controller's value
    // exactly.
    for (const presets::PresetValue& v : snapshot.values)
        EXPECT_EQ(controller->getParamNormalized(v.id), v.value) << v.id;
}

TEST_F(UserPresetApplyTest, DifferencesUpTo1e12AreIgnoredAnd1e9Applied) {
    const std::uint32_t id = continuousIds(1)[0];
    // Each case offsets the baseline 0.5. Offsets of 0.5e-12 and -0.9e-12 count as equal and
    // produce no edit. Offsets of ±1e-9 produce one edit and leave the controller at 0.5 ± 1e-9.
    // So the tolerance lies between 0.9e-12 and 1e-9.
    const struct {
        double offset;
        std::size_t edits;
    } cases[] = {{0.5e-12, 0}, {-0.9e-12, 0}, {1e-9, 1}, {-1e-9, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        // Each case resets to 0.5 and clears the handler, so the edit count covers only this
        // apply.
        controller->setParamNormalized(id, 0.5);
        handler->clear();
        presets::Snapshot snapshot = current();
        set(snapshot, id, 0.5 + c.offset);
        std::string message;
        ASSERT_TRUE(controller->applySnapshot(snapshot, message)) << message;
        EXPECT_EQ(handler->callsOf(Kind::PerformEdit).size(), c.edits);
        EXPECT_EQ(controller->getParamNormalized(id), c.edits ? 0.5 + c.offset : 0.5);
    }
}

TEST_F(UserPresetApplyTest, ARefusedEditSetsTheChangedValuesBackInReverseOrder) {
    const std::vector<std::uint32_t> ids = continuousIds(3);
    // refuseCall(kind, nth) makes the handler refuse the nth call of that kind. The three changed
    // ids begin in order, so the third beginEdit is the last id's, and the rollback's beginEdits
    // are the fourth and later. When the rollback is refused too, or the group cannot finish, the
    // values are not checked. In every case the group is still started and finished, and the
    // handler records no violations.
    const struct {
        const char* what;
        std::vector<std::pair<Kind, int>> refusals;
        const char* message;
        bool restored;
    } cases[] = {
        {"third beginEdit",
         {{Kind::BeginEdit, 3}},
         "Host rejected preset. Rollback requested; verify host state.",
         true},
        {"second performEdit",
         {{Kind::PerformEdit, 2}},
         "Host rejected preset. Rollback requested; verify host state.",
         true},
        {"third beginEdit and the rollback's first",
         {{Kind::BeginEdit, 3}, {Kind::BeginEdit, 4}},
         "Host rejected preset and rollback. State may be partial; reload a known host state.",
         false},
        {"finishing the group",
         {{Kind::FinishGroupEdit, 1}},
         "Host could not finish the preset edit group; verify host state.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Resets the baseline before each case, since a partly applied earlier case can leave
        // values changed.
        for (std::uint32_t id : ids)
            controller->setParamNormalized(id, 0.5);
        handler->clear();
        for (auto [kind, nth] : c.refusals)
            handler->refuseCall(kind, nth);
        presets::Snapshot snapshot = current();
        for (std::size_t i = 0; i < ids.size(); ++i)
            set(snapshot, ids[i], 0.1 * static_cast<double>(i + 1));
        std::string message;
        EXPECT_FALSE(controller->applySnapshot(snapshot, message));
        EXPECT_EQ(message, c.message);
        EXPECT_TRUE(handler->violations().empty());
        EXPECT_EQ(handler->calls().front().kind, Kind::StartGroupEdit);
        EXPECT_EQ(handler->calls().back().kind, Kind::FinishGroupEdit);
        if (c.restored) {
            for (std::uint32_t id : ids)
                EXPECT_EQ(controller->getParamNormalized(id), 0.5) << id;
        }
    }

    // The refused third beginEdit in detail: the second and then the first are set back.
    for (std::uint32_t id : ids)
        controller->setParamNormalized(id, 0.5);
    handler->clear();
    handler->refuseCall(Kind::BeginEdit, 3);
    presets::Snapshot snapshot = current();
    for (std::size_t i = 0; i < ids.size(); ++i)
        set(snapshot, ids[i], 0.1 * static_cast<double>(i + 1));
    std::string message;
    EXPECT_FALSE(controller->applySnapshot(snapshot, message));
    std::vector<std::pair<std::uint32_t, double>> performed;
    for (const Call& c : handler->callsOf(Kind::PerformEdit))
        performed.push_back({c.id, c.value});
    // The first two ids are performed forward. The third never is, because its beginEdit was
    // refused. The rollback then performs 0.5 for the second id and after it the first, the
    // reverse of the forward order.
    EXPECT_EQ(performed, (std::vector<std::pair<std::uint32_t, double>>{
                             {ids[0], 0.1}, {ids[1], 0.2}, {ids[1], 0.5}, {ids[0], 0.5}}));
    const auto begins = handler->callsOf(Kind::BeginEdit);
    // Three forward beginEdits (the third refused) plus one for each of the two ids set back gives
    // five.
    ASSERT_EQ(begins.size(), 5u);
    EXPECT_TRUE(begins[2].refused);
    EXPECT_EQ(begins[2].id, ids[2]);
}

TEST_F(UserPresetApplyTest, NothingIsAppliedWithoutAHandlerOrWithAForeignParameterSet) {
    presets::Snapshot snapshot = current();
    set(snapshot, continuousIds(1)[0], 0.0);
    std::string message;
    // With no component handler, the apply fails with this message before changing anything.
    controller->setComponentHandler(nullptr);
    EXPECT_FALSE(controller->applySnapshot(snapshot, message));
    EXPECT_EQ(message, "Host parameter handler unavailable; no changes applied.");
    // The handler is restored before the next check, so the empty call list there shows the
    // shorter set is rejected even with a handler available.
    controller->setComponentHandler(handler);

    presets::Snapshot shorter = snapshot;
    // Dropping the last entry leaves one registry parameter missing, which counts as a different
    // parameter set. No host call is made, and the first continuous value keeps its 0.5.
    shorter.values.pop_back();
    EXPECT_FALSE(controller->applySnapshot(shorter, message));
    EXPECT_EQ(message, "Preset parameter set differs from this plugin version.");
    EXPECT_TRUE(handler->calls().empty());
    EXPECT_EQ(controller->getParamNormalized(continuousIds(1)[0]), 0.5);
}

TEST_F(UserPresetApplyTest, TheModelOutlivingItsControllerCallsItNoMore) {
    std::shared_ptr<gui::UserPresetModel> model = controller->userPresets();
    // Two calls return the same shared model.
    EXPECT_EQ(controller->userPresets(), model) << "one model per controller";
    ASSERT_TRUE(model->saveAs("Kept")) << model->status();
    controller->setParamNormalized(continuousIds(1)[0], 0.0);
    // Changing a value after the save makes the model report modified.
    EXPECT_TRUE(model->isModified());
    // After terminate, the model reports unmodified and load and saveAs fail. No handler call is
    // made and no file is written, though the model itself is still held here.
    controller->terminate();
    EXPECT_FALSE(model->isModified());
    handler->clear();
    EXPECT_FALSE(model->load(0));
    EXPECT_FALSE(model->saveAs("Gone"));
    EXPECT_TRUE(handler->calls().empty());
    EXPECT_FALSE(std::filesystem::exists(model->folder() / "Gone.tsuser"));
}

}  // namespace
