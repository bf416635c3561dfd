/*
 * Draws both reverbs on one time axis: tails, activity pulses, early reflections and echoes, plus
 * side panels, value boxes and width sliders. It also turns drags, stepper clicks, double-clicks
 * and the algorithm popup into parameter edits. Each draw rebuilds the handle and field tables
 * that the mouse code hit-tests, so a click acts on the layout of the last draw. A timer tick
 * caches every parameter and eases the two activities toward the processor's telemetry. It then
 * redraws the whole view after a value change, or only the rectangle the activity moved. The
 * numeric entry and popup live in other containers and are hidden rather than removed while those
 * containers iterate their children.
 */
#include "displays/ReverbSpaceView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <tuple>

#include "displays/NumberText.h"
#include "displays/ReverbAlgorithmList.h"
#include "frame/TelemetryParameter.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;
using namespace gui;

namespace {

// The slot after the descriptor rows; readCache compares the tempo telemetry here as well, so a
// tempo change alone counts as a changed value.
constexpr std::uint32_t kTempoSlot = kParameterCount;  // the cache's last entry: the tempo telemetry
// tick snaps an activity below this to exactly 0, so the easing ends, the phase stops and the
// pulses disappear instead of fading forever.
constexpr double kActivityFloor = 0.0005;

// Fixed colours that frame the ALGO A and ALGO B boxes, with their alpha replaced by 220 there.
constexpr CColor kAccentA{64, 226, 246, 255};
constexpr CColor kAccentB{255, 163, 87, 255};

// The parameters of the side panels, rows 0..4.
struct PanelRow {
    const char* label;
    std::uint32_t param;
};
// Each row becomes a label, a value box registered as a field, and a slider whose handle drags the
// row's parameter.
constexpr PanelRow kPanelA[5] = {
    {"TIME", 1073}, {"ROOM SIZE", 1078}, {"MIX", 1072}, {"ER LEVEL", 1097}, {"CENTER", 1198}};
constexpr PanelRow kPanelB[5] = {
    {"ROOM SIZE", 1127}, {"MIX", 1126}, {"DAMPING", 1131}, {"BANDWIDTH", 1130}, {"CENTER", 1199}};

// Chooses the B colours for the numeric entry: 1199 and the range 1126..1132, which takes in B's
// MIX, ROOM SIZE, BANDWIDTH, DAMPING and pre-delay.
bool isReverbBParameter(std::uint32_t id) {
    return id == 1199 || (id >= 1126 && id <= 1132);
}

// updateDrag maps these handles straight from axis time to milliseconds, whichever reverb they
// belong to.
bool isPreDelay(std::uint32_t id) {
    return id == kReverbPreDelayId || id == kReverbFreePreDelayId || id == kFinishReverbPreDelayId;
}

// Appended to the shown values; an id without a descriptor gets no unit.
std::string unitsOf(std::uint32_t id) {
    const ParameterDescriptor* row = findParameterDescriptor(id);
    return row ? row->units : "";
}

void setColorAlpha(CColor& c, double alpha) {
    // Rounds and clamps, e.g. 47.6 becomes 48, 300 becomes 255 and -4 becomes 0.
    c.alpha = static_cast<std::uint8_t>(std::clamp(std::lround(alpha), 0L, 255L));
}

CColor alphaOf(CColor c, double alpha) {
    setColorAlpha(c, alpha);
    return c;
}

bool isTimerMessage(IdStringPtr message) {
    // Matches on the pointer first and otherwise on the text, so an equal message at another
    // address still counts; a null message never reaches strcmp.
    return message == CVSTGUITimer::kMsgTimer || (message && std::strcmp(message, CVSTGUITimer::kMsgTimer) == 0);
}

// The plot as a draw lays it out in the view: its place and its time axis.
struct PlotFrame {
    double left, right, bottom, height, axisMaxSeconds;
    double x(double seconds) const { return axisX(seconds, axisMaxSeconds, left, right); }
};

PlotFrame plotFrameOf(const CRect& v, double axisMaxSeconds) {
    // 178 px on each side leave room for the side panels. E.g. a 1000 × 500 view at the origin
    // gives left 178, right 822, bottom 415 and height 356, so the plot's top lies at 59.
    return {v.left + 178, v.right - 178, v.bottom - 85, v.getHeight() - 144, axisMaxSeconds};
}

// What shapes a tail and its pulses.
struct TailShape {
    bool on = false;
    double start = 0, span = 0, level = 0, width = 0, damping = 0, algorithm = 0, buildUp = 0, modulation = 0;
};

TailShape tailShapeOf(const ReverbSpaceView& view, bool isB, const ReverbTimes& t) {
    // A's tail starts where its early reflections end and B's at its own pre-delay. The algorithm
    // is read as a plain value, and both reverbs share one build-up parameter (1090), which only
    // A's curve uses.
    TailShape s;
    s.on = view.normalizedOrDefault(isB ? kFinishReverbEnabledId : kReverbEnabledId) >= 0.5;
    s.start = isB ? t.preDelayB : t.erEndA;
    s.span = isB ? t.tailB : t.tailA;
    s.level = view.normalizedOrDefault(isB ? 1126 : 1099);
    s.width = view.normalizedOrDefault(isB ? 1128 : 1080);
    s.damping = view.normalizedOrDefault(isB ? 1131 : 1082);
    s.algorithm = view.plainValue(isB ? kFinishReverbAlgorithmId : kReverbAlgorithmId);
    s.buildUp = view.normalizedOrDefault(1090);
    s.modulation = view.normalizedOrDefault(isB ? 1132 : 1079);
    return s;
}

// The tail's curve: 224 segments over its span.
void tailCurve(const TailShape& s, bool isB, const PlotFrame& f, PointList& curve) {
    // The height is exp(k1·i) − exp(k2·i), zero at i = 0. k2 is always below k1, so the curve
    // rises and then decays. A's rise slows as its build-up grows, and damping steepens both
    // terms.
    const double k1 = -s.damping / 112.0 - 3.0 / 224.0;
    const double k2 = -s.damping / 112.0 + (isB ? -3.0 / 14.0 : -(1.0 - s.buildUp) / 14.0 - 15.0 / 224.0);
    const double f1 = s.algorithm / 112.0 + 75.0 / 224.0, f2 = 3.0 * s.algorithm / 224.0 + 65.0 / 112.0;
    curve.clear();
    curve.reserve(225);
    // The first point sits on the axis at the tail's start, so the stroked outline begins at the
    // bottom.
    curve.emplace_back(f.x(s.start), f.bottom);
    for (int i = 1; i <= 224; ++i) {
        // The level scales the height from 0.12 to 0.98 of the plot, and the ripple factor stays
        // within 0.68..1.0, so the curve never dips below the axis.
        const double h = f.height * (std::exp(k1 * i) - std::exp(k2 * i)) * (0.12 + 0.86 * s.level) *
                         (0.84 + 0.1 * std::sin(i * f1 + 2.0 * s.width) + 0.06 * std::sin(i * f2));
        curve.emplace_back(f.x(s.start + s.span * i / 224.0), f.bottom - h);
    }
}

// A tail is stroked five times: four glows (n = 4 down to 1), then its core (n = 0).
double tailStrokeWidth(int n) {
    // Glow 4 is 17.2 px wide and glow 1 5.8 px, with the core at 2.5; kTailMargin uses half the
    // widest, 8.6, plus 1.
    return n > 0 ? 3.8 * n + 2.0 : 2.5;
}
// Around a tail's curve: half its widest stroke and a unit more.
constexpr double kTailMargin = 0.5 * (3.8 * 4 + 2.0) + 1.0;

// The alpha of glow n (1..4) of a tail at an activity, as drawn.
std::uint8_t glowAlpha(bool on, double activity, int n) {
    // Whole alpha steps. At activity 0.5, q is 53, so glow 1 gets 35 and glow 4 gets 18. A
    // disabled tail stays at 12, so its glows never follow the activity.
    const double q = on ? 10.0 * activity + 48.0 : 12.0;
    return alphaOf(CColor(), q / (0.5 * n + 1.0)).alpha;
}

CRect boundsOf(const PointList& points) {
    if (points.empty())
        return {};
    // Starts from the first point rather than an empty rectangle, so the bounds are not stretched
    // toward the origin.
    CRect r(points[0].x, points[0].y, points[0].x, points[0].y);
    for (const CPoint& p : points) {
        r.left = std::min(r.left, p.x);
        r.top = std::min(r.top, p.y);
        r.right = std::max(r.right, p.x);
        r.bottom = std::max(r.bottom, p.y);
    }
    return r;
}

// The five pulses that ride on a tail while its reverb sounds: curves of 160 segments over the
// tail's span, whose heights follow the activity and the phase. What does not depend on them
// (the points' places on the axis, the envelope) is worked out once.
class TailPulses {
public:
    // Around a pulse's curve: half its wider stroke (8) and a unit more.
    static constexpr double kMargin = 5.0;

    TailPulses(const TailShape& s, bool isB, const PlotFrame& f) : shape(s), frame(f) {
        // The same envelope as tailCurve's, rescaled from 224 to 160 segments: each rate is
        // multiplied by 1.4. E.g. B's −3/14 becomes −0.3, and A's damping rate −1/112 becomes
        // −0.0125.
        const double u = isB ? -0.3 : -0.1 * (1.0 - s.buildUp) - 0.09375;
        x[0] = f.x(s.start);
        for (int i = 1; i <= 160; ++i) {
            x[static_cast<std::size_t>(i)] = f.x(s.start + s.span * i / 160.0);
            envelope[static_cast<std::size_t>(i)] =
                std::exp(i * (-0.0125 * s.damping - 0.01875)) - std::exp(i * (u - 0.0125 * s.damping));
        }
    }

    // Pulse j (0..4): its curve, and its alpha as the return value.
    double curve(int j, double activity, double phase, PointList& out) const {
        const double g = shape.algorithm, m = shape.modulation;
        // h is a sawtooth in 0..1 that advances with the phase, faster for higher algorithm
        // values; the pulses are offset 0.24 from each other along it.
        const double h = std::fmod(phase * (0.32 + 0.012 * g) + 0.24 * j, 1.0);
        // Pulse 0 is brighter. At activity 1 and h 0 it would get 195, which is capped at 175.
        const double alpha =
            std::min(175.0, std::max(0.0, (j == 0 ? 70.0 + 125.0 * (1.0 - h) : 50.4 + 90.0 * (1.0 - h)) * activity));
        out.clear();
        out.reserve(161);
        out.emplace_back(x[0], frame.bottom);
        for (int i = 1; i <= 160; ++i) {
            const double wave = (0.055 + 0.3 * h) + (0.035 + 0.06 * m) * std::sin(i * (0.175 + 0.0125 * g) -
                                                                                  (3.0 + 6.0 * m) * phase + 0.7 * j);
            // With strong modulation and h near 0, the wave can go slightly below 0 (0.055 −
            // 0.095); the clamp keeps the pulse above the axis.
            const double height = std::max(0.0, activity * frame.height * wave * envelope[static_cast<std::size_t>(i)]);
            out.emplace_back(x[static_cast<std::size_t>(i)], frame.bottom - height);
        }
        return alpha;
    }

    // What the pulses cover, with their strokes; empty while the activity is 0 (no pulses).
    // `points` is room for their curves.
    CRect area(double activity, double phase, PointList& points) const {
        // Also rejects a NaN activity.
        if (!(activity > 0.0))
            return {};
        CRect r;
        for (int j = 0; j < 5; ++j) {
            // The caller's buffer is overwritten by each pulse in turn; only the united bounds are
            // kept.
            curve(j, activity, phase, points);
            r.unite(boundsOf(points).extend(kMargin, kMargin));
        }
        return r;
    }

private:
    TailShape shape;
    PlotFrame frame;
    std::array<double, 161> x{};
    std::array<double, 161> envelope{};
};

// Early reflection i of `count` of reverb A: its place and its height above the plot's bottom.
struct Reflection {
    double x, height;
};

Reflection reflectionOf(int i, int count, const PlotFrame& f, const ReverbTimes& t, double erLevel, double activityA,
                        double phase) {
    // Positions run from 1/(count+1) to count/(count+1), so no reflection sits at the pre-delay or
    // at the end; e.g. 3 reflections sit at 0.25, 0.5 and 0.75.
    const double position = static_cast<double>(i + 1) / (count + 1);
    // The power 1.28 bunches the reflections toward the pre-delay.
    const double x = f.x(t.preDelayA + std::pow(position, 1.28) * (t.erEndA - t.preDelayA));
    // The height falls linearly from 0.65 × erLevel toward 0.2275 × erLevel over the positions,
    // varies per index by the |sin| factor, and wobbles by up to ±8 % with A's activity and the
    // phase.
    const double h = f.height * (0.65 * erLevel - 0.4225 * erLevel * position) *
                     (0.6 + 0.4 * std::abs(std::sin(1.73 * i))) *
                     (1.0 + 0.08 * activityA * std::sin(5.0 * phase - 0.7 * i));
    return {x, h};
}
// Around a reflection's line: half its widest stroke (7) and a unit more.
constexpr double kReflectionMargin = 4.5;
// The alphas of a reflection's strokes at reverb A's activity: the two glows, then the core.
std::uint8_t reflectionGlowAlpha(double activityA) {
    // 25 at activity 0 and 37 at activity 1.
    return alphaOf(CColor(), 25 + 12 * activityA).alpha;
}
std::uint8_t reflectionCoreAlpha(double activityA) {
    // 180 at activity 0 and 235 at activity 1.
    return alphaOf(CColor(), 180 + 55 * activityA).alpha;
}

// FNV-1a over the bits of the numbers a curve is drawn from.
std::uint64_t curveKey(std::initializer_list<double> numbers) {
    // Each number's bytes are hashed in order, so any bit of difference, including 0.0 against
    // -0.0, gives another key.
    std::uint64_t key = 14695981039346656037ull;
    for (const double v : numbers) {
        unsigned char bytes[sizeof v];
        std::memcpy(bytes, &v, sizeof v);
        for (unsigned char b : bytes)
            key = (key ^ b) * 1099511628211ull;
    }
    return key;
}

std::uint64_t curveKey(const TailShape& s, bool isB, const PlotFrame& f, double activity = 0.0, double phase = 0.0,
                       int pulse = -1) {
    // The tail itself keeps activity 0, phase 0 and pulse -1, so its key changes only with its
    // shape or the plot's place and axis. A pulse's key also changes with its index and with every
    // new activity or phase.
    return curveKey({s.start, s.span, s.level, s.width, s.damping, s.algorithm, s.buildUp, s.modulation,
                     isB ? 1.0 : 0.0, f.left, f.right, f.bottom, f.height, f.axisMaxSeconds, activity, phase,
                     static_cast<double>(pulse)});
}

}  // namespace

ReverbSpaceView::ReverbSpaceView(const CRect& size, Steinberg::Vst::EditController* controller)
    : CView(size), controller(controller), timer(owned(new CVSTGUITimer(this, kTimerMs, false))) {
    // Normalized values lie in 0..1, so the first readCache finds every entry changed.
    cache.fill(-1.0);
    setTransparency(true);
    setMouseEnabled(true);
}

ReverbSpaceView::~ReverbSpaceView() {
    // Destroyed during its container's teardown: the entry and the popup are only told to forget
    // this view; their containers drop them.
    endDrag();
    closeNumeric(false);
    closePopup(false);
    // Stops it before the reference is dropped, so no tick reaches a view that is being destroyed.
    if (timer)
        timer->stop();
    timer = nullptr;
}

//------------------------------------------------------------------------------------------
// Workspace, tree and timer
//------------------------------------------------------------------------------------------
bool ReverbSpaceView::timerRunning() const {
    return timer && timer->isRunning();
}

void ReverbSpaceView::updateTimer() {
    // Runs only while the view is both active and attached; attached and setActive call this, and
    // removed stops the timer directly.
    if (!timer)
        return;
    if (active && isAttached())
        timer->start();
    else
        timer->stop();
}

void ReverbSpaceView::setActive(bool state) {
    if (state == active)
        return;
    active = state;
    // A deactivated view closes its entry and popup and ends any drag, so no edit gesture stays
    // open.
    if (!active) {
        closeNumeric();
        closePopup();
        endDrag();
    }
    updateTimer();
    // While inactive, no tick updated the cache or the picture, so the whole view is drawn again.
    if (active)
        invalid();
}

bool ReverbSpaceView::attached(CView* parent) {
    // Called after the base has attached the view, so isAttached already holds when the timer is
    // checked.
    if (!CView::attached(parent))
        return false;
    updateTimer();
    return true;
}

bool ReverbSpaceView::removed(CView* parent) {
    // Ends the drag and closes the overlays before the base detaches, while the parent and frame
    // can still be reached.
    endDrag();
    closeNumeric();
    closePopup();
    if (timer)
        timer->stop();
    return CView::removed(parent);
}

bool ReverbSpaceView::shownOnScreen() const {
    // Every ancestor must be visible and not fully transparent as well; otherwise the tick neither
    // reads values nor invalidates.
    if (!isAttached() || !isVisible() || !(getAlphaValue() > 0.0f) || getViewSize().isEmpty())
        return false;
    for (CView* v = getParentView(); v; v = v->getParentView())
        if (!v->isVisible() || !(v->getAlphaValue() > 0.0f))
            return false;
    return true;
}

CMessageResult ReverbSpaceView::notify(CBaseObject* sender, IdStringPtr message) {
    if (isTimerMessage(message)) {
        // Holds a reference for the length of tick, so the view outlives anything tick's calls
        // release.
        SharedPointer<CView> guard(this);
        tick();
        return kMessageNotified;
    }
    return CView::notify(sender, message);
}

void ReverbSpaceView::closeFinished() {
    // The entry goes only once it has stopped editing text, and the popup once its callback has
    // cleared listOpen.
    if (numericEdit && !numericEdit->isTextEditing())
        closeNumeric();
    if (algorithmList && !listOpen)
        closePopup();
}

void ReverbSpaceView::closeFinishedAfterEvent() {
    // The entry or popup that reported is still inside its own event handler: it goes once the
    // event is done (and at the latest at the next timer tick).
    if (CFrame* frame = getFrame()) {
        // The copied pointer keeps the view alive until the frame runs the deferred call.
        SharedPointer<ReverbSpaceView> self(this);
        frame->doAfterEventProcessing([self] { self->closeFinished(); });
    }
}

void ReverbSpaceView::tick() {
    closeFinished();
    // Closing finished overlays still happens while the view is hidden; reading and animating do
    // not.
    if (!shownOnScreen())
        return;

    const bool changed = readCache();

    // The tick toggles on every send, so two sends between two reads look like none; a change
    // of the "GUI sequence" counter, which advances on every send, counts as a tick as well. The
    // first read is a baseline: values left from before the view ran are no activity.
    const double tickValue = normalizedValue(kTelemetryReverbTick, -1.0);
    const double sequence = normalizedValue(kTelemetryGuiSequence, -1.0);
    const bool baseline = lastTick < 0.0 && lastSequence < 0.0;
    const bool ticked = tickValue != lastTick || sequence != lastSequence;
    lastTick = tickValue;
    lastSequence = sequence;
    // tickAge counts ticks since the telemetry last changed, capped so it cannot overflow. The
    // targets are read only within kLiveTicks of a change; after that they are 0, and the glows
    // fade out.
    if (ticked && !baseline)
        tickAge = 0;
    else if (tickAge < 1000000)
        ++tickAge;
    double targetA = 0.0, targetB = 0.0;
    if (tickAge <= kLiveTicks) {
        // A disabled reverb's target stays 0 even while the processor reports activity for it.
        if (normalizedOrDefault(kReverbEnabledId) >= 0.5)
            targetA = normalizedValue(kTelemetryReverbActivityA, 0.0);
        if (normalizedOrDefault(kFinishReverbEnabledId) >= 0.5)
            targetB = normalizedValue(kTelemetryReverbActivityB, 0.0);
    }
    const bool wasActive = activityA > kActivityFloor || activityB > kActivityFloor;
    // The activity and phase the last draw used, compared by invalidActivity with the new ones.
    const double shownA = activityA, shownB = activityB, shownPhase = phase;
    for (auto [activity, target] : {std::pair<double*, double>{&activityA, targetA}, {&activityB, targetB}}) {
        *activity += (target - *activity) * (target > *activity ? 0.38 : 0.075);
        if (*activity < kActivityFloor)
            *activity = 0.0;
    }
    if (activityA > 0.0 || activityB > 0.0)
        phase = std::fmod(phase + 0.033, 4096.0);
    // A changed value moves things anywhere in the view; the activity only the tails' glows, their
    // pulses and the early reflections (while a drag runs, the axis the draw uses may no longer be
    // the one the drag keeps, so the whole view is drawn).
    if (changed || (dragging && (activityA > 0.0 || activityB > 0.0 || wasActive)))
        invalid();
    else
        invalidActivity(shownA, shownB, shownPhase);
}

void ReverbSpaceView::invalidActivity(double shownA, double shownB, double shownPhase) {
    // A new phase alone moves the pulses and reflections of a reverb that is still active.
    const bool moved = phase != shownPhase;
    if (shownA == activityA && shownB == activityB && !moved)
        return;
    // The last draw showed the values as they are now with the activity and phase of the tick
    // before: the rectangle around where that picture and the one of now differ is drawn again
    // (all of it lies low in the plot, so one rectangle wastes little).
    const ReverbTimes t = times();
    // Uses the same axis rule as draw, so the rectangles match what was drawn.
    const PlotFrame f = plotFrameOf(getViewSize(), dragging ? drag.axisMaxSeconds : t.axisMaxSeconds);
    CRect area;
    PointList curve;
    for (const bool isB : {true, false}) {
        const double before = isB ? shownB : shownA, now = isB ? activityB : activityA;
        // A tail is skipped when its activity is unchanged and it is either silent or the phase
        // did not move.
        if (before == now && (now == 0.0 || !moved))
            continue;
        const TailShape s = tailShapeOf(*this, isB, t);
        // A glow's alpha follows the activity in whole steps: the tail is drawn again when one
        // of them took a step.
        for (int n = 1; n <= 4; ++n)
            if (glowAlpha(s.on, before, n) != glowAlpha(s.on, now, n)) {
                // The curve itself does not depend on the activity, so its bounds cover both the
                // old glows and the new ones.
                tailCurve(s, isB, f, curve);
                area.unite(boundsOf(curve).extend(kTailMargin, kTailMargin));
                break;
            }
        const TailPulses pulses(s, isB, f);
        // The old pulses' area is included, so what they covered is cleared; an activity of 0 adds
        // nothing.
        area.unite(pulses.area(before, shownPhase, curve));
        area.unite(pulses.area(now, phase, curve));
    }
    // The early reflections rise and fall with reverb A's activity: a new alpha redraws them
    // whole, else only where their tips moved.
    const int count = static_cast<int>(std::round(plainValue(kReverbEarlyCountId)));
    // Reflections need checking only while A sounded before or sounds now, and only if its
    // activity or the phase changed.
    if (count > 0 && (shownA > 0.0 || activityA > 0.0) && (shownA != activityA || moved)) {
        const double erLevel = normalizedOrDefault(1097);
        const bool recoloured = reflectionGlowAlpha(shownA) != reflectionGlowAlpha(activityA) ||
                                reflectionCoreAlpha(shownA) != reflectionCoreAlpha(activityA);
        for (int i = 0; i < count; ++i) {
            const Reflection before = reflectionOf(i, count, f, t, erLevel, shownA, shownPhase);
            const Reflection now = reflectionOf(i, count, f, t, erLevel, activityA, phase);
            if (before.height == now.height && !recoloured)
                continue;
            const double top = f.bottom - std::max(before.height, now.height);
            // A new alpha redraws the whole line from the axis up; otherwise only the band between
            // the old and new tips, e.g. tips at 40 and 44 px give the band from 44 px down to 40
            // px above the axis, widened by 4.5.
            const double low = recoloured ? f.bottom : f.bottom - std::min(before.height, now.height);
            area.unite(CRect(now.x, top, now.x, low).extend(kReflectionMargin, kReflectionMargin));
        }
    }
    if (!area.isEmpty())
        invalidRect(area.bound(getViewSize()));
}

bool ReverbSpaceView::readCache() {
    bool changed = false;
    for (std::size_t row = 0; row < kParameterCount; ++row) {
        // A parameter the controller does not give falls back to its default, so a missing value
        // does not count as a change on every tick.
        const double v = normalizedOrDefault(static_cast<std::uint32_t>(descriptorAt(row).id));
        if (v != cache[row]) {
            cache[row] = v;
            changed = true;
        }
    }
    const double tempo = normalizedOrDefault(kTelemetryReverbTempo);
    // Kept apart from the descriptor rows, because the tempo telemetry has no descriptor.
    if (tempo != cache[kTempoSlot]) {
        cache[kTempoSlot] = tempo;
        changed = true;
    }
    return changed;
}

void ReverbSpaceView::invalid() {
    // The whole view is drawn with the values as they are now: they become what the timer
    // compares with.
    readCache();
    CView::invalid();
}

//------------------------------------------------------------------------------------------
// Values
//------------------------------------------------------------------------------------------
double ReverbSpaceView::normalizedValue(std::uint32_t id, double fallback) const {
    if (!controller)
        return fallback;
    const double v = controller->getParamNormalized(id);
    if (!std::isfinite(v))
        return fallback;
    // Rounding through float means differences finer than float precision never count as a change
    // in readCache.
    return static_cast<double>(static_cast<float>(std::clamp(v, 0.0, 1.0)));
}

double ReverbSpaceView::normalizedOrDefault(std::uint32_t id) const {
    // 0.12 maps to 120 bpm in reverbTempo, so a missing tempo reads as 120.
    if (id == kTelemetryReverbTempo)
        return normalizedValue(id, 0.12);
    const ParameterDescriptor* row = findParameterDescriptor(id);
    // A descriptor's plain default is converted to normalized; an unknown id falls back to 0.
    return normalizedValue(id, row ? plainToNormalized(id, row->defaultPlain) : 0.0);
}

gui::ReverbTimes ReverbSpaceView::times() const {
    // Draw, invalidActivity and beginDrag all use this reader, so the model's times agree with the
    // picture.
    return reverbTimes([this](std::uint32_t id) { return normalizedOrDefault(id); });
}

void ReverbSpaceView::writeValue(std::uint32_t id, double normalized) {
    // Sets the controller's own value and reports it to the host; callers wrap it in
    // beginEdit/endEdit (editOnce, beginDrag and endDrag).
    if (!controller)
        return;
    controller->setParamNormalized(id, normalized);
    controller->performEdit(id, normalized);
}

void ReverbSpaceView::editOnce(std::uint32_t id, double normalized) {
    if (!controller)
        return;
    // A single change as its own gesture, e.g. a stepper click or a confirmed entry.
    controller->beginEdit(id);
    writeValue(id, normalized);
    controller->endEdit(id);
    invalid();
}

//------------------------------------------------------------------------------------------
// Drawing
//------------------------------------------------------------------------------------------
ReverbSpaceView::Handle& ReverbSpaceView::addHandle(const CPoint& centre, std::uint32_t xParam, std::uint32_t yParam,
                                                    bool onTimeAxis, double sliderLeft, double sliderRight,
                                                    double yScale) {
    // Past kMaxHandles a reset spare is returned instead of a table slot; it is never hit-tested,
    // so that handle draws but cannot be grabbed.
    static Handle overflow;
    if (handleCount >= kMaxHandles)
        return overflow = Handle{};
    Handle& h = handles[static_cast<std::size_t>(handleCount++)];
    h = Handle{centre, xParam, yParam, static_cast<std::uint8_t>(onTimeAxis ? 1 : 0), sliderLeft, sliderRight, yScale};
    return h;
}

void ReverbSpaceView::addField(const CRect& rect, std::uint32_t param, bool stepper) {
    // A field past kMaxFields is not registered and does not react to clicks.
    if (fieldCount >= kMaxFields)
        return;
    fields[static_cast<std::size_t>(fieldCount++)] = Field{rect, param, static_cast<std::uint8_t>(stepper ? 1 : 0)};
}

bool ReverbSpaceView::shows(const CRect& r) const {
    // drawnArea is the clip of the current draw, set at its start.
    return r.rectOverlap(drawnArea);
}

void ReverbSpaceView::drawText(CDrawContext* context, const std::string& s, const CRect& r, const CColor& color,
                               CHoriTxtAlign align) {
    // A text may run out of its box sideways, never far above or below it.
    if (!shows(CRect(-1e9, r.top - 4, 1e9, r.bottom + 4)))
        return;
    context->setFontColor(color);
    context->drawString(s.c_str(), r, align);
}

void ReverbSpaceView::drawHandle(CDrawContext* context, const CPoint& c, const CColor& color, const char* label) {
    const bool labelled = label && *label;
    // Skipped only when neither the 26 px glow square nor the label's box to the right overlaps
    // what is drawn.
    if (!shows(CRect(c.x - 13, c.y - 13, c.x + 13, c.y + 13)) &&
        !(labelled && shows(CRect(c.x + 8, c.y - 14, 1e9, c.y + 11))))
        return;
    // Three glow discs of radius 13, 10 and 7 at alpha 18, 16 and 14, then a dark core of radius
    // 4.5 ringed in the colour.
    const double glow[3][2] = {{13.0, 18}, {10.0, 16}, {7.0, 14}};
    for (const auto& g : glow) {
        context->setFillColor(alphaOf(color, g[1]));
        context->drawEllipse(CRect(c.x - g[0], c.y - g[0], c.x + g[0], c.y + g[0]), kDrawFilled);
    }
    context->setFillColor(mapColor(CColor(7, 17, 27, 220)));
    context->setFrameColor(color);
    context->setLineWidth(1.5);
    context->drawEllipse(CRect(c.x - 4.5, c.y - 4.5, c.x + 4.5, c.y + 4.5), kDrawFilledAndStroked);
    if (labelled)
        drawText(context, label, CRect(c.x + 8, c.y - 10, c.x + 90, c.y + 7), color, kLeftText);
}

void ReverbSpaceView::drawTail(CDrawContext* context, bool isB, const ReverbTimes& t) {
    const TailShape s = tailShapeOf(*this, isB, t);
    CColor color = paletteColor(isB ? 10 : 7);
    // A disabled tail stays visible at alpha 100, and its glows use glowAlpha's fixed level.
    if (!s.on)
        color.alpha = 100;
    const double activity = isB ? activityB : activityA;
    // Built from the members draw just set, so it equals the PlotFrame of this draw.
    const PlotFrame f{plotLeft, plotRight, plotBottom, plotHeight, axisMaxSeconds};

    PointList curve;
    tailCurve(s, isB, f, curve);
    context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
    // The curve keeps its shape while the values, the axis and the size stay, and only the glows'
    // alpha follows the activity: each stroke is kept as a mask, painted again for a new curve
    // (or scale or placement), and laid on in its colour.
    const CRect area = boundsOf(curve).extend(kTailMargin, kTailMargin);
    const std::uint64_t key = curveKey(s, isB, f);
    // Widest glow first and the core last, so the core lies on top.
    for (int n = 4; n >= 0; --n) {
        const double width = tailStrokeWidth(n);
        // The key omits the activity, so a new activity only changes the colour a mask is laid on
        // in, not the mask itself.
        const CColor strokeColor = n > 0 ? alphaOf(color, glowAlpha(s.on, activity, n)) : color;
        tailLayers[isB ? 1 : 0][static_cast<std::size_t>(n)].drawMask(*context, area, key, strokeColor,
                                                                      [&](CDrawContext& painter, const CColor& given) {
                                                                          painter.setLineWidth(width);
                                                                          painter.setFrameColor(given);
                                                                          painter.drawPolygon(curve, kDrawStroked);
                                                                      });
    }

    // Without activity no pulses are drawn; invalidActivity's area calls agree, since they return
    // an empty area at 0.
    if (activity > 0.0) {
        // The pulses change at every tick, but a tick's window may draw them in several pieces
        // (and a stroke rasterised under a clip that cuts it differs a little from the whole
        // one): each stroke is painted whole into a mask, laid on wherever it is drawn. Pulses
        // that lie wholly outside what is drawn are left out.
        const TailPulses pulses(s, isB, f);
        PointList pulse;
        for (int j = 0; j < 5; ++j) {
            const double alpha = pulses.curve(j, activity, phase, pulse);
            const CRect pulseArea = boundsOf(pulse).extend(TailPulses::kMargin, TailPulses::kMargin);
            if (!shows(pulseArea))
                continue;
            const std::uint64_t pulseKey = curveKey(s, isB, f, activity, phase, j);
            // Each pulse has an 8 px glow at 34 % of its alpha and a 1.6 px core at the full
            // alpha, in layers 2j and 2j + 1.
            for (const auto& [width, strokeAlpha, layer] : {std::tuple{8.0, 0.34 * alpha, 0}, {1.6, alpha, 1}}) {
                const double lineWidth = width;  // a structured binding is not captured by every compiler
                pulseLayers[isB ? 1 : 0][static_cast<std::size_t>(2 * j + layer)].drawMask(
                    *context, pulseArea, pulseKey, alphaOf(color, strokeAlpha),
                    [&](CDrawContext& painter, const CColor& given) {
                        painter.setLineWidth(lineWidth);
                        painter.setFrameColor(given);
                        painter.drawPolygon(pulse, kDrawStroked);
                    });
            }
        }
    }
    context->setLineStyle(kLineSolid);

    // 28 % into the span and 0.42 of the plot's height at the tail's level; updateDrag inverts
    // both through its 0.28 and the handle's yScale of 0.42.
    const CPoint tailHandle(f.x(s.start + 0.28 * s.span), plotBottom - 0.42 * plotHeight * s.level);
    if (isB)
        addHandle(tailHandle, kFinishReverbSizeId, 1126, true, 0, 0, 0.42);
    else
        addHandle(tailHandle, kReverbDecayId, 1099, true, 0, 0, 0.42);
    drawHandle(context, tailHandle, color, isB ? "B TIME / MIX" : "A DECAY / LEVEL");
    // Follows whichever pre-delay parameter the engine uses at the current sync setting.
    const std::uint32_t preParam = isB ? kFinishReverbPreDelayId : preDelayParameterA(t.synced);
    // The fixed heights (33 and 16 px above the axis) keep the two pre-delay handles apart when
    // their times coincide.
    const CPoint preHandle(f.x(isB ? t.preDelayB : t.preDelayA), plotBottom - (isB ? 33.0 : 16.0));
    // Both parameters are the same, so only the horizontal movement is written.
    addHandle(preHandle, preParam, preParam, true);
    drawHandle(context, preHandle, color, isB ? "B PRE" : "A PRE");
}

void ReverbSpaceView::drawSidePanel(CDrawContext* context, bool isB) {
    const CRect& v = getViewSize();
    // A's panel spans 18..166 px from the left edge and B's mirrors it from the right; the slider
    // runs over 136 px.
    const double x0 = isB ? v.right - 164 : v.left + 18, x1 = isB ? v.right - 16 : v.left + 166;
    const double vl = isB ? v.right - 158 : v.left + 24, vr = isB ? v.right - 22 : v.left + 160;
    const CColor color = paletteColor(isB ? 10 : 7);
    drawText(context, isB ? "B  /  FINISH" : "A  /  EARLY + LATE", CRect(x0, v.top + 44, x1, v.top + 64), color,
             kLeftText);
    const PanelRow* rows = isB ? kPanelB : kPanelA;
    for (int r = 0; r < 5; ++r) {
        const PanelRow& row = rows[r];
        // Rows are 42 px apart.
        const double y = v.top + 42.0 * r;
        drawText(context, row.label, CRect(x0, y + 78, x1, y + 92), paletteColor(5), kLeftText);
        const CRect box(x0, y + 93, x1, y + 116);
        // Registered as a field even when not drawn, so clicks work in any part of the view.
        addField(box, row.param, false);
        const bool shown = shows(CRect(box).extend(1, 1));
        context->setFrameColor(alphaOf(color, 85));
        context->setLineWidth(0.7);
        if (shown)
            context->drawRect(box, kDrawStroked);
        const double plain = plainValue(row.param);
        // The two CENTER rows show a percentage instead of units.
        const bool panorama = row.param == 1198 || row.param == 1199;
        const std::string value = panorama ? "[" + formatNumber(plain, 1, 6, true) + " %]"
                                           : "[" + formatNumber(plain, 2, 6) + " " + unitsOf(row.param) + "]";
        drawText(context, value, CRect(vl, y + 93, vr, y + 107), paletteColor(4), kCenterText);
        context->setFrameColor(alphaOf(color, 60));
        context->setLineWidth(1.0);
        if (shown)
            context->drawLine(CPoint(vl, y + 112), CPoint(vr, y + 112));
        // 136 px is the slider's width, vr − vl, so the handle sits at its normalized value along
        // it.
        const CPoint handle(vl + 136.0 * normalizedOrDefault(row.param), y + 112);
        // Not on the time axis: a drag moves it relative to the slider's own width.
        addHandle(handle, row.param, row.param, false, vl, vr);
        drawHandle(context, handle, color, nullptr);
    }
}

void ReverbSpaceView::addValueField(CDrawContext* context, const CRect& r, std::uint32_t param, const CColor& color,
                                    const char* label, bool stepper) {
    addField(r, param, stepper);
    const bool shown = shows(CRect(r).extend(1, 1));
    // The algorithm boxes show a name instead of a number and have no slider; a click opens the
    // popup.
    if (param == kReverbAlgorithmId || param == kFinishReverbAlgorithmId) {
        const bool isB = param == kFinishReverbAlgorithmId;
        context->setFillColor(popupBackground(palette()));
        context->setFrameColor(alphaOf(isB ? kAccentB : kAccentA, 220));
        context->setLineWidth(0.8);
        if (shown)
            context->drawRect(r, kDrawFilledAndStroked);
        // E.g. plain 3 gives item 2; the clamp affects only the name shown, not the value.
        const int item = static_cast<int>(std::round(plainValue(param))) - 1;
        const char* name = reverbAlgorithmName(isB, std::clamp(item, 0, reverbAlgorithmCount(isB) - 1));
        // Larger text for the name, then back to the small font that the rest of the draw uses.
        context->setFont(kNormalFont, 13);
        drawText(context, std::string(isB ? "ALGO B [" : "ALGO A [") + name + "] v", r, paletteColor(4), kCenterText);
        context->setFont(kNormalFontSmall);
        return;
    }
    context->setFrameColor(alphaOf(color, 65));
    context->setLineWidth(1.0);
    if (shown)
        context->drawRect(r, kDrawStroked);
    const double plain = plainValue(param);
    // A stepper shows "< ER COUNT [n] >" with a whole number; other boxes show the value with one
    // decimal and its units above a slider.
    const std::string s = stepper ? std::string("< ") + label + " [" + formatNumber(std::round(plain), 0) + "] >"
                                  : std::string(label) + " [" + formatNumber(plain, 1) + " " + unitsOf(param) + "]";
    drawText(context, s, stepper ? r : CRect(r.left, r.top, r.right, r.bottom - 5), paletteColor(4), kCenterText);
    if (stepper)
        return;
    // The slider is inset 8 px and sits 4 px above the box's bottom, inside the field, so clicks
    // on it reach the field first.
    const double left = r.left + 8, right = r.right - 8, y = r.bottom - 4;
    context->setFrameColor(alphaOf(color, 60));
    if (shown)
        context->drawLine(CPoint(left, y), CPoint(right, y));
    const CPoint handle(left + (right - left) * normalizedOrDefault(param), y);
    addHandle(handle, param, param, false, left, right);
    drawHandle(context, handle, color, nullptr);
}

void ReverbSpaceView::drawWidthControl(CDrawContext* context, bool isB) {
    const CRect& v = getViewSize();
    const std::uint32_t param = isB ? 1128 : 1080;
    const CColor color = paletteColor(isB ? 10 : 7);
    // B's control lies 142 px and A's 296 px left of the plot's right edge.
    const double a = isB ? plotRight - 142 : plotRight - 296;
    const double w = normalizedOrDefault(param);
    // o is the centre of the 132 px track; the bar spreads ±66 × w around it, so w 0 is a point
    // and w 1 covers the whole track.
    const double o = a + 66.0;
    drawText(context, std::string("WIDTH ") + (isB ? "B" : "A") + " [" + formatNumber(plainValue(param), 0, 3) + "%]",
             CRect(a, v.bottom - 56, a + 132, v.bottom - 42), paletteColor(5), kCenterText);
    const bool shown = shows(CRect(a - 2, v.bottom - 40, a + 134, v.bottom - 28));
    context->setLineWidth(1.0);
    context->setFrameColor(alphaOf(color, 48));
    if (shown)
        context->drawLine(CPoint(a, v.bottom - 34), CPoint(a + 132, v.bottom - 34));
    context->setLineWidth(3.0);
    context->setFrameColor(alphaOf(color, 220));
    if (shown)
        context->drawLine(CPoint(o - 66.0 * w, v.bottom - 34), CPoint(o + 66.0 * w, v.bottom - 34));
    context->setLineWidth(1.5);
    if (shown) {
        context->drawLine(CPoint(o, v.bottom - 39), CPoint(o, v.bottom - 29));
        context->drawLine(CPoint(o - 66.0 * w, v.bottom - 37), CPoint(o - 66.0 * w, v.bottom - 31));
        context->drawLine(CPoint(o + 66.0 * w, v.bottom - 37), CPoint(o + 66.0 * w, v.bottom - 31));
    }
    const CPoint handle(o + 66.0 * w, v.bottom - 34);
    // The handle rides on the bar's right end, and its slider runs from the centre to the right
    // end, so 66 px of drag spans the whole range.
    addHandle(handle, param, param, false, o, o + 66.0);
    drawHandle(context, handle, color, nullptr);
    // The two sliders sit side by side and run the same way, so the outer ends carry the scale's
    // names for both: A's "WIDE" and B's "MONO" would overlap between them.
    if (!isB)
        drawText(context, "MONO", CRect(a - 27, v.bottom - 41, a - 3, v.bottom - 27), paletteColor(5), kRightText);
    else
        drawText(context, "WIDE", CRect(a + 135, v.bottom - 41, a + 163, v.bottom - 27), paletteColor(5), kLeftText);
}

void ReverbSpaceView::draw(CDrawContext* context) {
    // Restores the context's state when the draw returns.
    DrawStateGuard guard(context);
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setFont(kNormalFontSmall);
    // The tables are rebuilt from scratch; until this draw ends, the mouse sees only what it has
    // registered so far.
    handleCount = 0;
    fieldCount = 0;
    // What lies wholly outside the area drawn is left out (but its handles and fields are
    // registered); a context that lists its calls gets every call.
    if (context->listsCalls())
        drawnArea = CRect(-1e9, -1e9, 1e9, 1e9);
    else
        context->getClipRect(drawnArea);

    // A draw clipped to one part still computes and registers everything; only painting is skipped
    // outside drawnArea.
    const CRect& v = getViewSize();
    const ReverbTimes t = times();
    // The axis keeps its length while a drag runs, so that the dragged point stays under the mouse.
    const PlotFrame f = plotFrameOf(v, dragging ? drag.axisMaxSeconds : t.axisMaxSeconds);
    plotLeft = f.left;
    plotRight = f.right;
    plotBottom = f.bottom;
    plotHeight = f.height;
    axisMaxSeconds = f.axisMaxSeconds;
    preDelayA = t.preDelayA;
    erEndA = t.erEndA;
    // The same mapping as PlotFrame::x, using the members just set.
    const auto xOf = [&](double seconds) { return axisX(seconds, axisMaxSeconds, plotLeft, plotRight); };
    const CColor colorA = paletteColor(7), colorB = paletteColor(10), textColor = paletteColor(5);

    drawText(context, "REVERB  /  REFLECTION FIELD", CRect(v.left + 18, v.top + 10, v.left + 380, v.top + 30),
             textColor, kLeftText);
    drawText(context, "ER A + TAIL A / B | AUDIO-REACTIVE", CRect(v.right - 380, v.top + 10, v.right - 18, v.top + 30),
             textColor, kRightText);

    context->setLineWidth(1.0);
    for (double seconds : {0.0, 0.05, 0.25, 1.0, 5.0, 10.0, 20.0}) {
        // Grid lines past the axis's end are skipped; 10 s and 20 s appear only on longer axes.
        if (seconds > axisMaxSeconds)
            continue;
        const double x = xOf(seconds);
        context->setFrameColor(mapColor(CColor(117, 160, 188, 18)));
        if (shows(CRect(x - 1, v.top + 49, x + 1, plotBottom + 1)))
            context->drawLine(CPoint(x, v.top + 50), CPoint(x, plotBottom));
        // One second and above in seconds, below in milliseconds; e.g. 0.05 gives "50 ms".
        const std::string label =
            seconds >= 1.0 ? formatNumber(seconds, 0) + " s" : formatNumber(1000.0 * seconds, 0) + " ms";
        drawText(context, label, CRect(x - 25, plotBottom + 5, x + 25, plotBottom + 22), textColor, kCenterText);
    }
    context->setFrameColor(mapColor(CColor(117, 160, 188, 18)));
    context->drawLine(CPoint(plotLeft, plotBottom), CPoint(plotRight, plotBottom));

    // B first, so A's tail, handles and reflections lie over B's.
    drawTail(context, true, t);
    drawTail(context, false, t);

    // Early reflections of reverb A.
    const int count = static_cast<int>(std::round(plainValue(kReverbEarlyCountId)));
    const double erLevel = normalizedOrDefault(1097);
    // The same formula as invalidActivity, so the rectangles it invalidates cover these lines.
    for (int i = 0; i < count; ++i) {
        const Reflection r = reflectionOf(i, count, f, t, erLevel, activityA, phase);
        const CPoint top(r.x, plotBottom - r.height), bottom(r.x, plotBottom);
        if (!shows(CRect(r.x, top.y, r.x, plotBottom).extend(kReflectionMargin, kReflectionMargin)))
            continue;
        // Two glow strokes, 7 and then 4 px wide, at the same alpha, then a 1 px core.
        for (double w : {7.0, 4.0}) {
            context->setLineWidth(w);
            context->setFrameColor(alphaOf(colorA, reflectionGlowAlpha(activityA)));
            context->drawLine(bottom, top);
        }
        context->setLineWidth(1.0);
        context->setFrameColor(alphaOf(colorA, reflectionCoreAlpha(activityA)));
        context->drawLine(bottom, top);
    }

    // Echoes of reverb A.
    const double feedback = normalizedOrDefault(1095), echoLevel = normalizedOrDefault(1098);
    const double echoTime = plainValue(kReverbEchoTimeId) / 1000.0;
    // One echo at feedback 0, rising to 6 at feedback 1; e.g. 0.5 gives floor(2.5) + 1 = 3.
    const int echoes = static_cast<int>(std::floor(5.0 * feedback)) + 1;
    context->setLineWidth(2.0);
    context->setFrameColor(alphaOf(colorA, 100));
    for (int i = 1; i <= echoes; ++i) {
        const double x = xOf(preDelayA + i * echoTime);
        // Each echo is 0.35 + 0.62 × feedback times the height of the one before; the first is
        // half the plot at full level.
        const double h = 0.5 * plotHeight * echoLevel * std::pow(0.35 + 0.62 * feedback, i - 1);
        context->drawLine(CPoint(x, plotBottom), CPoint(x, plotBottom - h));
    }
    // At the first echo, so updateDrag subtracts A's pre-delay from the time; vertical moves set
    // the level through yScale 0.5.
    const CPoint echoHandle(xOf(preDelayA + echoTime), plotBottom - 0.5 * plotHeight * echoLevel);
    addHandle(echoHandle, kReverbEchoTimeId, 1098, true, 0, 0, 0.5);
    drawHandle(context, echoHandle, colorA, "ECHO A");
    // At the end of the early reflections; dragging sideways sets the spread through the inverse
    // of erEndA's formula.
    const CPoint erHandle(xOf(erEndA), plotBottom - 0.58 * plotHeight * erLevel);
    addHandle(erHandle, kReverbEarlySpreadId, 1097, true, 0, 0, 0.58);
    drawHandle(context, erHandle, colorA, "ER A");

    drawSidePanel(context, false);
    drawSidePanel(context, true);

    drawText(context, "B TAIL [" + formatNumber(t.tailB, 2) + " s]",
             CRect(plotLeft + 260, v.top + 29, plotRight - 260, v.top + 49), colorB, kLeftText);

    addValueField(context, CRect(plotLeft, v.top + 29, plotLeft + 248, v.top + 49), kReverbAlgorithmId, colorA,
                  "ALGO A", false);
    addValueField(context, CRect(plotRight - 248, v.top + 29, plotRight, v.top + 49), kFinishReverbAlgorithmId, colorB,
                  "ALGO B", false);

    struct Bottom {
        const char* label;
        std::uint32_t param;
        bool stepper;
    };
    // Four boxes 143 px wide, 150 px apart from the plot's left; ER COUNT is a stepper without a
    // slider.
    const Bottom row[4] = {{"DELAY", 1096, false},
                           {"DELAY LEVEL", 1098, false},
                           {"FEEDBACK", 1095, false},
                           {"ER COUNT", kReverbEarlyCountId, true}};
    for (int i = 0; i < 4; ++i)
        addValueField(context, CRect(plotLeft + 150 * i, v.bottom - 59, plotLeft + 150 * i + 143, v.bottom - 36),
                      row[i].param, colorA, row[i].label, row[i].stepper);

    drawWidthControl(context, false);
    drawWidthControl(context, true);

    drawText(context,
             t.synced ? "PRE A: HOST SYNC | drag sets ms"
                      : "TIME MODEL | drag points / values | ALGO: dropdown | values: double click",
             CRect(plotLeft, v.bottom - 27, plotRight - 315, v.bottom - 10), textColor, kLeftText);
    // The draw covered whatever was invalid, so the view is marked clean.
    setDirty(false);
}

//------------------------------------------------------------------------------------------
// Mouse and drags
//------------------------------------------------------------------------------------------
CMouseEventResult ReverbSpaceView::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // Only a plain left click: right clicks and modifier combinations are left to others.
    if (buttons.getButtonState() != kLButton)
        return kMouseEventNotHandled;
    // Closes any gesture left open, e.g. after a lost mouse up.
    endDrag();

    for (int i = 0; i < fieldCount; ++i) {
        const Field f = fields[static_cast<std::size_t>(i)];
        // Edges count as inside; fields are tested in the order the draw registered them, so the
        // first that contains the point wins.
        if (where.x < f.rect.left || where.x > f.rect.right || where.y < f.rect.top || where.y > f.rect.bottom)
            continue;
        // The algorithm boxes open the popup even on a double click.
        if (f.param == kReverbAlgorithmId || f.param == kFinishReverbAlgorithmId) {
            openAlgorithm(f);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        if (buttons.isDoubleClick()) {
            openNumeric(f);
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        if (f.stepper) {
            const ParameterDescriptor* row = findParameterDescriptor(f.param);
            if (row && controller) {
                // The left half steps down and the right half up, wrapping around the descriptor's
                // range, e.g. a step up from the maximum gives the minimum.
                double value = std::round(plainValue(f.param)) + (where.x < f.rect.getCenter().x ? -1.0 : 1.0);
                if (value < row->min)
                    value = row->max;
                else if (value > row->max)
                    value = row->min;
                editOnce(f.param, plainToNormalized(f.param, value));
            }
            return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
        }
        // A value box drags the slider of its parameter (not a point on the time axis).
        for (int h = 0; h < handleCount; ++h) {
            const Handle& handle = handles[static_cast<std::size_t>(h)];
            if (handle.xParam == f.param && !handle.onTimeAxis) {
                const double start = normalizedOrDefault(f.param);
                beginDrag(h, start, start, where);
                return kMouseEventHandled;
            }
        }
        // A field without its slider handle takes nothing, and the click does not fall through to
        // the plot's handles.
        return kMouseEventNotHandled;
    }

    int nearest = -1;
    // Only handles within kGrabRadius count; squared distances spare a square root, and on a tie
    // the handle registered first wins.
    double best = kGrabRadius * kGrabRadius;
    for (int h = 0; h < handleCount; ++h) {
        const CPoint& c = handles[static_cast<std::size_t>(h)].centre;
        const double d = (c.x - where.x) * (c.x - where.x) + (c.y - where.y) * (c.y - where.y);
        if (d < best) {
            best = d;
            nearest = h;
        }
    }
    if (nearest < 0)
        return kMouseEventNotHandled;
    const Handle& handle = handles[static_cast<std::size_t>(nearest)];
    beginDrag(nearest, normalizedOrDefault(handle.xParam), normalizedOrDefault(handle.yParam), where);
    return kMouseEventHandled;
}

void ReverbSpaceView::beginDrag(int index, double startX, double startY, const CPoint& where) {
    const Handle& handle = handles[static_cast<std::size_t>(index)];
    const ReverbTimes t = times();
    // Copied because each draw during the drag rebuilds the handle table.
    drag.handle = handle;
    // The axis and times the inverse mappings need are frozen here, so the handle stays under the
    // mouse while its own writes change the axis's length.
    drag.axisMaxSeconds = axisMaxSeconds;
    drag.preDelayA = preDelayA;
    drag.erEndA = erEndA;
    drag.preDelayB = t.preDelayB;
    drag.roomSize = t.roomSize;
    drag.algorithmB = t.algorithmB;
    dragStart = where;
    dragStartX = std::clamp(startX, 0.0, 1.0);
    dragStartY = std::clamp(startY, 0.0, 1.0);
    activeHandle = index;
    if (controller) {
        // One gesture per distinct parameter; endDrag closes the same ones.
        controller->beginEdit(handle.xParam);
        if (handle.yParam != handle.xParam)
            controller->beginEdit(handle.yParam);
    }
    dragging = true;
}

void ReverbSpaceView::updateDrag(const CPoint& where) {
    const Handle& h = drag.handle;
    double x = dragStartX;
    if (!h.onTimeAxis) {
        const double extent = h.sliderRight - h.sliderLeft;
        // Relative to the slider's width: 34 px on a 136 px slider adds 0.25; slider widths of 1
        // px or less use 200 px instead.
        x = dragStartX + (where.x - dragStart.x) / (extent > 1.0 ? extent : 200.0);
    } else {
        // The handle's start place plus the mouse's travel, so the point keeps its offset from
        // where it was grabbed.
        const double fraction = (h.centre.x - dragStart.x + where.x - plotLeft) / std::max(plotRight - plotLeft, 1.0);
        const double t = axisTime(fraction, drag.axisMaxSeconds);
        if (isPreDelay(h.xParam)) {
            x = plainToNormalized(h.xParam, 1000.0 * t);
        } else if (h.xParam == kReverbEchoTimeId) {
            x = plainToNormalized(h.xParam, 1000.0 * (t - drag.preDelayA));
        } else if (h.xParam == kReverbDecayId) {
            // The tail handle sits at 28 % of the span past the end of the reflections, so the
            // span is the distance divided by 0.28.
            x = plainToNormalized(h.xParam, (t - drag.erEndA) / 0.28);
        } else if (h.xParam == kReverbEarlySpreadId) {
            // The inverse of erEndA's formula; e.g. 0.1525 s past the pre-delay at room size 0.2
            // gives (0.1525 − 0.025) / 0.255 = 0.5.
            x = (t - drag.preDelayA - 0.025) / (0.144 + 0.555 * drag.roomSize);
        } else if (h.xParam == kFinishReverbSizeId) {
            const FinishTailShape shape = finishTailShape(drag.algorithmB);
            // The inverse of tailB's formula, with the span recovered through the same 0.28.
            const double share = std::clamp(((t - drag.preDelayB) / 0.28 - shape.base) / shape.range, 0.0, 1.0);
            x = std::pow(share, 1.0 / shape.exponent);
        } else {
            // Any other time-axis handle moves 0.005 per pixel.
            x = dragStartX + 0.005 * (where.x - dragStart.x);
        }
    }
    const double scale = h.yScale != 0.0 ? h.yScale : 1.0;
    // Moving up by plotHeight × yScale pixels raises y by 1; handles off the time axis write x
    // only.
    double y = h.onTimeAxis ? dragStartY - (where.y - dragStart.y) / (std::max(plotHeight, 1.0) * scale) : x;
    // A non-finite result keeps the start value rather than writing NaN.
    x = std::clamp(std::isfinite(x) ? x : dragStartX, 0.0, 1.0);
    y = std::clamp(std::isfinite(y) ? y : dragStartY, 0.0, 1.0);
    writeValue(h.xParam, x);
    if (h.yParam != h.xParam)
        writeValue(h.yParam, y);
    invalid();
}

void ReverbSpaceView::endDrag() {
    // With no drag running, the controller is not told anything.
    if (dragging && controller) {
        controller->endEdit(drag.handle.xParam);
        if (drag.handle.yParam != drag.handle.xParam)
            controller->endEdit(drag.handle.yParam);
    }
    dragging = false;
    activeHandle = -1;
}

CMouseEventResult ReverbSpaceView::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    if (!dragging)
        return kMouseEventNotHandled;
    updateDrag(where);
    return kMouseEventHandled;
}

CMouseEventResult ReverbSpaceView::onMouseUp(CPoint& where, const CButtonState& buttons) {
    if (!dragging)
        return kMouseEventNotHandled;
    // The release point is written before the gesture ends, and the redraw lets the axis take its
    // new length.
    updateDrag(where);
    endDrag();
    invalid();
    return kMouseEventHandled;
}

CMouseEventResult ReverbSpaceView::onMouseCancel() {
    if (!dragging)
        return kMouseEventNotHandled;
    // Values written during the drag stay; nothing is restored.
    endDrag();
    invalid();
    return kMouseEventHandled;
}

//------------------------------------------------------------------------------------------
// Numeric entry and algorithm popup
//------------------------------------------------------------------------------------------
void ReverbSpaceView::openNumeric(const Field& field) {
    CViewContainer* parent = getParentView() ? getParentView()->asViewContainer() : nullptr;
    CFrame* frame = getFrame();
    // Nothing is added while the parent iterates its children.
    if (!parent || !frame || parent->isIteratingChildren())
        return;
    endDrag();
    closeNumeric();
    closePopup();
    entryValid = false;
    const std::uint32_t param = field.param;
    const bool isB = isReverbBParameter(param);
    // The tag carries the parameter id; valueChanged and applyTheme read it back.
    auto* entry = new CTextEdit(field.rect, this, static_cast<std::int32_t>(param));
    // The entry's value is normalized, matching what the string function returns.
    entry->setMin(0.f);
    entry->setMax(1.f);
    entry->setImmediateTextChange(false);
    entry->setFont(kNormalFontSmall);
    entry->setBackColor(mapColor(CColor(6, 17, 27, 255)));
    entry->setFontColor(isB ? mapColor(CColor(255, 185, 105, 255)) : CColor(100, 244, 255, 255));
    entry->setFrameColor(isB ? mapColor(CColor(255, 163, 87, 255)) : CColor(64, 226, 246, 255));
    entry->setText(formatNumber(plainValue(param), 3));
    // Parses with the parameter's units and clamps to its range (ER COUNT is also rounded). Bad
    // text leaves entryValid false, and valueChanged then writes nothing.
    entry->setStringToValueFunction([this, param](UTF8StringPtr typed, float& result, CTextEdit*) {
        entryValid = false;
        const ParameterDescriptor* row = findParameterDescriptor(param);
        const auto number = row && typed ? parseTypedNumber(typed, row->units) : std::nullopt;
        if (!number)
            return false;
        double value = std::clamp(*number, row->min, row->max);
        if (param == kReverbEarlyCountId)
            value = std::round(value);
        entryNormalized = plainToNormalized(param, value);
        entryValid = true;
        result = static_cast<float>(entryNormalized);
        return true;
    });
    numericEdit = entry;
    // Added to the parent, over this view, at the field's rectangle.
    parent->addView(entry);  // the container takes the creator's reference; the view keeps its own
    frame->setFocusView(entry);
    invalid();
}

void ReverbSpaceView::valueChanged(CControl* control) {
    if (!numericEdit || control != numericEdit.get())
        return;
    // Only a valid value confirmed with Return is written; losing focus or escaping writes
    // nothing.
    if (entryValid && numericEdit->bWasReturnPressed) {
        const auto param = static_cast<std::uint32_t>(numericEdit->getTag());
        editOnce(param, entryNormalized);
    }
    entryValid = false;
    invalid();
    // The entry is still in its own event handler here, so it closes afterwards.
    closeFinishedAfterEvent();
}

void ReverbSpaceView::openAlgorithm(const Field& field) {
    CViewContainer* parent = getParentView() ? getParentView()->asViewContainer() : nullptr;
    CFrame* frame = getFrame();
    // Only one popup at a time.
    if (!parent || !frame || algorithmList || frame->isIteratingChildren())
        return;
    endDrag();
    closeNumeric();
    closePopup();
    listOpen = true;
    CRect area = frame->getViewSize();
    // The frame's whole area in the popup's coordinates, starting at 0, so a click anywhere
    // reaches the popup.
    frame->toChildCoordinates(area);
    area.originize();
    CPoint a = field.rect.getTopLeft(), b = field.rect.getBottomRight();
    // The field's rectangle in frame coordinates, where the popup places its box.
    localToFrame(a);
    localToFrame(b);
    const CRect anchor(a.x, a.y, b.x, b.y);
    const std::uint32_t param = field.param;
    const bool isB = param == kFinishReverbAlgorithmId;
    // The popup marks this item; e.g. plain 3 marks item 2, and a value outside the list gives an
    // item outside it.
    const int current = static_cast<int>(std::round(plainValue(param))) - 1;
    auto* list = new ReverbAlgorithmList(area, anchor, area, isB, current,
                                         [this, param](int item) { algorithmChosen(param, item); });
    list->applyTheme(palette(), nullptr);
    algorithmList = list;
    frame->addView(list);  // the frame takes the creator's reference; the view keeps its own
    frame->setFocusView(list);
    invalid();
}

void ReverbSpaceView::algorithmChosen(std::uint32_t param, int item) {
    // -1 means dismissed: no edit. Item i is written as plain value i + 1.
    if (item >= 0)
        editOnce(param, plainToNormalized(param, item + 1.0));
    // Clearing listOpen lets closeFinished remove the popup after the event, or at the next tick.
    listOpen = false;
    invalid();
    closeFinishedAfterEvent();
}

void ReverbSpaceView::closeNumeric(bool mayRemove) {
    // The member is cleared first, so a call made during the closing finds no entry.
    SharedPointer<CTextEdit> entry = std::move(numericEdit);
    numericEdit = nullptr;
    entryValid = false;
    if (!entry)
        return;
    // The entry cannot reach this view any more, even if it stays in its container.
    entry->setListener(nullptr);
    entry->setStringToValueFunction(nullptr);
    CViewContainer* container = entry->getParentView() ? entry->getParentView()->asViewContainer() : nullptr;
    if (!container)
        return;
    // Removed at once unless removal is refused or its container is iterating its children.
    if (mayRemove && !container->isIteratingChildren()) {
        container->removeView(entry);
        return;
    }
    // Its container is busy with its children (or this view is going away): the entry stays
    // there, inert and hidden, until the container drops it.
    if (CFrame* frame = entry->getFrame(); frame && frame->getFocusView() == entry.get())
        frame->setFocusView(nullptr);
    entry->setVisible(false);
    entry->setMouseEnabled(false);
}

void ReverbSpaceView::closePopup(bool mayRemove) {
    SharedPointer<ReverbAlgorithmList> list = std::move(algorithmList);
    algorithmList = nullptr;
    listOpen = false;
    if (!list)
        return;
    // From here on, nothing the popup does reaches algorithmChosen.
    list->clearCallback();
    CViewContainer* container = list->getParentView() ? list->getParentView()->asViewContainer() : nullptr;
    if (!container)
        return;
    if (mayRemove && !container->isIteratingChildren()) {
        container->removeView(list);  // the frame drops the focus the popup holds
        return;
    }
    if (CFrame* frame = list->getFrame(); frame && frame->getFocusView() == list.get())
        frame->setFocusView(nullptr);
    list->setVisible(false);
    list->setMouseEnabled(false);
}

void ReverbSpaceView::applyTheme(const ThemePalette& palette, const IUIDescription* description) {
    gui::ThemeAware::applyTheme(palette, description);
    // The entry takes the theme's colours from now on: background 3, and 10 for B or 7 for A.
    if (numericEdit) {
        const bool isB = isReverbBParameter(static_cast<std::uint32_t>(numericEdit->getTag()));
        numericEdit->setBackColor(palette.color(3));
        numericEdit->setFontColor(palette.color(isB ? 10 : 7));
        numericEdit->setFrameColor(palette.color(isB ? 10 : 7));
    }
    if (algorithmList)
        algorithmList->applyTheme(palette, description);
    invalid();
}

}  // namespace morvaskelde::vudozizudiru
