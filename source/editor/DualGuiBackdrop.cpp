/*
 * Paints the dashboard backdrop in a theme-dependent way: a base-colour fill, the shell bitmap,
 * then the layout artwork at an alpha that depends on the theme. The three are painted through a
 * CLayerCache. applyTheme clears that cached picture only when a bitmap, the base colour or the
 * light flag has changed.
 */
#include "editor/DualGuiBackdrop.h"

#include "ui/uidescription.h"

namespace morvaskelde::vudozizudiru {

using namespace VSTGUI;

void drawBitmapWithAlpha(CDrawContext* context, CBitmap* bitmap, const CRect& rect, float alpha) {
    // The negated alpha check also skips NaN.
    if (!context || !bitmap || !(alpha > 0) || rect.isEmpty())
        return;
    const CCoord w = bitmap->getWidth(), h = bitmap->getHeight();
    if (!(w > 0) || !(h > 0))
        return;
    DrawStateGuard guard(context);
    context->drawBitmapScaled(bitmap, CRect(0, 0, w, h), rect, alpha);
}

DualGuiBackdrop::DualGuiBackdrop(const CRect& size) : CView(size) {
    setTransparency(false);
    setMouseEnabled(false);
}

void DualGuiBackdrop::applyTheme(const ThemePalette& palette, const IUIDescription* description) {
    // The base colour and light flag are read before the base class takes the new palette, so the
    // comparison below can see a change.
    const CColor base = paletteColor(0);
    const bool light = this->palette().isLight();
    const SharedPointer<CBitmap> oldShell = shell, oldArtwork = artwork;
    gui::ThemeAware::applyTheme(palette, description);
    shell = description ? description->getBitmap(palette.isLight() ? "Dual04Shell" : "Dual11Shell") : nullptr;
    artwork = description ? description->getBitmap("V25LayoutArtwork") : nullptr;
    // What the picture shows comes from these alone (the kept pixels compare size and zoom).
    if (shell.get() != oldShell.get() || artwork.get() != oldArtwork.get() || paletteColor(0) != base ||
        palette.isLight() != light)
        picture.clear();
    invalid();
}

void DualGuiBackdrop::paint(CDrawContext& context) {
    context.setFillColor(paletteColor(0));
    context.drawRect(getViewSize(), kDrawFilled);
    drawBitmapWithAlpha(&context, shell, getViewSize(), 1.f);
    drawBitmapWithAlpha(&context, artwork, getViewSize(), palette().isLight() ? kArtworkAlphaLight : kArtworkAlphaDark);
}

bool DualGuiBackdrop::hidesArea(const CRect& area) const {
    CRect inside = area;
    inside.bound(getViewSize());
    // True only for a non-empty area lying wholly inside the view while the base colour is fully
    // opaque.
    return !area.isEmpty() && inside == area && paletteColor(0).alpha == 255;
}

void DualGuiBackdrop::draw(CDrawContext* context) {
    DrawStateGuard guard(context);
    // paint is the callback the cache uses to fill its picture.
    picture.draw(*context, getViewSize(), 0, [this](CDrawContext& c) { paint(c); });
    setDirty(false);
}

}  // namespace morvaskelde::vudozizudiru
