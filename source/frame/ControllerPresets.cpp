// The controller's user presets: the preset model bound to the controller's parameters, and a
// preset's values applied through the host as one undoable edit.

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "frame/Controller.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace morvaskelde::vudozizudiru {

namespace {

// Messages applySnapshot leaves in its message: no handler, a rollback that went through, a
// rollback that itself failed, and a group edit the host could not close.
constexpr std::string_view kNoHandler = "Host parameter handler unavailable; no changes applied.";
constexpr std::string_view kRolledBack = "Host rejected preset. Rollback requested; verify host state.";
constexpr std::string_view kPartial =
    "Host rejected preset and rollback. State may be partial; reload a known host state.";
constexpr std::string_view kGroupUnfinished = "Host could not finish the preset edit group; verify host state.";

}  // namespace

// Creates the preset model on the first call and returns the same instance afterwards; its capture
// reads each registry row's current normalized value into an unnamed snapshot, and its apply goes
// through applySnapshot.
std::shared_ptr<gui::UserPresetModel> Controller::userPresets() {
    if (!presetModel) {
        auto capture = [this] {
            std::vector<gui::presets::PresetValue> values;
            values.reserve(kParameterCount);
            for (std::size_t row = 0; row < kParameterCount; ++row) {
                const auto id = static_cast<std::uint32_t>(descriptorAt(row).id);
                values.push_back({id, getParamNormalized(id)});
            }
            return gui::presets::Snapshot(std::string(), std::move(values));
        };
        auto apply = [this](const gui::presets::Snapshot& snapshot, std::string& message) {
            return applySnapshot(snapshot, message);
        };
        presetModel = std::make_shared<gui::UserPresetModel>(std::move(capture), std::move(apply));
    }
    return presetModel;
}

// Sends a validated snapshot through the begin/set/perform/end edit calls, inside one group edit
// when the host offers one; on the first failure it stops, restores each value it had touched, and
// returns false with a message.
bool Controller::applySnapshot(const gui::presets::Snapshot& snapshot, std::string& message) {
    if (!gui::UserPresetModel::validateSnapshot(snapshot, message))
        return false;
    if (componentHandler == nullptr) {
        message = kNoHandler;
        return false;
    }
    // A new latency profile makes the host restart the component: it goes last, after every
    // other value has arrived.
    std::vector<gui::presets::PresetValue> order = snapshot.values;
    // Stable, so the other values keep their snapshot order: ids [A, latency, B] become [A, B,
    // latency].
    std::stable_partition(order.begin(), order.end(),
                          [](const gui::presets::PresetValue& r) { return r.id != kLatencyProfileId; });

    FUnknownPtr<IComponentHandler2> handler2(componentHandler);
    // Grouping is optional: without IComponentHandler2, or when the host refuses to start a group,
    // edits go out one by one and no finish call is made.
    const bool grouped = handler2 && handler2->startGroupEdit() == kResultOk;

    std::vector<gui::presets::PresetValue> changed;  // (id, value before)
    bool failed = false;
    for (const gui::presets::PresetValue& record : order) {
        const ParamID id = record.id;
        const double current = getParamNormalized(id);
        // Values already within tolerance are skipped, so they are neither edited nor rolled back;
        // a NaN difference also fails the comparison and is skipped.
        if (!(std::abs(current - record.value) > gui::UserPresetModel::kValueTolerance))
            continue;
        if (beginEdit(id) != kResultOk) {
            failed = true;
            break;
        }
        // Recorded once the edit opens, so a value whose set or perform then fails is still
        // restored.
        changed.push_back({record.id, current});
        if (setParamNormalized(id, record.value) != kResultOk) {
            endEdit(id);
            failed = true;
            break;
        }
        const tresult performed = performEdit(id, record.value);
        const tresult ended = endEdit(id);
        if (performed != kResultOk || ended != kResultOk) {
            failed = true;
            break;
        }
    }

    if (failed) {
        bool complete = true;
        // Reverse order undoes the latency profile first, as it was applied last; a failed restore
        // does not stop the others, it only marks the rollback partial.
        for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
            const ParamID id = it->id;
            if (beginEdit(id) != kResultOk) {
                complete = false;
                continue;
            }
            if (setParamNormalized(id, it->value) != kResultOk)
                complete = false;
            else if (performEdit(id, it->value) != kResultOk)
                complete = false;
            if (endEdit(id) != kResultOk)
                complete = false;
        }
        message = complete ? kRolledBack : kPartial;
    }
    // A group that cannot be closed replaces any rollback message and fails the call even when
    // every edit succeeded.
    if (grouped && handler2->finishGroupEdit() != kResultOk) {
        message = kGroupUnfinished;
        failed = true;
    }
    return !failed;
}

}  // namespace morvaskelde::vudozizudiru
