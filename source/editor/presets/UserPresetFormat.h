#pragma once

// A user preset in memory (a name and normalized parameter values) and as the text of a
// ".tsuser" file:
//
//     TESSIVANE_USER_PRESET 1
//     NAME "<name, with \ before every " and \>"
//     COUNT <n>
//     <id> <value>          (n lines; values with 17 significant digits)
//     END
//
// Lines end with a single line feed; numbers use "." whatever the user's locale. The reader takes
// whitespace-separated tokens, so carriage returns, tabs and blank lines are accepted. Both
// functions are pure and report a refusal as std::runtime_error with the text the user sees.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvaskelde::vudozizudiru::gui::presets {

inline constexpr std::string_view kUserPresetMagic = "TESSIVANE_USER_PRESET";
inline constexpr std::uint32_t kUserPresetVersion = 1;
inline constexpr std::size_t kMaxPresetFileBytes = 1048576;
inline constexpr std::size_t kMaxPresetRecords = 4096;

struct PresetValue {
    std::uint32_t id = 0;  // parameter id
    double value = 0.0;    // normalized value, finite, 0..1
    friend bool operator==(const PresetValue&, const PresetValue&) = default;
};

struct Snapshot {
    std::string name;                 // UTF-8; empty in a snapshot captured from the parameters
    std::vector<PresetValue> values;  // registry row order when captured, file order when parsed

    Snapshot() = default;
    Snapshot(std::string presetName, std::vector<PresetValue> presetValues)
        : name(std::move(presetName)), values(std::move(presetValues)) {}
    Snapshot(const Snapshot&) = default;
    Snapshot& operator=(const Snapshot&) = default;
    // A moved-from snapshot has an empty name and no values.
    Snapshot(Snapshot&& other) noexcept;
    Snapshot& operator=(Snapshot&& other) noexcept;
};

// The file text of a snapshot. Throws "Invalid preset name or size." for a name that fails the
// preset name rule or a snapshot with no record or more than 4096, and "Invalid normalized
// parameter value." for a value that is not finite or outside 0..1. Duplicate or unknown ids are
// not looked for.
std::string serializeUserPreset(const Snapshot& snapshot);

// The snapshot of a file text, its records in file order. Any 32-bit id and 1 to 4096 records are
// accepted; whether they are this plug-in's parameters is for the caller to decide. Throws, from
// the first check that fails: "Preset exceeds 1 MiB.", "Unsupported user preset format/version.",
// "Invalid preset name.", "Invalid parameter count.", "Invalid parameter record.", "Incomplete
// preset.", "Unexpected trailing preset data.", "Duplicate parameter ID.".
Snapshot parseUserPreset(std::string_view text);

}  // namespace morvaskelde::vudozizudiru::gui::presets
