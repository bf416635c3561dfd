// The editor in a real X11 window: the bundle loaded through the test host, the view attached to
// a parent window of this test, and a host run loop of the test's own (poll on the registered
// descriptors, timers by the clock). Runs under Xvfb.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <set>

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "testhost/render.h"

using namespace Steinberg;
using Kind = testhost::ComponentHandler::Kind;
using Clock = std::chrono::steady_clock;

namespace {

// The host's run loop: descriptors and timers registered by the plug-in, run by poll().
class TestRunLoop : public FObject, public Linux::IRunLoop {
public:
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override {
        if (!handler || fd < 0)
            return kInvalidArgument;
        handlers[handler] = fd;
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override {
        return handlers.erase(handler) ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override {
        if (!handler || ms == 0)
            return kInvalidArgument;
        timers[handler] = {std::chrono::milliseconds(ms), Clock::now() + std::chrono::milliseconds(ms)};
        return kResultTrue;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        return timers.erase(handler) ? kResultTrue : kResultFalse;
    }

    // Runs the loop for a while.
    void run(std::chrono::milliseconds duration) {
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            std::vector<pollfd> fds;
            std::vector<Linux::IEventHandler*> owners;
            for (auto& [h, fd] : handlers) {
                fds.push_back({fd, POLLIN, 0});
                owners.push_back(h);
            }
            auto next = end;
            for (auto& [h, t] : timers)
                next = std::min(next, t.due);
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count();
            ::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(0, wait)));
            for (size_t i = 0; i < fds.size(); ++i)
                if ((fds[i].revents & POLLIN) && handlers.count(owners[i]))
                    owners[i]->onFDIsSet(fds[i].fd);
            const auto now = Clock::now();
            std::vector<Linux::ITimerHandler*> due;
            for (auto& [h, t] : timers)
                if (t.due <= now)
                    due.push_back(h);
            for (auto* h : due) {
                auto it = timers.find(h);
                if (it == timers.end())
                    continue;
                it->second.due = now + it->second.interval;
                h->onTimer();
            }
        }
    }

    size_t handlerCount() const { return handlers.size(); }
    size_t timerCount() const { return timers.size(); }

    OBJ_METHODS(TestRunLoop, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Linux::IRunLoop)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)

private:
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };
    std::map<Linux::IEventHandler*, Linux::FileDescriptor> handlers;
    std::map<Linux::ITimerHandler*, Timer> timers;
};

// The host's window around the view: resizes its parent window and the view at once.
class HostWindow : public FObject, public IPlugFrame {
public:
    HostWindow(Display* display, TestRunLoop* loop) : display(display), loop(loop) {}

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* r) override {
        XResizeWindow(display, parent, static_cast<unsigned>(r->getWidth()), static_cast<unsigned>(r->getHeight()));
        XFlush(display);
        ViewRect copy = *r;
        return view->onSize(&copy) == kResultTrue ? kResultTrue : kResultFalse;
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            loop->addRef();
            *obj = static_cast<Linux::IRunLoop*>(loop);
            return kResultOk;
        }
        QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
        return FObject::queryInterface(iid, obj);
    }
    REFCOUNT_METHODS(FObject)

    Display* display;
    TestRunLoop* loop;
    Window parent = 0;
};

struct WindowSize {
    int width = 0, height = 0;
};

class EditorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = testhost::Module::load(TESSIVANE_BUNDLE); }
    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        plugin = std::make_unique<testhost::PluginInstance>(*module, testhost::findAudioModuleClass(*module));
        loop = Steinberg::owned(new TestRunLoop());
        hostWindow = Steinberg::owned(new HostWindow(display, loop));
    }
    void TearDown() override {
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
        }
        plugin.reset();
        if (hostWindow && hostWindow->parent)
            XDestroyWindow(display, hostWindow->parent);
        if (display)
            XCloseDisplay(display);
    }

    // Creates the view and attaches it to a new parent window of its size, then runs the loop.
    void open(std::chrono::milliseconds settle = std::chrono::milliseconds(150)) {
        view = Steinberg::owned(plugin->controller()->createView("editor"));
        ASSERT_TRUE(view);
        ASSERT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
        view->setFrame(hostWindow);
        ViewRect r;
        ASSERT_EQ(view->getSize(&r), kResultTrue);
        if (!hostWindow->parent) {
            hostWindow->parent =
                XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(r.getWidth()),
                                    static_cast<unsigned>(r.getHeight()), 0, 0, 0);
            XMapWindow(display, hostWindow->parent);
            XSync(display, False);
        }
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(hostWindow->parent), kPlatformTypeX11EmbedWindowID),
                  kResultTrue);
        loop->run(settle);
    }
    Window child() {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display, False);
        XQueryTree(display, hostWindow->parent, &root, &parentOut, &children, &count);
        Window c = count > 0 ? children[0] : 0;
        if (children)
            XFree(children);
        return count == 1 ? c : 0;
    }
    size_t childCount() {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display, False);
        XQueryTree(display, hostWindow->parent, &root, &parentOut, &children, &count);
        if (children)
            XFree(children);
        return count;
    }
    WindowSize sizeOf(Window w) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        return {a.width, a.height};
    }
    // A click at a point of the editor window (window pixels), made by the X server.
    void click(Window w, int x, int y) {
        int rootX = 0, rootY = 0;
        Window unused = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
        XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
        // The host loop runs until the click has been handled (a loaded machine may take a while).
        for (int attempt = 0; attempt < 50 && plugin->handler().callsOf(Kind::EndEdit).empty(); ++attempt)
            loop->run(std::chrono::milliseconds(100));
        loop->run(std::chrono::milliseconds(100));  // anything the click sends after its gesture
    }

    static std::unique_ptr<testhost::Module> module;
    Display* display = nullptr;
    std::unique_ptr<testhost::PluginInstance> plugin;
    IPtr<TestRunLoop> loop;
    IPtr<HostWindow> hostWindow;
    IPtr<IPlugView> view;
};
std::unique_ptr<testhost::Module> EditorWindowTest::module;

TEST_F(EditorWindowTest, TheWindowMapsAtTheEditorsSizeAndDraws) {
    ASSERT_NO_FATAL_FAILURE(open());
    ViewRect r;
    view->getSize(&r);
    EXPECT_EQ(r.getWidth(), 1152);  // zoom 0.75 on the 1920 x 1080 screen
    EXPECT_EQ(r.getHeight(), 828);
    const Window w = child();
    ASSERT_NE(w, 0u);
    const WindowSize s = sizeOf(w);
    EXPECT_EQ(s.width, 1152);
    EXPECT_EQ(s.height, 828);
    EXPECT_GT(loop->handlerCount(), 0u);

    // An expose draws the editor: the window is not one colour.
    // The host loop runs until the drawing shows (a loaded machine may take a while).
    XClearArea(display, w, 0, 0, 0, 0, True);
    XFlush(display);
    std::set<unsigned long> colours;
    for (int attempt = 0; attempt < 50 && colours.size() < 3; ++attempt) {
        loop->run(std::chrono::milliseconds(100));
        XImage* image = XGetImage(display, w, 0, 0, static_cast<unsigned>(s.width), static_cast<unsigned>(s.height),
                                  AllPlanes, ZPixmap);
        ASSERT_NE(image, nullptr);
        colours.clear();
        for (int y = 0; y < s.height && colours.size() < 4; y += 7)
            for (int x = 0; x < s.width && colours.size() < 4; x += 7)
                colours.insert(XGetPixel(image, x, y));
        XDestroyImage(image);
    }
    EXPECT_GE(colours.size(), 3u);
}

TEST_F(EditorWindowTest, AClickOnABoundButtonEditsItsParameter) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    plugin->handler().clear();
    const double before = plugin->controller()->getParamNormalized(1);
    // The session card's "BYPASS" button, at the top of the dashboard: logical (1114..1200,
    // 655..685) at zoom 0.75.
    click(w, static_cast<int>(1157 * 0.75), static_cast<int>(670 * 0.75));
    const auto edits = plugin->handler().callsOf(Kind::PerformEdit);
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(edits[0].id, 1u);
    EXPECT_NE(edits[0].value, before);
    EXPECT_EQ(plugin->handler().callsOf(Kind::BeginEdit).size(), 1u);
    EXPECT_EQ(plugin->handler().callsOf(Kind::EndEdit).size(), 1u);
    EXPECT_TRUE(plugin->handler().violations().empty());
}

TEST_F(EditorWindowTest, AHostResizeEndsAtTheQuantisedSize) {
    ASSERT_NO_FATAL_FAILURE(open());
    ViewRect proposal(0, 0, 1000, 700);
    ASSERT_EQ(view->checkSizeConstraint(&proposal), kResultTrue);
    EXPECT_EQ(proposal.getWidth(), 992);
    EXPECT_EQ(proposal.getHeight(), 694);
    XResizeWindow(display, hostWindow->parent, 992, 694);
    ASSERT_EQ(view->onSize(&proposal), kResultTrue);
    loop->run(std::chrono::milliseconds(100));
    const WindowSize s = sizeOf(child());
    EXPECT_EQ(s.width, 992);
    EXPECT_EQ(s.height, 694);
    ViewRect now;
    view->getSize(&now);
    EXPECT_EQ(now.getWidth(), 992);
    EXPECT_EQ(now.getHeight(), 694);
}

TEST_F(EditorWindowTest, RemovedUnregistersEverythingAndLeavesNoWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(childCount(), 1u);
    ASSERT_EQ(view->removed(), kResultTrue);
    EXPECT_EQ(loop->handlerCount(), 0u);
    EXPECT_EQ(loop->timerCount(), 0u);
    EXPECT_EQ(childCount(), 0u);
    view = nullptr;
}

TEST_F(EditorWindowTest, OpensAndClosesFiftyTimes) {
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(open(std::chrono::milliseconds(20)));
        ASSERT_EQ(childCount(), 1u);
        ASSERT_EQ(view->removed(), kResultTrue);
        view->setFrame(nullptr);
        view = nullptr;
        ASSERT_EQ(loop->handlerCount(), 0u);
        ASSERT_EQ(loop->timerCount(), 0u);
        ASSERT_EQ(childCount(), 0u);
    }
}

TEST_F(EditorWindowTest, AnOpenEditorChangesNoAudio) {
    testhost::Signal input;
    input.sampleRate = 48000;
    input.channels.assign(2, std::vector<float>(24000));
    for (size_t i = 0; i < input.channels[0].size(); ++i)
        input.channels[0][i] = input.channels[1][i] = 0.3f * std::sin(2 * 3.14159265 * 220.0 * i / 48000.0);
    testhost::RenderSettings settings;
    const auto closed = testhost::render(*plugin, input, nullptr, settings);
    ASSERT_NO_FATAL_FAILURE(open());
    settings.afterBlock = [this](testhost::ParameterChanges&, std::int64_t) {
        loop->run(std::chrono::milliseconds(1));
    };
    const auto opened = testhost::render(*plugin, input, nullptr, settings);
    ASSERT_EQ(closed.output.channels.size(), opened.output.channels.size());
    for (size_t c = 0; c < closed.output.channels.size(); ++c)
        EXPECT_EQ(closed.output.channels[c], opened.output.channels[c]);
}

}  // namespace
