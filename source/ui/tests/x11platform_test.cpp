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
