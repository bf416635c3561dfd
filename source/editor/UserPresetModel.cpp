/*
 * Keeps the user preset library state that the editor's bars share: the folder, its scanned
 * entries, the current preset and a baseline of the parameter values it was loaded or saved with.
 * Parameters are read and written only through the capture and apply functions given at
 * construction. detach clears them, after which loads fail and nothing counts as modified. A
 * successful load, save or rescan bumps generationNumber, which the bar polls to know when to
 * redraw. load, save and refresh report failures in statusText and return false instead of
 * throwing.
 */
#include "editor/UserPresetModel.h"

#include <bitset>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <utility>

#include "frame/registry/ParameterRegistry.h"

namespace morvaskelde::vudozizudiru::gui {

namespace fs = std::filesystem;

UserPresetModel::UserPresetModel(CaptureFunction capture, ApplyFunction apply)
    : captureValues(std::move(capture)), applyValues(std::move(apply)) {
    try {
        // The baseline starts as the values at construction, so an untouched editor is not
        // modified before any load.
        baseline = this->capture().values;
    } catch (const std::exception& error) {
        statusText = error.what();
    }
    try {
        presetFolder = presets::userPresetFolder();
    } catch (const std::exception& error) {
        statusText = error.what();
        // Without a folder the list stays empty; refresh and save retry the lookup later.
        return;
    }
    refresh();
}

presets::Snapshot UserPresetModel::capture() const {
    if (!captureValues)
        throw std::runtime_error(std::string(kDetached));
    return captureValues();
}

void UserPresetModel::detach() {
    captureValues = nullptr;
    applyValues = nullptr;
}

bool UserPresetModel::refresh() {
    try {
        if (presetFolder.empty())
            presetFolder = presets::userPresetFolder();
        presetEntries = presets::scanPresetFolder(presetFolder);
        // Bumped on every successful scan, even one that found no change.
        ++generationNumber;
        return true;
    } catch (const std::exception& error) {
        statusText = error.what();
        return false;
    }
}

bool UserPresetModel::validateSnapshot(const presets::Snapshot& snapshot, std::string& message) {
    // Example: a snapshot one record short fails here before any value is looked at.
    if (snapshot.values.size() != kParameterCount) {
        message = kWrongCount;
        return false;
    }
    for (const presets::PresetValue& record : snapshot.values) {
        const bool known = parameterRow(record.id) < kParameterCount;
        if (!known || !std::isfinite(record.value) || record.value < 0.0 || record.value > 1.0) {
            message = kInvalidRecord;
            return false;
        }
    }
    std::bitset<kParameterIdLimit> seen;
    for (const presets::PresetValue& record : snapshot.values) {
        if (seen.test(record.id)) {
            message = kDuplicateId;
            return false;
        }
        seen.set(record.id);
    }
    return true;
}

bool UserPresetModel::load(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= presetEntries.size())
        return false;
    // A copy: nothing below may depend on the list staying as it is.
    const presets::UserPresetEntry entry = presetEntries[static_cast<std::size_t>(index)];
    const auto refuse = [&](std::string_view message) {
        statusText = presets::presetFileMessage(entry.path, message);
        return false;
    };
    try {
        if (isDetached())
            return refuse(kDetached);
        // Refusals of the read already name the file.
        std::string text = presets::readPresetFile(entry.path);
        presets::Snapshot snapshot;
        try {
            snapshot = presets::parseUserPreset(text);
        } catch (const std::runtime_error& error) {
            // Parse errors get the file name prefixed through refuse; other exceptions reach the
            // outer catch with their own message.
            return refuse(error.what());
        }
        std::string message;
        if (!validateSnapshot(snapshot, message))
            return refuse(message);
        // The name stored in the file must match the listed entry.
        if (snapshot.name != entry.name)
            return refuse(kNameMismatch);
        if (!applyValues(snapshot, message))
            return refuse(message);
        // Read back after applying, so that values the host adjusted count as unchanged.
        std::vector<presets::PresetValue> applied = capture().values;
        // The current preset fields change only here, after every step above has succeeded.
        currentPresetPath = entry.path;
        currentPresetName = std::move(snapshot.name);
        lastFileText = std::move(text);
        baseline = std::move(applied);
        statusText = kLoaded;
        ++generationNumber;
        return true;
    } catch (const std::exception& error) {
        statusText = error.what();
        return false;
    }
}

bool UserPresetModel::save(const std::string& name, bool replace) {
    const std::string fileName = name + std::string(presets::kPresetExtension);
    const auto refuse = [&](std::string_view message) {
        statusText = fileName + ": " + std::string(message);
        return false;
    };
    try {
        if (presetFolder.empty())
            presetFolder = presets::userPresetFolder();
        presets::Snapshot snapshot = capture();
        snapshot.name = name;
        std::string message;
        if (!validateSnapshot(snapshot, message))
            return refuse(message);
        // Without replace, a name already listed under any letter case is refused, checked against
        // a fresh scan rather than the cached list.
        if (!replace) {
            // Names differing only in letter case would be one file on other systems.
            const std::string key = presets::foldCase(name);
            for (const presets::UserPresetEntry& entry : presets::scanPresetFolder(presetFolder))
                if (presets::foldCase(entry.name) == key)
                    return refuse(kNameExists);
        }
        fs::path path = presets::writePresetToFolder(presetFolder, snapshot, replace, lastFileText);
        std::string text = presets::serializeUserPreset(snapshot);
        currentPresetPath = std::move(path);
        currentPresetName = name;
        lastFileText = std::move(text);
        // The saved values become the baseline, so isModified is false right after a save.
        baseline = std::move(snapshot.values);
        statusText = kSaved;
    } catch (const std::exception& error) {
        statusText = error.what();
        return false;
    }
    // Rescans so a new file appears in the list; the generation then rises once more.
    refresh();
    ++generationNumber;
    return true;
}

bool UserPresetModel::saveCurrent() {
    if (currentPresetPath.empty()) {
        statusText = kNoCurrentPreset;
        return false;
    }
    return save(currentPresetName, true);
}

bool UserPresetModel::isModified() const {
    if (isDetached())
        return false;
    std::vector<presets::PresetValue> values;
    try {
        values = capture().values;
    } catch (const std::exception&) {
        return false;
    }
    // Values are compared position by position. A change in count or order counts as modified; a
    // drift within kValueTolerance does not.
    if (values.size() != baseline.size())
        return true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].id != baseline[i].id || std::abs(values[i].value - baseline[i].value) > kValueTolerance)
            return true;
    }
    return false;
}

int UserPresetModel::currentIndex() const {
    // Returns -1 when nothing is current or when the current file has dropped out of the list
    // after a rescan.
    if (currentPresetPath.empty())
        return -1;
    for (std::size_t i = 0; i < presetEntries.size(); ++i) {
        if (presetEntries[i].path == currentPresetPath)
            return static_cast<int>(i);
    }
    return -1;
}

}  // namespace morvaskelde::vudozizudiru::gui
