#pragma once

// Small line icons of the workspace modules, drawn from a built-in table of vector icons in a
// 24 x 24 design grid.

#include "editor/ThemeAware.h"
#include "ui/cview.h"

#include <span>
#include <string>

namespace morvaskelde::vudozizudiru {

struct ModuleIconPrimitive {
    enum Kind { Line, Circle };
    Kind kind;
    // A line from (a, b) to (c, d); a circle with centre (a, b) and radius c (d unused).
    float a, b, c, d;
};

struct ModuleIcon {
    const char* name;
    std::span<const ModuleIconPrimitive> primitives;
};

inline constexpr double kModuleIconGrid = 24;

// The 24 icons, in table order.
std::span<const ModuleIcon> moduleIconTable();
// The icon whose name equals `name` exactly, or null.
const ModuleIcon* findModuleIcon(const std::string& name);

class ModuleIconView : public VSTGUI::CView, public gui::ThemeAware {
public:
    // The icon is chosen once, by exact name; a name outside the table draws nothing.
    ModuleIconView(const VSTGUI::CRect& size, const std::string& iconName);

    const ModuleIcon* getIcon() const { return icon; }
    // The square the design grid fills: side min(width, height), centred in the view.
    VSTGUI::CRect gridRect() const;

    // The primitives in palette colour 5, anti-aliased, line width side / 15.
    void draw(VSTGUI::CDrawContext* context) override;

private:
    const ModuleIcon* icon;
};

}  // namespace morvaskelde::vudozizudiru
