#pragma once

// Pieces of the display tests that look at what a view redraws after its timer ticks: a parent
// container that records the rectangles its children invalidate (as a window collects them), and
// a picture kept as a window keeps it, drawn again only where the view invalidated, to compare
// with a picture drawn whole.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/cview.h"
#include "ui/offscreen.h"

namespace morvaskelde::vudozizudiru::test_support {

// A container without a frame that records what its children invalidate, in its own child
// coordinates. It is attached when made, so that the views added to it are attached too.
class InvalidationRecorder : public VSTGUI::CViewContainer {
public:
    explicit InvalidationRecorder(const VSTGUI::CRect& size) : CViewContainer(size) {
        CViewContainer::attached(nullptr);
    }

    void invalidateChildRect(const VSTGUI::CRect& rect) override { rects.push_back(rect); }
    // The rectangles recorded since the last call.
    std::vector<VSTGUI::CRect> take() {
        std::vector<VSTGUI::CRect> out;
        out.swap(rects);
        return out;
    }

    std::vector<VSTGUI::CRect> rects;
};

// The container's picture at a zoom, kept between draws as a window keeps its pixels: each
// `redraw` draws only the given rectangles (widened to whole device pixels, as a window's invalid
// region is; one that lies within another is drawn once), everything of the container that lies
// in them.
class KeptPicture {
public:
    KeptPicture(VSTGUI::CViewContainer& container, double zoom) : container(container), zoom(zoom) {
        context = VSTGUI::COffscreenContext::create(
            VSTGUI::CPoint(container.getViewSize().right, container.getViewSize().bottom), zoom);
        redraw({container.getViewSize()});
    }
    void redraw(const std::vector<VSTGUI::CRect>& rects) {
        std::vector<VSTGUI::CRect> region;
        for (const VSTGUI::CRect& r : rects) {
            const auto within = [&](const VSTGUI::CRect& o) {
                return r.left >= o.left && r.top >= o.top && r.right <= o.right && r.bottom <= o.bottom;
            };
            if (std::none_of(region.begin(), region.end(), within))
                region.push_back(r);
        }
        for (VSTGUI::CRect r : region) {
            r = VSTGUI::CRect(std::floor(r.left * zoom) / zoom, std::floor(r.top * zoom) / zoom,
                              std::ceil(r.right * zoom) / zoom, std::ceil(r.bottom * zoom) / zoom);
            container.drawRect(context, r);
        }
    }
    VSTGUI::SharedPointer<VSTGUI::CBitmap> bitmap() const { return VSTGUI::shared(context->getBitmap()); }
    // The same container drawn whole, now.
    VSTGUI::SharedPointer<VSTGUI::CBitmap> whole() const {
        KeptPicture fresh(container, zoom);
        return fresh.bitmap();
    }

private:
    VSTGUI::CViewContainer& container;
    double zoom;
    VSTGUI::SharedPointer<VSTGUI::COffscreenContext> context;
};

// Expects the kept picture to show what a whole draw shows now (no pixel off by more than 1).
inline void expectWholeShown(const KeptPicture& picture, const char* when) {
    SCOPED_TRACE(when);
    const VSTGUI::PixelDifference d = VSTGUI::comparePixels(picture.bitmap(), picture.whole());
    EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ";
}

// The same, once the rectangles `pending` (invalidated since the picture was last drawn) are
// drawn again, as a window draws them when it next paints; `pending` is then emptied.
inline void expectWholeShown(KeptPicture& picture, std::vector<VSTGUI::CRect>& pending, const char* when) {
    picture.redraw(pending);
    pending.clear();
    expectWholeShown(picture, when);
}

// Whether every rectangle lies within one of the regions (all in the same coordinates).
inline bool allWithin(const std::vector<VSTGUI::CRect>& rects, const std::vector<VSTGUI::CRect>& regions) {
    for (const VSTGUI::CRect& r : rects) {
        bool inside = false;
        for (const VSTGUI::CRect& region : regions)
            inside = inside || (r.left >= region.left && r.top >= region.top && r.right <= region.right &&
                                r.bottom <= region.bottom);
        if (!inside)
            return false;
    }
    return true;
}

}  // namespace morvaskelde::vudozizudiru::test_support
