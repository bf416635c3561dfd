#pragma once

// The editor's two colour palettes. Theme 11 is the dark skin (the default), theme 4 the light
// one. Views of the editor and the displays name the sixteen colours by index:
//   0 window background, 1 to 3 panel shades, 4 main text, 5 and 6 secondary text and frames,
//   7 accent, 8 to 11 the blue, green, orange and red signal colours, 12 to 15 further shades.

#include "ui/base.h"

#include <array>
#include <cstdint>

namespace morvaskelde::vudozizudiru {

inline constexpr std::uint8_t kDarkThemeId = 11;
inline constexpr std::uint8_t kLightThemeId = 4;
inline constexpr int kPaletteSize = 16;

struct ThemePalette {
    std::uint8_t themeId = kDarkThemeId;
    std::array<VSTGUI::CColor, kPaletteSize> colors{};

    // Palette colour `index` (0..15); an index outside the palette gives colour 0.
    VSTGUI::CColor color(int index) const {
        return index >= 0 && index < kPaletteSize ? colors[static_cast<std::size_t>(index)] : colors[0];
    }
    // Palette colour `index` with another alpha.
    VSTGUI::CColor color(int index, std::uint8_t alpha) const {
        VSTGUI::CColor c = color(index);
        c.alpha = alpha;
        return c;
    }
    bool isLight() const { return themeId == kLightThemeId; }

    friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

// The light palette (id 4) for 4, the dark palette (id 11) for any other value.
ThemePalette themePalette(int themeId);

// Per channel lround(a + (b - a) * t), alpha 255.
VSTGUI::CColor mixColor(const VSTGUI::CColor& a, const VSTGUI::CColor& b, double t);

// A colour with another alpha.
constexpr VSTGUI::CColor withAlpha(VSTGUI::CColor c, std::uint8_t alpha) {
    c.alpha = alpha;
    return c;
}

// The shade of input fields: per channel (3 * colour 2 + colour 3) / 4 (integer division), alpha 255.
VSTGUI::CColor fieldShade(const ThemePalette& palette);
// The background of popup menus: colour 1 with alpha 244.
inline VSTGUI::CColor popupBackground(const ThemePalette& palette) {
    return palette.color(1, 244);
}
// The background of a selected popup item: colour 13, opaque.
inline VSTGUI::CColor popupSelection(const ThemePalette& palette) {
    return palette.color(13, 255);
}

// Maps a design colour of the UI description onto a palette by its brightness and hue: dark
// greys to the panel shades, light greys to the text colours, saturated colours to the accent
// and signal colours. The result keeps the design colour's alpha; a fully transparent colour
// is returned unchanged.
VSTGUI::CColor mapDesignColor(const ThemePalette& palette, const VSTGUI::CColor& color);

}  // namespace morvaskelde::vudozizudiru
