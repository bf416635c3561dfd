// Tessivane UI layer: the X11 window platform on XCB and cairo.
#include "ui/x11platform.h"

#include "ui/hostrunloop.h"

#include <X11/keysym.h>
#include <cairo-xcb.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
// xcb/xkb.h names a structure member `explicit`, a keyword of C++.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace VSTGUI::X11 {

namespace {

// X11 has no double click: two presses of one button this close in time and place make one.
constexpr uint32_t kDoubleClickMs = 400;
constexpr int kDoubleClickDistance = 4;
constexpr uint32_t kRedrawIntervalMs = 16;
// A tooltip's text inset on either side and its height beyond the font's size, in units of the
// host's content scale.
constexpr double kTooltipInset = 6;
constexpr double kTooltipPadding = 10;
// The room between a control and its tooltip, and below the pointer for the arrow's picture.
constexpr double kTooltipGap = 4;
constexpr double kTooltipCursorRoom = 20;

// The events the window always selects, and those it selects only while the frame needs the
// keyboard. A key event goes to the focus window or, when the pointer is in a window inside it,
// to that window; a window that does not select it passes it on to its parent. So while no
// field edits, a key that reaches this window (the pointer over the editor, the keyboard focus
// on a host window around it) goes on to the host's windows.
constexpr uint32_t kWindowEvents = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION |
                                   XCB_EVENT_MASK_ENTER_WINDOW | XCB_EVENT_MASK_LEAVE_WINDOW |
                                   XCB_EVENT_MASK_STRUCTURE_NOTIFY;
constexpr uint32_t kKeyboardEvents =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_FOCUS_CHANGE;

// A click makes the window manager focus the host's toplevel window and the host's toolkit then
// move the focus to a window of its own (GTK's focus child), within a few milliseconds of the
// press. A field that opens this soon after a press waits until then to read and take the focus.
constexpr std::chrono::milliseconds kClickFocusSettle{100};

// The parts of the keyboard description whose change makes the window read the keymap again.
constexpr uint16_t kKeymapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                                  XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                                  XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                                  XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
constexpr uint16_t kNewKeyboardDetails =
    XCB_XKB_NKN_DETAIL_KEYCODES | XCB_XKB_NKN_DETAIL_GEOMETRY | XCB_XKB_NKN_DETAIL_DEVICE_ID;

using Clock = std::chrono::steady_clock;

template <class T>
struct Reply {
    T* p{nullptr};
    explicit Reply(T* r) : p(r) {}
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The monitor of RandR's list that holds most of `window` (the primary one, else the first, when
// it touches none); `fallback` without a list.
CRect monitorOf(const xcb_randr_get_monitors_reply_t* list, const CRect& window, const CRect& fallback) {
    if (!list)
        return fallback;
    std::vector<CRect> monitors;
    int primary = -1;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(list); it.rem; xcb_randr_monitor_info_next(&it)) {
        if (it.data->primary)
            primary = static_cast<int>(monitors.size());
        monitors.emplace_back(it.data->x, it.data->y, it.data->x + it.data->width, it.data->y + it.data->height);
    }
    const int chosen = monitorForWindow(window, monitors.data(), static_cast<int>(monitors.size()), primary);
    return chosen >= 0 ? monitors[static_cast<size_t>(chosen)] : fallback;
}

// A connection of its own for a query; closed when done.
struct Connection {
    xcb_connection_t* c{nullptr};
    int screenNumber{0};
    Connection() {
        c = xcb_connect(nullptr, &screenNumber);
        if (c && xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            c = nullptr;
        }
    }
    ~Connection() {
        if (c)
            xcb_disconnect(c);
    }
    xcb_screen_t* screen() const {
        auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
        for (int i = 0; it.rem; ++i, xcb_screen_next(&it))
            if (i == screenNumber)
                return it.data;
        return nullptr;
    }
};

xcb_visualtype_t* findVisual(xcb_screen_t* screen, xcb_visualid_t id) {
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == id)
                return v.data;
    return nullptr;
}

int32_t buttonStateFromMask(uint16_t state) {
    int32_t b = 0;
    if (state & XCB_BUTTON_MASK_1)
        b |= kLButton;
    if (state & XCB_BUTTON_MASK_2)
        b |= kMButton;
    if (state & XCB_BUTTON_MASK_3)
        b |= kRButton;
    if (state & XCB_MOD_MASK_SHIFT)
        b |= kShift;
    if (state & XCB_MOD_MASK_CONTROL)
        b |= kControl;
    if (state & XCB_MOD_MASK_1)
        b |= kAlt;
    return b;
}

Modifiers modifiersFromMask(uint16_t state) {
    Modifiers m;
    if (state & XCB_MOD_MASK_SHIFT)
        m.add(ModifierKey::Shift);
    if (state & XCB_MOD_MASK_CONTROL)
        m.add(ModifierKey::Control);
    if (state & XCB_MOD_MASK_1)
        m.add(ModifierKey::Alt);
    if (state & XCB_MOD_MASK_4)
        m.add(ModifierKey::Super);
    return m;
}

int32_t buttonBit(uint8_t detail) {
    switch (detail) {
        case 1:
            return kLButton;
        case 2:
            return kMButton;
        case 3:
            return kRButton;
        default:
            return 0;
    }
}

// A key's symbol (in the keyboard layout, with the modifiers and group of the press) as a
// virtual key or, failing that, as the character it types; false for neither.
bool translateKey(xkb_keysym_t sym, VirtualKey& virt, char32_t& character) {
    virt = VirtualKey::None;
    character = 0;
    switch (sym) {
        case XK_BackSpace:
            virt = VirtualKey::Back;
            return true;
        case XK_Tab:
        case XK_ISO_Left_Tab:
            virt = VirtualKey::Tab;
            return true;
        case XK_Return:
            virt = VirtualKey::Return;
            return true;
        case XK_Escape:
            virt = VirtualKey::Escape;
            return true;
        case XK_space:
        case XK_KP_Space:
            virt = VirtualKey::Space;
            return true;
        case XK_End:
        case XK_KP_End:
            virt = VirtualKey::End;
            return true;
        case XK_Home:
        case XK_KP_Home:
            virt = VirtualKey::Home;
            return true;
        case XK_Left:
        case XK_KP_Left:
            virt = VirtualKey::Left;
            return true;
        case XK_Up:
        case XK_KP_Up:
            virt = VirtualKey::Up;
            return true;
        case XK_Right:
        case XK_KP_Right:
            virt = VirtualKey::Right;
            return true;
        case XK_Down:
        case XK_KP_Down:
            virt = VirtualKey::Down;
            return true;
        case XK_Page_Up:
        case XK_KP_Page_Up:
            virt = VirtualKey::PageUp;
            return true;
        case XK_Page_Down:
        case XK_KP_Page_Down:
            virt = VirtualKey::PageDown;
            return true;
        case XK_KP_Enter:
            virt = VirtualKey::Enter;
            return true;
        case XK_Delete:
        case XK_KP_Delete:
            virt = VirtualKey::Delete;
            return true;
        default:
            break;
    }
    character = xkb_keysym_to_utf32(sym);
    return character >= 0x20 && character != 0x7f;
}

// The locale whose compose table dead keys and compose sequences follow: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty, as the C library picks the character type.
const char* userLocale() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return "C";
}

// The code points of a UTF-8 text (a composed result); a malformed byte ends it.
std::vector<char32_t> codePoints(const char* text) {
    std::vector<char32_t> out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        const int length = *p < 0x80 ? 1 : (*p >> 5) == 6 ? 2 : (*p >> 4) == 14 ? 3 : (*p >> 3) == 30 ? 4 : 0;
        if (length == 0)
            break;
        char32_t c = length == 1 ? *p : *p & (0x7f >> length);
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xc0) != 0x80)
                return out;
            c = (c << 6) | (p[i] & 0x3f);
        }
        out.push_back(c);
        p += length;
    }
    return out;
}

//------------------------------------------------------------------------------------------
// The frame's window
//------------------------------------------------------------------------------------------
class Frame : public IPlatformFrame {
public:
    Frame(IPlatformFrameCallback* cb, const CRect& s) : callback(cb), size(s) {}
    ~Frame() override;

    bool open(xcb_window_t parent);

    bool setSize(const CRect& newSize) override;
    bool getSize(CRect& s) const override {
        s = size;
        return true;
    }
    void invalidRect(const CRect& rect) override;
    bool getCurrentMousePosition(CPoint& where) const override;
    bool getCurrentMouseButtons(CButtonState& buttons) const override;
    bool showTooltip(const CRect& rect, const char* utf8Text) override;
    bool hideTooltip() override;
    void setupGenericOptionMenu(bool use, const GenericOptionMenuTheme* theme) override {
        menuTheme = theme ? *theme : GenericOptionMenuTheme();
    }
    const GenericOptionMenuTheme& getGenericOptionMenuTheme() const override { return menuTheme; }
    void setKeyboardNeeded(bool needed) override;
    void setContentScale(double scale) override { contentScale = std::isfinite(scale) && scale > 0 ? scale : 1.0; }
    double getScaleFactor() const override { return 1.0; }
    void* getPlatformRepresentation() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

private:
    // How the back buffer's pixels reach the window.
    enum class Presenter {
        SharedMemory,  // MIT-SHM: the server reads the rectangles from the back buffer itself
        PutImage,      // the rectangles' pixels sent in requests
        Cairo,         // cairo's XCB surface, for windows whose pixels are not the back buffer's
    };

    void processEvents();
    xcb_generic_event_t* nextEvent();
    bool takeQueuedEvents();
    void handleQueuedEventsSoon();
    void dispatch(xcb_generic_event_t* event);
    void drawInvalid();
    void scheduleRedraw();
    void drawTooltip();
    void choosePresenter();
    bool makeBackBuffer();
    void releaseBackBuffer();
    void present(const CRect& r, bool last);
    void awaitPresentation();
    int width() const { return std::max(1, static_cast<int>(std::lround(size.getWidth()))); }
    int height() const { return std::max(1, static_cast<int>(std::lround(size.getHeight()))); }

    IPlatformFrameCallback* callback;
    CRect size;
    InvalidRegion invalid;  // to draw, then to present
    InvalidRegion exposed;  // to present again as the back buffer holds it
    xcb_connection_t* connection{nullptr};
    xcb_screen_t* screen{nullptr};
    xcb_visualtype_t* visual{nullptr};
    xcb_window_t window{XCB_WINDOW_NONE};
    uint8_t depth{0};
    // The window's pixels as the views last drew them, drawn on this side of the connection;
    // only the invalid rectangles are drawn and presented.
    cairo_surface_t* backBuffer{nullptr};
    bool backBufferDrawn{false};  // holds a whole picture
    Presenter presenter{Presenter::Cairo};
    cairo_format_t pixelFormat{CAIRO_FORMAT_RGB24};
    cairo_surface_t* windowSurface{nullptr};  // the cairo presenter's
    xcb_gcontext_t gc{0};
    std::vector<uint8_t> rows;  // the put-image presenter's rectangle, row by row
    std::vector<CRect> shown;   // what a drawing presents (kept: a drawing allocates nothing)
    uint8_t shmCompletion{0};   // the event that tells that the server has read the pixels
    xcb_shm_seg_t shmSegment{0};
    void* shmAddress{nullptr};
    bool shmBusy{false};     // the server may still read the back buffer
    uint16_t shmLastPut{0};  // the last presentation's request (the completion event names it)
    uint64_t eventHandler{0};
    uint64_t redrawTimer{0};
    IRunLoop* redrawLoop{nullptr};
    std::shared_ptr<bool> alive{std::make_shared<bool>(true)};
    // Events that XCB read from the connection while a request waited for its reply (this
    // window's or a library's: cairo, xkbcommon). The connection's descriptor is no longer
    // readable for them, so the host's loop would not wake the window until the next event;
    // they are taken out of XCB's queue here and handled on a timer due at once.
    std::deque<xcb_generic_event_t*> queuedEvents;
    uint64_t queuedTimer{0};
    IRunLoop* queuedLoop{nullptr};
    int entries{0};  // calls into the window under way (the outermost handles what was queued)
    friend class Entry;
    // double click
    xcb_timestamp_t lastPressTime{0};
    CPoint lastPressPoint;
    uint8_t lastPressButton{0};
    bool lastPressWasDouble{false};
    // tooltip
    xcb_window_t tooltip{XCB_WINDOW_NONE};
    cairo_surface_t* tooltipSurface{nullptr};
    std::string tooltipText;
    SharedPointer<CFontDesc> tooltipFont;
    int tooltipWidth{0}, tooltipHeight{0}, tooltipInset{0}, tooltipBorder{1};
    double contentScale{1.0};
    GenericOptionMenuTheme menuTheme;

    // The keyboard: keys in the user's layout (XKB, read again when the server's keyboard
    // changes), dead keys and compose sequences through the compose table of the user's locale,
    // and the X keyboard focus, taken from the host only while the frame needs the keys and then
    // given back.
    void dispatchKey(xcb_key_press_event_t* event);
    void dispatchXkb(xcb_generic_event_t* event);
    void sendKey(KeyboardEvent key);
    bool setUpXkb();
    bool loadKeymap();
    void freeKeymap();
    void selectKeys(bool selected);
    void takeKeyboard();
    bool holdKeyboard();  // grabs the keyboard for this window (held already: true)
    void releaseKeyboard();
    void seizeFocus(bool releaseHeldKeyboard);
    bool keepThroughClick();
    void startSettleTimer(Clock::time_point due);
    void settleFocus();
    void stopSettleTimer();
    void giveKeyboardBack();
    xcb_window_t parentWindow{XCB_WINDOW_NONE};
    xkb_context* xkbContext{nullptr};
    xkb_keymap* keymap{nullptr};
    xkb_state* keyState{nullptr};
    xkb_compose_table* composeTable{nullptr};  // null: the locale has none
    xkb_compose_state* compose{nullptr};
    uint8_t xkbEventBase{0};  // the XKB extension's event code
    bool xkbTried{false}, keymapStale{true};
    bool keyboardNeeded{false};
    bool focusTaken{false};                       // by this window, to be given back
    xcb_window_t previousFocus{XCB_WINDOW_NONE};  // where it goes back to
    uint8_t previousRevert{XCB_INPUT_FOCUS_PARENT};
    bool previousKnown{false};  // read in this editing (a focus taken again keeps it)
    uint32_t takeSequence{0};   // the request that took it
    // The focus moves that a click sets off (see takeKeyboard).
    Clock::time_point lastPress;  // when the last press of buttons 1-3 reached the window
    bool keyboardHeld{false};     // grabbed until those moves are over, the focus taken then
    bool pressAwaited{false};     // the focus went with the pointer over the window (see keepThroughClick)
    uint64_t settleTimer{0};
    IRunLoop* settleLoop{nullptr};
};

// A call into the window from the host's loop or from the frame. Once the outermost one is over,
// the events that XCB queued while it waited for replies are handled (see Frame::queuedEvents).
class Entry {
public:
    explicit Entry(Frame& f) : frame(f), alive(f.alive) { ++frame.entries; }
    ~Entry() {
        if (*alive && --frame.entries == 0)
            frame.handleQueuedEventsSoon();
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

private:
    Frame& frame;
    std::shared_ptr<bool> alive;  // the call may close the window
};

bool Frame::open(xcb_window_t parent) {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (!connection || xcb_connection_has_error(connection))
        return false;
    Reply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, parent), nullptr));
    Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, parent), nullptr));
    if (!geometry || !attributes)
        return false;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem; xcb_screen_next(&it))
        if (it.data->root == geometry->root)
            screen = it.data;
    if (!screen)
        return false;
    visual = findVisual(screen, attributes->visual);
    depth = geometry->depth;
    if (!visual || depth == 0) {
        visual = findVisual(screen, screen->root_visual);
        depth = screen->root_depth;
    }
    if (!visual)
        return false;

    parentWindow = parent;
    window = xcb_generate_id(connection);
    const uint32_t mask = XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP;
    const xcb_colormap_t colormap = xcb_generate_id(connection);
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, parent, visual->visual_id);
    const uint32_t values[] = {screen->black_pixel, 0, kWindowEvents, colormap};
    xcb_void_cookie_t created = xcb_create_window_checked(
        connection, depth, window, parent, 0, 0, static_cast<uint16_t>(width()), static_cast<uint16_t>(height()), 0,
        XCB_WINDOW_CLASS_INPUT_OUTPUT, visual->visual_id, mask, values);
    xcb_free_colormap(connection, colormap);  // the window keeps it
    if (xcb_generic_error_t* error = xcb_request_check(connection, created)) {
        std::free(error);
        window = XCB_WINDOW_NONE;
        return false;
    }
    xcb_map_window(connection, window);
    choosePresenter();
    xcb_flush(connection);
    eventHandler =
        HostRunLoop::instance().registerEventHandler(xcb_get_file_descriptor(connection), [this] { processEvents(); });
    invalid.add(CRect(0, 0, width(), height()));
    scheduleRedraw();
    return true;
}

void Frame::choosePresenter() {
    // The back buffer's pixels are the window's when the window is true colour with 8 bits a
    // channel in 32-bit pixels, in this machine's byte order (cairo's RGB24, or ARGB32 at depth 32).
    const xcb_setup_t* setup = xcb_get_setup(connection);
    bool pixelsMatch = visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000 &&
                       visual->green_mask == 0xff00 && visual->blue_mask == 0xff && (depth == 24 || depth == 32);
    bool thirtyTwoBits = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == depth)
            thirtyTwoBits = f.data->bits_per_pixel == 32;
    const uint16_t probe = 1;
    const bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
    pixelsMatch = pixelsMatch && thirtyTwoBits &&
                  setup->image_byte_order == (littleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST);
    if (!pixelsMatch) {
        presenter = Presenter::Cairo;
        pixelFormat = CAIRO_FORMAT_RGB24;
        windowSurface = cairo_xcb_surface_create(connection, window, visual, width(), height());
        return;
    }
    pixelFormat = depth == 32 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    gc = xcb_generate_id(connection);
    const uint32_t noExposures = 0;
    xcb_create_gc(connection, gc, window, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    presenter = Presenter::PutImage;
    // Shared memory works only with a server on this machine, reached through a local socket (a
    // forwarded display comes through TCP even when the far server offers the extension).
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const bool local =
        ::getsockname(xcb_get_file_descriptor(connection), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
        address.ss_family == AF_UNIX;
    const xcb_query_extension_reply_t* shm = local ? xcb_get_extension_data(connection, &xcb_shm_id) : nullptr;
    if (shm && shm->present) {
        shmCompletion = static_cast<uint8_t>(shm->first_event + XCB_SHM_COMPLETION);
        presenter = Presenter::SharedMemory;
    }
}

bool Frame::makeBackBuffer() {
    const int w = width(), h = height();
    if (presenter == Presenter::SharedMemory) {
        const int stride = cairo_format_stride_for_width(pixelFormat, w);
        const int id = ::shmget(IPC_PRIVATE, static_cast<size_t>(stride) * static_cast<size_t>(h), IPC_CREAT | 0600);
        void* address = id >= 0 ? ::shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        bool attached = false;
        if (address != reinterpret_cast<void*>(-1)) {
            const xcb_shm_seg_t segment = xcb_generate_id(connection);
            if (xcb_generic_error_t* error = xcb_request_check(
                    connection, xcb_shm_attach_checked(connection, segment, static_cast<uint32_t>(id), 0)))
                std::free(error);
            else {
                attached = true;
                shmSegment = segment;
                shmAddress = address;
            }
        }
        // The segment goes once both sides let go of it.
        if (id >= 0)
            ::shmctl(id, IPC_RMID, nullptr);
        if (attached) {
            backBuffer =
                cairo_image_surface_create_for_data(static_cast<unsigned char*>(shmAddress), pixelFormat, w, h, stride);
        } else {
            if (address != reinterpret_cast<void*>(-1))
                ::shmdt(address);
            presenter = Presenter::PutImage;  // a server elsewhere, or no segment to be had
        }
    }
    if (!backBuffer)
        backBuffer = cairo_image_surface_create(pixelFormat, w, h);
    if (cairo_surface_status(backBuffer) != CAIRO_STATUS_SUCCESS) {
        releaseBackBuffer();
        return false;
    }
    backBufferDrawn = false;
    return true;
}

void Frame::releaseBackBuffer() {
    awaitPresentation();
    if (backBuffer)
        cairo_surface_destroy(backBuffer);
    backBuffer = nullptr;
    backBufferDrawn = false;
    if (shmAddress) {
        xcb_shm_detach(connection, shmSegment);
        ::shmdt(shmAddress);
        shmAddress = nullptr;
    }
}

void Frame::awaitPresentation() {
    if (!shmBusy)
        return;
    // The server handles requests in order: once it answers this one, it has read the pixels.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    shmBusy = false;
}

void Frame::present(const CRect& r, bool last) {
    const auto x = static_cast<int16_t>(r.left), y = static_cast<int16_t>(r.top);
    const auto w = static_cast<uint16_t>(r.getWidth()), h = static_cast<uint16_t>(r.getHeight());
    switch (presenter) {
        case Presenter::SharedMemory: {
            const xcb_void_cookie_t put =
                xcb_shm_put_image(connection, window, gc, static_cast<uint16_t>(width()),
                                  static_cast<uint16_t>(height()), static_cast<uint16_t>(x), static_cast<uint16_t>(y),
                                  w, h, x, y, depth, XCB_IMAGE_FORMAT_Z_PIXMAP, last ? 1 : 0, shmSegment, 0);
            shmBusy = true;
            shmLastPut = static_cast<uint16_t>(put.sequence);
            break;
        }
        case Presenter::PutImage: {
            const int stride = cairo_image_surface_get_stride(backBuffer);
            const uint8_t* data = cairo_image_surface_get_data(backBuffer);
            const size_t rowBytes = static_cast<size_t>(w) * 4;
            const size_t most = static_cast<size_t>(xcb_get_maximum_request_length(connection)) * 4 - 64;
            const int perRequest = static_cast<int>(std::max<size_t>(1, most / rowBytes));
            for (int top = 0; top < h; top += perRequest) {
                const int count = std::min(perRequest, h - top);
                rows.resize(rowBytes * static_cast<size_t>(count));
                for (int row = 0; row < count; ++row)
                    std::memcpy(rows.data() + rowBytes * static_cast<size_t>(row),
                                data + static_cast<ptrdiff_t>(y + top + row) * stride + static_cast<ptrdiff_t>(x) * 4,
                                rowBytes);
                xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, gc, w, static_cast<uint16_t>(count), x,
                              static_cast<int16_t>(y + top), 0, depth, static_cast<uint32_t>(rows.size()), rows.data());
            }
            break;
        }
        case Presenter::Cairo: {
            cairo_t* cr = cairo_create(windowSurface);
            cairo_set_source_surface(cr, backBuffer, 0, 0);
            cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
            cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
            cairo_fill(cr);
            cairo_destroy(cr);
            if (last)
                cairo_surface_flush(windowSurface);
            break;
        }
    }
}

Frame::~Frame() {
    *alive = false;
    if (connection)
        giveKeyboardBack();
    if (redrawTimer && redrawLoop)
        redrawLoop->unregisterTimer(redrawTimer);
    if (queuedTimer && queuedLoop)
        queuedLoop->unregisterTimer(queuedTimer);
    for (xcb_generic_event_t* event : queuedEvents)
        std::free(event);
    if (eventHandler)
        HostRunLoop::instance().unregisterEventHandler(eventHandler);
    hideTooltip();
    // cairo keeps what it knows of a connection until its device is finished; a later
    // connection at the same address would find it stale.
    cairo_device_t* device = windowSurface ? cairo_device_reference(cairo_surface_get_device(windowSurface)) : nullptr;
    if (connection)
        releaseBackBuffer();
    if (gc)
        xcb_free_gc(connection, gc);
    if (windowSurface) {
        cairo_surface_finish(windowSurface);
        cairo_surface_destroy(windowSurface);
    }
    if (device) {
        cairo_device_finish(device);
        cairo_device_destroy(device);
    }
    freeKeymap();
    if (connection) {
        if (window != XCB_WINDOW_NONE)
            xcb_destroy_window(connection, window);
        // A round trip: the window is gone when the frame is.
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        xcb_disconnect(connection);
    }
}

bool Frame::setSize(const CRect& newSize) {
    Entry entry(*this);
    size = newSize;
    const uint32_t values[] = {static_cast<uint32_t>(width()), static_cast<uint32_t>(height())};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    if (windowSurface)
        cairo_xcb_surface_set_size(windowSurface, width(), height());
    releaseBackBuffer();
    exposed.clear();
    xcb_flush(connection);
    invalidRect(CRect(0, 0, width(), height()));
    return true;
}

void Frame::invalidRect(const CRect& rect) {
    CRect r = rect;
    r.bound(CRect(0, 0, width(), height()));
    if (r.isEmpty())
        return;
    invalid.add(r);
    scheduleRedraw();
}

void Frame::scheduleRedraw() {
    if (redrawTimer)
        return;
    redrawLoop = &getRunLoop();
    std::weak_ptr<bool> weak = alive;
    redrawTimer = redrawLoop->registerTimer(kRedrawIntervalMs, [this, weak] {
        if (auto a = weak.lock(); a && *a) {
            Entry entry(*this);
            processEvents();
            if (*a)
                drawInvalid();
        }
    });
}

void Frame::drawInvalid() {
    if (redrawTimer) {
        redrawLoop->unregisterTimer(redrawTimer);
        redrawTimer = 0;
    }
    if (!backBuffer) {
        if (!makeBackBuffer())
            return;
        invalid.add(CRect(0, 0, width(), height()));
    }
    const CRect window(0, 0, width(), height());
    // The invalid rectangles are drawn and shown, the exposed ones only shown.
    shown.clear();
    const auto show = [&](const InvalidRegion& region) {
        for (CRect r : region.getRects())
            if (!r.bound(window).isEmpty())
                shown.push_back(r);
    };
    show(invalid);
    invalid.clear();
    if (!shown.empty()) {
        awaitPresentation();  // the server reads nothing that is being drawn
        auto context = owned(new CDrawContext(backBuffer, window, 1.0));
        for (const CRect& r : shown) {
            context->saveGlobalState();
            context->setClipRect(r);
            callback->platformDrawRect(context, r);
            context->restoreGlobalState();
        }
        backBufferDrawn = true;
    }  // the context goes: its pixels are in the back buffer
    show(exposed);
    exposed.clear();
    for (size_t i = 0; i < shown.size(); ++i)
        present(shown[i], i + 1 == shown.size());
    xcb_flush(connection);
}

void Frame::processEvents() {
    Entry entry(*this);
    std::shared_ptr<bool> guard = alive;
    while (xcb_generic_event_t* event = nextEvent()) {
        dispatch(event);
        std::free(event);
        if (!*guard)
            return;  // an event closed the window
    }
    if (xcb_connection_has_error(connection)) {
        if (eventHandler)
            HostRunLoop::instance().unregisterEventHandler(eventHandler);
        eventHandler = 0;
        return;
    }
    if (!invalid.isEmpty() || !exposed.isEmpty())
        drawInvalid();
}

xcb_generic_event_t* Frame::nextEvent() {
    if (!queuedEvents.empty()) {
        xcb_generic_event_t* event = queuedEvents.front();
        queuedEvents.pop_front();
        return event;
    }
    // XCB's own queue first, then what the connection has to read.
    return xcb_poll_for_event(connection);
}

bool Frame::takeQueuedEvents() {
    while (xcb_generic_event_t* event = xcb_poll_for_queued_event(connection)) {
        // A presentation's completion (read at every drawing, which waits for the one before)
        // only frees the back buffer: it is handled here, in its turn, without a timer.
        if (queuedEvents.empty() && presenter == Presenter::SharedMemory &&
            (event->response_type & ~0x80) == shmCompletion) {
            dispatch(event);
            std::free(event);
            continue;
        }
        queuedEvents.push_back(event);
    }
    return !queuedEvents.empty();
}

void Frame::handleQueuedEventsSoon() {
    if (!connection || !takeQueuedEvents() || queuedTimer)
        return;
    queuedLoop = &getRunLoop();
    std::weak_ptr<bool> weak = alive;
    queuedTimer = queuedLoop->registerTimer(1, [this, weak] {
        if (auto a = weak.lock(); a && *a) {
            queuedLoop->unregisterTimer(queuedTimer);
            queuedTimer = 0;
            processEvents();
        }
    });
}

void Frame::dispatch(xcb_generic_event_t* event) {
    if (xkbEventBase != 0 && (event->response_type & ~0x80) == xkbEventBase) {
        dispatchXkb(event);
        return;
    }
    if (presenter == Presenter::SharedMemory && (event->response_type & ~0x80) == shmCompletion) {
        // The server has read the pixels of a presentation; the back buffer is free once that
        // was the last one.
        if (event->sequence == shmLastPut)
            shmBusy = false;
        return;
    }
    switch (event->response_type & ~0x80) {
        case XCB_EXPOSE: {
            auto* e = reinterpret_cast<xcb_expose_event_t*>(event);
            if (e->window == tooltip) {
                if (e->count == 0)
                    drawTooltip();
                break;
            }
            // The back buffer still holds what was drawn there: it is shown again as it is.
            const CRect r(e->x, e->y, e->x + e->width, e->y + e->height);
            (backBufferDrawn ? exposed : invalid).add(r);
            break;
        }
        case XCB_BUTTON_PRESS: {
            auto* e = reinterpret_cast<xcb_button_press_event_t*>(event);
            CPoint where(e->event_x, e->event_y);
            if (e->detail >= 4 && e->detail <= 7) {
                MouseWheelEvent wheel;
                wheel.mousePosition = where;
                wheel.modifiers = modifiersFromMask(e->state);
                if (e->detail == 4)
                    wheel.deltaY = 1;
                else if (e->detail == 5)
                    wheel.deltaY = -1;
                else if (e->detail == 6)
                    wheel.deltaX = 1;
                else
                    wheel.deltaX = -1;
                callback->platformOnMouseWheel(wheel);
                break;
            }
            const int32_t button = buttonBit(e->detail);
            if (!button)
                break;
            lastPress = Clock::now();
            if (pressAwaited) {
                // The focus went for this click: the keys stay the field's through its moves.
                pressAwaited = false;
                holdKeyboard();
                startSettleTimer(lastPress + kClickFocusSettle);
            }
            const bool isDouble = !lastPressWasDouble && e->detail == lastPressButton &&
                                  e->time - lastPressTime <= kDoubleClickMs &&
                                  std::abs(where.x - lastPressPoint.x) <= kDoubleClickDistance &&
                                  std::abs(where.y - lastPressPoint.y) <= kDoubleClickDistance;
            lastPressWasDouble = isDouble;
            lastPressButton = e->detail;
            lastPressTime = e->time;
            lastPressPoint = where;
            CButtonState buttons((buttonStateFromMask(e->state) & ~(kLButton | kMButton | kRButton)) | button |
                                 (isDouble ? kDoubleClick : 0));
            callback->platformOnMouseDown(where, buttons);
            break;
        }
        case XCB_BUTTON_RELEASE: {
            auto* e = reinterpret_cast<xcb_button_release_event_t*>(event);
            const int32_t button = buttonBit(e->detail);
            if (!button)
                break;
            CPoint where(e->event_x, e->event_y);
            CButtonState buttons((buttonStateFromMask(e->state) & ~(kLButton | kMButton | kRButton)) | button);
            callback->platformOnMouseUp(where, buttons);
            break;
        }
        case XCB_MOTION_NOTIFY: {
            auto* e = reinterpret_cast<xcb_motion_notify_event_t*>(event);
            CPoint where(e->event_x, e->event_y);
            CButtonState buttons(buttonStateFromMask(e->state));
            callback->platformOnMouseMoved(where, buttons);
            break;
        }
        case XCB_ENTER_NOTIFY: {
            auto* e = reinterpret_cast<xcb_enter_notify_event_t*>(event);
            CPoint where(e->event_x, e->event_y);
            CButtonState buttons(buttonStateFromMask(e->state));
            callback->platformOnMouseMoved(where, buttons);
            break;
        }
        case XCB_LEAVE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_leave_notify_event_t*>(event);
            if (e->state & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3))
                break;  // a drag goes on outside the window
            CPoint where(e->event_x, e->event_y);
            CButtonState buttons(buttonStateFromMask(e->state));
            callback->platformOnMouseExited(where, buttons);
            break;
        }
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
            dispatchKey(reinterpret_cast<xcb_key_press_event_t*>(event));
            break;
        case XCB_FOCUS_OUT: {
            auto* e = reinterpret_cast<xcb_focus_out_event_t*>(event);
            // Only a loss of the keyboard this window took counts: not one that an earlier
            // request caused (the focus given back), a grab, or the focus moving within.
            const bool earlier = static_cast<int16_t>(static_cast<uint16_t>(e->sequence - takeSequence)) < 0;
            if (!focusTaken || e->event != window || earlier || e->mode == XCB_NOTIFY_MODE_GRAB ||
                e->mode == XCB_NOTIFY_MODE_UNGRAB || e->detail == XCB_NOTIFY_DETAIL_INFERIOR ||
                e->detail == XCB_NOTIFY_DETAIL_VIRTUAL || e->detail == XCB_NOTIFY_DETAIL_POINTER)
                break;
            focusTaken = false;
            if (keepThroughClick())
                break;
            // The user or the host moved the keyboard elsewhere: it stays there.
            callback->platformOnActivate(false);
            break;
        }
        case XCB_MAPPING_NOTIFY:
            keymapStale = true;
            break;
        default:
            break;
    }
}

void Frame::dispatchXkb(xcb_generic_event_t* event) {
    // Every XKB event has the extension's code; the second byte tells which it is. A new keyboard
    // (another layout: setxkbmap, or another device behind the core keyboard) or a changed map
    // (remapped keys) is read at the next key or the next editing.
    const uint8_t type = reinterpret_cast<const uint8_t*>(event)[1];
    if (type == XCB_XKB_NEW_KEYBOARD_NOTIFY || type == XCB_XKB_MAP_NOTIFY)
        keymapStale = true;
}

void Frame::dispatchKey(xcb_key_press_event_t* e) {
    // Keys are the frame's only while it holds the keyboard; any other key that reaches the
    // window is not the editor's to use.
    if (!keyboardNeeded)
        return;
    if (keymapStale)
        loadKeymap();
    if (!keyState)
        return;
    // The modifiers and the group (bits 13 and 14) of the press pick the symbol in the layout.
    xkb_state_update_mask(keyState, e->state & 0xff, 0, 0, 0, 0, (e->state >> 13) & 3);
    const xkb_keysym_t sym = xkb_state_key_get_one_sym(keyState, e->detail);
    KeyboardEvent key;
    key.type = (e->response_type & ~0x80) == XCB_KEY_PRESS ? EventType::KeyDown : EventType::KeyUp;
    key.modifiers = modifiersFromMask(e->state);
    // A press may take part in a compose sequence (a dead key, then a letter): the keys of an
    // unfinished sequence type nothing, a finished one types its result, and a key that ends
    // no sequence is dropped with the sequence. Modifier keys leave a sequence as it is.
    if (key.type == EventType::KeyDown && compose &&
        xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose)) {
            case XKB_COMPOSE_COMPOSING:
                return;
            case XKB_COMPOSE_CANCELLED:
                xkb_compose_state_reset(compose);
                return;
            case XKB_COMPOSE_COMPOSED: {
                char text[64] = {};
                xkb_compose_state_get_utf8(compose, text, sizeof text);
                const xkb_keysym_t composed = xkb_compose_state_get_one_sym(compose);
                xkb_compose_state_reset(compose);
                const std::vector<char32_t> characters = codePoints(text);
                if (characters.empty()) {
                    if (translateKey(composed, key.virt, key.character))
                        sendKey(key);
                    return;
                }
                for (char32_t c : characters) {
                    key.virt = VirtualKey::None;
                    key.character = c;
                    if (c >= 0x20 && c != 0x7f)
                        sendKey(key);
                }
                return;
            }
            case XKB_COMPOSE_NOTHING:
                break;
        }
    }
    if (translateKey(sym, key.virt, key.character))
        sendKey(key);
}

void Frame::sendKey(KeyboardEvent key) {
    // The frame may end the editing at any key (Return, Escape): later characters of a composed
    // text are not its to have then.
    if (keyboardNeeded)
        callback->platformOnKeyboardEvent(key);
}

bool Frame::setUpXkb() {
    xkbTried = true;
    // Without the XKB extension (there is one on every current server) no key is typed.
    uint8_t eventBase = 0;
    if (xkb_x11_setup_xkb_extension(connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &eventBase, nullptr) != 1)
        return false;
    xkbContext = xkb_context_new(
        static_cast<xkb_context_flags>(XKB_CONTEXT_NO_DEFAULT_INCLUDES | XKB_CONTEXT_NO_ENVIRONMENT_NAMES));
    if (!xkbContext)
        return false;
    // A client of the XKB extension hears of keyboard changes through its events, and only of
    // those it selects (the core MappingNotify no longer comes for a new keyboard).
    xkbEventBase = eventBase;
    xcb_xkb_select_events_details_t details{};
    details.affectNewKeyboard = kNewKeyboardDetails;
    details.newKeyboardDetails = kNewKeyboardDetails;
    xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD,
                              XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY, 0, 0,
                              kKeymapParts, kKeymapParts, &details);
    // None for a locale without a table (dead keys then type nothing), which is no error here.
    const xkb_log_level logLevel = xkb_context_get_log_level(xkbContext);
    xkb_context_set_log_level(xkbContext, XKB_LOG_LEVEL_CRITICAL);
    composeTable = xkb_compose_table_new_from_locale(xkbContext, userLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
    xkb_context_set_log_level(xkbContext, logLevel);
    if (composeTable)
        compose = xkb_compose_state_new(composeTable, XKB_COMPOSE_STATE_NO_FLAGS);
    return true;
}

bool Frame::loadKeymap() {
    if (keyState && !keymapStale)
        return true;
    if (!xkbTried)
        setUpXkb();
    if (!xkbContext)
        return false;
    const int32_t device = xkb_x11_get_core_keyboard_device_id(connection);
    xkb_keymap* map = device >= 0
                          ? xkb_x11_keymap_new_from_device(xkbContext, connection, device, XKB_KEYMAP_COMPILE_NO_FLAGS)
                          : nullptr;
    xkb_state* state = map ? xkb_state_new(map) : nullptr;
    if (!state) {
        xkb_keymap_unref(map);       // null is fine
        return keyState != nullptr;  // the layout read before serves
    }
    xkb_state_unref(keyState);
    xkb_keymap_unref(keymap);
    keymap = map;
    keyState = state;
    keymapStale = false;
    return true;
}

void Frame::freeKeymap() {
    xkb_compose_state_unref(compose);
    xkb_compose_table_unref(composeTable);
    xkb_state_unref(keyState);
    xkb_keymap_unref(keymap);
    xkb_context_unref(xkbContext);
    compose = nullptr;
    composeTable = nullptr;
    keyState = nullptr;
    keymap = nullptr;
    xkbContext = nullptr;
}

void Frame::setKeyboardNeeded(bool needed) {
    if (needed == keyboardNeeded)
        return;
    Entry entry(*this);
    keyboardNeeded = needed;
    if (needed) {
        takeKeyboard();
    } else {
        giveKeyboardBack();
        selectKeys(false);
    }
    xcb_flush(connection);
}

void Frame::selectKeys(bool selected) {
    const uint32_t mask = kWindowEvents | (selected ? kKeyboardEvents : 0);
    xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
}

// When the keyboard is taken, and where it goes back to. A click in the editor sets off focus
// moves of the host's: the window manager focuses the host's toplevel window, and the host's
// toolkit, hearing of it, moves the focus on to a window of its own (GTK's 1 x 1 focus child) a
// few milliseconds later, possibly after the field opened. Were the field to take the focus
// before that move, the toolkit would either take it away (the field would lose the keys typed
// next) or, its move stamped with the click's time and so older than the field's, be refused by
// the server; the toplevel, which held the focus only for an instant, would then get it back,
// and keys typed with the pointer over the editor would go to the editor's window, not to the
// host's focus child. So a field that opens within kClickFocusSettle of a press in the window
// grabs the keyboard at once (every key typed from then on is the field's), and reads and takes
// the focus once the host's moves are over; the window read then gets the keyboard back.
// A field that opens later, or while another client holds the keyboard (keys are that client's
// then anyway), takes the focus at once; should the host move it away then, the editing ends
// as it ends at any loss of the keyboard but a click's in this window (see keepThroughClick).
// The focus is read and taken under a server grab, so that no move of the host's falls between.
void Frame::takeKeyboard() {
    loadKeymap();
    if (compose)
        xkb_compose_state_reset(compose);
    selectKeys(true);
    previousKnown = false;
    pressAwaited = false;
    const Clock::time_point focusSettled = lastPress + kClickFocusSettle;
    if (Clock::now() < focusSettled && holdKeyboard()) {
        startSettleTimer(focusSettled);
        return;
    }
    seizeFocus(false);
}

bool Frame::holdKeyboard() {
    if (keyboardHeld)
        return true;
    Reply<xcb_grab_keyboard_reply_t> grab(xcb_grab_keyboard_reply(
        connection,
        xcb_grab_keyboard(connection, 0, window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
    keyboardHeld = grab && grab->status == XCB_GRAB_STATUS_SUCCESS;
    return keyboardHeld;
}

void Frame::releaseKeyboard() {
    if (!keyboardHeld)
        return;
    xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    keyboardHeld = false;
}

void Frame::seizeFocus(bool releaseHeldKeyboard) {
    xcb_grab_server(connection);
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    // Without a reply (no display) nothing is taken; a host that gave this window the keyboard
    // itself keeps it to give.
    if (focus && focus->focus != window) {
        if (!previousKnown) {
            previousFocus = focus->focus;
            previousRevert = focus->revert_to;
            previousKnown = true;
        }
        takeSequence = xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME).sequence;
        focusTaken = true;
    }
    if (releaseHeldKeyboard)
        releaseKeyboard();
    xcb_ungrab_server(connection);
}

// A loss of the focus that a click into the field sets off. A window manager that focuses the
// host's toplevel at every click gets the press first, through its passive grab, focuses the
// toplevel and only then lets the press go on to this window; the host's toolkit then moves the
// focus on to its focus child. So the focus leaves this window before the press arrives, and
// were the editing to end there, the press would open the field anew with its text selected.
// A loss is taken for a click's in this window
// - when a press of buttons 1-3 reached the window less than kClickFocusSettle before it (a
//   window manager that lets the press through first), or
// - when the pointer is over this window (by the server's reckoning: the parent's child under
//   the pointer is this window, not a window of another client over it) and a press follows.
//   With a button down the press is still in the window manager's hands, and is awaited for up
//   to kClickFocusSettle; with none, any press was let through already and is among the events
//   read (the pointer query's reply comes after every event the server sent before it), all
//   handled before a timer due at once decides.
// Through such a click the keyboard is held (every key typed is the field's) and the focus is
// taken again once the click's moves are over, as at a field's opening after a click; when the
// editing ends it goes back to the window read when the editing began. A loss with the pointer
// elsewhere (a click on another window of the host's, Alt+Tab, the host taking the focus) or
// one that no press follows ends the editing. A click on another view of the editor ends the
// editing at its press, and the keyboard stays where the click's moves put it, with the host.
bool Frame::keepThroughClick() {
    const Clock::time_point now = Clock::now();
    if (now < lastPress + kClickFocusSettle) {
        holdKeyboard();
        startSettleTimer(lastPress + kClickFocusSettle);
        return true;
    }
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, parentWindow), nullptr));
    if (!pointer || pointer->child != window)
        return false;
    pressAwaited = true;
    if (!(pointer->mask & (XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3))) {
        startSettleTimer(now);
        return true;
    }
    holdKeyboard();
    startSettleTimer(now + kClickFocusSettle);
    return true;
}

void Frame::startSettleTimer(Clock::time_point due) {
    stopSettleTimer();
    settleLoop = &getRunLoop();
    std::weak_ptr<bool> weak = alive;
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count();
    settleTimer = settleLoop->registerTimer(static_cast<uint32_t>(std::max<int64_t>(1, wait)), [this, weak] {
        if (auto a = weak.lock(); a && *a) {
            Entry entry(*this);
            settleFocus();
        }
    });
}

void Frame::settleFocus() {
    stopSettleTimer();
    if (!keyboardNeeded)
        return;
    // The events of the moment first: what they do to the field comes before the focus is taken
    // (an editing they end and begin again has a timer or the focus of its own).
    std::shared_ptr<bool> guard = alive;
    processEvents();
    if (!*guard || !keyboardNeeded || settleTimer != 0 || focusTaken)
        return;
    if (pressAwaited) {
        // No press followed the loss of the focus: the host or the user moved it.
        pressAwaited = false;
        releaseKeyboard();
        xcb_flush(connection);
        callback->platformOnActivate(false);
        return;
    }
    seizeFocus(true);
    xcb_flush(connection);
}

void Frame::stopSettleTimer() {
    if (settleTimer && settleLoop)
        settleLoop->unregisterTimer(settleTimer);
    settleTimer = 0;
}

void Frame::giveKeyboardBack() {
    stopSettleTimer();
    pressAwaited = false;
    releaseKeyboard();
    if (!focusTaken)
        return;
    focusTaken = false;
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    if (!focus || focus->focus != window)
        return;  // the keyboard went elsewhere meanwhile: it stays there
    // Back to the window that had it; to the parent when that one is gone (an error here is an
    // event of this connection, never the host's).
    bool given = false;
    if (previousFocus != XCB_WINDOW_NONE) {
        const xcb_void_cookie_t cookie =
            xcb_set_input_focus_checked(connection, previousRevert, previousFocus, XCB_CURRENT_TIME);
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        given = error == nullptr;
        std::free(error);
    }
    if (!given)
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_PARENT, parentWindow, XCB_CURRENT_TIME);
    xcb_flush(connection);
}

bool Frame::getCurrentMousePosition(CPoint& where) const {
    Entry entry(const_cast<Frame&>(*this));
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr));
    if (!r)
        return false;
    where = CPoint(r->win_x, r->win_y);
    return true;
}

bool Frame::getCurrentMouseButtons(CButtonState& buttons) const {
    Entry entry(const_cast<Frame&>(*this));
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(connection, xcb_query_pointer(connection, window), nullptr));
    if (!r)
        return false;
    buttons = CButtonState(buttonStateFromMask(r->mask));
    return true;
}

bool Frame::showTooltip(const CRect& rect, const char* utf8Text) {
    Entry entry(*this);
    hideTooltip();
    if (!utf8Text || !*utf8Text || !screen)
        return false;
    // Where the window lies on the screen, where the pointer is and which monitors there are:
    // asked at once, answered together.
    const xcb_translate_coordinates_cookie_t origin = xcb_translate_coordinates(connection, window, screen->root, 0, 0);
    const xcb_query_pointer_cookie_t pointerCookie = xcb_query_pointer(connection, screen->root);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    const bool hasRandr = randr && randr->present;
    xcb_randr_get_monitors_cookie_t monitorsCookie{};
    if (hasRandr)
        monitorsCookie = xcb_randr_get_monitors(connection, screen->root, 1);
    Reply<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(connection, origin, nullptr));
    Reply<xcb_query_pointer_reply_t> pointer(xcb_query_pointer_reply(connection, pointerCookie, nullptr));
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        hasRandr ? xcb_randr_get_monitors_reply(connection, monitorsCookie, nullptr) : nullptr);
    if (!at)
        return false;
    // The control's rectangle on the screen, out to whole pixels.
    CRect control(std::floor(rect.left), std::floor(rect.top), std::ceil(rect.right), std::ceil(rect.bottom));
    control.offset(at->dst_x, at->dst_y);
    const CPoint where = pointer ? CPoint(pointer->root_x, pointer->root_y) : control.getCenter();
    // The monitor the pointer is on (the primary one, else the first, when it is on none); the
    // whole screen without RandR.
    const CRect monitor = monitorOf(monitors.p, CRect(where.x, where.y, where.x + 1, where.y + 1),
                                    CRect(0, 0, screen->width_in_pixels, screen->height_in_pixels));

    // The text, its insets and the frame at the host's content scale, as the desktop's own
    // tooltips are on a high-density screen (the editor's zoom leaves them as they are).
    tooltipText = utf8Text;
    tooltipFont = owned(new CFontDesc(*kNormalFontSmall));
    tooltipFont->setSize(kNormalFontSmall->getSize() * contentScale);
    tooltipInset = static_cast<int>(std::lround(kTooltipInset * contentScale));
    tooltipBorder = std::max(1, static_cast<int>(std::lround(contentScale)));
    const CPoint wanted(std::ceil(tooltipFont->getStringWidth(utf8Text)) + 2 * tooltipInset,
                        std::ceil((kNormalFontSmall->getSize() + kTooltipPadding) * contentScale));
    const CRect placed = placeTooltip(control, wanted, where, monitor, contentScale);
    tooltipWidth = std::max(1, static_cast<int>(placed.getWidth()));
    tooltipHeight = std::max(1, static_cast<int>(placed.getHeight()));

    tooltip = xcb_generate_id(connection);
    const uint32_t values[] = {screen->white_pixel, 1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, tooltip, screen->root, static_cast<int16_t>(placed.left),
                      static_cast<int16_t>(placed.top), static_cast<uint16_t>(tooltipWidth),
                      static_cast<uint16_t>(tooltipHeight), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(connection, tooltip);
    // The first surface on this connection makes cairo ask the server about it and wait: the
    // tooltip's Expose may be read meanwhile (this call's Entry sees that it is handled).
    tooltipSurface = cairo_xcb_surface_create(connection, tooltip, findVisual(screen, screen->root_visual),
                                              tooltipWidth, tooltipHeight);
    xcb_flush(connection);
    return true;
}

void Frame::drawTooltip() {
    if (!tooltipSurface)
        return;
    {
        const int w = tooltipWidth, h = tooltipHeight, b = tooltipBorder;
        auto context = owned(new CDrawContext(tooltipSurface, CRect(0, 0, w, h), 1.0));
        context->setFillColor(CColor(255, 255, 225, 255));
        context->drawRect(CRect(0, 0, w, h), kDrawFilled);
        // The frame in whole pixels, as wide as the content scale makes a unit.
        context->setFillColor(CColor(80, 80, 80, 255));
        for (const CRect& edge :
             {CRect(0, 0, w, b), CRect(0, h - b, w, h), CRect(0, b, b, h - b), CRect(w - b, b, w, h - b)})
            context->drawRect(edge, kDrawFilled);
        context->setClipRect(CRect(b, b, w - b, h - b));  // a text cut to the monitor stops at the frame
        context->setFont(tooltipFont);
        context->setFontColor(kBlackCColor);
        context->drawString(tooltipText.c_str(), CRect(tooltipInset, 0, w - tooltipInset, h), kLeftText);
    }
    cairo_surface_flush(tooltipSurface);
    xcb_flush(connection);
}

bool Frame::hideTooltip() {
    Entry entry(*this);
    if (tooltipSurface) {
        cairo_surface_finish(tooltipSurface);
        cairo_surface_destroy(tooltipSurface);
        tooltipSurface = nullptr;
    }
    if (tooltip != XCB_WINDOW_NONE && connection) {
        xcb_destroy_window(connection, tooltip);
        xcb_flush(connection);
    }
    tooltip = XCB_WINDOW_NONE;
    tooltipText.clear();
    return true;
}

}  // namespace

std::unique_ptr<IPlatformFrame> createFrame(IPlatformFrameCallback* callback, const CRect& size, void* parent) {
    const auto parentWindow = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(parent));
    if (parentWindow == XCB_WINDOW_NONE)
        return nullptr;
    auto frame = std::make_unique<Frame>(callback, size);
    if (!frame->open(parentWindow))
        return nullptr;
    return frame;
}

bool screenPointerPosition(CPoint& where) {
    Connection c;
    xcb_screen_t* screen = c.c ? c.screen() : nullptr;
    if (!screen)
        return false;
    Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c.c, xcb_query_pointer(c.c, screen->root), nullptr));
    if (!r)
        return false;
    where = CPoint(r->root_x, r->root_y);
    return true;
}

int monitorForWindow(const CRect& window, const CRect* monitors, int count, int primary) {
    if (count <= 0)
        return -1;
    int best = -1;
    double bestArea = 0;
    for (int i = 0; i < count; ++i) {
        CRect overlap = window;
        overlap.bound(monitors[i]);
        const double area = overlap.getWidth() * overlap.getHeight();
        if (area > bestArea) {
            bestArea = area;
            best = i;
        }
    }
    if (best >= 0)
        return best;
    return primary >= 0 && primary < count ? primary : 0;
}

CRect placeTooltip(const CRect& control, const CPoint& size, const CPoint& pointer, const CRect& monitor,
                   double scale) {
    const double s = std::isfinite(scale) && scale > 0 ? scale : 1.0;
    const double gap = std::round(kTooltipGap * s), cursor = std::round(kTooltipCursorRoom * s);
    const double w = std::max(1.0, std::min(size.x, monitor.getWidth()));
    const double h = std::max(1.0, std::min(size.y, monitor.getHeight()));
    // At the control's left edge, shifted to stay on the monitor.
    const double left = std::max(monitor.left, std::min(control.left, monitor.right - w));
    const auto covers = [&](double top) {
        return pointer.x >= left && pointer.x < left + w && pointer.y >= top && pointer.y < top + h;
    };
    const auto fits = [&](double top) { return top >= monitor.top && top + h <= monitor.bottom && !covers(top); };
    // Below the control, else above it; for a control that leaves room on neither side, below
    // the pointer's arrow, else above the pointer, else just clear of it.
    for (double top : {control.bottom + gap, control.top - gap - h, pointer.y + cursor, pointer.y - gap - h,
                       pointer.y + 1, pointer.y - h})
        if (fits(top))
            return CRect(left, top, left + w, top + h);
    const double top = std::max(monitor.top, std::min(control.bottom + gap, monitor.bottom - h));
    return CRect(left, top, left + w, top + h);
}

bool monitorWorkArea(void* parent, CRect& area) {
    Connection c;
    xcb_screen_t* screen = c.c ? c.screen() : nullptr;
    if (!screen)
        return false;
    xcb_window_t root = screen->root;
    // The parent's rectangle on the screen, when it is a window.
    CRect windowRect;
    if (const auto id = static_cast<xcb_window_t>(reinterpret_cast<uintptr_t>(parent)); id != XCB_WINDOW_NONE) {
        Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.c, xcb_get_geometry(c.c, id), nullptr));
        if (g) {
            root = g->root;
            Reply<xcb_translate_coordinates_reply_t> t(
                xcb_translate_coordinates_reply(c.c, xcb_translate_coordinates(c.c, id, root, 0, 0), nullptr));
            if (t)
                windowRect = CRect(t->dst_x, t->dst_y, t->dst_x + g->width, t->dst_y + g->height);
        }
    }
    CRect monitor(0, 0, screen->width_in_pixels, screen->height_in_pixels);
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.c, &xcb_randr_id);
    if (randr && randr->present) {
        Reply<xcb_randr_get_monitors_reply_t> m(
            xcb_randr_get_monitors_reply(c.c, xcb_randr_get_monitors(c.c, root, 1), nullptr));
        monitor = monitorOf(m.p, windowRect, monitor);
    }
    // The desktop's work area leaves out panels and docks.
    static const char kWorkArea[] = "_NET_WORKAREA";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c.c, xcb_intern_atom(c.c, 1, sizeof(kWorkArea) - 1, kWorkArea), nullptr));
    if (atom && atom->atom != XCB_ATOM_NONE) {
        Reply<xcb_get_property_reply_t> p(
            xcb_get_property_reply(c.c, xcb_get_property(c.c, 0, root, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (p && p->format == 32 && xcb_get_property_value_length(p.p) >= 16) {
            const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p.p));
            CRect work(v[0], v[1], static_cast<double>(v[0]) + v[2], static_cast<double>(v[1]) + v[3]);
            CRect both = monitor;
            both.bound(work);
            if (!both.isEmpty())
                monitor = both;
        }
    }
    if (monitor.isEmpty())
        return false;
    area = monitor;
    return true;
}

}  // namespace VSTGUI::X11
