// The detector-gate meter view: its layout as drawn, its texts and colours from the telemetry,
// and the edits its clicks, drags and keys send through the host.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "PitchViewTestRig.h"
#include "RedrawRig.h"
#include "ViewTestRig.h"
#include "displays/DetectorGateMeterView.h"
#include "frame/registry/ParameterIds.h"
#include "frame/registry/ParameterRegistry.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;

namespace {

// The parameter id that a click on the label and the Space key toggle in the tests below; 1 is on
// and 0 is off.
constexpr std::uint32_t kGateEnabled = 50;
constexpr std::uint32_t kThreshold = kGateThresholdId;

// Each test gets a run-loop clock that fires the view's timer as time advances, and a controller
// whose handler records every begin, perform and end edit.
class GateMeterViewTest : public ::testing::Test {
protected:
    SharedPointer<DetectorGateMeterView> makeView(const CRect& r) {
        return VSTGUI::owned(new DetectorGateMeterView(r, rig.get()));
    }
    // Telemetry sends, each followed by a tick of the meter (which reads the sequence) and a draw.
    SharedPointer<CRecordingDrawContext> liveDraw(DetectorGateMeterView& view, const TelemetrySend& send) {
        SharedPointer<CRecordingDrawContext> context;
        // The view's first read of a sequence is only a baseline, so at least two sends are needed
        // before it shows live telemetry; three keep it live across the cases that share one view.
        for (int i = 0; i < 3; ++i) {
            rig.send(send);
            // Advancing the clock by 50 ms lets the meter's timer read the new sequence before the
            // draw.
            time.advanceMs(50);
            context = recordDraw(view);
        }
        return context;
    }
    // Converts a recorded edit's normalized value to the threshold in dB, so the expected values
    // below read as dB.
    double plainOf(const testhost::ComponentHandler::Call& call) { return normalizedToPlain(call.id, call.value); }

    RunLoopTime time;
    ControllerRig rig;
};

TEST_F(GateMeterViewTest, AtWidth1000TheLabelTakes300AndTheTrackRunsTo860) {
    // Every expected x is the layout at width 1000 shifted right by the view's left edge of 20.
    const CRect r(20, 10, 1020, 36);
    auto view = makeView(r);
    auto context = recordDraw(*view);
    const auto rects = context->recordsOf(DrawRecord::Rect);
    ASSERT_GE(rects.size(), 2u);
    EXPECT_EQ(rects[0].rect, r);                        // background
    EXPECT_EQ(rects[1].rect, CRect(320, 15, 880, 32));  // track, x 300 .. 860 from the left
    const auto lines = context->recordsOf(DrawRecord::Line);
    ASSERT_EQ(lines.size(), 2u);
    // The default threshold is -42 dB: (-42 + 90) / 96 = 0.5, which puts the line at 320 + 280 =
    // 600.
    EXPECT_DOUBLE_EQ(lines[0].points[0].x, 320 + 560 * 48.0 / 96);  // threshold -42 dB
    EXPECT_EQ(lines[0].points[0].y, 12);
    EXPECT_EQ(lines[0].points[1].y, 35);
    // With the threshold at -42, the second marker sits at -48 dB: 320 + 560 * 42 / 96 = 565,
    // drawn in orange.
    EXPECT_DOUBLE_EQ(lines[1].points[0].x, 320 + 560 * 42.0 / 96);  // where it closes, -48 dB
    EXPECT_EQ(lines[1].frameColor, CColor(255, 170, 65));
    const auto strings = stringsOf(*context);
    ASSERT_EQ(strings.size(), 2u);
    // The status text runs from 6 px inside the view's left edge to 6 px short of the track's left
    // edge at 320.
    EXPECT_EQ(strings[0].rect, CRect(26, 10, 314, 36));
    EXPECT_EQ(strings[1].text, "THR -42.0 dB");
    // The threshold text lies at 868 to 998 of the layout, plus the view's offset of 20.
    EXPECT_EQ(strings[1].rect, CRect(888, 10, 1018, 36));

    auto wide = makeView(CRect(0, 0, 1200, 26));
    // At width 1200 the label column is capped at 330 and the track ends 140 px before the right
    // edge, at 1060.
    EXPECT_EQ(recordDraw(*wide)->recordsOf(DrawRecord::Rect)[1].rect, CRect(330, 5, 1060, 22));
}

TEST_F(GateMeterViewTest, TheStatusFollowsTheGateAndTheTelemetry) {
    auto view = makeView(CRect(0, 0, 1000, 26));
    const ThemePalette dark = themePalette(kDarkThemeId);
    struct Case {
        const char* name;
        bool enabled;
        TelemetrySend send;
        bool live;
        const char* text;
        CColor color;
    } cases[] = {
        {"open",
         true,
         {0, -1, true, -90, -90, true, -30.0},
         true,
         "GATE OPEN | -30.0 dB | DETECTOR ONLY",
         mapDesignColor(dark, {60, 234, 170})},
        {"closed",
         true,
         {0, -1, true, -90, -90, false, -54.0},
         true,
         "GATE CLOSED | -54.0 dB | DETECTOR ONLY",
         CColor(255, 170, 65)},
        {"off, still metering",
         false,
         {0, -1, true, -90, -90, false, -30.0},
         true,
         "GATE OFF | -30.0 dB | DETECTOR ONLY",
         dark.color(5)},
    };
    // The cases share one view, so each sets the gate switch first and then sends three times at
    // the same level.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rig.set(kGateEnabled, c.enabled ? 1.0 : 0.0);
        auto context = liveDraw(*view, c.send);
        const auto strings = stringsOf(*context);
        ASSERT_FALSE(strings.empty());
        EXPECT_EQ(strings[0].text, c.text);
        EXPECT_EQ(strings[0].fontColor, c.color);
        EXPECT_EQ(strings[0].fontSize, 11);
        const auto rects = context->recordsOf(DrawRecord::Rect);
        // The level bar is drawn only while the telemetry is live; a waiting meter draws just the
        // background and the track.
        ASSERT_EQ(rects.size(), 3u);  // background, track, level bar
        EXPECT_EQ(rects[2].fillColor, c.color);
        // For -30 dB the bar ends at 300 + 560 * 60 / 96 = 650.
        EXPECT_DOUBLE_EQ(rects[2].rect.right, 300 + 560 * (c.send.gateLevelDb + 90) / 96);
    }
    // The transport stops: after 0.3 s without a new sequence the meter waits, the bar empties,
    // the markers and the threshold stay.
    rig.set(kGateEnabled, 1.0);
    // The last change is read on the tick after the third send; 250 ms later 0.25 s has passed,
    // still under the 0.3 s floor.
    liveDraw(*view, {0, -1, true, -90, -90, true, -30.0});
    time.advanceMs(250);
    EXPECT_EQ(stringsOf(*recordDraw(*view))[0].text, "GATE OPEN | -30.0 dB | DETECTOR ONLY");
    // At 300 ms the age reaches the floor and the meter waits; the 50 ms sends give a median of
    // 0.05 s, and 1.5 times that is below 0.3.
    time.advanceMs(50);
    auto context = recordDraw(*view);
    EXPECT_EQ(stringsOf(*context)[0].text, "GATE WAIT | -- dB | DETECTOR ONLY");
    EXPECT_EQ(stringsOf(*context)[0].fontColor, dark.color(5));
    EXPECT_EQ(context->recordsOf(DrawRecord::Rect).size(), 2u);
    EXPECT_EQ(context->recordsOf(DrawRecord::Line).size(), 2u);
    EXPECT_EQ(stringsOf(*context)[1].text, "THR -42.0 dB");
}

TEST_F(GateMeterViewTest, AnEditorOpenedAfterTheTransportStoppedWaits) {
    // The sequence is set before the view exists, so the view's first read is its baseline and
    // nothing after it changes.
    rig.send({0, -1, true, -90, -90, true, -30.0});  // left over from before
    auto view = makeView(CRect(0, 0, 1000, 26));
    for (int i = 0; i < 5; ++i) {
        time.advanceMs(50);
        EXPECT_EQ(stringsOf(*recordDraw(*view))[0].text, "GATE WAIT | -- dB | DETECTOR ONLY");
    }
}

TEST_F(GateMeterViewTest, ADragWritesTheThresholdFromPressToReleaseWithinItsRange) {
    auto view = makeView(CRect(0, 0, 1000, 26));
    // A press at x = 310 is 10 px into the track and writes -90 + 96 * 10 / 560 ≈ -88.29 dB
    // straight away.
    CPoint p(310, 10);
    EXPECT_EQ(view->onMouseDown(p, kLButton), kMouseEventHandled);
    EXPECT_TRUE(view->isDragging());
    p.x = 0;  // beyond the left end
    EXPECT_EQ(view->onMouseMoved(p, kLButton), kMouseEventHandled);
    p.x = 999;  // beyond the right end
    view->onMouseMoved(p, kLButton);
    p.x = 580;
    view->onMouseMoved(p, kLButton);
    EXPECT_EQ(view->onMouseUp(p, kLButton), kMouseEventHandled);
    EXPECT_FALSE(view->isDragging());

    const auto calls = rig.handler->calls();
    // One edit stays open from press to release: one begin, a perform for the press and each of
    // the three moves, then one end.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    // Moves past either end of the track clamp the threshold to -90 and -6; the move to 580 gives
    // -42.
    const double expected[] = {-90 + 96 * 10.0 / 560, -90, -6, -42};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(calls[1 + i].kind, Kind::PerformEdit);
        EXPECT_EQ(calls[1 + i].id, kThreshold);
        EXPECT_NEAR(plainOf(calls[1 + i]), expected[i], 1e-9) << i;
    }
    EXPECT_EQ(calls[5].kind, Kind::EndEdit);
    EXPECT_TRUE(rig.handler->violations().empty());
    // The controller itself ends up holding the last value that was performed.
    EXPECT_NEAR(normalizedToPlain(kThreshold, rig.get()->getParamNormalized(kThreshold)), -42, 1e-9);
}

TEST_F(GateMeterViewTest, KeysAndLabelClicksAreCompleteEditsClampedToTheRange) {
    auto view = makeView(CRect(0, 0, 1000, 26));
    // Reports whether the view consumed the key, which is how the tests tell a handled key from
    // one left to the host.
    const auto key = [&](VirtualKey k) {
        KeyboardEvent e;
        e.virt = k;
        view->onKeyboardEvent(e);
        return static_cast<bool>(e.consumed);
    };
    struct Case {
        double from;
        VirtualKey key;
        double to;
    } cases[] = {{-42, VirtualKey::Left, -42.5},
                 {-42, VirtualKey::Right, -41.5},
                 {-90, VirtualKey::Left, -90},
                 {-6, VirtualKey::Right, -6},
                 {-6.2, VirtualKey::Right, -6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        rig.set(kThreshold, plainToNormalized(kThreshold, c.from));
        rig.handler->clear();
        // Each key press is a complete edit on its own: begin, one perform, end.
        EXPECT_TRUE(key(c.key));
        const auto calls = rig.handler->calls();
        ASSERT_EQ(calls.size(), 3u);
        EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
        EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
        EXPECT_NEAR(plainOf(calls[1]), c.to, 1e-9);
        EXPECT_EQ(calls[2].kind, Kind::EndEdit);
    }

    // Space and a click on the label toggle the gate, with or without telemetry.
    rig.handler->clear();
    EXPECT_TRUE(key(VirtualKey::Space));
    CPoint label(100, 10);
    // A label click toggles the gate at the press, so the view asks for no move or release events.
    EXPECT_EQ(view->onMouseDown(label, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    const auto performs = rig.handler->callsOf(Kind::PerformEdit);
    ASSERT_EQ(performs.size(), 2u);
    EXPECT_EQ(performs[0].id, kGateEnabled);
    // Space turns the gate off because it starts on; the label click then turns it back on.
    EXPECT_EQ(performs[0].value, 0.0);  // on by default: off
    EXPECT_EQ(performs[1].value, 1.0);
    EXPECT_EQ(rig.handler->callsOf(Kind::BeginEdit).size(), 2u);
    EXPECT_EQ(rig.handler->callsOf(Kind::EndEdit).size(), 2u);

    // Other keys, the threshold text and the right button are left alone.
    rig.handler->clear();
    EXPECT_FALSE(key(VirtualKey::Up));
    CPoint text(900, 10);
    // A press on the threshold text and a right-button press on the label both produce no edits.
    EXPECT_EQ(view->onMouseDown(text, kLButton), kMouseEventNotHandled);
    EXPECT_EQ(view->onMouseDown(label, kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(rig.handler->calls().empty());
}

TEST_F(GateMeterViewTest, AClickLeavesTheKeysToTheHostAndTabGivesThemToTheMeter) {
    ViewFrame frame(CRect(0, 0, 1000, 26));
    auto* view = frame.add(new DetectorGateMeterView(CRect(0, 0, 1000, 26), rig.get()));
    // The click performs its edit but leaves the focus empty, so the Space and Right keys that
    // follow go back unconsumed.
    frame.down(CPoint(100, 10));  // the label: the gate goes off
    frame.up(CPoint(100, 10));
    EXPECT_EQ(frame.frame->getFocusView(), nullptr);
    EXPECT_FALSE(frame.key(VirtualKey::Space));
    EXPECT_FALSE(frame.key(VirtualKey::Right));
    ASSERT_EQ(rig.handler->callsOf(Kind::PerformEdit).size(), 1u) << "the click's edit only";

    // Tab puts the focus on the meter; after that, Space turns the gate back on and Right raises
    // the threshold from -42 to -41.5.
    EXPECT_TRUE(frame.key(VirtualKey::Tab));
    EXPECT_EQ(frame.frame->getFocusView(), view);
    EXPECT_TRUE(frame.key(VirtualKey::Space));
    EXPECT_TRUE(frame.key(VirtualKey::Right));
    const auto performs = rig.handler->callsOf(Kind::PerformEdit);
    ASSERT_EQ(performs.size(), 3u);
    EXPECT_EQ(performs[1].id, kGateEnabled);
    EXPECT_EQ(performs[1].value, 1.0);
    EXPECT_EQ(performs[2].id, kThreshold);
    EXPECT_NEAR(plainOf(performs[2]), -41.5, 1e-9);
}

TEST_F(GateMeterViewTest, DuringADragTheArrowKeysDoNothingAndACancelOrTheViewsEndClosesTheEdit) {
    auto view = makeView(CRect(0, 0, 1000, 26));
    CPoint p(500, 10);
    view->onMouseDown(p, kLButton);
    KeyboardEvent left;
    left.virt = VirtualKey::Left;
    view->onKeyboardEvent(left);
    EXPECT_TRUE(left.consumed);
    // The press wrote its value; while the drag is open, the Left key is consumed but performs
    // nothing.
    EXPECT_EQ(rig.handler->callsOf(Kind::PerformEdit).size(), 1u);
    EXPECT_EQ(view->onMouseCancel(), kMouseEventHandled);
    EXPECT_EQ(rig.handler->callsOf(Kind::EndEdit).size(), 1u);
    // The cancel closes the drag, so a second cancel has nothing left to handle.
    EXPECT_EQ(view->onMouseCancel(), kMouseEventNotHandled);

    view->onMouseDown(p, kLButton);
    // Dropping the last reference mid-drag still ends the edit, and the handler sees begins and
    // ends correctly paired.
    view = nullptr;  // destroyed mid-drag
    EXPECT_EQ(rig.handler->callsOf(Kind::EndEdit).size(), 2u);
    EXPECT_TRUE(rig.handler->violations().empty());
}

TEST_F(GateMeterViewTest, AViewWithoutRoomForATrackIgnoresDragsAndOneWithoutControllerEverything) {
    auto narrow = makeView(CRect(0, 0, 190, 26));  // label 57, then 133 < 140: no track
    for (double x : {60.0, 100.0, 180.0}) {
        CPoint p(x, 10);
        EXPECT_EQ(narrow->onMouseDown(p, kLButton), kMouseEventNotHandled) << x;
    }
    EXPECT_TRUE(rig.handler->calls().empty());

    // Without a controller the view handles no press and records no drawing.
    auto orphan = VSTGUI::owned(new DetectorGateMeterView(CRect(0, 0, 1000, 26), nullptr));
    CPoint p(100, 10);
    EXPECT_EQ(orphan->onMouseDown(p, kLButton), kMouseEventNotHandled);
    EXPECT_TRUE(recordDraw(*orphan)->getRecords().empty());
}

TEST_F(GateMeterViewTest, ItsTimerRunsEvery50MillisecondsForTheViewsLife) {
    // The view starts its timer when it is constructed and stops it when it is destroyed.
    const std::size_t before = getManualRunLoop().activeTimers();
    auto view = makeView(CRect(0, 0, 1000, 26));
    EXPECT_EQ(getManualRunLoop().activeTimers(), before + 1);
    EXPECT_EQ(view->notify(nullptr, CVSTGUITimer::kMsgTimer), kMessageNotified);
    view = nullptr;
    EXPECT_EQ(getManualRunLoop().activeTimers(), before);
}

// What the timer invalidates, tick by tick, in a container that records it: nothing while the
// telemetry waits; while the gate level moves, its bar and the status text (which may run on over
// the track) but never the threshold text; the status when the telemetry turns stale 0.3 s after
// the last send; the markers and the threshold text when the host moves the threshold. A picture
// drawn again only where the meter invalidated shows what a whole draw shows, at every zoom.
TEST_F(GateMeterViewTest, ATickInvalidatesOnlyWhatChangedAndTheKeptPictureIsTheWholeOne) {
    const CRect place(17, 13, 17 + 462, 13 + 30);  // the editor's meter
    for (const double zoom : {0.75, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        rig.set(kThreshold, plainToNormalized(kThreshold, -42.0));
        // The recorder is a little larger than the meter's place, so any invalidation outside that
        // place would still be recorded.
        auto recorder = VSTGUI::owned(new InvalidationRecorder(CRect(0, 0, place.right + 5, place.bottom + 5)));
        recorder->addView(new DetectorGateMeterView(place, rig.get()));
        KeptPicture picture(*recorder, zoom);
        // Drops the invalidations left from adding the view, so each tick's rectangles stand
        // alone.
        recorder->take();
        const auto tick = [&](const TelemetrySend* send) {
            if (send)
                rig.send(*send);
            time.advanceMs(DetectorGateMeterView::kTimerMs);
            std::vector<CRect> rects = recorder->take();
            picture.redraw(rects);
            return rects;
        };
        const CRect thresholdText(place.right - 134, place.top, place.right, place.bottom);

        // Before any send the telemetry waits, so the ticks change nothing.
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(tick(nullptr).empty()) << i;

        for (int i = 0; i < 12; ++i) {
            // The level rises 2.5 dB per send from -40, and the gate reads closed at i = 4 and i =
            // 9.
            const TelemetrySend send{0, -1, true, -90, -90, i % 5 != 4, -40.0 + 2.5 * i};
            const std::vector<CRect> rects = tick(&send);
            // The first send is only the baseline, so its tick may invalidate nothing; after that
            // every tick moves the bar.
            if (i > 0) {
                EXPECT_FALSE(rects.empty()) << i;
                for (const CRect& r : rects)
                    EXPECT_FALSE(r.rectOverlap(thresholdText)) << i;
            }
        }
        expectWholeShown(picture, "a moving level");

        int staleTick = -1;
        for (int i = 0; i < 10; ++i)
            if (!tick(nullptr).empty() && staleTick < 0)
                staleTick = i;
        // Each tick advances kTimerMs; five quiet ticks stay inside the timeout, and the sixth is
        // the first to reach 0.3 s after the last change.
        EXPECT_EQ(staleTick, 5);  // 0.3 s after the last send
        expectWholeShown(picture, "waiting");
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(tick(nullptr).empty()) << i;

        rig.set(kThreshold, plainToNormalized(kThreshold, -30.0));
        const std::vector<CRect> rects = tick(nullptr);
        // A new threshold moves both marker lines, each invalidated where it was and where it is
        // now, and it changes the threshold text.
        EXPECT_EQ(rects.size(), 5u);  // four markers and the threshold text
        EXPECT_TRUE(
            std::any_of(rects.begin(), rects.end(), [&](const CRect& r) { return r.rectOverlap(thresholdText); }));
        expectWholeShown(picture, "a new threshold");
    }
}

}  // namespace
