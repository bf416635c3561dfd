// The reverb space view: its time model, what one draw registers, drags of points and sliders,
// steppers, the numeric entry, the algorithm popup, the activity pulses, and how it ends its
// edits and closes its entry and popup whichever way it goes.

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "RedrawRig.h"
#include "ViewTestRig.h"
#include "displays/ReverbAlgorithmList.h"
#include "displays/ReverbSpaceView.h"
#include "editor/DualTheme.h"
#include "frame/registry/ParameterRegistry.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// The view at (10, 20), 1400 x 560: plot from x 188 to 1232, bottom 495, 416 high.
const CRect kViewRect(10, 20, 1410, 580);

double normalized(std::uint32_t id, double plain) {
    return plainToNormalized(id, plain);
}

// The pixels of a rectangle of a picture (in units, at `zoom` pixels a unit, widened to whole
// pixels), to compare a tick's picture with the one before.
struct PixelsOf {
    PixelsOf(CBitmap* bitmap, const CRect& area, double zoom) : zoom(zoom) {
        cairo_surface_t* image = bitmap->getImage(0);
        cairo_surface_flush(image);
        x0 = std::max(0, static_cast<int>(std::floor(area.left * zoom)));
        y0 = std::max(0, static_cast<int>(std::floor(area.top * zoom)));
        x1 = std::max(x0,
                      std::min(cairo_image_surface_get_width(image), static_cast<int>(std::ceil(area.right * zoom))));
        y1 = std::max(y0,
                      std::min(cairo_image_surface_get_height(image), static_cast<int>(std::ceil(area.bottom * zoom))));
        const int stride = cairo_image_surface_get_stride(image);
        const std::size_t w = static_cast<std::size_t>(x1 - x0);
        data.resize(w * static_cast<std::size_t>(y1 - y0));
        for (int y = y0; y < y1; ++y)
            std::memcpy(&data[static_cast<std::size_t>(y - y0) * w],
                        cairo_image_surface_get_data(image) + static_cast<std::ptrdiff_t>(y) * stride + 4 * x0, 4 * w);
    }
    // The rectangle (in units) around the pixels that differ from those of `other`, taken of the
    // same area; empty when none do.
    CRect changedFrom(const PixelsOf& other) const {
        const int w = x1 - x0;
        int left = x1, top = y1, right = x0, bottom = y0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const std::size_t i = static_cast<std::size_t>((y - y0) * w + (x - x0));
                if (data[i] != other.data[i]) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                    right = std::max(right, x + 1);
                    bottom = std::max(bottom, y + 1);
                }
            }
        if (right <= left)
            return {};
        return CRect(left / zoom, top / zoom, right / zoom, bottom / zoom);
    }
    double zoom;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<std::uint32_t> data;
};

struct ReverbRig {
    explicit ReverbRig(bool withController = true) : frame(CRect(0, 0, 1440, 620)) {
        view = frame.add(new ReverbSpaceView(kViewRect, withController ? rig.get() : nullptr));
        draw();
    }
    // A draw registers the handles and fields.
    SharedPointer<CRecordingDrawContext> draw() {
        auto context = CRecordingDrawContext::create(CPoint(1440, 620));
        view->draw(context);
        return context;
    }
    double plain(std::uint32_t id) { return normalizedToPlain(id, rig.get()->getParamNormalized(id)); }
    int handleOf(std::uint32_t xParam, bool onTimeAxis) const {
        for (int i = 0; i < view->getHandleCount(); ++i)
            if (view->getHandle(i).xParam == xParam && (view->getHandle(i).onTimeAxis != 0) == onTimeAxis)
                return i;
        return -1;
    }
    int fieldOf(std::uint32_t param) const {
        for (int i = 0; i < view->getFieldCount(); ++i)
            if (view->getField(i).param == param)
                return i;
        return -1;
    }
    CPoint fieldCentre(std::uint32_t param) const { return view->getField(fieldOf(param)).rect.getCenter(); }
    // Drags from a point to another (both in the frame, which is the container's coordinates).
    void dragFromTo(CPoint from, CPoint to) {
        frame.down(from);
        frame.move(to);
        frame.up(to);
    }
    // Opens the numeric entry of a field with a double click and types over its text.
    void typeInto(std::uint32_t param, const std::string& text) {
        frame.down(fieldCentre(param), kLButton | kDoubleClick);
        ASSERT_NE(view->getNumericEdit(), nullptr);
        for (int i = 0; i < 12; ++i)
            frame.key(VirtualKey::Back);
        frame.type(text);
    }
    std::size_t containerViews() const { return frame.container->getNbViews(); }

    RunLoopClock clock;
    ControllerRig rig;
    ViewFrame frame;
    ReverbSpaceView* view;
};

TEST(ReverbSpaceView, DefaultTimeModel) {
    ReverbRig r;
    const auto t = r.view->times();
    EXPECT_FALSE(t.synced);
    EXPECT_NEAR(t.preDelayA, 0.018, 1e-6);
    EXPECT_NEAR(t.erEndA, 0.29681, 1e-5);
    EXPECT_NEAR(t.tailB, 22.173, 1e-3);
    EXPECT_NEAR(t.axisMaxSeconds, 23.201, 1e-3);
    EXPECT_NEAR(r.view->getAxisMaxSeconds(), 23.201, 1e-3);
    EXPECT_NEAR(r.view->getErEndA(), 0.29681, 1e-5);
    EXPECT_EQ(r.view->getPlotLeft(), 188);
    EXPECT_EQ(r.view->getPlotRight(), 1232);
    EXPECT_EQ(r.view->getPlotBottom(), 495);
    EXPECT_EQ(r.view->getPlotHeight(), 416);
    // The axis both ways.
    EXPECT_NEAR(gui::axisTime((gui::axisX(1.5, 23.2, 188, 1232) - 188) / 1044, 23.2), 1.5, 1e-12);
    EXPECT_EQ(gui::axisX(0, 23.2, 188, 1232), 188);
    EXPECT_NEAR(gui::axisX(23.2, 23.2, 188, 1232), 1232, 1e-9);
    // Without a controller the view draws the same defaults.
    ReverbRig none(false);
    EXPECT_NEAR(none.view->getErEndA(), 0.29681, 1e-5);
    EXPECT_EQ(none.view->getHandleCount(), 21);
}

TEST(ReverbSpaceView, SyncedPreDelayFollowsTheTempoUpToFourSeconds) {
    EXPECT_DOUBLE_EQ(gui::syncedPreDelaySeconds(-3, 120), 0.125);
    EXPECT_DOUBLE_EQ(gui::syncedPreDelaySeconds(-3, 500), 60.0 / 400 * 0.25);
    EXPECT_DOUBLE_EQ(gui::syncedPreDelaySeconds(-3, 10), 60.0 / 30 * 0.25);
    EXPECT_DOUBLE_EQ(gui::syncedPreDelaySeconds(-7, 30), 4.0);  // 8 s at 30 bpm: the engine's 4 s
    EXPECT_DOUBLE_EQ(gui::syncedPreDelaySeconds(-1, 120), 0.03125);
    EXPECT_DOUBLE_EQ(gui::syncedPreDelaySeconds(250, 120), 0.25);
    EXPECT_DOUBLE_EQ(gui::reverbTempo(0.12), 120);
    EXPECT_DOUBLE_EQ(gui::reverbTempo(std::nan("")), 120);

    ReverbRig r;
    r.rig.set(1196, 1.0);
    r.rig.set(1074, normalized(1074, -3));
    r.rig.set(907, 0.12);
    EXPECT_NEAR(r.view->times().preDelayA, 0.125, 1e-6);
    r.rig.set(1074, normalized(1074, -7));
    r.rig.set(907, 0.03);
    EXPECT_NEAR(r.view->times().preDelayA, 4.0, 1e-9);
    EXPECT_TRUE(drew(*r.draw(), "PRE A: HOST SYNC | drag sets ms"));
}

TEST(ReverbSpaceView, OneDrawRegistersTwentyOneHandlesAndSixteenFields) {
    ReverbRig r;
    ASSERT_EQ(r.view->getHandleCount(), 21);
    ASSERT_EQ(r.view->getFieldCount(), 16);
    const std::uint32_t handles[21] = {1127, 1129, 1073, 1197, 1096, 1089, 1073, 1078, 1072, 1097, 1198,
                                       1127, 1126, 1131, 1130, 1199, 1096, 1098, 1095, 1080, 1128};
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(r.view->getHandle(i).xParam, handles[i]) << i;
    EXPECT_EQ(r.view->getHandle(0).yParam, 1126u);
    EXPECT_EQ(r.view->getHandle(2).yParam, 1099u);
    EXPECT_EQ(r.view->getHandle(3).yParam, 1197u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(r.view->getHandle(i).onTimeAxis, 1) << i;
    for (int i = 6; i < 21; ++i)
        EXPECT_EQ(r.view->getHandle(i).onTimeAxis, 0) << i;
    const std::uint32_t fields[16] = {1073, 1078, 1072, 1097, 1198, 1127, 1126, 1131,
                                      1130, 1199, 1091, 1143, 1096, 1098, 1095, 1075};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.view->getField(i).param, fields[i]) << i;
    EXPECT_EQ(r.view->getField(15).stepper, 1);
    // A second draw registers the same lists again, not more.
    auto context = r.draw();
    EXPECT_EQ(r.view->getHandleCount(), 21);
    EXPECT_EQ(r.view->getFieldCount(), 16);
    EXPECT_TRUE(drew(*context, "ALGO A [Warm Hall] v"));
    EXPECT_TRUE(drew(*context, "ALGO B [Long] v"));
    EXPECT_TRUE(drew(*context, "B TAIL [22.17 s]"));
    EXPECT_TRUE(drew(*context, "< ER COUNT [8] >"));
    EXPECT_TRUE(drew(*context, "DELAY [260.0 ms]"));
    EXPECT_TRUE(drew(*context, "[  5.50 s]"));
    EXPECT_TRUE(drew(*context, "[  +0.0 %]"));
    EXPECT_TRUE(drew(*context, "WIDTH A [ 90%]"));
    EXPECT_TRUE(drew(*context, "250 ms"));
    EXPECT_TRUE(drew(*context, "20 s"));
}

// The width sliders' scale names stand once, at the outer ends of the pair, where no other text
// of the view lies.
TEST(ReverbSpaceView, TheWidthScaleIsNamedOnceWhereNoOtherTextLies) {
    ReverbRig r;
    const auto context = r.draw();
    std::vector<DrawRecord> strings;
    for (const DrawRecord& d : context->getRecords())
        if (d.kind == DrawRecord::String && !d.text.empty())
            strings.push_back(d);
    auto count = [&](const std::string& text) {
        return std::count_if(strings.begin(), strings.end(), [&](const DrawRecord& d) { return d.text == text; });
    };
    EXPECT_EQ(count("MONO"), 1);
    EXPECT_EQ(count("WIDE"), 1);
    for (std::size_t i = 0; i < strings.size(); ++i)
        for (std::size_t j = i + 1; j < strings.size(); ++j) {
            if (strings[i].text != "MONO" && strings[i].text != "WIDE" && strings[j].text != "MONO" &&
                strings[j].text != "WIDE")
                continue;
            CRect overlap = strings[i].rect;
            overlap.bound(strings[j].rect);
            EXPECT_TRUE(overlap.isEmpty()) << strings[i].text << " / " << strings[j].text;
        }
}

TEST(ReverbSpaceView, AHandleIsGrabbedWithinFifteenPixelsButNotAtFifteen) {
    ReverbRig r;
    const int tail = r.handleOf(1073, true);
    const CPoint c = r.view->getHandle(tail).centre;
    EXPECT_EQ(r.frame.down(CPoint(c.x, c.y - 14.99)), kMouseEventHandled);
    EXPECT_EQ(r.view->getActiveHandle(), tail);
    EXPECT_TRUE(r.view->isDragging());
    r.frame.up(CPoint(c.x, c.y - 14.99));
    EXPECT_FALSE(r.view->isDragging());
    EXPECT_EQ(r.frame.down(CPoint(c.x, c.y - 15)), kMouseEventNotHandled);
    EXPECT_FALSE(r.view->isDragging());
    EXPECT_EQ(r.frame.down(CPoint(c.x, c.y), kRButton), kMouseEventNotHandled);
    EXPECT_EQ(openEdits(*r.rig.handler), 0);
}

TEST(ReverbSpaceView, DecayHandleSetsTailTimeAndLevel) {
    ReverbRig r;
    const int tail = r.handleOf(1073, true);
    const CPoint c = r.view->getHandle(tail).centre;
    const double x = gui::axisX(r.view->getErEndA() + 0.28 * 10, r.view->getAxisMaxSeconds(), 188, 1232);
    r.dragFromTo(c, CPoint(x, c.y - 0.42 * 416));
    EXPECT_NEAR(r.plain(1073), 10, 1e-3);
    EXPECT_NEAR(r.rig.get()->getParamNormalized(1099), 1.0, 1e-12);  // 86 % + 150 %, clamped
    const auto calls = callsFor(*r.rig.handler, 1073);
    EXPECT_EQ(calls.front().kind, Kind::BeginEdit);
    EXPECT_EQ(calls.back().kind, Kind::EndEdit);
    EXPECT_EQ(openEdits(*r.rig.handler), 0);
    EXPECT_TRUE(r.rig.handler->violations().empty());
}

TEST(ReverbSpaceView, PreDelayHandleMovesTheFreePreDelayOrTheSyncedOne) {
    for (bool synced : {false, true}) {
        ReverbRig r;
        r.rig.set(1196, synced ? 1.0 : 0.0);
        r.draw();
        const int pre = r.handleOf(synced ? 1074 : 1197, true);
        ASSERT_EQ(pre, 3) << synced;
        const CPoint c = r.view->getHandle(pre).centre;
        EXPECT_NEAR(c.y, 495 - 16, 1e-12);
        const double x = gui::axisX(0.3, r.view->getAxisMaxSeconds(), 188, 1232);
        r.dragFromTo(c, CPoint(x, c.y + 40));
        const std::uint32_t moved = synced ? 1074 : 1197, kept = synced ? 1197 : 1074;
        EXPECT_NEAR(r.plain(moved), 300, 0.01) << synced;
        EXPECT_TRUE(callsFor(*r.rig.handler, kept).empty()) << synced;
        EXPECT_NEAR(r.view->times().preDelayA, 0.3, 1e-4) << synced;
        r.draw();
        EXPECT_NEAR(r.view->getHandle(3).centre.x, x, 0.01);
    }
}

TEST(ReverbSpaceView, TheAxisKeepsItsLengthDuringADrag) {
    ReverbRig r;
    const double axis = r.view->getAxisMaxSeconds();
    const CPoint c = r.view->getHandle(0).centre;  // tail B
    r.frame.down(c);
    r.frame.move(CPoint(1300, c.y));
    r.draw();
    EXPECT_EQ(r.rig.get()->getParamNormalized(1127), 1.0);
    EXPECT_EQ(r.view->getAxisMaxSeconds(), axis);
    r.frame.up(CPoint(1300, c.y));
    r.draw();
    EXPECT_NEAR(r.view->getAxisMaxSeconds(), 0.028 + 32 + 1, 1e-3);
}

TEST(ReverbSpaceView, AValueBoxDragsTheSliderOfItsParameter) {
    ReverbRig r;
    const double start = r.rig.get()->getParamNormalized(1096);
    const CPoint from = r.fieldCentre(1096);
    r.frame.down(from);
    EXPECT_EQ(r.view->getActiveHandle(), r.handleOf(1096, false));
    r.frame.move(CPoint(from.x + 40, from.y + 30));
    r.frame.up(CPoint(from.x + 40, from.y + 30));
    EXPECT_NEAR(r.rig.get()->getParamNormalized(1096), start + 40.0 / 127.0, 1e-6);
    // A side-panel box: its slider spans 136 px.
    const double mix = r.rig.get()->getParamNormalized(1072);
    const CPoint box = r.fieldCentre(1072);
    r.dragFromTo(box, CPoint(box.x - 68, box.y));
    EXPECT_NEAR(r.rig.get()->getParamNormalized(1072), std::max(0.0, mix - 0.5), 1e-6);
    EXPECT_EQ(openEdits(*r.rig.handler), 0);
}

TEST(ReverbSpaceView, ErCountStepperWrapsAround) {
    ReverbRig r;
    const CRect box = r.view->getField(r.fieldOf(1075)).rect;
    r.rig.set(1075, normalized(1075, 1));
    EXPECT_EQ(r.frame.down(CPoint(box.left + 5, box.getCenter().y)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(r.plain(1075), 32);
    EXPECT_EQ(r.frame.down(CPoint(box.right - 5, box.getCenter().y)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(r.plain(1075), 1);
    r.frame.down(CPoint(box.right - 5, box.getCenter().y));
    EXPECT_EQ(r.plain(1075), 2);
    EXPECT_EQ(callsFor(*r.rig.handler, 1075).size(), 9u);
    EXPECT_EQ(openEdits(*r.rig.handler), 0);
}

TEST(ReverbSpaceView, NumericEntryCommitsOnlyOnReturn) {
    struct Case {
        const char* text;
        bool commits;
        double plain;
    } cases[] = {{"12,5 ms", true, 12.5}, {"12.5 ms", true, 12.5}, {"12.5 s", false, 260},
                 {"abc", false, 260},     {"inf", false, 260},     {"99999", true, 1800}};
    for (const Case& c : cases) {
        ReverbRig r;
        r.typeInto(1096, c.text);
        EXPECT_TRUE(r.frame.key(VirtualKey::Return));
        EXPECT_NEAR(r.plain(1096), c.plain, 1e-6) << c.text;
        EXPECT_EQ(callsFor(*r.rig.handler, 1096).size(), c.commits ? 3u : 0u) << c.text;
        // The finished entry goes once the key event is done.
        EXPECT_EQ(r.view->getNumericEdit(), nullptr);
        EXPECT_EQ(r.containerViews(), 1u);
    }
    // The same text left by clicking elsewhere, or with Escape, changes nothing.
    for (bool escape : {false, true}) {
        ReverbRig r;
        r.typeInto(1096, "12,5 ms");
        if (escape)
            r.frame.key(VirtualKey::Escape);
        else
            r.frame.down(CPoint(700, 150));
        EXPECT_NEAR(r.plain(1096), 260, 1e-6);
        EXPECT_TRUE(callsFor(*r.rig.handler, 1096).empty());
        // The next tick takes away the entry that Escape ended.
        r.view->tick();
        EXPECT_EQ(r.view->getNumericEdit(), nullptr);
        EXPECT_EQ(r.containerViews(), 1u);
    }
    // ER Points are rounded; a reverb B value gets B's colours.
    ReverbRig r;
    r.typeInto(1075, "7.6");
    r.frame.key(VirtualKey::Return);
    EXPECT_EQ(r.plain(1075), 8);
    r.view->tick();
    r.frame.down(r.fieldCentre(1126), kLButton | kDoubleClick);
    ASSERT_NE(r.view->getNumericEdit(), nullptr);
    EXPECT_EQ(r.view->getNumericEdit()->getFrameColor(), r.view->mapColor(CColor(255, 163, 87, 255)));
    EXPECT_EQ(r.view->getNumericEdit()->getText(), "24.000");
    // A new theme recolours the open entry.
    const ThemePalette light = themePalette(kLightThemeId);
    r.view->applyTheme(light, nullptr);
    EXPECT_EQ(r.view->getNumericEdit()->getFrameColor(), light.color(10));
    EXPECT_EQ(r.view->getNumericEdit()->getBackColor(), light.color(3));
}

TEST(ReverbSpaceView, AlgorithmPopupWritesTheChosenTypeAndGoesAtTheNextTick) {
    ReverbRig r;
    EXPECT_EQ(r.frame.down(r.fieldCentre(1091)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    ReverbAlgorithmList* list = r.view->getAlgorithmList();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(r.view->isListOpen());
    EXPECT_FALSE(list->isB());
    EXPECT_EQ(list->getCurrent(), 0);
    EXPECT_EQ(list->getParentView(), r.frame.frame);
    EXPECT_EQ(r.frame.frame->getFocusView(), list);
    // Anchored under the box (frame coordinates).
    const CRect box = r.view->getField(r.fieldOf(1091)).rect;
    EXPECT_EQ(list->getBox().top, box.bottom + 6);
    r.frame.key(VirtualKey::Down);
    r.frame.key(VirtualKey::Down);
    r.frame.key(VirtualKey::Return);
    EXPECT_EQ(r.plain(1091), 3);
    EXPECT_EQ(callsFor(*r.rig.handler, 1091).size(), 3u);
    // The popup goes once the key event is done.
    EXPECT_FALSE(r.view->isListOpen());
    EXPECT_EQ(r.view->getAlgorithmList(), nullptr);
    EXPECT_EQ(r.frame.frame->getNbViews(), 1u);
    EXPECT_EQ(r.frame.frame->getFocusView(), nullptr);
    // A click outside cancels: nothing written.
    r.frame.down(r.fieldCentre(1143));
    ASSERT_NE(r.view->getAlgorithmList(), nullptr);
    EXPECT_TRUE(r.view->getAlgorithmList()->isB());
    EXPECT_EQ(r.view->getAlgorithmList()->getCurrent(), 2);
    r.frame.down(CPoint(5, 600));
    EXPECT_FALSE(r.view->isListOpen());
    EXPECT_EQ(r.plain(1143), 3);
    EXPECT_TRUE(callsFor(*r.rig.handler, 1143).empty());
}

TEST(ReverbSpaceView, ActivityFollowsTheTickAndStopsAtTheTenthUnchangedTick) {
    ReverbRig r;
    r.rig.set(1071, 1.0);
    r.rig.set(905, 0.8);
    double tickValue = 0;
    const auto send = [&] {
        tickValue = 1 - tickValue;
        r.rig.set(908, tickValue);
        r.rig.sequence = (r.rig.sequence + 1) & 0xFFFFF;
        r.rig.set(916, r.rig.sequence / 1048576.0);
    };
    send();
    r.view->tick();  // a baseline: values from before are no activity
    EXPECT_EQ(r.view->getActivityA(), 0);
    send();
    r.view->tick();
    EXPECT_NEAR(r.view->getActivityA(), 0.38 * 0.8f, 1e-6);
    // Two sends between reads leave the tick where it was; the sequence still moved.
    send();
    send();
    r.view->tick();
    EXPECT_EQ(r.view->getTickAge(), 0);
    for (int i = 0; i < 20; ++i) {
        send();
        r.view->tick();
    }
    EXPECT_NEAR(r.view->getActivityA(), 0.8, 1e-3);
    EXPECT_EQ(r.view->getActivityB(), 0);  // reverb B is off
    // Unchanged ticks 1 to 9 keep the target; the tenth drops it and the activity decays.
    for (int i = 1; i <= 9; ++i) {
        r.view->tick();
        EXPECT_EQ(r.view->getTickAge(), i);
    }
    const double held = r.view->getActivityA();
    EXPECT_NEAR(held, 0.8, 1e-3);
    r.view->tick();
    EXPECT_NEAR(r.view->getActivityA(), held * (1 - 0.075), 1e-9);
    for (int i = 0; i < 200; ++i)
        r.view->tick();
    EXPECT_EQ(r.view->getActivityA(), 0);
    // Pulses ride on an active tail: its draw strokes more.
    ReverbRig quiet;
    const auto strokes = quiet.draw()->recordsOf(DrawRecord::Polygon).size();
    quiet.rig.set(1071, 1.0);
    quiet.rig.set(905, 0.8);
    quiet.rig.set(908, 1);
    quiet.view->tick();
    quiet.rig.set(908, 0);
    quiet.view->tick();
    EXPECT_EQ(quiet.draw()->recordsOf(DrawRecord::Polygon).size(), strokes + 10);
}

TEST(ReverbSpaceView, ActivationRunsTheTimerAndClosesWhatIsOpen) {
    ReverbRig r;
    EXPECT_FALSE(r.view->timerRunning());
    r.view->setActive(true);
    EXPECT_TRUE(r.view->timerRunning());
    r.frame.down(r.fieldCentre(1091));
    ASSERT_NE(r.view->getAlgorithmList(), nullptr);
    r.view->setActive(false);
    EXPECT_FALSE(r.view->timerRunning());
    EXPECT_EQ(r.view->getAlgorithmList(), nullptr);
    EXPECT_EQ(r.frame.frame->getNbViews(), 1u);
    // The running timer ticks: a changed parameter is seen.
    r.view->setActive(true);
    r.rig.set(1071, 1.0);
    r.rig.set(905, 0.5);
    for (int i = 0; i < 3; ++i) {
        r.rig.set(908, i % 2);
        r.clock.advance(33);
    }
    EXPECT_GT(r.view->getActivityA(), 0);
}

// Every way the view can go while its entry or popup is open or a drag runs: the edits end, the
// entry and popup close, nothing else changes and nothing crashes.
TEST(ReverbSpaceView, GoingAwayEndsEditsAndClosesEntryAndPopup) {
    enum class Open { Entry, Popup, Drag };
    enum class Way { RemovedFromContainer, FrameClosed, ContainerDetachedThenDestroyed, Deactivated };
    for (Open open : {Open::Entry, Open::Popup, Open::Drag}) {
        for (Way way :
             {Way::RemovedFromContainer, Way::FrameClosed, Way::ContainerDetachedThenDestroyed, Way::Deactivated}) {
            SCOPED_TRACE(testing::Message() << "open " << static_cast<int>(open) << ", way " << static_cast<int>(way));
            ReverbRig r;
            switch (open) {
                case Open::Entry:
                    r.typeInto(1096, "12,5 ms");
                    break;
                case Open::Popup:
                    r.frame.down(r.fieldCentre(1091));
                    ASSERT_NE(r.view->getAlgorithmList(), nullptr);
                    break;
                case Open::Drag: {
                    const CPoint c = r.view->getHandle(2).centre;
                    r.frame.down(c);
                    r.frame.move(CPoint(c.x + 30, c.y - 20));
                    EXPECT_EQ(openEdits(*r.rig.handler), 2);
                    break;
                }
            }
            switch (way) {
                case Way::RemovedFromContainer:
                    r.frame.container->removeView(r.view);
                    EXPECT_EQ(r.containerViews(), 0u);           // the entry went with it
                    EXPECT_EQ(r.frame.frame->getNbViews(), 1u);  // and the popup
                    EXPECT_EQ(r.frame.frame->getFocusView(), nullptr);
                    break;
                case Way::FrameClosed:
                    r.frame.close();
                    break;
                case Way::ContainerDetachedThenDestroyed: {
                    CViewContainer* container = r.frame.container;
                    r.frame.frame->removeView(container, false);
                    EXPECT_EQ(r.frame.frame->getNbViews(), 0u);  // the popup left the frame too
                    container->forget();
                    break;
                }
                case Way::Deactivated:
                    r.view->setActive(true);
                    r.view->setActive(false);
                    EXPECT_EQ(r.view->getNumericEdit(), nullptr);
                    EXPECT_EQ(r.view->getAlgorithmList(), nullptr);
                    EXPECT_EQ(r.containerViews(), 1u);
                    break;
            }
            EXPECT_EQ(openEdits(*r.rig.handler), 0);
            EXPECT_TRUE(callsFor(*r.rig.handler, 1096).empty() || open == Open::Drag);
            EXPECT_TRUE(callsFor(*r.rig.handler, 1091).empty());
            EXPECT_TRUE(r.rig.handler->violations().empty());
        }
    }
}

// A reverb view at `place` in the skin `theme`, active, alone in a container that records what
// it invalidates (with room beyond the view).
SharedPointer<InvalidationRecorder> recordedReverb(const CRect& place, ControllerRig& rig, int theme) {
    auto recorder = VSTGUI::owned(new InvalidationRecorder(CRect(0, 0, place.right + 5, place.bottom + 5)));
    auto* view = new ReverbSpaceView(place, rig.get());
    recorder->addView(view);
    view->applyTheme(themePalette(theme), nullptr);
    view->setActive(true);
    return recorder;
}

// What the timer invalidates, tick by tick, in a container that records it: nothing while both
// reverbs rest; while they pulse, and while their activity fades after the tenth tick without a
// send, only parts of the plot where the tails lie; then nothing; the whole view when the host changes a
// value it shows. A picture drawn again only where the view invalidated shows what a whole draw
// shows, at every zoom, in both skins.
TEST(ReverbSpaceView, ATickInvalidatesOnlyWhatChangedAndTheKeptPictureIsTheWholeOne) {
    RunLoopClock clock;
    ControllerRig rig;
    const CRect place(17, 13, 17 + 1400, 13 + 560);
    // The plot (x 195 .. 1239, up to 416 above its bottom at 488) with room for the tails' glow.
    const CRect plot = CRect(195, 488 - 416, 1239, 488).extend(12, 12);
    rig.set(1071, 1.0);
    rig.set(1125, 1.0);
    double tickValue = 0;
    for (const auto& [zoom, theme] : {std::pair{0.75, 11}, std::pair{1.0, 4}, std::pair{2.0, 11}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", theme " << theme);
        auto recorder = recordedReverb(place, rig, theme);
        KeptPicture picture(*recorder, zoom);
        recorder->take();
        std::vector<CRect> pending;
        const auto tick = [&](bool send) {
            if (send) {
                tickValue = 1 - tickValue;
                rig.set(908, tickValue);
                rig.send({});
            }
            clock.advance(ReverbSpaceView::kTimerMs);
            std::vector<CRect> rects = recorder->take();
            pending.insert(pending.end(), rects.begin(), rects.end());
            return rects;
        };

        rig.set(905, 0.0);
        rig.set(906, 0.0);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(tick(i > 0).empty()) << i;

        rig.set(905, 0.7);
        rig.set(906, 0.5);
        for (int i = 0; i < 12; ++i) {
            const std::vector<CRect> rects = tick(true);
            EXPECT_FALSE(rects.empty()) << i;
            EXPECT_TRUE(allWithin(rects, {plot})) << i;
            if (i % 3 == 2)
                picture.redraw(pending), pending.clear();
        }
        expectWholeShown(picture, pending, "both tails pulsing");

        int quietTick = -1;
        for (int i = 0; i < 150; ++i) {
            const std::vector<CRect> rects = tick(false);
            EXPECT_TRUE(allWithin(rects, {plot})) << i;
            if (rects.empty() && quietTick < 0)
                quietTick = i;
            if (i % 10 == 9)
                picture.redraw(pending), pending.clear();
        }
        EXPECT_GT(quietTick, 60);
        expectWholeShown(picture, pending, "the activity faded");
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(tick(false).empty()) << i;

        rig.set(1078, 0.25 + 0.1 * zoom);  // room size
        EXPECT_EQ(tick(false), std::vector<CRect>{place});
        expectWholeShown(picture, pending, "a new room size");
    }
}

// The picture a window keeps, drawn again only where the view invalidated, tick by tick while
// both reverbs pulse (their activity rising, held, then falling), through a new value from the
// host and a drag of tail A's handle, at zoom 0.75, 1 and 2 in both skins: it is the picture
// drawn directly, every stroke in turn (compared at every other tick). Each rectangle a tick invalidates holds what changed in
// it and little more: at most the margin of the widest glow beyond it on each side.
TEST(ReverbSpaceView, TheKeptPictureOfAPulsingReverbIsTheDirectOneAtEveryTick) {
    RunLoopClock clock;
    const CRect place(11, 7, 11 + 1000, 7 + 420);
    constexpr double kMargin = 10.0;
    for (const double zoom : {0.75, 1.0, 2.0}) {
        for (const int theme : {kDarkThemeId, kLightThemeId}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", theme " << theme);
            ControllerRig rig;
            rig.set(1071, 1.0);
            rig.set(1125, 1.0);
            auto recorder = recordedReverb(place, rig, theme);
            auto* view = static_cast<ReverbSpaceView*>(recorder->getView(0));
            KeptPicture picture(*recorder, zoom);
            recorder->take();
            double tickValue = 0;
            int count = 0;
            // A tick as a window lives it; every other picture is compared with the direct one.
            const auto tick = [&](bool send, const char* when) {
                const bool compare = count % 2 == 1;
                SCOPED_TRACE(testing::Message() << when << ", tick " << count++);
                if (send) {
                    tickValue = 1 - tickValue;
                    rig.set(908, tickValue);
                    rig.send({});
                }
                clock.advance(ReverbSpaceView::kTimerMs);
                const std::vector<CRect> rects = recorder->take();
                std::vector<PixelsOf> before;
                for (const CRect& r : rects)
                    before.emplace_back(picture.bitmap(), r == place ? CRect() : r, zoom);
                picture.redraw(rects);
                for (std::size_t i = 0; i < rects.size(); ++i) {
                    const CRect& r = rects[i];
                    if (r == place)
                        continue;
                    const CRect changed = PixelsOf(picture.bitmap(), r, zoom).changedFrom(before[i]);
                    EXPECT_LE(r.getWidth(), changed.getWidth() + 2 * kMargin) << r.left << ", " << r.top;
                    EXPECT_LE(r.getHeight(), changed.getHeight() + 2 * kMargin) << r.left << ", " << r.top;
                }
                if (compare) {
                    CLayerCache::setEnabled(false);
                    const auto direct = picture.whole();
                    CLayerCache::setEnabled(true);
                    const PixelDifference d = comparePixels(picture.bitmap(), direct);
                    EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ";
                }
                return rects;
            };
            const auto holdsWholeView = [&](const std::vector<CRect>& rects) {
                return std::find(rects.begin(), rects.end(), place) != rects.end();
            };

            rig.set(905, 0.7);
            rig.set(906, 0.5);
            EXPECT_TRUE(tick(true, "the first reading, a baseline").empty());
            for (int i = 0; i < 5; ++i)
                EXPECT_FALSE(tick(true, "rising").empty());
            for (int i = 0; i < 5; ++i) {
                rig.set(905, 0.7 + 0.08 * std::sin(i));
                tick(true, "held");
            }
            rig.set(1078, 0.4);  // room size, from the host
            EXPECT_EQ(tick(true, "a new room size"), std::vector<CRect>{place});
            tick(true, "after the new room size");

            int tail = -1;
            for (int i = 0; i < view->getHandleCount(); ++i)
                if (view->getHandle(i).xParam == gui::kReverbDecayId && view->getHandle(i).onTimeAxis)
                    tail = i;
            ASSERT_GE(tail, 0);
            CPoint where = view->getHandle(tail).centre;
            ASSERT_EQ(view->onMouseDown(where, CButtonState(kLButton)), kMouseEventHandled);
            where.offset(30, -20);
            view->onMouseMoved(where, CButtonState(kLButton));
            EXPECT_TRUE(holdsWholeView(tick(true, "dragging")));
            view->onMouseUp(where, CButtonState(kLButton));
            EXPECT_TRUE(holdsWholeView(tick(true, "dragged")));
            tick(true, "after the drag");
            // Ten ticks without a send keep the activity; then it falls.
            for (int i = 0; i < 10; ++i)
                tick(false, "held without a send");
            for (int i = 0; i < 8; ++i)
                tick(false, "falling");
            EXPECT_LT(view->getActivityA(), 0.5);
            EXPECT_GT(view->getActivityB(), 0.0);
        }
    }
}

}  // namespace
