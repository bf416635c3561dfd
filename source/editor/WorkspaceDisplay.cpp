/*
 * Walks a view tree depth first, giving the active flag, history length and reduced-motion switch
 * to each view that implements WorkspaceDisplay.
 */
#include "editor/WorkspaceDisplay.h"

#include "ui/cview.h"

namespace morvaskelde::vudozizudiru::gui {

void pushToWorkspaceDisplays(VSTGUI::CView* root, bool active, double historySeconds, bool reducedMotion) {
    if (root == nullptr)
        return;
    if (auto* display = dynamic_cast<WorkspaceDisplay*>(root)) {
        display->setActive(active);
        display->setHistorySeconds(historySeconds);
        display->setReducedMotion(reducedMotion);
    }
    // A display may also be a container, so children are visited in either case.
    if (auto* container = root->asViewContainer())
        container->forEachChild(
            [&](VSTGUI::CView* child) { pushToWorkspaceDisplays(child, active, historySeconds, reducedMotion); });
}

}  // namespace morvaskelde::vudozizudiru::gui
