// Controls driven through the frame like a user would: knobs, buttons, option menus, text
// entry, scroll views and labels.
#include "framefixture.h"
#include "ui/optionmenu.h"
#include "ui/scrollview.h"

#include <functional>
#include <tuple>

using namespace VSTGUI;
using namespace uitest;

namespace {

// Runs a knob with a range of −10 to 10, a value of 0 and its centre at 78, 78. The default knob
// mode is switched to linear for each test and restored afterwards, so it does not carry over into
// other tests.
class KnobTest : public ::testing::Test {
protected:
    void SetUp() override {
        previousMode = CFrame::getDefaultKnobMode();
        CFrame::setDefaultKnobMode(kLinearMode);
        knob = new CKnob(CRect(50, 50, 106, 106), &listener, 7, nullptr, nullptr);
        knob->setMin(-10);
        knob->setMax(10);
        knob->setValue(0);
        f.frame->addView(knob);
    }
    void TearDown() override { CFrame::setDefaultKnobMode(previousMode); }
    RecordingListener listener;  // outlives the frame, which may still report to it while closing
    FrameFixture f;
    CKnob* knob;
    int32_t previousMode;
};

// 50 px up gives 5 of the range of 20, so the test expects 200 px of vertical drag to span the
// whole range. The press begins one edit, and only the release ends it.
TEST_F(KnobTest, LinearDragChangesValueWithinRangeInsideOneEdit) {
    f.down(CPoint(78, 78));
    f.move(CPoint(78, 28), kLButton);  // 50 px up: a quarter of the range
    EXPECT_FLOAT_EQ(knob->getValue(), 5);
    f.move(CPoint(78, -500), kLButton);  // far beyond: held at the maximum
    EXPECT_FLOAT_EQ(knob->getValue(), 10);
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 0);
    f.up(CPoint(78, -500));
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(listener.values.back(), 10);
    EXPECT_FALSE(knob->isEditing());
}

// A cancel in mid-drag puts back the value held before the press, undoing the drag's change, and
// still ends the edit.
TEST_F(KnobTest, CancelledDragRestoresTheValue) {
    f.down(CPoint(78, 78));
    f.move(CPoint(78, 58), kLButton);
    f.frame->platformOnMouseCancel();
    EXPECT_FLOAT_EQ(knob->getValue(), 0);
    EXPECT_EQ(listener.ends, 1);
}

TEST_F(KnobTest, WheelAndKeysStepWithinRangeInsideEdits) {
    // One wheel step is 0.1 of the range of 20, so 2.
    EXPECT_TRUE(f.wheel(CPoint(78, 78), 1));  // one step: 0.1 of the range
    EXPECT_FLOAT_EQ(knob->getValue(), 2);
    f.frame->setFocusView(knob);
    // Arrow keys step by 2, and Home and End jump to the ends; steps past an end are held there.
    // The expected trace is 2 → 4 → 2 → 10 → 10 → −10 → −10.
    struct Case {
        VirtualKey key;
        float expected;
    } cases[] = {{VirtualKey::Up, 4},     {VirtualKey::Left, 2},   {VirtualKey::End, 10},
                 {VirtualKey::Right, 10}, {VirtualKey::Home, -10}, {VirtualKey::Down, -10}};
    for (const auto& k : cases) {
        EXPECT_TRUE(f.key(k.key));
        EXPECT_NEAR(knob->getValue(), k.expected, 1e-5);
    }
    // Seven edits: the wheel step plus one for each key, counting the two steps held at an end.
    EXPECT_EQ(listener.begins, 7);
    EXPECT_EQ(listener.ends, 7);
}

TEST_F(KnobTest, DrawsItsHandleLineTowardsTheValue) {
    // With a transparent background, the alpha alone tells whether the knob drew at a pixel. The
    // knob spans 50..106, so 90, 90 is lower right of its centre.
    f.frame->setBackgroundColor(kTransparentCColor);
    knob->setValue(10);  // the end of the range: lower right
    knob->setHandleLineWidth(3);
    auto image = f.render();
    EXPECT_GT(getPixel(image, 90, 90).alpha, 100);
    EXPECT_EQ(getPixel(image, 66, 90).alpha, 0);  // lower left stays empty
}

TEST(TextButton, KickStyleIsOnWhilePressedAndOffOnRelease) {
    RecordingListener listener;
    FrameFixture f;
    auto* button = new CTextButton(CRect(10, 10, 90, 40), &listener, 3, "SAVE");
    f.frame->addView(button);
    f.down(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 1);
    f.move(CPoint(150, 150), kLButton);  // dragged out: off
    EXPECT_EQ(button->getValue(), 0);
    f.move(CPoint(20, 20), kLButton);
    f.up(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 0);
    // Press, dragged out, back in, released: four changes inside the one edit the press began.
    EXPECT_EQ(listener.values, (std::vector<float>{1, 0, 1, 0}));
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);

    // A click gives no keyboard focus: Space is the host's.
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
    EXPECT_FALSE(f.key(VirtualKey::Space));
    EXPECT_EQ(listener.values.size(), 4u);
    // Focused from the keyboard, the button is pressed by Space, Return and Enter.
    EXPECT_TRUE(f.key(VirtualKey::Tab));
    EXPECT_EQ(f.frame->getFocusView(), button);
    EXPECT_TRUE(f.key(VirtualKey::Space));
    EXPECT_EQ(listener.values.size(), 6u);
    // Shift+Return is not taken as a press of the button.
    EXPECT_FALSE(f.key(VirtualKey::Return, ModifierKey::Shift));
    // A click elsewhere takes the focus away again.
    f.click(CPoint(150, 150));
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
    EXPECT_FALSE(f.key(VirtualKey::Space));
    EXPECT_EQ(listener.values.size(), 6u);
}

// The value only toggles on a release inside. A release outside still counts as an edit, which
// gives three edits but only two values.
TEST(TextButton, OnOffStyleTogglesOnReleaseInside) {
    RecordingListener listener;
    FrameFixture f;
    auto* button = new CTextButton(CRect(10, 10, 90, 40), &listener, 3, "LOCK", CTextButton::kOnOffStyle);
    f.frame->addView(button);
    f.click(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 1);
    f.down(CPoint(20, 20));
    f.up(CPoint(150, 150));  // released outside: unchanged
    EXPECT_EQ(button->getValue(), 1);
    f.click(CPoint(20, 20));
    EXPECT_EQ(button->getValue(), 0);
    EXPECT_EQ(listener.values, (std::vector<float>{1, 0}));
    EXPECT_EQ(listener.begins, 3);
    EXPECT_EQ(listener.ends, 3);
}

TEST(TextButton, DrawsHighlightedGradientFrameAndTitle) {
    FrameFixture f(CRect(0, 0, 100, 50));
    auto* button = new CTextButton(CRect(0, 0, 100, 50), nullptr, 1, "ON", CTextButton::kOnOffStyle);
    button->setGradientHighlighted(owned(CGradient::create(0, 1, kGreenCColor, kGreenCColor)));
    button->setTextColorHighlighted(kBlackCColor);
    button->setFrameWidth(0);
    button->setValue(1);
    f.frame->addView(button);
    auto image = f.render();
    // The left part of the button, clear of the title, shows the highlighted gradient.
    EXPECT_TRUE(near(getPixel(image, 10, 25), kGreenCColor));
    auto access = CBitmapPixelAccess::create(image);
    // Counts pixels with little green in the middle: the black title drawn over the green.
    int dark = 0;
    for (uint32_t x = 30; x < 70; ++x)
        for (uint32_t y = 15; y < 35; ++y) {
            access->setPosition(x, y);
            dark += access->getColor().green < 100 ? 1 : 0;
        }
    EXPECT_GT(dark, 20);  // the title is drawn in the middle
}

// The entries are: index 0, the title; 1, C; 2, D, disabled; 3, E; and 4, F. C is current. The
// frame is 300 × 300, so there is room for the popup.
class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        menu = new COptionMenu(CRect(20, 20, 120, 40), &listener, 32, nullptr, nullptr, COptionMenu::kCheckStyle);
        menu->addEntry(new CMenuItem("Header", -1, CMenuItem::kTitle));
        menu->addEntry("C");
        menu->addEntry("D", -1, CMenuItem::kDisabled);
        menu->addEntry("E");
        menu->addEntry("F");
        menu->setCurrent(1);
        f.frame->addView(menu);
    }
    // While open, the popup is the frame's last child.
    GenericOptionMenu* popup() const {
        return dynamic_cast<GenericOptionMenu*>(f.frame->getView(f.frame->getNbViews() - 1));
    }
    RecordingListener listener;
    FrameFixture f{CRect(0, 0, 300, 300)};
    COptionMenu* menu;
};

TEST_F(MenuTest, ClickOpensPopupUnderControlAndChoosingAnItemSetsTheValue) {
    f.click(CPoint(30, 30));
    ASSERT_TRUE(menu->isPopupOpen());
    GenericOptionMenu* p = popup();
    ASSERT_NE(p, nullptr);
    // The box opens at the control's bottom-left corner, which is at 20, 40.
    EXPECT_EQ(p->getBox().getTopLeft(), CPoint(20, 40));
    // Hovering starts at the current item.
    EXPECT_EQ(p->getHoverIndex(), 1);
    CPoint onItem = p->itemRect(3).getCenter();
    f.move(onItem);
    EXPECT_EQ(p->getHoverIndex(), 3);
    f.click(onItem);
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(menu->getCurrentIndex(), 3);
    EXPECT_EQ(listener.values, (std::vector<float>{3}));
    EXPECT_EQ(listener.begins, 1);
    EXPECT_EQ(listener.ends, 1);
    EXPECT_EQ(f.frame->getNbViews(), 1u);  // the popup is gone
}

TEST_F(MenuTest, KeysMoveOverSelectableItemsOnlyAndEscapeCancels) {
    f.frame->setFocusView(menu);
    EXPECT_TRUE(f.key(VirtualKey::Return));
    ASSERT_TRUE(menu->isPopupOpen());
    // Cursor keys move only over selectable items: Down goes from C to E, then F, then wraps past
    // the title to C.
    f.key(VirtualKey::Down);  // C -> E (D is disabled)
    EXPECT_EQ(popup()->getHoverIndex(), 3);
    f.key(VirtualKey::Down);
    f.key(VirtualKey::Down);  // wraps past the title to C
    EXPECT_EQ(popup()->getHoverIndex(), 1);
    // Up from C wraps over the title to F, index 4, which Return chooses.
    f.key(VirtualKey::Up);
    f.key(VirtualKey::Return);
    EXPECT_EQ(menu->getCurrentIndex(), 4);
    EXPECT_EQ(f.frame->getFocusView(), menu);  // the focus returns to the control

    // Reopened, moved and cancelled: the index stays, the last result is −1 and no further value
    // is reported.
    f.key(VirtualKey::Return);
    f.key(VirtualKey::Down);
    f.key(VirtualKey::Escape);
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(menu->getCurrentIndex(), 4);
    EXPECT_EQ(menu->getLastResult(), -1);
    EXPECT_EQ(listener.values.size(), 1u);
}

TEST_F(MenuTest, ClickOutsideTheBoxDismissesWithoutChange) {
    f.click(CPoint(30, 30));
    f.click(CPoint(290, 290));
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(menu->getCurrentIndex(), 1);
    EXPECT_TRUE(listener.values.empty());
}

TEST_F(MenuTest, WheelStepsTheCurrentItemAndSkipsDisabledOnes) {
    // A wheel turn down moves to the next selectable item, as Down does.
    EXPECT_TRUE(f.wheel(CPoint(30, 30), -1));
    EXPECT_EQ(menu->getCurrentIndex(), 3);
    f.wheel(CPoint(30, 30), 1);
    f.wheel(CPoint(30, 30), 1);  // nothing selectable above C
    EXPECT_EQ(menu->getCurrentIndex(), 1);
    // Only two edits: the third step found nothing selectable and changed nothing.
    EXPECT_EQ(listener.begins, 2);
}

TEST_F(MenuTest, PopupAtAFramePointReportsTheChoiceToItsCallback) {
    auto standalone = makeOwned<COptionMenu>();
    standalone->addEntry("Warm Hall");
    standalone->addEntry("Deep Hall");
    // Starts at −2, so a choice and a cancel (−1) are both told apart from no call.
    int result = -2;
    standalone->popup(f.frame, CPoint(250, 280), [&](COptionMenu* m) { result = m->getLastResult(); });
    GenericOptionMenu* p = popup();
    ASSERT_NE(p, nullptr);
    // At 250, 280 the box would reach past the frame's right and bottom edges.
    EXPECT_LE(p->getBox().right, 300);  // moved into the frame
    EXPECT_LE(p->getBox().bottom, 300);
    f.click(p->itemRect(1).getCenter());
    EXPECT_EQ(result, 1);
}

TEST_F(MenuTest, PopupFadesInOverTheAnimationTimeUnlessItIsZero) {
    // With 120 ms, the alpha grows linearly: 0, then 64/120 after 64 ms, then 1 after 128 ms, past
    // the end. With 0 it is 1 from the start. Escape closes each popup, so every pass opens a
    // fresh one.
    for (uint32_t time : {120u, 0u}) {
        GenericOptionMenuTheme theme;
        theme.menuAnimationTime = time;
        f.platform->setupGenericOptionMenu(true, &theme);
        f.click(CPoint(30, 30));
        ASSERT_NE(popup(), nullptr);
        EXPECT_EQ(popup()->getAlphaValue(), time ? 0.f : 1.f);
        getManualRunLoop().advance(64);
        EXPECT_EQ(popup()->getAlphaValue(), time ? 64.f / 120.f : 1.f);
        getManualRunLoop().advance(64);
        EXPECT_EQ(popup()->getAlphaValue(), 1.f);
        f.key(VirtualKey::Escape);
    }
}

TEST_F(MenuTest, PopupDrawsWithTheWindowTheme) {
    GenericOptionMenuTheme theme;
    theme.menuAnimationTime = 0;
    theme.backgroundColor = CColor(32, 39, 43, 244);
    theme.selectedBackgroundColor = CColor(41, 70, 80);
    theme.inset = CPoint(8, 7);
    f.platform->setupGenericOptionMenu(true, &theme);
    f.click(CPoint(30, 30));
    GenericOptionMenu* p = popup();
    ASSERT_NE(p, nullptr);
    auto image = f.render();
    auto nearRightEnd = [&](const CRect& item) {
        return getPixel(image, static_cast<uint32_t>(item.right - 3), static_cast<uint32_t>(item.getCenter().y));
    };
    // The right end of an item is clear of its title, so only the background shows there.
    EXPECT_TRUE(near(nearRightEnd(p->itemRect(1)), CColor(41, 70, 80)));  // hovered
    CRect other = p->itemRect(4);
    // The theme background is partly transparent, so blending with what lies behind is allowed a
    // tolerance of 6.
    EXPECT_TRUE(near(nearRightEnd(other), CColor(32, 39, 43), 6));
    // An item is the font size plus twice the vertical inset of 7.
    EXPECT_EQ(other.getHeight(), theme.font->getSize() + 14);
}

TEST_F(MenuTest, AnIconMakesAColumnThatEveryTitleStartsAfter) {
    // Only E has an icon, yet the test expects every title to be moved past the icon column.
    menu->getEntry(3)->setIcon(makeOwned<CBitmap>(20, 10));
    GenericOptionMenuTheme theme;
    theme.menuAnimationTime = 0;
    f.platform->setupGenericOptionMenu(true, &theme);
    f.click(CPoint(30, 30));
    GenericOptionMenu* p = popup();
    ASSERT_NE(p, nullptr);
    auto context = CRecordingDrawContext::create(CPoint(300, 300));
    p->draw(context);

    // Inset, check-mark column (font size + inset), icon, inset.
    const CCoord iconLeft = p->getBox().left + 6 + 12 + 6;
    auto icons = context->recordsOf(DrawRecord::Bitmap);
    // A single bitmap, since only one entry has an icon.
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].rect.left, iconLeft);
    EXPECT_EQ(icons[0].rect.getWidth(), 20);
    int titles = 0;
    for (const auto& text : context->recordsOf(DrawRecord::String)) {
        if (text.text == "\xE2\x9C\x93")  // the check mark of the current item
            continue;
        EXPECT_EQ(text.rect.left, iconLeft + 20 + 6) << text.text;
        ++titles;
    }
    // All five entries, the title and the disabled D included, start at the same x.
    EXPECT_EQ(titles, 5);
}

class TextEditTest : public ::testing::Test {
protected:
    // The field's range is 0..1. Its text-to-value function turns commas into dots and rejects
    // text without a leading number or with a non-finite one. It divides the rest by 100, so
    // "12,5" gives 0.125. The probe view at 150..190 is a place to click outside the field.
    void SetUp() override {
        edit = new CTextEdit(CRect(10, 10, 110, 30), &listener, 1096, "1.000");
        edit->setMin(0);
        edit->setMax(1);
        edit->setStringToValueFunction([](UTF8StringPtr text, float& result, CTextEdit*) {
            std::string s(text);
            std::replace(s.begin(), s.end(), ',', '.');
            char* end = nullptr;
            double v = std::strtod(s.c_str(), &end);
            if (end == s.c_str() || !std::isfinite(v))
                return false;
            result = static_cast<float>(v / 100);
            return true;
        });
        f.frame->addView(edit);
        other = new ProbeView(CRect(150, 150, 190, 190));
        f.frame->addView(other);
    }
    // Ten Backspaces are more than any text these tests clear.
    void clearText() {
        for (int i = 0; i < 10; ++i)
            f.key(VirtualKey::Back);
    }
    RecordingListener listener;
    FrameFixture f;
    CTextEdit* edit;
    ProbeView* other;
};

TEST_F(TextEditTest, TypingAndReturnTakeTheText) {
    f.click(CPoint(20, 20));
    ASSERT_TRUE(edit->isTextEditing());
    clearText();
    f.type(U"12,5");
    EXPECT_EQ(edit->getPlatformTextEdit()->getText(), "12,5");
    EXPECT_TRUE(listener.values.empty());  // no immediate text change
    EXPECT_TRUE(f.key(VirtualKey::Return));
    EXPECT_FALSE(edit->isTextEditing());
    // Return is recorded as having ended the editing.
    EXPECT_TRUE(edit->bWasReturnPressed);
    EXPECT_EQ(edit->getText(), "12,5");
    EXPECT_FLOAT_EQ(edit->getValue(), 0.125f);
    EXPECT_EQ(listener.values.size(), 1u);
    EXPECT_EQ(f.frame->getFocusView(), nullptr);
}

TEST_F(TextEditTest, EscapeDropsTheEditedText) {
    f.click(CPoint(20, 20));
    f.type(U"99");
    EXPECT_TRUE(f.key(VirtualKey::Escape));
    EXPECT_FALSE(edit->isTextEditing());
    // The text editing began with is kept.
    EXPECT_EQ(edit->getText(), "1.000");
    EXPECT_TRUE(listener.values.empty());
}

TEST_F(TextEditTest, ClickingElsewhereTakesTheTextWithoutReturn) {
    f.click(CPoint(20, 20));
    clearText();
    f.type(U"abc");
    f.click(CPoint(160, 160));
    EXPECT_FALSE(edit->isTextEditing());
    EXPECT_FALSE(edit->bWasReturnPressed);
    EXPECT_EQ(edit->getText(), "abc");
    EXPECT_FLOAT_EQ(edit->getValue(), 0);  // not a number: the value stays
    // The listener still hears once when the editing ends, even though the value is unchanged.
    EXPECT_EQ(listener.values.size(), 1u);
}

// One key stroke: a virtual key or a typed character, with modifiers.
struct Stroke {
    VirtualKey virt{VirtualKey::None};
    char32_t character{0};
    Modifiers modifiers;
};
Stroke key(VirtualKey virt, Modifiers modifiers = {}) {
    return {virt, 0, modifiers};
}
Stroke typed(char32_t character, Modifiers modifiers = {}) {
    return {VirtualKey::None, character, modifiers};
}
// A space becomes the Space key, and capitals carry Shift as a keyboard gives them; other
// characters have no modifier.
std::vector<Stroke> text(const std::u32string& s) {
    std::vector<Stroke> strokes;
    for (char32_t c : s)
        strokes.push_back(c == U' ' ? key(VirtualKey::Space)
                                    : typed(c, c >= U'A' && c <= U'Z' ? ModifierKey::Shift : Modifiers()));
    return strokes;
}
// Concatenates stroke lists, so a table row can mix text() with single keys.
std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(TextEditKeys, EditingKeysChangeTheTextAndTheSelection) {
    const Modifiers shift(ModifierKey::Shift), control(ModifierKey::Control);
    const Stroke back = key(VirtualKey::Back), del = key(VirtualKey::Delete), left = key(VirtualKey::Left),
                 right = key(VirtualKey::Right), home = key(VirtualKey::Home), end = key(VirtualKey::End);
    // The selection's start, end and caret are UTF-8 byte offsets. For example, Ü, ? and é add up
    // to 2 + 1 + 2 = 5.
    const struct Case {
        const char* what;
        const char* start;
        std::vector<Stroke> strokes;
        const char* text;               // the field's text afterwards (the label's once editing ended)
        bool editing;                   // still editing afterwards
        bool taken;                     // every stroke was the field's (consumed)
        CTextEdit::Selection selected;  // while editing
    } cases[] = {
        // clang-format off
        {"typing replaces the whole text, selected when editing began", "My Tessivane", text(U"Warm Lead"), "Warm Lead", true, true, {9, 9, 9}},
        {"Space from a host as a character", "x", {typed(U' ')}, " ", true, true, {1, 1, 1}},
        {"Shift gives the layout's symbols", "", {typed(U'\u00DC', shift), typed(U'?', shift), typed(U'\u00E9')}, "\xC3\x9C?\xC3\xA9", true, true, {5, 5, 5}},
        {"Right ends the selection at its end", "abc", {right, typed(U'd')}, "abcd", true, true, {4, 4, 4}},
        {"Left ends the selection at its start", "abc", {left, typed(U'x')}, "xabc", true, true, {1, 1, 1}},
        {"Backspace over a selection removes it", "abc", {back}, "", true, true, {0, 0, 0}},
        {"Delete over a selection removes it", "abcd", {home, right, key(VirtualKey::Right, shift), key(VirtualKey::Right, shift), del}, "ad", true, true, {1, 1, 1}},
        {"Backspace without a selection removes one character", "a\xC3\xA9", {end, back}, "a", true, true, {1, 1, 1}},
        {"Delete without a selection removes the next character", "\xC3\xA9" "bc", {home, del}, "bc", true, true, {0, 0, 0}},
        {"Shift+End selects to the end", "abcd", {home, right, key(VirtualKey::End, shift)}, "abcd", true, true, {1, 4, 4}},
        {"Shift+Home selects to the start", "abcd", {end, left, key(VirtualKey::Home, shift)}, "abcd", true, true, {0, 3, 0}},
        {"Shift+Left selects backwards", "abcd", {end, key(VirtualKey::Left, shift), key(VirtualKey::Left, shift), back}, "ab", true, true, {2, 2, 2}},
        {"Control+A selects everything", "abc", {end, typed(U'a', control)}, "abc", true, true, {0, 3, 3}},
        {"Escape restores the text editing began with", "abc", text(U"xy") + std::vector<Stroke>{key(VirtualKey::Escape)}, "abc", false, true, {}},
        {"Return ends the editing and keeps the text", "abc", std::vector<Stroke>{end} + text(U" d") + std::vector<Stroke>{key(VirtualKey::Return)}, "abc d", false, true, {}},
        {"Enter ends it too", "abc", {typed(U'z'), key(VirtualKey::Enter)}, "z", false, true, {}},
        {"a Control shortcut is not the field's", "abc", {end, typed(U's', control)}, "abc", true, false, {3, 3, 3}},
        {"Up is not the field's", "abc", {end, key(VirtualKey::Up)}, "abc", true, false, {3, 3, 3}},
        // clang-format on
    };
    // Each case has its own frame. The click that opens the field selects its whole start text,
    // with an end in bytes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingListener listener;
        FrameFixture f;
        auto* edit = new CTextEdit(CRect(10, 10, 110, 30), &listener, 1, c.start);
        f.frame->addView(edit);
        f.click(CPoint(20, 20));
        ASSERT_TRUE(edit->isTextEditing());
        EXPECT_EQ(edit->getSelection().start, 0u);
        EXPECT_EQ(edit->getSelection().end, std::string(c.start).size());
        // True only if every stroke was consumed.
        bool taken = true;
        for (const Stroke& s : c.strokes) {
            KeyboardEvent down;
            down.virt = s.virt;
            down.character = s.character;
            down.modifiers = s.modifiers;
            f.frame->platformOnKeyboardEvent(down);
            taken = taken && down.consumed;
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(edit->isTextEditing(), c.editing);
        // The window needs the keyboard exactly while the field is still edited.
        EXPECT_EQ(f.platform->isKeyboardNeeded(), c.editing);
        if (c.editing) {
            EXPECT_EQ(edit->getPlatformTextEdit()->getText(), c.text);
            EXPECT_EQ(edit->getSelection().start, c.selected.start);
            EXPECT_EQ(edit->getSelection().end, c.selected.end);
            EXPECT_EQ(edit->getSelection().caret, c.selected.caret);
        } else {
            EXPECT_EQ(edit->getText(), c.text);
        }
    }
}

TEST_F(TextEditTest, EscapeWithImmediateTextChangeReportsTheRestoredText) {
    edit->setImmediateTextChange(true);
    f.click(CPoint(20, 20));
    f.type(U"50");
    EXPECT_EQ(edit->getText(), "50");
    EXPECT_TRUE(f.key(VirtualKey::Escape));
    EXPECT_EQ(edit->getText(), "1.000");
    EXPECT_FLOAT_EQ(edit->getValue(), 0.01f);  // what the listener last heard is the old text's value
    EXPECT_FLOAT_EQ(listener.values.back(), 0.01f);
}

// Each ending in turn must end the editing, free the keyboard and clear the focus. The field is
// made visible again before each pass, after the hiding case.
TEST_F(TextEditTest, TheWindowHoldsTheKeyboardOnlyWhileTheFieldIsEdited) {
    const struct {
        const char* what;
        std::function<void()> end;
    } endings[] = {
        {"Return", [&] { f.key(VirtualKey::Return); }},
        {"Escape", [&] { f.key(VirtualKey::Escape); }},
        {"a click outside", [&] { f.click(CPoint(160, 160)); }},
        {"the field hidden", [&] { edit->setVisible(false); }},
        {"the field removed", [&] { f.frame->removeView(edit); }},
    };
    for (const auto& e : endings) {
        SCOPED_TRACE(e.what);
        SharedPointer<CTextEdit> field = edit;  // outlives its removal
        edit->setVisible(true);
        EXPECT_FALSE(f.platform->isKeyboardNeeded());
        f.click(CPoint(20, 20));
        ASSERT_TRUE(edit->isTextEditing());
        EXPECT_TRUE(f.platform->isKeyboardNeeded());
        e.end();
        EXPECT_FALSE(edit->isTextEditing());
        EXPECT_FALSE(f.platform->isKeyboardNeeded());
        EXPECT_EQ(f.frame->getFocusView(), nullptr);
    }
    // Lost by the window (the user or the host moved the keyboard focus): the editing ends.
    edit = new CTextEdit(CRect(10, 10, 110, 30), &listener, 1096, "1.000");
    // A new field takes the place of the one removed by the last ending.
    f.frame->addView(edit);
    f.click(CPoint(20, 20));
    ASSERT_TRUE(f.platform->isKeyboardNeeded());
    // The window losing activation ends the editing.
    f.frame->platformOnActivate(false);
    EXPECT_FALSE(edit->isTextEditing());
    EXPECT_FALSE(f.platform->isKeyboardNeeded());
    // From one field to another by Tab the keyboard stays taken.
    auto* second = new CTextEdit(CRect(10, 40, 110, 60), &listener, 1097, "2");
    f.frame->addView(second);
    f.click(CPoint(20, 20));
    // Tab moves the editing to the second field without freeing the keyboard in between.
    EXPECT_TRUE(f.key(VirtualKey::Tab));
    EXPECT_EQ(f.frame->getFocusView(), second);
    EXPECT_TRUE(second->isTextEditing());
    EXPECT_TRUE(f.platform->isKeyboardNeeded());
}

TEST_F(TextEditTest, TheSelectionIsHighlightedAndTheCaretDrawnWithoutOne) {
    edit->setFontColor(CColor(250, 250, 250));
    f.click(CPoint(20, 20));
    auto highlights = [&] {
        auto context = CRecordingDrawContext::create(CPoint(200, 200));
        edit->draw(context);
        // The highlight is the font colour made faint; the caret a rectangle in the font colour.
        std::vector<DrawRecord> fills, carets;
        for (const DrawRecord& r : context->recordsOf(DrawRecord::Rect))
            if (r.style == kDrawFilled && r.fillColor.red == 250)
                (r.fillColor.alpha < 255 ? fills : carets).push_back(r);
        // No line records: the caret is drawn as a filled rectangle.
        EXPECT_TRUE(context->recordsOf(DrawRecord::Line).empty());
        return std::make_pair(fills, carets);
    };
    auto [fills, carets] = highlights();
    ASSERT_EQ(fills.size(), 1u);  // the whole text, behind it
    EXPECT_GT(fills[0].rect.getWidth(), 10);
    EXPECT_TRUE(carets.empty());
    // End collapses the selection, which leaves the caret alone.
    f.key(VirtualKey::End);
    std::tie(fills, carets) = highlights();
    EXPECT_TRUE(fills.empty());
    ASSERT_EQ(carets.size(), 1u);
    f.key(VirtualKey::Left, ModifierKey::Shift);
    std::tie(fills, carets) = highlights();
    ASSERT_EQ(fills.size(), 1u);  // one character
    EXPECT_LT(fills[0].rect.getWidth(), 12);
}

TEST_F(TextEditTest, ImmediateTextChangeReportsEveryKeystrokeAndValuesAreClamped) {
    edit->setImmediateTextChange(true);
    f.click(CPoint(20, 20));
    clearText();
    // "250" gives 2.5, which is held at the maximum of 1.
    f.type(U"250");
    EXPECT_EQ(edit->getText(), "250");
    EXPECT_FLOAT_EQ(edit->getValue(), 1.0f);  // 2.5 clamped to the maximum
    // At least one report for each typed character.
    EXPECT_GE(listener.values.size(), 3u);
    f.key(VirtualKey::Back);
    EXPECT_EQ(edit->getText(), "25");
    f.type(U"\u2014");  // non-ASCII text is kept as UTF-8
    // Left moves the caret before the three-byte character, so Backspace removes the 5 and keeps
    // that character.
    f.key(VirtualKey::Left);
    f.key(VirtualKey::Back);
    EXPECT_EQ(edit->getPlatformTextEdit()->getText(), "2\xE2\x80\x94");
}

// A field of 100 x 20 units in a frame at a zoom, in the default font (12 units) and colours
// of a dark panel; at 0.75 its edges fall between device pixels.
class ZoomedTextField {
public:
    // Opaque colours, so rendered pixels can be compared directly with the font and background
    // colours.
    static constexpr CColor kFont{235, 225, 200, 255}, kBack{25, 30, 40, 255}, kFrame{90, 100, 110, 255};
    static constexpr CCoord kInset = 4;

    // The zoom is set before the field is added.
    explicit ZoomedTextField(double zoom, const char* text = "") : zoom(zoom) {
        f.frame->setZoom(zoom);
        edit = new CTextEdit(CRect(10, 10, 110, 30), nullptr, 1, text);
        edit->setHoriAlign(kLeftText);
        edit->setTextInset(CPoint(kInset, 0));
        edit->setFontColor(kFont);
        edit->setBackColor(kBack);
        edit->setFrameColor(kFrame);
        f.frame->addView(edit);
    }
    // Units of the frame's content to frame pixels.
    CPoint pixels(CPoint p) const { return CPoint(p.x * zoom, p.y * zoom); }
    CRect pixels(CRect r) const { return CRect(r.left * zoom, r.top * zoom, r.right * zoom, r.bottom * zoom); }
    // The field's pixels, and those of its text rectangle, widened to whole pixels.
    CRect fieldPixels() const { return pixels(edit->getViewSize()).makeIntegral(); }
    // Not made integral: at 0.75 the text rectangle's edges are fractional pixels.
    CRect textPixels() const {
        CRect r = edit->getViewSize();
        r.inset(kInset, 0);
        return pixels(r);
    }
    // The x of a boundary of the edited text while it fits (left aligned), in frame pixels.
    CCoord boundaryPixel(const std::string& text, size_t boundary) const {
        // Example: at zoom 0.75, boundary 0 lies at (10 + 4) × 0.75 = 10.5 px.
        return pixels(CPoint(edit->getViewSize().left + kInset + width(text.substr(0, boundary)), 0)).x;
    }
    // An empty string is 0 wide without measuring it.
    static CCoord width(const std::string& s) { return s.empty() ? 0 : kNormalFont->getStringWidth(s.c_str()); }
    // The columns of the field where the caret shows: a column of the font colour at least as
    // tall as the caret, a pixel short for rounding (no glyph stem of the font is that tall).
    std::vector<int> caretColumns(CBitmap* image) const {
        // The least height is 12 × zoom less one pixel. At 0.75 that is 9 − 1 = 8 rows, and at 2
        // it is 23.
        return findSolidColumns(image, fieldPixels(), kFont, static_cast<int>(12 * zoom) - 1);
    }
    // Whether any pixel of an area of a picture differs from the background colour.
    static bool inked(CBitmap* image, CRect area) {
        // Widening to whole pixels also checks pixels the area only partly covers. A difference of
        // up to 8 from the background still counts as background.
        area.makeIntegral();
        for (auto y = static_cast<uint32_t>(area.top); y < area.bottom; ++y)
            for (auto x = static_cast<uint32_t>(area.left); x < area.right; ++x)
                if (!near(getPixel(image, x, y), kBack, 8))
                    return true;
        return false;
    }

    double zoom;
    FrameFixture f;
    CTextEdit* edit;
};

// How many pixels of a picture of a part of the frame differ from the whole picture's pixels
// at the part's place.
size_t differingPixels(CBitmap* part, CBitmap* whole, const CPoint& offset) {
    // Compares colours exactly, with the part's top-left moved to the offset in the whole picture.
    auto a = CBitmapPixelAccess::create(part);
    auto b = CBitmapPixelAccess::create(whole);
    size_t count = 0;
    for (uint32_t y = 0; y < a->getBitmapHeight(); ++y)
        for (uint32_t x = 0; x < a->getBitmapWidth(); ++x) {
            a->setPosition(x, y);
            b->setPosition(x + static_cast<uint32_t>(offset.x), y + static_cast<uint32_t>(offset.y));
            count += a->getColor() == b->getColor() ? 0 : 1;
        }
    return count;
}

TEST(TextEditCaret, CoversWholeDevicePixelsInTheFontColourAtEveryZoomInPartialRedrawsAlike) {
    const std::string name = "Lead Vocal";
    // 37/48: a step of the editor's zoom, not a binary fraction.
    for (double zoom : {0.5, 0.75, 37.0 / 48, 1.0, 1.25, 2.0}) {
        SCOPED_TRACE(zoom);
        // The click selects the "x", so the typed name replaces it and leaves the caret at the
        // end, at 10.
        ZoomedTextField field(zoom, "x");
        field.f.click(field.pixels(CPoint(20, 20)));
        ASSERT_TRUE(field.edit->isTextEditing());
        field.f.type(U"Lead Vocal");
        // From the end to the start, at every boundary.
        for (size_t caret = name.size();; --caret) {
            SCOPED_TRACE(caret);
            ASSERT_EQ(field.edit->getSelection().caret, caret);
            auto whole = field.f.render();
            const std::vector<int> columns = field.caretColumns(whole);
            ASSERT_FALSE(columns.empty());
            // One unit wide, but never less than a pixel; where the boundary lies.
            EXPECT_EQ(columns.size(), static_cast<size_t>(std::max(1.0, std::round(zoom))));
            EXPECT_EQ(columns.back() - columns.front() + 1, static_cast<int>(columns.size()));
            // The centre of the columns must lie within 1.5 px of the boundary's position.
            EXPECT_NEAR((columns.front() + columns.back() + 1) / 2.0, field.boundaryPixel(name, caret), 1.5);
            // A window's partial redraws of the field, of a strip through the caret and of rows
            // across it draw the pixels a whole redraw draws.
            const CRect fieldArea = field.fieldPixels();
            // The areas are the whole field, a strip from 2 px left to 2 px right of the caret,
            // and rows from near the top to the middle across the frame.
            const CRect areas[] = {
                fieldArea,
                CRect(columns.front() - 2, fieldArea.top, columns.back() + 3, fieldArea.bottom),
                CRect(0, fieldArea.top + 3, fieldArea.right, fieldArea.getCenter().y),
            };
            for (const CRect& area : areas) {
                auto part = renderFrameArea(field.f.frame, area);
                ASSERT_TRUE(part);
                // The whole picture is compared at the area's integral top-left, where the partial
                // render's pixels begin.
                EXPECT_EQ(differingPixels(part, whole, CRect(area).makeIntegral().getTopLeft()), 0u)
                    << area.left << "," << area.top << " " << area.getWidth() << "x" << area.getHeight();
            }
            if (caret == 0)
                break;
            field.f.key(VirtualKey::Left);
        }
    }
}

TEST(TextEditCaret, LongTextScrollsToKeepTheCaretInsideAndHomeAndEndShowItsEnds) {
    // Capitals at both ends, dots between them: the upper half of the text line shows ink only
    // where the capitals are.
    const std::u32string typed = U"WWWWW" + std::u32string(80, U'.') + U"MMMMM";
    for (double zoom : {0.75, 1.25}) {
        SCOPED_TRACE(zoom);
        ZoomedTextField field(zoom);
        field.f.click(field.pixels(CPoint(20, 20)));
        field.f.type(typed);
        ASSERT_EQ(field.edit->getPlatformTextEdit()->getText().size(), 90u);

        const CRect text = field.textPixels();
        const CRect fieldArea = field.fieldPixels();
        const CCoord quarter = text.getWidth() / 4;
        // Rows above the dots, below the capitals' tops.
        const CCoord middle = text.getCenter().y;
        // Clear of the caret at either end.
        const CRect leftQuarter(text.left + 3, middle - 3 * zoom, text.left + quarter, middle);
        const CRect rightQuarter(text.right - quarter, middle - 3 * zoom, text.right - 3, middle);
        // Between the frame's one-unit line and the text rectangle: the inset, where nothing of
        // the text may show.
        const CRect insets[] = {
            CRect(fieldArea.left + 2, fieldArea.top + 2, std::floor(text.left), fieldArea.bottom - 2),
            CRect(std::ceil(text.right), fieldArea.top + 2, fieldArea.right - 2, fieldArea.bottom - 2)};
        // The caret must lie inside the text rectangle, close to the left edge when the start
        // shows and close to the right edge otherwise. Ink must show in exactly one quarter, and
        // never in the insets.
        const auto expectShown = [&](bool start, const char* when) {
            SCOPED_TRACE(when);
            auto image = field.f.render();
            const std::vector<int> caret = field.caretColumns(image);
            ASSERT_FALSE(caret.empty());
            EXPECT_GE(caret.front(), std::floor(text.left));
            EXPECT_LE(caret.back(), std::ceil(text.right) - 1);
            if (start)
                EXPECT_LE(caret.front(), text.left + 1);
            else
                EXPECT_GE(caret.back(), text.right - 3);
            EXPECT_EQ(ZoomedTextField::inked(image, leftQuarter), start) << "the first characters";
            EXPECT_EQ(ZoomedTextField::inked(image, rightQuarter), !start) << "the last characters";
            for (const CRect& inset : insets)
                EXPECT_FALSE(ZoomedTextField::inked(image, inset));
        };
        expectShown(false, "typed: the last characters and the caret");
        EXPECT_GT(field.edit->getTextScroll(), 0);
        field.f.key(VirtualKey::Home);
        expectShown(true, "Home: the start again");
        EXPECT_EQ(field.edit->getTextScroll(), 0);
        // Moving back towards the end scrolls only once the caret reaches the field's end.
        for (int i = 0; i < 5; ++i)
            field.f.key(VirtualKey::Right);
        // Five characters in, the caret is still inside the field, so nothing scrolls.
        EXPECT_EQ(field.edit->getTextScroll(), 0);
        field.f.key(VirtualKey::End);
        expectShown(false, "End: the end");
        // Deleting from the end keeps the text's end at the field's end until it fits.
        const CCoord scroll = field.edit->getTextScroll();
        field.f.key(VirtualKey::Back);
        // Removing an M from the end shrinks the scroll by exactly that M's width, keeping the
        // text's end at the field's end.
        EXPECT_NEAR(field.edit->getTextScroll(), scroll - ZoomedTextField::width("M"), 1e-6);
    }
}

TEST(TextEditCaret, APressPlacesTheCaretAndADragOrAShiftPressSelects) {
    // 11 bytes: L, é as two bytes, then "ad Vocal".
    const std::string text =
        "L\xC3\xA9"
        "ad Vocal";  // é is two bytes: boundaries 0 1 3 4 5 6 ...
    // At 0.75, boundaries fall between device pixels.
    const double zoom = 0.75;
    // A pointer position in frame pixels: `fraction` of the way from boundary `from` to `to`.
    struct At {
        size_t from, to;
        double fraction;
    };
    enum Kind { Press, ShiftPress, Drag };
    struct Gesture {
        Kind kind;
        At at;
        At dragTo{};  // a drag's end
    };
    const struct Case {
        const char* what;
        std::vector<Gesture> gestures;
        CTextEdit::Selection selected;
    } cases[] = {
        {"nearer the boundary before", {{Press, {4, 5, 0.4}}}, {4, 4, 4}},
        {"nearer the boundary after", {{Press, {4, 5, 0.6}}}, {5, 5, 5}},
        {"in a two-byte character, before its middle", {{Press, {1, 3, 0.4}}}, {1, 1, 1}},
        {"in a two-byte character, after its middle", {{Press, {1, 3, 0.6}}}, {3, 3, 3}},
        {"past the end of the text", {{Press, {9, 11, 3.0}}}, {11, 11, 11}},
        {"a drag selects", {{Drag, {1, 1, 0}, {6, 6, 0}}}, {1, 6, 6}},
        {"a drag backwards selects", {{Drag, {6, 6, 0}, {1, 1, 0}}}, {1, 6, 1}},
        {"Shift+press extends from the caret", {{Press, {3, 3, 0}}, {ShiftPress, {8, 8, 0}}}, {3, 8, 8}},
        {"Shift+press moves a dragged selection's end",
         {{Drag, {1, 1, 0}, {4, 4, 0}}, {ShiftPress, {9, 9, 0}}},
         {1, 9, 9}},
        {"Shift+press before the selection", {{Drag, {4, 4, 0}, {6, 6, 0}}, {ShiftPress, {1, 1, 0}}}, {1, 4, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZoomedTextField field(zoom, text.c_str());
        // Boundaries are converted to frame pixels. The y is 20 units, the middle row of a field
        // spanning 10..30.
        const auto point = [&](const At& at) {
            const CCoord a = field.boundaryPixel(text, at.from), b = field.boundaryPixel(text, at.to);
            return CPoint(a + (b - a) * at.fraction, field.pixels(CPoint(0, 20)).y);
        };
        // The press that opens the field selects all of it.
        field.f.click(point({4, 4, 0}));
        ASSERT_TRUE(field.edit->isTextEditing());
        EXPECT_EQ(field.edit->getSelection().start, 0u);
        EXPECT_EQ(field.edit->getSelection().end, text.size());
        for (const Gesture& g : c.gestures) {
            const CPoint p = point(g.at);
            // A Shift press adds the Shift button state to the left button.
            field.f.down(p, g.kind == ShiftPress ? kLButton | kShift : kLButton);
            if (g.kind == Drag)
                field.f.move(point(g.dragTo), kLButton);
            field.f.up(g.kind == Drag ? point(g.dragTo) : p);
        }
        const CTextEdit::Selection s = field.edit->getSelection();
        EXPECT_EQ(s.start, c.selected.start);
        EXPECT_EQ(s.end, c.selected.end);
        EXPECT_EQ(s.caret, c.selected.caret);
        EXPECT_TRUE(field.edit->isTextEditing());
        EXPECT_TRUE(field.f.platform->isKeyboardNeeded());
    }

    // Typing goes where a press put the caret; in a scrolled text a press counts from the text
    // as it shows.
    ZoomedTextField field(zoom, text.c_str());
    // The first click opens the field with everything selected; the second places the caret at
    // boundary 4.
    field.f.click(field.pixels(CPoint(20, 20)));
    field.f.click(CPoint(field.boundaryPixel(text, 4), field.pixels(CPoint(0, 20)).y));
    field.f.type(U"x");
    EXPECT_EQ(field.edit->getPlatformTextEdit()->getText(),
              "L\xC3\xA9"
              "axd Vocal");
    field.f.key(VirtualKey::End);
    // Forty z's push the text past the field's end, so it scrolls.
    field.f.type(std::u32string(40, U'z'));
    const CCoord scroll = field.edit->getTextScroll();
    ASSERT_GT(scroll, 0);
    const std::string edited = field.edit->getPlatformTextEdit()->getText();
    // 11 + 1 + 40 = 52 bytes, so the target is 47.
    const size_t target = edited.size() - 5;
    // In units, the target's on-screen x is the field's left edge, plus the inset and the prefix's
    // width, less the scroll. pixels() then scales it.
    field.f.click(field.pixels(
        CPoint(10 + ZoomedTextField::kInset + ZoomedTextField::width(edited.substr(0, target)) - scroll, 20)));
    EXPECT_EQ(field.edit->getSelection().caret, target);
    EXPECT_EQ(field.edit->getTextScroll(), scroll) << "the caret is inside: nothing moves";
}

TEST(ScrollView, OffsetsClampMakeRectVisibleAndSurviveResizes) {
    FrameFixture f(CRect(0, 0, 300, 300));
    auto* scroll = new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 1000),
                                   CScrollView::kVerticalScrollbar | CScrollView::kOverlayScrollbars);
    f.frame->addView(scroll);
    // Overlay bars take no room, so the client stays 100 high and the range is 1000 − 100 = 900.
    scroll->setScrollOffset(CPoint(0, 5000));
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 900));
    scroll->setScrollOffset(CPoint(0, -5));
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 0));

    scroll->makeRectVisible(CRect(0, 300, 50, 350));  // below: scrolled so that its bottom shows
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 250));
    // 260..280 lies inside the visible 250..350.
    scroll->makeRectVisible(CRect(0, 260, 50, 280));  // already visible: no change
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 250));
    // Above the visible part, so its top is aligned: 100.
    scroll->makeRectVisible(CRect(0, 100, 50, 120));
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 100));

    // A 200-high view leaves a range of 800, and 100 stays.
    scroll->setViewSize(CRect(0, 0, 100, 200));
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 100));
    scroll->setViewSize(CRect(0, 0, 100, 950));  // the range shrinks to 50
    EXPECT_EQ(scroll->getScrollOffset(), CPoint(0, 50));

    // A wheel increment of 28 / range scrolls 28 units per step.
    scroll->setViewSize(CRect(0, 0, 100, 200));
    // With a range of 800, this is 28 units per step.
    scroll->getVerticalScrollbar()->setWheelInc(28.f / 800.f);
    scroll->setScrollOffset(CPoint(0, 0));
    // A turn of −2 scrolls down by 2 × 28 = 56.
    f.wheel(CPoint(50, 50), -2);
    EXPECT_NEAR(scroll->getScrollOffset().y, 56, 1e-3);
}

TEST(ScrollView, DraggingTheScrollerOrPressingTheTrackScrolls) {
    FrameFixture f(CRect(0, 0, 300, 300));
    auto* scroll = new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, 100, 1000), CScrollView::kVerticalScrollbar);
    f.frame->addView(scroll);
    // The bar is 16 wide at the right; its scroller is at least 12 long, leaving 88 of travel.
    f.down(CPoint(92, 6));
    // The press at 6 grabs the scroller 6 from its start, so (50 − 6) / 88 = 0.5, giving 450.
    f.move(CPoint(92, 50), kLButton);  // half the travel: half the range of 900
    EXPECT_NEAR(scroll->getScrollOffset().y, 450, 1e-3);
    f.up(CPoint(92, 50));
    // By then the scroller covers 44..56, so 97 is on the track. Centring it there gives (97 − 6)
    // / 88, which is clamped to 1, giving 900.
    f.click(CPoint(92, 97));  // a press on the track centres the scroller there
    EXPECT_NEAR(scroll->getScrollOffset().y, 900, 1e-3);
}

// A wheel turn at a frame point, horizontal and vertical steps and modifiers as given; whether
// a view used it.
bool turnWheel(FrameFixture& f, CPoint p, CCoord dx, CCoord dy, Modifiers mods = {}) {
    // Built directly, so a test can set both deltas and modifiers.
    MouseWheelEvent e;
    e.mousePosition = p;
    e.deltaX = dx;
    e.deltaY = dy;
    e.modifiers = mods;
    f.frame->platformOnMouseWheel(e);
    return e.consumed;
}

TEST(ScrollView, AVerticalWheelScrollsSidewaysWhereOnlyTheWidthOverflows) {
    constexpr int32_t H = CScrollView::kHorizontalScrollbar, V = CScrollView::kVerticalScrollbar;
    const Modifiers none, shift(ModifierKey::Shift), control(ModifierKey::Control);
    // A 100 x 100 view scrolled to (200, 200) as far as its content allows; every bar steps 0.1
    // of its range (40 units of a range of 400).
    struct Case {
        const char* what;
        int32_t bars;
        CCoord contentW, contentH;
        CCoord dx, dy;
        Modifiers mods;
        bool consumed;
        CPoint offset;
    };
    // The offset of 200, 200 is clamped per axis: for a strip of 500 × 100 that is 200, 0. A step
    // is 0.1 × 400 = 40.
    const Case cases[] = {
        {"strip, wheel down: to the right", H, 500, 100, 0, -1, none, true, CPoint(240, 0)},
        {"strip, wheel up: to the left", H, 500, 100, 0, 1, none, true, CPoint(160, 0)},
        {"strip, Ctrl+wheel: as the plain wheel", H, 500, 100, 0, -1, control, true, CPoint(240, 0)},
        {"strip, horizontal wheel", H, 500, 100, -1, 0, none, true, CPoint(240, 0)},
        {"strip with both bars", H | V, 500, 100, 0, -1, none, true, CPoint(240, 0)},
        {"strip without a horizontal bar: no step", V, 500, 100, 0, -1, none, false, CPoint(200, 0)},
        {"column, wheel down", V, 100, 500, 0, -1, none, true, CPoint(0, 240)},
        {"column, Shift+wheel: still down", V, 100, 500, 0, -1, shift, true, CPoint(0, 240)},
        {"column, horizontal wheel: nothing", H | V, 100, 500, -1, 0, none, false, CPoint(0, 200)},
        {"both ways, wheel down", H | V, 500, 500, 0, -1, none, true, CPoint(200, 240)},
        {"both ways, Shift+wheel: to the right", H | V, 500, 500, 0, -1, shift, true, CPoint(240, 200)},
        {"both ways, horizontal wheel", H | V, 500, 500, 1, 0, none, true, CPoint(160, 200)},
        {"content that fits", H | V, 100, 100, 0, -1, shift, false, CPoint(0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameFixture f(CRect(0, 0, 300, 300));
        auto* scroll = new CScrollView(CRect(0, 0, 100, 100), CRect(0, 0, c.contentW, c.contentH),
                                       c.bars | CScrollView::kOverlayScrollbars);
        f.frame->addView(scroll);
        // A plain content view fills the container and leaves the wheel to the scroll view.
        scroll->addView(new CView(CRect(0, 0, c.contentW, c.contentH)));
        scroll->setScrollOffset(CPoint(200, 200));
        EXPECT_EQ(turnWheel(f, CPoint(50, 50), c.dx, c.dy, c.mods), c.consumed);
        EXPECT_NEAR(scroll->getScrollOffset().x, c.offset.x, 1e-3);
        EXPECT_NEAR(scroll->getScrollOffset().y, c.offset.y, 1e-3);
    }
}

TEST(ScrollView, AStripInsideAColumnTakesTheWheelOverItselfEvenAtItsEnd) {
    FrameFixture f(CRect(0, 0, 300, 300));
    auto* column = new CScrollView(CRect(0, 0, 200, 200), CRect(0, 0, 200, 1000),
                                   CScrollView::kVerticalScrollbar | CScrollView::kOverlayScrollbars);
    f.frame->addView(column);
    auto* strip = new CScrollView(CRect(0, 20, 200, 60), CRect(0, 0, 600, 40),
                                  CScrollView::kHorizontalScrollbar | CScrollView::kOverlayScrollbars);
    column->addView(strip);
    auto* button = new ProbeView(CRect(0, 0, 60, 40));
    strip->addView(button);

    // Ten steps of 0.1 reach the strip's end; the ones after it still stay with the strip.
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(f.wheel(CPoint(50, 40), -1));
    EXPECT_NEAR(strip->getScrollOffset().x, 400, 1e-3);
    EXPECT_EQ(column->getScrollOffset(), CPoint(0, 0));
    // After the first step the button has moved left, out from under the pointer.
    EXPECT_EQ(button->count("wheel"), 1) << "the button under the pointer is asked first, until it scrolls away";

    // Below the strip the column scrolls, and the strip stays where it is.
    EXPECT_TRUE(f.wheel(CPoint(50, 150), -1));
    // The column's range is 1000 − 200 = 800, so one step is 80.
    EXPECT_NEAR(column->getScrollOffset().y, 80, 1e-3);
    EXPECT_NEAR(strip->getScrollOffset().x, 400, 1e-3);
}

TEST(ScrollView, CopyHasItsOwnContentAndScrollbarsWithTheOriginalsLook) {
    // Not in a frame: copying needs none.
    CScrollView scroll(CRect(0, 0, 100, 100), CRect(0, 0, 100, 1000), CScrollView::kVerticalScrollbar);
    scroll.getVerticalScrollbar()->setWheelInc(0.25f);
    scroll.getVerticalScrollbar()->setScrollerColor(kRedCColor);
    scroll.getVerticalScrollbar()->setFrameColor(kBlueCColor);
    auto* content = new CView(CRect(0, 0, 84, 1000));
    scroll.addView(content);

    auto copy = owned(static_cast<CScrollView*>(scroll.newCopy()));
    CScrollbar* bar = copy->getVerticalScrollbar();
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(bar, scroll.getVerticalScrollbar());
    EXPECT_EQ(copy->getHorizontalScrollbar(), nullptr);
    EXPECT_FLOAT_EQ(bar->getWheelInc(), 0.25f);
    EXPECT_EQ(bar->getScrollerColor(), kRedCColor);
    EXPECT_EQ(bar->getFrameColor(), kBlueCColor);
    ASSERT_EQ(copy->getScrollContainer()->getNbViews(), 1u);
    // The copy's only child is a different object from the original's.
    EXPECT_NE(copy->getScrollContainer()->getView(0), content);
}

TEST(TextLabel, TruncationKeepsTheStartOrTheEndAsLongAsItFitsTheWidth) {
    const std::string text = "Name already exists. Choose a different name.";
    auto width = [](const std::string& s) { return kNormalFontSmall->getStringWidth(s.c_str()); };
    for (auto mode : {CTextLabel::kTruncateTail, CTextLabel::kTruncateHead}) {
        CTextLabel label(CRect(0, 0, 60, 20), text.c_str());
        label.setFont(kNormalFontSmall);
        // Without a truncation mode the whole text shows.
        EXPECT_EQ(label.getTruncatedText(), label.getText());
        label.setTextTruncateMode(mode);
        const UTF8String shown = label.getTruncatedText();
        EXPECT_LE(width(shown), 60);
        ASSERT_GT(shown.size(), 2u);
        // The dots stand for the rest; one more character of the text would not fit.
        if (mode == CTextLabel::kTruncateTail) {
            const std::string kept = shown.substr(0, shown.size() - 2);
            EXPECT_EQ(shown.substr(0, 4), "Name");
            EXPECT_EQ(shown.substr(shown.size() - 2), "..");
            EXPECT_EQ(text.substr(0, kept.size()), kept);
            EXPECT_GT(width(text.substr(0, kept.size() + 1) + ".."), 60);
            // This checks the kept text fills most of the width: even with one more character in
            // place of its last, it stays over 50.
            EXPECT_GT(width(kept + "e.."), 50);
        } else {
            const std::string kept = shown.substr(2);
            EXPECT_EQ(shown.substr(0, 2), "..");
            EXPECT_EQ(text.substr(text.size() - kept.size()), kept);
            // One more character from the end, after the dots, would pass 60.
            EXPECT_GT(width(".." + text.substr(text.size() - kept.size() - 1)), 60);
        }
    }
}

}  // namespace
