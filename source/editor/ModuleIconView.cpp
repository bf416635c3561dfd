/*
 * Holds the module icons as compile-time lists of lines and circles in a 24-unit design grid,
 * names them in kIcons and finds one by exact name. ModuleIconView looks up its icon once when
 * built. On each draw it scales the grid into the largest centred square of the view and strokes
 * every primitive in palette colour 5, with round caps and joins and a line width that grows with
 * the square.
 */
#include "editor/ModuleIconView.h"

#include <algorithm>

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

namespace {

// Short builders that keep the tables readable: L fills all four coordinates, while C leaves d at
// 0 since a circle uses only a, b and c.
constexpr ModuleIconPrimitive L(float x1, float y1, float x2, float y2) {
    return {ModuleIconPrimitive::Line, x1, y1, x2, y2};
}
constexpr ModuleIconPrimitive C(float x, float y, float r) {
    return {ModuleIconPrimitive::Circle, x, y, r, 0};
}

// The icons in the 24 x 24 design grid: lines x1, y1 - x2, y2 and circles centre x, y, radius r.
constexpr ModuleIconPrimitive kInput[] = {
    L(8, 4, 8, 12),   L(8, 12, 10, 14),  L(10, 14, 14, 14), L(14, 14, 16, 12), L(16, 12, 16, 4),
    L(16, 4, 14, 2),  L(14, 2, 10, 2),   L(10, 2, 8, 4),    L(5, 10, 5, 13),   L(5, 13, 8, 17),
    L(8, 17, 16, 17), L(16, 17, 19, 13), L(19, 13, 19, 10), L(12, 17, 12, 22), L(8, 22, 16, 22),
};
// Coordinates run from the grid's top-left corner with y growing downward, so L(3, 21, 21, 21) is
// a base line near the bottom.
constexpr ModuleIconPrimitive kEqMid[] = {
    L(3, 18, 6, 17), L(6, 17, 9, 6), L(9, 6, 12, 5), L(12, 5, 15, 17), L(15, 17, 21, 18), L(3, 21, 21, 21),
};
constexpr ModuleIconPrimitive kEqSide[] = {
    L(3, 17, 7, 5), L(7, 5, 10, 17), L(10, 17, 14, 17), L(14, 17, 17, 5), L(17, 5, 21, 17), L(3, 21, 21, 21),
};
constexpr ModuleIconPrimitive kTune[] = {
    L(3, 19, 21, 19), L(3, 12, 21, 12), L(3, 5, 21, 5),   L(4, 17, 7, 13),  L(7, 13, 10, 14),
    L(10, 14, 13, 9), L(13, 9, 16, 8),  L(16, 8, 19, 10), L(19, 10, 21, 7),
};
constexpr ModuleIconPrimitive kLayers[] = {
    L(3, 7, 12, 3),   L(12, 3, 21, 7),   L(21, 7, 12, 11), L(12, 11, 3, 7),
    L(3, 12, 12, 16), L(12, 16, 21, 12), L(3, 17, 12, 21), L(12, 21, 21, 17),
};
constexpr ModuleIconPrimitive kMicro[] = {
    L(3, 8, 6, 4),   L(6, 4, 9, 8),   L(9, 8, 12, 4),   L(12, 4, 15, 8),   L(15, 8, 18, 4),   L(18, 4, 21, 8),
    L(3, 17, 6, 13), L(6, 13, 9, 17), L(9, 17, 12, 13), L(12, 13, 15, 17), L(15, 17, 18, 13), L(18, 13, 21, 17),
};
constexpr ModuleIconPrimitive kClone[] = {
    L(3, 3, 15, 3), L(15, 3, 15, 15), L(15, 15, 3, 15), L(3, 15, 3, 3),
    L(9, 9, 21, 9), L(21, 9, 21, 21), L(21, 21, 9, 21), L(9, 21, 9, 9),
};
// This icon mixes both kinds: C(11, 12, 2) is a circle of radius 2 units, and each C(..., 1) is a
// dot of radius 1.
constexpr ModuleIconPrimitive kScatter[] = {
    L(5, 5, 9, 8), L(15, 4, 14, 9), L(17, 17, 21, 20), L(4, 19, 8, 16), C(11, 12, 2),
    C(5, 4, 1),    C(17, 4, 1),     C(20, 13, 1),      C(5, 20, 1),     C(19, 20, 1),
};
constexpr ModuleIconPrimitive kWhisper[] = {
    L(3, 9, 6, 9),    L(6, 9, 7, 6),    L(7, 6, 9, 16),   L(9, 16, 11, 4), L(11, 4, 13, 20),
    L(13, 20, 15, 8), L(15, 8, 17, 13), L(17, 13, 19, 9), L(19, 9, 21, 9),
};
constexpr ModuleIconPrimitive kSpatial[] = {
    L(12, 2, 21, 7), L(21, 7, 21, 17), L(21, 17, 12, 22), L(12, 22, 3, 17),  L(3, 17, 3, 7),
    L(3, 7, 12, 2),  L(3, 7, 12, 12),  L(12, 12, 21, 7),  L(12, 12, 12, 22),
};
constexpr ModuleIconPrimitive kVoiceEq[] = {
    L(3, 17, 7, 17),   L(7, 17, 11, 6), L(11, 6, 14, 6), L(14, 6, 18, 17),
    L(18, 17, 21, 17), L(7, 3, 7, 7),   L(18, 3, 18, 7),
};
constexpr ModuleIconPrimitive kMotion[] = {
    L(3, 13, 6, 6),    L(6, 6, 10, 4),    L(10, 4, 15, 5),   L(15, 5, 19, 10),  L(19, 10, 20, 15),
    L(20, 15, 17, 19), L(17, 19, 12, 21), L(15, 17, 12, 21), L(12, 21, 17, 22),
};
constexpr ModuleIconPrimitive kPan[] = {
    L(2, 12, 22, 12), L(6, 8, 2, 12), L(2, 12, 6, 16), L(18, 8, 22, 12), L(22, 12, 18, 16), L(12, 4, 12, 20),
};
constexpr ModuleIconPrimitive kAlign[] = {
    L(3, 6, 7, 6),    L(7, 6, 10, 3),    L(10, 3, 13, 9),   L(13, 9, 16, 6),   L(16, 6, 21, 6),   L(3, 18, 7, 18),
    L(7, 18, 10, 15), L(10, 15, 13, 21), L(13, 21, 16, 18), L(16, 18, 21, 18), L(12, 11, 12, 13),
};
constexpr ModuleIconPrimitive kAmbience[] = {
    L(4, 9, 7, 6),    L(7, 6, 12, 4),    L(12, 4, 17, 6),   L(17, 6, 20, 9), L(4, 15, 7, 18),
    L(7, 18, 12, 20), L(12, 20, 17, 18), L(17, 18, 20, 15), C(12, 12, 2),
};
// Coordinates are floats, so half-unit points such as 7.5 and 10.5 are allowed.
constexpr ModuleIconPrimitive kReverbA[] = {
    L(3, 4, 21, 4),       L(21, 4, 21, 20), L(21, 20, 3, 20),  L(3, 20, 3, 4),   L(6, 17, 9, 7),    L(9, 7, 12, 17),
    L(7.5, 13, 10.5, 13), L(15, 8, 17, 11), L(17, 11, 15, 14), L(18, 6, 20, 11), L(20, 11, 18, 16),
};
constexpr ModuleIconPrimitive kReverbB[] = {
    L(3, 4, 21, 4),   L(21, 4, 21, 20),  L(21, 20, 3, 20),  L(3, 20, 3, 4),    L(7, 7, 7, 17),
    L(7, 17, 11, 17), L(11, 17, 13, 15), L(13, 15, 11, 12), L(11, 12, 13, 9),  L(13, 9, 11, 7),
    L(11, 7, 7, 7),   L(7, 12, 11, 12),  L(16, 8, 19, 12),  L(19, 12, 16, 16),
};
constexpr ModuleIconPrimitive kReverb[] = {
    L(3, 5, 21, 5),  L(21, 5, 21, 19), L(21, 19, 3, 19),  L(3, 19, 3, 5),   L(6, 8, 9, 11),
    L(9, 11, 6, 14), L(11, 7, 15, 12), L(15, 12, 11, 17), L(16, 7, 20, 12), L(20, 12, 16, 17),
};
constexpr ModuleIconPrimitive kTone[] = {
    L(3, 18, 7, 18), L(7, 18, 11, 6), L(11, 6, 15, 6), L(15, 6, 21, 17), L(3, 22, 21, 22),
};
constexpr ModuleIconPrimitive kReflection[] = {
    L(3, 20, 21, 20),  L(5, 18, 5, 5),    L(8, 18, 8, 8),    L(11, 18, 11, 11),
    L(14, 18, 14, 13), L(17, 18, 17, 15), L(20, 18, 20, 17),
};
constexpr ModuleIconPrimitive kDynamics[] = {
    L(3, 3, 3, 21), L(3, 21, 21, 21), L(4, 19, 12, 11), L(12, 11, 21, 8), L(17, 3, 17, 6),
};
constexpr ModuleIconPrimitive kDuck[] = {
    L(3, 5, 7, 5),   L(7, 5, 10, 18),  L(10, 18, 14, 18), L(14, 18, 17, 5),
    L(17, 5, 21, 5), L(12, 2, 12, 10), L(9, 7, 12, 10),   L(12, 10, 15, 7),
};
constexpr ModuleIconPrimitive kOutput[] = {
    L(3, 7, 7, 7),  L(7, 7, 13, 3),   L(13, 3, 13, 21),  L(13, 21, 7, 17), L(7, 17, 3, 17),
    L(3, 17, 3, 7), L(16, 8, 19, 12), L(19, 12, 16, 16), L(19, 5, 22, 12), L(22, 12, 19, 19),
};
constexpr ModuleIconPrimitive kSystem[] = {
    L(2, 5, 22, 5), L(2, 12, 22, 12), L(2, 19, 22, 19), C(7, 5, 2), C(16, 12, 2), C(10, 19, 2),
};

// The order here is the order moduleIconTable returns. Each span takes its size from its array, so
// icons can change length with no count to update.
constexpr ModuleIcon kIcons[] = {
    {"input", kInput},       {"eq-mid", kEqMid},    {"eq-side", kEqSide},    {"tune", kTune},
    {"layers", kLayers},     {"micro", kMicro},     {"clone", kClone},       {"scatter", kScatter},
    {"whisper", kWhisper},   {"spatial", kSpatial}, {"voice-eq", kVoiceEq},  {"motion", kMotion},
    {"pan", kPan},           {"align", kAlign},     {"ambience", kAmbience}, {"reverb-a", kReverbA},
    {"reverb-b", kReverbB},  {"reverb", kReverb},   {"tone", kTone},         {"reflection", kReflection},
    {"dynamics", kDynamics}, {"duck", kDuck},       {"output", kOutput},     {"system", kSystem},
};

}  // namespace

// The span views the static table, so it stays valid for the program's whole run.
std::span<const ModuleIcon> moduleIconTable() {
    return kIcons;
}

const ModuleIcon* findModuleIcon(const std::string& name) {
    // A linear, case-sensitive scan over the 24 entries that returns the first match; an unknown
    // name ends the scan with null.
    for (const ModuleIcon& icon : kIcons)
        if (name == icon.name)
            return &icon;
    return nullptr;
}

// The icon pointer is fixed here. The view is transparent and takes no mouse events, so the
// background behind it shows through.
ModuleIconView::ModuleIconView(const CRect& size, const std::string& iconName)
    : CView(size), icon(findModuleIcon(iconName)) {
    setTransparency(true);
    setMouseEnabled(false);
}

// Example: a view 40 x 30 at the origin gives side 30, centre (20, 15) and the square (5, 0, 35,
// 30). The max with 0 keeps the side from going negative.
CRect ModuleIconView::gridRect() const {
    const CRect& r = getViewSize();
    const CCoord m = std::max<CCoord>(0, std::min(r.getWidth(), r.getHeight()));
    const CPoint c = r.getCenter();
    return CRect(c.x - m / 2, c.y - m / 2, c.x + m / 2, c.y + m / 2);
}

// With no icon nothing is drawn. A side of 30 gives a unit of 1.25 and a line width of 2; a side
// of 48 gives a unit of 2 and a width of 3.2.
void ModuleIconView::draw(CDrawContext* context) {
    if (!icon)
        return;
    DrawStateGuard guard(context);
    const CRect grid = gridRect();
    const CCoord unit = grid.getWidth() / kModuleIconGrid;
    context->setDrawMode(kAntiAliasing | kNonIntegralMode);
    context->setFrameColor(paletteColor(5));
    context->setLineWidth(grid.getWidth() / 15);
    context->setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
    // Maps a design point to the view by scaling x and y by unit and offsetting them from the
    // square's top-left corner.
    auto at = [&](float x, float y) { return CPoint(grid.left + x * unit, grid.top + y * unit); };
    for (const ModuleIconPrimitive& p : icon->primitives) {
        if (p.kind == ModuleIconPrimitive::Line) {
            context->drawLine(at(p.a, p.b), at(p.c, p.d));
        } else {
            // A circle is drawn as an ellipse in a square bounding box. At side 30, C(11, 12, 2)
            // is centred at (13.75, 15) from the square's corner with radius 2.5.
            const CPoint centre = at(p.a, p.b);
            const CCoord radius = p.c * unit;
            context->drawEllipse(CRect(centre.x - radius, centre.y - radius, centre.x + radius, centre.y + radius));
        }
    }
    // Marks the view as drawn, so the pass does not leave a pending redraw.
    setDirty(false);
}

}  // namespace morvaskelde::vudozizudiru
