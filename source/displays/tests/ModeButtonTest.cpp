// The correction mode buttons as the controller's factory makes them in an editor: bound to their
// parameters, they edit through the editor's control binding (beginEdit, valueChanged, endEdit).
// Also the factory's other display views and what the buttons draw.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PitchViewTestRig.h"
#include "displays/DetectorGateMeterView.h"
#include "displays/FamilyChoiceButton.h"
#include "displays/FamilyKorvanelView.h"
#include "frame/CustomViewFactory.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;

namespace {

// Tag of the power switch: the toggle button binds to it, and a press from its default on state
// writes 0.
constexpr std::uint32_t kTuneEnabled = 20;
// Tag shared by both choice buttons; 0 makes the NATURAL button active, and any value from 0.5 up
// makes the SUPERTUNE one active.
constexpr std::uint32_t kTuneMode = 21;

// Members are built in declaration order, and that order is needed: the editor is built from the
// rig's controller, so `rig` must come before `editor`.
class ModeButtonTest : public ::testing::Test {
protected:
    // Returns the first button in the editor whose choice matches, or nullptr when none does, so
    // callers assert before they use it.
    FamilyChoiceButton* button(std::int32_t choice) {
        for (FamilyChoiceButton* b : editor.all<FamilyChoiceButton>())
            if (b->getChoice() == choice)
                return b;
        return nullptr;
    }
    // The edits the host received, as (kind, id, value).
    std::vector<testhost::ComponentHandler::Call> edits() { return rig.handler->calls(); }

    RunLoopTime time;
    ControllerRig rig;
    DisplayEditor editor{rig.controller.get()};
};

// Checks one whole gesture: exactly three calls, begin, perform and end, all for `id`. The value
// is compared exactly, which holds for the 0.0 and 1.0 the buttons write.
void expectOneEdit(const std::vector<testhost::ComponentHandler::Call>& calls, std::uint32_t id, double value) {
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, Kind::BeginEdit);
    EXPECT_EQ(calls[1].kind, Kind::PerformEdit);
    EXPECT_EQ(calls[1].value, value);
    EXPECT_EQ(calls[2].kind, Kind::EndEdit);
    for (const auto& call : calls)
        EXPECT_EQ(call.id, id);
}

// The factory makes three buttons: the toggle on tag 20 and choices 0 and 1 on tag 21, each placed
// at its rect from the description.
TEST_F(ModeButtonTest, TheFactoryMakesTheDisplaysOfTheDescription) {
    ASSERT_TRUE(editor.opened);
    ASSERT_EQ(editor.all<FamilyChoiceButton>().size(), 3u);
    struct Expected {
        std::int32_t choice, tag;
        CRect rect;
    } expected[] = {{FamilyChoiceButton::kToggle, 20, {168, 56, 308, 82}},
                    {0, 21, {316, 56, 412, 82}},
                    {1, 21, {420, 56, 516, 82}}};
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.choice);
        FamilyChoiceButton* b = button(e.choice);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getTag(), e.tag);
        EXPECT_EQ(b->getViewSize(), e.rect);
        // The listener is the editor itself, so clicks reach the host through the editor's binding
        // and not straight from the button.
        EXPECT_EQ(b->getListener(), static_cast<IControlListener*>(editor.editor.get()));
        EXPECT_TRUE(b->wantsFocus());
    }
    auto* grid = editor.find<FamilyKorvanelView>();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->getViewSize(), CRect(168, 100, 1368, 442));
    // The plate comes from the description's bitmap, so a factory given no description leaves it
    // null (see the last test).
    EXPECT_NE(grid->plateBitmap(), nullptr);  // the theme's pitch frame
    EXPECT_NE(grid->artworkBitmap(), nullptr);
    auto* meter = editor.find<DetectorGateMeterView>();
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->getViewSize(), CRect(528, 56, 1368, 82));
}

TEST_F(ModeButtonTest, TheCorrectionCharactersSwapWhenTheNewValueComesBack) {
    FamilyChoiceButton* natural = button(0);
    FamilyChoiceButton* super = button(1);
    ASSERT_TRUE(natural && super);
    // kTuneMode defaults to SuperTune.
    EXPECT_TRUE(super->isActive());
    EXPECT_FALSE(natural->isActive());
    // Choosing NATURAL sends one whole edit of 0, and both buttons change state once that value
    // comes back through the binding.
    editor.click(natural, 10, 10);
    expectOneEdit(edits(), kTuneMode, 0.0);
    EXPECT_TRUE(natural->isActive());
    EXPECT_FALSE(super->isActive());

    // Pressing the active button writes its value again.
    rig.handler->clear();
    // A click on the button that is already active is not skipped; the host still sees a whole
    // gesture.
    editor.click(natural, 10, 10);
    expectOneEdit(edits(), kTuneMode, 0.0);

    // A change from the host moves both.
    rig.set(kTuneMode, 1.0);
    EXPECT_TRUE(super->isActive());
    EXPECT_FALSE(natural->isActive());
    EXPECT_TRUE(rig.handler->violations().empty());
}

TEST_F(ModeButtonTest, TheSwitchTogglesAndTheFocusedButtonTakesReturnAndSpace) {
    FamilyChoiceButton* power = button(FamilyChoiceButton::kToggle);
    ASSERT_NE(power, nullptr);
    EXPECT_STREQ(power->caption(), "KORVANEL ON");  // on by default
    editor.click(power, 10, 10);
    expectOneEdit(edits(), kTuneEnabled, 0.0);
    EXPECT_STREQ(power->caption(), "KORVANEL OFF");

    // A click leaves the keys to the host; the keyboard focus (Tab, or setFocusView) gives them
    // to the button.
    EXPECT_EQ(editor.frame()->getFocusView(), nullptr);
    rig.handler->clear();
    KeyboardEvent space;
    space.virt = VirtualKey::Space;
    editor.frame()->platformOnKeyboardEvent(space);
    EXPECT_FALSE(space.consumed);
    EXPECT_TRUE(rig.handler->calls().empty());
    editor.frame()->setFocusView(power);
    // Each key press toggles once; from off, Return turns the switch on and Space turns it off
    // again.
    for (const VirtualKey k : {VirtualKey::Return, VirtualKey::Space}) {
        rig.handler->clear();
        KeyboardEvent e;
        e.virt = k;
        editor.frame()->platformOnKeyboardEvent(e);
        EXPECT_TRUE(e.consumed);
        ASSERT_EQ(rig.handler->callsOf(Kind::PerformEdit).size(), 1u);
    }
    EXPECT_EQ(rig.get()->getParamNormalized(kTuneEnabled), 0.0);  // on, then off again
    // Only Return and Space are handled; Up is left unconsumed.
    KeyboardEvent other;
    other.virt = VirtualKey::Up;
    power->onKeyboardEvent(other);
    EXPECT_FALSE(other.consumed);
}

// Each row gives the choice, a value, the active state, the caption and the value after press(). A
// choice button's press sets its own choice, while the toggle (-1) flips: from 0.5 it becomes 0
// and from 0 it becomes 1.
TEST(FamilyChoiceButton, ActiveStatesAndCaptionsFollowTheValue) {
    struct Case {
        std::int32_t choice;
        float value;
        bool active;
        const char* caption;
        float pressed;
    } cases[] = {{0, 0.f, true, "NATURAL", 0.f},       {0, 1.f, false, "NATURAL", 0.f},
                 {1, 0.5f, true, "SUPERTUNE", 1.f},    {1, 0.49f, false, "SUPERTUNE", 1.f},
                 {-1, 0.5f, true, "KORVANEL ON", 0.f}, {-1, 0.f, false, "KORVANEL OFF", 1.f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        // With no listener a press still changes the value, and it leaves no edit open.
        FamilyChoiceButton b(CRect(0, 0, 100, 26), nullptr, 21, c.choice);
        b.setValue(c.value);
        EXPECT_EQ(b.isActive(), c.active);
        EXPECT_STREQ(b.caption(), c.caption);
        b.press();
        EXPECT_EQ(b.getValue(), c.pressed);
        EXPECT_FALSE(b.isEditing());
    }
}

// What the control tells its listener (the editor's binding) on a press.
class RecordingListener : public IControlListener {
public:
    // std::to_string prints six decimals, so the expected event reads "value 0.000000".
    void valueChanged(CControl* control) override { events.push_back("value " + std::to_string(control->getValue())); }
    void controlBeginEdit(CControl*) override { events.push_back("begin"); }
    void controlEndEdit(CControl*) override { events.push_back("end"); }
    std::vector<std::string> events;
};

// A left press completes the whole begin, value, end gesture inside onMouseDown, so it asks for no
// move or up events; a right press is ignored and sends nothing.
TEST(FamilyChoiceButton, APressIsBeginEditValueChangedEndEdit) {
    RecordingListener listener;
    FamilyChoiceButton natural(CRect(0, 0, 100, 26), &listener, 21, 0);
    // Starting at 1 means that pressing NATURAL really changes the value to 0.
    natural.setValue(1.f);
    CPoint p(5, 5);
    EXPECT_EQ(natural.onMouseDown(p, kLButton), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"begin", "value 0.000000", "end"}));
    listener.events.clear();
    EXPECT_EQ(natural.onMouseDown(p, kRButton), kMouseEventNotHandled);
    EXPECT_TRUE(listener.events.empty());
}

// The underline is a second filled rect in palette colour 7, drawn only when the button is active
// and at least 22 px tall; 21 px draws none. At a height of 26 it spans x 16 to 104, inset 6 px,
// and y 31.5 to 33.5.
TEST(FamilyChoiceButton, DrawsTheUnderlineOnlyWhenActiveAndTallEnoughAndHoverOnlyWhenMouseEnabled) {
    const ThemePalette dark = themePalette(kDarkThemeId);
    struct Case {
        double height;
        float value;
        bool underline;
    } cases[] = {{26, 1.f, true}, {22, 1.f, true}, {21, 1.f, false}, {26, 0.f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        FamilyChoiceButton b(CRect(10, 10, 110, 10 + c.height), nullptr, 21, 1);
        b.setValue(c.value);
        auto context = recordDraw(b);
        const auto rects = context->recordsOf(DrawRecord::Rect);
        // Detected as exactly two rects, the second filled in the active colour; the first is the
        // button's body.
        const bool underline = rects.size() == 2 && rects[1].fillColor == dark.color(7);
        EXPECT_EQ(underline, c.underline);
        if (c.underline) {
            EXPECT_EQ(rects[1].rect, CRect(16, 10 + c.height - 4.5, 104, 10 + c.height - 2.5));
        }
        const auto strings = stringsOf(*context);
        ASSERT_EQ(strings.size(), 1u);
        // The caption uses colour 7 when the value is above 0.5 and colour 4 otherwise.
        EXPECT_EQ(strings[0].fontColor, c.value > 0.5f ? dark.color(7) : dark.color(4));
    }
    FamilyChoiceButton b(CRect(0, 0, 100, 26), nullptr, 21, 0);
    CPoint p(5, 5);
    // With the mouse disabled, entering neither is handled nor sets the hover state.
    b.setMouseEnabled(false);
    EXPECT_EQ(b.onMouseEntered(p, 0), kMouseEventNotHandled);
    EXPECT_FALSE(b.isHovered());
    b.setMouseEnabled(true);
    EXPECT_EQ(b.onMouseEntered(p, 0), kMouseEventHandled);
    EXPECT_TRUE(b.isHovered());
    EXPECT_EQ(b.onMouseExited(p, 0), kMouseEventHandled);
    EXPECT_FALSE(b.isHovered());
    // The copy keeps the choice and the tag; owned() lets the shared pointer take the copy's only
    // reference.
    SharedPointer<CView> copy = VSTGUI::owned(b.newCopy());
    auto* clone = dynamic_cast<FamilyChoiceButton*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->getChoice(), 0);
    EXPECT_EQ(clone->getTag(), 21);
}

// The factory reads "origin" and "size", so origin 10, 20 and size 1200 × 342 give the rect (10,
// 20, 1210, 362).
TEST(DisplayFactory, MakesThePitchGridWithThePlateOfTheDescription) {
    ControllerRig rig;
    UIDescription description(TESSIVANE_DISPLAY_UIDESC);
    ASSERT_TRUE(description.parse());
    description.setResourceFolder(TESSIVANE_SKIN_DIR);
    UIAttributes a;
    a.setAttribute("origin", "10, 20");
    a.setAttribute("size", "1200, 342");
    SharedPointer<CView> withPlate =
        VSTGUI::owned(rig.controller->createCustomView("FamilyKorvanel", a, &description, nullptr));
    auto* grid = dynamic_cast<FamilyKorvanelView*>(withPlate.get());
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->getViewSize(), CRect(10, 20, 1210, 362));
    EXPECT_EQ(grid->plateBitmap(), description.getBitmap("KorvanelFamilyPlate"));
    // Without a description the grid is still made, but it has no plate bitmap.
    SharedPointer<CView> without =
        VSTGUI::owned(rig.controller->createCustomView("FamilyKorvanel", a, nullptr, nullptr));
    ASSERT_NE(dynamic_cast<FamilyKorvanelView*>(without.get()), nullptr);
    EXPECT_EQ(dynamic_cast<FamilyKorvanelView*>(without.get())->plateBitmap(), nullptr);
    // The meter view is made even when no description is given.
    SharedPointer<CView> meter =
        VSTGUI::owned(rig.controller->createCustomView("DetectorGateMeter", a, nullptr, nullptr));
    EXPECT_NE(dynamic_cast<DetectorGateMeterView*>(meter.get()), nullptr);
}

}  // namespace
