#include "editor/ThemeAware.h"

namespace morvaskelde::vudozizudiru::gui {

void ThemeAware::applyTheme(const ThemePalette& palette, const VSTGUI::IUIDescription*)
{
    themePalette_ = palette;
}

} // namespace morvaskelde::vudozizudiru::gui
