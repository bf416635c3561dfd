/*
 * Tests the note-choosing rules: two free functions that snap a fractional MIDI pitch to an
 * allowed note, one inside a note range and one across 0..127, and NoteTracker, which turns
 * detector frames into a held note. Notes are allowed by a 12-bit pitch-class mask. Each update
 * gets pitch, confidence, mask, settings, the frame's absolute sample position and the rate, and
 * returns the held note or -1. The table feeds steps in order to a fresh tracker and checks the
 * return after each; the last two tests cover scale changes and refused settings.
 */
#include "pitch/NoteTracker.h"

#include "pitch/ScaleMasks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace morvaskelde::vudozizudiru {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Bit k allows pitch class k counted from C, as the cases bear out: 0x006 allows only 61 and 62,
// 0x008 only 63, 0x800 only 11.
constexpr std::uint16_t kChromatic = 0xFFF;
// Bits 0, 2, 4, 5, 7, 9 and 11 set, so 61, 63, 66 and their octaves are excluded.
constexpr std::uint16_t kCMajor = 0xAB5;
constexpr double kRate = 48000.0;
constexpr std::uint64_t kFrame = 384;  // 8 ms at 48 kHz

// Besides ties going down, -1 comes back for a NaN pitch, a bound outside 0..127, a reversed range
// and an empty mask.
TEST(NearestNote, ChoosesTheNearestAllowedNoteAndTheLowerOnATie) {
    const struct {
        float pitch;
        std::uint16_t mask;
        std::int32_t low;
        std::int32_t high;
        std::int32_t expected;
    } cases[] = {
        {62.5f, kCMajor, 0, 127, 62},  // 63 is not in C major; 62 nearer than 64
        {61.5f, 0x006, 0, 127, 61},    // exactly between 61 and 62: the lower
        {60.4f, kChromatic, 0, 127, 60},  {60.6f, kChromatic, 0, 127, 61},
        {66.0f, kCMajor, 0, 127, 65},     // F# between F and G: the lower
        {60.0f, kChromatic, 62, 70, 62},  // limited to the range
        {80.0f, kChromatic, 62, 70, 70},  {kNaN, kChromatic, 0, 127, -1},
        {60.0f, kChromatic, -1, 127, -1}, {60.0f, kChromatic, 0, 128, -1},
        {60.0f, kChromatic, 70, 60, -1},  {60.0f, 0x000, 0, 127, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearestNoteInRange(c.pitch, c.mask, c.low, c.high), c.expected)
            << c.pitch << " mask " << c.mask << " " << c.low << ".." << c.high;
    }
}

// No range here: the search spans octaves and clamps to 0..127, so 130 gives 127, -5 gives 0, and
// with only bit 11 it gives 11, the lowest allowed note; 60.2 with only bit 3 goes up to 63,
// nearer than 51.
TEST(NearestNote, AllowedNoteWithinAnOctave) {
    const struct {
        float pitch;
        std::uint16_t mask;
        std::int32_t expected;
    } cases[] = {
        {61.4f, kCMajor, 62},   {61.5f, 0x006, 61}, {60.2f, 0x008, 63}, {130.0f, kChromatic, 127},
        {-5.0f, kChromatic, 0}, {-5.0f, 0x800, 11}, {60.0f, 0x000, -1}, {kNaN, kChromatic, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearestAllowedNote(c.pitch, c.mask), c.expected) << c.pitch << " mask " << c.mask;
    }
}

// One detector frame: pitch as a fractional MIDI note, position as an absolute sample index,
// heldAfter the expected return of update, -1 meaning no note held.
struct Step {
    float pitch;
    float confidence;
    std::uint64_t position;
    std::int32_t heldAfter;
};

struct TrackerCase {
    std::string name;
    CorrectionSettings settings;
    std::uint16_t mask;
    std::vector<Step> steps;
};

// Attack times are in milliseconds; every other field keeps the CorrectionSettings defaults.
CorrectionSettings settingsWith(float glue, float attack1, float attack2, bool aggressive) {
    CorrectionSettings s;
    s.glue = glue;
    s.attack1Ms = attack1;
    s.attack2Ms = attack2;
    s.aggressiveOnset = aggressive ? 1 : 0;
    return s;
}

// Frames at 8 ms, starting from a held 60 taken on two frames.
std::vector<Step> heldSixtyThen(std::vector<Step> more) {
    // Under plain settings the first frame returns -1 and the second, at sample 768, confirms 60.
    std::vector<Step> steps = {{60.0f, 1.0f, kFrame, -1}, {60.0f, 1.0f, 2 * kFrame, 60}};
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST(NoteTracker, DecisionTable) {
    // Glue 0 and both attacks 0, so only frame counts and hysteresis decide; without the
    // aggressive onset a first note needs two agreeing frames.
    const CorrectionSettings plain = settingsWith(0.0f, 0.0f, 0.0f, false);
    const CorrectionSettings aggressive = settingsWith(0.0f, 0.0f, 0.0f, true);
    // Range 62..70: a sung 58 is held as 62, the nearest note inside the range.
    CorrectionSettings ranged = plain;
    ranged.lowestNote = 62;
    ranged.highestNote = 70;
    // Positions are sample counts: at(3) = 3 * 384 = 1152.
    const auto at = [](int frame) { return static_cast<std::uint64_t>(frame) * kFrame; };

    // The gain is the distance to the held note minus that to the candidate: 60.6 gives 0.6 - 0.4
    // = 0.2. Attack times count from the candidate's first frame: with 50 ms (2400 samples) from
    // at(3), at(9) is 2304 samples later and at(10) 2688, so 62 arrives at frame 10. With 20 ms
    // (960 samples), at(3) - at(1) = 768 falls short and at(4) - at(1) = 1152 is enough. The gap
    // cases put 1200 samples (25 ms) or 960 (20 ms) between frames.
    const std::vector<TrackerCase> cases = {
        {"first note with aggressive onset: the first frame", aggressive, kChromatic, {{60.1f, 1.0f, at(1), 60}}},
        {"first note without it: two frames", plain, kChromatic, {{60.1f, 1.0f, at(1), -1}, {60.2f, 1.0f, at(2), 60}}},
        {"snapped to the scale", plain, kCMajor, {{61.4f, 1.0f, at(1), -1}, {61.4f, 1.0f, at(2), 62}}},
        {"limited to the note range", ranged, kChromatic, {{58.0f, 1.0f, at(1), -1}, {58.0f, 1.0f, at(2), 62}}},
        {"hysteresis: 60.55 does not challenge (gain 0.10 <= 0.12)", plain, kChromatic,
         heldSixtyThen({{60.55f, 1.0f, at(3), 60}, {60.55f, 1.0f, at(4), 60}, {60.55f, 1.0f, at(5), 60}})},
        {"hysteresis: 60.60 does (gain 0.20 > 0.12), confirmed on the second frame", plain, kChromatic,
         heldSixtyThen({{60.6f, 1.0f, at(3), 60}, {60.6f, 1.0f, at(4), 61}})},
        {"hysteresis grows with glue: 60.70 at glue 1 does not (gain 0.40 <= 0.52)", settingsWith(1.0f, 0, 0, false),
         kChromatic, heldSixtyThen({{60.7f, 1.0f, at(3), 60}, {60.7f, 1.0f, at(4), 60}})},
        {"hysteresis grows with doubt: 60.60 at confidence 0.9 (0.2 > 0.14)", plain, kChromatic,
         heldSixtyThen({{60.6f, 0.9f, at(3), 60}, {60.6f, 0.9f, at(4), 61}})},
        {"a frame below the confidence threshold changes nothing", plain, kChromatic,
         heldSixtyThen({{60.6f, 0.6f, at(3), 60}, {60.6f, 0.6f, at(4), 60}})},
        {"attack 2 of 50 ms: a change needs 2400 samples", settingsWith(0.0f, 0.0f, 50.0f, false), kChromatic,
         heldSixtyThen({{62.0f, 1.0f, at(3), 60},
                        {62.0f, 1.0f, at(4), 60},
                        {62.0f, 1.0f, at(5), 60},
                        {62.0f, 1.0f, at(6), 60},
                        {62.0f, 1.0f, at(7), 60},
                        {62.0f, 1.0f, at(8), 60},
                        {62.0f, 1.0f, at(9), 60},
                        {62.0f, 1.0f, at(10), 62}})},
        {"attack 1 of 20 ms: a first note needs 960 samples",
         settingsWith(0.0f, 20.0f, 0.0f, true),
         kChromatic,
         {{64.0f, 1.0f, at(1), -1}, {64.0f, 1.0f, at(2), -1}, {64.0f, 1.0f, at(3), -1}, {64.0f, 1.0f, at(4), 64}}},
        {"a 25 ms gap restarts the count",
         plain,
         kChromatic,
         {{60.0f, 1.0f, 1000, -1}, {60.0f, 1.0f, 1000 + 1200, -1}, {60.0f, 1.0f, 1000 + 1200 + 384, 60}}},
        {"a 20 ms gap does not", plain, kChromatic, {{60.0f, 1.0f, 1000, -1}, {60.0f, 1.0f, 1000 + 960, 60}}},
        {"a jump of 0.8 semitone within the same note restarts a change", plain, kChromatic,
         heldSixtyThen({{62.4f, 1.0f, at(3), 60}, {61.6f, 1.0f, at(4), 60}, {61.6f, 1.0f, at(5), 62}})},
        {"a first note may wander 1 semitone", plain, kChromatic, {{60.3f, 1.0f, at(1), -1}, {59.6f, 1.0f, at(2), 60}}},
        {"the same frame twice counts once",
         plain,
         kChromatic,
         {{60.0f, 1.0f, at(1), -1}, {60.0f, 1.0f, at(1), -1}, {60.0f, 1.0f, at(2), 60}}},
        {"a frame from the past forgets the candidate",
         plain,
         kChromatic,
         {{60.0f, 1.0f, at(5), -1}, {60.0f, 1.0f, at(4), -1}, {60.0f, 1.0f, at(6), -1}, {60.0f, 1.0f, at(7), 60}}},
        {"a doubtful frame forgets the candidate",
         plain,
         kChromatic,
         {{60.0f, 1.0f, at(1), -1}, {60.0f, 0.5f, at(2), -1}, {60.0f, 1.0f, at(3), -1}, {60.0f, 1.0f, at(4), 60}}},
        {"an invalid frame forgets the candidate and keeps the note", plain, kChromatic,
         heldSixtyThen(
             {{62.0f, 1.0f, at(3), 60}, {kNaN, 1.0f, at(4), 60}, {62.0f, 1.0f, at(5), 60}, {62.0f, 1.0f, at(6), 62}})},
    };
    // A new tracker per case, so each row starts with no held note and no candidate.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoteTracker t;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            EXPECT_EQ(t.update(s.pitch, s.confidence, c.mask, c.settings, s.position, kRate), s.heldAfter)
                << "step " << i;
        }
    }
}

// Held 61 in chromatic, then the mask changes to C major or to nothing.
TEST(NoteTracker, AHeldNoteOutsideANewScaleIsDroppedEvenOnADoubtfulFrame) {
    const CorrectionSettings s;
    for (std::uint16_t newMask : {kCMajor, std::uint16_t{0}}) {
        NoteTracker t;
        t.update(61.0f, 1.0f, kChromatic, s, kFrame, kRate);
        ASSERT_EQ(t.update(61.0f, 1.0f, kChromatic, s, 2 * kFrame, kRate), 61);
        // Confidence 0.1 is below the threshold, yet the held 61 still goes at once because the
        // new mask excludes it.
        EXPECT_EQ(t.update(61.0f, 0.1f, newMask, s, 3 * kFrame, kRate), -1) << newMask;
        // A confident 61 cannot bring it back, since 61 is no longer allowed.
        EXPECT_EQ(t.update(61.0f, 1.0f, newMask, s, 4 * kFrame, kRate), -1) << newMask;
    }
}

// Each case breaks one setting or the rate; update must then leave the held note as it is.
TEST(NoteTracker, RefusesInvalidSetupsWithoutLosingTheNote) {
    const CorrectionSettings good;
    // Copies the valid settings and applies a single change to the copy.
    const auto with = [&](auto change) {
        CorrectionSettings s = good;
        change(s);
        return s;
    };
    const struct {
        const char* name;
        CorrectionSettings s;
        double rate;
    } cases[] = {
        {"rate 8000", good, 8000.0},
        {"rate NaN", good, std::numeric_limits<double>::quiet_NaN()},
        {"glue 2", with([](auto& s) { s.glue = 2.0f; }), kRate},
        {"threshold NaN", with([](auto& s) { s.confidenceThreshold = kNaN; }), kRate},
        {"reversed range", with([](auto& s) {
             s.lowestNote = 80;
             s.highestNote = 70;
         }),
         kRate},
        {"seed note 200", with([](auto& s) { s.seedNote = 200; }), kRate},
        {"attack 300 ms", with([](auto& s) { s.attack2Ms = 300.0f; }), kRate},
    };
    for (const auto& c : cases) {
        NoteTracker t;
        // 60 is taken under valid settings before any broken call.
        t.update(60.0f, 1.0f, kChromatic, good, kFrame, kRate);
        ASSERT_EQ(t.update(60.0f, 1.0f, kChromatic, good, 2 * kFrame, kRate), 60);
        // Two frames that would confirm 62 under valid settings change nothing.
        EXPECT_EQ(t.update(62.0f, 1.0f, kChromatic, c.s, 3 * kFrame, c.rate), 60) << c.name;
        // The second frame would confirm 62 under valid settings, so a return of 60 here shows the
        // frames under broken settings were not counted.
        EXPECT_EQ(t.update(62.0f, 1.0f, kChromatic, c.s, 4 * kFrame, c.rate), 60) << c.name;
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru
