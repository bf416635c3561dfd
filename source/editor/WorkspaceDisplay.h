#pragma once

// How the workspace reaches the live display views without the editor knowing them: a display
// view that follows the workspace implements this interface, and the workspace walk calls it on
// every view of an open editor that has it.

namespace VSTGUI {
class CView;
}

namespace morvaskelde::vudozizudiru::gui {

class WorkspaceDisplay {
public:
    virtual ~WorkspaceDisplay() = default;
    // Whether the display runs its own timer work (the workspace activates the displays
    // whichever module is current; the display decides what it shows).
    virtual void setActive(bool active) = 0;
    // How many seconds of history a display with a time axis shows (5, 10 or 30).
    virtual void setHistorySeconds(double seconds) = 0;
    // Reduced motion: animations end at once instead of gliding.
    virtual void setReducedMotion(bool reduced) = 0;
};

// A view with animations that reduced motion ends at once (themed buttons, choices, the preset
// menu): the workspace walk tells it the switch.
class ReducedMotionView {
public:
    virtual ~ReducedMotionView() = default;
    virtual void setReducedMotion(bool reduced) = 0;
};

// Tells every WorkspaceDisplay in the tree under `root` (the root included) the three values.
void pushToWorkspaceDisplays(VSTGUI::CView* root, bool active, double historySeconds, bool reducedMotion);

}  // namespace morvaskelde::vudozizudiru::gui
