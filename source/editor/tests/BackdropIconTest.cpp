// The skin backdrop (fill, shell, faint artwork) and the module icons.
#include "ScratchFiles.h"
#include "SkinFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace morvaskelde::vudozizudiru::test_support;

namespace {

// A description with small shells of both skins and a layout artwork, or without the artwork.
std::unique_ptr<UIDescription> backdropDescription(bool withArtwork = true) {
    const std::string folder = scratchFolder(withArtwork ? "backdrop" : "backdrop-no-artwork");
    writeSolidPNG(folder + "/DUAL11SHELL.PNG", 60, 40, CColor(10, 200, 60));
    writeSolidPNG(folder + "/DUAL04SHELL.PNG", 60, 40, CColor(200, 10, 60));
    writeSolidPNG(folder + "/V25LAYOUTARTWORK.PNG", 30, 20, CColor(255, 255, 255));
    auto d = std::make_unique<UIDescription>("");
    std::string xml = R"(<vstgui-ui-description><bitmaps>
        <bitmap name="Dual11Shell" path="DUAL11SHELL.PNG"/><bitmap name="Dual04Shell" path="DUAL04SHELL.PNG"/>)";
    if (withArtwork)
        xml += R"(<bitmap name="V25LayoutArtwork" path="V25LAYOUTARTWORK.PNG"/>)";
    xml += "</bitmaps></vstgui-ui-description>";
    // The check uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function that
    // returns void. A failed parse is reported, and the description is still returned to the test.
    EXPECT_TRUE(d->parseString(xml, "backdrop.uidesc"));
    // Bitmap paths in the XML are bare file names. They are looked up in the scratch folder where
    // the PNGs above were just written: the shells are 60 x 40 and the artwork is 30 x 20, the
    // source rectangles the draw tests expect.
    d->setResourceFolder(folder);
    return d;
}

// The recording context only gives the canvas its size. The view draws at its own rectangle, and
// the records come back in the order the calls were made.
std::vector<DrawRecord> drawRecords(CView& view, const CPoint& size) {
    auto context = CRecordingDrawContext::create(size);
    view.draw(context);
    return context->getRecords();
}

TEST(DualGuiBackdrop, FillThenShellThenArtworkOverItsOwnRectangle) {
    auto description = backdropDescription();
    // The rectangle is offset from the origin, so a backdrop that drew at (0, 0) instead of its
    // own rectangle would fail every rect comparison below.
    const CRect rect(30, 20, 330, 220);  // not at the origin
    for (int theme : {11, 4}) {
        DualGuiBackdrop backdrop(rect);
        backdrop.applyTheme(themePalette(theme), description.get());
        const auto records = drawRecords(backdrop, CPoint(400, 300));
        ASSERT_EQ(records.size(), 3u) << theme;
        EXPECT_EQ(records[0].kind, DrawRecord::Rect);
        EXPECT_EQ(records[0].style, kDrawFilled);
        EXPECT_EQ(records[0].rect, rect);
        EXPECT_EQ(records[0].fillColor, themePalette(theme).color(0));

        EXPECT_EQ(records[1].kind, DrawRecord::Bitmap);
        // Theme 4 picks the Dual04Shell bitmap and theme 11 picks Dual11Shell. Whichever is
        // picked, the whole bitmap is stretched over the view's rectangle.
        EXPECT_EQ(records[1].bitmap, description->getBitmap(theme == 4 ? "Dual04Shell" : "Dual11Shell"));
        EXPECT_EQ(records[1].source, CRect(0, 0, 60, 40));
        EXPECT_EQ(records[1].rect, rect);
        EXPECT_EQ(records[1].bitmapAlpha, 1.f);

        EXPECT_EQ(records[2].kind, DrawRecord::Bitmap);
        EXPECT_EQ(records[2].bitmap, description->getBitmap("V25LayoutArtwork"));
        EXPECT_EQ(records[2].source, CRect(0, 0, 30, 20));
        EXPECT_EQ(records[2].rect, rect);
        // The shell is drawn opaque. The artwork is drawn faintly on top: at 0.04 alpha for theme
        // 4 and 0.1 for theme 11.
        EXPECT_EQ(records[2].bitmapAlpha, theme == 4 ? 0.04f : 0.1f);
    }
}

TEST(DualGuiBackdrop, ShowsTheShellOnlyInsideItsRectangle) {
    auto description = backdropDescription();
    auto container = owned(new CViewContainer(CRect(0, 0, 120, 80)));
    // The black container background shows which pixels outside the backdrop's rectangle stay
    // untouched.
    container->setBackgroundColor(CColor(0, 0, 0));
    auto* backdrop = new DualGuiBackdrop(CRect(20, 10, 100, 70));
    container->addView(backdrop);
    backdrop->applyTheme(themePalette(11), description.get());
    auto image = renderViewOffscreen(container);
    // Shell green under a tenth of white.
    const CColor inside = getPixel(image, 60, 40);
    // Red works out as the shell's 10 plus 0.1 x (255 - 10) = 34.5, and green as 200 + 0.1 x 55 =
    // 205.5. The tolerance of 2 absorbs rounding in the blend.
    EXPECT_NEAR(inside.red, 10 + 0.1 * 245, 2);
    EXPECT_NEAR(inside.green, 200 + 0.1 * 55, 2);
    EXPECT_EQ(getPixel(image, 10, 40), CColor(0, 0, 0));
    // The backdrop spans x 20 to 100 with the right edge exclusive. So x 10 and x 100 both lie
    // outside it and stay black.
    EXPECT_EQ(getPixel(image, 100, 40), CColor(0, 0, 0));
    EXPECT_EQ(getPixel(image, 20, 10).green, inside.green);
    // The first inside pixel (20, 10) and the last (99, 69) match the centre, so the shell covers
    // the rectangle right up to its edges.
    EXPECT_EQ(getPixel(image, 99, 69).green, inside.green);
}

TEST(DualGuiBackdrop, ItsKeptPictureIsWhatDrawingDirectlyGivesAtEveryZoomAndIsPaintedOncePerThemeAndZoom) {
    auto description = backdropDescription();
    auto* backdrop = new DualGuiBackdrop(CRect(20, 10, 340, 230));
    auto frame = owned(new CViewContainer(CRect(0, 0, 360, 240)));
    frame->addView(backdrop);
    // The window's area at a zoom, drawn whole or in parts of whole pixels, as invalid rectangles are.
    auto render = [&](double zoom, int theme, bool parts) {
        backdrop->applyTheme(themePalette(theme), description.get());
        auto context = COffscreenContext::create(CPoint(360 * zoom, 240 * zoom));
        CDrawContext::Transform t(*context, CGraphicsTransform(zoom, 0, 0, zoom, 0, 0));
        // The split lines are rounded to whole device pixels. At zoom 0.75, 130 x 0.75 = 97.5
        // rounds to 98, giving x = 130.67, and 95.5 x 0.75 = 71.625 rounds to 72, giving y = 96.
        const double x = std::round(130 * zoom) / zoom, y = std::round(95.5 * zoom) / zoom;
        const std::vector<CRect> areas =
            parts ? std::vector<CRect>{CRect(0, 0, x, 240), CRect(x, 0, 360, y), CRect(x, y, 360, 240)}
                  : std::vector<CRect>{CRect(0, 0, 360, 240)};
        for (const CRect& area : areas) {
            // Saving and restoring the state around each clip keeps one part's clip from narrowing
            // the next part's drawing.
            context->saveGlobalState();
            context->setClipRect(area);
            frame->drawRect(context, area);
            context->restoreGlobalState();
        }
        // The offscreen bitmap is wrapped in a shared pointer, so it outlives the context the
        // lambda created.
        return shared(context->getBitmap());
    };
    for (double zoom : {0.5, 0.75, 1.0, 2.0})
        for (int theme : {11, 4}) {
            SCOPED_TRACE(testing::Message() << "zoom " << zoom << ", theme " << theme);
            // With the layer cache off, the reference picture is drawn straight. The cache is
            // turned back on before the kept renders are compared against it.
            CLayerCache::setEnabled(false);
            auto direct = render(zoom, theme, false);
            CLayerCache::setEnabled(true);
            // The count is taken after the reference render, so only the three cached renders
            // below can add to it.
            const uint64_t before = backdrop->pictureRepaints();
            for (bool parts : {false, true, true}) {
                auto kept = render(zoom, theme, parts);
                // The cached picture may differ from the direct one by at most 1 in any pixel
                // value. That holds for one whole render and for two renders in parts.
                EXPECT_LE(comparePixels(direct, kept).largest, 1) << (parts ? "in parts" : "whole");
            }
            // Painted once: the theme applied again before each drawing changes nothing it shows.
            EXPECT_EQ(backdrop->pictureRepaints(), before + 1);
        }
}

TEST(DualGuiBackdrop, HidesWhatLiesBelowItInsideItsRectangle) {
    DualGuiBackdrop backdrop(CRect(30, 20, 330, 220));
    EXPECT_TRUE(backdrop.hidesArea(CRect(30, 20, 330, 220)));
    // A rectangle strictly inside the backdrop counts as hidden even when its coordinates are
    // fractional.
    EXPECT_TRUE(backdrop.hidesArea(CRect(100, 50, 120.5, 60.25)));
    EXPECT_FALSE(backdrop.hidesArea(CRect(20, 50, 120, 60)));   // partly beside it
    EXPECT_FALSE(backdrop.hidesArea(CRect(100, 50, 100, 60)));  // nothing
}

TEST(DualGuiBackdrop, MissingBitmapsLeaveTheFill) {
    auto noArtwork = backdropDescription(false);
    struct Case {
        const IUIDescription* description;
        size_t records;
    } cases[] = {{nullptr, 1}, {noArtwork.get(), 2}};
    for (const auto& k : cases) {
        DualGuiBackdrop backdrop(CRect(0, 0, 50, 50));
        backdrop.applyTheme(themePalette(4), k.description);
        const auto records = drawRecords(backdrop, CPoint(50, 50));
        ASSERT_EQ(records.size(), k.records);
        // Whatever bitmaps are missing, the fill stays the first record and uses palette 4's
        // colour 0.
        EXPECT_EQ(records[0].fillColor, themePalette(4).color(0));
    }
    // Before its first theme the backdrop has no bitmaps and fills in the dark base colour.
    DualGuiBackdrop fresh(CRect(0, 0, 50, 50));
    const auto records = drawRecords(fresh, CPoint(50, 50));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fillColor, themePalette(11).color(0));
    EXPECT_FALSE(fresh.getMouseEnabled());
    // A fresh backdrop is opaque and ignores the mouse, which fits hidesArea reporting the area
    // under it as covered.
    EXPECT_FALSE(fresh.getTransparency());
}

TEST(DualGuiBackdrop, BitmapWithAlphaDrawsNothingForEmptyInput) {
    auto description = backdropDescription();
    CBitmap* shell = description->getBitmap("Dual11Shell");
    struct Case {
        CBitmap* bitmap;
        CRect rect;
        float alpha;
        size_t records;
    } cases[] = {
        {shell, CRect(0, 0, 10, 10), 0.5f, 1}, {nullptr, CRect(0, 0, 10, 10), 1.f, 0},
        {shell, CRect(0, 0, 10, 10), 0.f, 0},  {shell, CRect(0, 0, 10, 10), -1.f, 0},
        {shell, CRect(5, 5, 5, 10), 1.f, 0},
    };
    for (const auto& k : cases) {
        auto context = CRecordingDrawContext::create(CPoint(20, 20));
        drawBitmapWithAlpha(context, k.bitmap, k.rect, k.alpha);
        EXPECT_EQ(context->getRecords().size(), k.records);
        // After every case the global alpha is back at 1, so an alpha set for one bitmap does not
        // leak into later drawing.
        EXPECT_EQ(context->getGlobalAlpha(), 1.f);
    }
}

TEST(ModuleIconView, TableHoldsTheTwentyFourIcons) {
    const auto table = moduleIconTable();
    ASSERT_EQ(table.size(), 24u);
    EXPECT_STREQ(table.front().name, "input");
    EXPECT_STREQ(table.back().name, "system");
    EXPECT_EQ(findModuleIcon("reverb-a")->primitives.size(), 11u);
    // Lookup is case sensitive, so "Input" finds nothing while "input" is the table's first entry.
    EXPECT_EQ(findModuleIcon("Input"), nullptr);  // names match exactly
    EXPECT_EQ(findModuleIcon(""), nullptr);
}

TEST(ModuleIconView, PanIconInAWideView) {
    ModuleIconView view(CRect(0, 0, 48, 32), "pan");
    // The grid is a square as wide as the view's shorter side, 32, centred across the 48-wide
    // view: (48 - 32) / 2 = 8, so it spans 8 to 40.
    EXPECT_EQ(view.gridRect(), CRect(8, 0, 40, 32));
    const auto records = drawRecords(view, CPoint(48, 32));
    ASSERT_EQ(records.size(), 6u);
    // The design grid is 24 units across, so one unit here is 32 / 24 = 1.333 pixels. Icon
    // coordinates scale by it and are offset by the grid's left edge.
    const double unit = 32.0 / 24;
    // The first line, 2,12 - 22,12.
    EXPECT_EQ(records[0].kind, DrawRecord::Line);
    EXPECT_DOUBLE_EQ(records[0].points[0].x, 8 + 2 * unit);
    EXPECT_DOUBLE_EQ(records[0].points[0].y, 12 * unit);
    EXPECT_DOUBLE_EQ(records[0].points[1].x, 8 + 22 * unit);
    for (const auto& r : records) {
        // A width of 2.1333 is 1.6 units at 1.333 pixels per unit. No theme was applied, so the
        // lines use palette 11's colour 5.
        EXPECT_NEAR(r.lineWidth, 2.1333, 1e-4);
        EXPECT_EQ(r.frameColor, themePalette(11).color(5));
        EXPECT_TRUE(r.drawMode.antiAliasing());
    }
}

// Every icon stays inside the square of its design grid, in a view away from the origin.
TEST(ModuleIconView, EveryIconStaysInsideItsGrid) {
    for (const auto& icon : moduleIconTable()) {
        // The view is 40 wide and 60 tall at (100, 50). Its 40-wide grid square is centred
        // vertically: 50 + (60 - 40) / 2 = 60, so it spans y 60 to 100.
        ModuleIconView view(CRect(100, 50, 140, 110), icon.name);
        view.applyTheme(themePalette(4), nullptr);
        const CRect grid = view.gridRect();
        EXPECT_EQ(grid, CRect(100, 60, 140, 100));
        const auto records = drawRecords(view, CPoint(200, 160));
        // Each primitive of an icon produces exactly one draw record.
        ASSERT_EQ(records.size(), icon.primitives.size()) << icon.name;
        for (const auto& r : records) {
            EXPECT_EQ(r.frameColor, themePalette(4).color(5));
            if (r.kind == DrawRecord::Ellipse) {
                EXPECT_TRUE(grid.pointInside(r.rect.getTopLeft()) && r.rect.right <= grid.right &&
                            r.rect.bottom <= grid.bottom)
                    << icon.name;
            } else {
                ASSERT_EQ(r.kind, DrawRecord::Line) << icon.name;
                for (const CPoint& p : r.points)
                    EXPECT_TRUE(p.x >= grid.left && p.x <= grid.right && p.y >= grid.top && p.y <= grid.bottom)
                        << icon.name;
            }
        }
        // The ink stays within the grid and half a line beyond it.
        auto parent = owned(new CViewContainer(CRect(0, 0, 200, 160)));
        // A transparent parent leaves the background clear, so the ink bounds come from the icon's
        // strokes alone.
        parent->setTransparency(true);
        parent->addView(new ModuleIconView(CRect(100, 50, 140, 110), icon.name));
        auto image = renderViewOffscreen(parent);
        const CRect ink = findInkBounds(image, CRect(0, 0, 200, 160), 16);
        EXPECT_FALSE(ink.isEmpty()) << icon.name;
        CRect allowed = grid;
        // Each side gets a margin of 40 / 30 + 1, about 2.33 pixels, beyond the grid.
        allowed.extend(40.0 / 30 + 1, 40.0 / 30 + 1);
        EXPECT_TRUE(ink.left >= allowed.left && ink.top >= allowed.top && ink.right <= allowed.right &&
                    ink.bottom <= allowed.bottom)
            << icon.name;
    }
}

TEST(ModuleIconView, SystemCirclesAndUnknownNames) {
    ModuleIconView system(CRect(0, 0, 24, 24), "system");
    const auto records = drawRecords(system, CPoint(24, 24));
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[3].kind, DrawRecord::Ellipse);
    // In a 24 x 24 view one unit is one pixel, so the circle with centre 7,5 and radius 2 becomes
    // the rectangle 5,3 to 9,7.
    EXPECT_EQ(records[3].rect, CRect(5, 3, 9, 7));  // centre 7,5, radius 2

    for (const char* name : {"Input", "nothing", ""}) {
        ModuleIconView view(CRect(0, 0, 24, 24), name);
        EXPECT_EQ(view.getIcon(), nullptr);
        EXPECT_TRUE(drawRecords(view, CPoint(24, 24)).empty()) << name;
        EXPECT_TRUE(view.getTransparency());
        // A view for a name the table lacks holds no icon, draws nothing, is transparent and
        // ignores the mouse.
        EXPECT_FALSE(view.getMouseEnabled());
    }
}

}  // namespace
