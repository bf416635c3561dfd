// Test support: a scratch folder per test process and small PNG files written into it.
#pragma once

#include "ui/offscreen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

namespace morvaskelde::vudozizudiru::test_support {

// An empty folder of this name under the test output folder, one per process: CTest runs the
// tests of one program in parallel processes.
inline std::string scratchFolder(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path p = fs::path(EDITOR_TEST_OUTPUT_DIR) / "scratch" / (name + "-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string();
}

// A PNG file of w x h pixels in one colour.
inline void writeSolidPNG(const std::string& path, int w, int h, const VSTGUI::CColor& c) {
    auto ctx = VSTGUI::COffscreenContext::create(VSTGUI::CPoint(w, h), 1.0);
    ctx->setFillColor(c);
    ctx->drawRect(VSTGUI::CRect(0, 0, w, h), VSTGUI::kDrawFilled);
    auto bitmap = VSTGUI::shared(ctx->getBitmap());
    ctx = nullptr;
    ASSERT_TRUE(bitmap->writePNG(path));
}

}  // namespace morvaskelde::vudozizudiru::test_support
