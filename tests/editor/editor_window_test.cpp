// The editor in a real X11 window: the bundle loaded through the test host, the view attached to
// a parent window of this test, and a host run loop of the tests' own (X11Host.h: poll on the
// registered descriptors, timers by the clock). Runs under Xvfb.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/source/fobject.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "testhost/module.h"
#include "testhost/plugin.h"
#include "testhost/render.h"

#include "X11Host.h"

using namespace Steinberg;
using Kind = testhost::ComponentHandler::Kind;

namespace {

using tessivane_test::HostLoop;
using tessivane_test::HostWindow;

struct WindowSize {
    int width = 0, height = 0;
};

class EditorWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        XInitThreads();  // a window manager of the tests' own runs on a thread, on its own display
        module = testhost::Module::load(TESSIVANE_BUNDLE);
    }
    static void TearDownTestSuite() { module.reset(); }

    void SetUp() override {
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr) << "no X display (run under xvfb-run)";
        plugin = std::make_unique<testhost::PluginInstance>(*module, testhost::findAudioModuleClass(*module));
        loop = Steinberg::owned(new HostLoop());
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
    // The editor's window: the parent's only child but for the host's focus proxy.
    Window child() {
        Window root = 0, parentOut = 0, *children = nullptr;
        unsigned count = 0;
        XSync(display, False);
        XQueryTree(display, hostWindow->parent, &root, &parentOut, &children, &count);
        std::vector<Window> editors;
        for (unsigned i = 0; i < count; ++i)
            if (children[i] != focusProxy)
                editors.push_back(children[i]);
        if (children)
            XFree(children);
        return editors.size() == 1 ? editors[0] : 0;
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

    // The host keeps the X keyboard focus on a window of its own beside the editor's, as GTK
    // does with its focus proxy: a 1 x 1 input-only child of the parent window.
    void hostKeepsTheKeyboard() {
        XSetWindowAttributes attributes{};
        attributes.event_mask = KeyPressMask | KeyReleaseMask | FocusChangeMask;
        focusProxy = XCreateWindow(display, hostWindow->parent, -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                   CWEventMask, &attributes);
        XMapWindow(display, focusProxy);
        XSync(display, False);
        XSetInputFocus(display, focusProxy, RevertToParent, CurrentTime);
        XSync(display, False);
    }
    Window inputFocus() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus;
    }
    // The key presses the host's windows (those that select them) received since the last call:
    // the window and the key symbol.
    std::vector<std::pair<Window, KeySym>> hostKeyPresses() {
        std::vector<std::pair<Window, KeySym>> keys;
        XSync(display, False);
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == KeyPress)
                keys.emplace_back(event.xkey.window, XLookupKeysym(&event.xkey, 0));
        }
        return keys;
    }
    // The keys the host's focus proxy received since the last call, as key symbols.
    std::vector<KeySym> hostKeys() {
        std::vector<KeySym> keys;
        for (const auto& [window, key] : hostKeyPresses())
            if (window == focusProxy)
                keys.push_back(key);
        return keys;
    }
    // A key pressed and released by the X server (with Shift held when asked), as a user types.
    void pressCode(KeyCode code, bool shift = false) {
        const KeyCode shiftKey = XKeysymToKeycode(display, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(display, shiftKey, True, 0);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(display, shiftKey, False, 0);
        XSync(display, False);
    }
    void pressKey(KeySym sym, bool shift = false) { pressCode(XKeysymToKeycode(display, sym), shift); }
    void type(const std::string& ascii) {
        for (char c : ascii)
            pressKey(static_cast<KeySym>(c == ' ' ? XK_space : std::tolower(static_cast<unsigned char>(c))),
                     std::isupper(static_cast<unsigned char>(c)) != 0);
    }
    // A key the server presses `ms` after the request before it, as a typist does, while the host
    // loop runs (the test's own requests wait meanwhile); with Shift held when asked.
    void keyAfter(unsigned long ms, KeySym sym, bool shift = false) {
        const KeyCode code = XKeysymToKeycode(display, sym), shiftKey = XKeysymToKeycode(display, XK_Shift_L);
        if (shift)
            XTestFakeKeyEvent(display, shiftKey, True, ms);
        XTestFakeKeyEvent(display, code, True, shift ? 0 : ms);
        XTestFakeKeyEvent(display, code, False, 0);
        if (shift)
            XTestFakeKeyEvent(display, shiftKey, False, 0);
    }
    // Text typed so: its first key `ms` after the request before it, the others 8 ms apart.
    void typeAfter(unsigned long ms, const std::string& ascii) {
        for (char c : ascii) {
            keyAfter(ms, static_cast<KeySym>(c == ' ' ? XK_space : std::tolower(static_cast<unsigned char>(c))),
                     std::isupper(static_cast<unsigned char>(c)) != 0);
            ms = 8;
        }
    }
    // Runs the host loop until `done` holds (a loaded machine may take a while); false if never.
    bool runUntil(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (done())
                return true;
            loop->run(std::chrono::milliseconds(50));
        }
        return done();
    }
    // The pointer moved to a point of the editor window, and a click there made by the X server
    // (that edits no parameter: nothing waits for an edit).
    void pointAt(Window w, int x, int y) {
        int rootX = 0, rootY = 0;
        Window unused = 0;
        XTranslateCoordinates(display, w, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
        XTestFakeMotionEvent(display, -1, rootX, rootY, 0);
        XSync(display, False);
    }
    void clickAt(Window w, int x, int y) {
        pointAt(w, x, y);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, 0);
        XSync(display, False);
    }

    void close() {
        if (!view)
            return;
        view->removed();
        view->setFrame(nullptr);
        view = nullptr;
    }
    // Runs the host loop in short steps until `done` holds; false if it never does.
    bool runBriefly(const std::function<bool()>& done) {
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (done())
                return true;
            loop->run(std::chrono::milliseconds(10));
        }
        return done();
    }

    // Key codes that type nothing on the server's keyboard, from the highest down.
    std::vector<KeyCode> spareKeyCodes(size_t count) {
        std::vector<KeyCode> spare;
        int minCode = 0, maxCode = 0, perCode = 0;
        XDisplayKeycodes(display, &minCode, &maxCode);
        KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
        for (int code = maxCode; code >= minCode && spare.size() < count; --code) {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - minCode) * perCode + i] == NoSymbol;
            if (empty)
                spare.push_back(static_cast<KeyCode>(code));
        }
        XFree(map);
        return spare;
    }
    // A key code's symbols without and with Shift, changed through the core protocol.
    using KeySyms = std::array<KeySym, 2>;
    void mapKey(KeyCode code, KeySyms syms) {
        XChangeKeyboardMapping(display, code, 2, syms.data(), 1);
        XSync(display, False);
    }

    static std::unique_ptr<testhost::Module> module;
    Window focusProxy = 0;
    Display* display = nullptr;
    std::unique_ptr<testhost::PluginInstance> plugin;
    IPtr<HostLoop> loop;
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

// The first tooltip after the editor opens, over its rightmost header button with the window at
// the screen's right edge: it shows its text (the host loop wakes the window only when its
// connection has something to read) and lies on the screen, off the pointer.
TEST_F(EditorWindowTest, TheFirstTooltipShowsItsTextOnTheScreenAtItsRightEdge) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    XMoveWindow(display, hostWindow->parent, screenWidth - sizeOf(w).width, 0);
    XSync(display, False);
    loop->run(std::chrono::milliseconds(100));
    // LESS MOTION, (1420, 80) to (1512, 104) in the layout, at zoom 0.75.
    pointAt(w, 1100, 69);
    int rootX = 0, rootY = 0;
    Window unused = 0;
    XTranslateCoordinates(display, w, DefaultRootWindow(display), 1100, 69, &rootX, &rootY, &unused);
    // The tooltip: a mapped override-redirect window of the root's; its text: black pixels.
    // (A window may go between the test's requests: errors are not fatal meanwhile.)
    const auto tooltip = [&] {
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window root = 0, up = 0, *children = nullptr, found = 0;
        unsigned count = 0;
        XQueryTree(display, DefaultRootWindow(display), &root, &up, &children, &count);
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(display, children[i], &a) && a.override_redirect && a.map_state == IsViewable)
                found = children[i];
        }
        if (children)
            XFree(children);
        XSync(display, False);
        XSetErrorHandler(previous);
        return found;
    };
    const auto blackPixels = [&](Window tip) {
        const WindowSize size = sizeOf(tip);
        XImage* image = XGetImage(display, tip, 0, 0, static_cast<unsigned>(size.width),
                                  static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
        int count = 0;
        for (int y = 0; image && y < size.height; ++y)
            for (int x = 0; x < size.width; ++x)
                count += (XGetPixel(image, x, y) & 0xffffff) == 0;
        if (image)
            XDestroyImage(image);
        return count;
    };
    Window tip = 0;
    ASSERT_TRUE(runUntil([&] { return (tip = tooltip()) != 0; })) << "a tooltip shows";
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, tip, &a));
    EXPECT_GT(a.width, 200) << "the whole text";
    EXPECT_FALSE(rootX >= a.x && rootX < a.x + a.width && rootY >= a.y && rootY < a.y + a.height) << "over the pointer";
    // (The server gives the pixels of a window only while all of it is on the screen.)
    ASSERT_TRUE(a.x >= 0 && a.y >= 0 && a.x + a.width <= screenWidth && a.y + a.height <= screenHeight)
        << a.x << "," << a.y << " " << a.width << "x" << a.height;
    EXPECT_TRUE(runUntil([&] { return blackPixels(tip) > 30; })) << "its text is drawn";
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

// The preset bar's buttons at zoom 0.75 (the bar's origin is logical 296, 16).
constexpr int kSaveX = static_cast<int>((296 + 724) * 0.75), kSaveAsX = static_cast<int>((296 + 862) * 0.75),
              kNameFieldX = static_cast<int>((296 + 382) * 0.75), kBarButtonY = static_cast<int>((16 + 24) * 0.75);
// The session card's "BYPASS" button, at the top of the dashboard: logical (1114..1200, 655..685).
constexpr int kBypassX = static_cast<int>(1157 * 0.75), kBypassY = static_cast<int>(670 * 0.75);

TEST_F(EditorWindowTest, SpaceStaysTheHostsBeforeAndAfterAClickOnAButton) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    hostKeepsTheKeyboard();
    // The pointer rests over the editor while the user presses Space.
    pointAt(w, kBypassX, kBypassY);
    loop->run(std::chrono::milliseconds(100));
    hostKeys();
    plugin->handler().clear();

    pressKey(XK_space);
    loop->run(std::chrono::milliseconds(100));
    click(w, kBypassX, kBypassY);
    pressKey(XK_space);
    loop->run(std::chrono::milliseconds(100));
    pressKey(XK_space);
    loop->run(std::chrono::milliseconds(100));
    EXPECT_EQ(hostKeys(), (std::vector<KeySym>{XK_space, XK_space, XK_space}));
    EXPECT_EQ(inputFocus(), focusProxy);
    // A host that forwards its keys hears that the editor did not use them.
    EXPECT_EQ(view->onKeyDown(u' ', 7, 0), kResultFalse);
    EXPECT_EQ(view->onKeyUp(u' ', 7, 0), kResultFalse);
    const auto edits = plugin->handler().callsOf(Kind::PerformEdit);
    ASSERT_EQ(edits.size(), 1u) << "the click's edit only";
    EXPECT_EQ(edits[0].id, 1u);
    EXPECT_TRUE(plugin->handler().violations().empty());
}

// A preset folder of its own, through the variable the preset folder is read from.
class ScratchPresetFolder {
public:
    ScratchPresetFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessivane-keys-XXXXXX").string();
        base = ::mkdtemp(pattern.data());
        if (const char* old = std::getenv("LOCALAPPDATA"))
            previous = old;
        ::setenv("LOCALAPPDATA", base.c_str(), 1);
    }
    ~ScratchPresetFolder() {
        if (previous)
            ::setenv("LOCALAPPDATA", previous->c_str(), 1);
        else
            ::unsetenv("LOCALAPPDATA");
        std::error_code ignored;
        std::filesystem::remove_all(base, ignored);
    }
    std::filesystem::path folder() const { return base / "Morvaskelde" / "Tessivane" / "UserPresets"; }
    // The files of the folder, but for the lock file of the writers (a dot file).
    std::set<std::string> files() const {
        std::set<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(folder(), ignored))
            if (const std::string name = entry.path().filename().string(); name.front() != '.')
                names.insert(name);
        return names;
    }

private:
    std::filesystem::path base;
    std::optional<std::string> previous;
};

// The name and the id/value records of a preset file.
std::pair<std::string, std::map<uint32_t, double>> readPresetFile(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line, name;
    std::map<uint32_t, double> values;
    while (std::getline(in, line)) {
        if (line.rfind("NAME ", 0) == 0) {
            name = line.substr(5);
            continue;
        }
        std::istringstream record(line);
        uint32_t id = 0;
        double value = 0;
        if (std::isdigit(static_cast<unsigned char>(line.empty() ? 'x' : line[0])) && record >> id >> value)
            values[id] = value;
    }
    return {name, values};
}

TEST_F(EditorWindowTest, TheNameFieldTypesWhatTheUserTypesAndGivesTheKeyboardBack) {
    ScratchPresetFolder presets;
    // Keys of the user's layout that the server's test keyboard lacks: spare key codes that
    // type these letters, in upper case with Shift.
    const std::vector<KeySyms> letters = {{XK_udiaeresis, XK_Udiaeresis},
                                          {XK_idiaeresis, XK_Idiaeresis},
                                          {XK_odiaeresis, XK_Odiaeresis},
                                          {XK_eacute, XK_Eacute}};
    const std::vector<KeyCode> spare = spareKeyCodes(letters.size());
    ASSERT_EQ(spare.size(), 4u);
    for (size_t i = 0; i < spare.size(); ++i)
        mapKey(spare[i], letters[i]);

    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    hostKeepsTheKeyboard();
    hostKeys();

    // SAVE AS... opens the name field for editing, which takes the keyboard; typing replaces the
    // proposed name; Return ends the editing and gives the keyboard back.
    clickAt(w, kSaveAsX, kBarButtonY);
    ASSERT_TRUE(runUntil([&] { return inputFocus() == w; })) << "the name field takes the keyboard";
    type("Warm Lead");
    pressKey(XK_Return);
    ASSERT_TRUE(runUntil([&] { return inputFocus() == focusProxy; })) << "Return gives the keyboard back";
    EXPECT_TRUE(hostKeys().empty()) << "the typed keys were the field's";
    EXPECT_TRUE(presets.files().empty()) << "Return saves nothing";
    clickAt(w, kSaveX, kBarButtonY);
    ASSERT_TRUE(runUntil([&] { return !presets.files().empty(); }));
    EXPECT_EQ(presets.files(), (std::set<std::string>{"Warm Lead.tsuser"}));
    const auto [name, values] = readPresetFile(presets.folder() / "Warm Lead.tsuser");
    EXPECT_EQ(name, "\"Warm Lead\"");
    ASSERT_FALSE(values.empty());
    for (const auto& [id, value] : values)
        ASSERT_EQ(value, plugin->controller()->getParamNormalized(id)) << id;
    EXPECT_EQ(inputFocus(), focusProxy);

    // The layout's letters, with Shift and a space, make a UTF-8 file name.
    clickAt(w, kSaveAsX, kBarButtonY);
    ASSERT_TRUE(runUntil([&] { return inputFocus() == w; }));
    pressCode(spare[0], true);
    pressKey(XK_n);
    pressCode(spare[1]);
    pressKey(XK_c);
    pressCode(spare[2]);
    pressKey(XK_d);
    pressCode(spare[3]);
    pressKey(XK_space);
    pressCode(spare[3]);
    pressKey(XK_KP_Enter);
    ASSERT_TRUE(runUntil([&] { return inputFocus() == focusProxy; })) << "keypad Enter gives the keyboard back";
    clickAt(w, kSaveX, kBarButtonY);
    ASSERT_TRUE(runUntil([&] { return presets.files().size() == 2; }));
    EXPECT_EQ(presets.files(), (std::set<std::string>{"Warm Lead.tsuser",
                                                      "\xC3\x9Cn\xC3\xAF"
                                                      "c\xC3\xB6"
                                                      "d\xC3\xA9 \xC3\xA9.tsuser"}));
    EXPECT_TRUE(hostKeys().empty());

    // The host takes the keyboard back while the field is edited (the user clicked the host's
    // window): the editing ends there, keys are the host's, and a click in the field opens it for
    // editing again, which takes the keyboard again.
    clickAt(w, kSaveAsX, kBarButtonY);
    ASSERT_TRUE(runUntil([&] { return inputFocus() == w; }));
    XSetInputFocus(display, focusProxy, RevertToParent, CurrentTime);
    XSync(display, False);
    loop->run(std::chrono::milliseconds(200));
    pressKey(XK_x);
    EXPECT_EQ(hostKeys(), (std::vector<KeySym>{XK_x}));
    clickAt(w, kNameFieldX, kBarButtonY);
    ASSERT_TRUE(runUntil([&] { return inputFocus() == w; })) << "the field, edited again, takes the keyboard";

    // Closing the editor while the field is edited gives the keyboard back too.
    view->removed();
    view->setFrame(nullptr);
    view = nullptr;
    EXPECT_EQ(inputFocus(), focusProxy);

    for (KeyCode code : spare)
        mapKey(code, {NoSymbol, NoSymbol});
}

// Environment variables set (a value) or unset (null) for a scope, as they were afterwards.
class ScopedEnvironment {
public:
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            if (value)
                ::setenv(name, value, 1);
            else
                ::unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        for (const auto& [name, value] : saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
};

// The file names `after` has and `before` lacks.
std::set<std::string> added(const std::set<std::string>& before, const std::set<std::string>& after) {
    std::set<std::string> names;
    for (const std::string& name : after)
        if (!before.count(name))
            names.insert(name);
    return names;
}

TEST_F(EditorWindowTest, TheNameFieldFollowsAKeyboardChangedWhileTheEditorIsOpen) {
    ScratchPresetFolder presets;
    // Key codes of the server's own (US) layout, and a spare one that types "ü" at first.
    const KeyCode y = XKeysymToKeycode(display, XK_y), z = XKeysymToKeycode(display, XK_z),
                  bracket = XKeysymToKeycode(display, XK_bracketleft);
    const std::vector<KeyCode> spare = spareKeyCodes(1);
    ASSERT_EQ(spare.size(), 1u);
    struct Change {
        const char* what;
        std::function<void()> change, undo;
        std::vector<std::pair<KeyCode, bool>> keys;  // typed after the change, with Shift or not
        std::string name;
    };
    const Change changes[] = {
        {"a key remapped",
         [&] {
             mapKey(spare[0], {XK_ntilde, XK_Ntilde});
         },
         [] {},
         {{spare[0], true}, {spare[0], false}},
         "\xC3\x91\xC3\xB1"},
        // A new keyboard: the German layout swaps Y and Z and has "ü" where US has "[".
        {"another layout (setxkbmap de)",
         [] { ASSERT_EQ(std::system("setxkbmap de"), 0); },
         [] { std::system("setxkbmap us"); },
         {{y, true}, {z, false}, {y, false}, {bracket, false}},
         "Zyz\xC3\xBC"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        mapKey(spare[0], {XK_udiaeresis, XK_Udiaeresis});
        ASSERT_NO_FATAL_FAILURE(open());
        const Window w = child();
        ASSERT_NE(w, 0u);
        if (!focusProxy)
            hostKeepsTheKeyboard();
        // The field's first edit reads the layout.
        clickAt(w, kSaveAsX, kBarButtonY);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == w; }));
        pressCode(spare[0]);
        pressKey(XK_Return);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == focusProxy; }));
        // The keyboard changes while the editor stays open; the field, edited again, types what
        // the new layout gives.
        ASSERT_NO_FATAL_FAILURE(c.change());
        clickAt(w, kNameFieldX, kBarButtonY);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == w; }));
        for (const auto& [code, shift] : c.keys)
            pressCode(code, shift);
        pressKey(XK_Return);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == focusProxy; }));
        const std::set<std::string> before = presets.files();
        clickAt(w, kSaveX, kBarButtonY);
        EXPECT_TRUE(runUntil([&] { return presets.files().size() > before.size(); }));
        EXPECT_EQ(added(before, presets.files()), (std::set<std::string>{c.name + ".tsuser"}));
        EXPECT_TRUE(hostKeys().empty());
        close();
        c.undo();
        mapKey(spare[0], {NoSymbol, NoSymbol});
    }
}

TEST_F(EditorWindowTest, DeadKeysAndComposeSequencesComposeInTheUsersLocale) {
    ScratchPresetFolder presets;
    const std::vector<KeyCode> spare = spareKeyCodes(2);
    ASSERT_EQ(spare.size(), 2u);
    const KeyCode deadAcute = spare[0], compose = spare[1];
    mapKey(deadAcute, {XK_dead_acute, XK_dead_acute});
    mapKey(compose, {XK_Multi_key, XK_Multi_key});
    // The locale's compose table, not one of the user's.
    const std::string noUserFiles = presets.folder().parent_path().string();
    struct Locale {
        const char* lcCtype;
        const char* lang;
        std::string name;  // of "N Caf", dead acute, "e", Compose, "o", "c"
    };
    const Locale locales[] = {
        {nullptr, "en_US.UTF-8", "0 Caf\xC3\xA9\xC2\xA9"},
        {"de_DE.UTF-8", "xx_NOWHERE.UTF-8", "1 Caf\xC3\xA9\xC2\xA9"},  // LC_CTYPE before LANG
        {nullptr, "xx_NOWHERE.UTF-8", "2 Cafeoc"},                     // no table: dead keys and Compose type nothing
    };
    for (size_t row = 0; row < std::size(locales); ++row) {
        const Locale& l = locales[row];
        SCOPED_TRACE(l.name);
        ScopedEnvironment environment({{"LC_ALL", nullptr},
                                       {"LC_CTYPE", l.lcCtype},
                                       {"LANG", l.lang},
                                       {"XCOMPOSEFILE", nullptr},
                                       {"XDG_CONFIG_HOME", noUserFiles.c_str()},
                                       {"HOME", noUserFiles.c_str()}});
        ASSERT_NO_FATAL_FAILURE(open());
        const Window w = child();
        ASSERT_NE(w, 0u);
        if (!focusProxy)
            hostKeepsTheKeyboard();
        clickAt(w, kSaveAsX, kBarButtonY);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == w; }));
        type(std::to_string(row) + " Caf");
        pressCode(deadAcute);
        type("e");
        pressCode(compose);
        type("oc");
        pressKey(XK_Return);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == focusProxy; }));
        const std::set<std::string> before = presets.files();
        clickAt(w, kSaveX, kBarButtonY);
        EXPECT_TRUE(runUntil([&] { return presets.files().size() > before.size(); }));
        EXPECT_EQ(added(before, presets.files()), (std::set<std::string>{l.name + ".tsuser"}));
        close();
    }
    mapKey(deadAcute, {NoSymbol, NoSymbol});
    mapKey(compose, {NoSymbol, NoSymbol});
}

TEST_F(EditorWindowTest, KeysOverTheEditorReachAHostThatKeepsTheFocusOnItsOwnWindow) {
    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    // The host keeps the keyboard focus on its own window around the editor: a key pressed with
    // the pointer over the editor is delivered to the editor's window, and goes on to the host's.
    XSelectInput(display, hostWindow->parent, KeyPressMask | KeyReleaseMask);
    XSetInputFocus(display, hostWindow->parent, RevertToParent, CurrentTime);
    pointAt(w, kBypassX, kBypassY);
    loop->run(std::chrono::milliseconds(100));
    hostKeyPresses();

    pressKey(XK_space);
    loop->run(std::chrono::milliseconds(100));
    click(w, kBypassX, kBypassY);
    pressKey(XK_space);
    loop->run(std::chrono::milliseconds(100));
    using Press = std::pair<Window, KeySym>;
    EXPECT_EQ(hostKeyPresses(), (std::vector<Press>{{hostWindow->parent, XK_space}, {hostWindow->parent, XK_space}}));
    EXPECT_EQ(inputFocus(), hostWindow->parent);
}

// A window manager and a host's toolkit as they answer a click in the host's window (openbox and
// GTK with its focus child), on a display and a thread of their own as other processes: the
// window manager holds the pointer's first button on the host's toplevel; at a press it focuses
// the toplevel and lets the press go on to the window under the pointer (at once or a few
// milliseconds later; or first, the toplevel focused after it), and the toolkit, told of it,
// then moves the focus to its own focus child: at once or a few milliseconds later, stamped
// with the click's time as both do, or with the server's current time.
class ClickFocusMoves {
public:
    ClickFocusMoves(Window toplevel, Window focusChild) : toplevel(toplevel), focusChild(focusChild) {
        display = XOpenDisplay(nullptr);
        XGrabButton(display, Button1, AnyModifier, toplevel, False, ButtonPressMask | ButtonReleaseMask, GrabModeSync,
                    GrabModeAsync, None, None);
        XSync(display, False);
        thread = std::thread([this] { run(); });
    }
    ~ClickFocusMoves() {
        stop = true;
        thread.join();
        XCloseDisplay(display);
    }
    void toolkitMoves(std::chrono::milliseconds delay, bool stamped) {
        toolkitDelay = delay;
        clickStamped = stamped;
    }
    void pressLetThrough(std::chrono::milliseconds delay, bool beforeFocusing) {
        pressDelay = delay;
        pressFirst = beforeFocusing;
    }
    int clicks() const { return answered; }

private:
    void run() {
        while (!stop) {
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            ::poll(&fd, 1, 10);
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type != ButtonPress)
                    continue;
                const Time time = event.xbutton.time;
                const auto pause = [this](std::chrono::milliseconds delay) {
                    if (delay.count() > 0) {
                        XFlush(display);
                        std::this_thread::sleep_for(delay);
                    }
                };
                if (pressFirst) {
                    XAllowEvents(display, ReplayPointer, time);
                    pause(pressDelay);
                    XSetInputFocus(display, toplevel, RevertToParent, time);
                } else {
                    XSetInputFocus(display, toplevel, RevertToParent, time);
                    pause(pressDelay);
                    XAllowEvents(display, ReplayPointer, time);
                }
                pause(toolkitDelay);
                XSetInputFocus(display, focusChild, RevertToParent, clickStamped ? time : CurrentTime);
                XFlush(display);
                ++answered;
            }
        }
    }

    Display* display = nullptr;
    Window toplevel, focusChild;
    std::thread thread;
    std::atomic<bool> stop{false}, clickStamped{true}, pressFirst{false};
    std::atomic<std::chrono::milliseconds> toolkitDelay{std::chrono::milliseconds(0)},
        pressDelay{std::chrono::milliseconds(0)};
    std::atomic<int> answered{0};
};

TEST_F(EditorWindowTest, TheNameFieldHasEveryKeyAndGivesTheKeyboardBackThroughAWindowManagersMoves) {
    ScratchPresetFolder presets;
    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    hostKeepsTheKeyboard();
    // The host's toplevel takes keys too, as a toolkit's does: a key must reach its focus child.
    XSelectInput(display, hostWindow->parent, KeyPressMask | KeyReleaseMask);
    ClickFocusMoves windowManager(hostWindow->parent, focusProxy);
    hostKeyPresses();
    // When the host's toolkit moves the focus after a click's press, and with which time.
    struct Toolkit {
        int delayMs;
        bool stamped;
    };
    const Toolkit toolkits[] = {{0, true}, {1, true}, {3, true}, {6, false}, {12, true}, {25, false}, {40, true}};
    using Press = std::pair<Window, KeySym>;
    int saved = 0;
    for (int trial = 0; trial < 50; ++trial) {
        const Toolkit toolkit = toolkits[trial % std::size(toolkits)];
        const bool keep = trial % 2 == 0;                       // Return, else Escape
        const unsigned long holdMs = trial % 3 == 2 ? 150 : 0;  // a click held past the focus moves
        SCOPED_TRACE(::testing::Message() << "trial " << trial << ", toolkit after " << toolkit.delayMs << " ms"
                                          << (toolkit.stamped ? " with the click's time" : "") << ", button held "
                                          << holdMs << " ms, " << (keep ? "Return" : "Escape"));
        windowManager.toolkitMoves(std::chrono::milliseconds(toolkit.delayMs), toolkit.stamped);
        // SAVE AS..., then the name typed from 40 ms after the click on, 8 ms a key.
        const std::string name = "Warm Lead " + std::to_string(trial);
        pointAt(w, kSaveAsX, kBarButtonY);
        XTestFakeButtonEvent(display, 1, True, 0);
        XTestFakeButtonEvent(display, 1, False, holdMs);
        typeAfter(40, name);
        keyAfter(8, keep ? XK_Return : XK_Escape);
        XFlush(display);
        loop->run(std::chrono::milliseconds(holdMs + 40 + 8 * (name.size() + 1) + 40));
        ASSERT_TRUE(runBriefly([&] { return inputFocus() != w; })) << "the field gives the keyboard back";
        // Space with the pointer over the editor is the host's.
        pressKey(XK_space);
        loop->run(std::chrono::milliseconds(20));
        EXPECT_EQ(hostKeyPresses(), (std::vector<Press>{{focusProxy, XK_space}}))
            << "no typed key reaches the host, and Space reaches its focus child";
        // SAVE keeps the typed name; after Escape, Cancel leaves the naming.
        if (keep) {
            const std::set<std::string> before = presets.files();
            clickAt(w, kSaveX, kBarButtonY);
            EXPECT_TRUE(runBriefly([&] { return presets.files().size() > before.size(); }));
            EXPECT_EQ(added(before, presets.files()), (std::set<std::string>{name + ".tsuser"}));
            ++saved;
        } else {
            clickAt(w, kSaveAsX, kBarButtonY);
            loop->run(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(runBriefly([&] { return inputFocus() == focusProxy; }));
        hostKeyPresses();
    }
    EXPECT_EQ(static_cast<int>(presets.files().size()), saved);
    EXPECT_EQ(windowManager.clicks(), 50 + 50);
}

// The name field's inside in the editor window at zoom 0.75 (the preset bar's menu, logical
// 148..616 x 7..41 in the bar, which the field takes while a name is entered), 4 pixels in.
constexpr int kFieldLeft = static_cast<int>((296 + 148) * 0.75) + 4,
              kFieldRight = static_cast<int>((296 + 616) * 0.75) - 4, kFieldTop = static_cast<int>((16 + 7) * 0.75) + 4,
              kFieldBottom = static_cast<int>((16 + 41) * 0.75) - 4;

// The column where the last word of the name field's text begins: the first one drawn (a pixel
// unlike the field's background at the inside's right end, in the same row) after the last run
// of 3 or more blank columns (a space; letters stand closer); -1 for none.
int lastWordColumn(Display* display, Window w) {
    const int width = kFieldRight - kFieldLeft, height = kFieldBottom - kFieldTop;
    XImage* image = XGetImage(display, w, kFieldLeft, kFieldTop, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image)
        return -1;
    const auto unlike = [](unsigned long a, unsigned long b) {
        int difference = 0;
        for (int shift : {0, 8, 16})
            difference += std::abs(static_cast<int>((a >> shift) & 0xff) - static_cast<int>((b >> shift) & 0xff));
        return difference > 60;
    };
    std::vector<bool> drawn(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        const unsigned long background = XGetPixel(image, width - 1, y);
        for (int x = 0; x < width; ++x)
            if (unlike(XGetPixel(image, x, y), background))
                drawn[static_cast<size_t>(x)] = true;
    }
    XDestroyImage(image);
    int word = -1, blank = 0;
    for (int x = 0; x < width; ++x) {
        if (!drawn[static_cast<size_t>(x)]) {
            ++blank;
            continue;
        }
        if (blank >= 3 || word < 0)
            word = x;
        blank = 0;
    }
    return word < 0 ? -1 : kFieldLeft + word;
}

// A click into the name field while it is being edited, under a window manager that focuses the
// host's toplevel at the press, before the press reaches the editor: the editing goes on, the
// press places the caret (a drag selects), every key typed is the field's, and the keyboard goes
// back to the host's focus child when the editing ends.
TEST_F(EditorWindowTest, AClickIntoTheNameFieldBeingEditedPlacesTheCaretThroughAWindowManagersMoves) {
    ScratchPresetFolder presets;
    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    hostKeepsTheKeyboard();
    XSelectInput(display, hostWindow->parent, KeyPressMask | KeyReleaseMask);
    ClickFocusMoves windowManager(hostWindow->parent, focusProxy);
    struct Case {
        int pressDelayMs;      // when the window manager lets the press go on to the editor
        bool pressFirst;       // before it focuses the toplevel
        int toolkitDelayMs;    // when the host's toolkit moves the focus to its focus child
        bool stamped;          // with the click's time
        unsigned long holdMs;  // the button held down
        bool drag;             // from the last word's start to the field's end
        const char* typed;
        const char* name;  // saved, after the row's number
    };
    // clang-format off
    const Case cases[] = {
        {0, false, 0,  true,  0,   false, "Vocal ", "Warm Vocal Lead"},
        {0, false, 6,  false, 0,   false, "Vocal ", "Warm Vocal Lead"},
        {0, false, 25, true,  150, false, "Vocal ", "Warm Vocal Lead"},
        {3, false, 40, false, 0,   false, "Vocal ", "Warm Vocal Lead"},
        {2, true,  1,  true,  0,   false, "Vocal ", "Warm Vocal Lead"},
        {0, false, 0,  true,  60,  true,  "Vocal",  "Warm Vocal"},
        {3, false, 12, false, 60,  true,  "Vocal",  "Warm Vocal"},
    };
    // clang-format on
    using Press = std::pair<Window, KeySym>;
    for (size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(::testing::Message() << "row " << row << ": press let through after " << c.pressDelayMs << " ms"
                                          << (c.pressFirst ? " before focusing" : "") << ", toolkit after "
                                          << c.toolkitDelayMs << " ms" << (c.stamped ? " with the click's time" : "")
                                          << ", button held " << c.holdMs << " ms" << (c.drag ? ", a drag" : ""));
        windowManager.pressLetThrough(std::chrono::milliseconds(c.pressDelayMs), c.pressFirst);
        windowManager.toolkitMoves(std::chrono::milliseconds(c.toolkitDelayMs), c.stamped);
        clickAt(w, kSaveAsX, kBarButtonY);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == w; }));
        type(std::to_string(row) + " Warm Lead");
        loop->run(std::chrono::milliseconds(100));
        hostKeyPresses();
        const int lead = lastWordColumn(display, w);
        ASSERT_GT(lead, kFieldLeft) << "the field shows its last word";

        // The press at the start of "Lead" (a drag on to the field's end), then keys typed from
        // 40 ms after the release on, 8 ms apart, while the host loop runs.
        pointAt(w, lead, kBarButtonY);
        XTestFakeButtonEvent(display, 1, True, 0);
        if (c.drag)
            pointAt(w, kFieldRight, kBarButtonY);
        XTestFakeButtonEvent(display, 1, False, c.holdMs);
        typeAfter(40, c.typed);
        keyAfter(8, XK_Return);
        XFlush(display);
        loop->run(std::chrono::milliseconds(c.holdMs + 40 + 8 * (std::strlen(c.typed) + 1) + 40));
        ASSERT_TRUE(runBriefly([&] { return inputFocus() == focusProxy; })) << "Return gives the keyboard back";
        EXPECT_TRUE(hostKeyPresses().empty()) << "every typed key was the field's";
        pressKey(XK_space);
        loop->run(std::chrono::milliseconds(20));
        EXPECT_EQ(hostKeyPresses(), (std::vector<Press>{{focusProxy, XK_space}}));

        const std::set<std::string> before = presets.files();
        clickAt(w, kSaveX, kBarButtonY);
        EXPECT_TRUE(runBriefly([&] { return presets.files().size() > before.size(); }));
        EXPECT_EQ(added(before, presets.files()),
                  (std::set<std::string>{std::to_string(row) + " " + c.name + ".tsuser"}));
        ASSERT_TRUE(runBriefly([&] { return inputFocus() == focusProxy; }));
        hostKeyPresses();
    }
}

// A click elsewhere while the name field is being edited, through the same window manager's
// moves: on another view of the editor (the press ends the editing) or on another of the host's
// windows (the window manager focuses it). The editing ends with the text typed so far, and the
// keys are the host's again.
TEST_F(EditorWindowTest, AClickElsewhereEndsTheNameFieldsEditingThroughAWindowManagersMoves) {
    ScratchPresetFolder presets;
    ASSERT_NO_FATAL_FAILURE(open());
    const Window w = child();
    ASSERT_NE(w, 0u);
    hostKeepsTheKeyboard();
    XSelectInput(display, hostWindow->parent, KeyPressMask | KeyReleaseMask);
    // The host's main window, a toplevel beside the editor's, which the window manager focuses
    // at a click in it.
    const Window mainWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 1200, 0, 400, 300, 0, 0, 0);
    XSelectInput(display, mainWindow, KeyPressMask | KeyReleaseMask);
    XMapWindow(display, mainWindow);
    XSync(display, False);
    ClickFocusMoves windowManager(hostWindow->parent, focusProxy);
    ClickFocusMoves mainWindowManager(mainWindow, mainWindow);
    struct Case {
        const char* where;
        Window window;  // clicked
        int x, y;
        int toolkitDelayMs;
        Window keysTo;  // where the next key goes
        size_t edits;   // of parameters, by the click
    };
    const Case cases[] = {
        {"the editor's BYPASS button", w, kBypassX, kBypassY, 0, focusProxy, 1},
        {"the editor's BYPASS button, the toolkit 25 ms late", w, kBypassX, kBypassY, 25, focusProxy, 1},
        {"the host's main window", mainWindow, 200, 150, 0, mainWindow, 0},
    };
    using Press = std::pair<Window, KeySym>;
    for (size_t row = 0; row < std::size(cases); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.where);
        windowManager.toolkitMoves(std::chrono::milliseconds(c.toolkitDelayMs), true);
        clickAt(w, kSaveAsX, kBarButtonY);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == w; }));
        type(std::to_string(row) + " Warm");
        loop->run(std::chrono::milliseconds(50));
        plugin->handler().clear();
        clickAt(c.window, c.x, c.y);
        ASSERT_TRUE(runUntil([&] { return inputFocus() == c.keysTo; }));
        loop->run(std::chrono::milliseconds(150));
        EXPECT_EQ(inputFocus(), c.keysTo);
        EXPECT_EQ(plugin->handler().callsOf(Kind::PerformEdit).size(), c.edits);
        hostKeyPresses();
        // A key typed over the editor is the host's, not the field's.
        pointAt(w, kNameFieldX, kBarButtonY);
        pressKey(XK_x);
        loop->run(std::chrono::milliseconds(50));
        EXPECT_EQ(hostKeyPresses(), (std::vector<Press>{{c.keysTo, XK_x}}));
        // The text typed before the click is kept.
        const std::set<std::string> before = presets.files();
        clickAt(w, kSaveX, kBarButtonY);
        EXPECT_TRUE(runBriefly([&] { return presets.files().size() > before.size(); }));
        EXPECT_EQ(added(before, presets.files()), (std::set<std::string>{std::to_string(row) + " Warm.tsuser"}));
        ASSERT_TRUE(runBriefly([&] { return inputFocus() == focusProxy; }));
        hostKeyPresses();
    }
    XDestroyWindow(display, mainWindow);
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
