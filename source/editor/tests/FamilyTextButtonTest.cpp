// FamilyTextButton: the hover animation on the monotonic clock, reduced motion, the theme's
// colours and gradients, the module buttons' accent, the underline, the power symbol and the
// focus frame.
#include "SkinFixture.h"

#include "editor/FamilyTextButton.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// The manual run loop's clock as the monotonic clock, for the life of the object.
struct ManualClock {
    // The run loop's time is scaled into the clock's units; the half-second jump in
    // ALateTickCountsAtMostATenthOfASecond is 500000000 of them.
    ManualClock() {
        setMonotonicClock([] { return getManualRunLoop().now() * 1000000; });
    }
    // Restores the default clock so that later tests see real time again.
    ~ManualClock() { setMonotonicClock({}); }
};

struct ButtonFrame {
    CFrame* frame;
    FamilyTextButton* button;

    // Tag 100 is a plain button, while 16003 and 16005 are treated as module buttons; power
    // selects the power-symbol look.
    explicit ButtonFrame(int32_t tag = 100, CCoord height = 30, bool power = false) {
        frame = new CFrame(CRect(0, 0, 400, 300));
        frame->open();
        button = new FamilyTextButton(CRect(20, 20, 120, 20 + height), nullptr, tag, "TEST", CTextButton::kOnOffStyle,
                                      power);
        frame->addView(button);
    }
    ~ButtonFrame() { frame->close(); }

    // Each draw goes to a fresh recording context, so the records hold one drawing only.
    std::vector<DrawRecord> draw() {
        auto context = CRecordingDrawContext::create(CPoint(400, 300));
        button->draw(context);
        return context->getRecords();
    }
};

void enter(FamilyTextButton& b) {
    CPoint p = b.getViewSize().getCenter();
    b.onMouseEntered(p, CButtonState());
}

// Hover follows 1 - exp(-t / 35 ms): one 16 ms tick gives 0.367. After nine ticks (144 ms) it is
// 0.984, still more than 0.015 short of 1; the tenth (160 ms, 0.990) snaps to 1 and stops the
// timer.
TEST(FamilyTextButton, HoverRisesWithA35MsTimeConstantAndSnapsOnTheTenthTick) {
    ManualClock clock;
    ButtonFrame f;
    enter(*f.button);
    ASSERT_TRUE(f.button->isHoverTimerRunning());
    getManualRunLoop().advance(16);
    EXPECT_NEAR(f.button->getHoverAmount(), 1 - std::exp(-16.0 / 35.0), 1e-6);
    EXPECT_NEAR(f.button->getHoverAmount(), 0.367, 1e-3);
    for (int tick = 2; tick <= 9; ++tick)
        getManualRunLoop().advance(16);
    EXPECT_LT(f.button->getHoverAmount(), 1.f);
    EXPECT_TRUE(f.button->isHoverTimerRunning());
    getManualRunLoop().advance(16);  // the tenth tick: within 0.015 of 1
    EXPECT_EQ(f.button->getHoverAmount(), 1.f);
    EXPECT_FALSE(f.button->isHoverTimerRunning());
    // Leaving falls back the same way.
    CPoint p;
    // Falling back, one tick leaves exp(-16 / 35) = 0.633 of the full hover.
    f.button->onMouseExited(p, CButtonState());
    getManualRunLoop().advance(16);
    EXPECT_NEAR(f.button->getHoverAmount(), std::exp(-16.0 / 35.0), 1e-6);
}

TEST(FamilyTextButton, ALateTickCountsAtMostATenthOfASecond) {
    ManualClock clock;
    ButtonFrame f;
    enter(*f.button);
    getManualRunLoop().advance(16);
    const double before = f.button->getHoverAmount();
    // The clock jumps half a second between two ticks.
    setMonotonicClock([] { return getManualRunLoop().now() * 1000000 + 500000000; });
    getManualRunLoop().advance(16);
    EXPECT_NEAR(f.button->getHoverAmount(), before + (1 - std::exp(-0.1 / 0.035)) * (1 - before), 1e-6);
}

TEST(FamilyTextButton, ReducedMotionJumpsWithoutATimer) {
    ButtonFrame f;
    // With reduced motion set before entering, hover jumps to 1 and no timer starts.
    f.button->setReducedMotion(true);
    enter(*f.button);
    EXPECT_EQ(f.button->getHoverAmount(), 1.f);
    EXPECT_FALSE(f.button->isHoverTimerRunning());
    // Turning reduced motion on during an animation ends it at once.
    ButtonFrame g;
    enter(*g.button);
    ASSERT_TRUE(g.button->isHoverTimerRunning());
    // Switching reduced motion on mid-animation finishes the animation at once and stops the
    // timer.
    g.button->setReducedMotion(true);
    EXPECT_FALSE(g.button->isHoverTimerRunning());
    EXPECT_EQ(g.button->getHoverAmount(), 1.f);
}

TEST(FamilyTextButton, AHiddenOrRemovedButtonStopsItsAnimation) {
    ManualClock clock;
    ButtonFrame f;
    enter(*f.button);
    // Hiding a button clears its hover state entirely, rather than letting it fade out.
    f.button->setVisible(false);
    getManualRunLoop().advance(16);
    EXPECT_FALSE(f.button->isHoverTimerRunning());
    EXPECT_EQ(f.button->getHoverAmount(), 0.f);
    EXPECT_FALSE(f.button->isHovered());

    ButtonFrame g;
    enter(*g.button);
    // Disabling the mouse stops the animation as well and makes the button refuse later pointer
    // entries.
    g.button->setMouseEnabled(false);
    EXPECT_FALSE(g.button->isHoverTimerRunning());
    EXPECT_EQ(g.button->getHoverAmount(), 0.f);
    // A disabled button does not take the pointer.
    CPoint p;
    EXPECT_EQ(g.button->onMouseEntered(p, CButtonState()), kMouseEventNotHandled);
}

// The stroked rectangles of a drawing with a given line width.
std::vector<DrawRecord> framesOfWidth(const std::vector<DrawRecord>& records, CCoord width) {
    std::vector<DrawRecord> out;
    for (const auto& r : records)
        if (r.kind == DrawRecord::Rect && r.style == kDrawStroked && std::abs(r.lineWidth - width) < 1e-9)
            out.push_back(r);
    return out;
}

// An underline is any filled rectangle exactly 2 units tall.
bool hasUnderline(const std::vector<DrawRecord>& records) {
    for (const auto& r : records)
        if (r.kind == DrawRecord::Rect && r.style == kDrawFilled && std::abs(r.rect.getHeight() - 2) < 1e-9)
            return true;
    return false;
}

// The selected module button gets one 2.3-wide frame, inset 1.8 from its edges, in palette colour
// 13 under theme 4 and colour 7 under theme 11, and no underline.
TEST(FamilyTextButton, TheSelectedModuleButtonIsFramedInTheAccent) {
    for (int theme : {4, 11}) {
        ButtonFrame f(16005);
        f.button->applyTheme(themePalette(theme), nullptr);
        f.button->setValue(1);
        const auto records = f.draw();
        const auto frames = framesOfWidth(records, 2.3);
        ASSERT_EQ(frames.size(), 1u) << theme;
        EXPECT_EQ(frames[0].frameColor, themePalette(theme).color(theme == 4 ? 13 : 7));
        CRect inset = f.button->getViewSize();
        inset.inset(1.8, 1.8);
        EXPECT_EQ(frames[0].rect, inset);
        EXPECT_FALSE(hasUnderline(records)) << theme;
    }
    // Module buttons take the section colours under the light skin.
    ButtonFrame f(16005);
    f.button->applyTheme(themePalette(4), nullptr);
    EXPECT_EQ(f.button->getTextColor(), themePalette(4).color(2));
    EXPECT_EQ(f.button->getFrameColorHighlighted(), themePalette(4).color(13));
    ButtonFrame other(100);
    other.button->applyTheme(themePalette(4), nullptr);
    EXPECT_EQ(other.button->getTextColor(), themePalette(4).color(4));
    EXPECT_EQ(other.button->getFrameColor(), themePalette(4).color(6));
}

// An on toggle gets its underline only when the button is at least 22 units tall.
TEST(FamilyTextButton, AnOnToggleIsUnderlinedWhenTallEnough) {
    for (CCoord height : {22.0, 21.0}) {
        ButtonFrame f(100, height);
        f.button->applyTheme(themePalette(11), nullptr);
        f.button->setValue(1);
        EXPECT_EQ(hasUnderline(f.draw()), height >= 22) << height;
    }
}

// The power ring is one 48-point polyline with a 1.8 line width; its colour depends on both the
// theme and the switch state.
TEST(FamilyTextButton, ThePowerSymbolShowsTheSwitchState) {
    struct Case {
        int theme;
        float value;
        CColor color;
    } cases[] = {
        {11, 0, themePalette(11).color(5)},
        {11, 1, CColor(8, 50, 33, 255)},
        {4, 1, themePalette(4).color(2)},
    };
    for (const auto& c : cases) {
        ButtonFrame f(100, 30, true);
        f.button->applyTheme(themePalette(c.theme), nullptr);
        f.button->setValue(c.value);
        const auto records = f.draw();
        const auto rings = std::count_if(records.begin(), records.end(), [&](const DrawRecord& r) {
            return r.kind == DrawRecord::Lines && r.points.size() == 48 && r.frameColor == c.color &&
                   std::abs(r.lineWidth - 1.8) < 1e-9;
        });
        EXPECT_EQ(rings, 1) << c.theme << " " << c.value;
        EXPECT_FALSE(hasUnderline(records));
    }
}

// The 1.5-wide focus frame is drawn only while the button is the frame's focus view.
TEST(FamilyTextButton, TheFocusFrameShowsOnlyOnTheFocusView) {
    ButtonFrame f;
    f.button->applyTheme(themePalette(11), nullptr);
    EXPECT_TRUE(framesOfWidth(f.draw(), 1.5).empty());
    f.frame->setFocusView(f.button);
    const auto frames = framesOfWidth(f.draw(), 1.5);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frameColor, themePalette(11).color(7));
}

// Each case names the off and on gradients the button should take from the description for its
// tag, power flag and theme.
TEST(FamilyTextButton, GradientsComeFromTheDescriptionBySkinAndKind) {
    UIDescription d(TESSIVANE_RESOURCE_DIR "/Tessivane.uidesc");
    ASSERT_TRUE(d.parse()) << d.getLastError();
    struct Case {
        int tag;
        bool power;
        int theme;
        const char *off, *on;
    } cases[] = {
        {100, false, 11, "Dual11NativeOff", "Dual11NativeOn"},
        {16003, false, 4, "Dual04SectionOff", "Dual04SectionOn"},
        {16003, false, 11, "Dual11NativeOff", "Dual11NativeOn"},
        {100, true, 4, "Dual04PowerOff", "Dual04PowerOn"},
    };
    for (const auto& c : cases) {
        FamilyTextButton b(CRect(0, 0, 60, 24), nullptr, c.tag, "X", CTextButton::kOnOffStyle, c.power);
        b.applyTheme(themePalette(c.theme), &d);
        EXPECT_EQ(b.getGradient(), d.getGradient(c.off)) << c.off;
        EXPECT_EQ(b.getGradientHighlighted(), d.getGradient(c.on)) << c.on;
        EXPECT_EQ(b.getRoundRadius(), 5);
    }
    // A copy keeps the look and the reduced motion but not the hover.
    FamilyTextButton b(CRect(0, 0, 60, 24), nullptr, 100, "X", CTextButton::kOnOffStyle, true);
    b.setReducedMotion(true);
    auto copy = VSTGUI::owned(b.newCopy());
    auto* c = dynamic_cast<FamilyTextButton*>(copy.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->getPowerLook());
    EXPECT_TRUE(c->getReducedMotion());
    EXPECT_EQ(c->getHoverAmount(), 0.f);
}

}  // namespace
