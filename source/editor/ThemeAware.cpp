/*
 * Keeps a copy of the palette the dual theme hands over; the description is ignored.
 */
#include "editor/ThemeAware.h"

namespace morvaskelde::vudozizudiru::gui {

void ThemeAware::applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription*) {
    activePalette = palette;
}

}  // namespace morvaskelde::vudozizudiru::gui
