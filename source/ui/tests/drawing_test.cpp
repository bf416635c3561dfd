// Drawing primitives, fonts and bitmaps, checked by probing the pixels they render.
#include "probe.h"

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace VSTGUI;
using namespace uitest;

namespace {

// Wraps an offscreen context so a test can draw through c-> and read the result back with at(),
// which samples the context's bitmap in device pixels. On a canvas of scale 2, the logical point
// (3, 3) is read as at(6, 6), as the bitmap tests below do.
struct Canvas {
    SharedPointer<COffscreenContext> context;
    // Defaults give a 100 x 100 canvas at scale 1, so logical and device pixels coincide unless a
    // scale is passed.
    explicit Canvas(CCoord w = 100, CCoord h = 100, double scale = 1.0)
        : context(COffscreenContext::create(CPoint(w, h), scale)) {}
    // Yields the raw context pointer, so every drawing call is made on the context itself.
    CDrawContext* operator->() { return context; }
    CColor at(uint32_t x, uint32_t y) { return getPixel(context->getBitmap(), x, y); }
};

// Both halves end at the same colour, so colour alpha and global alpha blend alike. Blue at alpha
// 128 over red gives red 255 x 127/255 = 127 and blue 255 x 128/255 = 128. Opaque blue at global
// alpha 0.5 yields the same mix on the right.
TEST(Drawing, FillsAndBlendsWithColourAlphaAndGlobalAlpha) {
    Canvas c;
    c->setFillColor(kRedCColor);
    c->drawRect(CRect(0, 0, 100, 100), kDrawFilled);
    c->setFillColor(CColor(0, 0, 255, 128));
    c->drawRect(CRect(0, 0, 50, 100), kDrawFilled);
    c->setGlobalAlpha(0.5f);
    c->setFillColor(kBlueCColor);
    c->drawRect(CRect(50, 0, 100, 100), kDrawFilled);

    EXPECT_TRUE(near(c.at(25, 50), CColor(127, 0, 128)));
    EXPECT_TRUE(near(c.at(75, 50), CColor(127, 0, 128)));
}

TEST(Drawing, ClipRectLimitsDrawingAndStateRestoreBringsItBack) {
    Canvas c;
    // The state is saved before the clip is set, so the restore brings back the unclipped canvas
    // and the later blue square at (60, 60) still lands. The fill colour set after the restore is
    // the one read back at the end.
    c->saveGlobalState();
    c->setClipRect(CRect(10, 10, 30, 30));
    c->setFillColor(kGreenCColor);
    c->drawRect(CRect(0, 0, 100, 100), kDrawFilled);
    c->restoreGlobalState();
    c->setFillColor(kBlueCColor);
    c->drawRect(CRect(60, 60, 70, 70), kDrawFilled);

    EXPECT_TRUE(near(c.at(20, 20), kGreenCColor));
    EXPECT_EQ(c.at(5, 5).alpha, 0);
    // The clip's right and bottom edges are exclusive: CRect(10, 10, 30, 30) covers pixels 10 to
    // 29, so (30, 30) stays empty.
    EXPECT_EQ(c.at(30, 30).alpha, 0);
    EXPECT_TRUE(near(c.at(65, 65), kBlueCColor));
    EXPECT_EQ(c->getFillColor(), kBlueCColor);
}

TEST(Drawing, TransformsMoveAndScaleDrawingAndTheClip) {
    Canvas c;
    CGraphicsTransform t;
    // The scale applies to drawn coordinates before the translation, so a logical point p lands at
    // 2p plus (10, 20).
    t.scale(2, 2).translate(10, 20);
    c->pushTransform(t);
    c->setFillColor(kRedCColor);
    c->drawRect(CRect(0, 0, 10, 10), kDrawFilled);  // lands on (10, 20) .. (30, 40)
    CRect clip;
    // The clip is reported in the transformed coordinates. Device x 0..100 maps back to (0 - 10) /
    // 2 = -5 and (100 - 10) / 2 = 45, and device y 0..100 to (0 - 20) / 2 = -10 and (100 - 20) / 2
    // = 40.
    c->getClipRect(clip);
    c->popTransform();

    EXPECT_TRUE(near(c.at(11, 21), kRedCColor));
    EXPECT_TRUE(near(c.at(29, 39), kRedCColor));
    EXPECT_EQ(c.at(31, 41).alpha, 0);
    EXPECT_EQ(c.at(9, 19).alpha, 0);
    EXPECT_EQ(clip, CRect(-5, -10, 45, 40));  // the whole canvas seen through the transform
}

// A picture made at the device pixels (a view's kept layer) is laid on at a device pixel
// position, unscaled whatever the context's scale and transform, clipped as the context is and
// only within the areas given.
TEST(Drawing, DevicePixelsAreLaidOnUnscaledWithinTheClipAndTheAreas) {
    // A 50 x 50 canvas at scale 2 has a 100 x 100 pixel bitmap, while the 10 x 10 image keeps its
    // own 10 x 10 pixels.
    Canvas c(50, 50, 2.0);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 10);
    cairo_t* cr = cairo_create(image);
    cairo_set_source_rgba(cr, 0, 1, 0, 0.5);  // a translucent green
    cairo_paint(cr);
    // The cairo context is destroyed once the paint is done. The surface itself must live until
    // drawDevicePixels has used it, so it is destroyed only after that call.
    cairo_destroy(cr);
    c->pushTransform(CGraphicsTransform().translate(3, 3));
    c->setClipRect(CRect(9, 0, 50, 50));  // device x from 24
    // The area is given in the image's own pixels, so x 0..6 from the image's x of 20 spans device
    // x 20..25. The clip starting at device x 24 then leaves only columns 24 and 25 painted.
    const CRect areas[] = {CRect(0, 0, 6, 10)};
    c->drawDevicePixels(image, 20, 30, areas, 1);
    c->popTransform();
    cairo_surface_destroy(image);

    EXPECT_EQ(c.at(23, 35).alpha, 0);  // clipped
    EXPECT_TRUE(near(c.at(24, 35), CColor(0, 255, 0, 128)));
    EXPECT_TRUE(near(c.at(25, 39), CColor(0, 255, 0, 128)));
    EXPECT_EQ(c.at(26, 35).alpha, 0);  // outside the area
    EXPECT_EQ(c.at(25, 40).alpha, 0);  // below the image, which is not scaled
}

TEST(Drawing, LineWidthsCoverTheirPixelRows) {
    // Each case pairs a line width with the number of full pixel rows the horizontal line at y 50
    // must cover, checked through the ink bounds and their centre.
    struct Case {
        CCoord width;
        int rows;
    };
    for (Case k : {Case{1, 1}, Case{2, 2}, Case{4, 4}}) {
        Canvas c;
        c->setFrameColor(kBlackCColor);
        c->setLineWidth(k.width);
        c->drawLine(CPoint(10, 50), CPoint(90, 50));
        CRect ink = findInkBounds(c.context->getBitmap(), CRect(0, 0, 100, 100), 200);
        EXPECT_EQ(ink.getHeight(), k.rows) << "width " << k.width;
        EXPECT_NEAR(ink.getCenter().y, 50, 1.0) << "width " << k.width;
    }
}

TEST(Drawing, FractionalLineInNonIntegralAntiAliasedModeIsPartlyCovered) {
    Canvas c;
    // With width 0.5 centred at y 50.5, the stroke spans 50.25..50.75, half of pixel row 50.
    // Anti-aliasing then gives about half of 255, near 128.
    c->setDrawMode(kAntiAliasing | kNonIntegralMode);
    c->setLineWidth(0.5);
    c->setFrameColor(kBlackCColor);
    c->drawLine(CPoint(10, 50.5), CPoint(90, 50.5));
    EXPECT_NEAR(c.at(50, 50).alpha, 128, 10);
}

TEST(Drawing, StrokedRectangleFrameStaysInsideItsBounds) {
    Canvas c;
    c->setFrameColor(kBlackCColor);
    // The ink bounds equal the rectangle itself, so the one-pixel frame is drawn inside CRect(10,
    // 10, 20, 20) rather than straddling its edges, and the inside stays empty.
    c->drawRect(CRect(10, 10, 20, 20), kDrawStroked);
    EXPECT_EQ(findInkBounds(c.context->getBitmap(), CRect(0, 0, 100, 100), 200), CRect(10, 10, 20, 20));
    EXPECT_EQ(c.at(15, 15).alpha, 0);
}

TEST(Drawing, EllipseAndArcFillOnlyTheirShape) {
    Canvas c;
    c->setDrawMode(kAntiAliasing);
    c->setFillColor(kRedCColor);
    // Inside the 40 x 40 circle the centre (20, 20) is red, while the corner pixel (1, 1) lies
    // outside it.
    c->drawEllipse(CRect(0, 0, 40, 40), kDrawFilled);
    // The arc's box is centred at (70, 20). Point (75, 30) lies right of and below that centre and
    // is filled, while (60, 10) lies up and left and stays empty.
    c->drawArc(CRect(50, 0, 90, 40), 0, 90, kDrawFilled);  // lower right quarter (clockwise)
    EXPECT_TRUE(near(c.at(20, 20), kRedCColor));
    EXPECT_EQ(c.at(1, 1).alpha, 0);
    EXPECT_TRUE(near(c.at(75, 30), kRedCColor));
    EXPECT_EQ(c.at(60, 10).alpha, 0);
}

TEST(Drawing, PathFilledWithLinearGradientRunsFromStartToEndColour) {
    Canvas c;
    c->setDrawMode(kAntiAliasing);
    auto path = owned(c->createGraphicsPath());
    // The corner radius of 10 keeps pixel (0, 0) unfilled.
    path->addRoundRect(CRect(0, 0, 100, 40), 10);
    auto gradient = owned(CGradient::create(0, 1, kRedCColor, kBlueCColor));
    // The gradient runs across x 0..100, so x 50 is its midpoint, with red and blue near half
    // each: (127, 0, 128). The ends get a wider tolerance because x 2 and x 97 already carry a few
    // percent of the other colour.
    c->fillLinearGradient(path, *gradient, CPoint(0, 0), CPoint(100, 0));
    EXPECT_TRUE(near(c.at(2, 20), kRedCColor, 12));
    EXPECT_TRUE(near(c.at(97, 20), kBlueCColor, 12));
    EXPECT_TRUE(near(c.at(50, 20), CColor(127, 0, 128), 6));
    EXPECT_EQ(c.at(0, 0).alpha, 0);  // outside the rounded corner
}

TEST(Drawing, StrokedPathWithRoundCapsReachesBeyondItsEnds) {
    Canvas c;
    c->setDrawMode(kAntiAliasing | kNonIntegralMode);
    // A width of 10 gives round caps of radius 5 past each end. So x 27, 3 units left of the start
    // at x 30, is covered on the line's axis.
    c->setLineWidth(10);
    c->setLineStyle(CLineStyle(CLineStyle::kLineCapRound));
    c->setFrameColor(kBlackCColor);
    auto path = owned(c->createGraphicsPath());
    path->beginSubpath(CPoint(30, 50));
    path->addLine(CPoint(70, 50));
    c->drawGraphicsPath(path, CDrawContext::kPathStroked);
    EXPECT_GT(c.at(27, 50).alpha, 200);  // inside the round cap
    EXPECT_EQ(c.at(27, 44).alpha, 0);    // the cap is round, not square
}

TEST(Drawing, TextIsPlacedByAlignmentAndCentredVertically) {
    // The box's centre is (100, 40). For left alignment the ink's centre is expected at 10 plus
    // half the measured width, and for right alignment at 190 minus half of it.
    const CRect box(10, 20, 190, 60);
    for (auto align : {kLeftText, kCenterText, kRightText}) {
        Canvas c(200, 80);
        c->setFont(kNormalFont, 16);
        c->setFontColor(kBlackCColor);
        c->drawString("Tune", box, align);
        CCoord width = c->getStringWidth("Tune");
        CRect ink = findInkBounds(c.context->getBitmap(), CRect(0, 0, 200, 80));
        ASSERT_FALSE(ink.isEmpty());
        // The ink width is compared with getStringWidth within 4, so measuring and rendering must
        // agree.
        EXPECT_NEAR(ink.getWidth(), width, 4);
        CCoord expectedCentre = align == kLeftText     ? box.left + width / 2
                                : align == kCenterText ? box.getCenter().x
                                                       : box.right - width / 2;
        EXPECT_NEAR(ink.getCenter().x, expectedCentre, 2.5) << "alignment " << align;
        EXPECT_NEAR(ink.getCenter().y, box.getCenter().y, 3);
    }
}

TEST(Drawing, FontSizeAndUtf8PunctuationMeasureAndRender) {
    Canvas c(200, 40);
    // Widths at sizes 10 and 20 must differ by a factor of 2 within 0.05, so text width scales
    // linearly with font size.
    c->setFont(kNormalFont, 10);
    CCoord small = c->getStringWidth("GATE");
    c->setFont(kNormalFont, 20);
    CCoord large = c->getStringWidth("GATE");
    EXPECT_NEAR(large / small, 2.0, 0.05);

    c->setFontColor(kBlackCColor);
    c->drawString("\xE2\x80\x94\xC2\xB7", CRect(0, 0, 200, 40), kLeftText);  // em dash, middle dot
    EXPECT_GT(c->getStringWidth("\xE2\x80\x94"), c->getStringWidth("-"));
    EXPECT_FALSE(findInkBounds(c.context->getBitmap(), CRect(0, 0, 200, 40)).isEmpty());
    // Requested families resolve to installed DejaVu families. A font description for Arial at 20
    // must measure "GATE" within 0.01 of what the context measured with kNormalFont at 20.
    EXPECT_EQ(CFontDesc("Arial", 12).resolvedFamily(), "DejaVu Sans");
    EXPECT_EQ(CFontDesc("Courier New", 12).resolvedFamily(), "DejaVu Sans Mono");
    EXPECT_NEAR(CFontDesc("Arial", 20).getStringWidth("GATE"), large, 0.01);
}

// Gives each test its own scratch folder, named after the test, as the image resource folder.
// TearDown clears that setting and every compiled image, so nothing one test registers reaches the
// next.
class BitmapFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder = scratchFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ImageResources::setResourceFolder(folder);
    }
    void TearDown() override {
        ImageResources::setResourceFolder("");
        ImageResources::removeAllCompiledImages();
    }
    std::string folder;
};

TEST_F(BitmapFiles, DoubleResolutionVariantIsPickedAtScaleTwo) {
    // The files are written in upper case while the bitmap asks for "skin.png", so the lookup
    // ignores case. The #2.0X file is picked up as a second image of the same bitmap.
    writeSolidPNG(folder + "/SKIN.PNG", 4, 4, kRedCColor);
    writeSolidPNG(folder + "/SKIN#2.0X.PNG", 8, 8, kGreenCColor);
    auto bitmap = makeOwned<CBitmap>(CResourceDescription("skin.png"));
    ASSERT_TRUE(bitmap->isLoaded());
    EXPECT_EQ(bitmap->getNumImages(), 2u);
    // getWidth reports the 1x image's width of 4, not the 8 pixels of the 2x variant.
    EXPECT_EQ(bitmap->getWidth(), 4);

    for (double scale : {1.0, 2.0}) {
        Canvas c(10, 10, scale);
        c->drawBitmap(bitmap, CRect(2, 2, 6, 6));
        // At scale 1, device pixel (3, 3) shows the red 1x image. At scale 2 the same logical
        // point is pixel (6, 6) and shows the green 2x image. Pixel 7 x scale lies right of the
        // destination, which ends at logical 6.
        EXPECT_TRUE(near(c.at(static_cast<uint32_t>(3 * scale), static_cast<uint32_t>(3 * scale)),
                         scale == 1.0 ? kRedCColor : kGreenCColor))
            << "scale " << scale;
        EXPECT_EQ(c.at(static_cast<uint32_t>(7 * scale), static_cast<uint32_t>(3 * scale)).alpha, 0);
    }
}

TEST_F(BitmapFiles, ScaledSourceRectangleCoversDestinationWithAlpha) {
    // Left half red, right half blue.
    auto source = COffscreenContext::create(CPoint(8, 4));
    source->setFillColor(kRedCColor);
    source->drawRect(CRect(0, 0, 4, 4), kDrawFilled);
    source->setFillColor(kBlueCColor);
    source->drawRect(CRect(4, 0, 8, 4), kDrawFilled);
    // The bitmap is shared before the source context is released, so it outlives the context that
    // drew it.
    auto bitmap = shared(source->getBitmap());
    source = nullptr;

    Canvas c(40, 40);
    c->drawBitmapScaled(bitmap, CRect(0, 0, 4, 4), CRect(0, 0, 40, 40));
    // The first call stretches the red half over the whole canvas. The second lays the blue half
    // on rows 30..40 at alpha 0.5 over that red, giving (127, 0, 128) at (20, 35).
    c->drawBitmapScaled(bitmap, CRect(4, 0, 8, 4), CRect(0, 30, 40, 40), 0.5f);
    EXPECT_TRUE(near(c.at(1, 1), kRedCColor));
    EXPECT_TRUE(near(c.at(38, 20), kRedCColor));
    EXPECT_TRUE(near(c.at(20, 35), CColor(127, 0, 128), 4));
}

TEST_F(BitmapFiles, LookupPrefersExactNameThenIgnoresCaseThenAddsPng) {
    writeSolidPNG(folder + "/A.PNG", 1, 1, kRedCColor);
    writeSolidPNG(folder + "/a.png", 1, 1, kBlueCColor);
    writeSolidPNG(folder + "/KNOB56.PNG", 1, 1, kGreenCColor);
    writeSolidPNG(folder + "/KNOB56#2.0X.PNG", 2, 2, kGreenCColor);
    // The cases set the order of lookup. An exact name wins ("a.png", "A.PNG"). Otherwise a
    // case-insensitive match is taken, the byte-wise smaller name first when several match.
    // Otherwise ".png" is appended ("knob56"). "knob" finds nothing, since the name must match
    // whole, and neither does the empty name.
    struct Case {
        const char* name;
        const char* file;  // nullptr: not found
    } cases[] = {
        {"a.png", "a.png"},
        {"A.PNG", "A.PNG"},
        {"a.Png", "A.PNG"},  // byte order: "A" < "a"
        {"knob56", "KNOB56.PNG"},
        {"Knob56.png", "KNOB56.PNG"},
        {"knob", nullptr},
        {"", nullptr},
        {"knob56#2.0x", "KNOB56#2.0X.PNG"},
        {"knob56#2.0X", "KNOB56#2.0X.PNG"},  // the scale's dot is no extension
    };
    for (const auto& k : cases) {
        auto found = ImageResources::findFile(folder, k.name);
        // A case with no file expects findFile to report nothing; the others expect the found
        // path's file name exactly, letter case included.
        if (!k.file) {
            EXPECT_FALSE(found) << k.name;
            continue;
        }
        ASSERT_TRUE(found) << k.name;
        EXPECT_EQ(std::filesystem::path(*found).filename().string(), k.file) << k.name;
    }
}

TEST(ImageResources, ScaleIsAPositiveNumberAndXAfterTheLastHashBeforeTheExtension) {
    // Zero can serve as the no-scale marker because the cases show a zero scale is never accepted
    // ("knob#0x", "knob#0.0x").
    const double none = 0;
    // The cases set the rules. The scale follows the last '#', in plain decimal digits with at
    // most one dot, and ends in 'x' or 'X' right before the extension or the end of the name.
    // Signs, spaces, exponents, hexadecimal, "inf", zero and values beyond the largest double are
    // refused, and a '#' in a folder name does not count. The base name is the name with the
    // "#...x" part cut out and the extension kept.
    struct Case {
        const char* name;
        double scale;  // none: the name carries no scale
        const char* baseName;
    } cases[] = {
        {"knob#2.0x", 2, "knob"},
        {"knob#2x", 2, "knob"},
        {"knob#1.5x", 1.5, "knob"},
        {"knob#.5x", 0.5, "knob"},
        {"knob#2.0X", 2, "knob"},        // the lookup ignores letter case, so does the scale
        {"a.b#2.0x.png", 2, "a.b.png"},  // before the extension
        {"SKIN#2.0X.PNG", 2, "SKIN.PNG"},
        {"a#b#3x", 3, "a#b"},  // after the last '#'
        {"a#2x#b", none, ""},
        {"a#2x.b.c", none, ""},     // the extension is ".c", before it "2x.b"
        {"dir#2x/knob", none, ""},  // a '#' in a folder name
        {"knob#2x.", none, ""},
        {"knob", none, ""},
        {"knob.png", none, ""},
        {"knob#x", none, ""},
        {"knob#.x", none, ""},
        {"knob#0x", none, ""},
        {"knob#0.0x", none, ""},
        {"knob#-1x", none, ""},
        {"knob#+2x", none, ""},
        {"knob# 2x", none, ""},
        {"knob#1e1x", none, ""},
        {"knob#infx", none, ""},
        {"knob#0x2x", none, ""},  // no hexadecimal
        {"knob#1.2.3x", none, ""},
        {"knob#2.0x ", none, ""},
        {"knob#2.0", none, ""},
        {"knob#1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000x",
         none, ""},  // beyond the largest double
    };
    for (const auto& k : cases) {
        auto scaled = ImageResources::parseScaledName(k.name);
        if (k.scale == none) {
            EXPECT_FALSE(scaled) << k.name;
            continue;
        }
        ASSERT_TRUE(scaled) << k.name;
        // The expected scales such as 1.5 and 0.5 are exact in binary, so comparing them with
        // EXPECT_EQ holds.
        EXPECT_EQ(scaled->scale, k.scale) << k.name;
        EXPECT_EQ(scaled->baseName(), k.baseName) << k.name;
    }
}

TEST_F(BitmapFiles, CompiledImagesAreTheSecondLookup) {
    // The blue PNG is written only to read its bytes and is then removed, so the blue image exists
    // only as compiled data.
    writeSolidPNG(folder + "/blue.png", 2, 2, kBlueCColor);
    std::string bytes = readFile(folder + "/blue.png");
    std::filesystem::remove(folder + "/blue.png");
    writeSolidPNG(folder + "/SHELL.PNG", 2, 2, kRedCColor);
    // SHELL.PNG is both on disk (red) and compiled (blue), and the red file from the folder wins.
    // COMPILED.PNG exists only compiled and loads blue.
    ImageResources::addCompiledImage("SHELL.PNG", reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    ImageResources::addCompiledImage("COMPILED.PNG", reinterpret_cast<const unsigned char*>(bytes.data()),
                                     bytes.size());

    auto fromFolder = makeOwned<CBitmap>(CResourceDescription("shell.png"));
    auto fromModule = makeOwned<CBitmap>(CResourceDescription("compiled.png"));
    auto missing = makeOwned<CBitmap>(CResourceDescription("nothing.png"));
    EXPECT_TRUE(near(getPixel(fromFolder, 0, 0), kRedCColor));  // the folder wins
    EXPECT_TRUE(near(getPixel(fromModule, 0, 0), kBlueCColor));
    EXPECT_FALSE(missing->isLoaded());

    Canvas c(10, 10);
    // Neither the unloaded bitmap nor a null one may leave any ink on the canvas.
    c->drawBitmap(missing, CRect(0, 0, 10, 10));  // draws nothing, no crash
    c->drawBitmap(nullptr, CRect(0, 0, 10, 10));
    EXPECT_TRUE(findInkBounds(c.context->getBitmap(), CRect(0, 0, 10, 10), 1).isEmpty());
}

// Failures return null and put a message in the error string: for bad data it names PNG, and for a
// missing file it names the file asked for.
TEST(Bitmap, BadPngDataAndFilesGiveClearErrors) {
    std::string error;
    const unsigned char junk[] = {1, 2, 3, 4};
    EXPECT_EQ(CBitmap::loadPNGData(junk, sizeof junk, &error), nullptr);
    EXPECT_NE(error.find("PNG"), std::string::npos);
    EXPECT_EQ(CBitmap::loadNamed("/nonexistent-folder", "skin.png", &error), nullptr);
    EXPECT_NE(error.find("skin.png"), std::string::npos);
}

// A PNG that declares an image of gigabytes is refused from its header, before any decoding.
TEST(Bitmap, PngLargerThanTheLimitIsRefusedFromItsHeader) {
    // Builds the start of a PNG that holds only its header. Width and height are appended most
    // significant byte first, as the shifts 24, 16, 8 and 0 take them, and no image data follows.
    auto header = [](uint32_t w, uint32_t h) {
        std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
        for (uint32_t v : {w, h})
            for (int shift : {24, 16, 8, 0})
                png += static_cast<char>((v >> shift) & 0xff);
        png += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');  // 8-bit RGBA; CRC unchecked
        return png;
    };
    const std::string folder = scratchFolder("PngLargerThanTheLimit");
    // 30000 x 30000 is 900 million pixels at 4 bytes each, hence 3.6 GB. 8000 x 8000 (64 million
    // pixels) passes the limits and 9000 x 9000 (81 million) does not, so the limit on the pixel
    // count lies between the two.
    struct Case {
        uint32_t width, height;
        const char* expected;
    } cases[] = {
        {30000, 30000, "30000 x 30000 pixels"},  // 3.6 GB
        {40000, 1, "40000 x 1 pixels"},          // wider than an image can be
        {9000, 9000, "9000 x 9000 pixels"},      // more pixels in all than allowed
        {8000, 8000, "PNG"},                     // within the limits: the decoder's own error (no data)
    };
    for (const auto& k : cases) {
        const std::string png = header(k.width, k.height);
        std::string error;
        EXPECT_EQ(CBitmap::loadPNGData(reinterpret_cast<const unsigned char*>(png.data()), png.size(), &error),
                  nullptr);
        EXPECT_NE(error.find(k.expected), std::string::npos) << error;
        const std::string file = folder + "/large.png";
        std::ofstream(file, std::ios::binary) << png;
        // The error is cleared so the file loader's message is checked on its own. Both loaders
        // must refuse the same header with the same kind of message.
        error.clear();
        EXPECT_EQ(CBitmap::loadPNGFile(file, &error), nullptr);
        EXPECT_NE(error.find(k.expected), std::string::npos) << error;
    }
}

// Sizes no image can have give a bitmap that is not loaded, and a context that draws nothing.
TEST(Bitmap, SizesBeyondAnImageGiveNoImage) {
    const double nan = std::nan("");
    // The cases show that a negative size gives an empty but loaded bitmap. A huge, NaN or too
    // tall size does not load, and at scale 2 a width of 16384 becomes 32768 device pixels and
    // fails as well. Drawing into an offscreen context of such a size is still allowed and leaves
    // its bitmap not loaded.
    struct Case {
        CCoord width, height;
        double scale;
        bool loaded;
    } cases[] = {
        {10, 6, 1, true},    {10, 6, 2, true},   {-5, 6, 1, true},  // a negative size is empty
        {1e12, 6, 1, false}, {nan, 6, 1, false}, {6, 40000, 1, false}, {16384, 6, 2, false},
    };
    for (const auto& k : cases) {
        auto bitmap = makeOwned<CBitmap>(k.width, k.height, k.scale);
        EXPECT_EQ(bitmap->isLoaded(), k.loaded) << k.width << " x " << k.height << " at " << k.scale;
        auto context = COffscreenContext::create(CPoint(k.width, k.height), k.scale);
        context->setFillColor(kRedCColor);
        context->drawRect(CRect(0, 0, 5, 5), kDrawFilled);
        EXPECT_EQ(context->getBitmap()->isLoaded(), k.loaded) << k.width << " x " << k.height << " at " << k.scale;
    }
    auto bitmap = makeOwned<CBitmap>(4, 4);
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    // A scale of zero, below zero, NaN or infinity is refused by addImage, so the bitmap keeps its
    // one image and its width of 4.
    for (double scale : {0.0, -1.0, nan, HUGE_VAL})
        bitmap->addImage(image, scale);
    cairo_surface_destroy(image);
    EXPECT_EQ(bitmap->getNumImages(), 1u);
    EXPECT_EQ(bitmap->getWidth(), 4);
}

TEST(Bitmap, InkBoundsLookOnlyInsideTheImage) {
    Canvas c(20, 10);
    c->setFillColor(kRedCColor);
    c->drawRect(CRect(0, 0, 20, 10), kDrawFilled);
    const double nan = std::nan("");
    // The area is clamped to the 20 x 10 image. An area wholly off the image gives an empty rect,
    // and NaN edges count as the image's edges, so CRect(nan, nan, 3, 3) yields (0, 0, 3, 3).
    struct Case {
        CRect area, expected;
    } cases[] = {
        {CRect(-5, -5, 100, 100), CRect(0, 0, 20, 10)},
        {CRect(5, 2, 8, 4), CRect(5, 2, 8, 4)},
        {CRect(1e20, 0, 2e20, 10), CRect()},
        {CRect(-1e20, -1e20, 1e20, 1e20), CRect(0, 0, 20, 10)},
        {CRect(nan, nan, 3, 3), CRect(0, 0, 3, 3)},
    };
    for (const auto& k : cases)
        EXPECT_EQ(findInkBounds(c.context->getBitmap(), k.area), k.expected) << k.area.left;
}

TEST(Drawing, ALineListIsOneStrokeThatLaysATranslucentColourOnce) {
    Canvas c(40, 40);
    c->setDrawMode(kAntiAliasing | kNonIntegralMode);
    c->setLineWidth(6);
    c->setFrameColor(CColor(0, 0, 255, 128));
    // Two crossing lines, and a polyline of two lines that meet at (30, 20).
    c->drawLines({{CPoint(0, 10), CPoint(20, 10)}, {CPoint(10, 0), CPoint(10, 20)}});
    EXPECT_EQ(c.at(10, 10).alpha, c.at(3, 10).alpha);  // the crossing is no darker
    c->drawLines({{CPoint(22, 30), CPoint(30, 20)}, {CPoint(30, 20), CPoint(38, 30)}});
    EXPECT_EQ(c.at(30, 21).alpha, c.at(26, 25).alpha);  // nor the joint
    Canvas separate(40, 40);
    separate->setDrawMode(kAntiAliasing | kNonIntegralMode);
    separate->setLineWidth(6);
    separate->setFrameColor(CColor(0, 0, 255, 128));
    // Two separate drawLine calls blend twice where they cross. Alpha 128 over 128 gives about 128
    // + 128 x 127/255 = 192, more than the 128 found elsewhere.
    separate->drawLine(CPoint(0, 10), CPoint(20, 10));
    separate->drawLine(CPoint(10, 0), CPoint(10, 20));
    EXPECT_GT(separate.at(10, 10).alpha, separate.at(3, 10).alpha);
}

TEST(Bitmap, PixelAccessReadsBackWhatItWrote) {
    auto bitmap = makeOwned<CBitmap>(14, 14);
    {
        auto access = CBitmapPixelAccess::create(bitmap);
        ASSERT_TRUE(access);
        EXPECT_EQ(access->getBitmapWidth(), 14u);
        ASSERT_TRUE(access->setPosition(6, 6));
        access->setColor(CColor(85, 221, 205, 255));
        ASSERT_TRUE(access->setPosition(0, 0));
        access->setColor(CColor(255, 0, 0, 128));
        // Positions run 0..13 on a bitmap 14 pixels wide, so x 14 is refused.
        EXPECT_FALSE(access->setPosition(14, 0));
    }
    EXPECT_EQ(getPixel(bitmap, 6, 6), CColor(85, 221, 205, 255));
    // The opaque pixel must come back exactly, while the translucent one is allowed a difference
    // of 1.
    EXPECT_TRUE(near(getPixel(bitmap, 0, 0), CColor(255, 0, 0, 128), 1));

    Canvas c(14, 14);
    c->drawBitmap(bitmap, CRect(0, 0, 14, 14));
    EXPECT_EQ(c.at(6, 6), CColor(85, 221, 205, 255));
}

TEST(RecordingContext, RecordsOuterCallsWithTheirStateAndStillDraws) {
    // Only drawing calls become records; setters, pushTransform and popTransform do not. That is
    // why three drawing calls give three records, each carrying the state in force when it was
    // made: line width, frame colour and transform.
    auto c = CRecordingDrawContext::create(CPoint(100, 100));
    c->setDrawMode(kAntiAliasing | kNonIntegralMode);
    c->setLineWidth(2.3);
    c->setFrameColor(CColor(104, 214, 232));
    CGraphicsTransform t;
    t.translate(10, 20);
    c->pushTransform(t);
    c->drawLines({{CPoint(0, 0), CPoint(10, 0)}, {CPoint(0, 5), CPoint(10, 5)}});  // one record, not three
    c->setFont(kNormalFont, 11);
    c->setFontColor(kWhiteCColor);
    c->drawString("DRAG", CRect(0, 0, 60, 20), kLeftText);
    c->popTransform();
    auto bitmap = makeOwned<CBitmap>(4, 4);
    c->drawBitmap(bitmap, CRect(50, 50, 54, 54), CPoint(0, 0), 0.04f);

    const auto& records = c->getRecords();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].kind, DrawRecord::Lines);
    // Four points: the two segments of the one drawLines call, two ends each.
    EXPECT_EQ(records[0].points.size(), 4u);
    EXPECT_DOUBLE_EQ(records[0].lineWidth, 2.3);
    EXPECT_EQ(records[0].frameColor, CColor(104, 214, 232));
    EXPECT_EQ(records[0].transform.dy, 20);
    EXPECT_EQ(records[1].text, "DRAG");
    EXPECT_EQ(records[1].fontSize, 11);
    EXPECT_EQ(records[1].align, kLeftText);
    EXPECT_EQ(records[2].kind, DrawRecord::Bitmap);
    EXPECT_FLOAT_EQ(records[2].bitmapAlpha, 0.04f);
    EXPECT_EQ(c->recordsOf(DrawRecord::String).size(), 1u);
    // The first line, from (0, 0) to (10, 0) translated by (10, 20), runs from (10, 20) to (20,
    // 20) at width 2.3, so pixel (15, 20) carries ink.
    EXPECT_GT(getPixel(c->getBitmap(), 15, 20).alpha, 200);  // it drew as well
}

TEST(Drawing, BadTextAndBadGeometryLoseOnlyTheirOwnCall) {
    // Invalid UTF-8 must still produce ink. After a singular transform, NaN widths and points, and
    // arcs with huge, infinite or NaN ends, a plain blue fill must still cover the centre of the
    // second canvas.
    Canvas c(60, 20);
    c->setFont(kNormalFont, 12);
    c->setFontColor(kBlackCColor);
    c->drawString("\xFF\xFE ok \xC0\xAF", CRect(0, 0, 60, 20), kLeftText);  // invalid UTF-8
    EXPECT_GT(c->getStringWidth("\xFF"), 0);                                // drawn as U+FFFD
    EXPECT_FALSE(findInkBounds(c.context->getBitmap(), CRect(0, 0, 60, 20)).isEmpty());

    Canvas d(20, 20);
    d->pushTransform(CGraphicsTransform().scale(0, 0));  // singular
    d->setFillColor(kRedCColor);
    d->drawRect(CRect(0, 0, 10, 10), kDrawFilled);
    d->popTransform();
    d->setLineWidth(std::nan(""));
    d->drawLine(CPoint(0, std::nan("")), CPoint(5, 5));
    d->setLineWidth(1);
    for (float end : {-1e30f, -INFINITY, NAN}) {  // -1e30: no number of single turns reaches it
        d->drawArc(CRect(0, 0, 20, 20), 0, end);
        d->drawArc(CRect(0, 0, 20, 20), end, 90, kDrawFilled);
    }
    auto path = owned(d->createGraphicsPath());
    path->addArc(CRect(0, 0, 20, 20), 0, NAN, true);
    d->drawGraphicsPath(path, CDrawContext::kPathStroked);
    d->setFillColor(kBlueCColor);
    d->drawRect(CRect(0, 0, 20, 20), kDrawFilled);
    EXPECT_TRUE(near(d.at(10, 10), kBlueCColor));
}

TEST(Drawing, ArcEndingBeforeItsStartGoesOnClockwiseToTheEnd) {
    // -90, 270 and -450 differ by whole turns of 360. Each arc runs clockwise from 0 to an end 270
    // degrees on, covering every quarter but the upper right, where (70, 30) stays empty.
    for (float end : {-90.f, 270.f, -450.f}) {  // the same end point, whole turns apart
        Canvas c;
        c->setDrawMode(kAntiAliasing);
        c->setFillColor(kRedCColor);
        c->drawArc(CRect(0, 0, 100, 100), 0, end, kDrawFilled);  // three quarters: all but the upper right
        EXPECT_TRUE(near(c.at(30, 30), kRedCColor)) << end;
        EXPECT_TRUE(near(c.at(70, 70), kRedCColor)) << end;
        EXPECT_TRUE(near(c.at(30, 70), kRedCColor)) << end;
        EXPECT_EQ(c.at(70, 30).alpha, 0) << end;
    }
}

TEST(Drawing, ArcOfMillionsOfTurnsIsAWholeEllipse) {
    Canvas c;
    c->setDrawMode(kAntiAliasing);
    c->setFillColor(kRedCColor);
    // 3.6e9 degrees is ten million turns, which fills the whole ellipse. Pixel (2, 2) lies about
    // 67 units from the centre (50, 50), outside the radius of 50.
    c->drawArc(CRect(0, 0, 100, 100), 0, 3.6e9f, kDrawFilled);
    for (auto [x, y] : {std::pair(30, 30), std::pair(70, 30), std::pair(30, 70), std::pair(70, 70)})
        EXPECT_TRUE(near(c.at(x, y), kRedCColor)) << x << ", " << y;
    EXPECT_EQ(c.at(2, 2).alpha, 0);
}

}  // namespace
