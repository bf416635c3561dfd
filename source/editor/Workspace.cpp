/*
 * Brings an editor's views in line with the controller's workspace state. applyWorkspace clamps
 * the module and gathers everything the buttons need into one WorkspaceView. It then walks the
 * view tree once, letting each view's type and stored role decide what it receives: module strips
 * scroll to the current module's button, displays and animated views get the history length and
 * motion switch, and labels get the zoom or inspector title. Text buttons go to applyToButton,
 * which recognises them by command tag. setButtonOn and setButtonTitle only touch a button whose
 * value or title differs.
 */
#include "editor/Workspace.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "editor/CommandTags.h"
#include "editor/LockGroups.h"
#include "editor/ParameterRandomizer.h"
#include "editor/WorkspaceDisplay.h"
#include "editor/WorkspaceModules.h"
#include "ui/scrollview.h"
#include "ui/vst3editor.h"

using namespace VSTGUI;

namespace morvaskelde::vudozizudiru::gui {

namespace {

// The faded look of the navigation, group randomise, and current-module lock and randomise
// buttons.
constexpr float kDisabledAlpha = 0.45f;
constexpr float kDisabledCardAlpha = 0.4f;  // the card and lock-group buttons

constexpr const char* kLockMixedTitle = "LOCK: MIXED";
constexpr const char* kLockCardTitle = "LOCK CARD";
constexpr const char* kLockBothTitle = "LOCK A/B";
constexpr const char* kLockRandomTitle = "LOCK RANDOM";

struct RoleName {
    const char* text;
    WorkspaceRole role;
};
// Texts are compared exactly, so letter case matters. A text not listed maps to None.
constexpr RoleName kRoleNames[] = {
    {"zoom-label", WorkspaceRole::ZoomLabel},
    {"inspector-title", WorkspaceRole::InspectorTitle},
    {"module-strip", WorkspaceRole::ModuleStrip},
    {"dashboard-scroll", WorkspaceRole::DashboardScroll},
};

// Enabled means the mouse reaches the button; a button that takes part in keyboard navigation
// wants the focus only while enabled. A disabled button is drawn faded.
void setButtonEnabled(CTextButton* button, bool enabled, bool withFocus, float disabledAlpha) {
    button->setMouseEnabled(enabled);
    if (withFocus)
        button->setWantsFocus(enabled);
    button->setAlphaValue(enabled ? 1.f : disabledAlpha);
}

void setButtonOn(CTextButton* button, bool on) {
    // Using the button's own maximum and minimum makes this work for any value range. The button
    // is invalidated only on a real change.
    const float value = on ? button->getMax() : button->getMin();
    if (button->getValue() != value) {
        button->setValue(value);
        button->invalid();
    }
}

void setButtonTitle(CTextButton* button, const char* title) {
    if (button->getTitle() != title)
        button->setTitle(title);
}

// Whether some but not all groups of a mask are locked.
bool partlyLocked(std::uint32_t mask, std::uint32_t lockMask) {
    // Worked example: with mask 0b0110, lockMask 0b0010 gives true, while 0b0110 or 0 give false.
    // A mask of 0 is never partly locked.
    const std::uint32_t locked = mask & lockMask;
    return locked != 0 && locked != mask;
}

// The rectangle of a view in the scroll container of a scroll view (the coordinates that
// makeRectVisible takes); none when the view is not inside that container.
std::optional<CRect> rectInScrollContainer(const CView* view, const CScrollView* scroll) {
    const CViewContainer* container = scroll->getScrollContainer();
    CRect r = view->getViewSize();
    // r starts in the coordinates of the view's parent. Each ancestor that is not the scroll
    // container converts r one level up, so on reaching the container r is in the container's
    // child coordinates.
    for (const CView* parent = view->getParentView(); parent != nullptr; parent = parent->getParentView()) {
        if (parent == container)
            return r;
        if (const CViewContainer* c = const_cast<CView*>(parent)->asViewContainer())
            c->fromChildCoordinates(r);
    }
    return std::nullopt;
}

// Brings the button of the current module into view on a module strip, once per module change.
void followModuleOnStrip(CView* strip, std::int32_t module) {
    std::int32_t shown = -1;
    // The module is remembered on the strip, so re-applying the same module does not pull the
    // strip back to its button. The mark is set even on a strip that is no scroll view.
    if (strip->getAttribute(kNavigatedModuleAttribute, shown) && shown == module)
        return;
    strip->setAttribute(kNavigatedModuleAttribute, module);
    auto* scroll = dynamic_cast<CScrollView*>(strip);
    if (scroll == nullptr)
        return;
    forEachView(scroll, [&](CView* view) {
        auto* button = dynamic_cast<CTextButton*>(view);
        if (button == nullptr || button->getTag() != command::kModuleButton + module)
            return;
        if (const auto r = rectInScrollContainer(button, scroll))
            scroll->makeRectVisible(*r);
    });
}

// The inputs of applyToButton, computed once per walk. info refers into the module table for the
// duration of the walk.
struct WorkspaceView {
    std::int32_t module;
    const WorkspaceModuleInfo& info;
    std::uint32_t moduleMask;
    bool moduleHasRules;
    std::int32_t historyMode;
    std::uint32_t lockMask;
    bool reducedMotion;
};

void applyToButton(CTextButton* button, const WorkspaceView& w) {
    using namespace command;
    const std::int32_t tag = button->getTag();
    if (tag == kReducedMotion) {
        setButtonOn(button, w.reducedMotion);
        return;
    }
    if (tag == kPreviousModule || tag == kNextModule) {
        // The button is enabled only while a step gives a different module, so when
        // neighbourModule returns the current one the button fades and leaves keyboard focus.
        const std::int32_t next = neighbourModule(w.module, tag == kPreviousModule ? -1 : +1);
        setButtonEnabled(button, next != w.module, true, kDisabledAlpha);
        return;
    }
    for (const std::int32_t base : {kModuleRandomize, kModuleReset, kModuleLock}) {
        // A negative offset means the tag lies outside this base's range, so the three module-card
        // ranges are tried in turn.
        const std::int32_t d = offsetIn(tag, base, kLastModule);
        if (d < 0)
            continue;
        // A tag addressing a non-navigable module gets no update at all, not even disabling.
        if (!isNavigableModule(d))
            return;
        const std::uint32_t mask = base == kModuleRandomize ? randomizeMaskForModule(d) : workspaceModuleLockMask(d);
        bool enabled = false;
        // Randomise needs rules left unlocked, reset is enabled for every module but module 1, and
        // lock needs the mask to have rules.
        if (base == kModuleRandomize)
            enabled = lockMaskHasFreeRules(mask, w.lockMask);
        else if (base == kModuleReset)
            enabled = d != 1;
        else
            enabled = lockMaskHasRules(mask);
        setButtonEnabled(button, enabled, true, kDisabledCardAlpha);
        if (base == kModuleLock) {
            // On only when every group of the card is locked. The mask != 0 test matters because
            // an empty mask would pass the subset test.
            setButtonOn(button, mask != 0 && (mask & w.lockMask) == mask);
            setButtonTitle(button, partlyLocked(mask, w.lockMask) ? kLockMixedTitle : kLockRandomTitle);
        }
        return;
    }
    if (const std::int32_t m = offsetIn(tag, kModuleButton, kLastModule); m >= 0) {
        setButtonOn(button, m == w.module);
        return;
    }
    if (const std::int32_t h = offsetIn(tag, kHistoryMode, kLastHistoryMode); h >= 0) {
        setButtonOn(button, h == w.historyMode);
        return;
    }
    if (const std::int32_t g = offsetIn(tag, kLockGroup, kLastLockGroup); g >= 0) {
        // Lock-group buttons never change their focus wish.
        setButtonOn(button, (w.lockMask & lockGroupBit(g)) != 0);
        setButtonEnabled(button, lockGroupHasRules(g), false, kDisabledCardAlpha);
        return;
    }
    if (const std::int32_t g = offsetIn(tag, kRandomizeGroup, kLastLockGroup); g >= 0) {
        // A group can be randomised only while it has rules and is not locked.
        setButtonEnabled(button, lockGroupHasRules(g) && (w.lockMask & lockGroupBit(g)) == 0, true, kDisabledAlpha);
        return;
    }
    if (tag == kLockCurrent) {
        setButtonOn(button, (w.moduleMask & w.lockMask) == w.moduleMask);
        // Worked example: a module mask of two groups with one locked reads LOCK: MIXED. A module
        // with an enable parameter, or whose mask is just its own group bit, reads LOCK CARD.
        // Anything else reads LOCK A/B.
        const char* title = kLockBothTitle;
        if (partlyLocked(w.moduleMask, w.lockMask))
            title = kLockMixedTitle;
        else if (w.info.enableParameter >= 0 || w.moduleMask == lockGroupBit(w.module))
            title = kLockCardTitle;
        setButtonTitle(button, title);
    }
    // kLockCurrent falls through to here, so it gets both its title and its enabled state.
    if (tag == kLockCurrent || tag == kRandomizeCurrent)
        setButtonEnabled(button, w.moduleHasRules, false, kDisabledAlpha);
}

}  // namespace

WorkspaceRole workspaceRoleFromText(const std::string& text) noexcept {
    for (const RoleName& r : kRoleNames)
        if (text == r.text)
            return r.role;
    return WorkspaceRole::None;
}

std::vector<const char*> workspaceTitlesOf(std::int32_t tag) {
    if (tag == command::kLockCurrent)
        return {kLockCardTitle, kLockBothTitle, kLockMixedTitle};
    // Only lock buttons of navigable modules change titles.
    if (const std::int32_t d = command::offsetIn(tag, command::kModuleLock, command::kLastModule);
        d >= 0 && isNavigableModule(d))
        return {kLockRandomTitle, kLockMixedTitle};
    return {};
}

void readWorkspaceAttributes(CView* view, const UIAttributes& attributes, const IUIDescription* description) {
    if (view == nullptr)
        return;
    if (attributes.hasAttribute("workspace-module")) {
        std::int32_t module = 0;
        if (attributes.getIntegerAttribute("workspace-module", module))
            view->setAttribute(kWorkspaceModuleAttribute, module);
        else if (description != nullptr)
            description->reportProblem("workspace-module \"" + *attributes.getAttributeValue("workspace-module") +
                                       "\" is no integer");
    }
    // An unknown role text is still stored, as 0, so workspaceRoleOf then returns None rather than
    // nothing.
    if (const std::string* role = attributes.getAttributeValue("workspace-role"))
        view->setAttribute(kWorkspaceRoleAttribute, static_cast<std::int32_t>(workspaceRoleFromText(*role)));
}

std::optional<WorkspaceRole> workspaceRoleOf(const CView* view) {
    std::int32_t role = 0;
    if (view == nullptr || !view->getAttribute(kWorkspaceRoleAttribute, role))
        return std::nullopt;
    return static_cast<WorkspaceRole>(role);
}

std::optional<std::int32_t> workspaceModuleOf(const CView* view) {
    std::int32_t module = 0;
    if (view == nullptr || !view->getAttribute(kWorkspaceModuleAttribute, module))
        return std::nullopt;
    return module;
}

void forEachView(CView* view, const std::function<void(CView*)>& f) {
    if (view == nullptr)
        return;
    f(view);
    if (CViewContainer* container = view->asViewContainer())
        container->forEachChild([&](CView* child) { forEachView(child, f); });
}

void applyWorkspace(VST3Editor* editor, const WorkspaceState& state, unsigned int lockMask, double zoom,
                    bool reducedMotion) {
    if (editor != nullptr)
        applyWorkspace(editor->getFrame(), state, lockMask, zoom, reducedMotion);
}

void applyWorkspace(CView* root, const WorkspaceState& state, unsigned int lockMask, double zoom, bool reducedMotion) {
    if (root == nullptr)
        return;
    // Clamping keeps an out-of-range saved module from selecting past the module table.
    const std::int32_t module = std::clamp(state.module, 0, static_cast<std::int32_t>(kWorkspaceModuleCount) - 1);
    const WorkspaceModuleInfo& info = *workspaceModuleInfo(module);
    const WorkspaceView w{module,   info,         info.lockMask, lockMaskHasRules(info.lockMask), state.historyMode,
                          lockMask, reducedMotion};
    const double historySeconds = historySecondsForMode(state.historyMode);
    char zoomText[32];
    // Rounded to whole percent: zoom 1.25 shows "125%", and 1.006 shows "101%".
    std::snprintf(zoomText, sizeof zoomText, "%.0f%%", zoom * 100.0);

    forEachView(root, [&](CView* view) {
        const std::optional<WorkspaceRole> role = workspaceRoleOf(view);
        // The checks below are independent, so one view can match several of them.
        if (role == WorkspaceRole::ModuleStrip)
            followModuleOnStrip(view, module);
        if (auto* display = dynamic_cast<WorkspaceDisplay*>(view)) {
            // Displays are activated whichever module is current.
            display->setActive(true);
            display->setHistorySeconds(historySeconds);
            display->setReducedMotion(reducedMotion);
        }
        if (auto* animated = dynamic_cast<ReducedMotionView*>(view))
            animated->setReducedMotion(reducedMotion);
        if (auto* label = dynamic_cast<CTextLabel*>(view)) {
            if (role == WorkspaceRole::ZoomLabel)
                label->setText(zoomText);
            else if (role == WorkspaceRole::InspectorTitle)
                label->setText(info.title);
        }
        if (auto* button = dynamic_cast<CTextButton*>(view))
            applyToButton(button, w);
    });
    // A single invalidation of the root repaints everything the walk changed.
    root->invalid();
}

void scrollWorkspaceTo(VST3Editor* editor, std::int32_t module) {
    if (editor != nullptr)
        scrollWorkspaceTo(editor->getFrame(), module);
}

void scrollWorkspaceTo(CView* root, std::int32_t module) {
    if (root == nullptr)
        return;
    // Every dashboard scroll view gets the same vertical offset. A module below 0 scrolls to the
    // top.
    const double y = module < 0 ? 0.0 : workspaceScrollY(module);
    forEachView(root, [y](CView* view) {
        auto* scroll = dynamic_cast<CScrollView*>(view);
        if (scroll != nullptr && workspaceRoleOf(scroll) == WorkspaceRole::DashboardScroll)
            scroll->setScrollOffset(CPoint(0, y));
    });
}

}  // namespace morvaskelde::vudozizudiru::gui
