// The editor's partial redraws in a real X11 window equal a whole redraw, pixel for pixel, at
// every zoom. The real editor description opens in the X11 window of the UI layer (linked into
// this test, so that the displays' clock can be held still), with a host run loop and parent
// window of the tests' own (X11Host.h), under Xvfb. The demo voice's telemetry, recorded once
// through the bundle's processor, moves the displays while the X server clicks, drags, hovers
// and types, and while the host's run loop stalls; then the clock and the telemetry stop, what
// the window shows is read back, the whole frame is invalidated and drawn again through the same
// window and back buffer (after the stalls with nothing kept between draws, so that what the
// displays keep must be what they would draw anew), and the two pictures are compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "displays/DetectorGateMeterView.h"
#include "displays/FamilyKorvanelView.h"
#include "displays/GraphicEqView.h"
#include "editor/DashboardSplitView.h"
#include "editor/WorkspaceState.h"
#include "frame/Controller.h"
#include "pluginterfaces/gui/iplugview.h"
#include "testhost/bytestream.h"
#include "testhost/componenthandler.h"
#include "testhost/hostapplication.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "testhost/render.h"
#include "tools/demo_voice.h"
#include "tools/telemetry_csv.h"
#include "ui/controls.h"
#include "ui/platform.h"
#include "ui/vst3editor.h"

// After the UI layer's headers: X11's macros (KeyPress, None, ...) would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "X11Host.h"

using namespace Steinberg;
using Clock = std::chrono::steady_clock;
namespace vz = morvaskelde::vudozizudiru;
namespace gui = morvaskelde::vudozizudiru::gui;
using tessivane::tools::TelemetryValue;
using tessivane_test::HostLoop;
using tessivane_test::HostWindow;

namespace {

// The telemetry of the demo voice: every output parameter value the bundle's processor sends
// while the voice plays, at the time a host receives it.
const std::vector<TelemetryValue>& demoTelemetry() {
    static const std::vector<TelemetryValue> values = [] {
        auto module = testhost::Module::load(TESSIVANE_BUNDLE);
        return tessivane::tools::recordDemoVoiceTelemetry(*module);
    }();
    return values;
}

// What a window shows, read back from the X server (0x00RRGGBB a pixel).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + x]; }
};

// How two pictures differ: the pixels with a channel more than `tolerance` apart, the largest
// difference and the rectangle around them.
struct Difference {
    size_t pixels = 0;
    int largest = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::string> samples;
};

Difference compare(const Picture& a, const Picture& b, int tolerance) {
    Difference d;
    d.left = a.width;
    d.top = a.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const uint32_t p = a.at(x, y), q = b.at(x, y);
            int most = 0;
            for (int shift : {16, 8, 0})
                most = std::max(
                    most, std::abs(static_cast<int>((p >> shift) & 0xff) - static_cast<int>((q >> shift) & 0xff)));
            d.largest = std::max(d.largest, most);
            if (most <= tolerance)
                continue;
            ++d.pixels;
            d.left = std::min(d.left, x);
            d.top = std::min(d.top, y);
            d.right = std::max(d.right, x + 1);
            d.bottom = std::max(d.bottom, y + 1);
            if (d.samples.size() < 12) {
                std::ostringstream s;
                s << "(" << x << "," << y << ") shown " << std::hex << p << " whole " << q;
                d.samples.push_back(s.str());
            }
        }
    return d;
}

// Writes a picture as a binary PPM (for a look at a failure).
void writePpm(const Picture& picture, const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", picture.width, picture.height);
    for (uint32_t p : picture.pixels) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                      static_cast<unsigned char>(p)};
        std::fwrite(rgb, 1, 3, f);
    }
    std::fclose(f);
}

// The host around one editor: the in-process controller, the editor view attached to a parent
// window of the test's own, the host run loop, the displays' clock and the telemetry replay.
class EditorRedraw : public ::testing::TestWithParam<double> {
public:
    static void SetUpTestSuite() { demoTelemetry(); }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        VSTGUI::setMonotonicClock([this] { return clockNanos; });
        ASSERT_EQ(controller->initialize(static_cast<Vst::IHostApplication*>(host.get())), kResultOk);
        controller->setComponentHandler(handler);
        controller->resourceFolder = TESSIVANE_RESOURCES;
        // The host restores a state that holds the zoom.
        IPtr<testhost::ByteStream> saved = Steinberg::owned(new testhost::ByteStream());
        ASSERT_EQ(controller->getState(saved), kResultOk);
        IPtr<testhost::ByteStream> zoomed =
            Steinberg::owned(new testhost::ByteStream(gui::controllerStateWithZoom(saved->bytes(), GetParam())));
        ASSERT_EQ(controller->setState(zoomed), kResultOk);

        loop = Steinberg::owned(new HostLoop());
        hostWindow = Steinberg::owned(new HostWindow(display, loop));
        view = Steinberg::owned(controller->createView("editor"));
        ASSERT_TRUE(view);
        view->setFrame(hostWindow);
        ViewRect r;
        ASSERT_EQ(view->getSize(&r), kResultTrue);
        hostWindow->parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(r.getWidth()),
                                static_cast<unsigned>(r.getHeight()), 0, 0, 0);
        XMapWindow(display, hostWindow->parent);
        XSync(display, False);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(hostWindow->parent), kPlatformTypeX11EmbedWindowID),
                  kResultTrue);
        auto* editor = dynamic_cast<VSTGUI::VST3Editor*>(view.get());
        ASSERT_NE(editor, nullptr);
        frame = editor->getFrame();
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(frame->getZoom(), GetParam(), 1.0 / 48);
        frame->setInvalidationObserver([this](VSTGUI::CView* v, const VSTGUI::CRect&) { askers.insert(v); });
        window = childWindow();
        ASSERT_NE(window, 0u);
        leaveTheWindow();
        run(std::chrono::milliseconds(200));
    }
    void TearDown() override {
        if (frame)
            frame->setInvalidationObserver({});
        if (view) {
            view->removed();
            view->setFrame(nullptr);
            view = nullptr;
        }
        controller->setComponentHandler(nullptr);
        controller->terminate();
        if (hostWindow && hostWindow->parent)
            XDestroyWindow(display, hostWindow->parent);
        if (display)
            XCloseDisplay(display);
        VSTGUI::setMonotonicClock({});
    }

    Window childWindow() {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display, False);
        XQueryTree(display, hostWindow->parent, &root, &parentOut, &children, &count);
        const Window c = count == 1 ? children[0] : 0;
        if (children)
            XFree(children);
        return c;
    }

    //---- time and telemetry
    // Runs the host loop for a while. While the voice plays, the displays' clock follows the
    // loop's and the telemetry arrives at its recorded pace (in a loop); otherwise both stand.
    void run(std::chrono::milliseconds duration) {
        const auto& telemetry = demoTelemetry();
        const double length = telemetry.back().time + 0.05;
        loop->runUntil(
            Clock::now() + duration, [] { return Clock::now() + std::chrono::milliseconds(5); },
            [&] {
                if (!playing)
                    return;
                const auto now = Clock::now();
                clockNanos +=
                    static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTick).count());
                lastTick = now;
                const double t = static_cast<double>(clockNanos - voiceStart) * 1e-9;
                while (static_cast<double>(pass) * length + telemetry[next].time <= t) {
                    controller->setParamNormalized(telemetry[next].id, telemetry[next].value);
                    if (++next == telemetry.size()) {
                        next = 0;
                        ++pass;
                    }
                }
            });
    }
    void play(bool on) {
        if (on && !playing) {
            lastTick = Clock::now();
            if (!started) {
                voiceStart = clockNanos;
                started = true;
            }
        }
        playing = on;
    }
    // Lets the window draw and show what is invalid without letting time pass for the timers
    // (no view changes until the next run).
    void drawPending() { loop->serveDescriptors(); }

    //---- the pointer and the keyboard, through the X server
    void moveTo(const VSTGUI::CPoint& p) {
        int rootX = 0, rootY = 0;
        Window unused = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), static_cast<int>(p.x), static_cast<int>(p.y),
                              &rootX, &rootY, &unused);
        XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
        XSync(display, False);
        run(std::chrono::milliseconds(40));
    }
    void press(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, 0);
        XSync(display, False);
        run(std::chrono::milliseconds(40));
    }
    void click(const VSTGUI::CPoint& p) {
        moveTo(p);
        press(true);
        press(false);
    }
    void drag(const VSTGUI::CPoint& from, const VSTGUI::CPoint& to) {
        moveTo(from);
        press(true);
        for (int i = 1; i <= 6; ++i)
            moveTo(VSTGUI::CPoint(from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6));
        press(false);
    }
    void pressKey(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(display, sym);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
        run(std::chrono::milliseconds(60));
    }
    // The pointer off the editor, onto the screen beside it (no hover, no tooltip).
    void leaveTheWindow() {
        XTestFakeMotionEvent(display, -1, DisplayWidth(display, DefaultScreen(display)) - 2,
                             DisplayHeight(display, DefaultScreen(display)) - 2, 0);
        XSync(display, False);
        run(std::chrono::milliseconds(40));
    }

    //---- views
    // The first visible view (depth first, in drawing order) that `match` accepts and whose
    // visible part lies in the window.
    VSTGUI::CView* find(const std::function<bool(VSTGUI::CView*)>& match) {
        VSTGUI::CView* found = nullptr;
        std::function<void(VSTGUI::CViewContainer*)> walk = [&](VSTGUI::CViewContainer* c) {
            for (uint32_t i = 0; i < c->getNbViews() && !found; ++i) {
                VSTGUI::CView* v = c->getView(i);
                if (!v->isVisible())
                    continue;
                if (match(v)) {
                    const VSTGUI::CRect r = windowRect(v);
                    if (!r.isEmpty() && r.left >= 0 && r.top >= 0 && r.right <= frame->getWidth() &&
                        r.bottom <= frame->getHeight()) {
                        found = v;
                        return;
                    }
                }
                if (auto* inner = v->asViewContainer())
                    walk(inner);
            }
        };
        walk(frame);
        return found;
    }
    VSTGUI::CView* control(int32_t tag) {
        return find([tag](VSTGUI::CView* v) {
            auto* c = dynamic_cast<VSTGUI::CControl*>(v);
            return c && c->getTag() == tag;
        });
    }
    VSTGUI::CView* button(const char* title) {
        return find([title](VSTGUI::CView* v) {
            auto* b = dynamic_cast<VSTGUI::CTextButton*>(v);
            return b && b->getTitle() == title;
        });
    }
    // The part of a view that its scroll views and containers leave visible, in window pixels.
    VSTGUI::CRect windowRect(VSTGUI::CView* v) {
        const VSTGUI::CRect visible = v->getVisibleViewSize();
        VSTGUI::CPoint a = visible.getTopLeft(), b = visible.getBottomRight();
        if (auto* parent = v->getParentView()) {
            parent->localToFrame(a);
            parent->localToFrame(b);
        }
        VSTGUI::CRect r(a.x, a.y, b.x, b.y);
        frame->getTransform().transform(r);
        return r;
    }
    VSTGUI::CPoint centreOf(VSTGUI::CView* v) { return windowRect(v).getCenter(); }

    //---- what the user does while the voice plays; each step checks that it took effect
    // Runs the host loop until `done` holds, for at most a few seconds (a loaded machine may take
    // a while to deliver the X server's events); whether it holds.
    bool runUntil(const std::function<bool()>& done) {
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!done() && Clock::now() < end)
            run(std::chrono::milliseconds(20));
        return done();
    }
    template <class View>
    static bool isA(VSTGUI::CView* v) {
        return dynamic_cast<View*>(v) != nullptr;
    }

    void voicePlays() {
        VSTGUI::CView* grid = find(isA<vz::FamilyKorvanelView>);
        ASSERT_NE(grid, nullptr);
        run(std::chrono::milliseconds(800));
        EXPECT_TRUE(askers.count(grid)) << "the pitch grid moves";
    }
    void hoverOnAndOff() {
        VSTGUI::CView* randomise = control(17004);
        ASSERT_NE(randomise, nullptr);
        const VSTGUI::CRect r = windowRect(randomise);
        moveTo(r.getCenter());
        EXPECT_TRUE(runUntil([&] { return askers.count(randomise) > 0; })) << "the button lights up";
        run(std::chrono::milliseconds(100));
        moveTo(VSTGUI::CPoint(r.left - 6, r.getCenter().y));
        run(std::chrono::milliseconds(150));
    }
    void historyButtons() {
        // 10, 30 and 5 seconds of history: the window glides to each.
        for (int32_t mode : {1, 2, 0}) {
            VSTGUI::CView* b = control(15300 + mode);
            ASSERT_NE(b, nullptr) << mode;
            click(centreOf(b));
            EXPECT_TRUE(runUntil([&] { return controller->workspace.historyMode == mode; })) << mode;
            run(std::chrono::milliseconds(150));
        }
    }
    // The host's run loop held (a session loading, a plug-in scan, a slow redraw of the host's
    // own): no timer fires and no event is read while the voice sings on, so that the next run
    // catches the displays' clock up and delivers the telemetry of the stall in one burst.
    void holdTheLoop(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }
    // Seconds the voice has sung, on the displays' clock.
    double voiceSeconds() const { return static_cast<double>(clockNanos - voiceStart) * 1e-9; }
    void runUntilVoiceSeconds(double seconds) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (voiceSeconds() < seconds && Clock::now() < end)
            run(std::chrono::milliseconds(1));
    }
    // Runs the host loop until the pitch grid's newest entry is a new pitch half a semitone or
    // more from the one before: the voice glides from one note to the next.
    void runUntilTheVoiceGlides() {
        auto* grid = dynamic_cast<vz::FamilyKorvanelView*>(find(isA<vz::FamilyKorvanelView>));
        ASSERT_NE(grid, nullptr);
        const gui::PitchGridModel& model = grid->state().model;
        const auto glides = [&] {
            if (model.count() < 2)
                return false;
            const gui::PitchHistoryEntry& before = model.entryAt(model.count() - 2);
            const gui::PitchHistoryEntry& now = model.latestEntry();
            const double step = std::abs(now.inputPitch - before.inputPitch);
            return before.hasInput && now.hasInput && !now.held && step >= 0.5 && step < 3.5;
        };
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!glides() && Clock::now() < end)
            run(std::chrono::milliseconds(1));
        ASSERT_TRUE(glides()) << "the voice glides";
    }
    // The host stalls while the voice plays: 0.7 s, then 1.5 s as the voice glides to a note
    // (breaks in the trace); a pitch history button is clicked, and the host stalls for 0.9 s
    // more. The picture is compared once the segment before the 1.5 s break has aged past the
    // span of the trace's motion layers while the voice after the break still moves: 3.75 s after
    // the stall began.
    void stallsAroundAHistoryClick(int32_t mode) {
        holdTheLoop(std::chrono::milliseconds(700));
        run(std::chrono::milliseconds(500));
        ASSERT_NO_FATAL_FAILURE(runUntilTheVoiceGlides());
        const double stalled = voiceSeconds();
        holdTheLoop(std::chrono::milliseconds(1500));
        run(std::chrono::milliseconds(300));
        VSTGUI::CView* b = control(15300 + mode);
        ASSERT_NE(b, nullptr) << mode;
        click(centreOf(b));
        EXPECT_TRUE(runUntil([&] { return controller->workspace.historyMode == mode; })) << mode;
        holdTheLoop(std::chrono::milliseconds(900));
        runUntilVoiceSeconds(stalled + 3.75);
    }
    void stallsAndThe30SButton() { stallsAroundAHistoryClick(2); }
    void stallsAndThe10SButton() { stallsAroundAHistoryClick(1); }
    void saveAsThenEscape() {
        VSTGUI::CView* saveAs = button("SAVE AS...");
        ASSERT_NE(saveAs, nullptr);
        click(centreOf(saveAs));
        ASSERT_TRUE(runUntil([&] { return isA<VSTGUI::CTextEdit>(frame->getFocusView()); }))
            << "the name field is edited";
        run(std::chrono::milliseconds(100));
        pressKey(XK_Escape);
        EXPECT_TRUE(runUntil([&] { return frame->getFocusView() == nullptr; })) << "Escape ends the editing";
        run(std::chrono::milliseconds(100));
    }
    // A name longer than the name field typed (the text scrolls, the caret follows), then a click
    // inside it (the caret moves there): each shown as a whole redraw shows it; Escape ends it.
    void typeALongNameAndClickInIt() {
        // The bar still names (Escape ended the editing, not the naming): a click on the field
        // opens it again.
        VSTGUI::CView* nameField = find(isA<VSTGUI::CTextEdit>);
        ASSERT_NE(nameField, nullptr);
        click(centreOf(nameField));
        ASSERT_TRUE(runUntil([&] { return isA<VSTGUI::CTextEdit>(frame->getFocusView()); }))
            << "the name field is edited";
        auto* field = static_cast<VSTGUI::CTextEdit*>(frame->getFocusView());
        const std::string name =
            "lead vocal warm take lead vocal warm take lead vocal warm take lead vocal warm take harmony";
        for (char c : name)
            pressKey(c == ' ' ? XK_space : static_cast<KeySym>(c));
        const auto edited = [&] { return field->isTextEditing() ? field->getPlatformTextEdit()->getText() : ""; };
        ASSERT_TRUE(runUntil([&] { return edited() == name; })) << edited();
        ASSERT_GT(field->getTextScroll(), 0) << "the name is wider than the field";
        ASSERT_NO_FATAL_FAILURE(expectWholeRedrawShown("a long name typed"));
        const VSTGUI::CRect r = windowRect(field);
        click(VSTGUI::CPoint(r.left + r.getWidth() / 3, r.getCenter().y));
        EXPECT_TRUE(runUntil([&] { return field->isTextEditing() && field->getSelection().caret < name.size(); }))
            << "the click places the caret";
        ASSERT_NO_FATAL_FAILURE(expectWholeRedrawShown("a click in the typed name"));
        pressKey(XK_Escape);
        EXPECT_TRUE(runUntil([&] { return frame->getFocusView() == nullptr; })) << "Escape ends the editing";
        run(std::chrono::milliseconds(100));
    }
    void knobDrag() {
        VSTGUI::CView* knob = control(22);
        ASSERT_NE(knob, nullptr);
        const double before = controller->getParamNormalized(22);
        const VSTGUI::CPoint c = centreOf(knob);
        drag(c, VSTGUI::CPoint(c.x, c.y + 40));  // the depth is at its top: down
        EXPECT_TRUE(runUntil([&] { return controller->getParamNormalized(22) < before; }));
        run(std::chrono::milliseconds(100));
    }
    void splitDrag() {
        auto* split = dynamic_cast<vz::DashboardSplitView*>(find(isA<vz::DashboardSplitView>));
        ASSERT_NE(split, nullptr);
        const double before = split->splitPosition();
        const VSTGUI::CRect r = windowRect(split);
        const VSTGUI::CPoint from(r.left + r.getWidth() * 0.7, r.getCenter().y);
        const VSTGUI::CPoint to(from.x, from.y + 37);
        drag(from, to);
        EXPECT_TRUE(runUntil([&] { return split->splitPosition() > before; }));
        run(std::chrono::milliseconds(150));
        drag(to, VSTGUI::CPoint(from.x, from.y + 11));
        run(std::chrono::milliseconds(150));
    }
    void gateMeterTicks() { showModuleCard("IN-OUT", isA<vz::DetectorGateMeterView>); }
    void equaliserMoves() { showModuleCard("GRAPHIC EQ", isA<vz::GraphicEqView>); }
    // Clicks a module's button in the strip, then lets the voice play while its card's display
    // is on screen, until the display asked for redraws.
    void showModuleCard(const char* module, bool (*isDisplay)(VSTGUI::CView*)) {
        VSTGUI::CView* strip = button(module);
        ASSERT_NE(strip, nullptr) << module;
        click(centreOf(strip));
        VSTGUI::CView* shownDisplay = nullptr;
        ASSERT_TRUE(runUntil([&] { return (shownDisplay = find(isDisplay)) != nullptr; }))
            << "the card of " << module << " shows its display";
        askers.clear();
        EXPECT_TRUE(runUntil([&] { return askers.count(shownDisplay) > 0; })) << "the display moves";
        run(std::chrono::milliseconds(300));
    }

    //---- pictures
    // What the window shows, read once the X server shows the same twice in a row (the window
    // presents its pixels on a connection of its own, whose requests the server may take after
    // the test's).
    Picture shown() {
        Picture last = readWindow();
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            Picture again = readWindow();
            if (again.pixels == last.pixels)
                break;
            last = std::move(again);
        }
        return last;
    }
    Picture readWindow() {
        XSync(display, False);
        XWindowAttributes a{};
        XGetWindowAttributes(display, window, &a);
        Picture p;
        XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(a.width),
                                  static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
        if (!image)
            return p;
        p.width = a.width;
        p.height = a.height;
        p.pixels.resize(static_cast<size_t>(a.width) * static_cast<size_t>(a.height));
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                p.pixels[static_cast<size_t>(y) * static_cast<size_t>(a.width) + x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffff;
        XDestroyImage(image);
        return p;
    }
    // How the whole redraw is drawn: through the views' kept pixels, as a host's whole redraw
    // is, or anew, with nothing kept (the layer caches off: the pitch grid's still layers and its
    // trace's planes drawn anew, as a new size or history length draws them).
    enum class Whole { Kept, Anew };
    // Stops the voice and the clock, lets the window draw what is invalid, and expects its
    // picture to be that of the whole frame drawn again now.
    void expectWholeRedrawShown(const std::string& what, Whole how = Whole::Kept) {
        SCOPED_TRACE(what);
        leaveTheWindow();
        play(false);
        // The timers go on with the clock held (a display's tick may still invalidate), then stop.
        run(std::chrono::milliseconds(100));
        drawPending();
        const Picture partial = shown();
        VSTGUI::CLayerCache::setEnabled(how == Whole::Kept);
        frame->invalid();
        drawPending();
        VSTGUI::CLayerCache::setEnabled(true);
        const Picture whole = shown();
        ASSERT_FALSE(partial.pixels.empty());
        ASSERT_EQ(partial.pixels.size(), whole.pixels.size());
        const Difference d = compare(partial, whole, 2);
        std::string samples;
        for (const auto& s : d.samples)
            samples += "\n  " + s;
        EXPECT_EQ(d.pixels, 0u) << "largest " << d.largest << " in (" << d.left << "," << d.top << ")-(" << d.right
                                << "," << d.bottom << ")" << samples;
        if (d.pixels > 0)
            if (const char* dir = std::getenv("TESSIVANE_REDRAW_PICTURES")) {
                std::string name = what;
                std::replace_if(
                    name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                const std::string base = std::string(dir) + "/" + std::to_string(GetParam()) + "-" + name;
                writePpm(partial, base + "-shown.ppm");
                writePpm(whole, base + "-whole.ppm");
            }
        play(true);
    }

    Display* display = nullptr;
    IPtr<testhost::HostApplication> host = Steinberg::owned(new testhost::HostApplication());
    IPtr<testhost::ComponentHandler> handler = Steinberg::owned(new testhost::ComponentHandler());
    IPtr<vz::Controller> controller = Steinberg::owned(new vz::Controller());
    IPtr<HostLoop> loop;
    IPtr<HostWindow> hostWindow;
    IPtr<IPlugView> view;
    VSTGUI::CFrame* frame = nullptr;
    Window window = 0;
    std::set<VSTGUI::CView*> askers;  // the views that asked for a redraw

    uint64_t clockNanos = 10'000'000'000;
    bool playing = false, started = false;
    Clock::time_point lastTick;
    uint64_t voiceStart = 0;
    size_t next = 0, pass = 0;
};

}  // namespace

TEST_P(EditorRedraw, TheWindowShowsAWholeRedrawAfterEveryInteraction) {
    ASSERT_NO_FATAL_FAILURE(expectWholeRedrawShown("opened"));
    struct Step {
        const char* name;
        void (EditorRedraw::*act)();
        Whole whole = Whole::Kept;
    };
    const Step steps[] = {
        {"the voice plays", &EditorRedraw::voicePlays},
        {"hover on and off RANDOMISE", &EditorRedraw::hoverOnAndOff},
        {"pitch history 10 S, 30 S, 5 S", &EditorRedraw::historyButtons},
        {"SAVE AS... then Escape", &EditorRedraw::saveAsThenEscape},
        {"a long name typed and a click in it", &EditorRedraw::typeALongNameAndClickInIt},
        {"knob drag", &EditorRedraw::knobDrag},
        {"split bar drag", &EditorRedraw::splitDrag},
        {"the gate meter ticks", &EditorRedraw::gateMeterTicks},
        {"the equaliser's spectra move", &EditorRedraw::equaliserMoves},
        {"host stalls, pitch history 30 S, a stall", &EditorRedraw::stallsAndThe30SButton, Whole::Anew},
        {"host stalls, pitch history 10 S, a stall", &EditorRedraw::stallsAndThe10SButton, Whole::Anew},
    };
    play(true);
    for (const Step& step : steps) {
        askers.clear();
        ASSERT_NO_FATAL_FAILURE((this->*step.act)()) << step.name;
        ASSERT_NO_FATAL_FAILURE(expectWholeRedrawShown(step.name, step.whole));
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, EditorRedraw, ::testing::Values(0.5, 0.75, 0.79, 1.0, 1.35, 2.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                             return "Zoom" + std::to_string(static_cast<int>(std::lround(info.param * 100)));
                         });
