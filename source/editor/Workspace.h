#pragma once

// The workspace as the open editors show it. The controller keeps one WorkspaceState and a lock
// mask; applyWorkspace brings one editor's views in line with them in a single walk over the
// view tree: the module strip, the navigation, lock, randomise and history buttons, the zoom
// label and the inspector title, and the displays (through gui::WorkspaceDisplay) and animated
// views (through gui::ReducedMotionView). Views say what they are through two UI attributes,
// which readWorkspaceAttributes stores on the view when the editor verifies it:
//   "workspace-module" (an integer) -> 'WSMD'
//   "workspace-role" -> 'WSRL': "zoom-label" 1, "inspector-title" 2, "module-strip" 3,
//                               "dashboard-scroll" 4, any other text 0.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "editor/WorkspaceState.h"
#include "ui/cview.h"
#include "ui/uidescription.h"

namespace VSTGUI {
class VST3Editor;
}

namespace morvaskelde::vudozizudiru::gui {

inline constexpr VSTGUI::CViewAttributeID kWorkspaceModuleAttribute = 0x57534D44;  // 'WSMD'
inline constexpr VSTGUI::CViewAttributeID kWorkspaceRoleAttribute = 0x5753524C;    // 'WSRL'
// On a module strip: the module whose button the strip last brought into view.
inline constexpr VSTGUI::CViewAttributeID kNavigatedModuleAttribute = 0x4E41564C;  // 'NAVL'

enum class WorkspaceRole : std::int32_t {
    None = 0,
    ZoomLabel = 1,
    InspectorTitle = 2,
    ModuleStrip = 3,
    DashboardScroll = 4,
};

// The role of a "workspace-role" text (None for an unknown text).
WorkspaceRole workspaceRoleFromText(const std::string& text) noexcept;

// Stores "workspace-module" in 'WSMD' and "workspace-role" in 'WSRL'. An absent attribute
// leaves its id unset; a "workspace-module" that is no integer is reported to the description
// (when there is one) and left unset.
void readWorkspaceAttributes(VSTGUI::CView* view, const VSTGUI::UIAttributes& attributes,
                             const VSTGUI::IUIDescription* description);

// The stored role or module of a view, none when unset.
std::optional<WorkspaceRole> workspaceRoleOf(const VSTGUI::CView* view);
std::optional<std::int32_t> workspaceModuleOf(const VSTGUI::CView* view);

// Calls f on the view, then on every child of a container, depth first, in child order.
void forEachView(VSTGUI::CView* view, const std::function<void(VSTGUI::CView*)>& f);

// Brings the views of an editor in line with the workspace: state.module (clamped to 0..22) is
// the current module, lockMask the locked groups, zoom the user zoom the zoom label shows, and
// reducedMotion the animation switch. Nothing without an editor or frame. The displays are
// activated whichever module is current; their own timers decide what they show.
void applyWorkspace(VSTGUI::VST3Editor* editor, const WorkspaceState& state, unsigned int lockMask, double zoom,
                    bool reducedMotion);
// The same walk over a frame (or any view tree); the tree is redrawn.
void applyWorkspace(VSTGUI::CView* root, const WorkspaceState& state, unsigned int lockMask, double zoom,
                    bool reducedMotion);

// The titles applyWorkspace may give a button of a tag (the lock buttons name how much of their
// groups is locked); empty for a button whose title it leaves alone. The layout makes room for
// every one of them.
std::vector<const char*> workspaceTitlesOf(std::int32_t tag);

// Scrolls every dashboard scroll view (role 4) of the editor to the card of a module: the
// navigation table's offset, 0 for a module not in it, the top for a module below 0.
void scrollWorkspaceTo(VSTGUI::VST3Editor* editor, std::int32_t module);
void scrollWorkspaceTo(VSTGUI::CView* root, std::int32_t module);

}  // namespace morvaskelde::vudozizudiru::gui
