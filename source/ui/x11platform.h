// Tessivane UI layer (this project's own implementation; see base.h): the X11 window platform.
//
// A frame opened with PlatformType::kX11EmbedWindowID lives in a child window of the host's
// window (the parent is the X11 window id). The window has its own XCB connection, whose
// descriptor is handled on the host's run loop (HostRunLoop) while the window exists:
//  - Expose and invalidated areas are drawn through a CDrawContext on a cairo XCB surface, only
//    the invalid region, into a back buffer that is then copied to the window;
//  - mouse buttons 1-3 (with a double click made from time and distance, as X11 has none),
//    motion, enter and leave, the wheel (buttons 4-7);
//  - the keyboard only while the frame needs it (a text field is edited): the window then selects
//    key events and takes the X keyboard focus, remembering the window that had it, and gives it
//    back when the editing ends (to the parent when that window is gone). A field that opens
//    right after a click holds the keyboard (a grab) until the window manager's and the host
//    toolkit's focus moves of that click are over, and takes the focus from where they left it.
//    Keys are read in the user's layout through xkbcommon (Shift, Lock, groups; read again when
//    XKB tells of a new keyboard or a changed map), dead keys and compose sequences through the
//    compose table of the user's locale. A click never moves the X keyboard focus itself, and
//    at any other time the window selects no key events, so keys that reach it go on to the
//    host's windows;
//  - a tooltip window, the pointer's position, resizing.
// XCB reports protocol errors as events rather than through a process-wide handler, so a
// parent window that the host destroys first does not end the host.
#pragma once

#include "ui/platform.h"

#include <memory>

namespace VSTGUI::X11 {

// A frame in a child window of the X11 window `parent`; null when no display can be reached or
// the parent is no window.
std::unique_ptr<IPlatformFrame> createFrame(IPlatformFrameCallback* callback, const CRect& size, void* parent);

// The pointer's position on the screen; false without a display.
bool screenPointerPosition(CPoint& where);

// The work area of the monitor (XRandR) that holds most of the window `parent` (the primary
// monitor when `parent` is null or touches none), intersected with the desktop's work area
// (_NET_WORKAREA) when the window manager gives one; false without a display.
bool monitorWorkArea(void* parent, CRect& area);

// Where a tooltip of `size` pixels goes on the screen for a control at `control` with the
// pointer at `pointer`, on `monitor` (the monitor the pointer is on), at the host's content
// `scale`: below the control at its left edge, above it where there is no room below, moved
// left (or right) to stay on the monitor, and beside the pointer for a control that leaves no
// room above or below; never over the pointer. A tooltip larger than the monitor is cut to it.
CRect placeTooltip(const CRect& control, const CPoint& size, const CPoint& pointer, const CRect& monitor, double scale);

// The largest overlap of a rectangle with one of `monitors` (its index), or the primary's index
// when none overlaps; -1 for an empty list.
int monitorForWindow(const CRect& window, const CRect* monitors, int count, int primary);

}  // namespace VSTGUI::X11
