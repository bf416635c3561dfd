// Tessivane UI layer: run loops, timers and the offscreen platform frame.
#include "ui/platform.h"

#include <chrono>
#include <cmath>

namespace VSTGUI {

//------------------------------------------------------------------------------------------
// Run loops
//------------------------------------------------------------------------------------------
uint64_t ManualRunLoop::registerTimer(uint32_t intervalMs, std::function<void()> fire) {
    // Ids start at 1 and only grow, so 0 is never handed out. The interval is raised to at least 1
    // ms, so a timer registered with 0 cannot make advance loop forever at one instant. The first
    // firing is one interval after the current clock: at clock 100 with interval 0, it is due at
    // 101.
    uint64_t id = nextId++;
    uint32_t interval = std::max<uint32_t>(1, intervalMs);
    timers[id] = {interval, clock + interval, std::move(fire)};
    return id;
}

void ManualRunLoop::unregisterTimer(uint64_t id) {
    timers.erase(id);
}

// Each pass fires the one timer due earliest within the target and then rescans, so timers fire in
// time order even across different intervals. From clock 0, advance(35) fires a 10 ms timer at 10,
// 20 and 30, and a 15 ms timer at 15 and 30 (the 10 ms one first, as it was registered first).
void ManualRunLoop::advance(uint64_t ms) {
    const uint64_t target = clock + ms;
    for (;;) {
        // The earliest due timer (ties: the one registered first); callbacks may add or remove timers.
        auto next = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->second.due <= target && (next == timers.end() || it->second.due < next->second.due))
                next = it;
        if (next == timers.end())
            break;
        // The clock is moved to the firing time first, so now() inside the callback reads that
        // time. A timer registered from the callback is then due one interval after it.
        clock = next->second.due;
        // The next due time is set before the call, so a callback that unregisters its timer
        // leaves nothing stale behind.
        next->second.due += next->second.interval;
        auto fire = next->second.fire;  // the callback may unregister its own timer
        fire();
    }
    // The clock ends at the target even when no timer fired or the last one fell due earlier.
    clock = target;
}

namespace {
// A function-local static is built on first use, so the override works even when set from another
// static initializer.
std::function<uint64_t()>& clockOverride() {
    static std::function<uint64_t()> clock;
    return clock;
}
}  // namespace

// A non-empty override wins; otherwise steady_clock's nanoseconds since its own epoch are
// returned.
uint64_t monotonicNanos() {
    if (auto& clock = clockOverride())
        return clock();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void setMonotonicClock(std::function<uint64_t()> clock) {
    clockOverride() = std::move(clock);
}

namespace {
std::function<bool(CPoint&)>& pointerSource() {
    static std::function<bool(CPoint&)> source;
    return source;
}
std::function<bool(void*, CRect&)>& workAreaSource() {
    static std::function<bool(void*, CRect&)> source;
    return source;
}
}  // namespace

// Without a source the answer is false and `where` is left as it was.
bool getScreenPointerPosition(CPoint& where) {
    auto& source = pointerSource();
    return source && source(where);
}
void setScreenPointerSource(std::function<bool(CPoint&)> source) {
    pointerSource() = std::move(source);
}

bool getMonitorWorkArea(void* parentWindow, CRect& area) {
    auto& source = workAreaSource();
    return source && source(parentWindow, area);
}
void setMonitorWorkAreaSource(std::function<bool(void*, CRect&)> source) {
    workAreaSource() = std::move(source);
}
bool hasScreenPointerSource() {
    return static_cast<bool>(pointerSource());
}
bool hasMonitorWorkAreaSource() {
    return static_cast<bool>(workAreaSource());
}

namespace {
// Not owned: setRunLoop keeps the raw pointer, and null means the manual loop.
IRunLoop* gRunLoop = nullptr;
std::unique_ptr<IPlatformFactory>& platformFactory() {
    static std::unique_ptr<IPlatformFactory> factory;
    return factory;
}

class OffscreenFactory : public IPlatformFactory {
public:
    std::unique_ptr<IPlatformFrame> createFrame(IPlatformFrameCallback* frame, const CRect& size, void*,
                                                PlatformType) override {
        return std::make_unique<OffscreenPlatformFrame>(frame, size);
    }
};
}  // namespace

void setRunLoop(IRunLoop* runLoop) {
    gRunLoop = runLoop;
}
IRunLoop& getRunLoop() {
    return gRunLoop ? *gRunLoop : getManualRunLoop();
}
ManualRunLoop& getManualRunLoop() {
    static ManualRunLoop loop;
    return loop;
}

void setPlatformFactory(std::unique_ptr<IPlatformFactory> factory) {
    platformFactory() = std::move(factory);
}
bool hasPlatformFactory() {
    // The offscreen factory that getPlatformFactory creates lazily counts as unset, so calling
    // getPlatformFactory alone never makes this true.
    return platformFactory() && !dynamic_cast<OffscreenFactory*>(platformFactory().get());
}
IPlatformFactory& getPlatformFactory() {
    // The first request without a set factory installs the offscreen one, which later requests
    // reuse.
    if (!platformFactory())
        platformFactory() = std::make_unique<OffscreenFactory>();
    return *platformFactory();
}

//------------------------------------------------------------------------------------------
// Timer
//------------------------------------------------------------------------------------------
IdStringPtr CVSTGUITimer::kMsgTimer = "timer fired";

CVSTGUITimer::CVSTGUITimer(CBaseObject* timerObject, uint32_t ms, bool doStart) : target(timerObject), fireTime(ms) {
    if (doStart)
        start();
}

CVSTGUITimer::CVSTGUITimer(const CallbackFunc& cb, uint32_t ms, bool doStart) : callback(cb), fireTime(ms) {
    if (doStart)
        start();
}

CVSTGUITimer::~CVSTGUITimer() {
    stop();
}

// Calling start while running changes nothing. The run loop is remembered, so stop unregisters
// from the same loop even if setRunLoop changes in between.
bool CVSTGUITimer::start() {
    if (timerId)
        return true;
    runLoop = &getRunLoop();
    // The lambda holds a raw this; the destructor's stop unregisters it before the object is gone.
    timerId = runLoop->registerTimer(fireTime, [this] { fired(); });
    return timerId != 0;
}

// Returns false when the timer was not running.
bool CVSTGUITimer::stop() {
    if (!timerId)
        return false;
    runLoop->unregisterTimer(timerId);
    timerId = 0;
    runLoop = nullptr;
    return true;
}

// A running timer is registered again, so the next firing counts from now. On the manual loop it
// becomes due at clock plus ms, not at the old schedule.
bool CVSTGUITimer::setFireTime(uint32_t ms) {
    fireTime = ms;
    if (timerId) {
        stop();
        start();
    }
    return true;
}

// A callback function takes precedence over the target; with neither set, a firing does nothing.
void CVSTGUITimer::fired() {
    // The target may release this timer while it handles the message.
    SharedPointer<CVSTGUITimer> guard(this);
    if (callback)
        callback(this);
    else if (target)
        target->notify(this, kMsgTimer);
}

//------------------------------------------------------------------------------------------
// Invalid region
//------------------------------------------------------------------------------------------
namespace {
double pixelsOf(const CRect& r) {
    return r.getWidth() * r.getHeight();
}
// What the bounding rectangle of two rectangles covers beyond them.
double wasteOf(const CRect& a, const CRect& b, const CRect& both) {
    // Inclusion-exclusion: the area of the join, minus both areas, plus their shared part. For a =
    // (0,0,10,10) and b = (5,0,15,10), the join is 150, the overlap 50, and the waste 150 - 100 -
    // 100 + 50 = 0.
    CRect overlap = a;
    overlap.bound(b);
    return pixelsOf(both) - pixelsOf(a) - pixelsOf(b) + pixelsOf(overlap);
}
}  // namespace

void InvalidRegion::add(const CRect& rect) {
    // Non-finite edges are rejected before makeIntegral, which could not turn them into whole
    // pixels.
    CRect r = rect;
    if (!std::isfinite(r.left) || !std::isfinite(r.top) || !std::isfinite(r.right) || !std::isfinite(r.bottom))
        return;
    r.makeIntegral();
    if (r.isEmpty())
        return;
    // Joins the rectangles it covers or lies near, again with what the join reaches.
    for (bool joined = true; joined;) {
        joined = false;
        for (size_t i = 0; i < rects.size(); ++i) {
            const CRect& q = rects[i];
            CRect both = q;
            both.unite(r);
            if (both == q)
                return;  // already waiting
            const double waste = wasteOf(q, r, both);
            // A rectangle covering q simply absorbs it. Otherwise the allowed waste is the larger
            // of kSlackPixels and a quarter of the join. For a 100x100 join the quarter is 2500,
            // so 4096 applies; for a 200x200 join it is 10000.
            if (both == r || waste <= std::max(kSlackPixels, pixelsOf(both) / 4)) {
                r = both;
                rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(i));
                joined = true;
                break;
            }
        }
    }
    rects.push_back(r);
    // Each pass joins the one pair whose bounding rectangle wastes least, comparing every pair.
    // The joined rectangle is not checked again for containment.
    while (rects.size() > kMostRects) {
        size_t a = 0, b = 1;
        double least = HUGE_VAL;
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = i + 1; j < rects.size(); ++j) {
                CRect both = rects[i];
                both.unite(rects[j]);
                if (const double waste = wasteOf(rects[i], rects[j], both); waste < least) {
                    least = waste;
                    a = i;
                    b = j;
                }
            }
        // a is always below b, so erasing b leaves a's index valid.
        rects[a].unite(rects[b]);
        rects.erase(rects.begin() + static_cast<std::ptrdiff_t>(b));
    }
}

CRect InvalidRegion::bounds() const {
    CRect all;
    for (const CRect& r : rects)
        all.unite(r);
    return all;
}

//------------------------------------------------------------------------------------------
// Offscreen platform frame
//------------------------------------------------------------------------------------------
OffscreenPlatformFrame::OffscreenPlatformFrame(IPlatformFrameCallback* cb, const CRect& s) : callback(cb), size(s) {}

// The whole frame is invalidated, starting from its own origin rather than its position.
bool OffscreenPlatformFrame::setSize(const CRect& newSize) {
    size = newSize;
    invalidRect(CRect(0, 0, size.getWidth(), size.getHeight()));
    return true;
}

bool OffscreenPlatformFrame::getSize(CRect& s) const {
    s = size;
    return true;
}

void OffscreenPlatformFrame::invalidRect(const CRect& rect) {
    invalid.add(rect);
}

// The stored position set by setMousePosition, not a real pointer.
bool OffscreenPlatformFrame::getCurrentMousePosition(CPoint& where) const {
    where = mouse;
    return true;
}

bool OffscreenPlatformFrame::getCurrentMouseButtons(CButtonState& b) const {
    b = buttons;
    return true;
}

// Null text is stored as an empty string.
bool OffscreenPlatformFrame::showTooltip(const CRect& rect, const char* text) {
    tooltipShown = true;
    tooltipRect = rect;
    tooltipText = text ? text : "";
    return true;
}

bool OffscreenPlatformFrame::hideTooltip() {
    tooltipShown = false;
    tooltipText.clear();
    return true;
}

// A null theme resets the look to the default.
void OffscreenPlatformFrame::setupGenericOptionMenu(bool use, const GenericOptionMenuTheme* theme) {
    genericMenu = use;
    menuTheme = theme ? *theme : GenericOptionMenuTheme();
}

bool OffscreenPlatformFrame::drawInvalid() {
    // A copy is taken before clearing, so rectangles invalidated while drawing wait for the next
    // call instead of being lost.
    const std::vector<CRect> rects = invalid.getRects();
    clearInvalidRect();
    lastDrawn.clear();
    // Each area is clipped to the frame and drawn into its own image of that size, translated so
    // frame coordinates land at its origin. Area (100,50,200,80) gets a 100x30 image, where frame
    // point (100,50) is drawn at (0,0).
    for (CRect area : rects) {
        area.bound(CRect(0, 0, size.getWidth(), size.getHeight()));
        area.makeIntegral();
        if (area.isEmpty())
            continue;
        auto context = COffscreenContext::create(CPoint(area.getWidth(), area.getHeight()), 1.0);
        CDrawContext::Transform shift(*context, CGraphicsTransform().translate(-area.left, -area.top));
        callback->platformDrawRect(context, area);
        lastDrawn.push_back(area);
    }
    return !lastDrawn.empty();
}

// Draws everything regardless of the invalid region and then clears it; lastDrawn is left as it
// was.
SharedPointer<CBitmap> OffscreenPlatformFrame::render(double scale) {
    auto context = COffscreenContext::create(CPoint(size.getWidth(), size.getHeight()), scale);
    callback->platformDrawRect(context, CRect(0, 0, size.getWidth(), size.getHeight()));
    SharedPointer<CBitmap> bitmap = context->getBitmap();
    context = nullptr;  // flushes the image
    clearInvalidRect();
    return bitmap;
}

}  // namespace VSTGUI
