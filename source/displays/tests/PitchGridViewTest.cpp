// The pitch grid view: the edits a click on the piano or the SCALE / CUSTOM buttons sends through
// the host, and what the view draws (gauge sizes, tuning states, axis, meters, reduced motion,
// themes) from telemetry delivered into a real controller and polled on its 33 ms timer.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PitchViewTestRig.h"
#include "RedrawRig.h"
#include "displays/FamilyKorvanelView.h"
#include "displays/ControllerAccess.h"
#include "displays/NoteMask.h"
#include "displays/PitchGridLayout.h"
#include "displays/PitchGridPicture.h"
#include "editor/DualTheme.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;

namespace {

constexpr double kWidth = 1200;
constexpr double kHeight = 342;

double hzOf(double midi) {
    return 440.0 * std::exp2((midi - 69.0) / 12.0);
}

// How far two pictures lie apart in the whole device pixels of a rectangle: the largest
// difference of a channel, the largest after a box blur of one pixel around each (3 x 3), and
// the share of the pixels in which a channel differs by more than 3.
struct TraceDistance {
    int largest = 0, blurred = 0;
    double beyond3 = 0.0;
};
TraceDistance traceDistance(CBitmap* a, CBitmap* b, const CRect& area) {
    cairo_surface_t* ia = a->getImage(0);
    cairo_surface_t* ib = b->getImage(0);
    cairo_surface_flush(ia);
    cairo_surface_flush(ib);
    const int stride = cairo_image_surface_get_stride(ia);
    const auto at = [&](cairo_surface_t* image, int x, int y, int c) {
        return int{cairo_image_surface_get_data(image)[y * stride + x * 4 + c]};
    };
    const int x0 = std::max(1, static_cast<int>(std::ceil(area.left)));
    const int x1 = std::min(cairo_image_surface_get_width(ia) - 1, static_cast<int>(std::floor(area.right)));
    const int y0 = std::max(1, static_cast<int>(std::ceil(area.top)));
    const int y1 = std::min(cairo_image_surface_get_height(ia) - 1, static_cast<int>(std::floor(area.bottom)));
    TraceDistance d;
    std::size_t beyond = 0, all = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++all) {
            int most = 0;
            for (int c = 0; c < 4; ++c) {
                most = std::max(most, std::abs(at(ia, x, y, c) - at(ib, x, y, c)));
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        sum += at(ia, x + dx, y + dy, c) - at(ib, x + dx, y + dy, c);
                d.blurred = std::max(d.blurred, (std::abs(sum) + 4) / 9);
            }
            d.largest = std::max(d.largest, most);
            beyond += most > 3;
        }
    d.beyond3 = all > 0 ? static_cast<double>(beyond) / static_cast<double>(all) : 0.0;
    return d;
}

class PitchGridViewTest : public ::testing::Test {
protected:
    explicit PitchGridViewTest(bool offerEditGroups = true) : rig(offerEditGroups) {}

    std::unique_ptr<FamilyKorvanelView, void (*)(FamilyKorvanelView*)> makeView(double width = kWidth,
                                                                                double height = kHeight) {
        return {new FamilyKorvanelView(CRect(0, 0, width, height), rig.get(), nullptr),
                [](FamilyKorvanelView* v) { v->forget(); }};
    }
    // One telemetry send, then one timer tick of the view.
    void sendAndTick(const TelemetrySend& send) {
        rig.send(send);
        time.advanceMs(FamilyKorvanelView::kTimerMs);
    }
    // A click at the centre of a piano key as the last draw placed it.
    CMouseEventResult clickKey(FamilyKorvanelView& view, int note) {
        const CRect key = gui::keyRect(view.state().geometry(view.getWidth(), view.getHeight()), note);
        EXPECT_FALSE(key.isEmpty()) << note;
        CPoint p = key.getCenter();
        return view.onMouseDown(p, kLButton);
    }
    double plain(std::uint32_t id) { return normalizedToPlain(id, rig.get()->getParamNormalized(id)); }
    void setPlain(std::uint32_t id, double value) { rig.set(id, plainToNormalized(id, value)); }

    RunLoopTime time;
    ControllerRig rig;
};

class PitchGridViewWithoutGroupsTest : public PitchGridViewTest {
protected:
    PitchGridViewWithoutGroupsTest() : PitchGridViewTest(false) {}
};

struct Edit {
    Kind kind;
    std::uint32_t id;
    double plain;
};
std::vector<Edit> editsOf(const testhost::ComponentHandler& handler) {
    std::vector<Edit> edits;
    for (const auto& call : handler.calls())
        edits.push_back(
            {call.kind, call.id, call.kind == Kind::PerformEdit ? normalizedToPlain(call.id, call.value) : 0.0});
    return edits;
}

TEST_F(PitchGridViewTest, AClickOnC4InTheDefaultStateIsOneGroupEditThatTurnsCustomNotesOnWithoutC) {
    auto view = makeView();
    recordDraw(*view);  // the piano's window: 48 .. 72
    EXPECT_EQ(clickKey(*view, 60), kMouseDownEventHandledButDontNeedMovedOrUpEvents);

    const std::vector<Edit> edits = editsOf(*rig.handler);
    const std::vector<Edit> expected = {
        {Kind::StartGroupEdit, 0, 0}, {Kind::BeginEdit, 42, 0},      {Kind::PerformEdit, 42, 0.0},
        {Kind::EndEdit, 42, 0},       {Kind::BeginEdit, 43, 0},      {Kind::PerformEdit, 43, 1.0},
        {Kind::EndEdit, 43, 0},       {Kind::BeginEdit, 44, 0},      {Kind::PerformEdit, 44, 1.0},
        {Kind::EndEdit, 44, 0},       {Kind::FinishGroupEdit, 0, 0},
    };
    ASSERT_EQ(edits.size(), expected.size());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(edits[i].kind, expected[i].kind);
        EXPECT_EQ(edits[i].id, expected[i].id);
        EXPECT_DOUBLE_EQ(edits[i].plain, expected[i].plain);
    }
    EXPECT_TRUE(rig.handler->violations().empty());
    // The controller holds the new values, so the piano shows C as not allowed.
    EXPECT_EQ(gui::effectiveNoteMask(gui::noteParameterValues(rig.get())), 0xFFEu);
}

TEST_F(PitchGridViewWithoutGroupsTest, AHostWithoutEditGroupsGetsTheSameThreeEdits) {
    auto view = makeView();
    recordDraw(*view);
    clickKey(*view, 60);
    EXPECT_TRUE(rig.handler->callsOf(Kind::StartGroupEdit).empty());
    const auto performs = rig.handler->callsOf(Kind::PerformEdit);
    ASSERT_EQ(performs.size(), 3u);
    EXPECT_EQ(performs[0].id, 42u);
    EXPECT_EQ(performs[1].id, 43u);
    EXPECT_EQ(performs[2].id, 44u);
    EXPECT_TRUE(rig.handler->violations().empty());
}

TEST_F(PitchGridViewTest, PianoClicksInAKeyAndScaleFlipOneNoteAndKeepTheOtherCustomChanges) {
    struct Click {
        int note;
        std::uint32_t add, remove;
    };
    struct Case {
        const char* name;
        int key;
        std::vector<Click> clicks;
    } cases[] = {
        {"C major: C#4 added, then back", 0, {{61, 0x002, 0}, {61, 0, 0}}},
        {"C major: E4 removed, then back", 0, {{64, 0, 0x010}, {64, 0, 0}}},
        {"C major: C#4 added, then E4 removed as well", 0, {{61, 0x002, 0}, {64, 0x002, 0x010}}},
        {"D major: F#4 (in the scale, tonic-relative bit 4) removed", 2, {{66, 0, 0x010}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setPlain(gui::kTuneKeyId, c.key);
        setPlain(gui::kTuneScaleFullId, 1);  // Major
        setPlain(gui::kTuneNoteAddMaskId, 0);
        setPlain(gui::kTuneNoteRemoveMaskId, 0);
        setPlain(gui::kTuneManualNotesId, 0);
        auto view = makeView();
        recordDraw(*view);
        for (const Click& click : c.clicks) {
            SCOPED_TRACE(click.note);
            clickKey(*view, click.note);
            EXPECT_EQ(plain(gui::kTuneNoteAddMaskId), click.add);
            EXPECT_EQ(plain(gui::kTuneNoteRemoveMaskId), click.remove);
            EXPECT_EQ(plain(gui::kTuneManualNotesId), 1.0);
        }
    }
}

TEST_F(PitchGridViewTest, TheScaleAndCustomButtonsSwitchCustomNotesAndTheRestOfTheirRowIsNotHandled) {
    auto view = makeView();
    recordDraw(*view);
    const auto press = [&](double x, double y) {
        CPoint p(x, y);
        return view->onMouseDown(p, kLButton);
    };
    EXPECT_EQ(press(500, 60), kMouseDownEventHandledButDontNeedMovedOrUpEvents);  // CUSTOM
    EXPECT_EQ(plain(gui::kTuneManualNotesId), 1.0);
    EXPECT_EQ(press(400, 60), kMouseDownEventHandledButDontNeedMovedOrUpEvents);  // SCALE
    EXPECT_EQ(plain(gui::kTuneManualNotesId), 0.0);
    const auto performs = rig.handler->callsOf(Kind::PerformEdit);
    ASSERT_EQ(performs.size(), 2u);
    EXPECT_EQ(rig.handler->callsOf(Kind::BeginEdit).size(), 2u);
    EXPECT_EQ(rig.handler->callsOf(Kind::EndEdit).size(), 2u);

    rig.handler->clear();
    EXPECT_EQ(press(448, 60), kMouseEventNotHandled);  // between the buttons
    EXPECT_EQ(press(541, 60), kMouseEventNotHandled);  // right of CUSTOM
    EXPECT_EQ(press(95, 200), kMouseEventNotHandled);  // beside the piano
    CPoint onKey = gui::keyRect(view->state().geometry(kWidth, kHeight), 60).getCenter();
    EXPECT_EQ(view->onMouseDown(onKey, kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(rig.handler->calls().empty());

    FamilyKorvanelView orphan(CRect(0, 0, kWidth, kHeight), nullptr, nullptr);
    recordDraw(orphan);
    EXPECT_EQ(orphan.onMouseDown(onKey, kLButton), kMouseEventNotHandled);
}

TEST_F(PitchGridViewTest, AClickUsesTheWindowOfTheLastDraw) {
    auto view = makeView();
    recordDraw(*view);  // window 48 .. 72
    const gui::PitchGridGeometry before = view->state().geometry(kWidth, kHeight);
    // A voice at 80: the next draw moves the window up towards 69 .. 93.
    for (int i = 0; i < 6; ++i)
        sendAndTick({hzOf(80.0), 80.0});
    recordDraw(*view);
    const gui::PitchGridGeometry after = view->state().geometry(kWidth, kHeight);
    ASSERT_GT(after.bottom, 60.0);
    CPoint p = gui::keyRect(after, 69).getCenter();
    ASSERT_NE(gui::noteAtPoint(before, p.x, p.y), 69);
    // More ticks move the model on, but the piano stays where it was drawn.
    for (int i = 0; i < 6; ++i)
        sendAndTick({hzOf(80.0), 80.0});
    view->onMouseDown(p, kLButton);
    EXPECT_EQ(plain(gui::kTuneNoteRemoveMaskId), 0x200);  // A removed
}

// The texts and circles the right panel shows, by view height.
TEST_F(PitchGridViewTest, TheGaugeIsTallFrom326CompactFrom250AndAbsentBelow) {
    struct Case {
        double height;
        bool gauge;
        double radius, cy, statusY;
    } cases[] = {
        {326, true, 65, 154, 159}, {325, true, 65, 147, 162}, {300, true, 62, 144, 159}, {249, false, 0, 0, 72}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        auto view = makeView(kWidth, c.height);
        auto context = recordDraw(*view);
        const double cx = kWidth - 121;
        bool disc = false;
        for (const DrawRecord& r : context->recordsOf(DrawRecord::Ellipse))
            disc = disc || (r.style == kDrawFilled && r.rect == CRect(cx - c.radius - 8, c.cy - c.radius - 8,
                                                                      cx + c.radius + 8, c.cy + c.radius + 8));
        EXPECT_EQ(disc, c.gauge);
        const auto strings = stringsOf(*context);
        const DrawRecord* status = findString(strings, "NO INPUT");
        ASSERT_NE(status, nullptr);
        EXPECT_DOUBLE_EQ(status->rect.top, c.statusY);
        const DrawRecord* cents = findString(strings, "-- ct");
        ASSERT_NE(cents, nullptr);
        if (c.gauge) {
            EXPECT_EQ(status->rect, CRect(kWidth - 223, c.statusY, kWidth - 19, c.statusY + 16));
        } else {
            EXPECT_EQ(cents->rect, CRect(kWidth - 221, 68, kWidth - 127, 89));
            EXPECT_EQ(status->rect, CRect(kWidth - 117, 72, kWidth - 21, 87));
        }
        EXPECT_EQ(findString(strings, "-100") != nullptr, c.height >= 326);
        EXPECT_EQ(findString(strings, "IN --   ->   --") != nullptr, c.height >= 326);
    }
}

TEST_F(PitchGridViewTest, TheReadoutsNameTheTuningStateOfTheLiveVoice) {
    struct Case {
        double cents;
        const char* status;
        const char* info;
    } cases[] = {{5, "IN TUNE", "INPUT E4 / TARGET E4"},
                 {-20, "CLOSE", "INPUT E4 / TARGET E4"},
                 {45, "ADJUST PITCH", "INPUT E4 / TARGET E4"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cents);
        auto view = makeView();
        for (int i = 0; i < 12; ++i)
            sendAndTick({hzOf(64.0 + c.cents / 100.0), 64.0});
        const auto strings = stringsOf(*recordDraw(*view));
        EXPECT_NE(findString(strings, c.status), nullptr);
        EXPECT_NE(findString(strings, c.info), nullptr);
        EXPECT_NE(findString(strings, gui::formatFixed(std::round(c.cents), 0, " ct")), nullptr);
        EXPECT_NE(findString(strings, "IN E4   ->   E4"), nullptr);
        EXPECT_TRUE(hasStringStartingWith(strings, "CLICK PIANO: ENABLE / DISABLE NOTE  |  GATE: OPEN"));
    }
    // Without a target the voice is live but the status says so.
    auto view = makeView();
    for (int i = 0; i < 12; ++i)
        sendAndTick({hzOf(64.0)});
    const auto strings = stringsOf(*recordDraw(*view));
    EXPECT_NE(findString(strings, "NO TARGET"), nullptr);
    EXPECT_NE(findString(strings, "INPUT E4 / TARGET --"), nullptr);
    EXPECT_NE(findString(strings, "-- ct"), nullptr);
}

TEST_F(PitchGridViewTest, AnEmptyHistoryDrawsNoTraceAndWaits) {
    auto view = makeView();
    auto context = recordDraw(*view);
    const auto strings = stringsOf(*context);
    EXPECT_NE(findString(strings, "NO INPUT"), nullptr);
    EXPECT_NE(findString(strings, "WAITING FOR HOST F0"), nullptr);
    for (const DrawnLine& l : drawnLines(context->getRecords()))
        EXPECT_NE(l.record->lineWidth, 4.6);  // no trace core
    for (const char* label : {"-5s", "-4s", "-3s", "-2s", "-1s", "NOW", "DYNAMIC PITCH GRID", "C4", "C#4"})
        EXPECT_NE(findString(strings, label), nullptr) << label;
}

TEST_F(PitchGridViewTest, TheHistoryLengthFromTheWorkspaceLabelsTheTimeAxis) {
    auto view = makeView();
    gui::WorkspaceDisplay& display = *view;
    display.setHistorySeconds(30);
    auto strings = stringsOf(*recordDraw(*view));
    for (const char* label : {"-30s", "-24s", "-18s", "-12s", "-6s", "NOW"})
        EXPECT_NE(findString(strings, label), nullptr) << label;
    display.setHistorySeconds(7);
    strings = stringsOf(*recordDraw(*view));
    EXPECT_NE(findString(strings, "-5s"), nullptr);
    display.setHistorySeconds(10);
    strings = stringsOf(*recordDraw(*view));
    EXPECT_NE(findString(strings, "-10s"), nullptr);
}

// The trace's layers of a voice held on one note for half a second.
TEST_F(PitchGridViewTest, ReducedMotionKeepsTheTraceAndMarkerButDropsGlowRipplesAndHalos) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced);
        auto view = makeView();
        view->setReducedMotion(reduced);
        for (int i = 0; i < 15; ++i)
            sendAndTick({hzOf(62.1), 62.0});
        auto context = recordDraw(*view);
        const gui::PitchGridGeometry g = view->state().geometry(kWidth, kHeight);
        int cores = 0, glows = 0;
        for (const DrawnLine& l : drawnLines(context->getRecords())) {
            const double width = l.record->lineWidth;
            if (width == 4.6) {
                ++cores;
                EXPECT_NEAR(l.b.y, g.noteY(62.1), 1e-6);
            }
            glows += width == 18 || width == 11 || width == 16;
        }
        EXPECT_GT(cores, 10);
        EXPECT_EQ(glows > 0, !reduced);
        const CPoint marker(g.gridRight() - 6, g.noteY(62.1));
        int halos = 0, inner = 0;
        for (const DrawRecord& r : context->recordsOf(DrawRecord::Ellipse)) {
            const CPoint centre = r.rect.getCenter();
            if (std::abs(centre.x - marker.x) > 1e-9 || std::abs(centre.y - marker.y) > 1e-9)
                continue;
            const double radius = r.rect.getWidth() / 2;
            halos += radius == 21 || radius == 28 || radius == 35 || radius == 42;
            inner += radius == 13 || radius == 6 || radius == 2.5;
        }
        EXPECT_EQ(halos, reduced ? 0 : 4);
        EXPECT_EQ(inner, 3);
    }
}

TEST_F(PitchGridViewTest, TheLevelMetersPlaceDecibelsOnTheirOwnScale) {
    auto view = makeView();
    for (int i = 0; i < 60; ++i)
        sendAndTick({hzOf(60.0), 60.0, true, -42.0, -48.0});
    auto context = recordDraw(*view);
    const gui::PitchGridModel& model = view->state().model;
    ASSERT_NEAR(model.meter(0).fast, -42.0, 0.01);
    const double x0 = kWidth - 221;
    bool fastBar = false;
    for (const DrawRecord& r : context->recordsOf(DrawRecord::Rect))
        if (r.style == kDrawFilled && r.rect.left == x0 && r.rect.top == kHeight - 60 &&
            r.rect.bottom == kHeight - 51) {
            fastBar = true;
            EXPECT_NEAR(r.rect.right, x0 + 94 * (-42.0 / 96 + 0.9375), 0.01);  // half way
        }
    EXPECT_TRUE(fastBar);
    const auto strings = stringsOf(*context);
    EXPECT_NE(findString(strings, "PK -42 / RMS -48"), nullptr);
    EXPECT_NE(findString(strings, "IN"), nullptr);
    EXPECT_NE(findString(strings, "OUT"), nullptr);
}

TEST_F(PitchGridViewTest, AViewNoHigherThan90DrawsNoGridAndItsPianoTakesNoClick) {
    auto view = makeView(kWidth, 90);
    auto context = recordDraw(*view);
    for (const DrawRecord& r : context->recordsOf(DrawRecord::Rect))
        EXPECT_FALSE(r.rect.left == 100 && r.rect.top == 44) << "grid box";
    EXPECT_EQ(findString(stringsOf(*context), "C4"), nullptr);
    CPoint p(50, 60);
    EXPECT_EQ(view->onMouseDown(p, kLButton), kMouseEventNotHandled);
}

TEST_F(PitchGridViewTest, TheTimerPollsEvery33MillisecondsForTheViewsWholeLife) {
    const std::size_t before = getManualRunLoop().activeTimers();
    {
        auto view = makeView();
        EXPECT_EQ(getManualRunLoop().activeTimers(), before + 1);
        view->setActive(false);  // the workspace does not stop it
        time.advanceMs(330);
        EXPECT_EQ(view->state().model.count(), 10u);
    }
    EXPECT_EQ(getManualRunLoop().activeTimers(), before);
}

TEST_F(PitchGridViewTest, ThemesBringTheirPitchFrameAndTheArtwork) {
    UIDescription description(TESSIVANE_DISPLAY_UIDESC);
    ASSERT_TRUE(description.parse());
    description.setResourceFolder(TESSIVANE_SKIN_DIR);
    for (const auto& [theme, scale] : {std::pair{11, -1}, std::pair{4, -1}, std::pair{11, 1}, std::pair{4, 1}}) {
        SCOPED_TRACE(testing::Message() << "theme " << theme << ", scale " << scale);
        setPlain(gui::kTuneKeyId, 0);
        setPlain(gui::kTuneScaleFullId, scale);  // -1 the legacy scale (chromatic), 1 C major
        auto view = makeView();
        view->applyTheme(themePalette(theme), &description);
        ASSERT_NE(view->plateBitmap(), nullptr);
        EXPECT_EQ(view->plateBitmap(), description.getBitmap(theme == 4 ? "Dual04PitchFrame" : "Dual11PitchFrame"));
        ASSERT_NE(view->artworkBitmap(), nullptr);
        auto context = recordDraw(*view);
        const auto bitmaps = context->recordsOf(DrawRecord::Bitmap);
        ASSERT_EQ(bitmaps.size(), 2u);
        EXPECT_EQ(bitmaps[0].bitmap, view->plateBitmap());
        EXPECT_EQ(bitmaps[0].rect, CRect(0, 0, 1200, 342));
        EXPECT_EQ(bitmaps[1].bitmap, view->artworkBitmap());
        EXPECT_FLOAT_EQ(bitmaps[1].bitmapAlpha, theme == 4 ? 0.05f : 0.16f);
        EXPECT_EQ(bitmaps[1].clip, CRect(101, 45, kWidth - 247, kHeight - 47));
        // The source is the artwork's lower quarter.
        EXPECT_DOUBLE_EQ(bitmaps[1].source.top, 0.75 * view->artworkBitmap()->getHeight());
        view->applyTheme(themePalette(theme), nullptr);
        EXPECT_EQ(view->plateBitmap(), nullptr);
    }
}

// Every piano key's name sits centred on its key and stands out from the key's fill in both
// skins, on keys in the scale and out of it (the light skin maps the white keys to a dark colour
// and its dark keys to a mid tone: their names must follow).
TEST_F(PitchGridViewTest, PianoNamesSitOnTheirKeysAndContrastWithThemInBothSkins) {
    // Contrast ratio of two colours from their relative luminance (sRGB); 4.5 is the least that
    // small text should have.
    auto luminance = [](const CColor& c) {
        auto linear = [](std::uint8_t v) {
            const double x = v / 255.0;
            return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    auto contrast = [&](const CColor& a, const CColor& b) {
        const double la = luminance(a), lb = luminance(b);
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    };
    for (const auto& [theme, scale] : {std::pair{11, -1}, std::pair{4, -1}, std::pair{11, 1}, std::pair{4, 1}}) {
        SCOPED_TRACE(testing::Message() << "theme " << theme << ", scale " << scale);
        setPlain(gui::kTuneKeyId, 0);
        setPlain(gui::kTuneScaleFullId, scale);  // -1 the legacy scale (chromatic), 1 C major
        auto view = makeView();
        view->applyTheme(themePalette(theme), nullptr);
        auto context = recordDraw(*view);
        const gui::PitchGridGeometry g = view->state().geometry(kWidth, kHeight);
        const auto rects = context->recordsOf(DrawRecord::Rect);
        int named = 0;
        for (int note = g.firstPianoNote(); note <= g.lastPianoNote(); ++note) {
            const CRect key = gui::keyRect(g, note);
            if (key.getHeight() < 6)
                continue;
            const auto name = std::find_if(
                context->getRecords().begin(), context->getRecords().end(),
                [&](const DrawRecord& r) { return r.kind == DrawRecord::String && r.text == gui::noteName(note); });
            ASSERT_NE(name, context->getRecords().end()) << note;
            EXPECT_NEAR(name->rect.getCenter().y, key.getCenter().y, 0.01) << note;
            const auto fill = std::find_if(rects.begin(), rects.end(), [&](const DrawRecord& r) {
                return r.rect == key && r.style == kDrawFilled;
            });
            ASSERT_NE(fill, rects.end()) << note;
            EXPECT_GE(contrast(name->fontColor, fill->fillColor), 4.5) << note;
            ++named;
        }
        EXPECT_GE(named, 20);
    }
}

// The still layers (frame, plate, header, grid box with artwork and shade, axis, the right
// panel's dial, footer) come from pixels kept between draws, and so does the trace (its planes):
// a draw shows the picture of one that draws every layer in turn and the trace's planes anew, at
// every zoom, in both skins, after ticks, a new history length and a theme switch, but for
// rounding (a unit at the still layers' edges; 3 at most). The still layers are painted again
// only for a new history length or theme.
TEST_F(PitchGridViewTest, KeptStillLayersAndTheKeptTraceShowThePictureOfAWholeDraw) {
    UIDescription description(TESSIVANE_DISPLAY_UIDESC);
    ASSERT_TRUE(description.parse());
    description.setResourceFolder(TESSIVANE_SKIN_DIR);
    const CRect place(17, 13, 17 + kWidth, 13 + kHeight);  // at 0.75, off the device pixel grid
    for (const double zoom : {0.75, 1.0, 2.0}) {
        SCOPED_TRACE(zoom);
        auto view = std::unique_ptr<FamilyKorvanelView, void (*)(FamilyKorvanelView*)>(
            new FamilyKorvanelView(place, rig.get(), nullptr), [](FamilyKorvanelView* v) { v->forget(); });
        int tick = 0;
        const auto sing = [&](int ticks) {
            for (int i = 0; i < ticks; ++i, ++tick) {
                const double t = tick * 0.033;
                sendAndTick({hzOf(62.0 + 3.0 * std::floor(tick / 40.0) + 0.3 * std::sin(t * 34.0)),
                             62.0 + 3.0 * std::floor(tick / 40.0), true, -12.0, -20.0});
            }
        };
        const auto drawn = [&](bool kept) {
            CLayerCache::setEnabled(kept);
            auto context = COffscreenContext::create(CPoint(place.right + 9, place.bottom + 7), zoom);
            context->setFillColor(CColor(200, 30, 90, 255));
            context->drawRect(CRect(0, 0, place.right + 9, place.bottom + 7), kDrawFilled);
            view->draw(context);
            CLayerCache::setEnabled(true);
            return shared(context->getBitmap());
        };
        struct Step {
            const char* what;
            std::function<void()> change;
            std::uint64_t repaints;
        } steps[] = {
            {"dark skin, singing",
             [&] {
                 view->applyTheme(themePalette(11), &description);
                 sing(70);
             },
             1},
            {"more ticks", [&] { sing(12); }, 1},
            {"30 s history",
             [&] {
                 view->setHistorySeconds(30);
                 sing(3);
             },
             2},
            {"light skin",
             [&] {
                 view->applyTheme(themePalette(4), &description);
                 sing(3);
             },
             3},
            {"reduced motion",
             [&] {
                 view->setReducedMotion(true);
                 sing(3);
             },
             3},
        };
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            step.change();
            const auto kept = drawn(true);
            EXPECT_EQ(view->stillLayers().repaints(), step.repaints);
            const PixelDifference d = comparePixels(kept, drawn(false));
            EXPECT_LE(d.largest, 3) << d.pixels << " pixels differ";
        }
    }
}

// A voice that sings a phrase in the window of 48 .. 72: notes of D4 to F#4 in steps, with a
// vibrato of a quarter semitone, a target on each note, and every ninth send missing (the tick
// repeats the pitch as held).
struct Phrase {
    const TelemetrySend* at(int tick) {
        if (tick % 9 == 4)
            return nullptr;
        const double t = tick * 0.033;
        const double note = 62.0 + std::floor(2.0 * (1.0 + std::sin(t * 0.9)));
        send = {hzOf(note + 0.25 * std::sin(t * 2.0 * M_PI * 5.4)), note, true, -14.0 + 4.0 * std::sin(t), -20.0};
        return &send;
    }
    TelemetrySend send;
};

// The trace kept between draws and brought up to date at every tick shows what a draw of the
// whole history shows (the planes drawn anew) at the same moment, however long it has been kept:
// through a phrase whose oldest segments leave the history, a leap that moves the window (the
// planes laid on moved by whole device pixels while it glides) followed by seconds on one note
// without a held tick, a silence that breaks the trace, a longer history, and the model's
// restart when its clock goes back. A second view, on the same telemetry and drawn at the same ticks (its window follows the
// same way), draws the whole history at each check. While the phrase goes on, nothing is drawn
// whole.
TEST_F(PitchGridViewTest, TheKeptTraceShowsWhatADrawOfTheWholeHistoryShowsAfterManyTicks) {
    const CRect place(17, 13, 17 + kWidth, 13 + kHeight);  // at 0.75, off the device pixel grid
    const CPoint size(place.right + 9, place.bottom + 7);
    for (const double zoom : {0.75, 1.25}) {
        SCOPED_TRACE(zoom);
        auto kept = std::unique_ptr<FamilyKorvanelView, void (*)(FamilyKorvanelView*)>(
            new FamilyKorvanelView(place, rig.get(), nullptr), [](FamilyKorvanelView* v) { v->forget(); });
        auto whole = std::unique_ptr<FamilyKorvanelView, void (*)(FamilyKorvanelView*)>(
            new FamilyKorvanelView(place, rig.get(), nullptr), [](FamilyKorvanelView* v) { v->forget(); });
        kept->applyTheme(themePalette(11), nullptr);
        whole->applyTheme(themePalette(11), nullptr);
        // The kept view draws its grid at every tick; the other only follows the window.
        const CRect grid = gui::pitchGridRegions(kWidth, kHeight).grid.offset(place.left, place.top);
        const CRect deviceGrid(grid.left * zoom, grid.top * zoom, grid.right * zoom, grid.bottom * zoom);
        auto keptContext = COffscreenContext::create(size, zoom);
        keptContext->setClipRect(grid);
        auto followContext = COffscreenContext::create(size, zoom);
        followContext->setClipRect(CRect(0, 0, 1, 1));  // the whole view's draws only follow the window
        Phrase phrase;
        int tick = 0;
        const auto run = [&](int ticks, const std::function<const TelemetrySend*(int)>& voice) {
            for (int i = 0; i < ticks; ++i, ++tick) {
                if (const TelemetrySend* send = voice(tick))
                    rig.send(*send);
                time.advanceMs(FamilyKorvanelView::kTimerMs);
                kept->draw(keptContext);
                whole->draw(followContext);
            }
        };
        const auto sing = [&](int t) { return phrase.at(t); };
        const auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            CLayerCache::setEnabled(false);
            auto context = COffscreenContext::create(size, zoom);
            whole->draw(context);
            CLayerCache::setEnabled(true);
            EXPECT_LE(traceDistance(keptContext->getBitmap(), context->getBitmap(), deviceGrid).largest, 3);
        };

        run(20, sing);
        const std::uint64_t before = kept->keptTrace().wholeDraws();
        run(200, sing);  // 7 s: the oldest segments left the 5 s history long ago
        EXPECT_EQ(kept->keptTrace().wholeDraws(), before) << "kept, not drawn whole";
        check("a phrase");

        TelemetrySend leap{hzOf(77.2), 77.0, true, -10.0, -18.0};
        run(10, [&](int) { return &leap; });
        check("the window gliding up");
        run(90, [&](int) { return &leap; });
        check("the window moved");

        run(20, [](int) { return nullptr; });  // silence: the telemetry turns stale
        run(60, sing);
        check("after a silence");

        kept->setHistorySeconds(10);
        whole->setHistorySeconds(10);
        run(100, sing);
        check("a 10 s history");

        // The clock goes back 3 s: the model starts again.
        setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now() - 3'000) * 1'000'000; });
        run(60, sing);
        setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now()) * 1'000'000; });
        check("the model restarted");
    }
}

// A host whose run loop stalls (a session loading, a plug-in scan) fires no tick for a while; the
// next tick finds the clock moved on, and the trace breaks there. With the voice gliding when the
// host stalls, the segment before the break moves (the motion layers draw it) while it is young.
// Its round end, past the last entry before the break, is its own: it fades with that segment,
// not with the younger voice after the break, so once the segment is too old to move, nothing of
// the motion layers shows there. The kept trace, brought up to date at every tick, shows at every
// tick what the trace drawn anew shows, whatever the history length, until the voice after the
// break is too old to move as well (checked every third tick).
TEST_F(PitchGridViewTest, AfterAHostStallTheKeptTraceShowsWhatTheTraceDrawnAnewShows) {
    std::uint64_t stalledMs = 0;
    setMonotonicClock([&] { return (1'000'000 + getManualRunLoop().now() + stalledMs) * 1'000'000; });
    // A voice gliding up and down between 58 and 64, 12 semitones a second, on the nearest notes.
    const auto glide = [](double t) {
        const double phase = std::fmod(t, 1.0);
        const double note = 58.0 + 12.0 * (phase < 0.5 ? phase : 1.0 - phase);
        return TelemetrySend{hzOf(note), std::round(note), true, -12.0, -20.0};
    };
    struct Case {
        double zoom;
        int history;
        std::uint64_t stallMs;
    } cases[] = {{0.75, 5, 700}, {1.0, 10, 900}, {2.0, 30, 1500}, {0.75, 30, 1500}};
    const CRect place(17, 13, 17 + kWidth, 13 + kHeight);  // at 0.75, off the device pixel grid
    const CPoint size(place.right + 9, place.bottom + 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "zoom " << c.zoom << ", " << c.history << " s history, stall " << c.stallMs
                                        << " ms");
        const auto view = [&] {
            auto v = std::unique_ptr<FamilyKorvanelView, void (*)(FamilyKorvanelView*)>(
                new FamilyKorvanelView(place, rig.get(), nullptr), [](FamilyKorvanelView* v) { v->forget(); });
            v->applyTheme(themePalette(11), nullptr);
            v->setHistorySeconds(c.history);
            return v;
        };
        // The kept view draws its grid at every tick, the other only follows the window, and draws
        // its trace anew at every check.
        auto kept = view();
        auto anew = view();
        const CRect grid = gui::pitchGridRegions(kWidth, kHeight).grid.offset(place.left, place.top);
        auto keptContext = COffscreenContext::create(size, c.zoom);
        keptContext->setClipRect(grid);
        auto followContext = COffscreenContext::create(size, c.zoom);
        followContext->setClipRect(CRect(0, 0, 1, 1));
        double sung = 0.0;
        const auto tick = [&] {
            rig.send(glide(sung));
            time.advanceMs(FamilyKorvanelView::kTimerMs);
            sung += FamilyKorvanelView::kTimerMs / 1000.0;
            kept->draw(keptContext);
            anew->draw(followContext);
        };
        for (int i = 0; i < 20; ++i)
            tick();
        // The host stalls mid-glide: the voice sings on, unseen.
        stalledMs += c.stallMs;
        sung += c.stallMs / 1000.0;
        // The ticks after the stall at which the pictures differ by more than 3 in a channel, as in
        // the test above.
        std::vector<int> differing;
        int largest = 0;
        for (int i = 0; i < 90; ++i) {  // 3 s: the voice after the break moves no more
            tick();
            if (i % 3 != 0)
                continue;
            CLayerCache::setEnabled(false);
            auto context = COffscreenContext::create(size, c.zoom);
            context->setClipRect(grid);
            anew->draw(context);
            CLayerCache::setEnabled(true);
            const PixelDifference d = comparePixels(keptContext->getBitmap(), context->getBitmap());
            if (d.largest > 3)
                differing.push_back(i);
            largest = std::max(largest, d.largest);
        }
        EXPECT_TRUE(differing.empty()) << differing.size() << " ticks, from " << differing.front() << " to "
                                       << differing.back() << ", largest " << largest;
    }
    setMonotonicClock([] { return (1'000'000 + getManualRunLoop().now()) * 1'000'000; });
}

// How far the kept trace lies from the segments' own lines (what a context that lists its calls
// is given, moved alike onto whole device pixels; the same on a context whose mapping the planes
// cannot follow): a direct draw strokes apart the segments of a layer whose alphas differ, and
// the planes stand for where their round ends overlap by a disc, which leaves differences at
// sharp corners and where the ends of wide lines overlap more than twice. Over the grid at zoom
// 0.75, 1 and 2, in both skins, with and without reduced motion: after a box blur of one pixel
// around each (3 x 3) no channel differs by more than 24 (16 at most was measured), and at most
// 2.25 % of the grid's pixels differ by more than 3 in a channel (1.5 %).
TEST_F(PitchGridViewTest, TheKeptTraceLiesCloseToTheSegmentsOwnLines) {
    for (const double zoom : {0.75, 1.0, 2.0})
        for (const int theme : {11, 4})
            for (const bool reduced : {false, true}) {
                SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", theme " << theme << ", reduced " << reduced);
                auto view = makeView();
                view->applyTheme(themePalette(theme), nullptr);
                view->setReducedMotion(reduced);
                Phrase phrase;
                for (int tick = 0; tick < 240; ++tick) {
                    if (const TelemetrySend* send = phrase.at(tick))
                        rig.send(*send);
                    time.advanceMs(FamilyKorvanelView::kTimerMs);
                }
                CLayerCache::setEnabled(false);
                auto planes = COffscreenContext::create(CPoint(kWidth, kHeight), zoom);
                view->draw(planes);
                CLayerCache::setEnabled(true);
                auto lines = CRecordingDrawContext::create(CPoint(kWidth, kHeight), zoom);
                view->draw(lines);

                const CRect grid = gui::pitchGridRegions(kWidth, kHeight).grid;
                const TraceDistance d =
                    traceDistance(planes->getBitmap(), lines->getBitmap(),
                                  CRect(grid.left * zoom, grid.top * zoom, grid.right * zoom, grid.bottom * zoom));
                EXPECT_LE(d.blurred, 24) << "largest " << d.largest;
                EXPECT_LE(d.beyond3, 0.0225) << "largest " << d.largest;
            }
}

// What the timer invalidates, tick by tick, with the view in a container that records it (as a
// window collects its invalid region): nothing while the telemetry waits; while a voice is live,
// only the grid, the gauge and the meters; the status line when the telemetry turns stale 0.3 s
// after the last send, though nothing new arrives; the piano, the buttons or the status line
// alone when the host changes what they show. A picture kept between draws and drawn again only
// where the view invalidated shows what a whole draw shows, at every zoom, in both skins.
TEST_F(PitchGridViewTest, ATickInvalidatesOnlyWhatChangedAndTheKeptPictureIsTheWholeOne) {
    UIDescription description(TESSIVANE_DISPLAY_UIDESC);
    ASSERT_TRUE(description.parse());
    description.setResourceFolder(TESSIVANE_SKIN_DIR);
    const CRect place(17, 13, 17 + kWidth, 13 + kHeight);  // at 0.75, off the device pixel grid
    for (const auto& [zoom, theme] : {std::pair{0.75, 11}, std::pair{1.0, 4}, std::pair{2.0, 11}}) {
        SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", theme " << theme);
        setPlain(gui::kTuneManualNotesId, 0);
        setPlain(gui::kTuneScaleFullId, -1);
        rig.set(gui::kGateEnabledId, 1.0);
        auto recorder = VSTGUI::owned(new InvalidationRecorder(CRect(0, 0, place.right + 9, place.bottom + 7)));
        auto* view = new FamilyKorvanelView(place, rig.get(), nullptr);
        recorder->addView(view);
        view->applyTheme(themePalette(theme), &description);
        KeptPicture picture(*recorder, zoom);
        recorder->take();

        // Where the parts lie, in the container's coordinates.
        const auto at = [&](CRect r) { return r.offset(place.left, place.top); };
        const gui::PitchGridRegions parts = gui::pitchGridRegions(kWidth, kHeight);
        const CRect grid = at(parts.grid);
        const CRect gauge = at(CRect(kWidth - 232, 44, kWidth - 10, 230));
        const CRect meters = at(CRect(kWidth - 232, kHeight - 80, kWidth - 10, kHeight - 30));
        std::vector<CRect> pending;
        const auto tick = [&](const TelemetrySend* send) {
            if (send)
                rig.send(*send);
            time.advanceMs(FamilyKorvanelView::kTimerMs);
            std::vector<CRect> rects = recorder->take();
            pending.insert(pending.end(), rects.begin(), rects.end());
            return rects;
        };
        const auto has = [](const std::vector<CRect>& rects, const CRect& r) {
            return std::find(rects.begin(), rects.end(), r) != rects.end();
        };

        // Waiting: nothing at all.
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(tick(nullptr).empty()) << i;

        // A voice held on D4, 10 cents sharp: once the window, the note and the needle have
        // settled, every tick invalidates the grid, the needle's and the meters' places only,
        // and the window draws after each tick.
        TelemetrySend voice{hzOf(62.1), 62.0, true, -12.0, -20.0};
        for (int i = 0; i < 40; ++i) {
            const std::vector<CRect> rects = tick(&voice);
            if (i >= 20) {
                EXPECT_TRUE(has(rects, grid)) << i;
                EXPECT_TRUE(allWithin(rects, {grid, gauge, meters})) << i;
                EXPECT_LE(rects.size(), 6u) << i;
            }
            if (i % 4 == 0 || i >= 36)
                picture.redraw(pending), pending.clear();
        }
        expectWholeShown(picture, pending, "a held note");

        // The voice leaps to F5: the info box follows, and the window glides up over several
        // ticks, moving the piano's keys; the window draws after each tick.
        voice = {hzOf(77.3), 77.0, true, -6.0, -14.0};
        bool piano = false, info = false;
        for (int i = 0; i < 12; ++i) {
            const std::vector<CRect> rects = tick(&voice);
            piano = piano || has(rects, at(parts.piano));
            info = info || has(rects, at(parts.infoBox));
            picture.redraw(pending);
            pending.clear();
        }
        EXPECT_TRUE(piano);
        EXPECT_TRUE(info);
        expectWholeShown(picture, pending, "a new note");

        // The sends stop: the voice ends after its held 68 ms, and 0.3 s after the last send the
        // status line says WAIT, though no new value arrived.
        int staleTick = -1;
        for (int i = 0; i < 12; ++i)
            if (has(tick(nullptr), at(parts.statusLine)) && staleTick < 0)
                staleTick = i;
        EXPECT_EQ(staleTick, 9);  // the tick at 297 ms still saw it fresh, the one at 330 ms not
        EXPECT_FALSE(view->state().fresh);
        expectWholeShown(picture, pending, "waiting again");

        // The trace scrolls out of the 5 s history, the window settles and the meters and needle
        // come to rest; the window draws after every tenth tick. After that nothing is
        // invalidated.
        for (int i = 0; i < 180; ++i)
            if (!tick(nullptr).empty() && i % 10 == 9)
                picture.redraw(pending), pending.clear();
        expectWholeShown(picture, pending, "the trace gone");
        for (int i = 0; i < 10; ++i)
            EXPECT_TRUE(tick(nullptr).empty()) << i;

        // The host changes what the status line, the piano and the buttons show.
        rig.set(gui::kGateEnabledId, 0.0);
        EXPECT_EQ(tick(nullptr), std::vector<CRect>{at(parts.statusLine)});
        setPlain(gui::kTuneScaleFullId, 1);  // C major
        EXPECT_EQ(tick(nullptr), std::vector<CRect>{at(parts.piano)});
        setPlain(gui::kTuneManualNotesId, 1);
        EXPECT_EQ(tick(nullptr), std::vector<CRect>{at(parts.buttons)});
        expectWholeShown(picture, pending, "the host's changes");

        // A new history length or reduced motion redraws the whole view. In a 30 s history the
        // voice of 7 s ago shows again, and its trace scrolls: the grid alone is invalidated.
        view->setHistorySeconds(30);
        EXPECT_EQ(recorder->take(), std::vector<CRect>{place});
        pending.push_back(place);
        view->setReducedMotion(true);
        EXPECT_EQ(recorder->take(), std::vector<CRect>{place});
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(tick(nullptr), std::vector<CRect>{grid}) << i;
        expectWholeShown(picture, pending, "30 s history, reduced motion");
    }
}

}  // namespace
