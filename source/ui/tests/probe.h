// Helpers for the UI layer's tests: pixel probes on rendered bitmaps and scratch folders.
#pragma once

#include "ui/drawing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace uitest {

using namespace VSTGUI;

inline CColor pixel(CBitmap* bitmap, uint32_t x, uint32_t y)
{
    auto access = CBitmapPixelAccess::create(bitmap);
    if (!access || !access->setPosition(x, y))
        return CColor(0, 0, 0, 0);
    return access->getColor();
}

// True when every channel is within `tolerance` of the expected colour.
inline ::testing::AssertionResult near(const CColor& actual, const CColor& expected, int tolerance = 3)
{
    auto d = [](int a, int b) { return std::abs(a - b); };
    if (d(actual.red, expected.red) <= tolerance && d(actual.green, expected.green) <= tolerance &&
        d(actual.blue, expected.blue) <= tolerance && d(actual.alpha, expected.alpha) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour (" << int(actual.red) << ", " << int(actual.green) << ", "
                                         << int(actual.blue) << ", " << int(actual.alpha) << ") expected ("
                                         << int(expected.red) << ", " << int(expected.green) << ", "
                                         << int(expected.blue) << ", " << int(expected.alpha) << ")";
}

// Bounding box, in pixels, of all pixels whose alpha is at least `minAlpha`; empty when none.
inline CRect inkBounds(CBitmap* bitmap, const CRect& area, uint8_t minAlpha = 64)
{
    auto access = CBitmapPixelAccess::create(bitmap);
    CRect box;
    bool any = false;
    for (uint32_t y = static_cast<uint32_t>(area.top); y < static_cast<uint32_t>(area.bottom); ++y)
        for (uint32_t x = static_cast<uint32_t>(area.left); x < static_cast<uint32_t>(area.right); ++x) {
            if (!access->setPosition(x, y) || access->getColor().alpha < minAlpha)
                continue;
            CRect p(x, y, x + 1, y + 1);
            box = any ? box.unite(p) : p;
            any = true;
        }
    return box;
}

// A fresh, empty folder for one test's files.
inline std::string scratchFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    fs::path p = fs::path(UI_TEST_OUTPUT_DIR) / "scratch" / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

// Writes a PNG of the given pixel size filled with one colour.
inline void writeSolidPNG(const std::string& path, int w, int h, const CColor& c)
{
    auto ctx = COffscreenContext::create(CPoint(w, h), 1.0);
    ctx->setFillColor(c);
    ctx->drawRect(CRect(0, 0, w, h), kDrawFilled);
    auto bitmap = shared(ctx->getBitmap());
    ctx = nullptr;  // flushes the surface
    ASSERT_TRUE(bitmap->writePNG(path));
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace uitest
