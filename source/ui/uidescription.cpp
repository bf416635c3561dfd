// Tessivane UI layer: reading UI description files with expat, and the view creators.
#include "ui/uidescription.h"

#include "ui/optionmenu.h"
#include "ui/scrollview.h"

#include <expat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace VSTGUI {

//------------------------------------------------------------------------------------------
// Value parsing
//------------------------------------------------------------------------------------------
namespace {
// Cuts spaces, tabs, carriage returns and line feeds from both ends. Text made only of those
// characters, or empty text, gives an empty string because a is then npos.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r\n"), b = s.find_last_not_of(" \t\r\n");
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Comma-separated finite decimal numbers (a point before the fraction whatever the process's
// locale, which a host may have set to one with a decimal comma); false unless exactly `count`.
bool parseNumbers(const std::string& text, double* out, size_t count) {
    std::stringstream in(text);
    std::string part;
    size_t n = 0;
    // Each comma ends a part, so "1, 2" gives "1" and "2" after trimming. Empty text gives no part
    // at all, so n stays 0 and only a count of 0 would pass.
    while (std::getline(in, part, ',')) {
        part = trim(part);
        // from_chars takes no leading plus sign, so one is dropped here and "+3" reads as 3.
        if (!part.empty() && part[0] == '+')
            part.erase(0, 1);
        // A part beyond the count, or an empty part as in "1,,2", refuses the whole text at once.
        if (n >= count || part.empty())
            return false;
        double v = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), v);
        // The part must be read to its last character and be finite. "1.5e3" gives 1500, while
        // "1.5px", "inf" and "nan" are refused.
        if (error != std::errc() || end != part.data() + part.size() || !std::isfinite(v))
            return false;
        out[n++] = v;
    }
    return n == count;
}

// A decimal 32-bit integer, with white space around it allowed.
bool parseInteger(const std::string& text, int32_t& value) {
    std::string t = trim(text);
    char* end = nullptr;
    // strtol reports overflow only through errno, so a value left over from an earlier call is
    // cleared first.
    errno = 0;
    long n = std::strtol(t.c_str(), &end, 10);
    // Empty text needs its own check, because strtol then reads nothing yet leaves end on the
    // terminating zero. The range test matters where long has 64 bits: "3000000000" fits a long
    // but not an int32_t and is refused. "0x10" stops at the x and is refused too.
    if (t.empty() || *end != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
        return false;
    value = static_cast<int32_t>(n);
    return true;
}
}  // namespace

// Accepts either "#" with six or eight hex digits or one of the standard names below. On failure,
// color keeps the value it had.
bool parseColorString(const std::string& raw, CColor& color) {
    std::string text = trim(raw);
    if (!text.empty() && text[0] == '#') {
        std::string hex = text.substr(1);
        // The three-digit shorthand "#fff" is refused.
        if (hex.size() != 6 && hex.size() != 8)
            return false;
        // The digits are checked first, so stoul below only ever sees hex pairs and cannot throw.
        if (hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)); };
        // The pairs are read in the order red, green, blue, alpha. "#ff8000" gives 255, 128, 0
        // with alpha 255, and "#ff800080" gives the same colour with alpha 128.
        color = CColor(byte(0), byte(2), byte(4), hex.size() == 8 ? byte(6) : 255);
        return true;
    }
    // Standard names must match exactly, including the "~ " prefix and the case as written.
    static const std::pair<const char*, CColor> standard[] = {
        {"~ BlackCColor", kBlackCColor},     {"~ WhiteCColor", kWhiteCColor},
        {"~ GreyCColor", kGreyCColor},       {"~ RedCColor", kRedCColor},
        {"~ GreenCColor", kGreenCColor},     {"~ BlueCColor", kBlueCColor},
        {"~ YellowCColor", kYellowCColor},   {"~ CyanCColor", kCyanCColor},
        {"~ MagentaCColor", kMagentaCColor}, {"~ TransparentCColor", kTransparentCColor},
    };
    for (const auto& [name, c] : standard)
        if (text == name) {
            color = c;
            return true;
        }
    return false;
}

//------------------------------------------------------------------------------------------
// UIAttributes
//------------------------------------------------------------------------------------------
bool UIAttributes::hasAttribute(const std::string& name) const {
    return getAttributeValue(name) != nullptr;
}

const std::string* UIAttributes::getAttributeValue(const std::string& name) const {
    // Searches linearly in the order the names were first set; the returned pointer points into
    // the stored entries.
    for (const auto& [k, v] : entries)
        if (k == name)
            return &v;
    return nullptr;
}

void UIAttributes::setAttribute(const std::string& name, const std::string& value) {
    // A name that is already present keeps its place and takes the new value. Each name therefore
    // occurs once, and a later setting overrides an earlier one.
    for (auto& [k, v] : entries)
        if (k == name) {
            v = value;
            return;
        }
    entries.emplace_back(name, value);
}

void UIAttributes::removeAttribute(const std::string& name) {
    // Removes every entry with that name; a name that is absent is not an error.
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == name; }),
                  entries.end());
}

bool UIAttributes::getPointAttribute(const std::string& name, CPoint& p) const {
    const std::string* v = getAttributeValue(name);
    double n[2];
    // Needs exactly two numbers, as in "10, 20". "10" or "10,20,30" returns false and leaves p
    // unchanged.
    if (!v || !parseNumbers(*v, n, 2))
        return false;
    p = CPoint(n[0], n[1]);
    return true;
}

bool UIAttributes::getRectAttribute(const std::string& name, CRect& r) const {
    const std::string* v = getAttributeValue(name);
    double n[4];
    if (!v || !parseNumbers(*v, n, 4))
        return false;
    // The four numbers go to CRect in the order they were written.
    r = CRect(n[0], n[1], n[2], n[3]);
    return true;
}

bool UIAttributes::getIntegerAttribute(const std::string& name, int32_t& value) const {
    const std::string* v = getAttributeValue(name);
    return v && parseInteger(*v, value);
}

bool UIAttributes::getDoubleAttribute(const std::string& name, double& value) const {
    const std::string* v = getAttributeValue(name);
    double n;
    // Needs exactly one number, so "1,2" is refused.
    if (!v || !parseNumbers(*v, &n, 1))
        return false;
    value = n;
    return true;
}

bool UIAttributes::getBooleanAttribute(const std::string& name, bool& value) const {
    const std::string* v = getAttributeValue(name);
    if (!v)
        return false;
    std::string t = trim(*v);
    // Only the lowercase words count, after trimming. "True", "1" and "yes" return false and leave
    // value as it was.
    if (t == "true" || t == "false") {
        value = t == "true";
        return true;
    }
    return false;
}

//------------------------------------------------------------------------------------------
// View creators
//------------------------------------------------------------------------------------------
struct UIViewFactory::Creator {
    // The class name that class attributes and base names refer to.
    std::string name;
    // The next class up, whose attributes are applied before this one's; an empty name ends the
    // chain.
    std::string baseName;
    std::function<CView*()> create;  // null: not creatable by itself
    // Receives every view of the chain, subclasses included, and does the cast itself.
    std::function<void(CView*, const UIAttributes&, const IUIDescription*)> apply;
};

namespace {
// Attribute readers that report values they cannot use.
struct Reader {
    const UIAttributes& a;
    const IUIDescription* d;

    void bad(const std::string& name, const char* what) const {
        // Only called for attributes known to be present, so the dereference always finds a value.
        // With no description, the report is dropped.
        if (d)
            d->reportProblem("attribute \"" + name + "\" = \"" + *a.getAttributeValue(name) + "\": " + what);
    }
    // Hands the value that `get` reads to `f`; a value it cannot read is reported as not `expected`.
    template <class T, class F>
    void parsed(const std::string& name, bool (UIAttributes::*get)(const std::string&, T&) const, const char* expected,
                F f) const {
        // An absent attribute is skipped without a report. One that is present but unreadable is
        // reported: opacity="half" gives attribute "opacity" = "half": expected a number.
        T v{};
        if ((a.*get)(name, v))
            f(v);
        else if (a.hasAttribute(name))
            bad(name, expected);
    }
    template <class F>
    void point(const std::string& name, F f) const {
        parsed(name, &UIAttributes::getPointAttribute, "expected two numbers \"x, y\"", f);
    }
    template <class F>
    void number(const std::string& name, F f) const {
        parsed(name, &UIAttributes::getDoubleAttribute, "expected a number", f);
    }
    template <class F>
    void boolean(const std::string& name, F f) const {
        parsed(name, &UIAttributes::getBooleanAttribute, "expected true or false", f);
    }
    template <class F>
    void color(const std::string& name, F f) const {
        const std::string* v = a.getAttributeValue(name);
        if (!v)
            return;
        CColor c;
        // With a description, its named colours are tried first. Without one, only literal colours
        // and standard names are understood.
        if ((d && d->getColor(v->c_str(), c)) || parseColorString(*v, c))
            f(c);
        else
            bad(name, "unknown colour");
    }
    template <class F>
    void string(const std::string& name, F f) const {
        if (const std::string* v = a.getAttributeValue(name))
            f(*v);
    }
    // Hands the description's resource of that name to `f`; a name it does not know is reported.
    template <class R, class F>
    void resource(const std::string& name, R* (IUIDescription::*lookup)(UTF8StringPtr) const, const char* unknown,
                  F f) const {
        const std::string* v = a.getAttributeValue(name);
        if (!v)
            return;
        // Without a description no resource can be found, and the report is dropped as well, so
        // the attribute has no effect.
        if (R* r = d ? (d->*lookup)(v->c_str()) : nullptr)
            f(r);
        else
            bad(name, unknown);
    }
    template <class F>
    void font(const std::string& name, F f) const {
        resource(name, &IUIDescription::getFont, "unknown font", f);
    }
    template <class F>
    void gradient(const std::string& name, F f) const {
        resource(name, &IUIDescription::getGradient, "unknown gradient", f);
    }
    // A bitmap that is named but missing is reported by the description; the view gets none.
    template <class F>
    void bitmap(const std::string& name, F f) const {
        const std::string* v = a.getAttributeValue(name);
        if (!v || v->empty())
            return;
        // Unlike the other readers, f runs even when the lookup gives null, so the setter receives
        // null. An empty name is skipped entirely.
        f(d ? d->getBitmap(v->c_str()) : nullptr);
    }
    template <class F>
    void alignment(const std::string& name, F f) const {
        const std::string* v = a.getAttributeValue(name);
        if (!v)
            return;
        // Only the exact lowercase words are accepted; "Left" is reported.
        if (*v == "left")
            f(kLeftText);
        else if (*v == "center")
            f(kCenterText);
        else if (*v == "right")
            f(kRightText);
        else
            bad(name, "expected left, center or right");
    }
    template <class V>
    void flag(const std::string& name, V& flags, int32_t bit) const {
        // Sets or clears just the one bit and leaves the others alone. Flags 0b0101 with bit
        // 0b0100 and the value "false" become 0b0001. An absent attribute leaves the flags as they
        // were.
        boolean(name, [&](bool on) { flags = on ? (flags | bit) : (flags & ~bit); });
    }
};

template <class T>
std::function<void(CView*, const UIAttributes&, const IUIDescription*)> applier(
    std::function<void(T*, const Reader&)> f) {
    // Adapts a function written for one view class to the untyped signature of a creator. The
    // dynamic_cast skips views that are not a T, which matters for custom views whose real class
    // need not derive from the class named.
    return [f](CView* view, const UIAttributes& a, const IUIDescription* d) {
        if (auto* t = dynamic_cast<T*>(view))
            f(t, Reader{a, d});
    };
}

void applyView(CView* v, const Reader& r) {
    // Origin and size change a copy: moveTo keeps the size and setSize keeps the origin. From a
    // zero rectangle, origin "10,20" and size "100,30" give left 10, top 20, right 110 and bottom
    // 50.
    CRect rect = v->getViewSize();
    r.point("origin", [&](CPoint p) { rect.moveTo(p); });
    r.point("size", [&](CPoint s) { rect.setSize(s); });
    // The view size and the mouseable area are written only when the rectangle changed, and both
    // get the same rectangle.
    if (rect != v->getViewSize()) {
        v->setViewSize(rect, false);
        v->setMouseableArea(rect);
    }
    r.boolean("transparent", [&](bool b) { v->setTransparency(b); });
    r.boolean("mouse-enabled", [&](bool b) { v->setMouseEnabled(b); });
    r.boolean("wants-focus", [&](bool b) { v->setWantsFocus(b); });
    r.boolean("visible", [&](bool b) { v->setVisible(b); });
    // Values outside 0 to 1 are clamped, so 1.5 becomes 1.
    r.number("opacity", [&](double o) { v->setAlphaValue(static_cast<float>(std::clamp(o, 0.0, 1.0))); });
    r.string("tooltip", [&](const std::string& t) { v->setTooltipText(t.c_str()); });
    r.bitmap("bitmap", [&](CBitmap* b) { v->setBackground(b); });
    r.string("autosize", [&](const std::string& s) {
        // Starts from no flags, so the attribute replaces the view's flags rather than adding to
        // them. Words other than the four are ignored without a report, and an empty value clears
        // every flag.
        int32_t flags = kAutosizeNone;
        std::stringstream in(s);
        std::string word;
        while (in >> word) {
            if (word == "left")
                flags |= kAutosizeLeft;
            else if (word == "top")
                flags |= kAutosizeTop;
            else if (word == "right")
                flags |= kAutosizeRight;
            else if (word == "bottom")
                flags |= kAutosizeBottom;
        }
        v->setAutosizeFlags(flags);
    });
}

void applyContainer(CViewContainer* c, const Reader& r) {
    r.color("background-color", [&](CColor col) { c->setBackgroundColor(col); });
}

void applyControl(CControl* c, const Reader& r) {
    r.string("control-tag", [&](const std::string& name) {
        // A name that is not defined gives tag -1, which is still set on the control. Without a
        // description, the tag is -1 and nothing is reported.
        int32_t tag = r.d ? r.d->getTagForName(name.c_str()) : -1;
        if (tag == -1 && r.d)
            r.d->reportProblem("control-tag \"" + name + "\" is not defined");
        c->setTag(tag);
        // The listener comes from the controller, looked up by the same name as the tag.
        if (r.d)
            if (IControlListener* l = r.d->getControlListener(name.c_str()))
                c->setListener(l);
    });
    r.number("min-value", [&](double v) { c->setMin(static_cast<float>(v)); });
    r.number("max-value", [&](double v) { c->setMax(static_cast<float>(v)); });
    r.number("default-value", [&](double v) { c->setDefaultValue(static_cast<float>(v)); });
    r.number("wheel-inc-value", [&](double v) { c->setWheelInc(static_cast<float>(v)); });
    // Runs after the four numeric attributes have been read, so it sees the final minimum and
    // maximum.
    c->bounceValue();
}

void applyParamDisplay(CParamDisplay* p, const Reader& r) {
    r.font("font", [&](CFontDesc* f) { p->setFont(f); });
    r.color("font-color", [&](CColor c) { p->setFontColor(c); });
    r.color("back-color", [&](CColor c) { p->setBackColor(c); });
    r.color("frame-color", [&](CColor c) { p->setFrameColor(c); });
    r.alignment("text-alignment", [&](CHoriTxtAlign a) { p->setHoriAlign(a); });
    r.point("text-inset", [&](CPoint i) { p->setTextInset(i); });
    r.number("round-rect-radius", [&](double v) { p->setRoundRectRadius(v); });
    r.number("frame-width", [&](double v) { p->setFrameWidth(v); });
    // The value is clamped to 0 through 12 and then truncated: 20 gives 12, -1 gives 0 and 2.7
    // gives 2.
    r.number("value-precision", [&](double v) { p->setPrecision(static_cast<uint8_t>(std::clamp(v, 0.0, 12.0))); });
    // The style bits are gathered on a copy and written in one call, and only when at least one of
    // them differs.
    int32_t style = p->getStyle();
    r.flag("style-no-frame", style, CParamDisplay::kNoFrame);
    r.flag("style-no-text", style, CParamDisplay::kNoTextStyle);
    r.flag("style-no-draw", style, CParamDisplay::kNoDrawStyle);
    r.flag("style-round-rect", style, CParamDisplay::kRoundRectStyle);
    if (style != p->getStyle())
        p->setStyle(style);
}

void applyTextLabel(CTextLabel* l, const Reader& r) {
    r.string("title", [&](const std::string& t) { l->setText(t); });
    r.string("truncate-mode", [&](const std::string& m) {
        // Only the exact words are accepted; any other value is reported and leaves the mode
        // unchanged.
        if (m == "head")
            l->setTextTruncateMode(CTextLabel::kTruncateHead);
        else if (m == "tail")
            l->setTextTruncateMode(CTextLabel::kTruncateTail);
        else if (m == "none")
            l->setTextTruncateMode(CTextLabel::kTruncateNone);
        else
            r.bad("truncate-mode", "expected none, head or tail");
    });
}

void applyTextEdit(CTextEdit* e, const Reader& r) {
    r.boolean("immediate-text-change", [&](bool b) { e->setImmediateTextChange(b); });
    r.string("text-placeholder", [&](const std::string& s) { e->setPlaceholderString(s); });
}

void applyOptionMenu(COptionMenu* m, const Reader& r) {
    int32_t style = m->getStyle();
    r.flag("menu-popup-style", style, COptionMenu::kPopupStyle);
    r.flag("menu-check-style", style, COptionMenu::kCheckStyle);
    if (style != m->getStyle())
        m->setStyle(style);
}

void applyKnob(CKnob* k, const Reader& r) {
    // Angles are written in degrees and stored in radians, so 135 becomes about 2.356.
    r.number("angle-start", [&](double v) { k->setStartAngle(static_cast<float>(v * M_PI / 180)); });
    r.number("angle-range", [&](double v) { k->setRangeAngle(static_cast<float>(v * M_PI / 180)); });
    r.number("value-inset", [&](double v) { k->setInsetValue(v); });
    r.number("zoom-factor", [&](double v) { k->setZoomFactor(static_cast<float>(v)); });
    r.number("handle-line-width", [&](double v) { k->setHandleLineWidth(v); });
    r.number("corona-inset", [&](double v) { k->setCoronaInset(v); });
    r.color("handle-color", [&](CColor c) { k->setColorHandle(c); });
    r.color("handle-shadow-color", [&](CColor c) { k->setColorShadowHandle(c); });
    r.color("corona-color", [&](CColor c) { k->setCoronaColor(c); });
    r.bitmap("handle-bitmap", [&](CBitmap* b) { k->setHandleBitmap(b); });
    // Uses the same copy of the bits as the other styles, but the draw style is written back even
    // when nothing changed.
    int32_t style = k->getDrawStyle();
    r.flag("circle-drawing", style, CKnob::kHandleCircleDrawing);
    r.flag("corona-drawing", style, CKnob::kCoronaDrawing);
    r.flag("corona-from-center", style, CKnob::kCoronaFromCenter);
    r.flag("corona-inverted", style, CKnob::kCoronaInverted);
    r.flag("corona-dash-dot", style, CKnob::kCoronaLineDashDot);
    r.flag("corona-outline", style, CKnob::kCoronaOutline);
    r.flag("corona-line-cap-butt", style, CKnob::kCoronaLineCapButt);
    r.flag("skip-handle-drawing", style, CKnob::kSkipHandleDrawing);
    k->setDrawStyle(style);
}

void applyTextButton(CTextButton* b, const Reader& r) {
    r.string("title", [&](const std::string& t) { b->setTitle(t); });
    r.font("font", [&](CFontDesc* f) { b->setFont(f); });
    r.color("text-color", [&](CColor c) { b->setTextColor(c); });
    r.color("text-color-highlighted", [&](CColor c) { b->setTextColorHighlighted(c); });
    r.color("frame-color", [&](CColor c) { b->setFrameColor(c); });
    r.color("frame-color-highlighted", [&](CColor c) { b->setFrameColorHighlighted(c); });
    r.gradient("gradient", [&](CGradient* g) { b->setGradient(g); });
    r.gradient("gradient-highlighted", [&](CGradient* g) { b->setGradientHighlighted(g); });
    r.number("frame-width", [&](double v) { b->setFrameWidth(v); });
    r.number("round-radius", [&](double v) { b->setRoundRadius(v); });
    r.alignment("text-alignment", [&](CHoriTxtAlign a) { b->setTextAlignment(a); });
    // true selects the kick style and false the on-off style; an absent attribute leaves the
    // button's style as it is.
    r.boolean("kick-style", [&](bool kick) { b->setStyle(kick ? CTextButton::kKickStyle : CTextButton::kOnOffStyle); });
}

void applyScrollView(CScrollView* s, const Reader& r) {
    // The two numbers are the width and height of a container rectangle placed at 0, 0.
    r.point("container-size", [&](CPoint p) { s->setContainerSize(CRect(0, 0, p.x, p.y)); });
    int32_t style = s->getStyle();
    r.flag("horizontal-scrollbar", style, CScrollView::kHorizontalScrollbar);
    r.flag("vertical-scrollbar", style, CScrollView::kVerticalScrollbar);
    r.flag("auto-hide-scrollbars", style, CScrollView::kAutoHideScrollbars);
    r.flag("overlay-scrollbars", style, CScrollView::kOverlayScrollbars);
    r.flag("follow-focus-view", style, CScrollView::kFollowFocusView);
    r.flag("auto-drag-scrolling", style, CScrollView::kAutoDragScrolling);
    // The bit is inverted: bordered="true" clears kDontDrawFrame and "false" sets it.
    r.boolean("bordered", [&](bool b) {
        style = b ? (style & ~CScrollView::kDontDrawFrame) : (style | CScrollView::kDontDrawFrame);
    });
    // The style is written before the scrollbar attributes below, which reach only the scrollbars
    // the view has at that point.
    if (style != s->getStyle())
        s->setStyle(style);
    r.number("scrollbar-width", [&](double v) { s->setScrollbarWidth(v); });
    // Applies f to whichever of the two scrollbars exist; with neither, the colour attributes have
    // no effect.
    auto bars = [s](const std::function<void(CScrollbar*)>& f) {
        if (s->getVerticalScrollbar())
            f(s->getVerticalScrollbar());
        if (s->getHorizontalScrollbar())
            f(s->getHorizontalScrollbar());
    };
    r.color("scrollbar-background-color", [&](CColor c) { bars([c](CScrollbar* b) { b->setBackgroundColor(c); }); });
    r.color("scrollbar-frame-color", [&](CColor c) { bars([c](CScrollbar* b) { b->setFrameColor(c); }); });
    r.color("scrollbar-scroller-color", [&](CColor c) { bars([c](CScrollbar* b) { b->setScrollerColor(c); }); });
}

void applyGradientView(CGradientView* g, const Reader& r) {
    r.color("frame-color", [&](CColor c) { g->setFrameColor(c); });
    r.gradient("gradient", [&](CGradient* gr) { g->setGradient(gr); });
    r.number("gradient-angle", [&](double v) { g->setGradientAngle(v); });
    r.number("round-rect-radius", [&](double v) { g->setRoundRectRadius(v); });
    r.number("frame-width", [&](double v) { g->setFrameWidth(v); });
    r.boolean("draw-antialiased", [&](bool b) { g->setDrawAntialiased(b); });
}
}  // namespace

UIViewFactory::UIViewFactory() {
    // Each class is registered with its base, and every chain ends at CView, whose base name is
    // empty.
    auto add = [this](std::string name, std::string base, std::function<CView*()> create,
                      std::function<void(CView*, const UIAttributes&, const IUIDescription*)> apply) {
        creators.push_back(
            std::make_unique<Creator>(Creator{std::move(name), std::move(base), std::move(create), std::move(apply)}));
    };
    // Every view starts with an empty rectangle; origin and size from the attributes give it its
    // place.
    const CRect zero;
    add(
        "CView", "", [zero] { return new CView(zero); }, applier<CView>(applyView));
    add(
        "CViewContainer", "CView", [zero] { return new CViewContainer(zero); },
        applier<CViewContainer>(applyContainer));
    // Has no create function, so CControl serves only as a base in chains and as a custom view's
    // base. Asking for it as a class is reported.
    add("CControl", "CView", nullptr, applier<CControl>(applyControl));
    add(
        "CParamDisplay", "CControl", [zero] { return new CParamDisplay(zero); },
        applier<CParamDisplay>(applyParamDisplay));
    add(
        "CTextLabel", "CParamDisplay", [zero] { return new CTextLabel(zero); }, applier<CTextLabel>(applyTextLabel));
    add(
        "CTextEdit", "CTextLabel", [zero] { return new CTextEdit(zero, nullptr, -1); },
        applier<CTextEdit>(applyTextEdit));
    add(
        "COptionMenu", "CParamDisplay", [zero] { return new COptionMenu(zero, nullptr, -1); },
        applier<COptionMenu>(applyOptionMenu));
    add(
        "CKnob", "CControl", [zero] { return new CKnob(zero, nullptr, -1, nullptr, nullptr); },
        applier<CKnob>(applyKnob));
    add(
        "CTextButton", "CControl", [zero] { return new CTextButton(zero); }, applier<CTextButton>(applyTextButton));
    add(
        "CScrollView", "CViewContainer", [zero] { return new CScrollView(zero, zero, 0); },
        applier<CScrollView>(applyScrollView));
    add(
        "CGradientView", "CView", [zero] { return new CGradientView(zero); },
        applier<CGradientView>(applyGradientView));
}

UIViewFactory::~UIViewFactory() = default;

const UIViewFactory::Creator* UIViewFactory::find(const std::string& name) const {
    // Searches linearly by exact name and gives null for an unknown name.
    for (const auto& c : creators)
        if (c->name == name)
            return c.get();
    return nullptr;
}

bool UIViewFactory::isKnownClass(const std::string& name) const {
    return find(name) != nullptr;
}

bool UIViewFactory::applyChain(const Creator* creator, CView* view, const UIAttributes& attributes,
                               const IUIDescription* description) const {
    std::vector<const Creator*> chain;
    // Collects the class and its bases: for CTextLabel the chain is CTextLabel, CParamDisplay,
    // CControl, CView. A base name that is not registered ends the chain there.
    for (const Creator* c = creator; c; c = c->baseName.empty() ? nullptr : find(c->baseName))
        chain.push_back(c);
    // Applied from the end, CView first, so general attributes such as size are set before the
    // class's own ones.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->apply(view, attributes, description);
    // The walk cannot fail, so the result is always true.
    return true;
}

CView* UIViewFactory::createView(const UIAttributes& attributes, const IUIDescription* description) const {
    const std::string* className = attributes.getAttributeValue("class");
    // A view without a class attribute is a plain CView.
    const Creator* creator = find(className ? *className : "CView");
    // Covers unknown classes and CControl, which has no create function; the report names the
    // class as it was written.
    if (!creator || !creator->create) {
        if (description)
            description->reportProblem("unknown view class \"" + (className ? *className : std::string()) + "\"");
        return nullptr;
    }
    CView* view = creator->create();
    applyChain(creator, view, attributes, description);
    return view;
}

bool UIViewFactory::applyAttributeValues(CView* view, const UIAttributes& attributes,
                                         const IUIDescription* description) const {
    const std::string* className = attributes.getAttributeValue("class");
    const Creator* creator = find(className ? *className : "CView");
    // False for a null view or an unregistered class; otherwise the whole chain is applied to the
    // existing view.
    return view && creator && applyChain(creator, view, attributes, description);
}

bool UIViewFactory::applyCustomViewAttributeValues(CView* customView, IdStringPtr baseViewName,
                                                   const UIAttributes& attributes,
                                                   const IUIDescription* description) const {
    // The base name decides which chain applies, whatever the custom view's own type is; a null
    // name fails.
    const Creator* creator = baseViewName ? find(baseViewName) : nullptr;
    if (!customView || !creator)
        return false;
    return applyChain(creator, customView, attributes, description);
}

//------------------------------------------------------------------------------------------
// Reading the XML
//------------------------------------------------------------------------------------------
struct UIDescription::Node {
    std::string name;
    UIAttributes attributes;
    std::vector<std::unique_ptr<Node>> children;
    // Line of the start tag, used in the messages that where builds.
    int line{0};
};

namespace {
// Deeper element nesting than any description needs is refused rather than followed.
constexpr size_t kMaxElementDepth = 256;

// The expat parser and the element tree it builds; the parser is freed on every way out.
struct ParseState {
    ParseState() = default;
    // Copying is deleted because the destructor frees the parser, and two copies would free it
    // twice.
    ParseState(const ParseState&) = delete;
    ParseState& operator=(const ParseState&) = delete;
    ~ParseState() { XML_ParserFree(parser); }

    std::unique_ptr<UIDescription::Node> root;
    // Raw pointers to the open elements, innermost last. They stay valid as the tree grows,
    // because each node has its own allocation owned through root.
    std::vector<UIDescription::Node*> stack;
    XML_Parser parser{XML_ParserCreate("UTF-8")};
    // Set when nesting stops the parse, so the error is reported as too deep rather than as the
    // parser's own error.
    bool tooDeep{false};
};

void XMLCALL startElement(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* s = static_cast<ParseState*>(data);
    // With 256 elements already open, a 257th is refused. Stopping the parser without resumption
    // makes XML_Parse end with an error.
    if (s->stack.size() >= kMaxElementDepth) {
        s->tooDeep = true;
        XML_StopParser(s->parser, XML_FALSE);
        return;
    }
    auto node = std::make_unique<UIDescription::Node>();
    node->name = name;
    node->line = static_cast<int>(XML_GetCurrentLineNumber(s->parser));
    // Expat passes names and values as pairs in one array that ends with a null name.
    for (int i = 0; attributes[i]; i += 2)
        node->attributes.setAttribute(attributes[i], attributes[i + 1]);
    UIDescription::Node* raw = node.get();
    // The first element becomes the root; well-formed XML has only one top-level element, so root
    // is never replaced.
    if (s->stack.empty())
        s->root = std::move(node);
    else
        s->stack.back()->children.push_back(std::move(node));
    s->stack.push_back(raw);
}

void XMLCALL endElement(void* data, const XML_Char*) {
    auto* s = static_cast<ParseState*>(data);
    // The guard keeps an empty stack from being popped.
    if (!s->stack.empty())
        s->stack.pop_back();
}
}  // namespace

namespace {
std::string tooLarge(const std::string& name, uint64_t size) {
    return "the UI description \"" + name + "\" has " + std::to_string(size) + " bytes, more than the " +
           std::to_string(UIDescription::kMaxDescriptionBytes) + " a description may have";
}
}  // namespace

UIDescription::UIDescription(const std::string& path) : filePath(path), factory(std::make_unique<UIViewFactory>()) {
    // Bitmaps are looked up beside the description by default: "skins/ui.uidesc" gives "skins",
    // and a bare file name gives an empty folder.
    resourceFolder = std::filesystem::path(path).parent_path().string();
}

UIDescription::~UIDescription() = default;

bool UIDescription::parse() {
    if (filePath.empty()) {
        lastError = "no UI description file given";
        return false;
    }
    std::error_code sizeError;
    // The size is checked before reading, so an oversized file is never loaded into memory. If the
    // size cannot be found out, the check in parseString still applies after reading.
    const auto size = std::filesystem::file_size(filePath, sizeError);
    if (!sizeError && size > kMaxDescriptionBytes) {
        lastError = tooLarge(filePath, size);
        return false;
    }
    std::ifstream in(filePath, std::ios::binary);
    if (!in) {
        lastError = "cannot open UI description \"" + filePath + "\": " + std::strerror(errno);
        return false;
    }
    // Reads the whole file into one string, with bytes unchanged because the stream is in binary
    // mode.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        lastError = "cannot read UI description \"" + filePath + "\"";
        return false;
    }
    return parseString(text, filePath);
}

bool UIDescription::parseString(const std::string& xml, const std::string& sourceName) {
    // Text handed in directly gets the same limit as a file.
    if (xml.size() > kMaxDescriptionBytes) {
        lastError = tooLarge(sourceName, xml.size());
        return false;
    }
    // Everything read before stays until the new text is known to be good.
    ParseState state;
    XML_SetUserData(state.parser, &state);
    XML_SetElementHandler(state.parser, startElement, endElement);
    // The final argument 1 marks this as the whole document, so elements left unclosed are errors.
    const bool ok = XML_Parse(state.parser, xml.data(), static_cast<int>(xml.size()), 1) != XML_STATUS_ERROR;
    // Checked before ok, because a depth stop also makes XML_Parse fail.
    if (state.tooDeep) {
        lastError = sourceName + ":" + std::to_string(XML_GetCurrentLineNumber(state.parser)) +
                    ": elements nested more than " + std::to_string(kMaxElementDepth) + " deep";
        return false;
    }
    if (!ok) {
        lastError = sourceName + ":" + std::to_string(XML_GetCurrentLineNumber(state.parser)) + ":" +
                    std::to_string(XML_GetCurrentColumnNumber(state.parser)) +
                    ": not well-formed XML: " + XML_ErrorString(XML_GetErrorCode(state.parser));
        return false;
    }
    // The root element must carry exactly this name; other well-formed XML is refused, and the
    // message names its root.
    if (!state.root || state.root->name != "vstgui-ui-description") {
        lastError = sourceName + ": not a UI description (the root element must be \"vstgui-ui-description\"" +
                    (state.root ? ", not \"" + state.root->name + "\")" : ")");
        return false;
    }
    // The sections are read into a separate object so that this object's earlier content is
    // replaced as a whole, not merged. Its file path is set to the source name so that messages
    // from where name the text that was parsed.
    UIDescription loaded(filePath);
    loaded.filePath = sourceName;
    loaded.load(*state.root);
    // Take over the new content.
    problems = std::move(loaded.problems);
    bitmapPaths = std::move(loaded.bitmapPaths);
    // Loaded bitmaps are dropped because their names may now map to other paths; they load again
    // on the next lookup.
    bitmaps.clear();
    fonts = std::move(loaded.fonts);
    colors = std::move(loaded.colors);
    gradients = std::move(loaded.gradients);
    tags = std::move(loaded.tags);
    templates = std::move(loaded.templates);
    // Template entries point into the tree. Moving the unique_ptr leaves the nodes in place, so
    // those pointers stay valid as long as root holds the tree.
    root = std::move(state.root);
    lastError.clear();
    return true;
}

std::string UIDescription::where(const Node& node) const {
    // Gives, for example, "ui.uidesc:12: ".
    return filePath + ":" + std::to_string(node.line) + ": ";
}

void UIDescription::load(const Node& r) {
    // A missing or empty name attribute is reported with the element's line, and the element is
    // skipped.
    auto named = [&](const Node& n, const char* what) -> const std::string* {
        const std::string* name = n.attributes.getAttributeValue("name");
        if (!name || name->empty()) {
            problems.push_back(where(n) + what + " without a name is ignored");
            return nullptr;
        }
        return name;
    };
    // Sections are read in document order; elements with unknown names are ignored without a
    // report.
    for (const auto& section : r.children) {
        const std::string& s = section->name;
        if (s == "bitmaps") {
            for (const auto& b : section->children) {
                const std::string* name = named(*b, "bitmap");
                if (!name)
                    continue;
                const std::string* path = b->attributes.getAttributeValue("path");
                // A missing or empty path uses the bitmap's name as the file name. A later bitmap
                // of the same name replaces an earlier one, and the same holds for fonts, colours,
                // gradients and tags below.
                bitmapPaths[*name] = path && !path->empty() ? *path : *name;
            }
        } else if (s == "fonts") {
            for (const auto& f : section->children) {
                const std::string* name = named(*f, "font");
                if (!name)
                    continue;
                const std::string* family = f->attributes.getAttributeValue("font-name");
                double size = 12;
                // A missing size gives 12 without a report, and an unreadable size is reported and
                // 12 is kept. Zero or negative sizes also become 12, without a report.
                if (f->attributes.hasAttribute("size") && !f->attributes.getDoubleAttribute("size", size))
                    problems.push_back(where(*f) + "font \"" + *name + "\": size is not a number, 12 used");
                bool bold = false, italic = false;
                // Unreadable bold or italic values leave the flags false, without a report.
                f->attributes.getBooleanAttribute("bold", bold);
                f->attributes.getBooleanAttribute("italic", italic);
                fonts[*name] = makeOwned<CFontDesc>(family ? *family : "", size > 0 ? size : 12,
                                                    (bold ? kBoldFace : 0) | (italic ? kItalicFace : 0));
            }
        } else if (s == "colors") {
            for (const auto& c : section->children) {
                const std::string* name = named(*c, "color");
                if (!name)
                    continue;
                const std::string* rgba = c->attributes.getAttributeValue("rgba");
                CColor color;
                // Besides hex digits, parseColorString also accepts the standard names such as "~
                // RedCColor".
                if (!rgba || !parseColorString(*rgba, color)) {
                    problems.push_back(where(*c) + "color \"" + *name + "\": rgba is not \"#rrggbb[aa]\"");
                    continue;
                }
                colors[*name] = color;
            }
        } else if (s == "gradients") {
            for (const auto& g : section->children) {
                const std::string* name = named(*g, "gradient");
                if (!name)
                    continue;
                CGradient::ColorStopMap stops;
                for (const auto& stop : g->children) {
                    const std::string* rgba = stop->attributes.getAttributeValue("rgba");
                    double start = 0;
                    CColor color;
                    // A stop's colour may be a literal or a name from the colours section, but
                    // only if that section came earlier in the document, because getColor reads
                    // the colours loaded so far. A stop without a readable start is ignored.
                    if (!rgba || !(parseColorString(*rgba, color) || getColor(rgba->c_str(), color)) ||
                        !stop->attributes.getDoubleAttribute("start", start)) {
                        problems.push_back(where(*stop) + "gradient \"" + *name + "\": bad color-stop ignored");
                        continue;
                    }
                    // Positions are clamped into 0 to 1, so a start of 1.2 is placed at 1.
                    stops.emplace(std::clamp(start, 0.0, 1.0), color);
                }
                // A gradient whose stops were all bad is left out entirely.
                if (stops.empty()) {
                    problems.push_back(where(*g) + "gradient \"" + *name + "\" has no colour stops and is ignored");
                    continue;
                }
                gradients[*name] = owned(CGradient::create(stops));
            }
        } else if (s == "control-tags") {
            for (const auto& t : section->children) {
                const std::string* name = named(*t, "control-tag");
                if (!name)
                    continue;
                int32_t tag = 0;
                // The tag must be a decimal 32-bit integer such as "42"; "0x2a" is refused.
                if (!t->attributes.getIntegerAttribute("tag", tag)) {
                    problems.push_back(where(*t) + "control-tag \"" + *name + "\": tag is not an integer");
                    continue;
                }
                tags[*name] = tag;
            }
        } else if (s == "template") {
            const std::string* name = named(*section, "template");
            if (!name)
                continue;
            // Unlike the other sections, the first definition wins for templates.
            if (templates.count(*name))
                problems.push_back(where(*section) + "template \"" + *name + "\" is defined twice; the first is used");
            else
                templates[*name] = section.get();
        }
    }
}

//------------------------------------------------------------------------------------------
// Lookups
//------------------------------------------------------------------------------------------
CBitmap* UIDescription::getBitmap(UTF8StringPtr name) const {
    if (!name)
        return nullptr;
    // Lookups are cached by name, failures as null. Each missing or broken bitmap is therefore
    // reported once and loaded at most once until the next parse.
    if (auto it = bitmaps.find(name); it != bitmaps.end())
        return it->second;
    auto path = bitmapPaths.find(name);
    // Names absent from the bitmaps section are reported and cached as null.
    if (path == bitmapPaths.end()) {
        problems.push_back(std::string("bitmap \"") + name + "\" is not in the description");
        bitmaps[name] = nullptr;
        return nullptr;
    }
    // Through the image cache: a bitmap that another description loaded already decodes nothing.
    std::string error;
    auto bitmap = makeOwned<CBitmap>();
    // A name with a scale suffix is loaded at that scale, and any other name at scale 1.
    const auto ownScale = ImageResources::parseScaledName(name);
    if (!bitmap->loadImage(resourceFolder, path->second, ownScale ? ownScale->scale : 1.0, &error)) {
        problems.push_back(std::string("bitmap \"") + name + "\": " + error);
        bitmaps[name] = nullptr;
        return nullptr;
    }
    // Only a base bitmap gathers variants; asking for a variant by its own name gives just that
    // one image.
    if (!ownScale) {
        // Variants named "<name>#<scale>x" join the bitmap as images of that pixel scale; without
        // a declared double-resolution variant, the file named like the bitmap's with "#2.0x"
        // before the extension serves when it exists.
        bool declaredDouble = false;
        // With bitmaps "knob" and "knob#2.0x", "knob" loads its own file at scale 1, then the
        // variant at 2, and the fallback below is skipped. A variant that fails is reported, but
        // the bitmap keeps its other images.
        for (const auto& [variantName, variantPath] : bitmapPaths) {
            const auto variant = ImageResources::parseScaledName(variantName);
            if (!variant || variant->baseName() != name)
                continue;
            declaredDouble = declaredDouble || variant->scale == 2.0;
            if (!bitmap->loadImage(resourceFolder, variantPath, variant->scale, &error))
                problems.push_back("bitmap \"" + variantName + "\": " + error);
        }
        if (!declaredDouble)
            bitmap->loadImage(resourceFolder, ImageResources::doubleResolutionName(path->second), 2.0);
    }
    bitmaps[name] = bitmap;
    return bitmap;
}

CFontDesc* UIDescription::getFont(UTF8StringPtr name) const {
    if (!name)
        return nullptr;
    auto it = fonts.find(name);
    // The description's fonts come first, so a font declared under a standard name shadows the
    // standard font.
    if (it != fonts.end())
        return it->second;
    static const std::pair<const char*, CFontRef> standard[] = {
        {"~ SystemFont", kSystemFont},
        {"~ NormalFontVeryBig", kNormalFontVeryBig},
        {"~ NormalFontBig", kNormalFontBig},
        {"~ NormalFont", kNormalFont},
        {"~ NormalFontSmall", kNormalFontSmall},
        {"~ NormalFontSmaller", kNormalFontSmaller},
        {"~ NormalFontVerySmall", kNormalFontVerySmall},
        {"~ SymbolFont", kSymbolFont},
    };
    for (const auto& [n, f] : standard)
        if (std::strcmp(n, name) == 0)
            return f;
    // Unknown names give null without a report here; the attribute reader reports them.
    return nullptr;
}

bool UIDescription::getColor(UTF8StringPtr name, CColor& color) const {
    if (!name)
        return false;
    // Named colours come first, then literal colours and standard names.
    if (auto it = colors.find(name); it != colors.end()) {
        color = it->second;
        return true;
    }
    return parseColorString(name, color);
}

CGradient* UIDescription::getGradient(UTF8StringPtr name) const {
    if (!name)
        return nullptr;
    auto it = gradients.find(name);
    return it == gradients.end() ? nullptr : it->second.get();
}

int32_t UIDescription::getTagForName(UTF8StringPtr name) const {
    if (!name)
        return -1;
    int32_t tag = -1;
    if (auto it = tags.find(name); it != tags.end())
        tag = it->second;
    else
        parseInteger(name, tag);  // a decimal number stands for itself; anything else stays -1
    // The controller gets the final say, receiving the name and the tag found so far: an
    // undeclared "gain" reaches it as -1, and "42" as 42.
    IController* c = getController();
    return c ? c->getTagForName(name, tag) : tag;
}

IControlListener* UIDescription::getControlListener(UTF8StringPtr name) const {
    IController* c = getController();
    // Only the controller supplies listeners; without one, controls get none.
    return c ? c->getControlListener(name) : nullptr;
}

std::vector<std::string> UIDescription::getTemplateNames() const {
    std::vector<std::string> names;
    for (const auto& [name, node] : templates)
        names.push_back(name);
    return names;
}

const UIAttributes* UIDescription::getTemplateAttributes(UTF8StringPtr templateName) const {
    auto it = templateName ? templates.find(templateName) : templates.end();
    // Null for a null or unknown name; the pointer lives as long as the parsed tree does.
    return it == templates.end() ? nullptr : &it->second->attributes;
}

//------------------------------------------------------------------------------------------
// Making views
//------------------------------------------------------------------------------------------
// While the views of one template are made: the templates being expanded (a reference back to
// one of them would never end, and two of them would double with every turn) and the number of
// views made so far.
struct UIDescription::Expansion {
    // Templates entered on the path from the root view to the view being made, the root first.
    std::vector<const Node*> open;
    // Counts the views made, going one past kMaxViews once the limit is hit, so that the limit is
    // reported only once.
    size_t views{0};
};

CView* UIDescription::createView(UTF8StringPtr templateName, IController* c) const {
    auto it = templateName ? templates.find(templateName) : templates.end();
    if (it == templates.end()) {
        problems.push_back(std::string("no template named \"") + (templateName ? templateName : "") + "\"");
        return nullptr;
    }
    // The controller is a member that the lookups read while views are made. It is set for this
    // call and restored afterwards, so a call made during another template's expansion gives the
    // outer call its controller back.
    IController* previous = controller;
    controller = c ? c : defaultController;
    Expansion expansion;
    // The root template is open from the start, so a view inside it that names it again is
    // refused.
    expansion.open.push_back(it->second);
    CView* view = createViewFromNode(*it->second, 0, expansion);
    controller = previous;
    return view;
}

CView* UIDescription::createViewFromNode(const Node& node, int depth, Expansion& expansion) const {
    // Nesting of views is limited separately from element depth in the XML, because template
    // references deepen the views without deepening the XML.
    if (depth > 64) {
        problems.push_back(where(node) + "views nested too deeply");
        return nullptr;
    }
    if (expansion.views >= kMaxViews) {
        // With the limit at N, the call that finds N views reports and raises the count to N+1;
        // later calls see N+1 and stay silent.
        if (expansion.views++ == kMaxViews)
            problems.push_back(where(node) + "more than " + std::to_string(kMaxViews) +
                               " views in one template; the rest are left out");
        return nullptr;
    }
    UIAttributes attributes;
    const Node* content = &node;
    // Only "view" elements expand references; on any other element a template attribute is treated
    // as an ordinary attribute.
    if (const std::string* ref = node.attributes.getAttributeValue("template"); ref && node.name == "view") {
        auto it = templates.find(*ref);
        if (it == templates.end()) {
            problems.push_back(where(node) + "no template named \"" + *ref + "\"");
            return nullptr;
        }
        // A template already open on the path would expand without end: A containing a view of A,
        // or A of B of A. Using B twice side by side is allowed because it is closed again after
        // each use.
        if (std::find(expansion.open.begin(), expansion.open.end(), it->second) != expansion.open.end()) {
            problems.push_back(where(node) + "template \"" + *ref + "\" refers to itself; the view is left out");
            return nullptr;
        }
        // Children come from the template, so children written inside the referencing view element
        // are not used.
        content = it->second;
        // The referenced template's attributes form the base, without its name, and the
        // referencing element's attributes below override them. A template with size "100,50" and
        // a view of it with origin "10,10" gives both values.
        attributes = it->second->attributes;
        attributes.removeAttribute("name");
    }
    for (const auto& [k, v] : node.attributes.all())
        attributes.setAttribute(k, v);
    // A template element is a container unless it names a class.
    if (node.name == "template" && !attributes.hasAttribute("class"))
        attributes.setAttribute("class", "CViewContainer");

    CView* view = nullptr;
    // A custom view is asked of the controller first; its class attribute then names the standard
    // class whose attributes are applied to it.
    if (attributes.hasAttribute("custom-view-name") && controller) {
        view = controller->createView(attributes, this);
        if (view) {
            const std::string* className = attributes.getAttributeValue("class");
            factory->applyCustomViewAttributeValues(view, className ? className->c_str() : "CView", attributes, this);
        }
    }
    // When there is no controller or it makes no view, the standard class stands in, so custom
    // views still appear as their base class.
    if (!view)
        view = factory->createView(attributes, this);
    if (!view)
        return nullptr;
    // Only views that were actually made count toward the limit.
    ++expansion.views;

    // Children are made only for containers. The children of any other view are dropped without a
    // report, and children that are not "view" elements are skipped.
    if (CViewContainer* container = view->asViewContainer()) {
        const bool entersTemplate = content != &node;
        // Pushed only when the content comes from a referenced template, and popped after its
        // children so that sibling views may use the same template again.
        if (entersTemplate)
            expansion.open.push_back(content);
        for (const auto& child : content->children) {
            if (child->name != "view")
                continue;
            if (CView* childView = createViewFromNode(*child, depth + 1, expansion))
                container->addView(childView);
        }
        if (entersTemplate)
            expansion.open.pop_back();
    }
    if (controller) {
        // The controller may replace the view. The original is then released with forget, and a
        // null replacement leaves the view out, because the caller adds only views that are not
        // null.
        CView* verified = controller->verifyView(view, attributes, this);
        if (verified != view) {
            view->forget();
            view = verified;
        }
    }
    return view;
}

}  // namespace VSTGUI
