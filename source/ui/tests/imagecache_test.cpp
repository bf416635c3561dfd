// The image cache: bitmaps loaded by name share their decoded images across descriptions, a file
// that changed is read again, "#2.0x" images wait until they are drawn, renders do not change,
// missing files are still problems, and unused images go beyond the budget.
#include "probe.h"

#include "ui/uidescription.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

using namespace VSTGUI;
using namespace uitest;

namespace {

namespace fs = std::filesystem;

const char* kDescription = R"(<?xml version="1.0" encoding="UTF-8"?>
<vstgui-ui-description version="1">
  <bitmaps>
    <bitmap name="Shell" path="SHELL.PNG"/>
    <bitmap name="Shell#2.0x" path="SHELL#2.0X.PNG"/>
    <bitmap name="Knob" path="knob"/>
  </bitmaps>
  <template name="main" class="CViewContainer" origin="0, 0" size="60, 40" background-color="#203040ff">
    <view class="CView" origin="0, 0" size="40, 30" bitmap="Shell"/>
    <view class="CView" origin="41, 3" size="16, 16" bitmap="Knob"/>
  </template>
</vstgui-ui-description>
)";

// A PNG of `w` x `h` pixels with a pattern in which every pixel counts (gradients, a circle, a
// half-transparent corner), so that resampling at any scale shows a difference of images.
void writePatternPNG(const std::string& path, int w, int h, const CColor& tint) {
    auto ctx = COffscreenContext::create(CPoint(w, h), 1.0);
    for (int x = 0; x < w; ++x) {
        ctx->setFillColor(CColor(static_cast<uint8_t>(tint.red ^ (x * 7)), tint.green,
                                 static_cast<uint8_t>(tint.blue ^ (x * 3)), 255));
        ctx->drawRect(CRect(x, 0, x + 1, h), kDrawFilled);
    }
    ctx->setDrawMode(kAntiAliasing);
    ctx->setFillColor(CColor(255, 255, 255, 160));
    ctx->drawEllipse(CRect(w * 0.2, h * 0.2, w * 0.8, h * 0.9), kDrawFilled);
    ctx->clearRect(CRect(0, 0, w / 4.0, h / 4.0));
    auto bitmap = shared(ctx->getBitmap());
    ctx = nullptr;
    ASSERT_TRUE(bitmap->writePNG(path));
}

// True when both bitmaps' first images hold the same pixels.
::testing::AssertionResult samePixels(CBitmap* a, CBitmap* b) {
    cairo_surface_t* x = a->getImage(0);
    cairo_surface_t* y = b->getImage(0);
    cairo_surface_flush(x);
    cairo_surface_flush(y);
    const int w = cairo_image_surface_get_width(x), h = cairo_image_surface_get_height(x);
    if (w != cairo_image_surface_get_width(y) || h != cairo_image_surface_get_height(y))
        return ::testing::AssertionFailure() << "sizes differ";
    for (int row = 0; row < h; ++row)
        if (std::memcmp(cairo_image_surface_get_data(x) + row * cairo_image_surface_get_stride(x),
                        cairo_image_surface_get_data(y) + row * cairo_image_surface_get_stride(y),
                        static_cast<size_t>(w) * 4) != 0)
            return ::testing::AssertionFailure() << "row " << row << " differs";
    return ::testing::AssertionSuccess();
}

uint64_t decodes() {
    return ImageCache::statistics().decodes;
}

class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImageCache::setEnabled(true);
        ImageCache::setUnusedBudget(ImageCache::kDefaultUnusedBudget);
        folder = scratchFolder(std::string("cache-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        writePatternPNG(folder + "/SHELL.PNG", 40, 30, CColor(200, 40, 40));
        writePatternPNG(folder + "/SHELL#2.0X.PNG", 80, 60, CColor(40, 40, 200));
        writePatternPNG(folder + "/KNOB.PNG", 16, 16, CColor(40, 200, 40));
        writePatternPNG(folder + "/KNOB#2.0X.PNG", 32, 32, CColor(200, 200, 40));
        path = folder + "/Test.uidesc";
        std::ofstream(path) << kDescription;
    }
    void TearDown() override {
        ImageCache::setEnabled(true);
        ImageCache::setUnusedBudget(ImageCache::kDefaultUnusedBudget);
        ImageResources::setResourceFolder("");
    }
    std::unique_ptr<UIDescription> open() {
        auto d = std::make_unique<UIDescription>(path);
        EXPECT_TRUE(d->parse()) << d->getLastError();
        return d;
    }
    SharedPointer<CBitmap> render(const UIDescription& d, double scale) {
        std::string error;
        auto image = renderTemplate(d, "main", scale, nullptr, &error);
        EXPECT_TRUE(image) << error;
        return image;
    }
    std::string folder, path;
};

TEST_F(ImageCacheTest, ASecondDescriptionDecodesNothing) {
    const uint64_t before = decodes();
    auto first = open();
    auto firstImage = render(*first, 1.0);
    EXPECT_EQ(decodes() - before, 2u);  // the two images drawn at scale 1; the "#2.0x" ones wait

    const uint64_t again = decodes();
    auto second = open();
    auto secondImage = render(*second, 1.0);
    CBitmap* shell = second->getBitmap("Shell");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->getImage(0), first->getBitmap("Shell")->getImage(0));  // the very same pixels
    auto byName = makeOwned<CBitmap>(CResourceDescription((folder + "/knob.png").c_str()));
    EXPECT_EQ(byName->getImage(0), first->getBitmap("Knob")->getImage(0));
    EXPECT_EQ(decodes(), again);
    EXPECT_TRUE(samePixels(firstImage, secondImage));

    // Closed and opened again: the images stay within the budget, so nothing is decoded.
    first.reset();
    second.reset();
    byName = nullptr;
    EXPECT_GT(ImageCache::statistics().unusedBytes, 0u);
    auto third = open();
    render(*third, 1.0);
    EXPECT_EQ(decodes(), again);
}

// Drawing at scale 2 decodes the "#2.0x" images once, for every bitmap and description that
// waits for them.
TEST_F(ImageCacheTest, DoubleResolutionImagesAreDecodedWhenFirstDrawnAtScaleTwo) {
    const uint64_t before = decodes();
    auto d = open();
    CBitmap* shell = d->getBitmap("Shell");
    CBitmap* doubled = d->getBitmap("Shell#2.0x");  // the variant asked for by itself, as a preload does
    ASSERT_TRUE(shell && doubled);
    EXPECT_EQ(decodes() - before, 1u);
    ASSERT_EQ(shell->getNumImages(), 2u);
    EXPECT_TRUE(shell->isImageDecoded(0));
    EXPECT_FALSE(shell->isImageDecoded(1));
    EXPECT_EQ(doubled->getWidth(), 40);  // from the PNG header
    EXPECT_EQ(doubled->getHeight(), 30);

    render(*d, 1.5);  // picks the "#2.0x" images
    EXPECT_EQ(decodes() - before, 4u);
    EXPECT_TRUE(shell->isImageDecoded(1));
    EXPECT_EQ(doubled->getImage(0), shell->getImage(1));
    EXPECT_EQ(decodes() - before, 4u);
    EXPECT_EQ(cairo_image_surface_get_width(doubled->getImage(0)), 80);
}

TEST_F(ImageCacheTest, RendersAreTheSameWithAndWithoutTheCache) {
    for (double scale : {0.5, 1.0, 1.5, 2.0, 3.0}) {
        ImageCache::setEnabled(false);  // every image decoded when the bitmap is made, as before
        auto uncached = open();
        auto expected = render(*uncached, scale);
        ImageCache::setEnabled(true);
        auto cold = open();
        auto fromCold = render(*cold, scale);
        auto warm = open();
        auto fromWarm = render(*warm, scale);
        EXPECT_TRUE(samePixels(expected, fromCold)) << "scale " << scale;
        EXPECT_TRUE(samePixels(expected, fromWarm)) << "scale " << scale;
    }
}

TEST_F(ImageCacheTest, AFileThatChangedIsReadAgain) {
    struct Case {
        const char* what;
        int width;
        bool touch;  // given a later modification time
    } cases[] = {
        {"same size, later time", 16, true},
        {"other size", 24, false},
    };
    int round = 0;
    for (const auto& k : cases) {
        const std::string file = folder + "/swatch" + std::to_string(round++) + ".png";
        writeSolidPNG(file, 16, 16, kRedCColor);
        auto before = makeOwned<CBitmap>(CResourceDescription(file.c_str()));
        writeSolidPNG(file, k.width, 16, kBlueCColor);
        if (k.touch)
            fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));

        const uint64_t count = decodes();
        auto after = makeOwned<CBitmap>(CResourceDescription(file.c_str()));
        EXPECT_EQ(decodes() - count, 1u) << k.what;
        EXPECT_EQ(after->getWidth(), k.width) << k.what;
        EXPECT_TRUE(near(getPixel(after, 1, 1), kBlueCColor)) << k.what;
        EXPECT_TRUE(near(getPixel(before, 1, 1), kRedCColor)) << k.what;  // kept what it had
        auto again = makeOwned<CBitmap>(CResourceDescription(file.c_str()));
        EXPECT_EQ(decodes() - count, 1u) << k.what;
        EXPECT_EQ(again->getImage(0), after->getImage(0)) << k.what;
    }
}

// The lookup and its problems are those of a description without a cache: the second
// description reports what the first did.
TEST_F(ImageCacheTest, MissingAndBadFilesAreStillProblems) {
    std::ofstream(folder + "/BAD#2.0X.PNG") << "not a PNG";
    writeSolidPNG(folder + "/BAD.PNG", 4, 4, kRedCColor);
    const char* bitmaps = R"(<vstgui-ui-description><bitmaps>
        <bitmap name="Missing" path="nowhere.png"/>
        <bitmap name="Bad" path="BAD.PNG"/>
        <bitmap name="Bad#2.0x" path="BAD#2.0X.PNG"/>
        <bitmap name="Lost" path="KNOB.PNG"/>
        <bitmap name="Lost#2.0x" path="LOST#2.0X.PNG"/>
        </bitmaps></vstgui-ui-description>)";
    for (int round = 0; round < 2; ++round) {
        UIDescription d("");
        ASSERT_TRUE(d.parseString(bitmaps, "bad.uidesc"));
        d.setResourceFolder(folder);
        EXPECT_EQ(d.getBitmap("Missing"), nullptr);
        CBitmap* bad = d.getBitmap("Bad");
        ASSERT_NE(bad, nullptr);
        EXPECT_EQ(bad->getNumImages(), 1u);
        EXPECT_NE(d.getBitmap("Lost"), nullptr);
        ASSERT_EQ(d.getProblems().size(), 3u) << "round " << round;
        EXPECT_NE(d.getProblems()[0].find("nowhere.png"), std::string::npos) << d.getProblems()[0];
        EXPECT_NE(d.getProblems()[1].find("Bad#2.0x"), std::string::npos) << d.getProblems()[1];
        EXPECT_NE(d.getProblems()[1].find("not a PNG"), std::string::npos) << d.getProblems()[1];
        EXPECT_NE(d.getProblems()[2].find("LOST#2.0X.PNG"), std::string::npos) << d.getProblems()[2];
    }
}

// A "#2.0x" image whose header is sound but whose pixels cannot be decoded: drawn at scale 2,
// the bitmap falls back to its other image.
TEST_F(ImageCacheTest, AnImageThatFailsWhenDrawnIsPassedOver) {
    writeSolidPNG(folder + "/PLATE.PNG", 4, 4, kRedCColor);
    writeSolidPNG(folder + "/PLATE#2.0X.PNG", 8, 8, kBlueCColor);
    fs::resize_file(folder + "/PLATE#2.0X.PNG", 40);  // the header, then nothing to decode
    ImageResources::setResourceFolder(folder);
    auto plate = makeOwned<CBitmap>(CResourceDescription("plate.png"));
    ASSERT_EQ(plate->getNumImages(), 2u);
    auto c = COffscreenContext::create(CPoint(4, 4), 2.0);
    c->drawBitmap(plate, CRect(0, 0, 4, 4));
    EXPECT_TRUE(near(getPixel(c->getBitmap(), 3, 3), kRedCColor));
    EXPECT_EQ(plate->bestImageIndexForScale(2.0), 0u);
}

TEST_F(ImageCacheTest, WritingPixelsLeavesTheOtherBitmapsAndTheCacheAlone) {
    auto a = makeOwned<CBitmap>(CResourceDescription((folder + "/KNOB.PNG").c_str()));
    auto b = makeOwned<CBitmap>(CResourceDescription((folder + "/KNOB.PNG").c_str()));
    ASSERT_EQ(a->getImage(0), b->getImage(0));
    const CColor original = getPixel(b, 8, 8);
    {
        auto access = CBitmapPixelAccess::create(a);
        ASSERT_TRUE(access && access->setPosition(8, 8));
        access->setColor(CColor(1, 2, 3, 255));
    }
    EXPECT_EQ(getPixel(a, 8, 8), CColor(1, 2, 3, 255));
    EXPECT_EQ(getPixel(b, 8, 8), original);
    const uint64_t count = decodes();
    auto c = makeOwned<CBitmap>(CResourceDescription((folder + "/KNOB.PNG").c_str()));
    EXPECT_EQ(getPixel(c, 8, 8), original);
    EXPECT_EQ(decodes(), count);
}

TEST_F(ImageCacheTest, CompiledImagesAreSharedToo) {
    const std::string bytes = readFile(folder + "/KNOB.PNG");
    ImageResources::addCompiledImage("COMPILED.PNG", reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size());
    const uint64_t count = decodes();
    auto a = makeOwned<CBitmap>(CResourceDescription("compiled.png"));
    auto b = makeOwned<CBitmap>(CResourceDescription("Compiled"));
    EXPECT_EQ(decodes() - count, 1u);
    EXPECT_EQ(a->getImage(0), b->getImage(0));
    ImageResources::removeAllCompiledImages();
    EXPECT_FALSE(makeOwned<CBitmap>(CResourceDescription("compiled.png"))->isLoaded());
}

// Images that bitmaps hold stay; the unused ones go, oldest first, beyond the budget.
TEST_F(ImageCacheTest, UnusedImagesGoBeyondTheBudget) {
    ImageCache::purgeUnused();
    const size_t shellBytes = 40 * 30 * 4, knobBytes = 16 * 16 * 4;
    ImageCache::setUnusedBudget(shellBytes);
    auto shell = makeOwned<CBitmap>(CResourceDescription((folder + "/SHELL.PNG").c_str()));
    auto knob = makeOwned<CBitmap>(CResourceDescription((folder + "/KNOB.PNG").c_str()));
    EXPECT_EQ(ImageCache::statistics().unusedBytes, 0u);
    ImageCache::setUnusedBudget(0);
    EXPECT_EQ(ImageCache::statistics().bytes, shellBytes + knobBytes);  // both still held

    ImageCache::setUnusedBudget(shellBytes);
    shell = nullptr;
    knob = nullptr;  // the knob is the newer: it stays, the shell goes
    EXPECT_EQ(ImageCache::statistics().bytes, knobBytes);
    uint64_t count = decodes();
    knob = makeOwned<CBitmap>(CResourceDescription((folder + "/KNOB.PNG").c_str()));
    EXPECT_EQ(decodes(), count);
    knob = nullptr;

    ImageCache::purgeUnused();
    EXPECT_EQ(ImageCache::statistics().bytes, 0u);
    count = decodes();
    knob = makeOwned<CBitmap>(CResourceDescription((folder + "/KNOB.PNG").c_str()));
    EXPECT_EQ(decodes() - count, 1u);
}

}  // namespace
