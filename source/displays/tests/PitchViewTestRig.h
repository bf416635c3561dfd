#pragma once

// Shared pieces of the display view tests: time that moves with the UI layer's manual run loop
// (so the views' timers and their clock agree), recorded drawing, and an editor opened offscreen
// on a real controller from the test description (PitchDisplays.uidesc).

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "DisplayTestRig.h"
#include "ui/offscreen.h"
#include "ui/platform.h"
#include "ui/vst3editor.h"

namespace morvaskelde::vudozizudiru::test_support {

// The monotonic clock follows the manual run loop: advancing the loop fires the views' timers
// at the times their clock reads. Restores the system clock when destroyed.
class RunLoopTime {
public:
    RunLoopTime() {
        VSTGUI::setMonotonicClock([] { return (1'000'000 + VSTGUI::getManualRunLoop().now()) * 1'000'000; });
    }
    ~RunLoopTime() { VSTGUI::setMonotonicClock({}); }
    RunLoopTime(const RunLoopTime&) = delete;
    RunLoopTime& operator=(const RunLoopTime&) = delete;

    void advanceMs(std::uint64_t ms) { VSTGUI::getManualRunLoop().advance(ms); }
};

// Draws a view at its place into a recording context as large as the view's right-bottom corner.
inline VSTGUI::SharedPointer<VSTGUI::CRecordingDrawContext> recordDraw(VSTGUI::CView& view) {
    const VSTGUI::CRect r = view.getViewSize();
    auto context = VSTGUI::CRecordingDrawContext::create(VSTGUI::CPoint(r.right, r.bottom));
    view.draw(context);
    return context;
}

// Every line drawn, alone or in a line list, with the record it was drawn in.
struct DrawnLine {
    VSTGUI::CPoint a, b;
    const VSTGUI::DrawRecord* record;
};
inline std::vector<DrawnLine> drawnLines(const std::vector<VSTGUI::DrawRecord>& records) {
    std::vector<DrawnLine> lines;
    for (const VSTGUI::DrawRecord& r : records)
        if (r.kind == VSTGUI::DrawRecord::Line || r.kind == VSTGUI::DrawRecord::Lines)
            for (std::size_t i = 0; i + 1 < r.points.size(); i += 2)
                lines.push_back({r.points[i], r.points[i + 1], &r});
    return lines;
}

inline std::vector<VSTGUI::DrawRecord> stringsOf(VSTGUI::CRecordingDrawContext& c) {
    return c.recordsOf(VSTGUI::DrawRecord::String);
}
inline const VSTGUI::DrawRecord* findString(const std::vector<VSTGUI::DrawRecord>& strings, const std::string& text) {
    const auto it = std::find_if(strings.begin(), strings.end(), [&](const auto& r) { return r.text == text; });
    return it == strings.end() ? nullptr : &*it;
}
inline bool hasStringStartingWith(const std::vector<VSTGUI::DrawRecord>& strings, const std::string& prefix) {
    return std::any_of(strings.begin(), strings.end(), [&](const auto& r) { return r.text.rfind(prefix, 0) == 0; });
}

// The editor of a real controller on the test description, opened offscreen; the description's
// bitmaps come from the skin images of the build.
class DisplayEditor {
public:
    explicit DisplayEditor(Controller* controller)
        : editor(Steinberg::owned(new VSTGUI::VST3Editor(controller, "main", TESSIVANE_DISPLAY_UIDESC))) {
        editor->getUIDescription()->setResourceFolder(TESSIVANE_SKIN_DIR);
        opened = editor->open(nullptr, VSTGUI::PlatformType::kOffscreen);
    }
    ~DisplayEditor() {
        if (opened)
            editor->close();
    }
    DisplayEditor(const DisplayEditor&) = delete;
    DisplayEditor& operator=(const DisplayEditor&) = delete;

    VSTGUI::CFrame* frame() const { return editor->getFrame(); }
    template <class T>
    std::vector<T*> all() const {
        std::vector<T*> views;
        if (frame())
            frame()->getChildViewsOfType<T>(views, true);
        return views;
    }
    template <class T>
    T* find() const {
        const auto views = all<T>();
        return views.empty() ? nullptr : views.front();
    }
    // A left click at a point of a view (in the view's own coordinates: its top-left is 0, 0).
    VSTGUI::CMouseEventResult click(VSTGUI::CView* view, double x, double y) {
        VSTGUI::CPoint p(view->getViewSize().left + x, view->getViewSize().top + y);
        view->localToFrame(p);
        p.x *= frame()->getZoom();
        p.y *= frame()->getZoom();
        VSTGUI::CMouseEventResult r = frame()->platformOnMouseDown(p, VSTGUI::kLButton);
        frame()->platformOnMouseUp(p, VSTGUI::kLButton);
        return r;
    }
    VSTGUI::SharedPointer<VSTGUI::CBitmap> render() {
        auto* platform = dynamic_cast<VSTGUI::OffscreenPlatformFrame*>(frame()->getPlatformFrame());
        return platform ? platform->render(1.0) : nullptr;
    }

    Steinberg::IPtr<VSTGUI::VST3Editor> editor;
    bool opened = false;
};

}  // namespace morvaskelde::vudozizudiru::test_support
