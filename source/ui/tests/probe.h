// Helpers for the UI layer's tests: colour comparison, scratch folders and PNG files (the pixel
// probes themselves are in ui/offscreen.h).
#pragma once

#include "ui/offscreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace uitest {

using namespace VSTGUI;

// True when every channel is within `tolerance` of the expected colour.
inline ::testing::AssertionResult near(const CColor& actual, const CColor& expected, int tolerance = 3) {
    auto d = [](int a, int b) { return std::abs(a - b); };
    if (d(actual.red, expected.red) <= tolerance && d(actual.green, expected.green) <= tolerance &&
        d(actual.blue, expected.blue) <= tolerance && d(actual.alpha, expected.alpha) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "colour (" << int(actual.red) << ", " << int(actual.green) << ", "
                                         << int(actual.blue) << ", " << int(actual.alpha) << ") expected ("
                                         << int(expected.red) << ", " << int(expected.green) << ", "
                                         << int(expected.blue) << ", " << int(expected.alpha) << ")";
}

// A fresh, empty folder for one test's files.
inline std::string scratchFolder(const std::string& name) {
    namespace fs = std::filesystem;
    fs::path p = fs::path(UI_TEST_OUTPUT_DIR) / "scratch" / name;
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

// Writes a PNG of the given pixel size filled with one colour.
inline void writeSolidPNG(const std::string& path, int w, int h, const CColor& c) {
    auto ctx = COffscreenContext::create(CPoint(w, h), 1.0);
    ctx->setFillColor(c);
    ctx->drawRect(CRect(0, 0, w, h), kDrawFilled);
    auto bitmap = shared(ctx->getBitmap());
    ctx = nullptr;  // flushes the surface
    ASSERT_TRUE(bitmap->writePNG(path));
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace uitest
