// The X11 platform's choice of monitor for a window (the window itself is tested under Xvfb in
// x11window_test.cpp, and through the bundle in tests/editor).
#include "ui/x11platform.h"

#include <gtest/gtest.h>

using namespace VSTGUI;

TEST(X11Monitor, TheMonitorHoldingMostOfTheWindowIsChosenElseThePrimary) {
    const CRect monitors[] = {CRect(0, 0, 1920, 1080), CRect(1920, 0, 4480, 1440)};
    struct Case {
        CRect window;
        int primary, chosen;
    } cases[] = {
        {CRect(100, 100, 900, 700), 1, 0},    // inside the first
        {CRect(1700, 100, 2500, 700), 0, 1},  // more of it on the second
        {CRect(5000, 100, 5800, 700), 1, 1},  // on none: the primary
        {CRect(), 1, 1},                      // no window yet: the primary
        {CRect(), -1, 0},                     // no primary: the first
    };
    for (const Case& c : cases)
        EXPECT_EQ(X11::monitorForWindow(c.window, monitors, 2, c.primary), c.chosen);
    EXPECT_EQ(X11::monitorForWindow(CRect(0, 0, 10, 10), monitors, 0, 0), -1);
}

// A tooltip stays on the monitor the pointer is on and never covers the pointer: below its
// control at the control's left edge where there is room, above it at the bottom, shifted left
// at the right edge, beside the pointer for a control as tall as the monitor.
TEST(X11Tooltip, ItLiesInsideThePointersMonitorAndNeverOverThePointer) {
    const CRect single(0, 0, 1920, 1080), left(0, 0, 1920, 1080), right(1920, 0, 3840, 1080);
    struct Case {
        const char* where;
        CRect monitor, control;
        CPoint pointer;
        double scale;
        CPoint expected;  // the top-left corner; (-1, -1): anywhere that holds the rules
    } cases[] = {
        {"middle", single, CRect(800, 500, 880, 530), CPoint(840, 515), 1, CPoint(800, 534)},
        {"middle, scale 2", single, CRect(800, 500, 880, 560), CPoint(840, 515), 2, CPoint(800, 568)},
        {"top-left corner", single, CRect(0, 0, 40, 20), CPoint(10, 10), 1, CPoint(0, 24)},
        {"top edge", single, CRect(900, 0, 980, 30), CPoint(950, 5), 1, CPoint(900, 34)},
        {"top-right corner", single, CRect(1880, 0, 1920, 20), CPoint(1900, 10), 1, CPoint(1680, 24)},
        {"right edge", single, CRect(1860, 500, 1915, 530), CPoint(1880, 515), 1, CPoint(1680, 534)},
        {"bottom-right corner", single, CRect(1860, 1050, 1918, 1078), CPoint(1900, 1070), 1, CPoint(1680, 1025)},
        {"bottom edge", single, CRect(800, 1050, 880, 1080), CPoint(850, 1079), 1, CPoint(800, 1025)},
        {"bottom-left corner", single, CRect(0, 1060, 30, 1080), CPoint(5, 1075), 1, CPoint(0, 1035)},
        {"left edge, the control partly off", single, CRect(-30, 500, 20, 530), CPoint(5, 515), 1, CPoint(0, 534)},
        {"right edge, scale 2", single, CRect(1700, 1000, 1900, 1060), CPoint(1800, 1030), 2, CPoint(1440, 950)},
        {"a control as tall as the monitor", single, CRect(100, 0, 600, 1080), CPoint(300, 540), 1, CPoint(-1, -1)},
        {"as tall, the pointer at the bottom", single, CRect(100, 0, 600, 1080), CPoint(300, 1078), 1, CPoint(-1, -1)},
        {"as tall, the pointer at the top", single, CRect(100, 0, 600, 1080), CPoint(300, 1), 2, CPoint(-1, -1)},
        {"left monitor at the seam", left, CRect(1880, 500, 1918, 530), CPoint(1900, 515), 1, CPoint(1680, 534)},
        {"right monitor at the seam", right, CRect(1921, 500, 1960, 530), CPoint(1930, 515), 1, CPoint(1921, 534)},
        {"right monitor, control from the left one", right, CRect(1800, 500, 1990, 530), CPoint(1950, 515), 1,
         CPoint(1920, 534)},
        {"right monitor, right edge", right, CRect(3800, 500, 3838, 530), CPoint(3820, 515), 1, CPoint(3600, 534)},
        {"right monitor, bottom-right corner", right, CRect(3800, 1050, 3840, 1080), CPoint(3820, 1060), 1,
         CPoint(3600, 1025)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        const CPoint size(240 * c.scale, 21 * c.scale);
        const CRect r = X11::placeTooltip(c.control, size, c.pointer, c.monitor, c.scale);
        EXPECT_EQ(r.getWidth(), size.x);
        EXPECT_EQ(r.getHeight(), size.y);
        EXPECT_TRUE(r.left >= c.monitor.left && r.top >= c.monitor.top && r.right <= c.monitor.right &&
                    r.bottom <= c.monitor.bottom)
            << r.left << "," << r.top << " - " << r.right << "," << r.bottom;
        EXPECT_FALSE(c.pointer.x >= r.left && c.pointer.x < r.right && c.pointer.y >= r.top && c.pointer.y < r.bottom)
            << "over the pointer at " << r.left << "," << r.top;
        if (c.expected.x >= 0) {
            EXPECT_EQ(r.getTopLeft(), c.expected);
        }
    }
}

TEST(X11Tooltip, OneWiderThanTheMonitorIsCutToIt) {
    const CRect r =
        X11::placeTooltip(CRect(100, 100, 140, 120), CPoint(900, 21), CPoint(110, 110), CRect(0, 0, 640, 480), 1);
    EXPECT_EQ(r, CRect(0, 124, 640, 145));
}
