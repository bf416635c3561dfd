// DashboardChoice: the popup anchored under the control, the edit a pick makes, keys and wheel,
// the dot colours, the popup's look and the field's drawing.
#include "SkinFixture.h"

#include "editor/DashboardChoice.h"
#include "ui/optionmenu.h"

#include <gtest/gtest.h>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

struct EditLog : IControlListener {
    int begins = 0, changes = 0, ends = 0;
    void valueChanged(CControl*) override { ++changes; }
    void controlBeginEdit(CControl*) override { ++begins; }
    void controlEndEdit(CControl*) override { ++ends; }
};

// An open frame at zoom 1 with a container offset from the origin that holds a choice of five
// items at (100, 50) in it.
struct ChoiceFrame {
    CFrame* frame;
    DashboardChoice* choice;
    EditLog log;

    explicit ChoiceFrame(CCoord height = 32, int32_t tag = 33) {
        frame = new CFrame(CRect(0, 0, 800, 600));
        frame->open();
        auto* box = new CViewContainer(CRect(40, 30, 640, 530));
        frame->addView(box);
        choice = new DashboardChoice(CRect(100, 50, 280, 50 + height), &log, tag);
        for (const char* item : {"Chromatic", "Major", "Natural Minor", "Dorian", "Blues"})
            choice->addEntry(item);
        choice->setMax(4);
        choice->applyTheme(themePalette(11), nullptr);
        box->addView(choice);
    }
    ~ChoiceFrame() { frame->close(); }

    GenericOptionMenu* popup() const {
        std::vector<GenericOptionMenu*> menus;
        frame->getChildViewsOfType<GenericOptionMenu>(menus, false);
        return menus.empty() ? nullptr : menus.front();
    }
    void click(CPoint p, int32_t buttons = kLButton) {
        frame->platformOnMouseDown(p, buttons);
        frame->platformOnMouseUp(p, buttons);
    }
};

TEST(DashboardChoice, AClickOpensThePopupUnderTheControlAndAPickIsOneEdit) {
    ChoiceFrame f;
    f.choice->setValue(1);
    f.click(CPoint(150, 95));  // frame coordinates: the choice is at (140, 80) .. (320, 112)
    GenericOptionMenu* popup = f.popup();
    ASSERT_NE(popup, nullptr);
    // The popup's top-left corner is the control's bottom-left corner in the frame.
    EXPECT_EQ(popup->getBox().getTopLeft(), CPoint(140, 112));
    ASSERT_NE(f.choice->getOpenPopup(), nullptr);
    EXPECT_EQ(f.choice->getOpenPopup()->getCurrentIndex(), 1);
    EXPECT_EQ(f.choice->getOpenPopup()->getStyle() & COptionMenu::kPopupStyle, COptionMenu::kPopupStyle);
    EXPECT_EQ(f.log.begins, 0);  // opening edits nothing
    // Picking the third item.
    CPoint third = popup->itemRect(2).getCenter();
    f.click(third);
    EXPECT_EQ(f.popup(), nullptr);
    EXPECT_FLOAT_EQ(f.choice->getValue(), 2.f);
    EXPECT_FLOAT_EQ(f.choice->getValueNormalized(), 2.f / 4.f);
    EXPECT_EQ(f.log.begins, 1);
    EXPECT_EQ(f.log.changes, 1);
    EXPECT_EQ(f.log.ends, 1);
}

TEST(DashboardChoice, DismissingThePopupChangesNothing) {
    ChoiceFrame f;
    f.click(CPoint(150, 95));
    ASSERT_NE(f.popup(), nullptr);
    f.click(CPoint(780, 20));  // outside the box
    EXPECT_EQ(f.popup(), nullptr);
    EXPECT_EQ(f.log.begins + f.log.changes + f.log.ends, 0);
}

TEST(DashboardChoice, ReturnOpensThePopupAndShiftReturnDoesNot) {
    ChoiceFrame f;
    KeyboardEvent shift;
    shift.virt = VirtualKey::Return;
    shift.modifiers.add(ModifierKey::Shift);
    f.choice->onKeyboardEvent(shift);
    EXPECT_FALSE(shift.consumed.value);
    EXPECT_EQ(f.popup(), nullptr);
    KeyboardEvent ret;
    ret.virt = VirtualKey::Return;
    f.choice->onKeyboardEvent(ret);  // outside event processing: the popup opens at once
    EXPECT_TRUE(ret.consumed.value);
    EXPECT_NE(f.popup(), nullptr);
}

TEST(DashboardChoice, TheWheelNeverChangesTheChoice) {
    ChoiceFrame f;
    f.choice->setValue(2);
    for (bool ctrl : {false, true}) {
        MouseWheelEvent e;
        e.deltaY = 1;
        if (ctrl)
            e.modifiers.add(ModifierKey::Control);
        f.choice->onMouseWheelEvent(e);
        EXPECT_FALSE(e.consumed.value);
        EXPECT_FLOAT_EQ(f.choice->getValue(), 2.f);
    }
}

TEST(DashboardChoice, DotColoursFollowTheParameter) {
    EXPECT_EQ(choiceColors(32, 0), CColor(0x49, 0xd9, 0xff, 255));
    EXPECT_EQ(choiceColors(32, 15), CColor(0xbe, 0xa2, 0xff, 255));  // the last key colour
    EXPECT_EQ(choiceColors(21, 1), CColor(0xff, 0xac, 0x60, 255));
    EXPECT_EQ(choiceColors(33, 0), CColor(0x55, 0xdd, 0xcd, 255));  // the scale table's entry 1
    EXPECT_EQ(choiceColors(41, 0), CColor(0x80, 0x94, 0xa6, 255));
    EXPECT_EQ(choiceColors(41, -3), CColor(0x80, 0x94, 0xa6, 255));
    EXPECT_EQ(choiceColors(7, 40), CColor(0xb4, 0xa2, 0xf4, 255));
}

TEST(DashboardChoice, ThePopupLookComesFromThePaletteAndItemsGetDots) {
    ChoiceFrame f(32, 32);
    f.choice->applyTheme(themePalette(4), nullptr);
    f.choice->stylePopupMenu();
    const GenericOptionMenuTheme& theme = f.choice->getMenuTheme();
    EXPECT_EQ(theme.backgroundColor, themePalette(4).color(1, 244));
    EXPECT_EQ(theme.selectedBackgroundColor, themePalette(4).color(13));
    EXPECT_EQ(theme.titleTextColor, themePalette(4).color(7));
    EXPECT_EQ(theme.font->getSize(), 15);
    EXPECT_EQ(theme.inset, CPoint(8, 7));
    EXPECT_EQ(theme.menuAnimationTime, 120u);
    EXPECT_EQ(f.frame->getPlatformFrame()->getGenericOptionMenuTheme().backgroundColor, theme.backgroundColor);
    // A 14 x 14 dot of the item's colour, opaque at its centre and clear at its corners.
    CBitmap* dot = f.choice->getEntry(2)->getIcon();
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->getSize(), CPoint(14, 14));
    const CColor centre = getPixel(dot, 6, 6);
    EXPECT_EQ(CColor(centre.red, centre.green, centre.blue, 255), choiceColors(32, 2));
    EXPECT_EQ(centre.alpha, 255);
    EXPECT_EQ(getPixel(dot, 0, 0).alpha, 0);
    // Items that come without a dot get one at the next styling, even when the count is the same.
    f.choice->removeEntry(4);
    f.choice->addEntry("Locrian");
    f.choice->stylePopupMenu();
    EXPECT_NE(f.choice->getEntry(4)->getIcon(), nullptr);
    // With reduced motion the popup opens without animation.
    f.choice->setReducedMotion(true);
    f.choice->stylePopupMenu();
    EXPECT_EQ(f.choice->getMenuTheme().menuAnimationTime, 0u);
}

std::vector<DrawRecord> strings(DashboardChoice& choice) {
    auto context = CRecordingDrawContext::create(CPoint(800, 600));
    choice.draw(context);
    return context->recordsOf(DrawRecord::String);
}

TEST(DashboardChoice, TheFieldShowsTheItemInOneOrTwoLines) {
    ChoiceFrame tall(32), small(24);
    tall.choice->setValue(0);
    auto text = strings(*tall.choice);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].text, "Chromatic");
    EXPECT_EQ(text[0].fontSize, 15);
    small.choice->setValue(0);
    text = strings(*small.choice);
    ASSERT_EQ(text.size(), 1u);
    EXPECT_EQ(text[0].fontSize, 11);

    // A title wider than the box splits at a blank past half of the break.
    DashboardChoice narrow(CRect(0, 0, 110, 32), nullptr, 7);
    narrow.addEntry("Natural Minor Scale");
    narrow.setValue(0);
    text = strings(narrow);
    ASSERT_EQ(text.size(), 2u);
    EXPECT_EQ(text[0].fontSize, 11);
    EXPECT_EQ(text[0].text + " " + text[1].text, "Natural Minor Scale");
}

TEST(DashboardChoice, TheLineBreakBacksOffUtf8AndNeverBelowTheStart) {
    auto upTo = [](std::size_t n) { return [n](const std::string& s) { return s.size() <= n; }; };
    // The break: the longest prefix that fits, then a blank past its half.
    EXPECT_EQ(choiceTitleBreak("abcdef ghijkl", upTo(9)), 6u);
    EXPECT_EQ(choiceTitleBreak("ab cdefghijkl", upTo(9)), 9u);  // the blank lies before half
    // Not inside a UTF-8 sequence: "é" is two bytes.
    EXPECT_EQ(choiceTitleBreak("abc\xC3\xA9"
                               "defgh",
                               upTo(4)),
              3u);
    // Nothing fits: one byte; a text of continuation bytes only backs off to the start, no further.
    EXPECT_EQ(choiceTitleBreak("abc", upTo(0)), 1u);
    EXPECT_EQ(choiceTitleBreak("\x80\x80\x80", upTo(0)), 0u);
}

}  // namespace
