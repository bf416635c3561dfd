// The reverb algorithm popup: its box geometry, hit test, keys, mouse and drawing.

#include <gtest/gtest.h>

#include <vector>

#include "ViewTestRig.h"
#include "displays/ReverbAlgorithmList.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// Hosts a list in a frame of its own size, with focus, and records each item its callback reports;
// -1 stands for a cancel.
struct ListRig {
    ListRig(const CRect& bounds, const CRect& anchor, bool isB, int current) : frame(bounds) {
        list =
            new ReverbAlgorithmList(bounds, anchor, bounds, isB, current, [this](int item) { chosen.push_back(item); });
        frame.frame->addView(list);
        // Focus lets the frame's key events reach the list.
        frame.frame->setFocusView(list);
    }
    ViewFrame frame;
    ReverbAlgorithmList* list;
    std::vector<int> chosen;
};

// Reverb A names items 0 to 15 and reverb B items 0 to 5; any other index gives nullptr.
TEST(ReverbAlgorithmList, NamesItsItems) {
    EXPECT_STREQ(reverbAlgorithmName(false, 0), "Warm Hall");
    EXPECT_STREQ(reverbAlgorithmName(false, 15), "Orbital Void");
    EXPECT_STREQ(reverbAlgorithmName(true, 2), "Long");
    EXPECT_EQ(reverbAlgorithmName(true, 6), nullptr);
    EXPECT_EQ(reverbAlgorithmName(false, -1), nullptr);
}

TEST(ReverbAlgorithmList, TwoColumnsWhenTheFrameHasRoomForThem) {
    const CRect anchor(100, 40, 348, 60);
    {
        // At 752 px two columns of 372 fit with 4 px on each side (4 + 2 * 372 + 4); at 751 only
        // one does.
        ReverbAlgorithmList wide(CRect(0, 0, 752, 900), anchor, CRect(0, 0, 752, 900), false, 0, nullptr);
        EXPECT_EQ(wide.getColumns(), 2);
        EXPECT_EQ(wide.getRows(), 8);
        EXPECT_EQ(wide.getColumnWidth(), 372);
        EXPECT_EQ(wide.getRowHeight(), 37.5);
        // The box starts 6 px under the anchor (60 + 6 = 66) and is the rows plus 51 px.
        EXPECT_EQ(wide.getBox(), CRect(4, 66, 748, 66 + 8 * 37.5 + 51));
    }
    {
        ReverbAlgorithmList narrow(CRect(0, 0, 751, 900), anchor, CRect(0, 0, 751, 900), false, 0, nullptr);
        EXPECT_EQ(narrow.getColumns(), 1);
        EXPECT_EQ(narrow.getRows(), 16);
        EXPECT_EQ(narrow.getColumnWidth(), 372);
    }
    // Reverb B always has one column of six.
    ReverbAlgorithmList b(CRect(0, 0, 1600, 900), anchor, CRect(0, 0, 1600, 900), true, 2, nullptr);
    EXPECT_EQ(b.getColumns(), 1);
    EXPECT_EQ(b.getRows(), 6);
    // Rows shrink to fit down to 22 px; a box too tall for the frame stays 4 px from its top.
    ReverbAlgorithmList shrunk(CRect(0, 0, 600, 500), anchor, CRect(0, 0, 600, 500), false, 0, nullptr);
    // With one column of 16 rows in a 500 px frame, the rows share 496 - 66 - 51 = 379 px, so each
    // is 23.6875 px.
    EXPECT_NEAR(shrunk.getRowHeight(), (496.0 - 66 - 51) / 16, 1e-12);
    ReverbAlgorithmList tiny(CRect(0, 0, 600, 400), anchor, CRect(0, 0, 600, 400), false, 0, nullptr);
    // At 400 px the share would be 17.4375 px, so rows stay at 22 and the 403 px box is pinned at
    // the top.
    EXPECT_EQ(tiny.getRowHeight(), 22);
    EXPECT_EQ(tiny.getBox().top, 4);
}

TEST(ReverbAlgorithmList, OpensAboveTheBoxNearTheBottomOfTheFrame) {
    const CRect bounds(0, 0, 1000, 800);
    ReverbAlgorithmList list(bounds, CRect(900, 700, 1148, 720), bounds, false, 0, nullptr);
    EXPECT_EQ(list.getRowHeight(), 37.5);
    // The anchor's top is 700, so the box ends 6 px above it; 351 = 8 * 37.5 + 51.
    EXPECT_EQ(list.getBox().bottom, 694);
    EXPECT_EQ(list.getBox().top, 694 - 351);
    // Kept inside the frame on the right.
    EXPECT_EQ(list.getBox().right, 996);
}

TEST(ReverbAlgorithmList, HitTestSkipsTheTitleAndTheOutside) {
    const CRect bounds(0, 0, 1000, 900);
    ReverbAlgorithmList list(bounds, CRect(100, 40, 348, 60), bounds, false, 0, nullptr);
    const CRect box = list.getBox();
    // Items start 45 px below the box top; the title band above them hits nothing.
    EXPECT_EQ(list.itemAt(CPoint(box.left + 10, box.top + 44)), -1);
    EXPECT_EQ(list.itemAt(CPoint(box.left + 10, box.top + 45)), 0);
    EXPECT_EQ(list.itemAt(CPoint(box.left + 10, box.top + 45 + 37.5 * 7 + 1)), 7);
    // Items fill the first column top-down, so the second column's first row is item 8.
    EXPECT_EQ(list.itemAt(CPoint(box.left + 372 + 1, box.top + 45 + 1)), 8);
    EXPECT_EQ(list.itemAt(CPoint(box.right - 1, box.bottom - 1)), 15);
    // The right and bottom edges of the box are outside it.
    EXPECT_EQ(list.itemAt(CPoint(box.right, box.top + 50)), -1);
    EXPECT_EQ(list.itemAt(CPoint(box.left + 10, box.bottom)), -1);
    // The six items of reverb B in one column; nothing below them.
    ReverbAlgorithmList b(bounds, CRect(100, 40, 348, 60), bounds, true, 0, nullptr);
    EXPECT_EQ(b.itemAt(CPoint(b.getBox().left + 5, b.getBox().top + 45 + 37.5 * 5 + 1)), 5);
}

TEST(ReverbAlgorithmList, KeysMoveTheHoverAroundAndChoose) {
    ListRig r(CRect(0, 0, 1000, 900), CRect(100, 40, 348, 60), false, 0);
    // Up from item 0 wraps to the last item, and Down from the last wraps back to 0.
    EXPECT_TRUE(r.frame.key(VirtualKey::Up));
    EXPECT_EQ(r.list->getHover(), 15);
    EXPECT_TRUE(r.frame.key(VirtualKey::Down));
    EXPECT_EQ(r.list->getHover(), 0);
    EXPECT_TRUE(r.frame.key(VirtualKey::Up));
    EXPECT_TRUE(r.frame.key(VirtualKey::Up));
    EXPECT_EQ(r.list->getHover(), 14);
    // Left is not handled, so the key returns false.
    EXPECT_FALSE(r.frame.key(VirtualKey::Left));
    EXPECT_TRUE(r.frame.key(VirtualKey::Return));
    EXPECT_TRUE(r.frame.key(VirtualKey::Escape));
    // Return reports the hovered item and Escape reports -1.
    EXPECT_EQ(r.chosen, (std::vector<int>{14, -1}));

    // Return without moving chooses the current item again; Down from no item goes to the first.
    ListRig again(CRect(0, 0, 1000, 900), CRect(100, 40, 348, 60), true, 3);
    EXPECT_TRUE(again.frame.key(VirtualKey::Return));
    EXPECT_EQ(again.chosen, (std::vector<int>{3}));
    ListRig none(CRect(0, 0, 1000, 900), CRect(100, 40, 348, 60), false, -1);
    EXPECT_TRUE(none.frame.key(VirtualKey::Down));
    EXPECT_EQ(none.list->getHover(), 0);
    ListRig last(CRect(0, 0, 1000, 900), CRect(100, 40, 348, 60), false, 15);
    EXPECT_TRUE(last.frame.key(VirtualKey::Down));
    EXPECT_EQ(last.list->getHover(), 0);
}

TEST(ReverbAlgorithmList, ClicksChooseOrCancel) {
    ListRig r(CRect(0, 0, 1000, 900), CRect(100, 40, 348, 60), false, 0);
    const CRect box = r.list->getBox();
    // Moving over the third row makes item 2 the hover before any click.
    r.frame.move(CPoint(box.left + 20, box.top + 45 + 37.5 * 2 + 5), 0);
    EXPECT_EQ(r.list->getHover(), 2);
    EXPECT_EQ(r.frame.down(CPoint(box.left + 20, box.top + 45 + 37.5 * 2 + 5)),
              kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    // A left click in the title band or outside the box cancels with -1, while a right click is
    // not handled and reports nothing.
    EXPECT_EQ(r.frame.down(CPoint(box.left + 20, box.top + 20)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(r.frame.down(CPoint(900, 850)), kMouseDownEventHandledButDontNeedMovedOrUpEvents);
    EXPECT_EQ(r.frame.down(CPoint(900, 850), kRButton), kMouseEventNotHandled);
    EXPECT_EQ(r.chosen, (std::vector<int>{2, -1, -1}));
    // Without its callback nothing is reported.
    r.list->clearCallback();
    // After clearCallback a click on an item no longer reaches chosen.
    r.frame.down(CPoint(box.left + 20, box.top + 50));
    EXPECT_EQ(r.chosen.size(), 3u);
}

TEST(ReverbAlgorithmList, DrawsTheTitleAndMarksTheCurrentItem) {
    ListRig r(CRect(0, 0, 1000, 900), CRect(100, 40, 348, 60), true, 2);
    auto context = CRecordingDrawContext::create(CPoint(1000, 900));
    r.list->draw(context);
    EXPECT_TRUE(drew(*context, "REVERB B / ALGORITHM"));
    // The current item gets a ">" and its one-based number (index 2 shows 03); the other items
    // start with spaces.
    EXPECT_TRUE(drew(*context, ">  03   Long"));
    EXPECT_TRUE(drew(*context, "   01   Atmospheric"));
    // Glow, box and the current item's highlight in the orange accent of reverb B.
    const auto rects = context->recordsOf(DrawRecord::Rect);
    ASSERT_GE(rects.size(), 5u);
    // These indexes follow the order of the draw: the glow first, the box frame fourth and the
    // highlight fifth, each with a different alpha.
    EXPECT_EQ(rects[0].fillColor, CColor(255, 163, 87, 9));
    EXPECT_EQ(rects[3].frameColor, CColor(255, 163, 87, 170));
    EXPECT_EQ(rects[4].fillColor, CColor(255, 163, 87, 56));
}

}  // namespace
