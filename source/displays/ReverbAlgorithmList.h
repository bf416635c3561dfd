#pragma once

// The popup through which the reverb space view chooses the algorithm of reverb A (16 items) or
// reverb B (6 items). It covers the editor's whole frame, so that a click anywhere ends it, and
// draws a themed box near the algorithm box that was clicked. It edits nothing itself: it reports
// the chosen item, or -1 for none, through its callback. Private to the displays (the reverb
// space view makes it); it has its own header so that it can be tested on its own.

#include <cstdint>
#include <functional>

#include "editor/ThemeAware.h"
#include "ui/cview.h"

namespace morvaskelde::vudozizudiru {

// The algorithm names; item i stands for the plain parameter value i + 1. Null outside the list.
const char* reverbAlgorithmName(bool isB, int item);
int reverbAlgorithmCount(bool isB);

class ReverbAlgorithmList : public VSTGUI::CView, public gui::ThemeAware {
public:
    using Callback = std::function<void(int item)>;

    // `size` is the frame's whole area; `anchor` the clicked algorithm box and `bounds` the
    // frame's area, both in frame coordinates. `current` is the item of the parameter's value
    // (-1 when outside the list).
    ReverbAlgorithmList(const VSTGUI::CRect& size, const VSTGUI::CRect& anchor, const VSTGUI::CRect& bounds, bool isB,
                        int current, Callback callback);
    ~ReverbAlgorithmList() override;

    // Forgets the callback: nothing is reported any more (its owner is going away).
    void clearCallback() { callback = nullptr; }

    // The item at a point in frame coordinates, or -1.
    int itemAt(const VSTGUI::CPoint& where) const;
    // Item i's rectangle, in frame coordinates.
    VSTGUI::CRect itemRect(int item) const;

    bool isB() const { return reverbB; }
    int getCurrent() const { return current; }
    int getHover() const { return hover; }
    const VSTGUI::CRect& getBox() const { return box; }
    int getItemCount() const { return itemCount; }
    int getColumns() const { return columns; }
    int getRows() const { return rows; }
    double getColumnWidth() const { return columnWidth; }
    double getRowHeight() const { return rowHeight; }

    void draw(VSTGUI::CDrawContext* context) override;
    VSTGUI::CMouseEventResult onMouseDown(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    VSTGUI::CMouseEventResult onMouseMoved(VSTGUI::CPoint& where, const VSTGUI::CButtonState& buttons) override;
    void onKeyboardEvent(VSTGUI::KeyboardEvent& event) override;
    bool wantsFocus() const override { return true; }

private:
    void choose(int item);
    // A point given to the view (its parent's coordinates) in frame coordinates.
    VSTGUI::CPoint toFrame(const VSTGUI::CPoint& where) const;

    bool reverbB;
    int current;
    int hover;
    VSTGUI::CRect box;
    Callback callback;
    int itemCount;
    int columns = 1;
    int rows = 1;
    double columnWidth = 372.0;
    double rowHeight = 37.5;
};

}  // namespace morvaskelde::vudozizudiru
