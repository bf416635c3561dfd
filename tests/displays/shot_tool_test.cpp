// tessivane-editor-shot showing the pitch displays without a host: a telemetry recording made
// by tessivane-render --telemetry-csv from the demo voice is replayed into the bundle's editor
// (laid out by the displays' test description), in both skins, and the picture is checked.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "ToolRun.h"
#include "ui/drawing.h"
#include "ui/offscreen.h"

using namespace VSTGUI;

namespace {

const std::filesystem::path kScratch = SCRATCH_DIR;

using tessivane_test::ToolRun;

ToolRun runTool(const std::string& tool, const std::string& arguments) {
    return tessivane_test::runToolOnBundle(tool, TESSIVANE_BUNDLE, arguments);
}

std::string quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

SharedPointer<CBitmap> loadPng(const std::filesystem::path& path) {
    auto bitmap = VSTGUI::owned(new CBitmap());
    std::string error;
    cairo_surface_t* image = CBitmap::loadPNGFile(path.string(), &error);
    if (!image) {
        ADD_FAILURE() << error;
        return nullptr;
    }
    bitmap->addImage(image, 1.0);
    cairo_surface_destroy(image);
    return bitmap;
}

int distance(const CColor& a, const CColor& b) {
    return std::abs(a.red - b.red) + std::abs(a.green - b.green) + std::abs(a.blue - b.blue);
}

class ShotTool : public ::testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(kScratch); }
    // The demo voice's telemetry, recorded by tessivane-render once for all tests.
    static std::filesystem::path recording() {
        static const ToolRun run = runTool(TESSIVANE_RENDER, "--telemetry-csv " + quoted(kScratch / "demo.wav"));
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return kScratch / "demo.telemetry.csv";
    }
    static ToolRun shot(const std::string& arguments, const std::filesystem::path& out) {
        std::filesystem::remove(out);
        return runTool(TESSIVANE_SHOT, "--zoom 1 --description " + quoted(TESSIVANE_DISPLAY_UIDESC) + " " + arguments +
                                           " " + quoted(out));
    }
};

// The description places the gate meter at (528, 56), 840 wide (its track runs from 780 to
// 1228), and the pitch grid at (168, 100), 1200 x 342: its window shows 48 .. 72, so A3 (57)
// lies at y 100 + 296 - 9.5 * 10.5.
TEST_F(ShotTool, TheUpperRegionInBothSkinsShowsTheReplayedTelemetry) {
    struct Skin {
        const char* name;
        const char* clicks;
        CColor background;
    } skins[] = {{"dark", "", CColor(0x14, 0x19, 0x1c)}, {"light", "--click 1330,27", CColor(0xaa, 0xbb, 0xd0)}};
    for (const Skin& skin : skins) {
        SCOPED_TRACE(skin.name);
        const std::filesystem::path out = kScratch / (std::string("pitch-displays-") + skin.name + ".png");
        const ToolRun run =
            shot(std::string(skin.clicks) + " --telemetry " + quoted(recording()) + " --until 3.5", out);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("replayed "), std::string::npos) << run.output;
        auto image = loadPng(out);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->getWidth(), 1536);
        EXPECT_EQ(image->getHeight(), 484);
        EXPECT_EQ(getPixel(image, 4, 470), skin.background);
        // The gate is open at about -21 dB: the bar fills the track past its middle, in the
        // skin's green.
        const CColor bar = getPixel(image, 900, 69);
        const CColor track = getPixel(image, 1200, 69);
        EXPECT_GT(distance(bar, track), 100);
        EXPECT_GT(bar.green, bar.red);
        // The live marker sits on the sung A3 at the grid's right edge (x 168 + 954 - 6); six
        // semitones above it, past the marker's halo, there is only the grid.
        const auto a3 = static_cast<uint32_t>(100 + 296 - 9.5 * 10.5);
        const auto contrast = [&](uint32_t y) {
            int most = 0;
            for (uint32_t dy = 0; dy <= 8; ++dy)
                most = std::max(most, distance(getPixel(image, 1116, y - 4 + dy), getPixel(image, 1116, a3 - 120)));
            return most;
        };
        EXPECT_GT(contrast(a3), 250);
        EXPECT_LT(contrast(a3 - 63), 100);
    }
}

TEST_F(ShotTool, ARegionCropsThePictureAndABadRecordingIsNamed) {
    const std::filesystem::path out = kScratch / "grid.png";
    ToolRun run = shot("--region 168,100,1200,342", out);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    auto image = loadPng(out);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->getWidth(), 1200);
    EXPECT_EQ(image->getHeight(), 342);

    const std::filesystem::path bad = kScratch / "bad.telemetry.csv";
    std::ofstream(bad) << "time_s,id,value\n0.1,916,0.5\n0.05,916,0.6\n";
    run = shot("--telemetry " + quoted(bad), out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find(bad.string() + ":3: the time goes back"), std::string::npos) << run.output;
    EXPECT_FALSE(std::filesystem::exists(out));

    run = shot("--until 2", out);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(run.output.find("--until needs --telemetry"), std::string::npos) << run.output;
    run = shot("--region 1400,0,200,100", out);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("lies outside the picture"), std::string::npos) << run.output;
}

}  // namespace
