// The X11 window under Xvfb: a frame in a child window of a parent window of the test, its
// descriptor and timers on a host run loop of the test's own. What the window draws and shows is
// read back from the server.
#include "ui/hostrunloop.h"
#include "ui/vst3editor.h"

#include "base/source/fobject.h"

#include <gtest/gtest.h>
#include <poll.h>

// Last: Xlib defines macros (None, Status, ...) that other headers use as names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <vector>

using namespace VSTGUI;
using Clock = std::chrono::steady_clock;

namespace {

// The host's run loop: descriptors and timers, run by poll().
class TestLoop : public Steinberg::FObject, public Steinberg::Linux::IRunLoop {
public:
    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override {
        handlers[handler] = fd;
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override {
        return handlers.erase(handler) ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval ms) override {
        timers[handler] = {std::chrono::milliseconds(ms), Clock::now() + std::chrono::milliseconds(ms)};
        return Steinberg::kResultTrue;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override {
        return timers.erase(handler) ? Steinberg::kResultTrue : Steinberg::kResultFalse;
    }

    // Runs until `done` holds (checked after every round) or a second has passed.
    bool runUntil(const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < end) {
            std::vector<pollfd> fds;
            std::vector<Steinberg::Linux::IEventHandler*> owners;
            for (auto& [h, fd] : handlers) {
                fds.push_back({fd, POLLIN, 0});
                owners.push_back(h);
            }
            ::poll(fds.data(), fds.size(), 2);
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) && handlers.count(owners[i]))
                    owners[i]->onFDIsSet(fds[i].fd);
            const auto now = Clock::now();
            std::vector<Steinberg::Linux::ITimerHandler*> due;
            for (auto& [h, t] : timers)
                if (t.due <= now)
                    due.push_back(h);
            for (auto* h : due)
                if (auto it = timers.find(h); it != timers.end()) {
                    it->second.due = now + it->second.interval;
                    h->onTimer();
                }
            if (done())
                return true;
        }
        return false;
    }

    OBJ_METHODS(TestLoop, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Linux::IRunLoop)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    std::map<Steinberg::Linux::IEventHandler*, Steinberg::Linux::FileDescriptor> handlers;
    std::map<Steinberg::Linux::ITimerHandler*, Timer> timers;
};

// Fills what it is asked to draw with the colour of the moment and lists the rectangles.
class Canvas : public CView {
public:
    explicit Canvas(const CRect& r) : CView(r) {}
    void drawRect(CDrawContext* context, const CRect& update) override {
        context->setFillColor(colour);
        context->drawRect(update, kDrawFilled);
        drawn.push_back(update);
    }
    CColor colour{kRedCColor};
    std::vector<CRect> drawn;
};

class X11Window : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        installWindowPlatform();
        loop = Steinberg::owned(new TestLoop());
        lent = HostRunLoop::instance().lend(loop);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        frame = new CFrame(CRect(0, 0, kWidth, kHeight));
        canvas = new Canvas(CRect(0, 0, kWidth, kHeight));
        frame->addView(canvas);
        ASSERT_TRUE(frame->open(reinterpret_cast<void*>(parent), PlatformType::kX11EmbedWindowID));
        ASSERT_TRUE(loop->runUntil([&] { return !canvas->drawn.empty() && colourAt(kWidth / 2, kHeight / 2) == red; }))
            << "the first picture did not show";
        canvas->drawn.clear();
    }
    void TearDown() override {
        if (frame)
            frame->close();
        lent.reset();
        if (parent)
            XDestroyWindow(display, parent);
        if (display)
            XCloseDisplay(display);
    }

    Window child() {
        Window root = 0, up = 0, *children = nullptr;
        unsigned count = 0;
        XQueryTree(display, parent, &root, &up, &children, &count);
        const Window c = count == 1 ? children[0] : 0;
        if (children)
            XFree(children);
        return c;
    }
    // The window's pixel as the server holds it, as 0xRRGGBB (channels of fewer bits widened).
    unsigned long colourAt(int x, int y) {
        XSync(display, False);
        XImage* image = XGetImage(display, child(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return ~0ul;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        unsigned long rgb = 0;
        for (unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask}) {
            unsigned long value = pixel & mask, most = mask;
            while (most && !(most & 1)) {
                value >>= 1;
                most >>= 1;
            }
            rgb = (rgb << 8) | (most ? value * 255 / most : 0);
        }
        XDestroyImage(image);
        return rgb;
    }

    static constexpr int kWidth = 400, kHeight = 300;
    static constexpr unsigned long red = 0xff0000, green = 0x00ff00, blue = 0x0000ff;
    Display* display = nullptr;
    Steinberg::IPtr<TestLoop> loop;
    std::shared_ptr<void> lent;
    Window parent = 0;
    CFrame* frame = nullptr;
    Canvas* canvas = nullptr;
};

// A view that shows nothing and has a tooltip.
struct Tip : CView {
    Tip(const CRect& r, const char* text) : CView(r) { setTooltipText(text); }
};

// While it lives, X errors are not fatal: a tooltip window may go between two requests of the
// test's that name it (the frame's own connection destroys it).
class IgnoredXErrors {
public:
    explicit IgnoredXErrors(Display* d) : display(d), previous(XSetErrorHandler(&ignore)) {}
    ~IgnoredXErrors() {
        XSync(display, False);
        XSetErrorHandler(previous);
    }

private:
    static int ignore(Display*, XErrorEvent*) { return 0; }
    Display* display;
    XErrorHandler previous;
};

// The tooltip window the frame shows (an override-redirect child of the root), or 0.
Window shownTooltip(Display* display, Window besides) {
    IgnoredXErrors ignored(display);
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count);
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes a{};
        if (children[i] != besides && XGetWindowAttributes(display, children[i], &a) && a.override_redirect &&
            a.map_state == IsViewable)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

// The rows and columns of a window that hold text pixels (every channel below 0x40: the
// tooltip's black text, not its grey frame or pale box); an empty rectangle for none.
XRectangle inkBounds(Display* display, Window w) {
    IgnoredXErrors ignored(display);
    XWindowAttributes a{};
    if (!XGetWindowAttributes(display, w, &a))
        return {};
    XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                              AllPlanes, ZPixmap);
    if (!image)
        return {};
    int left = a.width, top = a.height, right = 0, bottom = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            bool dark = true;
            for (unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask}) {
                unsigned long most = mask, value = pixel & mask;
                while (most && !(most & 1)) {
                    most >>= 1;
                    value >>= 1;
                }
                dark = dark && most && value * 255 / most < 0x40;
            }
            if (dark) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
        }
    XDestroyImage(image);
    if (right <= left)
        return {};
    return {static_cast<short>(left), static_cast<short>(top), static_cast<unsigned short>(right - left),
            static_cast<unsigned short>(bottom - top)};
}

// The first tooltip after the window opens and each later one draw their text, with no other
// event and no drawing of the frame after them. The host's loop wakes the window only when its
// connection's descriptor is readable; the tooltip's first drawing makes the connection wait
// for replies, and an event read meanwhile must still be handled.
TEST_F(X11Window, EveryTooltipShowsItsTextFromTheFirstOnWithNothingElseHappening) {
    frame->addView(new Tip(CRect(20, 20, 140, 60), "The first tooltip"));
    frame->addView(new Tip(CRect(20, 120, 140, 160), "And the next one"));
    frame->enableTooltips(true, 60);
    loop->runUntil([&] { return canvas->drawn.size() >= 2; });  // under the views just added
    canvas->drawn.clear();
    for (auto [x, y] : {std::pair{60, 40}, std::pair{60, 140}, std::pair{70, 30}}) {
        SCOPED_TRACE(y);
        XWarpPointer(display, 0, child(), 0, 0, 0, 0, x, y);
        XSync(display, False);
        Window tip = 0;
        ASSERT_TRUE(loop->runUntil([&] { return (tip = shownTooltip(display, parent)) != 0; })) << "a tooltip shows";
        XRectangle ink{};
        EXPECT_TRUE(loop->runUntil([&] {
            XSync(display, False);
            ink = inkBounds(display, tip);
            return ink.width > 20 && ink.height >= 6;
        })) << "its text is drawn";
        EXPECT_TRUE(canvas->drawn.empty()) << "the frame drew nothing meanwhile";
        XWarpPointer(display, 0, child(), 0, 0, 0, 0, 300, 250);  // off both views: the tooltip goes
        XSync(display, False);
        ASSERT_TRUE(loop->runUntil([&] { return shownTooltip(display, parent) == 0; }));
    }
}

// At the host's content scale 2 (a high-density screen) a tooltip is twice as tall and its text
// twice as large as at scale 1.
TEST_F(X11Window, ATooltipFollowsTheHostsContentScale) {
    frame->addView(new Tip(CRect(20, 20, 140, 60), "Save the current preset"));
    frame->enableTooltips(true, 60);
    struct Shown {
        int width = 0, height = 0;
        XRectangle ink{};
    };
    const auto show = [&](double scale) {
        Shown shown;
        frame->setContentScale(scale);
        XWarpPointer(display, 0, child(), 0, 0, 0, 0, 60, 40);
        XSync(display, False);
        Window tip = 0;
        EXPECT_TRUE(loop->runUntil([&] {
            XSync(display, False);
            tip = shownTooltip(display, parent);
            return tip && (shown.ink = inkBounds(display, tip)).width > 0;
        })) << "a tooltip shows its text at scale "
            << scale;
        XWindowAttributes a{};
        if (tip && XGetWindowAttributes(display, tip, &a)) {
            shown.width = a.width;
            shown.height = a.height;
        }
        XWarpPointer(display, 0, child(), 0, 0, 0, 0, 300, 250);
        XSync(display, False);
        EXPECT_TRUE(loop->runUntil([&] { return shownTooltip(display, parent) == 0; }));
        return shown;
    };
    const Shown one = show(1), two = show(2);
    EXPECT_EQ(two.height, 2 * one.height);
    EXPECT_NEAR(two.width, 2 * one.width, 2);
    EXPECT_NEAR(two.ink.height, 2 * one.ink.height, 2);
    EXPECT_NEAR(two.ink.width, 2 * one.ink.width, 4);
    EXPECT_GE(one.ink.height, 7) << "the text shows at scale 1";
}

// On the screen's edge a tooltip is moved to stay on it: left at the right edge, above its view
// at the bottom, never over the pointer.
TEST_F(X11Window, ATooltipStaysOnTheScreenAtItsEdges) {
    // The window in the screen's bottom-right corner.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    XMoveWindow(display, parent, screenWidth - kWidth, screenHeight - kHeight);
    XSync(display, False);
    const char* text = "Fewer moving parts in every display of the editor";
    struct Case {
        CRect view;
        CPoint pointer;
    } cases[] = {
        {CRect(300, 10, 396, 40), CPoint(350, 25)},     // at the right edge
        {CRect(10, 270, 100, 298), CPoint(50, 290)},    // at the bottom edge
        {CRect(300, 270, 396, 298), CPoint(390, 297)},  // in the corner
    };
    frame->enableTooltips(true, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.view.left + c.view.top);
        auto* tip = new Tip(c.view, text);
        frame->addView(tip);
        XWarpPointer(display, 0, child(), 0, 0, 0, 0, static_cast<int>(c.pointer.x), static_cast<int>(c.pointer.y));
        XSync(display, False);
        Window w = 0;
        ASSERT_TRUE(loop->runUntil([&] { return (w = shownTooltip(display, parent)) != 0; }));
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(display, w, &a));
        EXPECT_GT(a.width, 200) << "the whole text";
        EXPECT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= screenWidth && a.y + a.height <= screenHeight)
            << a.x << "," << a.y << " " << a.width << "x" << a.height;
        const int pointerX = screenWidth - kWidth + static_cast<int>(c.pointer.x);
        const int pointerY = screenHeight - kHeight + static_cast<int>(c.pointer.y);
        EXPECT_FALSE(pointerX >= a.x && pointerX < a.x + a.width && pointerY >= a.y && pointerY < a.y + a.height)
            << "over the pointer";
        XWarpPointer(display, 0, child(), 0, 0, 0, 0, 200, 150);
        XSync(display, False);
        ASSERT_TRUE(loop->runUntil([&] { return shownTooltip(display, parent) == 0; }));
        frame->removeView(tip);
    }
}

TEST_F(X11Window, TwoChangesFarApartDrawAndShowTwoSmallRectanglesNotTheirUnion) {
    // Paint the window blue behind the frame's back: whatever the frame shows again turns its
    // colour back to what the frame holds.
    GC gc = XCreateGC(display, child(), 0, nullptr);
    XSetForeground(display, gc, DefaultVisual(display, DefaultScreen(display))->blue_mask);
    XFillRectangle(display, child(), gc, 0, 0, kWidth, kHeight);
    XFreeGC(display, gc);
    ASSERT_EQ(colourAt(200, 150), blue);

    canvas->colour = kGreenCColor;
    const CRect a(10, 10, 30, 30), b(360, 250, 390, 280);
    canvas->invalidRect(a);
    canvas->invalidRect(b);
    ASSERT_TRUE(loop->runUntil([&] { return colourAt(20, 20) == green && colourAt(375, 265) == green; }));
    EXPECT_EQ(canvas->drawn, (std::vector<CRect>{a, b}));
    // Between them, and just outside each, the window shows what was there.
    for (auto [x, y] :
         {std::pair{200, 150}, std::pair{31, 20}, std::pair{20, 31}, std::pair{359, 265}, std::pair{375, 249}})
        EXPECT_EQ(colourAt(x, y), blue) << x << ", " << y;
    for (auto [x, y] : {std::pair{10, 10}, std::pair{29, 29}, std::pair{360, 250}, std::pair{389, 279}})
        EXPECT_EQ(colourAt(x, y), green) << x << ", " << y;
}

TEST_F(X11Window, AnExposedAreaShowsTheKeptPictureWithoutDrawingTheViews) {
    XClearArea(display, child(), 50, 40, 100, 80, True);  // black, then an expose
    XSync(display, False);
    ASSERT_TRUE(loop->runUntil([&] { return colourAt(100, 80) == red; }));
    EXPECT_TRUE(canvas->drawn.empty());
}

// An event that the window's connection read while the window waited for a reply (here to its
// question for the pointer's position) is handled without a further event to wake the window:
// the host's loop calls the window only when its descriptor is readable, and it no longer is.
TEST_F(X11Window, AnEventReadWhileTheWindowWaitedForAReplyIsHandledWithoutAnotherEvent) {
    XClearArea(display, child(), 50, 40, 100, 80, True);  // black, then an expose
    XSync(display, False);                                // the expose is on its way
    CPoint where;
    ASSERT_TRUE(frame->getPlatformFrame()->getCurrentMousePosition(where));
    EXPECT_TRUE(loop->runUntil([&] { return colourAt(100, 80) == red; }));
    EXPECT_TRUE(canvas->drawn.empty());
}

}  // namespace
