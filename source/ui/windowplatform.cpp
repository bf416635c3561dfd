// Tessivane UI layer: the platform an editor's window uses, installed once editors are made.
#include "ui/vst3editor.h"

namespace VSTGUI {

void installWindowPlatform()
{
    if (!hasMonitorWorkAreaSource())
        setMonitorWorkAreaSource([](void* parent, CRect& area) { return offscreenParentWorkArea(parent, area); });
}

}  // namespace VSTGUI
