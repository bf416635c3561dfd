// Tessivane UI layer (this project's own implementation; see base.h): the platform seam.
//
// A frame talks to its window only through IPlatformFrame, and the window talks back through
// IPlatformFrameCallback (implemented by CFrame). Timers run on an IRunLoop. The platform here
// is offscreen: OffscreenPlatformFrame draws into an image, and ManualRunLoop fires timers when
// a test (or tool) advances its clock by hand. A window platform (an X11 window embedded in the
// host's parent window, with the host's run loop) plugs in through setPlatformFactory and
// setRunLoop without changing the views.
#pragma once

#include "ui/drawing.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace VSTGUI {

//------------------------------------------------------------------------------------------
// Run loop and timers
//------------------------------------------------------------------------------------------
class IRunLoop {
public:
    virtual ~IRunLoop() = default;
    // Calls `fire` every `intervalMs` milliseconds until unregistered; returns an id (never 0).
    virtual uint64_t registerTimer(uint32_t intervalMs, std::function<void()> fire) = 0;
    virtual void unregisterTimer(uint64_t id) = 0;
};

// A run loop whose clock only moves when advance() is called; due timers fire in time order.
class ManualRunLoop : public IRunLoop {
public:
    uint64_t registerTimer(uint32_t intervalMs, std::function<void()> fire) override;
    void unregisterTimer(uint64_t id) override;
    // Moves the clock forward by `ms`, firing every timer that falls due on the way.
    void advance(uint64_t ms);
    uint64_t now() const { return clock; }
    size_t activeTimers() const { return timers.size(); }

private:
    struct Timer {
        uint32_t interval;
        uint64_t due;
        std::function<void()> fire;
    };
    std::map<uint64_t, Timer> timers;
    uint64_t nextId{1};
    uint64_t clock{0};
};

// The run loop timers start on. Without one set, the process-wide manual run loop is used.
// A timer stops on the run loop it started on, so that loop must outlive its running timers.
void setRunLoop(IRunLoop* runLoop);
IRunLoop& getRunLoop();
ManualRunLoop& getManualRunLoop();

// The monotonic clock that views time their animations and freshness rules by, in nanoseconds
// from an arbitrary start. Tests replace it (for example with the manual run loop's clock);
// an empty function restores the system's steady clock.
uint64_t monotonicNanos();
void setMonotonicClock(std::function<uint64_t()> clock);

// What the windowing system says about the screen, through sources the window platform
// installs (tests install their own). Without a source both answer false.
// The pointer's position on the screen, in screen pixels.
bool getScreenPointerPosition(CPoint& where);
void setScreenPointerSource(std::function<bool(CPoint&)> source);
// The work area (screen pixels) of the monitor that holds most of the platform window
// `parentWindow` (the primary monitor when it is null or touches none).
bool getMonitorWorkArea(void* parentWindow, CRect& area);
void setMonitorWorkAreaSource(std::function<bool(void*, CRect&)> source);
bool hasScreenPointerSource();
bool hasMonitorWorkAreaSource();

// A timer that sends its target the message kMsgTimer ("timer fired"), or calls a function,
// every fireTime milliseconds while it runs.
class CVSTGUITimer : public CBaseObject {
public:
    static IdStringPtr kMsgTimer;
    using CallbackFunc = std::function<void(CVSTGUITimer*)>;

    CVSTGUITimer(CBaseObject* timerObject, uint32_t fireTime = 100, bool doStart = false);
    CVSTGUITimer(const CallbackFunc& callback, uint32_t fireTime = 100, bool doStart = true);
    ~CVSTGUITimer() override;

    bool start();
    bool stop();
    bool isRunning() const { return timerId != 0; }
    bool setFireTime(uint32_t ms);
    uint32_t getFireTime() const { return fireTime; }

private:
    void fired();
    CBaseObject* target{nullptr};
    CallbackFunc callback;
    uint32_t fireTime;
    uint64_t timerId{0};
    IRunLoop* runLoop{nullptr};  // where the running timer is registered
};

//------------------------------------------------------------------------------------------
// The part of a window that waits to be drawn
//------------------------------------------------------------------------------------------
// A short list of rectangles of whole pixels. A rectangle added joins one that it touches or
// lies near when the bounding rectangle of the two covers little more than they do (at most a
// quarter of it, or kSlackPixels), so that two small changes far apart stay two small
// rectangles rather than their union; beyond kMostRects rectangles, the two whose bounding
// rectangle wastes least are joined. Rectangles may overlap: drawing one twice is harmless.
class InvalidRegion {
public:
    static constexpr size_t kMostRects = 8;
    static constexpr double kSlackPixels = 4096;

    // Adds a rectangle, widened to whole pixels; an empty one (or one not finite) adds nothing.
    void add(const CRect& rect);
    void clear() { rects.clear(); }
    bool isEmpty() const { return rects.empty(); }
    const std::vector<CRect>& getRects() const { return rects; }
    // The rectangle around all of them (empty for none).
    CRect bounds() const;

private:
    std::vector<CRect> rects;
};

//------------------------------------------------------------------------------------------
// The drawn option menu's look, set per window.
//------------------------------------------------------------------------------------------
struct GenericOptionMenuTheme {
    SharedPointer<CFontDesc> font{kSystemFont};
    CColor backgroundColor{57, 60, 63, 252};
    CColor selectedBackgroundColor{200, 200, 200, 235};
    CColor textColor{kWhiteCColor};
    CColor selectedTextColor{kBlackCColor};
    CColor disabledTextColor{150, 150, 150, 255};
    CColor titleTextColor{150, 150, 150, 255};
    CColor separatorColor{100, 100, 100, 255};
    CPoint inset{6, 6};
    uint32_t menuAnimationTime{240};
};

//------------------------------------------------------------------------------------------
// Frame platform interface
//------------------------------------------------------------------------------------------
class IPlatformFrameCallback {
public:
    virtual ~IPlatformFrameCallback() = default;
    // All points and rectangles are in the frame's pixel coordinates.
    virtual void platformDrawRect(CDrawContext* context, const CRect& rect) = 0;
    virtual CMouseEventResult platformOnMouseDown(CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseMoved(CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseUp(CPoint& where, const CButtonState& buttons) = 0;
    virtual CMouseEventResult platformOnMouseExited(CPoint& where, const CButtonState& buttons) = 0;
    virtual void platformOnMouseCancel() = 0;
    virtual void platformOnMouseWheel(MouseWheelEvent& event) = 0;
    virtual void platformOnKeyboardEvent(KeyboardEvent& event) = 0;
    // The window gained (true) or lost (false) the keyboard focus it was given for the frame;
    // after a loss no key reaches the window until the frame asks for the keyboard again.
    virtual void platformOnActivate(bool state) = 0;
};

class IPlatformFrame {
public:
    virtual ~IPlatformFrame() = default;
    virtual bool setSize(const CRect& newSize) = 0;
    virtual bool getSize(CRect& size) const = 0;
    virtual void invalidRect(const CRect& rect) = 0;
    virtual bool getCurrentMousePosition(CPoint& where) const = 0;
    virtual bool getCurrentMouseButtons(CButtonState& buttons) const = 0;
    virtual bool showTooltip(const CRect& rect, const char* utf8Text) = 0;
    virtual bool hideTooltip() = 0;
    // Asks the window to use the drawn option menu, with this look (null: the default look).
    virtual void setupGenericOptionMenu(bool use, const GenericOptionMenuTheme* theme = nullptr) = 0;
    virtual const GenericOptionMenuTheme& getGenericOptionMenuTheme() const = 0;
    // The frame needs every key (true: a text field is being edited) or no longer does (false).
    // A window in a host's window takes the keyboard from the host only while it is needed and
    // then gives it back; keys that reach it at any other time are not the frame's.
    virtual void setKeyboardNeeded(bool needed) = 0;
    // The host's content scale (2 on a high-density screen). The frame's own pixels hold it
    // already (its zoom); what the window draws at a size of its own, a tooltip, follows it.
    virtual void setContentScale(double scale) = 0;
    // Pixels of the window per frame pixel.
    virtual double getScaleFactor() const = 0;
    virtual void* getPlatformRepresentation() const = 0;
};

enum class PlatformType { kDefaultNative, kX11EmbedWindowID, kOffscreen };

class IPlatformFactory {
public:
    virtual ~IPlatformFactory() = default;
    virtual std::unique_ptr<IPlatformFrame> createFrame(IPlatformFrameCallback* frame, const CRect& size, void* parent,
                                                        PlatformType type) = 0;
};

// The factory frames open their platform frame with; the default makes offscreen frames.
void setPlatformFactory(std::unique_ptr<IPlatformFactory> factory);
IPlatformFactory& getPlatformFactory();
// Whether a factory was set (the offscreen default counts as none).
bool hasPlatformFactory();

// A frame without a window: it remembers what a window would be asked to do (invalid
// region, tooltip, option menu look) and draws into an image on request.
class OffscreenPlatformFrame : public IPlatformFrame {
public:
    OffscreenPlatformFrame(IPlatformFrameCallback* callback, const CRect& size);

    bool setSize(const CRect& newSize) override;
    bool getSize(CRect& s) const override;
    void invalidRect(const CRect& rect) override;
    bool getCurrentMousePosition(CPoint& where) const override;
    bool getCurrentMouseButtons(CButtonState& buttons) const override;
    bool showTooltip(const CRect& rect, const char* utf8Text) override;
    bool hideTooltip() override;
    void setupGenericOptionMenu(bool use, const GenericOptionMenuTheme* theme) override;
    const GenericOptionMenuTheme& getGenericOptionMenuTheme() const override { return menuTheme; }
    void setKeyboardNeeded(bool needed) override { keyboard = needed; }
    void setContentScale(double scale) override { contentScale = scale; }
    double getScaleFactor() const override { return 1.0; }
    void* getPlatformRepresentation() const override { return nullptr; }

    // Draws the whole frame into a new bitmap at `scale` pixels per frame pixel.
    SharedPointer<CBitmap> render(double scale = 1.0);
    // Draws what was invalidated since the last drawing, as a window would (each rectangle of
    // the invalid region in turn), and forgets it; false when nothing was invalid.
    bool drawInvalid();
    // The rectangles the last drawInvalid drew (frame pixels), for tests and tools to count.
    const std::vector<CRect>& getLastDrawnRects() const { return lastDrawn; }

    // The rectangle around everything invalidated since the last drawing.
    CRect getInvalidRect() const { return invalid.bounds(); }
    void clearInvalidRect() { invalid.clear(); }
    bool isTooltipShown() const { return tooltipShown; }
    const std::string& getTooltipText() const { return tooltipText; }
    const CRect& getTooltipRect() const { return tooltipRect; }
    void setMousePosition(const CPoint& p) { mouse = p; }
    void setMouseButtons(const CButtonState& b) { buttons = b; }
    bool usesGenericOptionMenu() const { return genericMenu; }
    // Whether the frame holds the keyboard (what a window would have taken from the host).
    bool isKeyboardNeeded() const { return keyboard; }
    // The host's content scale the frame last passed on.
    double getContentScale() const { return contentScale; }

private:
    IPlatformFrameCallback* callback;
    CRect size, tooltipRect;
    InvalidRegion invalid;
    std::vector<CRect> lastDrawn;
    std::string tooltipText;
    bool tooltipShown{false};
    bool genericMenu{false};
    bool keyboard{false};
    double contentScale{1.0};
    GenericOptionMenuTheme menuTheme;
    CPoint mouse;
    CButtonState buttons;
};

}  // namespace VSTGUI
