// Tessivane UI layer (this project's own implementation; see base.h): a window-less parent for
// a plug-in view.
//
// A host without a display (a tool that renders an editor to an image) attaches the plug-in
// view with the platform type kPlatformTypeOffscreenParent and a pointer to an
// OffscreenParent as the parent. The view then opens its frame offscreen and fills in `render`,
// which draws the whole frame and hands the pixels to the host's `deliver`. The work area is
// what the plug-in sees as the monitor's. Plain C data, so that it crosses the module boundary.
#pragma once

#include <cstdint>

namespace VSTGUI {

inline constexpr const char* kPlatformTypeOffscreenParent = "VSTGUIOffscreenParent";

struct OffscreenParent {
    uint32_t version {1};
    // Set by the host: the monitor work area the plug-in sees (pixels).
    int32_t workAreaWidth {3840};
    int32_t workAreaHeight {2400};
    // Set by the host: receives the frame's pixels (cairo ARGB32: premultiplied, native-endian
    // 32-bit words), `stride` bytes a row.
    void (*deliver)(OffscreenParent* self, const uint8_t* pixels, int32_t width, int32_t height,
                    int32_t stride) {nullptr};
    void* hostData {nullptr};
    // Set by the plug-in while attached: draws the frame and calls `deliver`; false without a frame.
    bool (*render)(OffscreenParent* self) {nullptr};
    void* pluginData {nullptr};
    // Set by the plug-in while attached: edits the first control of the frame whose tag is `tag`
    // as a user's click does (begin edit, the value, value changed, end edit); false when there
    // is none.
    bool (*pressControl)(OffscreenParent* self, int32_t tag, float value) {nullptr};
    // Set by the plug-in while attached: draws the whole content of the frame's tallest scroll
    // view (all of it, not only what the view shows), at the frame's zoom over the frame's
    // background colour, and calls `deliver`; false without a scroll view.
    bool (*renderScrollContent)(OffscreenParent* self) {nullptr};
};

}  // namespace VSTGUI
