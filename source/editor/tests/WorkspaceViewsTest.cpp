// The workspace walk over a view tree: the workspace tags read from a description, the module
// strip, the navigation, lock, randomise and history buttons, the labels, the displays, and
// scrolling the dashboard to a card.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editor/CommandTags.h"
#include "editor/DashboardChoice.h"
#include "editor/FamilyTextButton.h"
#include "editor/LockGroups.h"
#include "editor/Workspace.h"
#include "editor/WorkspaceDisplay.h"
#include "ui/scrollview.h"

using namespace VSTGUI;
using namespace morvaskelde::vudozizudiru;
using namespace morvaskelde::vudozizudiru::gui;
using namespace morvaskelde::vudozizudiru::gui::command;

namespace {

// Records what the workspace walk pushes to a display: whether it is active, the history length
// and the reduced-motion flag.
class ProbeDisplay : public CView, public WorkspaceDisplay {
public:
    ProbeDisplay() : CView(CRect(0, 0, 10, 10)) {}
    void setActive(bool a) override { active = a; }
    void setHistorySeconds(double s) override { seconds = s; }
    void setReducedMotion(bool r) override { reduced = r; }
    bool active = false;
    double seconds = 0;
    bool reduced = false;
};

// Takes only the reduced-motion flag, showing that the walk reaches such views without
// WorkspaceDisplay.
class ProbeAnimated : public CView, public ReducedMotionView {
public:
    ProbeAnimated() : CView(CRect(0, 0, 10, 10)) {}
    void setReducedMotion(bool r) override { reduced = r; }
    bool reduced = false;
};

// Adds `view` to `parent`, which then holds it, and returns it with its own type so the caller can
// keep a typed pointer.
template <class T>
T* add(CViewContainer* parent, T* view) {
    parent->addView(view);
    return view;
}

// A 100 × 20 on/off button at (x, y) carrying a command tag and no title.
CTextButton* addButton(CViewContainer* parent, std::int32_t tag, CCoord x = 0, CCoord y = 0) {
    return add(parent, new CTextButton(CRect(x, y, x + 100, y + 20), nullptr, tag, "", CTextButton::kOnOffStyle));
}

// Stores the role as an integer attribute, the form workspaceRoleOf reads back.
void setRole(CView* view, WorkspaceRole role) {
    view->setAttribute(kWorkspaceRoleAttribute, static_cast<std::int32_t>(role));
}

// Role names match only in exact case, so "Dashboard-Scroll" gives None. An empty role also gives
// None, and a missing one stores nothing. A module is stored as written, 0 included, unless it is
// not a number.
TEST(WorkspaceAttributes, RolesAndModulesAreReadFromTheDescriptionsAttributes) {
    struct Case {
        const char* module;  // null: absent
        const char* role;
        std::optional<std::int32_t> storedModule;
        std::optional<WorkspaceRole> storedRole;
    } cases[] = {
        {"14", "dashboard-scroll", 14, WorkspaceRole::DashboardScroll},
        {nullptr, "zoom-label", std::nullopt, WorkspaceRole::ZoomLabel},
        {nullptr, "inspector-title", std::nullopt, WorkspaceRole::InspectorTitle},
        {"3", "module-strip", 3, WorkspaceRole::ModuleStrip},
        {"0", "Dashboard-Scroll", 0, WorkspaceRole::None},
        {"7", nullptr, 7, std::nullopt},
        {nullptr, nullptr, std::nullopt, std::nullopt},
        {"x", "", std::nullopt, WorkspaceRole::None},
    };
    UIDescription description("inline");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.module ? c.module : "-") + " " + (c.role ? c.role : "-"));
        UIAttributes a;
        if (c.module)
            a.setAttribute("workspace-module", c.module);
        if (c.role)
            a.setAttribute("workspace-role", c.role);
        auto view = VSTGUI::owned(new CView(CRect()));
        readWorkspaceAttributes(view, a, &description);
        EXPECT_EQ(workspaceModuleOf(view), c.storedModule);
        EXPECT_EQ(workspaceRoleOf(view), c.storedRole);
    }
    // Only the "x" case adds a problem to the description.
    ASSERT_EQ(description.getProblems().size(), 1u) << "a module that is no number is reported";
    EXPECT_NE(description.getProblems()[0].find("\"x\""), std::string::npos);
}

// The root comes first, then b's subtree, then d. A null root visits nothing.
TEST(WorkspaceViews, ForEachViewGoesDepthFirstInChildOrder) {
    auto root = VSTGUI::owned(new CViewContainer(CRect(0, 0, 100, 100)));
    auto* b = add(root.get(), new CViewContainer(CRect(0, 0, 50, 50)));
    auto* c = add(b, new CView(CRect()));
    auto* d = add(root.get(), new CView(CRect()));
    std::vector<CView*> order;
    forEachView(root, [&](CView* v) { order.push_back(v); });
    EXPECT_EQ(order, (std::vector<CView*>{root.get(), b, c, d}));
    forEachView(nullptr, [&](CView*) { FAIL(); });
}

// A small workspace: labels, displays, the command buttons and the dashboard scroll view.
class WorkspaceTree : public ::testing::Test {
protected:
    // One button per tag in each command family: every module 0..kLastModule, every lock group and
    // every history mode. `other` is a scroll view with no role.
    void SetUp() override {
        zoomLabel = add(root.get(), new CTextLabel(CRect(0, 0, 80, 20)));
        setRole(zoomLabel, WorkspaceRole::ZoomLabel);
        title = add(root.get(), new CTextLabel(CRect(0, 0, 300, 20)));
        setRole(title, WorkspaceRole::InspectorTitle);
        plainLabel = add(root.get(), new CTextLabel(CRect(0, 0, 80, 20), "keep"));
        display = add(root.get(), new ProbeDisplay());
        animated = add(root.get(), new ProbeAnimated());
        dashboard = add(root.get(), new CScrollView(CRect(0, 100, 1536, 1100), CRect(0, 0, 1536, 7000),
                                                    CScrollView::kVerticalScrollbar));
        setRole(dashboard, WorkspaceRole::DashboardScroll);
        other = add(root.get(), new CScrollView(CRect(0, 100, 1536, 1100), CRect(0, 0, 1536, 7000),
                                                CScrollView::kVerticalScrollbar));
        for (std::int32_t tag : {kReducedMotion, kPreviousModule, kNextModule, kLockCurrent, kRandomizeCurrent,
                                 kResetCurrent, kRandomizeModule})
            addButton(root.get(), tag);
        for (std::int32_t m = 0; m <= kLastModule; ++m)
            for (std::int32_t base : {kModuleRandomize, kModuleReset, kModuleLock, kModuleButton})
                addButton(root.get(), base + m);
        for (std::int32_t g = 0; g <= kLastLockGroup; ++g)
            for (std::int32_t base : {kLockGroup, kRandomizeGroup, kResetGroup})
                addButton(root.get(), base + g);
        for (std::int32_t h = 0; h <= kLastHistoryMode; ++h)
            addButton(root.get(), kHistoryMode + h);
    }
    // Searches depth first and keeps the last match if a tag repeats. A missing tag fails the test
    // and returns null.
    CTextButton* button(std::int32_t tag) {
        CTextButton* found = nullptr;
        forEachView(root, [&](CView* v) {
            if (auto* b = dynamic_cast<CTextButton*>(v); b && b->getTag() == tag)
                found = b;
        });
        EXPECT_NE(found, nullptr) << tag;
        return found;
    }
    // The state's own zoom is left at 0. The label's zoom comes from the separate argument.
    void apply(std::int32_t module, std::uint32_t lockMask = 0, std::int32_t history = 0, double zoom = 0.75,
               bool reducedMotion = false) {
        applyWorkspace(root.get(), WorkspaceState{module, history, 0.0}, lockMask, zoom, reducedMotion);
    }

    SharedPointer<CViewContainer> root = VSTGUI::owned(new CViewContainer(CRect(0, 0, 1536, 1104)));
    CTextLabel* zoomLabel = nullptr;
    CTextLabel* title = nullptr;
    CTextLabel* plainLabel = nullptr;
    ProbeDisplay* display = nullptr;
    ProbeAnimated* animated = nullptr;
    CScrollView* dashboard = nullptr;
    CScrollView* other = nullptr;
};

// The zoom is shown in whole percent, so 38/48 ≈ 0.7917 shows "79%". A label with no role keeps
// its own text.
TEST_F(WorkspaceTree, LabelsShowTheZoomAndTheModulesTitle) {
    apply(14, 0, 0, 0.75);
    EXPECT_EQ(zoomLabel->getText(), "75%");
    EXPECT_EQ(title->getText(), "COMPLETE REVERB / A + B");
    EXPECT_EQ(plainLabel->getText(), "keep");
    apply(3, 0, 0, 38.0 / 48.0);
    EXPECT_EQ(zoomLabel->getText(), "79%");
    EXPECT_EQ(title->getText(), "TUNING / TRACKING & VOICE DETAIL");
    apply(40, 0, 0, 2.0);  // clamped to the last module
    EXPECT_EQ(title->getText(), "ADVANCED / TUNING CONTROLS");
    EXPECT_EQ(zoomLabel->getText(), "200%");
}

// Reduced motion reaches themed buttons and choices whether their tag is a parameter or a command.
TEST_F(WorkspaceTree, ThemedButtonsAndChoicesFollowReducedMotion) {
    auto* themed = add(root.get(), new FamilyTextButton(CRect(0, 0, 80, 20), nullptr, 1035, "MONO SAFE",
                                                        CTextButton::kOnOffStyle, false));
    auto* command = add(root.get(), new FamilyTextButton(CRect(0, 30, 80, 50), nullptr, kModuleButton + 3, "TUNING",
                                                         CTextButton::kOnOffStyle, false));
    auto* choice = add(root.get(), new DashboardChoice(CRect(0, 60, 120, 90), nullptr, 7));
    for (bool reduced : {true, false}) {
        apply(3, 0, 0, 0.75, reduced);
        EXPECT_EQ(themed->getReducedMotion(), reduced);
        EXPECT_EQ(command->getReducedMotion(), reduced);
        EXPECT_EQ(choice->getReducedMotion(), reduced);
    }
}

// Every module leaves the display active. History mode 2 gives 30 s and mode 1 gives 10 s, and the
// reduced-motion button's value mirrors the flag.
TEST_F(WorkspaceTree, DisplaysAreActivatedWhicheverModuleIsCurrent) {
    for (std::int32_t module : {3, 14, 21}) {
        display->active = false;
        apply(module, 0, 2, 0.75, true);
        EXPECT_TRUE(display->active) << module;
    }
    EXPECT_EQ(display->seconds, 30.0);
    EXPECT_TRUE(display->reduced);
    EXPECT_TRUE(animated->reduced);
    apply(3, 0, 1, 0.75, false);
    EXPECT_EQ(display->seconds, 10.0);
    EXPECT_FALSE(display->reduced);
    EXPECT_FALSE(animated->reduced);
    EXPECT_EQ(button(kReducedMotion)->getValue(), 0.f);
    apply(3, 0, 0, 0.75, true);
    EXPECT_EQ(button(kReducedMotion)->getValue(), 1.f);
}

TEST_F(WorkspaceTree, TheCardLockReadsByTheModuleAndItsLocks) {
    // Reverb's card is titled LOCK A/B, the others LOCK CARD. A partial lock of groups 24..26
    // reads LOCK: MIXED with value 0, and a full lock has value 1. A lock with nothing to lock is
    // disabled at alpha 0.45, and randomise-current follows its enabled state.
    struct Case {
        std::int32_t module;
        std::uint32_t lockMask;
        const char* title;
        float value;
        bool enabled;
    } cases[] = {
        {14, 0, "LOCK A/B", 0.f, true},
        {3, 0, "LOCK CARD", 0.f, true},
        {14, 0x7000000, "LOCK: MIXED", 0.f, true},  // groups 24..26 of 23..28
        {14, 0x1F800000, "LOCK A/B", 1.f, true},
        {8, 0x100, "LOCK CARD", 1.f, true},  // no switch, but the card's own group
        {21, 0, "LOCK A/B", 1.f, false},     // no group: nothing to lock or draw
        {20, 0, "LOCK CARD", 0.f, false},    // a group without randomise rules
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.module) + " " + std::to_string(c.lockMask));
        apply(c.module, c.lockMask);
        CTextButton* lock = button(kLockCurrent);
        EXPECT_EQ(lock->getTitle(), c.title);
        EXPECT_EQ(lock->getValue(), c.value);
        EXPECT_EQ(lock->getMouseEnabled(), c.enabled);
        EXPECT_FLOAT_EQ(lock->getAlphaValue(), c.enabled ? 1.f : 0.45f);
        EXPECT_EQ(button(kRandomizeCurrent)->getMouseEnabled(), c.enabled);
    }
}

TEST_F(WorkspaceTree, ButtonsFollowTheModuleTheLocksAndTheHistory) {
    struct Expect {
        std::int32_t tag;
        float value;
        bool enabled;
        bool focus;  // wants the focus
        float alpha;
    };
    // Module 14 current, groups 23 and 3 locked, 10 s of history.
    apply(14, lockGroupBit(23) | lockGroupBit(3), 1);
    // Disabled lock-group buttons keep their focus at alpha 0.4. Disabled randomise-group buttons
    // lose it at 0.45. Disabled card buttons lose it at 0.4.
    const Expect expects[] = {
        {kModuleButton + 14, 1.f, true, true, 1.f},
        {kModuleButton + 3, 0.f, true, true, 1.f},
        {kHistoryMode + 1, 1.f, true, true, 1.f},
        {kHistoryMode + 0, 0.f, true, true, 1.f},
        {kPreviousModule, 0.f, true, true, 1.f},
        {kLockGroup + 23, 1.f, true, true, 1.f},
        {kLockGroup + 24, 0.f, true, true, 1.f},
        {kLockGroup + 0, 0.f, false, true, 0.4f},  // no rules: mouse off, focus untouched
        {kLockGroup + 21, 0.f, false, true, 0.4f},
        {kRandomizeGroup + 23, 0.f, false, false, 0.45f},
        {kRandomizeGroup + 24, 0.f, true, true, 1.f},
        {kRandomizeGroup + 20, 0.f, false, false, 0.45f},
        {kModuleRandomize + 3, 0.f, false, false, 0.4f},  // its only group is locked
        {kModuleRandomize + 14, 0.f, true, true, 1.f},    // 24..26 still free
        {kModuleRandomize + 21, 0.f, false, false, 0.4f},
        {kModuleReset + 1, 0.f, false, false, 0.4f},
        {kModuleReset + 21, 0.f, true, true, 1.f},
        {kModuleLock + 3, 1.f, true, true, 1.f},
        {kModuleLock + 14, 0.f, true, true, 1.f},
        {kModuleLock + 20, 0.f, false, false, 0.4f},
        {kModuleLock + 21, 0.f, false, false, 0.4f},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.tag);
        CTextButton* b = button(e.tag);
        EXPECT_EQ(b->getValue(), e.value);
        EXPECT_EQ(b->getMouseEnabled(), e.enabled);
        EXPECT_EQ(b->wantsFocus(), e.focus);
        EXPECT_FLOAT_EQ(b->getAlphaValue(), e.alpha);
    }
    // Card 14 has 23 locked and 24..28 free, so it reads mixed. Card 3's only group is locked, so
    // it reads LOCK RANDOM.
    EXPECT_EQ(button(kModuleLock + 14)->getTitle(), "LOCK: MIXED");
    EXPECT_EQ(button(kModuleLock + 3)->getTitle(), "LOCK RANDOM");
    // Tags the walk leaves alone, and cards of modules outside the navigation table.
    for (std::int32_t tag : {kResetGroup + 23, kResetCurrent, kRandomizeModule, kModuleLock + 9, kModuleReset + 0}) {
        SCOPED_TRACE(tag);
        EXPECT_TRUE(button(tag)->getMouseEnabled());
        EXPECT_FLOAT_EQ(button(tag)->getAlphaValue(), 1.f);
    }
    // Everything enables again once unlocked, and the first row has no previous module.
    apply(20);
    EXPECT_FALSE(button(kPreviousModule)->getMouseEnabled());
    EXPECT_FALSE(button(kPreviousModule)->wantsFocus());
    EXPECT_FLOAT_EQ(button(kPreviousModule)->getAlphaValue(), 0.45f);
    EXPECT_TRUE(button(kNextModule)->getMouseEnabled());
    EXPECT_TRUE(button(kModuleRandomize + 3)->getMouseEnabled());
    EXPECT_TRUE(button(kModuleRandomize + 3)->wantsFocus());
    EXPECT_EQ(button(kModuleLock + 3)->getValue(), 0.f);
}

// Offsets match workspaceScrollY, and non-navigable modules and −1 scroll to the top.
TEST_F(WorkspaceTree, TheDashboardScrollsToTheCardOfAModule) {
    struct Case {
        std::int32_t module;
        double y;
    } cases[] = {{14, 3166}, {21, 5688}, {20, 320}, {9, 0}, {-1, 0}, {5, 1604}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        scrollWorkspaceTo(root.get(), c.module);
        EXPECT_EQ(dashboard->getScrollOffset().y, c.y);
        EXPECT_EQ(other->getScrollOffset().y, 0) << "only the dashboard scroll view";
    }
    // A null root is accepted and nothing is scrolled.
    scrollWorkspaceTo(static_cast<CView*>(nullptr), 14);
}

TEST(WorkspaceStrip, BringsTheCurrentModulesButtonIntoViewOncePerChange) {
    auto root = VSTGUI::owned(new CViewContainer(CRect(0, 0, 1536, 200)));
    // The strip shows 400 of its 2400-wide content. The buttons sit at row x 100 + i·120 and are
    // 100 wide.
    auto* strip = add(root.get(), new CScrollView(CRect(0, 0, 400, 40), CRect(0, 0, 2400, 40), 0));
    setRole(strip, WorkspaceRole::ModuleStrip);
    // Buttons nested inside a row container of the strip count too.
    auto* row = add(strip, new CViewContainer(CRect(100, 0, 2400, 40)));
    for (std::int32_t i = 0; i < 18; ++i)
        addButton(row, kModuleButton + i, i * 120, 10);
    // A module strip that cannot scroll still records which module was navigated to.
    auto* flat = add(root.get(), new CViewContainer(CRect(0, 100, 400, 140)));
    setRole(flat, WorkspaceRole::ModuleStrip);

    applyWorkspace(root.get(), WorkspaceState{12, 0, 0}, 0, 0.75, false);
    // Button 12 spans 100 + 1440 .. 1640 in the strip's container.
    EXPECT_EQ(strip->getScrollOffset().x, 1640 - 400);
    std::int32_t navigated = -1;
    // Each strip keeps the module it last brought into view, and that is how a repeated push for
    // the same module is recognised.
    EXPECT_TRUE(flat->getAttribute(kNavigatedModuleAttribute, navigated));
    EXPECT_EQ(navigated, 12);

    // The user scrolls the strip; pushes for the same module leave it there.
    strip->setScrollOffset(CPoint(0, 0));
    applyWorkspace(root.get(), WorkspaceState{12, 1, 0}, 0x8, 1.0, true);
    EXPECT_EQ(strip->getScrollOffset().x, 0);
    applyWorkspace(root.get(), WorkspaceState{3, 1, 0}, 0x8, 1.0, true);
    // A different module scrolls again. Button 3 ends at 100 + 460 = 560, giving an offset of 160.
    EXPECT_EQ(strip->getScrollOffset().x, 100 + 460 - 400);
}

}  // namespace
