// The workspace state and the controller state values it is stored in, with the migration of
// older versions.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "editor/WorkspaceState.h"

using namespace morvaskelde::vudozizudiru::gui;

namespace {

// The first value of every encoded state. Decoding refuses anything that does not start with it.
constexpr std::int32_t kMagic = 0x56475531;

// Retired 0 and negative modules become 20. Retired 2, 9, 18 and 19 become 1, and ids above 22
// become 22. History clamps to 0..2. A zoom outside 0..4 or NaN becomes 0, while exactly 4 stays.
TEST(WorkspaceState, SanitizeMapsRetiredModulesAndClampsTheRest) {
    struct Case {
        WorkspaceState in;
        WorkspaceState out;
    };
    const Case cases[] = {
        {{0, 0, 1.0}, {20, 0, 1.0}},         {{2, 0, 0.0}, {1, 0, 0.0}},  {{9, 1, 0.0}, {1, 1, 0.0}},
        {{18, 2, 0.0}, {1, 2, 0.0}},         {{19, 0, 0.0}, {1, 0, 0.0}}, {{23, 0, 0.0}, {22, 0, 0.0}},
        {{-5, 0, 0.0}, {20, 0, 0.0}},        {{3, 7, 0.0}, {3, 2, 0.0}},  {{3, -1, 0.0}, {3, 0, 0.0}},
        {{3, 0, 4.0000001}, {3, 0, 0.0}},    {{3, 0, 4.0}, {3, 0, 4.0}},  {{3, 0, -0.5}, {3, 0, 0.0}},
        {{3, 0, std::nan("")}, {3, 0, 0.0}},
    };
    for (const Case& c : cases) {
        WorkspaceState s = c.in;
        s.sanitize();
        EXPECT_EQ(s, c.out) << "module " << c.in.module << ", history " << c.in.historyMode << ", zoom " << c.in.zoom;
    }
}

TEST(ControllerStateValues, DecodesEveryVersionAndMigratesOldOnes) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> values;
        std::uint32_t lockMask;
        WorkspaceState workspace;
    };
    // Values are magic, version and lock bits, then module, history and zoom in millionths from
    // version 3 (1500000 is 1.5). Version 1 remaps old lock bits: 0x1001 gives 0xA, bits above 14
    // are dropped and bit 6 gives 0x3F0. Version 2 keeps only history. Version 3 renumbers modules
    // (10 → 1, 0 → 20, 27 → 21). Version 4 moves bit 14 to bit 21. Version 5 keeps bits 0..28, so
    // −1 gives 0x1FFFFFFF.
    const Case cases[] = {
        {"version 1, old lock bits 0 and 12", {kMagic, 1, 0x1001}, 0xA, {3, 0, 0.0}},
        {"version 1, old bits beyond 14 dropped", {kMagic, 1, 0x18000 | 0x40}, 0x3F0, {3, 0, 0.0}},
        {"version 2 keeps only the history mode", {kMagic, 2, 0x2, 3, 99, 2}, 0x2, {3, 2, 0.0}},
        {"version 3, old module 10", {kMagic, 3, 0, 10, 1, 1500000}, 0, {1, 1, 1.5}},
        {"version 3, old module 0", {kMagic, 3, 0, 0, 0, 0}, 0, {20, 0, 0.0}},
        {"version 3, old module 27", {kMagic, 3, 0, 27, 2, 4000000}, 0, {21, 2, 4.0}},
        {"version 4", {kMagic, 4, 0x4000, 14, 2, 750000}, 0x200000, {14, 2, 0.75}},
        {"version 4, retired module", {kMagic, 4, 0, 18, 0, 0}, 0, {1, 0, 0.0}},
        {"version 5", {kMagic, 5, 0x1234, 22, 1, 1000000}, 0x1234, {22, 1, 1.0}},
        {"version 5, all lock bits", {kMagic, 5, -1, 3, 0, 0}, 0x1FFFFFFF, {3, 0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t mask = 0xDEAD;
        // Starting values unlike any expected result show that a successful decode overwrites both
        // outputs.
        WorkspaceState workspace{7, 1, 2.0};
        ASSERT_TRUE(decodeControllerState(c.values.data(), c.values.size(), mask, workspace));
        EXPECT_EQ(mask, c.lockMask);
        EXPECT_EQ(workspace, c.workspace);
    }
}

TEST(ControllerStateValues, RefusesBadValuesAndChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::int32_t> values;
    };
    // Each input is refused: too few values for its version, a wrong magic, a version outside
    // 1..5, or a module, history or zoom field outside what that version allows.
    const Case cases[] = {
        {"too few values", {kMagic, 1}},
        {"wrong magic", {0x56475532, 5, 0, 3, 0, 0}},
        {"version 0", {kMagic, 0, 0}},
        {"version 6", {kMagic, 6, 0, 3, 0, 0}},
        {"version 5 with three values", {kMagic, 5, 0}},
        {"version 2, module field 4", {kMagic, 2, 0, 4, 0, 0}},
        {"version 2, history 3", {kMagic, 2, 0, 0, 0, 3}},
        {"version 3, old module 28", {kMagic, 3, 0, 28, 0, 0}},
        {"version 3, negative module", {kMagic, 3, 0, -1, 0, 0}},
        {"version 4, module 23", {kMagic, 4, 0, 23, 0, 0}},
        {"version 4, history 3", {kMagic, 4, 0, 3, 3, 0}},
        {"version 5, zoom 4000001", {kMagic, 5, 0, 3, 0, 4000001}},
        {"version 5, negative zoom", {kMagic, 5, 0, 3, 0, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t mask = 0xDEAD;
        WorkspaceState workspace{7, 1, 2.0};
        EXPECT_FALSE(decodeControllerState(c.values.data(), c.values.size(), mask, workspace));
        // A refusal leaves both outputs exactly as they were.
        EXPECT_EQ(mask, 0xDEADu);
        EXPECT_EQ(workspace, (WorkspaceState{7, 1, 2.0}));
    }
}

TEST(ControllerStateValues, EncodesVersion5FromASanitisedWorkspace) {
    // Encoding keeps lock bits 0..28 and sanitises the state: module 9 becomes 1, history 5
    // becomes 2, and zoom 1.2345678 rounds to 1234568 millionths.
    EXPECT_EQ(encodeControllerState(0xFFFFFFFF, {9, 5, 1.2345678}),
              (std::array<std::int32_t, 6>{kMagic, 5, 0x1FFFFFFF, 1, 2, 1234568}));
    // An empty state encodes as module 3, history 0, zoom 0.
    EXPECT_EQ(encodeControllerState(0, {}), (std::array<std::int32_t, 6>{kMagic, 5, 0, 3, 0, 0}));
    // What is encoded decodes to the same state.
    const WorkspaceState workspace{14, 2, 0.75};
    const auto values = encodeControllerState(0x8000, workspace);
    std::uint32_t mask = 0;
    WorkspaceState decoded;
    ASSERT_TRUE(decodeControllerState(values.data(), values.size(), mask, decoded));
    EXPECT_EQ(mask, 0x8000u);
    EXPECT_EQ(decoded, workspace);
}

TEST(ControllerStateValues, ZoomReplacedInTheStateBytes) {
    std::vector<std::uint8_t> bytes;
    // Serialises the six values low byte first, 24 bytes in all.
    for (const std::int32_t value : encodeControllerState(0x8000, {14, 2, 0.75}))
        for (int b = 0; b < 4; ++b)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * b)));
    // Returns the same bytes with only the zoom field replaced.
    const auto zoomed = controllerStateWithZoom(bytes, 2.0);
    ASSERT_EQ(zoomed.size(), 24u);
    // The magic leads the bytes in the same low-byte-first order.
    EXPECT_EQ(std::vector<std::uint8_t>(zoomed.begin(), zoomed.begin() + 4),
              (std::vector<std::uint8_t>{0x31, 0x55, 0x47, 0x56}));
    std::int32_t values[6];
    for (int i = 0; i < 6; ++i)
        values[i] = static_cast<std::int32_t>(zoomed[4 * i] | zoomed[4 * i + 1] << 8 | zoomed[4 * i + 2] << 16 |
                                              static_cast<std::uint32_t>(zoomed[4 * i + 3]) << 24);
    std::uint32_t mask = 0;
    WorkspaceState decoded;
    ASSERT_TRUE(decodeControllerState(values, 6, mask, decoded));
    EXPECT_EQ(mask, 0x8000u);
    EXPECT_EQ(decoded, (WorkspaceState{14, 2, 2.0}));

    // A state that cannot be decoded gives nothing.
    EXPECT_TRUE(controllerStateWithZoom({}, 1.0).empty());
    // Bytes without the magic do not decode, so the result is empty.
    EXPECT_TRUE(controllerStateWithZoom(std::vector<std::uint8_t>(24, 0), 1.0).empty());
}

}  // namespace
