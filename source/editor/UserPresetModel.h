#pragma once

// The user preset library as the editor sees it: the preset files of the preset folder, the
// preset that is current, the parameter values at its last load or save (to tell whether the
// user changed anything since), and the one-line status the preset bar shows.
//
// The model knows nothing of the controller: it reads the parameters through a capture function
// and writes them through an apply function, which the controller binds to itself. One model
// serves every open editor of a controller; everything runs on the user-interface thread. No
// exception of the preset files leaves it: a refusal becomes the status text, and a refusal about
// one preset file starts with that file's name ("Lead.tsuser: ...").

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/presets/PresetFolder.h"
#include "editor/presets/UserPresetFormat.h"

namespace morvaskelde::vudozizudiru::gui {

class UserPresetModel {
public:
    // The current parameter values: every registry parameter in row order, name left empty.
    using CaptureFunction = std::function<presets::Snapshot()>;
    // Applies values to the host; on false `message` says why.
    using ApplyFunction = std::function<bool(const presets::Snapshot& snapshot, std::string& message)>;

    static constexpr std::string_view kInitialName = "Unnamed";
    static constexpr std::string_view kInitialStatus = "No factory library released.";
    static constexpr std::string_view kLoaded = "Loaded user preset.";
    static constexpr std::string_view kSaved = "User preset saved.";
    static constexpr std::string_view kWrongCount = "Preset parameter set differs from this plugin version.";
    static constexpr std::string_view kInvalidRecord = "Unknown or invalid preset parameter.";
    static constexpr std::string_view kDuplicateId = "Duplicate parameter ID.";
    static constexpr std::string_view kNameMismatch =
        "Preset file name and stored name differ; use the original file name.";
    static constexpr std::string_view kNameExists = "Name already exists. Choose a different name.";
    static constexpr std::string_view kNoCurrentPreset = "Use Save As to name this preset.";
    // What load and save report once the model is detached from its controller.
    static constexpr std::string_view kDetached = "Host parameter handler unavailable; no changes applied.";
    // Values closer than this are the same value.
    static constexpr double kValueTolerance = 1e-12;

    // Takes the baseline from one capture, finds the folder and lists it. A folder that cannot
    // be found or listed leaves the folder or the list empty, with the reason as the status.
    UserPresetModel(CaptureFunction capture, ApplyFunction apply);

    // Rescans the folder (finding it first when storage was disabled). The status stays unless
    // the scan fails, which keeps the list and reports why.
    bool refresh();
    // Reads, checks and applies the preset at `index` of entries(); it becomes the current one.
    // An index outside the list does nothing; any refusal leaves everything but the status.
    bool load(int index);
    // Writes the current parameters as the preset `name`: replace true overwrites that preset
    // (only while its file still holds what this model last read or wrote), false never
    // overwrites and refuses a name that exists in any letter case (presets::foldCase).
    bool save(const std::string& name, bool replace);
    bool saveAs(const std::string& name) { return save(name, false); }
    // Saves over the current preset; refused while there is none.
    bool saveCurrent();
    // Whether some parameter differs from the baseline by more than kValueTolerance.
    bool isModified() const;
    // The index of the current preset in entries(), or -1.
    int currentIndex() const;

    // The plug-in's acceptance test of a snapshot: exactly the registry's parameter count, each
    // id a registry parameter with a finite value in 0..1, no id twice.
    static bool validateSnapshot(const presets::Snapshot& snapshot, std::string& message);

    // Forgets the capture and apply functions (their controller is going away): from then on
    // the model reports itself unmodified, and load and save change nothing.
    void detach();
    bool isDetached() const { return !captureValues || !applyValues; }

    // Empty while storage is disabled.
    const std::filesystem::path& folder() const { return presetFolder; }
    const std::vector<presets::UserPresetEntry>& entries() const { return presetEntries; }
    // Empty until a preset was loaded or saved.
    const std::filesystem::path& currentPath() const { return currentPresetPath; }
    const std::string& currentName() const { return currentPresetName; }
    const std::string& status() const { return statusText; }
    // Moves whenever the list or the current preset changes.
    std::uint64_t generation() const { return generationNumber; }

private:
    presets::Snapshot capture() const;

    CaptureFunction captureValues;
    ApplyFunction applyValues;
    std::filesystem::path presetFolder;
    std::filesystem::path currentPresetPath;
    std::vector<presets::UserPresetEntry> presetEntries;
    std::vector<presets::PresetValue> baseline;
    std::string currentPresetName{kInitialName};
    std::string lastFileText;
    std::string statusText{kInitialStatus};
    std::uint64_t generationNumber = 0;
};

}  // namespace morvaskelde::vudozizudiru::gui
