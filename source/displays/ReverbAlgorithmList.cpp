/*
 * A popup that lists the reverb algorithms of slot A (sixteen names) or slot B (six names) and
 * reports the one picked. The constructor works out the columns and the row height, and places the
 * list's box next to `anchor` inside `bounds`; the box is kept in frame coordinates. `draw`,
 * `itemAt` and `itemRect` all share that box and its column-major layout. Mouse moves and arrow
 * keys change `hover` and redraw, while a click, Return, Enter or Escape go through `choose`,
 * which passes the callback an item index or -1.
 */
#include "displays/ReverbAlgorithmList.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {

// Indexed by item number; `reverbAlgorithmName` gives null for any index outside these arrays.
constexpr std::array<const char*, 16> kNamesA = {
    "Warm Hall",     "Deep Hall",  "Warm Plate", "Bright Plate", "Chamber", "Room",     "Grand Hall", "Cathedral",
    "Ambient Space", "Tail Bloom", "Cloud",      "Dense",        "Air",     "Resonant", "Backwall",   "Orbital Void",
};
constexpr std::array<const char*, 6> kNamesB = {"Atmospheric", "Ambient", "Long", "Space", "Hall", "Plate"};

constexpr double kMaxColumnWidth = 372.0;
constexpr double kMaxRowHeight = 37.5;
constexpr double kMinRowHeight = 22.0;
constexpr double kHeaderHeight = 45.0;  // title band above the items
constexpr double kChrome = 51.0;        // header plus the bottom margin
constexpr double kMargin = 4.0;         // kept free at the frame's edges
constexpr double kGap = 6.0;            // between the algorithm box and the popup

}  // namespace

const char* reverbAlgorithmName(bool isB, int item) {
    if (isB)
        return item >= 0 && item < static_cast<int>(kNamesB.size()) ? kNamesB[static_cast<std::size_t>(item)] : nullptr;
    return item >= 0 && item < static_cast<int>(kNamesA.size()) ? kNamesA[static_cast<std::size_t>(item)] : nullptr;
}

int reverbAlgorithmCount(bool isB) {
    return isB ? static_cast<int>(kNamesB.size()) : static_cast<int>(kNamesA.size());
}

ReverbAlgorithmList::ReverbAlgorithmList(const CRect& size, const CRect& anchor, const CRect& bounds, bool isB,
                                         int current, Callback callback)
    : CView(size),
      reverbB(isB),
      current(current),
      hover(current),
      callback(std::move(callback)),
      itemCount(reverbAlgorithmCount(isB)) {
    setTransparency(true);
    setMouseEnabled(true);
    setWantsFocus(true);

    // For example, bounds 800 wide give 792 available, so list A gets two columns of 372 (396
    // capped) and rows = (16 + 1) / 2 = 8. List B always keeps one column.
    const double available = std::max(bounds.getWidth() - 8.0, 240.0);
    if (!isB && available >= 744.0) {
        columns = 2;
        columnWidth = std::min(available / 2.0, kMaxColumnWidth);
    } else {
        columns = 1;
        columnWidth = std::min(available, kMaxColumnWidth);
    }
    rows = (itemCount + columns - 1) / columns;

    const double below = (bounds.bottom - kMargin) - (anchor.bottom + kGap);
    const double above = (anchor.top - kGap) - (bounds.top + kMargin);
    // Opens below when the list fits there at full row height, or when the space above is not
    // larger. A tie therefore also opens below.
    const bool opensBelow = below >= rows * kMaxRowHeight + kChrome || !(above > below);
    const double space = opensBelow ? below : above;
    // Rows shrink to fit the chosen side but never below 22, so the box can still overrun that
    // space. The clamps on top that follow then pull it back inside the bounds.
    rowHeight = std::clamp((space - kChrome) / rows, kMinRowHeight, kMaxRowHeight);
    const double height = rows * rowHeight + kChrome;
    const double width = columns * columnWidth;

    double top = opensBelow ? anchor.bottom + kGap : anchor.top - kGap - height;
    // The top limit wins when both cannot hold.
    top = std::min(top, bounds.bottom - kMargin - height);
    top = std::max(top, bounds.top + kMargin);
    double left = anchor.left;
    // Like top: first keep the right edge inside the margin, then let the left margin win.
    left = std::min(left, bounds.right - kMargin - width);
    left = std::max(left, bounds.left + kMargin);
    box = CRect(left, top, left + width, top + height);
}

ReverbAlgorithmList::~ReverbAlgorithmList() {
    callback = nullptr;
}

// Mouse points arrive in the parent's coordinates, and the box is in frame coordinates.
CPoint ReverbAlgorithmList::toFrame(const CPoint& where) const {
    CPoint p = where;
    if (CView* parent = getParentView())
        parent->localToFrame(p);
    return p;
}

int ReverbAlgorithmList::itemAt(const CPoint& p) const {
    if (p.x < box.left || p.x >= box.right || p.y < box.top + kHeaderHeight || p.y >= box.bottom)
        return -1;
    // A point on the box's last pixel could round up past the last column or row, so both are
    // capped.
    const int column = std::min(static_cast<int>(std::floor((p.x - box.left) / columnWidth)), columns - 1);
    const int row = std::min(static_cast<int>(std::floor((p.y - box.top - kHeaderHeight) / rowHeight)), rows - 1);
    // Column-major: with 8 rows, column 1 row 2 is item 10. In the last column, cells beyond
    // itemCount give -1.
    const int item = column * rows + row;
    return item < itemCount ? item : -1;
}

CRect ReverbAlgorithmList::itemRect(int item) const {
    // The inverse of itemAt's mapping, inset 7.5 on each side so highlights stay off the box's
    // edge.
    const int column = item / rows, row = item % rows;
    return CRect(box.left + column * columnWidth + 7.5, box.top + kHeaderHeight + row * rowHeight,
                 box.left + (column + 1) * columnWidth - 7.5, box.top + kHeaderHeight + (row + 1) * rowHeight);
}

void ReverbAlgorithmList::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    // The box is kept in frame coordinates; the view covers the frame from its own origin.
    CPoint origin(0, 0);
    if (CView* parent = getParentView())
        parent->localToFrame(origin);
    CDrawContext::Transform toFrame(*context, CGraphicsTransform().translate(-origin.x, -origin.y));
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    const CColor accent = reverbB ? CColor(255, 163, 87, 255) : CColor(64, 226, 246, 255);

    // Three nested fills, each at alpha 9, build up towards the box. The band nearest the box is
    // covered three times.
    for (double grow : {6.0, 4.0, 2.0}) {
        CRect glow = box;
        glow.extend(grow, grow);
        context->setFillColor(withAlpha(accent, 9));
        context->drawRect(glow, kDrawFilled);
    }
    context->setFillColor(popupBackground(palette()));
    context->setFrameColor(withAlpha(accent, 170));
    context->setLineWidth(1.0);
    context->drawRect(box, kDrawFilledAndStroked);

    context->setFont(kNormalFont, 15);
    context->setFontColor(paletteColor(4));
    context->drawString(reverbB ? "REVERB B / ALGORITHM" : "REVERB A / ALGORITHM",
                        CRect(box.left + 18, box.top + 6, box.right - 18, box.top + 39), kLeftText);
    for (int i = 0; i < itemCount; ++i) {
        const CRect r = itemRect(i);
        // The hover highlight replaces the current item's fainter one when both fall on the same
        // row.
        if (i == hover) {
            context->setFillColor(withAlpha(accent, 56));
            context->drawRect(r, kDrawFilled);
        } else if (i == current) {
            context->setFillColor(withAlpha(accent, 25));
            context->drawRect(r, kDrawFilled);
        }
        // Item 2 as current reads ">  03   Warm Plate". Numbers are padded to two digits.
        const std::string text = std::string(i == current ? ">" : " ") + "  " + (i + 1 < 10 ? "0" : "") +
                                 std::to_string(i + 1) + "   " + reverbAlgorithmName(reverbB, i);
        context->drawString(text.c_str(), r, kLeftText);
    }
    setDirty(false);
}

void ReverbAlgorithmList::choose(int item) {
    // The callback may remove this view; keep it alive until the call returns.
    SharedPointer<CView> guard(this);
    // The callback is copied, so the call can proceed even if it resets this view's callback.
    Callback call = callback;
    if (call)
        call(item);
}

CMouseEventResult ReverbAlgorithmList::onMouseDown(CPoint& where, const CButtonState& buttons) {
    // The whole button state must equal kLButton, so any other button alone or with it is not
    // handled.
    if (buttons.getButtonState() != kLButton)
        return kMouseEventNotHandled;
    // A click outside the items chooses -1, the same as Escape.
    choose(itemAt(toFrame(where)));
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

CMouseEventResult ReverbAlgorithmList::onMouseMoved(CPoint& where, const CButtonState& buttons) {
    const int item = itemAt(toFrame(where));
    if (item != hover) {
        hover = item;
        invalid();
    }
    return kMouseEventHandled;
}

void ReverbAlgorithmList::onKeyboardEvent(KeyboardEvent& event) {
    if (event.type != EventType::KeyDown)
        return;
    switch (event.virt) {
        case VirtualKey::Escape:
            event.consumed = true;
            choose(-1);
            return;
        case VirtualKey::Return:
        case VirtualKey::Enter:
            event.consumed = true;
            // With nothing hovered, Return or Enter confirms the current item.
            choose(hover >= 0 ? hover : current);
            return;
        case VirtualKey::Up:
            // From no hovered item, or from the first, Up wraps to the last item.
            hover = hover < 1 ? itemCount - 1 : hover - 1;
            break;
        case VirtualKey::Down:
            // From no hovered item the first item; from the last item the first again.
            hover = hover < 0 ? 0 : (hover + 1) % itemCount;
            break;
        default:
            return;
    }
    event.consumed = true;
    invalid();
}

}  // namespace morvaskelde::vudozizudiru
