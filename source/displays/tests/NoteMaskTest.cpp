// The notes the piano shows and the edits a click on a key makes: the scale mask from key and
// scale, the custom changes, the parameter writes (as data and as the controller receives them).

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

#include "DisplayTestRig.h"
#include "displays/ControllerAccess.h"
#include "displays/NoteMask.h"

using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::gui;
using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;

namespace {

ParameterSnapshot valuesWith(std::initializer_list<std::pair<std::uint32_t, double>> plains) {
    ParameterSnapshot values{};
    fillDefaultSnapshot(values);
    for (const auto& [id, plain] : plains)
        values[parameterRow(id)] = plainToNormalized(id, plain);
    return values;
}

struct Mask {
    std::uint32_t add;
    std::uint32_t remove;
};
Mask customMask(const std::array<ParameterEdit, 3>& edits) {
    EXPECT_EQ(edits[0].id, kTuneNoteAddMaskId);
    EXPECT_EQ(edits[1].id, kTuneNoteRemoveMaskId);
    EXPECT_EQ(edits[2].id, kTuneManualNotesId);
    EXPECT_EQ(edits[2].plain, 1.0);  // every click turns custom notes on
    EXPECT_EQ(edits[2].normalized, 1.0);
    return {static_cast<std::uint32_t>(edits[0].plain), static_cast<std::uint32_t>(edits[1].plain)};
}

TEST(NoteNames, NameNotesWithTheirOctaveAndMarkTheBlackKeys) {
    for (const auto& [note, name] :
         std::vector<std::pair<double, std::string>>{{60, "C4"},
                                                     {61, "C#4"},
                                                     {0, "C-1"},
                                                     {127, "G9"},
                                                     {69.4, "A4"},
                                                     {69.5, "A#4"},
                                                     {-0.4, "C-1"},
                                                     {-0.6, "--"},
                                                     {127.6, "--"},
                                                     {std::numeric_limits<double>::quiet_NaN(), "--"}})
        EXPECT_EQ(noteName(note), name) << note;
    std::string pattern;
    for (int n = 60; n < 72; ++n)
        pattern += isBlackKey(n) ? 'b' : 'w';
    EXPECT_EQ(pattern, "wbwbwwbwbwbw");
    EXPECT_FALSE(isBlackKey(-1));  // pitch class 11, B
    EXPECT_TRUE(isBlackKey(-11));  // pitch class 1, C#
}

TEST(NoteMasks, TheScaleComesFromTheFullScaleOrTheLegacyOneRotatedToTheKey) {
    EXPECT_EQ(effectiveNoteMask(valuesWith({})), 0xFFFu);  // key C, legacy Chromatic
    EXPECT_EQ(scaleMaskFor(valuesWith({{kTuneScaleFullId, 1}})), 0xAB5u);
    EXPECT_EQ(scaleMaskFor(valuesWith({{kTuneScaleFullId, -1}, {kTuneScaleId, 2}})), 0x5ADu);
    EXPECT_EQ(scaleMaskFor(valuesWith({{kTuneScaleFullId, 19}})), 0x9CDu);
    EXPECT_EQ(effectiveNoteMask(valuesWith({{kTuneScaleFullId, 1}, {kTuneKeyId, 2}})), 0xAD6u);  // D major
    EXPECT_EQ(rotateMask(0xAB5, 14), 0xAD6u);
    EXPECT_EQ(rotateMask(0xAB5, -10), 0xAD6u);
    EXPECT_EQ(rotateMask(0x001, 11), 0x800u);
    // Custom notes: add and remove masks (tonic-relative) count only while custom notes are on.
    const auto custom = [](double on) {
        return valuesWith({{kTuneScaleFullId, 1},
                           {kTuneKeyId, 2},
                           {kTuneNoteAddMaskId, 0x002},
                           {kTuneNoteRemoveMaskId, 0x010},
                           {kTuneManualNotesId, on}});
    };
    EXPECT_EQ(effectiveNoteMask(custom(0)), 0xAD6u);
    EXPECT_EQ(effectiveNoteMask(custom(1)), rotateMask((0xAB5 | 0x002) & ~0x010u, 2));
}

TEST(NoteMasks, AClickFlipsOnePitchClassAndTurnsCustomNotesOn) {
    // The default state: key C, Chromatic, custom notes off; a click on C removes it.
    ParameterSnapshot values = valuesWith({});
    Mask m = customMask(toggleNote(values, 60 % 12));
    EXPECT_EQ(m.add, 0u);
    EXPECT_EQ(m.remove, 0x001u);
    EXPECT_EQ(effectiveNoteMask(values), 0xFFEu);

    // Key C major, custom notes off: C# (not allowed) is added; a second click takes it out again
    // with custom notes staying on.
    values = valuesWith({{kTuneScaleFullId, 1}});
    m = customMask(toggleNote(values, 61 % 12));
    EXPECT_EQ(m.add, 0x002u);
    EXPECT_EQ(m.remove, 0u);
    m = customMask(toggleNote(values, 1));
    EXPECT_EQ(m.add, 0u);
    EXPECT_EQ(m.remove, 0u);
    EXPECT_EQ(effectiveNoteMask(values), 0xAB5u);

    // E (in the scale) with custom notes off is removed; a second click brings it back.
    values = valuesWith({{kTuneScaleFullId, 1}});
    m = customMask(toggleNote(values, 4));
    EXPECT_EQ(m.add, 0u);
    EXPECT_EQ(m.remove, 0x010u);
    m = customMask(toggleNote(values, 4));
    EXPECT_EQ(m.remove, 0u);

    // Changes made before stay when custom notes are on; they are dropped when they were off.
    values = valuesWith({{kTuneScaleFullId, 1}, {kTuneNoteAddMaskId, 0x040}, {kTuneManualNotesId, 1}});
    m = customMask(toggleNote(values, 4));
    EXPECT_EQ(m.add, 0x040u);
    EXPECT_EQ(m.remove, 0x010u);
    values = valuesWith({{kTuneScaleFullId, 1}, {kTuneNoteAddMaskId, 0x040}, {kTuneManualNotesId, 0}});
    m = customMask(toggleNote(values, 4));
    EXPECT_EQ(m.add, 0u);

    // Key D major: F# is tonic-relative bit 4 and in the scale, so a click removes it.
    values = valuesWith({{kTuneScaleFullId, 1}, {kTuneKeyId, 2}});
    m = customMask(toggleNote(values, 6));
    EXPECT_EQ(m.add, 0u);
    EXPECT_EQ(m.remove, 1u << 4);
    EXPECT_EQ(effectiveNoteMask(values) & (1u << 6), 0u);
}

TEST(NoteMasks, TheControllersValuesStandInForTheDefaultsWhenTheyAreUsable) {
    ControllerRig rig;
    rig.set(kTuneScaleFullId, plainToNormalized(kTuneScaleFullId, 7));  // Lydian
    rig.set(kTuneKeyId, plainToNormalized(kTuneKeyId, 5));
    const ParameterSnapshot values = noteParameterValues(rig.get());
    EXPECT_EQ(plainValueOf(values, kTuneScaleFullId), 7.0);
    EXPECT_EQ(plainValueOf(values, kTuneKeyId), 5.0);
    EXPECT_EQ(effectiveNoteMask(values), rotateMask(0xAD5, 5));
    // Without a controller: the defaults (every note allowed).
    EXPECT_EQ(effectiveNoteMask(noteParameterValues(nullptr)), 0xFFFu);
}

TEST(NoteMasks, AClickReachesTheControllerAsOneGroupOfCompleteEdits) {
    ControllerRig rig;
    ParameterSnapshot values = noteParameterValues(rig.get());
    const auto edits = toggleNote(values, 0);  // C4 in the default state
    applyParameterEdits(rig.get(), edits.data(), edits.size());

    std::vector<Kind> kinds;
    for (const auto& call : rig.handler->calls())
        kinds.push_back(call.kind);
    const std::vector<Kind> expected = {Kind::StartGroupEdit, Kind::BeginEdit,   Kind::PerformEdit,    Kind::EndEdit,
                                        Kind::BeginEdit,      Kind::PerformEdit, Kind::EndEdit,        Kind::BeginEdit,
                                        Kind::PerformEdit,    Kind::EndEdit,     Kind::FinishGroupEdit};
    EXPECT_EQ(kinds, expected);
    const auto performed = rig.handler->callsOf(Kind::PerformEdit);
    ASSERT_EQ(performed.size(), 3u);
    EXPECT_EQ(performed[0].id, 42u);
    EXPECT_EQ(performed[0].value, 0.0);
    EXPECT_EQ(performed[1].id, 43u);
    EXPECT_EQ(performed[1].value, plainToNormalized(43, 0x001));
    EXPECT_EQ(performed[2].id, 44u);
    EXPECT_EQ(performed[2].value, 1.0);
    EXPECT_TRUE(rig.handler->violations().empty());
    // The controller holds the new values, so the piano shows C removed.
    EXPECT_EQ(effectiveNoteMask(noteParameterValues(rig.get())), 0xFFEu);

    // A host without edit groups gets the same edits without the group.
    ControllerRig plain(false);
    editParameter(plain.get(), 44, 1.0);
    applyParameterEdits(plain.get(), edits.data(), edits.size());
    EXPECT_TRUE(plain.handler->callsOf(Kind::StartGroupEdit).empty());
    EXPECT_EQ(plain.handler->callsOf(Kind::PerformEdit).size(), 4u);
    EXPECT_TRUE(plain.handler->violations().empty());
    // Without a controller nothing happens (and nothing breaks).
    applyParameterEdits(nullptr, edits.data(), edits.size());
}

}  // namespace
