// The command buttons and workspace views of the bundle's UI description in the opened editor:
// every command button once, in its place, with its style; its titles fit at every zoom; the
// module strip and the navigation buttons move the dashboard; the zoom label, reduced motion and
// the two skins of the header and toolbar.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>

#include "ControllerEditorFixture.h"
#include "displays/FamilyKorvanelView.h"
#include "editor/CommandTags.h"
#include "editor/DashboardChoice.h"
#include "editor/DashboardSplitView.h"
#include "editor/DualTheme.h"
#include "editor/FamilyTextButton.h"
#include "editor/LockGroups.h"
#include "editor/UserPresetBar.h"
#include "editor/Workspace.h"
#include "editor/WorkspaceModules.h"
#include "editor/tests/EditorHost.h"
#include "ui/offscreen.h"
#include "ui/scrollview.h"

using namespace morvaskelde::vudozizudiru::test_support;
using namespace morvaskelde::vudozizudiru::gui::command;

namespace {

// Where a command button stands.
enum class Place {
    Header,       // the header's row under the preset bar (y 80 to 104)
    History,      // beside the pitch history caption
    Toolbar,      // the toolbar under the split bar
    ModuleStrip,  // in the module strip, tagged with its module
    SessionCard,  // the dashboard's first card, which belongs to no module
    ModuleCard,   // the card of the module the tag names
    ReverbGroup,  // in the reverb card, in the caption row of the lock group the tag names
};

struct Expected {
    std::int32_t first, last;
    Place place;
    bool kick;          // a kick button, else a toggle
    const char* title;  // with module 3 current and nothing locked; null: not checked
};
const Expected kCommandButtons[] = {
    {10100, 10100, Place::SessionCard, true, "RANDOMISE"},
    {10101, 10101, Place::SessionCard, true, "RANDOMISE + KEY"},
    {15300, 15302, Place::History, false, nullptr},
    {17000, 17000, Place::Header, true, "-"},
    {17001, 17001, Place::Header, true, "+"},
    {17002, 17002, Place::Header, true, "FIT"},
    {17004, 17004, Place::Header, true, "RANDOMISE"},
    {17005, 17005, Place::Header, false, "LOCK CARD"},
    {17006, 17006, Place::Header, true, "DEFAULTS"},
    {18023, 18028, Place::ReverbGroup, false, "LOCK"},
    {18123, 18128, Place::ReverbGroup, true, "RANDOMISE"},
    {18223, 18228, Place::ReverbGroup, true, "DEFAULTS"},
    {19004, 19004, Place::Header, false, "LIGHT"},
    {19011, 19011, Place::Header, false, "DARK"},
    {19100, 19100, Place::Toolbar, true, "TOP"},
    {19101, 19101, Place::Toolbar, true, "PREVIOUS"},
    {19102, 19102, Place::Toolbar, true, "NEXT"},
    {19103, 19103, Place::Header, false, "LESS MOTION"},
};
// Per module of the dashboard: its strip button (toggle) and its card's lock (toggle),
// randomise and defaults (kick) buttons.
const Expected kPerModule[] = {
    {16000, 16000, Place::ModuleStrip, false, nullptr},
    {23000, 23000, Place::ModuleCard, false, "LOCK RANDOM"},
    {21000, 21000, Place::ModuleCard, true, "RANDOMISE"},
    {22000, 22000, Place::ModuleCard, true, "DEFAULTS"},
};

// The captions of the reverb card's groups, by lock group.
const std::map<std::int32_t, std::string> kReverbGroupCaptions = {
    {23, "REVERB A"}, {24, "REVERB B"},          {25, "REVERB A TONE"}, {26, "REVERB A EARLY & ECHO"},
    {27, "AMBIENCE"}, {28, "REVERB COMPRESSOR"},
};

template <class T>
std::vector<T*> viewsOf(CView* root) {
    std::vector<T*> views;
    gui::forEachView(root, [&](CView* v) {
        if (auto* t = dynamic_cast<T*>(v))
            views.push_back(t);
    });
    return views;
}

// The nearest ancestor (or the view itself) that passes a test.
CView* ancestor(CView* view, const std::function<bool(CView*)>& test) {
    for (CView* v = view; v != nullptr; v = v->getParentView())
        if (test(v))
            return v;
    return nullptr;
}

DashboardRegion regionOf(CView* view) {
    DashboardRegion region = DashboardRegion::Fixed;
    CRect base;
    for (CView* v = view; v != nullptr; v = v->getParentView())
        if (getRegionTags(v, region, base))
            return region;
    return DashboardRegion::Fixed;
}

// The rectangle of a view in the frame's coordinates.
CRect inFrame(CView* view) {
    CRect r = view->getViewSize();
    CPoint tl = r.getTopLeft(), br = r.getBottomRight();
    view->getParentView()->asViewContainer()->localToFrame(tl);
    view->getParentView()->asViewContainer()->localToFrame(br);
    return CRect(tl, br - tl);
}

class CommandLayout : public ControllerEditorFixture {
protected:
    void TearDown() override {
        for (auto& [e, plugFrame] : editors) {
            if (e->getFrame())
                e->close();
            e->setFrame(nullptr);
        }
        editors.clear();
        ControllerEditorFixture::TearDown();
    }

    // An editor on the bundle's description, opened offscreen in a host that resizes at once.
    ProportionalEditor* open(double zoom = 0.75, double scale = 1.0) {
        controller->workspace.zoom = zoom;
        IPtr<ProportionalEditor> e = editor();
        auto plugFrame = Steinberg::owned(new FakePlugFrame());
        e->setFrame(plugFrame);
        if (scale != 1.0)
            e->setContentScaleFactor(static_cast<float>(scale));
        EXPECT_TRUE(e->open(nullptr, PlatformType::kOffscreen));
        editors.push_back({e, plugFrame});
        handler->clear();
        return e.get();
    }

    static CTextButton* button(ProportionalEditor* e, std::int32_t tag) {
        for (CTextButton* b : viewsOf<CTextButton>(e->getFrame()))
            if (b->getTag() == tag)
                return b;
        ADD_FAILURE() << "no button " << tag;
        return nullptr;
    }
    static CScrollView* scroll(ProportionalEditor* e, gui::WorkspaceRole role) {
        for (CScrollView* s : viewsOf<CScrollView>(e->getFrame()))
            if (gui::workspaceRoleOf(s) == role)
                return s;
        return nullptr;
    }
    static CTextLabel* label(ProportionalEditor* e, gui::WorkspaceRole role) {
        for (CTextLabel* l : viewsOf<CTextLabel>(e->getFrame()))
            if (gui::workspaceRoleOf(l) == role)
                return l;
        return nullptr;
    }

    // A user's click at the centre of a view, through the frame, in pixels.
    static void click(ProportionalEditor* e, CView* view) {
        ASSERT_NE(view, nullptr);
        CPoint p = view->getViewSize().getCenter();
        view->getParentView()->asViewContainer()->localToFrame(p);
        const double zoom = e->getFrame()->getZoom();
        CPoint pixels(p.x * zoom, p.y * zoom);
        e->getFrame()->platformOnMouseDown(pixels, CButtonState(kLButton));
        e->getFrame()->platformOnMouseUp(pixels, CButtonState(kLButton));
    }

    std::vector<std::pair<IPtr<ProportionalEditor>, IPtr<FakePlugFrame>>> editors;
};

// Whether a button stands in its place.
std::string misplaced(CTextButton* b, Place place, CScrollView* dashboard, CScrollView* strip) {
    const std::int32_t tag = b->getTag();
    auto inDashboardCard = [&](CView* v) { return v->getParentView() == dashboard->getScrollContainer(); };
    CView* card = ancestor(b, inDashboardCard);
    switch (place) {
        case Place::Header: {
            const CRect r = inFrame(b);
            if (card || regionOf(b) != DashboardRegion::Fixed || r.top < 12 || r.bottom > 112)
                return "not in the header";
            return {};
        }
        case Place::History:
            return regionOf(b) == DashboardRegion::History ? "" : "not in the history strip";
        case Place::Toolbar:
            return regionOf(b) == DashboardRegion::Toolbar && !ancestor(b, [&](CView* v) { return v == strip; })
                       ? ""
                       : "not in the toolbar";
        case Place::ModuleStrip:
            if (!ancestor(b, [&](CView* v) { return v == strip; }) || regionOf(b) != DashboardRegion::Toolbar)
                return "not in the module strip";
            return gui::workspaceModuleOf(b) == tag - 16000 ? "" : "not tagged with its module";
        case Place::SessionCard:
            if (!card || gui::workspaceModuleOf(card) || card->getViewSize().top != 0)
                return "not in the session card";
            return {};
        case Place::ModuleCard:
            return card && gui::workspaceModuleOf(card) == tag % 1000 ? "" : "not in its module's card";
        case Place::ReverbGroup: {
            if (!card || gui::workspaceModuleOf(card) != 14)
                return "not in the reverb card";
            // The caption to the left on the button's row names the group.
            const CRect r = b->getViewSize();
            const CTextLabel* caption = nullptr;
            for (CTextLabel* l : viewsOf<CTextLabel>(card)) {
                const CRect lr = l->getViewSize();
                if (l->getParentView() == b->getParentView() && lr.right <= r.left && lr.top < r.bottom &&
                    r.top < lr.bottom && (!caption || lr.right > caption->getViewSize().right))
                    caption = l;
            }
            const std::string expected = kReverbGroupCaptions.at(tag % 100);
            return caption && caption->getText() == expected ? "" : "not beside the caption \"" + expected + "\"";
        }
    }
    return "?";
}

TEST_F(CommandLayout, EveryCommandButtonIsThereOnceInItsPlaceWithItsStyle) {
    ProportionalEditor* e = open();
    CScrollView* dashboard = scroll(e, gui::WorkspaceRole::DashboardScroll);
    CScrollView* strip = scroll(e, gui::WorkspaceRole::ModuleStrip);
    ASSERT_NE(dashboard, nullptr);
    ASSERT_NE(strip, nullptr);

    std::map<std::int32_t, const Expected*> expected;
    for (const Expected& x : kCommandButtons)
        for (std::int32_t tag = x.first; tag <= x.last; ++tag)
            expected[tag] = &x;
    for (const auto& row : gui::workspaceNavigation)
        for (const Expected& x : kPerModule)
            expected[x.first + row.module] = &x;
    EXPECT_EQ(expected.size(), 14u + 3u + 18u + 18u * 4u);

    std::map<std::int32_t, int> count;
    for (CTextButton* b : viewsOf<CTextButton>(e->getFrame())) {
        const std::int32_t tag = b->getTag();
        if (commandStyle(tag) == CommandStyle::None)
            continue;
        ++count[tag];
        SCOPED_TRACE(tag);
        auto it = expected.find(tag);
        ASSERT_NE(it, expected.end()) << "a command button the layout does not need";
        const Expected& x = *it->second;
        EXPECT_NE(dynamic_cast<FamilyTextButton*>(b), nullptr);
        EXPECT_EQ(b->getListener(), static_cast<IControlListener*>(controller.get()));
        EXPECT_EQ(b->getStyle(), x.kick ? CTextButton::kKickStyle : CTextButton::kOnOffStyle);
        EXPECT_EQ(DualTheme::styleIndex(b), tag / 1000 == 16 ? 8 : x.kick ? 11 : 5);
        if (x.title)
            EXPECT_EQ(b->getTitle(), x.title);
        else
            EXPECT_FALSE(b->getTitle().empty());
        EXPECT_EQ(misplaced(b, x.place, dashboard, strip), "");
    }
    for (const auto& [tag, x] : expected)
        EXPECT_EQ(count[tag], 1) << "command button " << tag;

    // The role labels: one inspector title in the header, one zoom label beside the zoom buttons.
    CTextLabel* title = label(e, gui::WorkspaceRole::InspectorTitle);
    CTextLabel* zoom = label(e, gui::WorkspaceRole::ZoomLabel);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(title->getText(), "TUNING / TRACKING & VOICE DETAIL");
    EXPECT_EQ(zoom->getText(), "75%");
    EXPECT_GT(inFrame(zoom).left, inFrame(button(e, kZoomOut)).right - 1e-9);
    EXPECT_LT(inFrame(zoom).right, inFrame(button(e, kZoomIn)).left + 1e-9);
    EXPECT_EQ(inFrame(title).top, inFrame(button(e, kRandomizeCurrent)).top);
}

TEST_F(CommandLayout, TheModuleStripAndTheNavigationButtonsScrollTheDashboardToEachModule) {
    ProportionalEditor* e = open();
    CScrollView* dashboard = scroll(e, gui::WorkspaceRole::DashboardScroll);
    CScrollView* strip = scroll(e, gui::WorkspaceRole::ModuleStrip);
    ASSERT_NE(strip, nullptr);
    const CRect visibleStrip = inFrame(strip);

    // Each module's strip button, brought into view as the strip's scrollbar would, then clicked.
    for (const auto& row : gui::workspaceNavigation) {
        SCOPED_TRACE(row.module);
        controller->workspace.module = row.module == 3 ? 20 : 3;
        controller->pushWorkspace();
        CTextButton* b = button(e, kModuleButton + row.module);
        strip->makeRectVisible(b->getViewSize());
        click(e, b);
        EXPECT_EQ(controller->workspace.module, row.module);
        EXPECT_EQ(dashboard->getScrollOffset().y, row.scrollY);
        EXPECT_EQ(b->getValue(), 1.f);
        EXPECT_EQ(label(e, gui::WorkspaceRole::InspectorTitle)->getText(), gui::workspaceModuleInfo(row.module)->title);
    }

    // NEXT from the first module to the last, then TOP: the strip shows the current module's
    // button every time.
    strip->setScrollOffset(CPoint(0, 0));
    click(e, button(e, kModuleButton + 20));
    ASSERT_EQ(controller->workspace.module, 20);
    for (std::size_t i = 1; i < gui::kWorkspaceNavigationCount; ++i) {
        const auto& row = gui::workspaceNavigation[i];
        SCOPED_TRACE(row.module);
        click(e, button(e, kNextModule));
        EXPECT_EQ(controller->workspace.module, row.module);
        EXPECT_EQ(dashboard->getScrollOffset().y, row.scrollY);
        CRect shown = inFrame(button(e, kModuleButton + row.module));
        EXPECT_GE(shown.left, visibleStrip.left - 1e-9);
        EXPECT_LE(shown.right, visibleStrip.right + 1e-9);
    }
    EXPECT_FALSE(button(e, kNextModule)->getMouseEnabled()) << "the last module has no next";
    click(e, button(e, kScrollToTop));
    EXPECT_EQ(dashboard->getScrollOffset().y, 0);
    EXPECT_EQ(controller->workspace.module, 21);
}

TEST_F(CommandLayout, TheZoomLabelReadsTheUserZoomAtContentScaleOneAndTwo) {
    ProportionalEditor* single = open(0.75, 1.0);
    ProportionalEditor* twice = open(0.75, 2.0);
    EXPECT_EQ(single->getLastHostRect().getWidth(), 1152);
    EXPECT_EQ(twice->getLastHostRect().getWidth(), 2304);
    EXPECT_EQ(label(single, gui::WorkspaceRole::ZoomLabel)->getText(), "75%");
    EXPECT_EQ(label(twice, gui::WorkspaceRole::ZoomLabel)->getText(), "75%");
    // A step is two forty-eighths of the window's zoom (1.5 here), one of the user zoom.
    click(twice, button(twice, kZoomIn));
    EXPECT_EQ(twice->getLastHostRect().getWidth(), 2368);
    EXPECT_EQ(label(twice, gui::WorkspaceRole::ZoomLabel)->getText(), "77%");
    EXPECT_EQ(label(single, gui::WorkspaceRole::ZoomLabel)->getText(), "75%");
}

TEST_F(CommandLayout, ReducedMotionReachesEveryAnimatedView) {
    ProportionalEditor* e = open();
    auto all = [&](bool on) {
        std::string wrong;
        for (FamilyTextButton* b : viewsOf<FamilyTextButton>(e->getFrame()))
            if (b->getReducedMotion() != on)
                wrong += " button " + std::to_string(b->getTag());
        for (DashboardChoice* c : viewsOf<DashboardChoice>(e->getFrame()))
            if (c->getReducedMotion() != on)
                wrong += " choice " + std::to_string(c->getTag());
        for (UserPresetMenu* m : viewsOf<UserPresetMenu>(e->getFrame()))
            if ((m->getMenuTheme().menuAnimationTime == 0) != on)
                wrong += " preset menu";
        for (FamilyKorvanelView* g : viewsOf<FamilyKorvanelView>(e->getFrame()))
            if (g->state().reducedMotion != on)
                wrong += " pitch grid";
        return wrong;
    };
    ASSERT_GT(viewsOf<FamilyTextButton>(e->getFrame()).size(), 140u);
    ASSERT_FALSE(viewsOf<DashboardChoice>(e->getFrame()).empty());
    ASSERT_EQ(viewsOf<UserPresetMenu>(e->getFrame()).size(), 1u);
    ASSERT_EQ(viewsOf<FamilyKorvanelView>(e->getFrame()).size(), 1u);
    EXPECT_EQ(all(false), "");
    click(e, button(e, kReducedMotion));
    EXPECT_TRUE(controller->reducedMotion);
    EXPECT_EQ(button(e, kReducedMotion)->getValue(), 1.f);
    EXPECT_EQ(all(true), "");
    click(e, button(e, kReducedMotion));
    EXPECT_FALSE(controller->reducedMotion);
    EXPECT_EQ(all(false), "");
}

// Every title a command button or role label shows, in every state that changes them, fits its
// view at each zoom (the font and the view scale together; measured in pixels).
class CommandTitles : public CommandLayout, public ::testing::WithParamInterface<double> {};

TEST_P(CommandTitles, FitTheirViews) {
    const double zoom = GetParam();
    ProportionalEditor* e = open(zoom);
    ASSERT_NEAR(e->getFrame()->getZoom(), zoom, 1e-9);
    auto fits = [zoom](const std::string& text, const CFontDesc* font, const CRect& rect, CCoord inset) {
        CFontDesc scaled(*font);
        scaled.setSize(font->getSize() * zoom);
        return scaled.getStringWidth(text.c_str()) <= (rect.getWidth() - 2 * inset) * zoom + 1e-6 &&
               rect.getHeight() >= font->getSize() * 1.15;
    };
    struct State {
        std::int32_t module;
        std::uint32_t lockMask;
    };
    // Titles change with the module (the lock card reads "LOCK CARD" or "LOCK A/B") and with
    // partly or wholly locked groups ("LOCK: MIXED").
    std::vector<State> states;
    for (const auto& row : gui::workspaceNavigation)
        states.push_back({row.module, 0});
    states.push_back({14, gui::lockGroupBit(23)});
    states.push_back({14, 0x1F800000});
    std::set<std::string> seen;
    std::string cut;
    for (const State& s : states) {
        controller->workspace.module = s.module;
        controller->lockMask = s.lockMask;
        controller->pushWorkspace();
        for (CTextButton* b : viewsOf<CTextButton>(e->getFrame())) {
            if (commandStyle(b->getTag()) == CommandStyle::None)
                continue;
            seen.insert(b->getTitle());
            const CCoord inset = std::max(b->getFrameWidth(), b->getRoundRadius() / 2);
            if (!fits(b->getTitle(), b->getFont(), b->getViewSize(), inset))
                cut += " " + std::to_string(b->getTag()) + " \"" + b->getTitle() + "\"";
        }
        CTextLabel* title = label(e, gui::WorkspaceRole::InspectorTitle);
        seen.insert(title->getText());
        if (!fits(title->getText(), title->getFont(), title->getViewSize(), title->getTextInset().x))
            cut += " inspector \"" + title->getText() + "\"";
    }
    for (const char* t : {"LOCK CARD", "LOCK A/B", "LOCK: MIXED", "LOCK RANDOM", "SYSTEM / ROUTING, LATENCY & CPU",
                          "GRAPHIC EQ / INPUT + OUTPUT / MID + SIDE"})
        EXPECT_TRUE(seen.count(t)) << t;
    CTextLabel* zoomLabel = label(e, gui::WorkspaceRole::ZoomLabel);
    for (const char* text : {"200%", "100%", "50%"})
        if (!fits(text, zoomLabel->getFont(), zoomLabel->getViewSize(), zoomLabel->getTextInset().x))
            cut += std::string(" zoom \"") + text + "\"";
    EXPECT_EQ(cut, "") << "titles that do not fit";
}

INSTANTIATE_TEST_SUITE_P(Zooms, CommandTitles, ::testing::Values(0.5, 0.75, 1.0, 1.5, 2.0));

// The pixels of a rectangle (frame units) of a rendering at zoom `zoom`.
std::vector<std::uint32_t> pixelsOf(CBitmap* bitmap, const CRect& r, double zoom) {
    std::vector<std::uint32_t> out;
    for (auto y = static_cast<std::uint32_t>(r.top * zoom); y < static_cast<std::uint32_t>(r.bottom * zoom); ++y)
        for (auto x = static_cast<std::uint32_t>(r.left * zoom); x < static_cast<std::uint32_t>(r.right * zoom); ++x) {
            const CColor c = getPixel(bitmap, x, y);
            out.push_back((static_cast<std::uint32_t>(c.red) << 16) | (static_cast<std::uint32_t>(c.green) << 8) |
                          c.blue);
        }
    return out;
}

std::size_t differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n;
}

TEST_F(CommandLayout, TheHeaderAndToolbarButtonsAreDrawnInEachSkin) {
    ProportionalEditor* e = open(1.0);
    auto* platform = dynamic_cast<OffscreenPlatformFrame*>(e->getFrame()->getPlatformFrame());
    ASSERT_NE(platform, nullptr);
    // The header's command row and the toolbar (below the split bar), in frame units.
    const CRect header(296, 80, 1512, 104);
    const CRect toolbar = inFrame(scroll(e, gui::WorkspaceRole::ModuleStrip)).bound(CRect(0, 0, 1536, 1104));
    const CRect toolbarRow(12, toolbar.top, 1524, toolbar.bottom);
    std::vector<CTextButton*> commands;
    for (CTextButton* b : viewsOf<CTextButton>(e->getFrame()))
        if (commandStyle(b->getTag()) != CommandStyle::None &&
            !ancestor(b, [&](CView* v) { return v == scroll(e, gui::WorkspaceRole::DashboardScroll); }))
            commands.push_back(b);

    std::map<int, std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>>> drawn;
    for (int theme : {kDarkThemeId, kLightThemeId}) {
        SCOPED_TRACE(theme);
        controller->setEditorTheme(theme);
        auto shown = platform->render();
        drawn[theme] = {pixelsOf(shown, header, 1.0), pixelsOf(shown, toolbarRow, 1.0)};
        // Without the command buttons the rows look different: the buttons draw there.
        for (CTextButton* b : commands)
            b->setVisible(false);
        auto bare = platform->render();
        EXPECT_GT(differing(drawn[theme].first, pixelsOf(bare, header, 1.0)), drawn[theme].first.size() / 5);
        EXPECT_GT(differing(drawn[theme].second, pixelsOf(bare, toolbarRow, 1.0)), drawn[theme].second.size() / 5);
        for (CTextButton* b : commands)
            b->setVisible(true);
    }
    // The two skins draw them differently.
    EXPECT_GT(differing(drawn[kDarkThemeId].first, drawn[kLightThemeId].first), drawn[kDarkThemeId].first.size() / 2);
    EXPECT_GT(differing(drawn[kDarkThemeId].second, drawn[kLightThemeId].second),
              drawn[kDarkThemeId].second.size() / 2);
}

}  // namespace
