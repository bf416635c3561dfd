// The pitch grid's layout arithmetic: grid, notes and times, piano keys and the keys and buttons
// a click hits, tuning states and texts, trace fades and breaks, the gauge and the level meters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "displays/NoteMask.h"
#include "displays/PitchGridLayout.h"

using namespace morvaskelde::vudozizudiru::gui;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A 342 high view with 48 as the grid's lowest note: 24 semitones fill 44..296, so one semitone is
// 252 / 24 = 10.5, and noteY(n) = 296 - (n - 47.5) * 10.5.
TEST(PitchGridGeometry, PlacesNotesAndTimesInTheGridOfA342HighView) {
    const PitchGridGeometry g{1200, 342, 48};
    ASSERT_TRUE(g.hasGrid());
    EXPECT_EQ(g.semitone(), 10.5);
    EXPECT_EQ(g.gridRight(), 954.0);
    EXPECT_EQ(g.gridBottom(), 296.0);
    EXPECT_DOUBLE_EQ(g.noteY(47.5), 296.0);  // bottom - 0.5 on the grid's foot
    EXPECT_DOUBLE_EQ(g.noteY(71.5), 44.0);   // bottom + 23.5 on its top
    EXPECT_DOUBLE_EQ(g.noteY(60.0), 296.0 - 12.5 * 10.5);
    // Time runs right to left over 100..954 (854 wide): age 15 of a 30 s history lands at 954 -
    // 0.5 * 854 = 527.
    EXPECT_EQ(g.timeX(0.0, 5), 954.0);
    EXPECT_EQ(g.timeX(5.0, 5), 100.0);
    EXPECT_EQ(g.timeX(15.0, 30), 527.0);
    // The piano shows two notes below and three above the 48..71 window; the two calls below show
    // the ends clamped to 0 and 127.
    EXPECT_EQ(g.firstPianoNote(), 46);
    EXPECT_EQ(g.lastPianoNote(), 74);
    EXPECT_EQ((PitchGridGeometry{1200, 342, 0.4}).firstPianoNote(), 0);
    EXPECT_EQ((PitchGridGeometry{1200, 342, 104}).lastPianoNote(), 127);
}

TEST(PitchGridGeometry, AViewTooSmallForTheGridHasNoKeysAndNoHits) {
    // Too short (90 or 40), too narrow (346) or a NaN width leaves no grid; 91 is the first height
    // that has one.
    for (const auto& [w, h] : {std::pair{1200.0, 90.0}, {1200.0, 40.0}, {346.0, 342.0}, {kNaN, 342.0}}) {
        SCOPED_TRACE(testing::Message() << w << " x " << h);
        const PitchGridGeometry g{w, h, 48};
        EXPECT_FALSE(g.hasGrid());
        for (int note = 40; note < 80; ++note)
            EXPECT_TRUE(keyRect(g, note).isEmpty()) << note;
        EXPECT_EQ(noteAtPoint(g, 50, 44), -1);
        EXPECT_EQ(noteAtPoint(g, 80, 60), -1);
    }
    EXPECT_TRUE((PitchGridGeometry{1200, 91, 48}).hasGrid());
}

TEST(PianoKeys, EveryKeyOfA342HighViewIsTallEnoughForItsLabelAndClickingItsCentreHitsIt) {
    const PitchGridGeometry g{1200, 342, 48};
    for (int note = g.firstPianoNote(); note <= g.lastPianoNote(); ++note) {
        SCOPED_TRACE(note);
        const VSTGUI::CRect r = keyRect(g, note);
        // Only notes 48..71 lie fully inside the grid; the extra keys at either end are clipped or
        // empty.
        if (note < 48 || note > 71) {
            // Keys outside the window are clipped to the grid (and empty beyond it).
            if (!r.isEmpty()) {
                EXPECT_GE(r.top, 44.0);
                EXPECT_LE(r.bottom, 296.0);
            }
            continue;
        }
        ASSERT_FALSE(r.isEmpty());
        EXPECT_GE(r.getHeight(), 6.0);
        EXPECT_EQ(r.right, 92.0);
        // White keys span 16..92, black keys only 54..92, so a black key's left side leaves room
        // to click the white key behind it.
        EXPECT_EQ(r.left, isBlackKey(note) ? 54.0 : 16.0);
        if (isBlackKey(note)) {
            // A black key is 0.88 semitone tall, 9.24 units here.
            EXPECT_NEAR(r.getHeight(), 0.88 * 10.5, 1e-9);
        }
        // Clicking two units inside the left edge at the key's centre must return that key, for
        // white and black keys alike.
        EXPECT_EQ(noteAtPoint(g, r.left + 2, r.getCenter().y), note);
    }
    // White keys span to the midpoints of their white neighbours: C 59.5..61, E 63..64.5.
    const VSTGUI::CRect c4 = keyRect(g, 60);
    EXPECT_DOUBLE_EQ(c4.bottom, g.noteY(59.5));
    EXPECT_DOUBLE_EQ(c4.top, g.noteY(61.0));
    const VSTGUI::CRect e4 = keyRect(g, 64);
    EXPECT_DOUBLE_EQ(e4.bottom, g.noteY(63.0));
    EXPECT_DOUBLE_EQ(e4.top, g.noteY(64.5));
    // A black key covers the white keys beside it; left of it the white key is hit.
    const double y = g.noteY(61.0) + 2.0;
    EXPECT_EQ(noteAtPoint(g, 60, y), 61);
    EXPECT_EQ(noteAtPoint(g, 30, y), 60);
    // Outside the piano column or the grid's height nothing is hit; its edges count.
    EXPECT_EQ(noteAtPoint(g, 15.9, g.noteY(60)), -1);
    EXPECT_EQ(noteAtPoint(g, 92.1, g.noteY(60)), -1);
    // The column edges 16 and 92 are inclusive, as are the grid's top (44, note 71) and bottom
    // (296, note 48).
    EXPECT_EQ(noteAtPoint(g, 16, g.noteY(60)), 60);
    EXPECT_EQ(noteAtPoint(g, 92, g.noteY(60)), 60);
    EXPECT_EQ(noteAtPoint(g, 30, 43.9), -1);
    EXPECT_EQ(noteAtPoint(g, 30, 44.0), 71);
    EXPECT_EQ(noteAtPoint(g, 30, 296.0), 48);
    EXPECT_EQ(noteAtPoint(g, kNaN, 100), -1);
}

TEST(PitchGridButtons, TheScaleAndCustomButtonsLieInTheirRow) {
    struct Case {
        double x, y;
        PitchGridButton hit;
    };
    // The button rects are inclusive on every edge: 366 and 444 hit Scale, 540 hits Custom, while
    // the 445..451 gap and rows 51 and 77 hit nothing.
    for (const Case& c : {Case{366, 52, PitchGridButton::Scale},
                          {444, 76, PitchGridButton::Scale},
                          {448, 64, PitchGridButton::None},
                          {452, 64, PitchGridButton::Custom},
                          {540, 64, PitchGridButton::Custom},
                          {541, 64, PitchGridButton::None},
                          {400, 51, PitchGridButton::None},
                          {400, 77, PitchGridButton::None}})
        EXPECT_EQ(pitchGridButtonAt(c.x, c.y), c.hit) << c.x << ", " << c.y;
    EXPECT_EQ(scaleButtonRect(), VSTGUI::CRect(366, 52, 444, 76));
    EXPECT_EQ(customButtonRect(), VSTGUI::CRect(452, 52, 540, 76));
}

TEST(TuningState, DividesCorrectionsAt12And30Cents) {
    struct Case {
        double cents;
        int state;
        const char* status;
    };
    // |cents| up to 12 is in tune, up to 30 is close, anything beyond needs adjusting; 12.5 and
    // 30.5 fall just past each boundary.
    for (const Case& c : {Case{0, kTuningInTune, "IN TUNE"},
                          {12, kTuningInTune, "IN TUNE"},
                          {12.5, kTuningClose, "CLOSE"},
                          {-30, kTuningClose, "CLOSE"},
                          {30.5, kTuningAdjust, "ADJUST PITCH"},
                          {-400, kTuningAdjust, "ADJUST PITCH"}}) {
        SCOPED_TRACE(c.cents);
        EXPECT_EQ(tuningState(true, c.cents), c.state);
        // An unvoiced reading has no state, whatever the cents are.
        EXPECT_EQ(tuningState(false, c.cents), kTuningNone);
        // Pitch 60 + cents/100 against target 60 lets readVoice derive the same cents the table
        // gives.
        PitchHistoryEntry e{1.0, 60.0 + c.cents / 100.0, 60.0, true, true, false};
        const VoiceReading v = readVoice(e, true);
        EXPECT_EQ(v.state, c.state);
        EXPECT_STREQ(tuningStatusText(v), c.status);
    }
    EXPECT_EQ(tuningState(true, kNaN), kTuningNone);
}

TEST(VoiceReading, TextsSayWhatIsLive) {
    const PitchHistoryEntry sung{1.0, 60.2, 60.0, true, true, false};
    const PitchHistoryEntry noTarget{1.0, 61.0, 0.0, true, false, true};
    const PitchHistoryEntry silent{1.0, 0.0, 0.0, false, false, false};
    const VoiceReading live = readVoice(sung, true);
    EXPECT_NEAR(live.cents, 20.0, 1e-9);
    EXPECT_EQ(infoBoxText(live, 60), "INPUT C4 / TARGET C4");
    EXPECT_EQ(noteLineText(live, 60), "IN C4   ->   C4");
    // The text rounds the number passed in, 19.6 to 20, not the reading's own 20.0.
    EXPECT_EQ(centsText(live, 19.6), "20 ct");
    const VoiceReading held = readVoice(noTarget, true);
    EXPECT_TRUE(held.live);
    EXPECT_STREQ(tuningStatusText(held), "NO TARGET");
    EXPECT_EQ(infoBoxText(held, 61), "INPUT C#4 / TARGET --");
    EXPECT_EQ(centsText(held, 19.6), "-- ct");
    // No voice, or a voice read with false, are both not live and show the waiting texts.
    for (const VoiceReading& v : {readVoice(silent, true), readVoice(sung, false)}) {
        EXPECT_FALSE(v.live);
        EXPECT_STREQ(tuningStatusText(v), "NO INPUT");
        EXPECT_EQ(infoBoxText(v, 60), "WAITING FOR HOST F0");
        EXPECT_EQ(noteLineText(v, 60), "IN --   ->   --");
    }
    std::vector<std::string> labels;
    // Labels step by a fifth of the history: -30 + 6i for a 30 s history, "NOW" at i = 5, and 5 -
    // 4 * 1 = 1 for "-1s".
    for (int i = 0; i <= 5; ++i)
        labels.push_back(timeAxisLabel(i, 30));
    EXPECT_EQ(labels, (std::vector<std::string>{"-30s", "-24s", "-18s", "-12s", "-6s", "NOW"}));
    EXPECT_EQ(timeAxisLabel(4, 5), "-1s");
    EXPECT_EQ(formatFixed(-42.0, 1, " dB"), "-42.0 dB");
}

TEST(HistoryTrace, FadesWithAgeAndBreaksAtJumpsAndGaps) {
    EXPECT_DOUBLE_EQ(ageFade(0.0, 5), 1.0);
    EXPECT_DOUBLE_EQ(ageFade(5.0, 5), 0.04);
    // The fade is 0.04 + 0.96 * (1 - age / history)^1.25: 1 at age 0, 0.04 at the full history.
    EXPECT_DOUBLE_EQ(ageFade(2.5, 5), 0.04 + 0.96 * std::pow(0.5, 1.25));
    // An age outside 0..history, a zero history or a NaN gives 0, which hides the point.
    for (const auto& [a, h] : {std::pair{-0.01, 5.0}, {5.01, 5.0}, {1.0, 0.0}, {kNaN, 5.0}, {1.0, kNaN}})
        EXPECT_EQ(ageFade(a, h), 0.0) << a << " " << h;

    const auto entry = [](double t, double pitch, double target = -1) {
        return PitchHistoryEntry{t, pitch, target < 0 ? 0.0 : target, true, target >= 0, false};
    };
    // A trace breaks at a jump of 7 semitones or more in either direction, or at a time gap of
    // 0.13 s; 6.9 semitones and 0.129 s still join.
    EXPECT_TRUE(traceJoins(entry(1.0, 60), entry(1.033, 66.9)));
    EXPECT_FALSE(traceJoins(entry(1.0, 60), entry(1.033, 67.0)));
    EXPECT_FALSE(traceJoins(entry(1.0, 60), entry(1.033, 53.0)));
    EXPECT_TRUE(traceJoins(entry(1.0, 60), entry(1.129, 60)));
    EXPECT_FALSE(traceJoins(entry(1.0, 60), entry(1.13, 60)));
    EXPECT_TRUE(targetTraceJoins(entry(1.0, 60, 60), entry(1.033, 60, 66)));
    EXPECT_FALSE(targetTraceJoins(entry(1.0, 60, 60), entry(1.033, 60, 67)));
    // A target trace joins only when both entries have a target, using the same 7-semitone limit.
    EXPECT_FALSE(targetTraceJoins(entry(1.0, 60), entry(1.033, 60, 60)));
    // Speed is |pitch change| / step / 16, capped at 1: 3 / 0.033 / 16 exceeds 1, so -3 gives 1.0,
    // and 0.064 / 0.008 / 16 gives 0.5.
    EXPECT_NEAR(traceSpeed(0.5, 0.033), 0.5 / 0.033 / 16, 1e-12);
    EXPECT_EQ(traceSpeed(-3, 0.033), 1.0);
    EXPECT_NEAR(traceSpeed(0.064, 0.0), 0.5, 1e-12);  // steps shorter than 8 ms count as 8 ms
    EXPECT_EQ(traceSpeed(kNaN, 0.033), 0.0);
}

TEST(LiveMarker, HaloStrengthFollowsTheTuningState) {
    EXPECT_EQ(liveHaloStrength(kTuningInTune, 0), 1.0);
    // Full strength only when exactly in tune; 10 cents off already drops it to 0.8, and a NaN
    // gives no halo.
    EXPECT_DOUBLE_EQ(liveHaloStrength(kTuningInTune, -10), 0.8);
    EXPECT_EQ(liveHaloStrength(kTuningClose, 20), 0.33);
    EXPECT_EQ(liveHaloStrength(kTuningAdjust, 50), 0.08);
    EXPECT_EQ(liveHaloStrength(kTuningNone, 0), 0.0);
    EXPECT_EQ(liveHaloStrength(kTuningInTune, kNaN), 0.0);
}

TEST(Gauge, PointsAlongItsArcAndPinsBeyond100Cents) {
    // Angles are measured from straight up: 100 cents is 1.18 rad, about 67.6°, and -100 mirrors
    // it to the left.
    const VSTGUI::CPoint up = gaugePoint(1079, 154, 65, 0);
    EXPECT_DOUBLE_EQ(up.x, 1079);
    EXPECT_DOUBLE_EQ(up.y, 154 - 65);
    const VSTGUI::CPoint right = gaugePoint(1079, 154, 65, 100);
    EXPECT_DOUBLE_EQ(right.x, 1079 + 65 * std::sin(1.18));
    EXPECT_DOUBLE_EQ(right.y, 154 - 65 * std::cos(1.18));
    EXPECT_NEAR(1.18 * 180 / std::numbers::pi, 67.6, 0.05);
    // 250 cents is pinned to the 100-cent end.
    EXPECT_EQ(gaugePoint(1079, 154, 65, 250), right);
    const VSTGUI::CPoint left = gaugePoint(1079, 154, 65, -100);
    EXPECT_DOUBLE_EQ(left.x, 1079 - 65 * std::sin(1.18));
    EXPECT_DOUBLE_EQ(left.y, right.y);
}

TEST(Gauge, IsTallFrom326CompactFrom250AndAbsentBelow) {
    // At height 326 the gauge is tall, centred at x 1079 with radius 65.
    const GaugeLayout tall = gaugeLayout(1200, 326);
    EXPECT_EQ(tall.size, GaugeSize::Tall);
    EXPECT_EQ(tall.cx, 1079.0);
    EXPECT_EQ(tall.radius, 65.0);
    EXPECT_EQ(tall.cy, 154.0);
    EXPECT_EQ(tall.centsY, 133.0);
    EXPECT_EQ(tall.centsSize, 23.0);
    EXPECT_EQ(tall.statusY, 159.0);
    EXPECT_EQ(tall.centsLeft, 977.0);
    EXPECT_EQ(tall.centsWidth, 204.0);

    // One unit lower it becomes compact, moving the centre up to 147 and the status text below the
    // cents.
    const GaugeLayout compact = gaugeLayout(1200, 325);
    EXPECT_EQ(compact.size, GaugeSize::Compact);
    EXPECT_EQ(compact.radius, 65.0);
    EXPECT_EQ(compact.cy, 147.0);
    EXPECT_EQ(compact.statusY, 162.0);
    EXPECT_EQ(compact.centsY, 129.0);

    const GaugeLayout small = gaugeLayout(1200, 250);
    EXPECT_EQ(small.size, GaugeSize::Compact);
    EXPECT_EQ(small.radius, 37.0);
    EXPECT_EQ(small.cy, 119.0);
    // Here 0.65 * 37 = 24.05, so the 23 cap wins.
    EXPECT_EQ(small.centsSize, 23.0);  // min(0.65 r, 23)

    // Below 250 there is no gauge, and the cents and status texts move into the meters' row at
    // smaller sizes.
    const GaugeLayout none = gaugeLayout(1200, 249);
    EXPECT_EQ(none.size, GaugeSize::None);
    EXPECT_EQ(none.centsLeft, 979.0);
    EXPECT_EQ(none.centsY, 68.0);
    EXPECT_EQ(none.centsWidth, 94.0);
    EXPECT_EQ(none.centsSize, 16.0);
    EXPECT_EQ(none.statusLeft, 1083.0);
    EXPECT_EQ(none.statusY, 72.0);
    EXPECT_EQ(none.statusSize, 10.0);
}

TEST(LevelMeters, PlaceDecibelsAlongTheir94UnitBars) {
    const LevelMeterLayout in = levelMeterLayout(1200, 0);
    const LevelMeterLayout out = levelMeterLayout(1200, 1);
    // Each bar is 94 wide: input 979..1073, output 1083..1177.
    EXPECT_EQ(in.x0, 979.0);
    EXPECT_EQ(in.x1, 1073.0);
    EXPECT_EQ(out.x0, 1083.0);
    EXPECT_EQ(out.x1, 1177.0);
    // -90..+6 dB (96 dB) maps onto 94 units: 0 dB sits at 90/96 = 0.9375 and -42 dB at half, 47;
    // values past either end and NaN are clamped to the bar.
    for (const auto& [db, x] : {std::pair{-90.0, 979.0},
                                {6.0, 1073.0},
                                {0.0, 979.0 + 94 * 0.9375},
                                {-42.0, 979.0 + 47.0},
                                {-120.0, 979.0},
                                {12.0, 1073.0},
                                {kNaN, 979.0}})
        EXPECT_DOUBLE_EQ(meterBarX(in.x0, db), x) << db;
}

}  // namespace
