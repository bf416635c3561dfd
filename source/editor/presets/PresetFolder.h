#pragma once

// The user preset folder and its files: where the folder is, how it is listed, how a preset file
// is read with its safety checks, and how a preset is written so that an existing file is either
// replaced whole or left as it was. Paths are file-system bytes (UTF-8 names). Everything runs on
// the user-interface thread and reports a refusal as std::runtime_error with the text the user
// sees; a refusal about one file starts with that file's name ("Lead.tsuser: ...").
//
// System calls go through fileOperations() (FileOperations.h), which tests replace.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "editor/presets/PresetNames.h"
#include "editor/presets/UserPresetFormat.h"

namespace morvaskelde::vudozizudiru::gui::presets {

inline constexpr std::string_view kPresetExtension = ".tsuser";
inline constexpr std::size_t kMaxPresetsPerFolder = 512;
inline constexpr std::size_t kMaxFolderEntries = 8192;
// The lock file that two instances saving into one folder take in turn; its extension keeps it
// out of the list.
inline constexpr std::string_view kPresetLockFileName = ".tessivane-presets.lock";

// One listed preset file.
struct UserPresetEntry {
    std::filesystem::path path;  // full path of the file
    std::string name;            // the file's stem, UTF-8
};

// The folder "Morvaskelde/Tessivane/UserPresets" below LOCALAPPDATA when it holds an absolute
// path, else below $XDG_DATA_HOME when absolute, else below $HOME/.local/share (HOME absolute).
// Empty or relative values count as unset. Throws "LOCALAPPDATA unavailable; user preset storage
// disabled." when none is usable. Does not create the folder.
std::filesystem::path userPresetFolder();

// Case-insensitive order (ASCII letters only) with the exact bytes breaking ties, capitals first:
// Alpha, alpha, Beta, beta. Bytes compare as unsigned values; a proper prefix sorts first.
bool presetEntryLess(const UserPresetEntry& a, const UserPresetEntry& b) noexcept;

// The presets of a folder in presetEntryLess order: regular files (not symbolic links) named
// "<stem>.tsuser" with the extension in lower case, whose stem is well-formed UTF-8. A missing
// folder lists as empty. Throws "Cannot access preset directory.", "Cannot scan preset
// directory.", "Preset directory contains too many entries." (more than 8192 entries of any
// kind), "Maximum 512 user presets per library." or "Preset directory scan failed.".
std::vector<UserPresetEntry> scanPresetFolder(const std::filesystem::path& folder);

// The whole content of a preset file. Refuses symbolic links, anything but a regular file (a
// FIFO is never opened for a blocking read), files above 1 MiB and files that grow while read.
// Never changes the file.
std::string readPresetFile(const std::filesystem::path& path);

// Writes the snapshot as "<folder>/<name>.tsuser" and returns that path. Save (replace true)
// needs the file to hold exactly `lastFileText` (what this editor last read from or wrote to
// it); Save As (replace false) never replaces an existing file and is refused when the folder
// already holds 512 presets ("Maximum 512 user presets per library."). While the folder exists,
// its lock file is held from the check to the rename, so two instances never overwrite each
// other's save unseen.
std::filesystem::path writePresetToFolder(const std::filesystem::path& folder, const Snapshot& snapshot, bool replace,
                                          std::string_view lastFileText);

// Writes `bytes` to `target` through a new temporary file in the same folder (created
// exclusively, written in full, flushed to disk), then renames it over the target and flushes the
// folder. Creates missing folders (mode 0700). With replace only a regular file is replaced,
// keeping its mode, and a read-only one is refused; without replace nothing existing is
// replaced. On failure
// the target is untouched and the temporary file this call made is removed.
void writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, bool replace);

// "<file name>: <message>", the form in which refusals about one file are shown.
std::string presetFileMessage(const std::filesystem::path& file, std::string_view message);

}  // namespace morvaskelde::vudozizudiru::gui::presets
