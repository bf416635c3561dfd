// Tessivane UI layer (this project's own implementation; see base.h): a window-less parent for
// a plug-in view.
//
// A host without a display (a tool that renders an editor to an image) attaches the plug-in
// view with the platform type kPlatformTypeOffscreenParent and a pointer to an
// OffscreenParent as the parent. The view then opens its frame offscreen and fills in `render`,
// which draws the whole frame and hands the pixels to the host's `deliver`. The work area is
// what the plug-in sees as the monitor's. Plain C data, so that it crosses the module boundary.
//
// From version 2 the plug-in also fills in `pressControl`, `renderScrollContent`, `advance` and
// `click`, so that the host can edit controls, draw a whole scrolling content, let time pass and
// press on the frame before it renders: timers run and views animate as in a window, on a clock
// that only `advance` moves (the plug-in's monotonic clock follows it from the first call until
// the view is removed). A host that passes a version 1 parent gets none of them. From version 3
// the plug-in also fills in `wheel`, so that the host can turn the mouse wheel over the frame.
// From version 4 the host may set `invalidated` and `drawn` to count what the editor redraws.
#pragma once

#include <cstdint>

namespace VSTGUI {

inline constexpr const char* kPlatformTypeOffscreenParent = "VSTGUIOffscreenParent";

struct OffscreenParent {
    static constexpr uint32_t kCurrentVersion = 4;
    uint32_t version{kCurrentVersion};
    // Set by the host: the monitor work area the plug-in sees (pixels).
    int32_t workAreaWidth{3840};
    int32_t workAreaHeight{2400};
    // Set by the host: receives the frame's pixels (cairo ARGB32: premultiplied, native-endian
    // 32-bit words), `stride` bytes a row.
    void (*deliver)(OffscreenParent* self, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t stride){nullptr};
    void* hostData{nullptr};
    // Set by the plug-in while attached: draws the frame and calls `deliver`; false without a frame.
    bool (*render)(OffscreenParent* self){nullptr};
    void* pluginData{nullptr};
    // Version 2, set by the plug-in while attached: edits the first control of the frame whose tag is `tag`
    // as a user's click does (begin edit, the value, value changed, end edit); false when there
    // is none.
    bool (*pressControl)(OffscreenParent* self, int32_t tag, float value){nullptr};
    // Version 2, set by the plug-in while attached: draws the whole content of the frame's tallest scroll
    // view (all of it, not only what the view shows), at the frame's zoom over the frame's
    // background colour, and calls `deliver`; false without a scroll view.
    bool (*renderScrollContent)(OffscreenParent* self){nullptr};
    // Version 2, set by the plug-in while attached: runs the plug-in's timers for `ms`
    // milliseconds, then draws what they invalidated, as a window would; false without a frame
    // or when the plug-in's timers run on a loop of their own.
    bool (*advance)(OffscreenParent* self, uint32_t ms){nullptr};
    // Version 2, set by the plug-in while attached: a left click (press and release) at a point
    // of the frame in pixels, then a drawing of what it invalidated; false without a frame.
    bool (*click)(OffscreenParent* self, double x, double y){nullptr};
    // Version 3, set by the plug-in while attached: a turn of the mouse wheel at a point of the frame
    // in pixels (steps: deltaY positive away from the user, deltaX positive to the left; modifiers
    // are kWheelShift, kWheelAlt and kWheelControl bits), then a drawing of what it invalidated;
    // true when a view used it.
    bool (*wheel)(OffscreenParent* self, double x, double y, double deltaX, double deltaY, uint32_t modifiers){nullptr};
    static constexpr uint32_t kWheelShift = 1, kWheelAlt = 2, kWheelControl = 4;
    // Version 4, set by the host (either may stay null), read at each call: `invalidated` is told
    // every invalidation that reaches the frame while the view is attached: the rectangle (frame
    // pixels, whole) and the type of the view that asked for it (its class, demangled:
    // "VSTGUI::CTextLabel"; the frame's own as "VSTGUI::CFrame"); `drawn` is told each rectangle
    // (frame pixels) that `advance`, `click` and `wheel` then draw.
    void (*invalidated)(OffscreenParent* self, const char* viewType, int32_t x, int32_t y, int32_t width,
                        int32_t height){nullptr};
    void (*drawn)(OffscreenParent* self, int32_t x, int32_t y, int32_t width, int32_t height){nullptr};
};

}  // namespace VSTGUI
