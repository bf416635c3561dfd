#pragma once

// The editor's workspace as the controller keeps it (the current workspace module, the length
// of the pitch history and the editor zoom) and the controller state stream that stores it with
// the lock mask: six little-endian int32 values, magic 'VGU1' (bytes 31 55 47 56), version,
// lock flags, module, history mode and zoom x 1000000. Version 5 is written; versions 1 to 4
// are read and migrated.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvaskelde::vudozizudiru::gui {

inline constexpr std::int32_t kControllerStateMagic = 0x56475531;
inline constexpr std::int32_t kControllerStateVersion = 5;
// Lock groups 0..28.
inline constexpr std::uint32_t kLockMaskBits = 0x1FFFFFFF;

struct WorkspaceState {
    std::int32_t module = 3;       // workspace module 0..22
    std::int32_t historyMode = 0;  // 0, 1, 2: 5, 10 or 30 seconds of pitch history
    double zoom = 0.0;             // editor zoom, 0 when none is stored

    // Brings the state into range: the module is clamped to 0..22 and retired modules map to
    // their successors (2, 9, 18 and 19 to 1, 0 to 20); the history mode is clamped to 0..2; a
    // zoom that is NaN, negative or above 4 becomes 0.
    void sanitize() noexcept;

    friend bool operator==(const WorkspaceState&, const WorkspaceState&) = default;
};

// Decodes the values of a controller state (count 3 for version 1, else 6). Returns false,
// leaving the outputs untouched, when the magic or the version is wrong, values are missing or
// a field is out of range; older versions are migrated to the current module numbers and lock
// groups.
bool decodeControllerState(const std::int32_t* values, std::size_t count, std::uint32_t& lockMask,
                           WorkspaceState& workspace) noexcept;

// The six values of a version-5 controller state, from a sanitised copy of the workspace.
std::array<std::int32_t, 6> encodeControllerState(std::uint32_t lockMask, const WorkspaceState& workspace) noexcept;

// The bytes of a controller state (the stream the controller writes) with its zoom replaced,
// written as the current version; empty when the state cannot be decoded. For tools that open
// the editor at a zoom of their choosing.
std::vector<std::uint8_t> controllerStateWithZoom(const std::vector<std::uint8_t>& state, double zoom);

}  // namespace morvaskelde::vudozizudiru::gui
