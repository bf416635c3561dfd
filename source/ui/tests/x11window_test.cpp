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

}  // namespace
