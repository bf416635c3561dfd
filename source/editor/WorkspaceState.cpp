/*
 * Validates, migrates and packs the controller's workspace state. decodeControllerState checks the
 * magic, version and field ranges, fills a fresh WorkspaceState, maps the module numbers and lock
 * bits of older versions, and sanitises before it writes any output. encodeControllerState packs
 * six values from a sanitised copy. controllerStateWithZoom reads little-endian bytes, decodes,
 * swaps the zoom and encodes again.
 */
#include "editor/WorkspaceState.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru::gui {

namespace {

constexpr std::int32_t kLastModule = 22;
constexpr std::int32_t kLastHistoryMode = 2;
constexpr double kMaxZoom = 4.0;
// Zoom is stored in millionths, so the stored limit 4000000 matches kMaxZoom 4.0.
constexpr std::uint32_t kMaxStoredZoom = 4000000;
constexpr double kZoomScale = 1000000.0;

// Workspace modules of version-3 states, by their old number 0..27.
constexpr std::array<std::int32_t, 28> kOldModuleMap = {20, 1,  1,  3,  13, 4,  5,  6,  7,  8,  9, 10, 11, 12,
                                                        14, 14, 14, 14, 14, 14, 15, 14, 16, 17, 1, 1,  20, 21};

// Lock groups of the old lock bits 0..14 of versions 1 to 4; later bits are dropped.
constexpr std::array<std::uint32_t, 15> kOldLockMap = {0x8,       0x2,     0x8000, 0x10000000, 0x20000,
                                                       0x2000,    0x3F0,   0x1C00, 0x8000000,  0x6800000,
                                                       0x1000000, 0x10000, 0x2,    0x100000,   0x200000};

// ORs together the groups of each set old bit; old bits 0 and 2 set give kOldLockMap[0] |
// kOldLockMap[2].
std::uint32_t migrateLockBits(std::uint32_t old) noexcept {
    std::uint32_t mask = 0;
    // Bits 15 and above are never read, so they disappear.
    for (std::size_t bit = 0; bit < kOldLockMap.size(); ++bit) {
        if ((old >> bit) & 1u)
            mask |= kOldLockMap[bit];
    }
    return mask;
}

}  // namespace

void WorkspaceState::sanitize() noexcept {
    // Clamping comes first, so -5 becomes 0 and then maps to 20, while 40 becomes 22.
    module = std::clamp(module, 0, kLastModule);
    if (module == 2 || module == 9 || module == 18 || module == 19)
        module = 1;
    else if (module == 0)
        module = 20;
    historyMode = std::clamp(historyMode, 0, kLastHistoryMode);
    // NaN fails both comparisons, so it needs its own test to be caught.
    if (std::isnan(zoom) || zoom < 0.0 || zoom > kMaxZoom)
        zoom = 0.0;
}

bool decodeControllerState(const std::int32_t* values, std::size_t count, std::uint32_t& lockMask,
                           WorkspaceState& workspace) noexcept {
    // Version 1 needs only the magic, the version and the lock bits.
    if (values == nullptr || count < 3 || values[0] != kControllerStateMagic)
        return false;
    const std::int32_t version = values[1];
    if (version < 1 || version > kControllerStateVersion)
        return false;

    // Decoding goes into a local so that the outputs stay untouched on every failure; version 1
    // keeps these defaults.
    WorkspaceState decoded;
    decoded.module = 3;
    decoded.historyMode = 0;
    decoded.zoom = 0.0;
    // Fields are checked as unsigned, so a negative value turns huge and fails each upper bound.
    const auto u = [values](std::size_t i) { return static_cast<std::uint32_t>(values[i]); };
    if (version >= 2 && count < 6)
        return false;
    if (version == 2) {
        // Its module field is not used; the history mode sits in the last field.
        if (u(3) > 3 || u(5) > kLastHistoryMode)
            return false;
        decoded.historyMode = values[5];
    } else if (version == 3) {
        // Version 3 module numbers run 0..27 and are looked up in the old map.
        if (u(3) >= kOldModuleMap.size() || u(4) > kLastHistoryMode || u(5) > kMaxStoredZoom)
            return false;
        decoded.module = kOldModuleMap[u(3)];
        decoded.historyMode = values[4];
        // Dividing by one million restores the zoom: 1500000 gives 1.5.
        decoded.zoom = values[5] / kZoomScale;
    } else if (version >= 4) {
        if (u(3) > static_cast<std::uint32_t>(kLastModule) || u(4) > kLastHistoryMode || u(5) > kMaxStoredZoom)
            return false;
        decoded.module = values[3];
        decoded.historyMode = values[4];
        decoded.zoom = values[5] / kZoomScale;
    }
    // Checks pass retired numbers such as 9, which sanitising maps on to 1.
    decoded.sanitize();

    // Only the current version stores group bits directly, masked to groups 0..28; older versions
    // go through the old bit map.
    lockMask = version == kControllerStateVersion ? u(2) & kLockMaskBits : migrateLockBits(u(2));
    workspace = decoded;
    return true;
}

std::array<std::int32_t, 6> encodeControllerState(std::uint32_t lockMask, const WorkspaceState& workspace) noexcept {
    WorkspaceState clean = workspace;
    clean.sanitize();
    return {kControllerStateMagic,
            kControllerStateVersion,
            static_cast<std::int32_t>(lockMask & kLockMaskBits),
            clean.module,
            clean.historyMode,
            static_cast<std::int32_t>(std::lround(clean.zoom * kZoomScale))};
}

std::vector<std::uint8_t> controllerStateWithZoom(const std::vector<std::uint8_t>& state, double zoom) {
    std::int32_t values[6] = {};
    // Reads at most six little-endian words; a trailing partial word is ignored, and fewer than
    // three make decoding fail.
    const std::size_t count = std::min<std::size_t>(6, state.size() / 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint32_t value = 0;
        for (std::size_t b = 0; b < 4; ++b)
            value |= static_cast<std::uint32_t>(state[4 * i + b]) << (8 * b);
        values[i] = static_cast<std::int32_t>(value);
    }
    std::uint32_t lockMask = 0;
    WorkspaceState workspace;
    // A stream that cannot be decoded yields no bytes rather than a default state.
    if (!decodeControllerState(values, count, lockMask, workspace))
        return {};
    // The new zoom is not checked here; encoding sanitises it, so 5.0 is written as 0.
    workspace.zoom = zoom;
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t value : encodeControllerState(lockMask, workspace)) {
        for (std::size_t b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b)));
    }
    return bytes;
}

}  // namespace morvaskelde::vudozizudiru::gui
