// An open offscreen frame with helpers that play the window's part: mouse, wheel and keys.
#pragma once

#include "probe.h"
#include "ui/controls.h"

#include <string>
#include <vector>

namespace uitest {

using namespace VSTGUI;

// A view that records what reaches it and answers with a chosen result.
class ProbeView : public CView {
public:
    // answer is returned for every mouse event that the probe logs.
    explicit ProbeView(const CRect& r, CMouseEventResult answer = kMouseEventHandled) : CView(r), answer(answer) {}
    CMouseEventResult onMouseDown(CPoint& p, const CButtonState& b) override { return log("down", p); }
    CMouseEventResult onMouseUp(CPoint& p, const CButtonState& b) override { return log("up", p); }
    CMouseEventResult onMouseMoved(CPoint& p, const CButtonState& b) override { return log("moved", p); }
    CMouseEventResult onMouseEntered(CPoint& p, const CButtonState& b) override { return log("entered", p); }
    CMouseEventResult onMouseExited(CPoint& p, const CButtonState& b) override { return log("exited", p); }
    // A cancel is logged without a point, so lastPoint keeps its previous value.
    CMouseEventResult onMouseCancel() override {
        events.push_back("cancel");
        return kMouseEventHandled;
    }
    // Each wheel event is logged; it is marked consumed only when consumeWheel is set.
    void onMouseWheelEvent(MouseWheelEvent& e) override {
        events.push_back("wheel");
        if (consumeWheel)
            e.consumed = true;
    }
    // Tab is never consumed, so it goes on to the frame's own focus handling, even when
    // consumeKeys is set.
    void onKeyboardEvent(KeyboardEvent& e) override {
        events.push_back("key");
        if (consumeKeys && e.virt != VirtualKey::Tab)
            e.consumed = true;
    }
    void takeFocus() override { events.push_back("focus"); }
    void looseFocus() override { events.push_back("unfocus"); }
    // Records the event name and its point in the view's coordinates, then answers with answer.
    CMouseEventResult log(const char* what, const CPoint& p) {
        events.push_back(what);
        lastPoint = p;
        return answer;
    }
    // The number of logged events with this exact name.
    int count(const std::string& what) const {
        return static_cast<int>(std::count(events.begin(), events.end(), what));
    }

    CMouseEventResult answer;
    bool consumeWheel{false};
    bool consumeKeys{true};
    std::vector<std::string> events;
    CPoint lastPoint;
};

// Opens a frame on creation and closes it on destruction. It reaches the platform frame as an
// offscreen one, which the tests use to read invalid rectangles, the tooltip, the size and
// renders.
struct FrameFixture {
    CFrame* frame;
    OffscreenPlatformFrame* platform;

    explicit FrameFixture(const CRect& size = CRect(0, 0, 200, 200), VSTGUIEditorInterface* editor = nullptr) {
        frame = new CFrame(size, editor);
        frame->open();
        platform = static_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
    }
    ~FrameFixture() { frame->close(); }

    // Presses and releases default to the left button; moves default to no button, so they do not
    // hold a capture.
    CMouseEventResult down(CPoint p, int32_t buttons = kLButton) { return frame->platformOnMouseDown(p, buttons); }
    CMouseEventResult move(CPoint p, int32_t buttons = 0) { return frame->platformOnMouseMoved(p, buttons); }
    CMouseEventResult up(CPoint p, int32_t buttons = kLButton) { return frame->platformOnMouseUp(p, buttons); }
    void click(CPoint p) {
        down(p);
        up(p);
    }
    // Returns whether some view consumed the wheel event.
    bool wheel(CPoint p, double dy, Modifiers mods = {}) {
        MouseWheelEvent e;
        e.mousePosition = p;
        e.deltaY = dy;
        e.modifiers = mods;
        frame->platformOnMouseWheel(e);
        return e.consumed;
    }
    // Returns whether some view consumed the key.
    bool key(VirtualKey k, Modifiers mods = {}) {
        KeyboardEvent e;
        e.virt = k;
        e.modifiers = mods;
        frame->platformOnKeyboardEvent(e);
        return e.consumed;
    }
    // Sends one keyboard event per code point, with only its character set and no virtual key or
    // modifiers.
    void type(const std::u32string& text) {
        for (char32_t c : text) {
            KeyboardEvent e;
            e.character = c;
            frame->platformOnKeyboardEvent(e);
        }
    }
    SharedPointer<CBitmap> render(double scale = 1.0) { return platform->render(scale); }
    // A probe view added to `parent` (the frame when null).
    ProbeView* probe(const CRect& r, CViewContainer* parent = nullptr, CMouseEventResult answer = kMouseEventHandled) {
        auto* view = new ProbeView(r, answer);
        (parent ? parent : frame)->addView(view);
        return view;
    }
};

// A listener that records the edit gestures of controls.
class RecordingListener : public IControlListener {
public:
    void valueChanged(CControl* c) override { values.push_back(c->getValue()); }
    void controlBeginEdit(CControl* c) override { ++begins; }
    void controlEndEdit(CControl* c) override { ++ends; }
    std::vector<float> values;
    int begins{0}, ends{0};
};

}  // namespace uitest
