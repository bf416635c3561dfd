#pragma once

// Shared pieces of the display view tests: an offscreen frame at zoom 1 holding a container
// with the view under test, a real controller set up as a host sets it up (DisplayTestRig.h),
// the UI layer's manual run loop as the clock of both the timers and the monotonic clock, and
// events sent the way the window sends them.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "DisplayTestRig.h"
#include "testhost/componenthandler.h"
#include "ui/offscreen.h"
#include "ui/platform.h"

namespace morvaskelde::vudozizudiru::test_support {

// The monotonic clock follows the manual run loop, so that timer ticks and display times agree.
class RunLoopClock {
public:
    RunLoopClock() {
        VSTGUI::setMonotonicClock([] { return (VSTGUI::getManualRunLoop().now() + 1'000'000) * 1'000'000ull; });
    }
    ~RunLoopClock() { VSTGUI::setMonotonicClock({}); }
    RunLoopClock(const RunLoopClock&) = delete;
    RunLoopClock& operator=(const RunLoopClock&) = delete;
    void advance(std::uint64_t ms) { VSTGUI::getManualRunLoop().advance(ms); }
};

using Kind = testhost::ComponentHandler::Kind;

// A frame (offscreen, zoom 1) whose container starts at `containerOrigin`.
class ViewFrame {
public:
    explicit ViewFrame(const VSTGUI::CRect& frameSize, const VSTGUI::CPoint& containerOrigin = {0, 0})
        : frame(new VSTGUI::CFrame(frameSize)) {
        frame->open(nullptr, VSTGUI::PlatformType::kOffscreen);
        container = new VSTGUI::CViewContainer(
            VSTGUI::CRect(containerOrigin.x, containerOrigin.y, frameSize.right, frameSize.bottom));
        container->setBackgroundColor(VSTGUI::CColor(0, 0, 0, 255));
        frame->addView(container);
    }
    ~ViewFrame() {
        if (frame)
            frame->close();
    }
    ViewFrame(const ViewFrame&) = delete;
    ViewFrame& operator=(const ViewFrame&) = delete;

    // Adds a view to the container (which takes the creator's reference).
    template <class V>
    V* add(V* view) {
        container->addView(view);
        return view;
    }
    // Closes the frame now (everything in it goes).
    void close() {
        if (frame)
            frame->close();
        frame = nullptr;
        container = nullptr;
    }

    VSTGUI::OffscreenPlatformFrame& platform() {
        return *static_cast<VSTGUI::OffscreenPlatformFrame*>(frame->getPlatformFrame());
    }
    VSTGUI::SharedPointer<VSTGUI::CBitmap> render() { return platform().render(1.0); }

    // Points in frame pixels.
    VSTGUI::CMouseEventResult down(VSTGUI::CPoint p, std::int32_t buttons = VSTGUI::kLButton) {
        return frame->platformOnMouseDown(p, buttons);
    }
    VSTGUI::CMouseEventResult move(VSTGUI::CPoint p, std::int32_t buttons = VSTGUI::kLButton) {
        return frame->platformOnMouseMoved(p, buttons);
    }
    VSTGUI::CMouseEventResult up(VSTGUI::CPoint p, std::int32_t buttons = VSTGUI::kLButton) {
        return frame->platformOnMouseUp(p, buttons);
    }
    void cancel() { frame->platformOnMouseCancel(); }
    bool wheel(VSTGUI::CPoint p, double deltaY, bool control) {
        VSTGUI::MouseWheelEvent e;
        e.mousePosition = p;
        e.deltaY = deltaY;
        if (control)
            e.modifiers.add(VSTGUI::ModifierKey::Control);
        frame->platformOnMouseWheel(e);
        return e.consumed;
    }
    bool key(VSTGUI::VirtualKey k) {
        VSTGUI::KeyboardEvent e;
        e.virt = k;
        frame->platformOnKeyboardEvent(e);
        return e.consumed;
    }
    void type(const std::string& text) {
        for (char c : text) {
            VSTGUI::KeyboardEvent e;
            e.character = static_cast<char32_t>(static_cast<unsigned char>(c));
            frame->platformOnKeyboardEvent(e);
        }
    }

    VSTGUI::CFrame* frame;
    VSTGUI::CViewContainer* container = nullptr;
};

// The edits a component handler recorded for one parameter, in order.
inline std::vector<testhost::ComponentHandler::Call> callsFor(const testhost::ComponentHandler& handler,
                                                              std::uint32_t id) {
    std::vector<testhost::ComponentHandler::Call> out;
    for (const auto& c : handler.calls())
        if (c.id == id && (c.kind == Kind::BeginEdit || c.kind == Kind::PerformEdit || c.kind == Kind::EndEdit))
            out.push_back(c);
    return out;
}

// beginEdit calls minus endEdit calls over everything recorded.
inline int openEdits(const testhost::ComponentHandler& handler) {
    int open = 0;
    for (const auto& c : handler.calls()) {
        if (c.kind == Kind::BeginEdit)
            ++open;
        else if (c.kind == Kind::EndEdit)
            --open;
    }
    return open;
}

// The text of every string drawn in a recording, in order.
inline std::vector<std::string> drawnTexts(const VSTGUI::CRecordingDrawContext& context) {
    std::vector<std::string> out;
    for (const auto& r : context.getRecords())
        if (r.kind == VSTGUI::DrawRecord::String)
            out.push_back(r.text);
    return out;
}

inline bool drew(const VSTGUI::CRecordingDrawContext& context, const std::string& text) {
    const auto texts = drawnTexts(context);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

}  // namespace morvaskelde::vudozizudiru::test_support
