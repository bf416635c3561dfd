#pragma once

// What a display's timer tick changed on the screen: a few rectangles of the view, in its own
// coordinates (origin at its top-left), that the view then invalidates. A display compares what
// it would draw now with what it showed last and adds only the parts that differ, so that a
// display whose telemetry waits invalidates nothing and a live one no more than its live parts.

#include <array>
#include <cmath>

#include "ui/cview.h"

namespace morvaskelde::vudozizudiru::gui {

// A position (in view units) as a display compares it: rounded to 1/1024 of a unit. Positions
// that round alike give the same pixels within a unit of colour at any zoom up to 4, so a value
// that creeps towards its rest (a meter's decay) stops invalidating once it rounds to it.
inline double shownSpot(double position) noexcept {
    return std::nearbyint(position * 1024.0) / 1024.0;
}

class ViewDamage {
public:
    static constexpr int kCapacity = 16;

    // An empty rectangle adds nothing; once full, the last rectangle grows to cover the new one.
    void add(const VSTGUI::CRect& rect) {
        if (rect.isEmpty())
            return;
        if (count < kCapacity)
            rects[static_cast<std::size_t>(count++)] = rect;
        else
            rects[kCapacity - 1].unite(rect);
    }

    // Invalidates each rectangle, within the view, in the view's parent's coordinates.
    void invalidate(VSTGUI::CView& view) const {
        const VSTGUI::CRect& place = view.getViewSize();
        for (int i = 0; i < count; ++i) {
            VSTGUI::CRect r = rects[static_cast<std::size_t>(i)];
            r.offset(place.left, place.top);
            r.bound(place);
            if (!r.isEmpty())
                view.invalidRect(r);
        }
    }

private:
    std::array<VSTGUI::CRect, kCapacity> rects{};
    int count = 0;
};

}  // namespace morvaskelde::vudozizudiru::gui
