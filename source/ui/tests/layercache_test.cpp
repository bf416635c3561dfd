// The layer cache: a picture laid on from kept pixels matches the picture painted directly, at
// every scale and sub-pixel position, is painted again only when its key or placement changes,
// and leaves recording contexts and the off switch with the calls themselves; a kept shape laid
// on in a colour of each draw matches the shape painted in that colour.
#include "probe.h"

#include <cmath>
#include <cstdint>
#include <string>

using namespace VSTGUI;
using namespace uitest;

namespace {

constexpr CCoord kWidth = 160;
constexpr CCoord kHeight = 120;
const CRect kArea(0, 0, 100, 80);

// Something behind the picture, half of it translucent.
void paintBackdrop(CDrawContext& c) {
    c.setFillColor(CColor(40, 90, 30, 255));
    c.drawRect(CRect(0, 0, kWidth, kHeight / 2), kDrawFilled);
    c.setFillColor(CColor(200, 60, 20, 120));
    c.drawRect(CRect(0, kHeight / 2, kWidth, kHeight), kDrawFilled);
}

SharedPointer<CBitmap> smallBitmap() {
    auto c = COffscreenContext::create(CPoint(12, 9), 2.0);
    c->setFillColor(CColor(20, 200, 240, 200));
    c->drawEllipse(CRect(0, 0, 12, 9), kDrawFilled);
    auto bitmap = shared(c->getBitmap());
    return bitmap;
}

// A picture of every kind of call, some of it translucent, some of it over the area's edge
// pixels (a frame stroked on the area's border).
void paintPicture(CDrawContext& c, CBitmap* bitmap) {
    c.setFillColor(CColor(12, 19, 25, 255));
    c.setFrameColor(CColor(71, 96, 112, 255));
    c.setLineWidth(1);
    c.drawRect(CRect(0.5, 0.5, 99.5, 79.5), kDrawFilledAndStroked);
    c.setFillColor(CColor(255, 255, 255, 60));
    c.drawEllipse(CRect(10, 8, 60, 50), kDrawFilled);
    c.setFrameColor(CColor(57, 157, 255, 140));
    c.setLineWidth(2.5);
    c.setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
    c.drawLines({{CPoint(12, 70), CPoint(40, 20)}, {CPoint(40, 20), CPoint(88, 55)}});
    c.setFont(kNormalFont, 11);
    c.setFontColor(CColor(230, 240, 250, 255));
    c.drawString("LAYER 42", CRect(20, 55, 95, 71), kLeftText);
    c.drawBitmap(bitmap, CRect(70, 10, 82, 19), CPoint(0, 0), 0.5f);
}

struct Placement {
    double scale;
    CGraphicsTransform transform;
};

SharedPointer<COffscreenContext> canvas(double scale) {
    auto c = COffscreenContext::create(CPoint(kWidth, kHeight), scale);
    paintBackdrop(*c);
    return c;
}

class LayerCacheTest : public ::testing::Test {
protected:
    SharedPointer<CBitmap> bitmap = smallBitmap();
    // The picture painted directly at a placement.
    SharedPointer<COffscreenContext> direct(const Placement& p) {
        auto c = canvas(p.scale);
        CDrawContext::Transform t(*c, p.transform);
        c->setDrawMode(kAntiAliasing);
        paintPicture(*c, bitmap);
        return c;
    }
    // The picture laid on through `cache` at a placement; counts the paints.
    SharedPointer<COffscreenContext> cached(CLayerCache& cache, const Placement& p, uint64_t key, int& paints) {
        auto c = canvas(p.scale);
        CDrawContext::Transform t(*c, p.transform);
        c->setDrawMode(kAntiAliasing);
        cache.draw(*c, CRect(kArea).extend(1, 1), key, [&](CDrawContext& painter) {
            ++paints;
            paintPicture(painter, bitmap);
        });
        return c;
    }
};

CGraphicsTransform moved(double x, double y) {
    return CGraphicsTransform().translate(x, y);
}

TEST_F(LayerCacheTest, KeptPixelsMatchThePictureAtEveryScaleAndSubPixelPosition) {
    const Placement placements[] = {
        {1, moved(0, 0)},      {1, moved(3.5, 2.25)}, {0.75, moved(10.3, 7.6)},
        {2, moved(5.25, 1.5)}, {2, moved(0, 0)},      {1.5, CGraphicsTransform().scale(1.3, 1.3).translate(4.1, 2)}};
    for (const Placement& p : placements) {
        SCOPED_TRACE("scale " + std::to_string(p.scale) + " at " + std::to_string(p.transform.dx) + ", " +
                     std::to_string(p.transform.dy));
        CLayerCache cache;
        int paints = 0;
        auto viaCache = cached(cache, p, 7, paints);
        auto once = direct(p);
        EXPECT_EQ(paints, 1);
        const PixelDifference d = comparePixels(viaCache->getBitmap(), once->getBitmap());
        EXPECT_LE(d.largest, 1);
        // The second draw lays on the kept pixels alone.
        auto again = cached(cache, p, 7, paints);
        EXPECT_EQ(paints, 1);
        EXPECT_EQ(comparePixels(again->getBitmap(), viaCache->getBitmap()).largest, 0);
    }
}

TEST_F(LayerCacheTest, OnlyANewKeyScaleOrSubPixelPositionPaintsAgain) {
    CLayerCache cache;
    int paints = 0;
    struct Step {
        const char* what;
        Placement placement;
        uint64_t key;
        int paints;
    } steps[] = {
        {"first", {2, moved(5, 3)}, 1, 1},
        {"same", {2, moved(5, 3)}, 1, 1},
        {"new key", {2, moved(5, 3)}, 2, 2},
        {"moved by whole device pixels", {2, moved(6.5, 2)}, 2, 2},
        {"moved within a pixel", {2, moved(6.75, 2)}, 2, 3},
        {"new scale", {1, moved(6.75, 2)}, 2, 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        auto c = cached(cache, s.placement, s.key, paints);
        EXPECT_EQ(paints, s.paints);
        EXPECT_EQ(cache.repaints(), static_cast<uint64_t>(s.paints));
        EXPECT_LE(comparePixels(c->getBitmap(), direct(s.placement)->getBitmap()).largest, 1);
    }
    cache.clear();
    cached(cache, steps[5].placement, 2, paints);
    EXPECT_EQ(paints, 5);
}

TEST_F(LayerCacheTest, TheContextsClipLimitsTheKeptPixels) {
    CLayerCache cache;
    int paints = 0;
    for (int round = 0; round < 2; ++round) {
        auto c = canvas(2);
        auto d = canvas(2);
        for (CDrawContext* context : {static_cast<CDrawContext*>(c), static_cast<CDrawContext*>(d)})
            context->setClipRect(CRect(20, 10, 50, 40));
        cache.draw(*c, kArea, 3, [&](CDrawContext& painter) {
            ++paints;
            paintPicture(painter, bitmap);
        });
        paintPicture(*d, bitmap);
        EXPECT_LE(comparePixels(c->getBitmap(), d->getBitmap()).largest, 1);
        EXPECT_EQ(getPixel(c->getBitmap(), 10, 10), getPixel(canvas(2)->getBitmap(), 10, 10));  // outside the clip
    }
    EXPECT_EQ(paints, 1);  // the clip does not limit what is kept
}

TEST_F(LayerCacheTest, RecordingContextsAndTheOffSwitchGetTheCallsThemselves) {
    CLayerCache cache;
    int paints = 0;
    auto paint = [&](CDrawContext& c) {
        ++paints;
        c.setFillColor(kRedCColor);
        c.drawRect(CRect(10, 10, 30, 30), kDrawFilled);
    };
    auto recording = CRecordingDrawContext::create(CPoint(kWidth, kHeight));
    cache.draw(*recording, kArea, 1, paint);
    cache.draw(*recording, kArea, 1, paint);
    EXPECT_EQ(paints, 2);
    EXPECT_EQ(recording->recordsOf(DrawRecord::Rect).size(), 2u);
    EXPECT_EQ(cache.repaints(), 0u);

    CLayerCache::setEnabled(false);
    auto c = canvas(1);
    cache.draw(*c, kArea, 1, paint);
    cache.draw(*c, kArea, 1, paint);
    CLayerCache::setEnabled(true);
    EXPECT_EQ(paints, 4);
    EXPECT_EQ(cache.repaints(), 0u);
    EXPECT_TRUE(near(getPixel(c->getBitmap(), 20, 20), kRedCColor, 0));
}

// A shape of translucent strokes of several widths, each a kept mask laid on in its own colour
// over what lay below (the backdrop and the strokes before it), in turn.
TEST_F(LayerCacheTest, AKeptShapeLaidOnInTheColourOfEachDrawMatchesTheShapePaintedInIt) {
    const CGraphicsTransform placements[] = {moved(0, 0), moved(3.5, 2.25), moved(10.3, 7.6)};
    const double scales[] = {0.75, 1, 2};
    const auto stroke = [](CDrawContext& c, const CColor& color, double width) {
        c.setFrameColor(color);
        c.setLineWidth(width);
        c.setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
        PointList curve;
        for (int i = 0; i <= 60; ++i)
            curve.emplace_back(8 + 1.4 * i, 60 - 40 * std::exp(-0.05 * i) * std::abs(std::sin(0.2 * i)));
        c.drawPolygon(curve, kDrawStroked);
    };
    const double widths[] = {17.2, 9.6, 2.5};
    for (double scale : scales) {
        for (const CGraphicsTransform& placement : placements) {
            SCOPED_TRACE("scale " + std::to_string(scale) + " at " + std::to_string(placement.dx));
            CLayerCache caches[3];
            int paints = 0;
            for (const std::uint8_t alpha : {std::uint8_t{18}, std::uint8_t{35}, std::uint8_t{255}}) {
                auto viaMasks = canvas(scale);
                auto once = canvas(scale);
                for (int i = 0; i < 3; ++i) {
                    const CColor color(64, 226, 246, i == 2 ? 255 : alpha);
                    for (CDrawContext* c : {static_cast<CDrawContext*>(viaMasks), static_cast<CDrawContext*>(once)}) {
                        c->pushTransform(placement);
                        c->setDrawMode(kAntiAliasing | kNonIntegralMode);
                    }
                    caches[i].drawMask(*viaMasks, CRect(-2, 10, 112, 80), 5, color,
                                       [&](CDrawContext& painter, const CColor& given) {
                                           ++paints;
                                           stroke(painter, given, widths[i]);
                                       });
                    stroke(*once, color, widths[i]);
                    viaMasks->popTransform();
                    once->popTransform();
                }
                const PixelDifference d = comparePixels(viaMasks->getBitmap(), once->getBitmap());
                EXPECT_LE(d.largest, 1) << "alpha " << int(alpha);
            }
            EXPECT_EQ(paints, 3);  // a new colour paints nothing again
        }
    }
    // A new key paints again; a recording context gets the call in the colour itself.
    CLayerCache cache;
    int paints = 0;
    const auto paint = [&](CDrawContext& c, const CColor& color) {
        ++paints;
        stroke(c, color, 5.8);
    };
    auto c = canvas(1);
    cache.drawMask(*c, kArea, 1, CColor(255, 163, 87, 40), paint);
    cache.drawMask(*c, kArea, 2, CColor(255, 163, 87, 40), paint);
    EXPECT_EQ(paints, 2);
    auto recording = CRecordingDrawContext::create(CPoint(kWidth, kHeight));
    cache.drawMask(*recording, kArea, 2, CColor(255, 163, 87, 40), paint);
    ASSERT_EQ(recording->recordsOf(DrawRecord::Polygon).size(), 1u);
    EXPECT_EQ(recording->recordsOf(DrawRecord::Polygon)[0].frameColor, CColor(255, 163, 87, 40));
    EXPECT_EQ(cache.repaints(), 2u);
}

}  // namespace
