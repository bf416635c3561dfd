// The dashboard in the opened editor: every parameter the host shows can be edited in its
// module's card, every kind of control edits its parameter through the host and the processor
// follows, and the layout's controls neither overlap nor cut their texts.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "ControllerEditorFixture.h"
#include "ProcessorHarness.h"
#include "editor/DashboardChoice.h"
#include "editor/DashboardKnob.h"
#include "editor/FamilyTextButton.h"
#include "editor/WorkspaceModules.h"
#include "frame/registry/ParameterRegistry.h"
#include "testhost/audioblock.h"
#include "ui/optionmenu.h"
#include "ui/scrollview.h"

using namespace morvaskelde::vudozizudiru::test_support;
using Kind = testhost::ComponentHandler::Kind;

namespace {

// The workspace module a view carries ('WSMD'), once the workspace tags are read.
constexpr CViewAttributeID kWorkspaceModuleAttribute = 0x57534D44;

// Demangles the dynamic type's name; if demangling fails it returns the raw name, so the result is
// never empty.
std::string typeName(const CView& view) {
    int status = 0;
    // __cxa_demangle allocates with malloc, so the unique_ptr frees the result with std::free.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(view).name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? name.get() : typeid(view).name();
}

bool endsWith(const std::string& text, const std::string& tail) {
    // The size check comes first, so text.size() - tail.size() cannot wrap around below zero.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Views that edit parameters themselves (the displays): the parameters each one edits.
struct DisplayEdits {
    const char* className;
    std::function<bool(std::uint32_t)> edits;
};
// Display views that edit parameters without being bound editing controls. For example,
// GraphicEqView covers every parameter of workspace module 1, and the others cover fixed ids.
const DisplayEdits kDisplays[] = {
    {"GraphicEqView", [](std::uint32_t id) { return gui::workspaceModuleOfParameter(id) == 1; }},
    {"FamilyKorvanelView", [](std::uint32_t id) { return id == 42 || id == 43 || id == 44; }},
    {"DetectorGateMeterView", [](std::uint32_t id) { return id == 50 || id == 51; }},
    {"FamilyChoiceButton", [](std::uint32_t id) { return id == 20 || id == 21; }},
};

// A view with its rectangle in the coordinates of its root: the frame, or the content of the
// scroll view it is in.
struct Placed {
    CView* view;
    CRect rect;
    const CView* root;
};

// Walks depth first and records every view, containers included. Each rectangle is offset by its
// parents' positions so that it is in the coordinates of its root.
void collect(CView* view, const CPoint& offset, const CView* root, std::vector<Placed>& out) {
    CRect r = view->getViewSize();
    r.offset(offset.x, offset.y);
    out.push_back({view, r, root});
    auto* container = view->asViewContainer();
    if (!container)
        return;
    auto* scroll = dynamic_cast<CScrollView*>(view);
    for (uint32_t i = 0; i < container->getNbViews(); ++i) {
        CView* child = container->getView(i);
        // The scroll container itself is not recorded. Its children become a new root at offset
        // zero, so their rectangles do not change with the scroll position.
        if (scroll && child == scroll->getScrollContainer()) {
            // The content: a root of its own, in content coordinates.
            auto* content = scroll->getScrollContainer();
            for (uint32_t j = 0; j < content->getNbViews(); ++j)
                collect(content->getView(j), CPoint(0, 0), content, out);
            continue;
        }
        // The root's own origin is not part of its coordinate system, so its children get no
        // offset. Deeper children add their parent's root-relative origin.
        collect(child, view == root ? CPoint(0, 0) : CPoint(r.left, r.top), root, out);
    }
}

class DashboardFixture : public ControllerEditorFixture {
protected:
    // The zoom is stored before the editor is made, so the editor opens at it.
    void open(double zoom = 1.0) {
        controller->workspace.zoom = zoom;
        e = editor();
        ASSERT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
        frame = e->getFrame();
        // The scroll view with the tallest content is taken as the dashboard.
        for (CScrollView* s : viewsOf<CScrollView>())
            if (!dashboard || s->getContainerSize().getHeight() > dashboard->getContainerSize().getHeight())
                dashboard = s;
        ASSERT_NE(dashboard, nullptr);
        // Clearing the handler drops the calls made while opening, so each test sees only its own
        // edits.
        handler->clear();
    }
    void TearDown() override {
        // The editor is closed only while it still has a frame, so a test that closed it does not
        // close it twice.
        if (e && e->getFrame())
            e->close();
        e = nullptr;
        ControllerEditorFixture::TearDown();
    }

    template <class T>
    std::vector<T*> viewsOf() const {
        std::vector<T*> views;
        // The search is deep and covers the whole frame.
        frame->getChildViewsOfType<T>(views, true);
        return views;
    }

    // The module of a card of the dashboard: its workspace tag when it has one, else the
    // navigation row at its scroll offset (the left of two cards at one offset is the first).
    static int moduleOfCard(const CView& card) {
        int32_t module = -1;
        if (card.getAttribute(kWorkspaceModuleAttribute, module))
            return module;
        std::vector<int> at;
        for (const auto& row : gui::workspaceNavigation)
            if (row.scrollY == card.getViewSize().top)
                at.push_back(row.module);
        if (at.empty())
            return -1;
        // For example, two navigation rows at one offset with a card at left 400 give the second
        // row's module. A card with no match gives -1.
        return card.getViewSize().left > 0 && at.size() > 1 ? at[1] : at[0];
    }

    // The cards of the dashboard with the modules they show.
    std::vector<std::pair<CViewContainer*, int>> cards() const {
        std::vector<std::pair<CViewContainer*, int>> out;
        CViewContainer* content = dashboard->getScrollContainer();
        // Only the direct container children of the scroll content count as cards.
        for (uint32_t i = 0; i < content->getNbViews(); ++i)
            if (auto* card = content->getView(i)->asViewContainer())
                out.push_back({card, moduleOfCard(*card)});
        return out;
    }

    // The control of a parameter in its module's card.
    template <class T>
    T* controlIn(int module, int32_t tag) const {
        // The cards are rebuilt on each call. The first control with the tag in a card of that
        // module is returned, or null if there is none.
        for (auto [card, m] : cards()) {
            if (m != module)
                continue;
            std::vector<T*> controls;
            card->template getChildViewsOfType<T>(controls, true);
            for (T* c : controls)
                if (c->getTag() == tag)
                    return c;
        }
        return nullptr;
    }

    // Shows a control's card at the top of the dashboard; the control's centre in frame pixels.
    CPoint reveal(CControl* control) {
        CView* card = control;
        // Climbs to the card that is a direct child of the scroll content.
        while (card->getParentView() && card->getParentView() != dashboard->getScrollContainer())
            card = card->getParentView();
        dashboard->setScrollOffset(CPoint(0, card->getViewSize().top));
        CPoint p = control->getViewSize().getCenter();
        control->localToFrame(p);
        // Frame coordinates are scaled by the zoom because the platform event calls below are
        // given these scaled positions.
        return CPoint(p.x * frame->getZoom(), p.y * frame->getZoom());
    }

    void click(CPoint pixels) {
        frame->platformOnMouseDown(pixels, CButtonState(kLButton));
        frame->platformOnMouseUp(pixels, CButtonState(kLButton));
    }

    IPtr<ProportionalEditor> e;
    CFrame* frame = nullptr;
    CScrollView* dashboard = nullptr;
};

// A control the user edits (knob, choice, button), bound to its parameter by the editor.
bool isEditingControl(CControl* c, VST3Editor* editor) {
    // The editor must be the listener, which leaves out command buttons rebound to the controller.
    if (c->getListener() != static_cast<IControlListener*>(editor))
        return false;
    return dynamic_cast<CKnob*>(c) || dynamic_cast<COptionMenu*>(c) || dynamic_cast<CTextButton*>(c);
}

TEST_F(DashboardFixture, EveryParameterTheHostShowsCanBeEditedInItsModulesCard) {
    ASSERT_NO_FATAL_FAILURE(open());
    std::map<int, std::set<std::uint32_t>> editedInCard;
    // Collects, per module, the tags that editing controls in that module's cards are bound to.
    for (auto [card, module] : cards()) {
        std::vector<CControl*> controls;
        card->getChildViewsOfType<CControl>(controls, true);
        for (CControl* c : controls)
            if (isEditingControl(c, e.get()) && c->getTag() >= 0)
                editedInCard[module].insert(static_cast<std::uint32_t>(c->getTag()));
    }
    std::vector<std::string> displays;
    std::vector<CView*> all;
    frame->getChildViewsOfType<CView>(all, true);
    // Records which display classes exist anywhere in the frame, matched on the end of the
    // demangled, namespace-qualified name.
    for (CView* v : all)
        for (const DisplayEdits& d : kDisplays)
            if (endsWith(typeName(*v), d.className))
                displays.push_back(d.className);

    std::string missing;
    int shown = 0;
    for (const ParameterDescriptor& d : kParameterRegistry) {
        const auto id = static_cast<std::uint32_t>(d.id);
        const int module = gui::workspaceModuleOfParameter(id);
        // A hidden parameter must belong to no module, and it is not counted.
        if (parameterFlagsOf(d).hidden) {
            EXPECT_EQ(module, -1) << d.title;
            continue;
        }
        ++shown;
        ASSERT_GE(module, 0) << d.title;
        // A parameter is covered by an editing control in its own module's card, or by any display
        // present that edits it.
        bool covered = editedInCard[module].count(id) > 0;
        for (const DisplayEdits& display : kDisplays)
            covered = covered || (std::count(displays.begin(), displays.end(), display.className) && display.edits(id));
        if (!covered)
            missing += std::string("\n  ") + d.title;
    }
    EXPECT_EQ(shown, 313);
    EXPECT_TRUE(missing.empty()) << "parameters without a control in their module's card:" << missing;

    // No control is bound to a hidden or telemetry parameter.
    for (CControl* c : viewsOf<CControl>()) {
        const int32_t tag = c->getTag();
        if (tag < 0 || c->getListener() != static_cast<IControlListener*>(e.get()))
            continue;
        EXPECT_FALSE(isTelemetryParameter(static_cast<std::uint32_t>(tag))) << tag;
        if (const ParameterDescriptor* d = findParameterDescriptor(static_cast<std::uint32_t>(tag))) {
            EXPECT_FALSE(parameterFlagsOf(*d).hidden) << d->title;
        }
    }
}

TEST_F(DashboardFixture, EachKindOfControlEditsItsParameterThroughTheHost) {
    ASSERT_NO_FATAL_FAILURE(open());
    struct Edit {
        const char* what;
        std::uint32_t id;
        double value;
    };
    std::vector<Edit> expected;
    // Each action must produce exactly one begin first, one end last and the given number of
    // performs, all for the same id, with the controller at the last performed value. That value
    // is kept for the processor replay, and the handler is cleared for the next action.
    auto check = [&](const char* what, std::uint32_t id, std::size_t performs) {
        SCOPED_TRACE(what);
        const auto calls = handler->calls();
        ASSERT_GE(calls.size(), 2 + performs);
        EXPECT_EQ(calls.front().kind, Kind::BeginEdit);
        EXPECT_EQ(calls.back().kind, Kind::EndEdit);
        EXPECT_EQ(handler->callsOf(Kind::BeginEdit).size(), 1u);
        EXPECT_EQ(handler->callsOf(Kind::EndEdit).size(), 1u);
        const auto performed = handler->callsOf(Kind::PerformEdit);
        ASSERT_EQ(performed.size(), performs);
        for (const auto& c : calls)
            EXPECT_EQ(c.id, id);
        EXPECT_TRUE(handler->violations().empty());
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(id), performed.back().value);
        expected.push_back({what, id, performed.back().value});
        handler->clear();
    };

    // A knob, dragged up.
    auto* depth = controlIn<DashboardKnob>(3, 22);
    ASSERT_NE(depth, nullptr);
    // Starting at 0.5 lets the upward drag be seen as a larger value.
    controller->setParamNormalized(22, 0.5);
    CPoint p = reveal(depth);
    frame->platformOnMouseDown(p, CButtonState(kLButton));
    // The pointer moves 40 pixels up while the button is held.
    CPoint up = p - CPoint(0, 40);
    frame->platformOnMouseMoved(up, CButtonState(kLButton));
    frame->platformOnMouseUp(up, CButtonState(kLButton));
    check("knob", 22, 1);
    EXPECT_GT(expected.back().value, 0.5);

    // The same knob, Ctrl+wheel: one edit. A plain wheel scrolls the dashboard and edits nothing.
    MouseWheelEvent wheel;
    wheel.mousePosition = p;
    wheel.deltaY = -1;
    wheel.modifiers.add(ModifierKey::Control);
    const double offset = dashboard->getScrollOffset().y;
    frame->platformOnMouseWheel(wheel);
    check("knob, Ctrl+wheel", 22, 1);
    EXPECT_EQ(dashboard->getScrollOffset().y, offset);
    MouseWheelEvent plain;
    plain.mousePosition = p;
    plain.deltaY = -1;
    frame->platformOnMouseWheel(plain);
    EXPECT_TRUE(handler->calls().empty());
    // A plain wheel step of -1 scrolls the dashboard down by 28.
    EXPECT_NEAR(dashboard->getScrollOffset().y, offset + 28, 1e-6);

    // An algorithm knob, one item up from the keyboard.
    auto* type = controlIn<DashboardAlgorithmKnob>(14, 1091);
    ASSERT_NE(type, nullptr);
    reveal(type);
    // Keyboard events go to the focus view, so the knob must hold focus.
    frame->setFocusView(type);
    KeyboardEvent key;
    key.virt = VirtualKey::Up;
    frame->platformOnKeyboardEvent(key);
    check("algorithm knob", 1091, 1);
    // One step up from the start gives 1/15, one step of a 15-step range; its text is "Deep Hall".
    EXPECT_NEAR(expected.back().value, 1.0 / 15.0, 1e-7);
    EXPECT_EQ(type->valueText(), "Deep Hall");

    // A choice: the popup opens under it and the third item is picked.
    auto* key32 = controlIn<DashboardChoice>(3, 32);
    ASSERT_NE(key32, nullptr);
    click(reveal(key32));
    std::vector<GenericOptionMenu*> popups;
    // The popup is a direct child of the frame, so a shallow search finds it.
    frame->getChildViewsOfType<GenericOptionMenu>(popups, false);
    ASSERT_EQ(popups.size(), 1u);
    const CPoint third = popups[0]->itemRect(2).getCenter();
    // The item's frame coordinates are scaled by the zoom, as in reveal.
    click(CPoint(third.x * frame->getZoom(), third.y * frame->getZoom()));
    check("choice", 32, 1);
    // The third item is index 2 of a list with 11 steps, so its value is 2/11.
    EXPECT_NEAR(expected.back().value, 2.0 / 11.0, 1e-7);

    // A toggle button, and a card's power button.
    auto* monoSafe = controlIn<FamilyTextButton>(20, 1035);
    ASSERT_NE(monoSafe, nullptr);
    click(reveal(monoSafe));
    check("toggle", 1035, 1);
    // The toggle is on by default, so one click turns it off.
    EXPECT_EQ(expected.back().value, 0.0);  // on by default
    auto* micro = controlIn<FamilyTextButton>(4, 1206);
    ASSERT_NE(micro, nullptr);
    EXPECT_TRUE(micro->getPowerLook());
    click(reveal(micro));
    check("power", 1206, 1);
    EXPECT_EQ(expected.back().value, 1.0);

    // The host passes the edits to the processor, whose state follows.
    auto processor = test_support::makeProbeProcessor();
    ASSERT_EQ(test_support::setup(*processor, 48000.0, 64), kResultOk);
    ASSERT_EQ(processor->setActive(true), kResultOk);
    ASSERT_EQ(processor->setProcessing(true), kResultOk);
    // Each recorded edit becomes a point at sample offset 0 of one 64-sample block.
    testhost::AudioBlock block({2, 2}, {2}, 64);
    for (const Edit& edit : expected)
        block.inputChanges().addPoint(edit.id, 0, edit.value);
    ASSERT_EQ(processor->process(block.prepare(64)), kResultOk);
    const auto state = test_support::stateOf(*processor);
    for (const Edit& edit : expected) {
        SCOPED_TRACE(edit.what);
        // The processor's stored value must equal the controller's value, clamped to 0 to 1.
        EXPECT_DOUBLE_EQ(test_support::valueIn(state, static_cast<std::int32_t>(edit.id)),
                         std::clamp(controller->getParamNormalized(edit.id), 0.0, 1.0));
    }
    // Shuts the processor down in the reverse order of its start.
    processor->setProcessing(false);
    processor->setActive(false);
    processor->terminate();
}

TEST_F(DashboardFixture, CardsSitAtTheirModulesScrollOffsets) {
    ASSERT_NO_FATAL_FAILURE(open());
    std::set<int> shown;
    for (auto [card, module] : cards()) {
        if (module < 0)
            continue;  // the session card at the top
        shown.insert(module);
        // A card's top equals its module's navigation scroll offset.
        EXPECT_EQ(card->getViewSize().top, gui::workspaceScrollY(module)) << module;
        for (const auto& [other, m] : cards())
            if (other != card && m >= 0 && gui::workspaceScrollY(m) == gui::workspaceScrollY(module)) {
                EXPECT_FALSE(other->getViewSize().rectOverlap(card->getViewSize()));  // side by side
            }
    }
    // Every navigation module has a card of its own.
    EXPECT_EQ(shown.size(), gui::kWorkspaceNavigationCount);
}

// What a view draws as text, and whether it fits its rectangle.
class TextCheck {
public:
    explicit TextCheck(Controller& controller) : controller(controller) {}

    // Problems of one view, or an empty text.
    std::string check(CView* view, const CRect& rect) {
        // Labels are checked first because a text label is also a parameter display. Option menus
        // are kept out of the generic display case below.
        if (auto* label = dynamic_cast<CTextLabel*>(view))
            return fits(label->getText(), label->getFont(), rect.getWidth() - 2 * label->getTextInset().x,
                        rect.getHeight());
        if (auto* menu = dynamic_cast<DashboardChoice*>(view))
            return choice(*menu, rect);
        if (auto* knob = dynamic_cast<DashboardAlgorithmKnob*>(view))
            return algorithm(*knob, rect);
        if (auto* button = dynamic_cast<CTextButton*>(view)) {
            // The text's inset on each side is the larger of the frame width and half the corner
            // radius. For example, a frame of 1 and a radius of 6 give 3.
            const CCoord inset = std::max(button->getFrameWidth(), button->getRoundRadius() / 2);
            return fits(button->getTitle(), button->getFont(), rect.getWidth() - 2 * inset, rect.getHeight());
        }
        if (auto* display = dynamic_cast<CParamDisplay*>(view);
            display && display->getTag() >= 0 && !dynamic_cast<COptionMenu*>(view)) {
            std::string problems;
            const auto id = static_cast<Steinberg::Vst::ParamID>(display->getTag());
            // A display's text changes with its value, so five values across the range are
            // checked.
            for (double v : {0.0, 0.25, 0.5, 0.75, 1.0})
                problems += fits(text(id, v), display->getFont(), rect.getWidth(), rect.getHeight());
            return problems;
        }
        return {};
    }

private:
    // The controller's text for a normalized value, converted to UTF-8.
    std::string text(Steinberg::Vst::ParamID id, double normalized) {
        Steinberg::Vst::String128 buffer{};
        controller.getParamStringByValue(id, normalized, buffer);
        return utf16ToUtf8(reinterpret_cast<const char16_t*>(buffer));
    }
    // Empty text or a missing font counts as no problem. The height must be at least 1.15 times
    // the font size, so a 13-point font needs 14.95.
    static std::string fits(const std::string& text, const CFontDesc* font, CCoord width, CCoord height) {
        if (text.empty() || !font)
            return {};
        const CCoord w = font->getStringWidth(text.c_str());
        std::string problems;
        if (w > width + 1e-6)
            problems += " \"" + text + "\" is " + std::to_string(w) + " wide in " + std::to_string(width) + ";";
        if (height < font->getSize() * 1.15)
            problems += " \"" + text + "\" is cut by the height " + std::to_string(height) + ";";
        return problems;
    }
    std::string choice(DashboardChoice& menu, const CRect& rect) {
        CFontDesc font(*kNormalFont);
        // The main font is 15 when the menu is at least 28 high, otherwise 11. The text box is the
        // width minus 33.
        font.setSize(rect.getHeight() >= 28 ? 15 : 11);
        CFontDesc small(*kNormalFont);
        small.setSize(11);
        const CCoord box = rect.getWidth() - 33;
        std::string problems;
        for (int32_t i = 0; i < menu.getNbEntries(); ++i) {
            const std::string& title = menu.getEntry(i)->getTitle();
            if (font.getStringWidth(title.c_str()) <= box)
                continue;
            // A title too wide for one line is split where choiceTitleBreak places the break,
            // tested at 11 points. Each part must fit the box 13 high, and the menu must then be
            // at least 30 high.
            const std::size_t b =
                choiceTitleBreak(title, [&](const std::string& s) { return small.getStringWidth(s.c_str()) <= box; });
            std::string second = title.substr(b);
            // If the second part is all spaces, npos is clamped to its size, so the whole part is
            // erased.
            second.erase(0, std::min(second.size(), second.find_first_not_of(' ')));
            problems += fits(title.substr(0, b), &small, box, 13) + fits(second, &small, box, 13);
            if (rect.getHeight() - 4 < 26)
                problems += " \"" + title + "\" needs two lines;";
        }
        return problems;
    }
    // Example for a 94 × 79 knob: font 11, d = min(94, 79 − 26) = 53, and limit = floor(94 / 6.16)
    // = 15 characters. A second line needs 53 + 22 + 9 = 84 > 79, so it would be flagged.
    std::string algorithm(DashboardAlgorithmKnob& knob, const CRect& rect) {
        const bool tall = rect.getHeight() >= 80;
        const double fs = tall ? 13 : 11;
        const double d = std::max(0.0, std::min(rect.getWidth(), rect.getHeight() - (tall ? 34 : 26)));
        const int limit = std::max(6, static_cast<int>(std::floor(rect.getWidth() / (fs * 0.56))));
        CFontDesc font(*kNormalFont);
        font.setSize(fs);
        std::string problems;
        // The step count is at least 1, to avoid dividing by zero. The text is checked at every
        // step up to 200.
        const int steps = std::max(knob.steps(), 1);
        for (int k = 0; k <= std::min(steps, 200); ++k) {
            const auto [first, second] = wrapLabel(
                text(static_cast<Steinberg::Vst::ParamID>(knob.getTag()), static_cast<double>(k) / steps), limit);
            problems += fits(first, &font, rect.getWidth(), fs + 4);
            if (!second.empty() && d + 2 * fs + 9 > rect.getHeight())
                problems += " \"" + second + "\" falls below the knob;";
        }
        return problems;
    }

    // A reference, so a TextCheck must not outlive the controller it was made with.
    Controller& controller;
};

// Views that draw a control or a text: they may touch but not overlap.
bool takesPlace(CView* v) {
    // Invisible views, containers and scrollbars take no place. Controls and module icons do.
    if (!v->isVisible() || v->asViewContainer() || dynamic_cast<CScrollbar*>(v))
        return false;
    return dynamic_cast<CControl*>(v) || endsWith(typeName(*v), "ModuleIconView");
}

std::string describe(const Placed& p) {
    std::string text = typeName(*p.view);
    if (auto* c = dynamic_cast<CControl*>(p.view))
        text += " " + std::to_string(c->getTag());
    if (auto* l = dynamic_cast<CTextLabel*>(p.view))
        text += " \"" + l->getText() + "\"";
    return text + " at (" + std::to_string(p.rect.left) + ", " + std::to_string(p.rect.top) + ")";
}

class DashboardLayout : public DashboardFixture, public ::testing::WithParamInterface<double> {};

TEST_P(DashboardLayout, NoControlOverlapsAnotherAndNoTextIsCut) {
    ASSERT_NO_FATAL_FAILURE(open(GetParam()));
    EXPECT_NEAR(frame->getZoom(), GetParam(), 1e-9);
    std::vector<Placed> placed;
    // The walk starts at the frame, so the frame is its own root.
    collect(frame, CPoint(0, 0), frame, placed);
    std::vector<Placed> controls;
    for (const Placed& p : placed)
        if (takesPlace(p.view))
            controls.push_back(p);
    // The dashboard's controls and labels are all there (the display views edit the rest).
    ASSERT_GT(controls.size(), 700u);

    std::string overlaps;
    // Only views with the same root are compared, because frame and content coordinates cannot be
    // mixed.
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j) {
            const Placed &a = controls[i], &b = controls[j];
            if (a.root != b.root)
                continue;
            CRect both = a.rect;
            // bound clips a to b. A positive width and height means a real overlap; rectangles
            // that only touch give zero.
            both.bound(b.rect);
            if (both.getWidth() > 1e-6 && both.getHeight() > 1e-6)
                overlaps += "\n  " + describe(a) + " and " + describe(b);
        }
    EXPECT_TRUE(overlaps.empty()) << "overlapping controls:" << overlaps;

    TextCheck texts(*controller);
    std::string cut;
    // Only the size of the view matters for text, so its own rectangle is enough.
    for (const Placed& p : placed)
        if (p.view->isVisible())
            if (std::string problems = texts.check(p.view, p.view->getViewSize()); !problems.empty())
                cut += "\n  " + describe(p) + ":" + problems;
    EXPECT_TRUE(cut.empty()) << "texts that do not fit:" << cut;

    // Every control of the dashboard lies inside its card, every card inside the content.
    const CRect content = dashboard->getContainerSize();
    for (auto [card, module] : cards()) {
        CRect inside = card->getViewSize();
        // A card clipped to the content must be unchanged, which means it lies wholly inside.
        inside.bound(content);
        EXPECT_EQ(inside, card->getViewSize()) << module;
        std::vector<CControl*> inCard;
        card->getChildViewsOfType<CControl>(inCard, true);
        for (CControl* c : inCard) {
            CRect r = c->getViewSize();
            // A control's rectangle is in its parent's coordinates, so it is held to the parent's
            // width and height.
            CRect parent = c->getParentView()->getViewSize();
            r.offset(0, 0);
            EXPECT_GE(r.left, 0);
            EXPECT_GE(r.top, 0);
            EXPECT_LE(r.right, parent.getWidth() + 1e-9);
            EXPECT_LE(r.bottom, parent.getHeight() + 1e-9);
        }
    }
}

// The layout is checked at a zoom below and a zoom above 1.0.
INSTANTIATE_TEST_SUITE_P(Zooms, DashboardLayout, ::testing::Values(0.75, 1.5));

}  // namespace
