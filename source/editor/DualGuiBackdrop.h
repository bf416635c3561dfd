#pragma once

// The skin behind the dashboard's controls: a fill in the theme's base colour, the skin's shell
// bitmap stretched over the view, and a faint layout artwork on top. The three are kept as one
// picture at the device pixels they are shown at (a CLayerCache), so that redrawing a part of the
// window lays those pixels on rather than scaling both bitmaps again; a new theme, size or zoom
// paints it anew.

#include "editor/ThemeAware.h"
#include "ui/cview.h"

namespace morvaskelde::vudozizudiru {

// Draws the whole bitmap stretched to exactly cover `rect` at `alpha`, inside a saved and
// restored drawing state. Nothing without a bitmap, with alpha 0 or less, with a bitmap of no
// size or with an empty rectangle.
void drawBitmapWithAlpha(VSTGUI::CDrawContext* context, VSTGUI::CBitmap* bitmap, const VSTGUI::CRect& rect,
                         float alpha);

class DualGuiBackdrop : public VSTGUI::CView, public gui::ThemeAware {
public:
    // Opacity of the layout artwork over the shell.
    static constexpr float kArtworkAlphaLight = 0.04f;
    static constexpr float kArtworkAlphaDark = 0.1f;

    explicit DualGuiBackdrop(const VSTGUI::CRect& size);

    void draw(VSTGUI::CDrawContext* context) override;
    // Its fill covers its rectangle while the base colour is opaque.
    bool hidesArea(const VSTGUI::CRect& area) const override;
    // Takes the skin's shell ("Dual11Shell" or "Dual04Shell") and "V25LayoutArtwork" from the
    // description (none without one) and redraws.
    void applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription* description) override;

    VSTGUI::CBitmap* getShellBitmap() const { return shell; }
    VSTGUI::CBitmap* getArtworkBitmap() const { return artwork; }
    // How often the kept picture was painted (for tests).
    uint64_t pictureRepaints() const { return picture.repaints(); }

private:
    void paint(VSTGUI::CDrawContext& context);

    VSTGUI::SharedPointer<VSTGUI::CBitmap> shell;
    VSTGUI::SharedPointer<VSTGUI::CBitmap> artwork;
    VSTGUI::CLayerCache picture;
};

}  // namespace morvaskelde::vudozizudiru
