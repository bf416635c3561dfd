// Tessivane UI layer: the platform an editor's window uses, installed once editors are made.
#include "ui/vst3editor.h"
#include "ui/x11platform.h"

namespace VSTGUI {

namespace {
// Picks the frame for a parent by the host's platform type: an X11 window id gets a child window
// of that X11 window, and any other type gets an offscreen frame.
class WindowFactory : public IPlatformFactory {
public:
    std::unique_ptr<IPlatformFrame> createFrame(IPlatformFrameCallback* frame, const CRect& size, void* parent,
                                                PlatformType type) override {
        if (type == PlatformType::kX11EmbedWindowID)
            return X11::createFrame(frame, size, parent);
        return std::make_unique<OffscreenPlatformFrame>(frame, size);
    }
};
}  // namespace

// Each source is set only while none is set, so calls from later editors keep what the first
// installed.
void installWindowPlatform() {
    if (!hasPlatformFactory())
        setPlatformFactory(std::make_unique<WindowFactory>());
    if (!hasScreenPointerSource())
        setScreenPointerSource([](CPoint& where) { return X11::screenPointerPosition(where); });
    if (!hasMonitorWorkAreaSource())
        setMonitorWorkAreaSource([](void* parent, CRect& area) {
            // An offscreen parent answers with its own work area; otherwise the X server gives the
            // monitor under the parent window, cut to the desktop's work area.
            return offscreenParentWorkArea(parent, area) || X11::monitorWorkArea(parent, area);
        });
}

}  // namespace VSTGUI
