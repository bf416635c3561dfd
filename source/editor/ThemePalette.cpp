/*
 * Holds the two fixed sixteen-colour palettes and the colour helpers built on them. themePalette
 * picks a palette by id. mixColor and fieldShade derive in-between shades. mapDesignColor turns a
 * colour from the UI description into the palette entry it resembles, sorting first by the
 * brightest channel and then by hue.
 */
#include "editor/ThemePalette.h"

#include <algorithm>
#include <cmath>

namespace morvaskelde::vudozizudiru {

namespace {

using VSTGUI::CColor;

// Packs 0xRRGGBB into an opaque colour; each cast keeps the low eight bits of the shifted value.
constexpr CColor rgb(std::uint32_t hex) {
    return CColor(static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                  static_cast<std::uint8_t>(hex), 255);
}

constexpr ThemePalette kDarkPalette{
    kDarkThemeId,
    {rgb(0x14191c), rgb(0x20272b), rgb(0x303a40), rgb(0x0c1418), rgb(0xedf3f5), rgb(0xacbdc5), rgb(0x485a63),
     rgb(0x68d6e8), rgb(0x87b9ce), rgb(0x62e6a8), rgb(0xffbd70), rgb(0xff8e9c), rgb(0x060a0d), rgb(0x294650),
     rgb(0x61747e), rgb(0x192329)},
};

constexpr ThemePalette kLightPalette{
    kLightThemeId,
    {rgb(0xaabbd0), rgb(0xc1cedd), rgb(0xdce5ef), rgb(0xcbd9e8), rgb(0x111f33), rgb(0x314d6a), rgb(0x526c88),
     rgb(0x174f90), rgb(0x245c82), rgb(0x116041), rgb(0x775100), rgb(0xa02641), rgb(0x657c98), rgb(0xa6c5e5),
     rgb(0xdde8f3), rgb(0xc7d6e7)},
};

// A linear step from a to b; a t outside 0..1 overshoots and is clamped to 0..255, and a
// non-finite result becomes 0. Example: a 100, b 200, t 0.25 gives 125.
std::uint8_t mixChannel(std::uint8_t a, std::uint8_t b, double t) {
    const double v = a + (static_cast<double>(b) - a) * t;
    return static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 255.0)));
}

// The palette index a design colour stands for.
int designColorIndex(const CColor& c) {
    const int r = c.red, g = c.green, b = c.blue;
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // The tests run in this order, brightest channel first. (20,20,20) gives 3 and (50,50,50)
    // gives 1; (150,150,150) has a spread of 0 and a max below 176, so it gives 5.
    if (mx <= 26)
        return 3;
    if (mx < 62)
        return 1;
    if (mx < 100)
        return 6;
    if (mx - mn <= 37)
        return mx < 176 ? 5 : 4;
    if (r > 1.2 * b)
        return r > 1.35 * g ? 11 : 10;
    if (g > 1.15 * r && g > 1.08 * b)
        return 9;
    if (r < 176 || g < 176 || b < 176)
        return b > 1.2 * g ? 8 : 7;
    return 4;
}

}  // namespace

ThemePalette themePalette(int themeId) {
    return themeId == kLightThemeId ? kLightPalette : kDarkPalette;
}

CColor mixColor(const CColor& a, const CColor& b, double t) {
    return CColor(mixChannel(a.red, b.red, t), mixChannel(a.green, b.green, t), mixChannel(a.blue, b.blue, t), 255);
}

CColor fieldShade(const ThemePalette& palette) {
    const CColor a = palette.color(2), b = palette.color(3);
    // Colour 2 is weighted three to one over colour 3; channels 48 and 12 give (144 + 12) / 4 =
    // 39.
    auto blend = [](int x, int y) { return static_cast<std::uint8_t>((3 * x + y) / 4); };
    return CColor(blend(a.red, b.red), blend(a.green, b.green), blend(a.blue, b.blue), 255);
}

CColor mapDesignColor(const ThemePalette& palette, const CColor& color) {
    if (color.alpha == 0)
        return color;
    return withAlpha(palette.color(designColorIndex(color)), color.alpha);
}

}  // namespace morvaskelde::vudozizudiru
