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
    : capture_(std::move(capture)), apply_(std::move(apply)) {
    try {
        baseline_ = this->capture().values;
    } catch (const std::exception& error) {
        status_ = error.what();
    }
    try {
        folder_ = presets::userPresetFolder();
    } catch (const std::exception& error) {
        status_ = error.what();
        return;
    }
    refresh();
}

presets::Snapshot UserPresetModel::capture() const {
    if (!capture_)
        throw std::runtime_error(std::string(kDetached));
    return capture_();
}

void UserPresetModel::detach() {
    capture_ = nullptr;
    apply_ = nullptr;
}

bool UserPresetModel::refresh() {
    try {
        if (folder_.empty())
            folder_ = presets::userPresetFolder();
        entries_ = presets::scanPresetFolder(folder_);
        ++generation_;
        return true;
    } catch (const std::exception& error) {
        status_ = error.what();
        return false;
    }
}

bool UserPresetModel::validateSnapshot(const presets::Snapshot& snapshot, std::string& message) {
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
    if (index < 0 || static_cast<std::size_t>(index) >= entries_.size())
        return false;
    // A copy: nothing below may depend on the list staying as it is.
    const presets::UserPresetEntry entry = entries_[static_cast<std::size_t>(index)];
    const auto refuse = [&](std::string_view message) {
        status_ = presets::presetFileMessage(entry.path, message);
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
            return refuse(error.what());
        }
        std::string message;
        if (!validateSnapshot(snapshot, message))
            return refuse(message);
        if (snapshot.name != entry.name)
            return refuse(kNameMismatch);
        if (!apply_(snapshot, message))
            return refuse(message);
        // Read back after applying, so that values the host adjusted count as unchanged.
        std::vector<presets::PresetValue> applied = capture().values;
        currentPath_ = entry.path;
        currentName_ = std::move(snapshot.name);
        lastFileText_ = std::move(text);
        baseline_ = std::move(applied);
        status_ = kLoaded;
        ++generation_;
        return true;
    } catch (const std::exception& error) {
        status_ = error.what();
        return false;
    }
}

bool UserPresetModel::save(const std::string& name, bool replace) {
    const std::string fileName = name + std::string(presets::kPresetExtension);
    const auto refuse = [&](std::string_view message) {
        status_ = fileName + ": " + std::string(message);
        return false;
    };
    try {
        if (folder_.empty())
            folder_ = presets::userPresetFolder();
        presets::Snapshot snapshot = capture();
        snapshot.name = name;
        std::string message;
        if (!validateSnapshot(snapshot, message))
            return refuse(message);
        if (!replace) {
            // Names differing only in ASCII letter case would be one file on other systems.
            const std::string key = presets::asciiLower(name);
            for (const presets::UserPresetEntry& entry : presets::scanPresetFolder(folder_))
                if (presets::asciiLower(entry.name) == key)
                    return refuse(kNameExists);
        }
        fs::path path = presets::writePresetToFolder(folder_, snapshot, replace, lastFileText_);
        std::string text = presets::serializeUserPreset(snapshot);
        currentPath_ = std::move(path);
        currentName_ = name;
        lastFileText_ = std::move(text);
        baseline_ = std::move(snapshot.values);
        status_ = kSaved;
    } catch (const std::exception& error) {
        status_ = error.what();
        return false;
    }
    refresh();
    ++generation_;
    return true;
}

bool UserPresetModel::saveCurrent() {
    if (currentPath_.empty()) {
        status_ = kNoCurrentPreset;
        return false;
    }
    return save(currentName_, true);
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
    if (values.size() != baseline_.size())
        return true;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i].id != baseline_[i].id || std::abs(values[i].value - baseline_[i].value) > kValueTolerance)
            return true;
    }
    return false;
}

int UserPresetModel::currentIndex() const {
    if (currentPath_.empty())
        return -1;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].path == currentPath_)
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace morvaskelde::vudozizudiru::gui
