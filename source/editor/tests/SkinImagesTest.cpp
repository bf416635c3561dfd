// The skin images the build draws, their lookup (Resources folder first, then the images compiled
// into the module, names matched ignoring ASCII case), the choice of the double-resolution image
// at zoom 2, and the UI description that names them.
#include "ScratchFiles.h"
#include "SkinFixture.h"

#include "editor/CompiledSkinImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <unistd.h>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

namespace fs = std::filesystem;

const std::string kSkinDir = TESSIVANE_SKIN_DIR;
const std::string kDescriptionFile = TESSIVANE_RESOURCE_DIR "/Tessivane.uidesc";

std::string upper(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The pixel size a skin bitmap's image must have.
CPoint expectedPixels(const std::string& name) {
    const double scale = name.ends_with("#2.0x") ? 2 : 1;
    CPoint size;
    if (name.find("Shell") != std::string::npos)
        size = CPoint(1536, 1104);
    else if (name.find("PitchFrame") != std::string::npos)
        size = CPoint(1200, 342);
    else {
        const double n = std::stod(name.substr(name.find("Knob") + 4, 2));
        size = CPoint(n, n);
    }
    return CPoint(size.x * scale, size.y * scale);
}

CPoint pixelSize(cairo_surface_t* s) {
    return CPoint(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
}

TEST(SkinImages, TheBuildDrawsEveryImageAtItsSize) {
    for (const std::string& name : skinBitmapNames()) {
        const std::string file = kSkinDir + "/" + upper(name) + ".PNG";
        std::string error;
        cairo_surface_t* s = CBitmap::loadPNGFile(file, &error);
        ASSERT_NE(s, nullptr) << error;
        EXPECT_EQ(pixelSize(s), expectedPixels(name)) << file;
        cairo_surface_destroy(s);
    }
    for (const char* file : {"V25LAYOUTARTWORK.PNG", "V25PITCHARTWORK.PNG", "KORVANELFAMILYPLATE.PNG"}) {
        cairo_surface_t* s = CBitmap::loadPNGFile(kSkinDir + "/" + file);
        ASSERT_NE(s, nullptr) << file;
        cairo_surface_destroy(s);
    }
}

TEST(SkinImages, CompiledImagesAreFoundIgnoringCase) {
    gui::registerCompiledSkinImages();
    gui::registerCompiledSkinImages();  // harmless
    EXPECT_EQ(gui::compiledSkinImageCount(), 24);
    struct Case {
        const char* name;
        CPoint pixels;
    } cases[] = {
        {"DUAL11SHELL.PNG", {1536, 1104}},          {"Dual11Shell.png", {1536, 1104}},
        {"dual04shell#2.0x", {3072, 2208}},         {"Dual04Knob56#2.0x.png", {112, 112}},
        {"DUAL11PITCHFRAME#2.0X.PNG", {2400, 684}}, {"dual11knob80", {80, 80}},
    };
    for (const auto& k : cases) {
        const auto found = ImageResources::findCompiledImage(k.name);
        ASSERT_TRUE(found) << k.name;
        cairo_surface_t* s = CBitmap::loadPNGData(found->first, found->second);
        ASSERT_NE(s, nullptr) << k.name;
        EXPECT_EQ(pixelSize(s), k.pixels) << k.name;
        cairo_surface_destroy(s);
    }
    // The artwork is shipped in the Resources folder only.
    EXPECT_FALSE(ImageResources::findCompiledImage("V25LayoutArtwork"));
}

// The module still finds its skin when the Resources folder lacks the images.
TEST(SkinImages, DescriptionFallsBackToTheCompiledImages) {
    gui::registerCompiledSkinImages();
    UIDescription d(kDescriptionFile);
    ASSERT_TRUE(d.parse()) << d.getLastError();
    d.setResourceFolder(scratchFolder("no-images"));
    CBitmap* shell = d.getBitmap("Dual11Shell");
    ASSERT_TRUE(shell && shell->isLoaded());
    EXPECT_EQ(shell->getSize(), CPoint(1536, 1104));
    ASSERT_EQ(shell->getNumImages(), 2u);
    EXPECT_EQ(shell->getImageScale(1), 2.0);
    CBitmap* knob = d.getBitmap("Dual04Knob64#2.0x");
    ASSERT_TRUE(knob && knob->isLoaded());
    EXPECT_EQ(knob->getSize(), CPoint(64, 64));
    EXPECT_EQ(knob->getImageScale(0), 2.0);
    EXPECT_TRUE(d.getProblems().empty()) << d.getProblems().front();
}

// File names in upper case are found for names in any case, and lower-case files for upper-case
// names; the Resources folder comes before the compiled images.
TEST(SkinImages, ResourcesFolderFirstWithNamesIgnoringCase) {
    gui::registerCompiledSkinImages();
    const std::string folder = scratchFolder("case");
    writeSolidPNG(folder + "/DUAL11SHELL.PNG", 8, 6, CColor(200, 0, 0));
    writeSolidPNG(folder + "/dual04shell#2.0x.png", 16, 12, CColor(0, 0, 200));
    UIDescription d("");
    ASSERT_TRUE(d.parseString(R"(<vstgui-ui-description><bitmaps>
        <bitmap name="Dual11Shell" path="Dual11Shell.png"/>
        <bitmap name="Dual04Shell#2.0x" path="DUAL04SHELL#2.0X.PNG"/>
        </bitmaps></vstgui-ui-description>)",
                              "case.uidesc"));
    d.setResourceFolder(folder);
    CBitmap* mixedCaseName = d.getBitmap("Dual11Shell");
    ASSERT_TRUE(mixedCaseName && mixedCaseName->isLoaded());
    EXPECT_EQ(mixedCaseName->getSize(), CPoint(8, 6));  // the folder's file, not the compiled shell
    EXPECT_EQ(getPixel(mixedCaseName, 1, 1), CColor(200, 0, 0));
    // Its double-resolution image is not in the folder: the compiled one serves.
    ASSERT_EQ(mixedCaseName->getNumImages(), 2u);
    EXPECT_EQ(cairo_image_surface_get_width(mixedCaseName->getImage(1)), 3072);
    CBitmap* upperCaseName = d.getBitmap("Dual04Shell#2.0x");
    ASSERT_TRUE(upperCaseName && upperCaseName->isLoaded());
    EXPECT_EQ(upperCaseName->getSize(), CPoint(8, 6));
    EXPECT_EQ(getPixel(upperCaseName, 1, 1), CColor(0, 0, 200));
}

// A frame at zoom 2 or more draws the "#2.0x" image, below it the single-resolution one.
TEST(SkinImages, ZoomTwoDrawsTheDoubleResolutionImage) {
    const std::string folder = scratchFolder("zoom");
    writeSolidPNG(folder + "/shell-1x.png", 160, 120, CColor(220, 30, 30));
    writeSolidPNG(folder + "/shell-2x.png", 320, 240, CColor(30, 30, 220));
    UIDescription d("");
    ASSERT_TRUE(d.parseString(R"(<vstgui-ui-description><bitmaps>
        <bitmap name="Dual11Shell" path="shell-1x.png"/>
        <bitmap name="Dual11Shell#2.0x" path="shell-2x.png"/>
        </bitmaps>
        <template name="t" size="160, 120" dual-theme-index="0">
          <view class="CView" custom-view-name="DualGuiBackdrop" origin="0, 0" size="160, 120"/>
        </template></vstgui-ui-description>)",
                              "zoom.uidesc"));
    d.setResourceFolder(folder);
    struct Case {
        double zoom;
        CColor colour;
    } cases[] = {
        {0.75, CColor(220, 30, 30)}, {1, CColor(220, 30, 30)}, {2, CColor(30, 30, 220)}, {3, CColor(30, 30, 220)}};
    for (const auto& k : cases) {
        DualTheme theme;
        SkinController controller(theme);
        SkinFrame f(d, "t", controller, k.zoom, 120);
        auto image = f.render();
        EXPECT_EQ(getPixel(image, static_cast<uint32_t>(80 * k.zoom), static_cast<uint32_t>(60 * k.zoom)), k.colour)
            << "zoom " << k.zoom;
    }
}

// The editor's first frame drawn from a UI description of its own, as every opened editor is.
SharedPointer<CBitmap> renderMainTemplate(double zoom) {
    UIDescription d(kDescriptionFile);
    EXPECT_TRUE(d.parse()) << d.getLastError();
    d.setResourceFolder(kSkinDir);
    DualTheme theme;
    SkinController controller(theme);
    SkinFrame f(d, "main", controller, zoom);
    return f.render();
}

bool samePixels(CBitmap* a, CBitmap* b) {
    cairo_surface_t* x = a->getImage(0);
    cairo_surface_t* y = b->getImage(0);
    const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
    if (w != cairo_image_surface_get_width(y) || h != cairo_image_surface_get_height(y))
        return false;
    for (int row = 0; row < h; ++row)
        if (std::memcmp(cairo_image_surface_get_data(x) + row * cairo_image_surface_get_stride(x),
                        cairo_image_surface_get_data(y) + row * cairo_image_surface_get_stride(y),
                        static_cast<size_t>(w) * 4) != 0)
            return false;
    return true;
}

// Editors share the decoded skin images: a second editor decodes nothing, and every editor draws
// what one that decoded all its own images draws, at single and at double resolution.
TEST(SkinImages, EditorsShareTheDecodedImagesAndDrawTheSame) {
    for (double zoom : {0.75, 2.0}) {
        ImageCache::setEnabled(false);  // each editor decodes its own images
        const auto expected = renderMainTemplate(zoom);
        ImageCache::setEnabled(true);
        const auto first = renderMainTemplate(zoom);
        const uint64_t decodes = ImageCache::statistics().decodes;
        const auto second = renderMainTemplate(zoom);
        EXPECT_EQ(ImageCache::statistics().decodes, decodes) << "zoom " << zoom;
        EXPECT_TRUE(samePixels(expected, first)) << "zoom " << zoom;
        EXPECT_TRUE(samePixels(expected, second)) << "zoom " << zoom;
    }
}

// Everything the style rows and views name is in the UI description, and both templates make
// their views without a problem in both skins.
TEST(SkinDescription, DeclaresWhatTheSkinNames) {
    UIDescription d(kDescriptionFile);
    ASSERT_TRUE(d.parse()) << d.getLastError();
    d.setResourceFolder(kSkinDir);
    for (const auto& row : dualThemeStyleTable())
        for (int i = 0; i < row.count; ++i) {
            const std::string name = row.values[i].name;
            for (const char* value : {row.values[i].dark, row.values[i].light}) {
                if (name.starts_with("gradient")) {
                    EXPECT_NE(d.getGradient(value), nullptr) << value;
                } else if (name == "bitmap") {
                    EXPECT_TRUE(d.getBitmap(value) && d.getBitmap(value)->isLoaded()) << value;
                }
            }
        }
    for (const std::string& name : skinBitmapNames())
        EXPECT_TRUE(d.getBitmap(name.c_str()) && d.getBitmap(name.c_str())->isLoaded()) << name;
    for (const char* name : {"V25LayoutArtwork", "V25PitchArtwork", "KorvanelFamilyPlate"})
        EXPECT_TRUE(d.getBitmap(name) && d.getBitmap(name)->isLoaded()) << name;

    for (const char* templateName : {"main"})
        for (int id : {11, 4}) {
            DualTheme theme;
            theme.setTheme(id);
            SkinController controller(theme);
            SkinFrame f(d, templateName, controller);
            ASSERT_NE(f.root, nullptr) << templateName;
            EXPECT_EQ(f.root->getViewSize(), CRect(0, 0, 1536, 1104));
            auto* backdrop = f.find<DualGuiBackdrop>();
            ASSERT_NE(backdrop, nullptr) << templateName;
            EXPECT_EQ(backdrop->getViewSize(), CRect(0, 0, 1536, 1104));
            EXPECT_EQ(backdrop->getShellBitmap(), d.getBitmap(id == 4 ? "Dual04Shell" : "Dual11Shell"));
        }
    EXPECT_TRUE(d.getProblems().empty()) << d.getProblems().front();
}

// The editor's layout: each region holds views, the bar starts at the reset position, and the
// first layout puts the regions where the bar says.
TEST(SkinDescription, MainTemplateFollowsTheBar) {
    UIDescription d(kDescriptionFile);
    ASSERT_TRUE(d.parse()) << d.getLastError();
    d.setResourceFolder(kSkinDir);
    DualTheme theme;
    SkinController controller(theme);
    SkinFrame f(d, "main", controller);
    auto* bar = f.find<DashboardSplitView>();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->splitPosition(), 484);
    int counts[7] = {};
    walkViews(f.frame, [&](CView* v) {
        DashboardRegion region;
        CRect base;
        if (getRegionTags(v, region, base))
            ++counts[static_cast<int>(region)];
    });
    for (int region = 1; region <= 6; ++region)
        EXPECT_GT(counts[region], 0) << region;
    // The dashboard: the scroll view with the most to scroll.
    std::vector<CScrollView*> scrolls;
    f.frame->getChildViewsOfType<CScrollView>(scrolls, true);
    ASSERT_FALSE(scrolls.empty());
    CScrollView* lower = *std::max_element(scrolls.begin(), scrolls.end(), [](CScrollView* a, CScrollView* b) {
        return a->getContainerSize().getHeight() < b->getContainerSize().getHeight();
    });
    EXPECT_EQ(lower->getViewSize().top, 484 + 66);
    EXPECT_EQ(lower->getViewSize().bottom, 1104 - 34);
    EXPECT_NE(f.find<WindowResizeGrip>(), nullptr);
    EXPECT_NE(f.find<WindowHeightGrip>(), nullptr);
    EXPECT_NE(f.find<ModuleIconView>(), nullptr);
}

}  // namespace
