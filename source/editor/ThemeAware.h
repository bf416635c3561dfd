#pragma once

// The mix-in of every view that draws with the theme's palette, and the guard that views draw in.

#include "editor/ThemePalette.h"
#include "ui/drawing.h"

namespace VSTGUI {
class IUIDescription;
}

namespace morvaskelde::vudozizudiru {

namespace gui {

// A view that draws with a ThemePalette. It starts with the dark palette; the dual theme hands
// it the current palette (and the UI description, for views that fetch bitmaps, gradients or
// fonts by theme) whenever the editor verifies it or the skin changes. Views that fetch
// resources override applyTheme and call this base.
class ThemeAware {
public:
    ThemeAware() = default;
    ThemeAware(const ThemeAware&) = default;
    ThemeAware& operator=(const ThemeAware&) = default;
    virtual ~ThemeAware() = default;

    virtual void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description);

    const ThemePalette& palette() const { return activePalette; }
    // Palette colour `index` of the current palette.
    VSTGUI::CColor paletteColor(int index) const { return activePalette.color(index); }
    // A design colour of the UI description mapped onto the current palette (mapDesignColor).
    VSTGUI::CColor mapColor(const VSTGUI::CColor& color) const { return mapDesignColor(activePalette, color); }

protected:
    ThemePalette activePalette = themePalette(kDarkThemeId);
};

}  // namespace gui

// Saves the drawing state (colours, line, font, alpha, draw mode, clip) for the life of the
// guard and restores it at the end; a null context is ignored.
class DrawStateGuard {
public:
    explicit DrawStateGuard(VSTGUI::CDrawContext* context) : context(context) {
        if (context)
            context->saveGlobalState();
    }
    ~DrawStateGuard() {
        if (context)
            context->restoreGlobalState();
    }
    DrawStateGuard(const DrawStateGuard&) = delete;
    DrawStateGuard& operator=(const DrawStateGuard&) = delete;

private:
    VSTGUI::CDrawContext* context;
};

}  // namespace morvaskelde::vudozizudiru
