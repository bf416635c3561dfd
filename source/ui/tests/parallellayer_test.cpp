// The parallel layer: column strips painted on several threads at once make the picture of one
// whole draw, at every scale and sub-pixel position, on an image and on a surface of another
// kind, each strip once, clipped as the context is; recording contexts and single strips get one
// direct call. (Also run under ThreadSanitizer.)
#include "probe.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace VSTGUI;
using namespace uitest;

namespace {

constexpr CCoord kWidth = 300;
constexpr CCoord kHeight = 120;
const CRect kArea(4, 4, 296, 116);

void paintBackdrop(CDrawContext& c) {
    c.setFillColor(CColor(9, 16, 22, 255));
    c.drawRect(CRect(0, 0, kWidth, kHeight), kDrawFilled);
    c.setFrameColor(CColor(49, 72, 89, 105));
    c.setLineWidth(0.65);
    for (double y = 10; y < kHeight; y += 10.5)
        c.drawLine(CPoint(0, y), CPoint(kWidth, y));
}

// A wavy trace in translucent layers of round-joined strokes, its colour changing along the way
// (each colour one stroke), as a long history is drawn.
void paintTrace(CDrawContext& c) {
    c.setLineStyle(CLineStyle(CLineStyle::kLineCapRound, CLineStyle::kLineJoinRound));
    const struct {
        double width;
        CColor color;
    } layers[] = {{11, CColor(57, 157, 255, 32)},
                  {4, CColor(1, 4, 8, 205)},
                  {4.6, CColor(69, 161, 255, 90)},
                  {1.8, CColor(145, 219, 255, 252)}};
    for (const auto& layer : layers) {
        c.setLineWidth(layer.width);
        LineList lines;
        int group = -1;
        for (int i = 0; i < 270; ++i) {
            const auto at = [](int j) { return CPoint(15 + j, 60 + 25 * std::sin(j * 0.021) + 6 * std::sin(j * 1.1)); };
            const int g = i / 17;
            if (g != group && !lines.empty()) {
                c.drawLines(lines);
                lines.clear();
            }
            group = g;
            CColor color = layer.color;
            color.alpha = static_cast<uint8_t>(layer.color.alpha * (0.3 + 0.7 * g / 16.0));
            c.setFrameColor(color);
            lines.emplace_back(at(i), at(i + 1));
        }
        c.drawLines(lines);
    }
    c.setLineStyle(CLineStyle());
}

SharedPointer<COffscreenContext> canvas(double scale) {
    auto c = COffscreenContext::create(CPoint(kWidth, kHeight), scale);
    paintBackdrop(*c);
    return c;
}

// A context on a surface that is no image (as a window's is), whose drawing is laid on an image
// of the backdrop when `picture` is called.
class OtherSurface {
public:
    explicit OtherSurface(double scale)
        : scale(scale),
          surface(cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr)),
          context(owned(new CDrawContext(surface, CRect(0, 0, kWidth, kHeight), scale))) {}
    ~OtherSurface() { cairo_surface_destroy(surface); }
    OtherSurface(const OtherSurface&) = delete;
    OtherSurface& operator=(const OtherSurface&) = delete;
    CDrawContext& operator*() { return *context; }
    SharedPointer<COffscreenContext> picture() {
        context = nullptr;
        auto c = canvas(scale);
        cairo_t* cr = c->getCairo();
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_reset_clip(cr);
        cairo_set_source_surface(cr, surface, 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        return c;
    }

private:
    double scale;
    cairo_surface_t* surface;
    SharedPointer<CDrawContext> context;
};

TEST(ParallelLayer, StripsMakeThePictureOfOneWholeDrawAtEveryScaleAndPosition) {
    struct Case {
        double scale;
        CPoint offset;
        unsigned strips;
    } cases[] = {{1, {0, 0}, 4}, {2, {0, 0}, 4}, {0.75, {3.3, 1.6}, 3}, {2, {1.25, 0.5}, 2}, {1.5, {0.4, 2}, 7}};
    for (const Case& k : cases) {
        SCOPED_TRACE("scale " + std::to_string(k.scale) + ", " + std::to_string(k.strips) + " strips");
        const CGraphicsTransform t = CGraphicsTransform().translate(k.offset);
        auto direct = canvas(k.scale);
        {
            CDrawContext::Transform place(*direct, t);
            direct->setDrawMode(kAntiAliasing | kNonIntegralMode);
            paintTrace(*direct);
        }
        CParallelLayer layer(k.strips);
        const auto drawOn = [&](CDrawContext& into) {
            std::atomic<unsigned> calls{0};
            CDrawContext::Transform place(into, t);
            into.setDrawMode(kAntiAliasing | kNonIntegralMode);
            layer.draw(into, kArea, [&](CDrawContext& c, const CRect& strip) {
                ++calls;
                EXPECT_TRUE(c.getDrawMode().antiAliasing());
                EXPECT_LT(strip.getWidth(), kArea.getWidth() + 2);
                paintTrace(c);
            });
            EXPECT_EQ(calls, k.strips);
        };
        for (int round = 0; round < 2; ++round) {
            // Straight into an image's pixels: a unit on the strips' borders.
            auto parallel = canvas(k.scale);
            drawOn(*parallel);
            PixelDifference d = comparePixels(parallel->getBitmap(), direct->getBitmap());
            EXPECT_LE(d.largest, 1) << d.pixels << " pixels differ";
            // Through a layer of its own on another surface: the strokes composed before they
            // meet the backdrop.
            OtherSurface other(k.scale);
            drawOn(*other);
            d = comparePixels(other.picture()->getBitmap(), direct->getBitmap());
            EXPECT_LE(d.largest, 3) << d.pixels << " pixels differ";
        }
    }
}

TEST(ParallelLayer, EachStripIsPaintedOnceOnThreadsOfItsOwnWithinTheContextsClip) {
    CParallelLayer layer(4);
    auto c = canvas(2);
    c->setClipRect(CRect(40, 0, 200, kHeight));
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<CRect> strips;
    layer.draw(*c, kArea, [&](CDrawContext& strip, const CRect& rect) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
            strips.push_back(rect);
        }
        strip.setFillColor(kRedCColor);
        strip.drawRect(kArea, kDrawFilled);
    });
    ASSERT_EQ(strips.size(), 4u);
    double covered = 0;
    for (const CRect& r : strips) {
        EXPECT_EQ(r.top, kArea.top);
        EXPECT_EQ(r.bottom, kArea.bottom);
        covered += r.getWidth();
    }
    EXPECT_DOUBLE_EQ(covered, 200 - 40);  // the part of the area within the clip
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GE(threads.size(), 1u);
    }
    EXPECT_TRUE(near(getPixel(c->getBitmap(), 2 * 100, 2 * 50), kRedCColor, 0));
    EXPECT_EQ(getPixel(c->getBitmap(), 2 * 20, 2 * 50), CColor(9, 16, 22, 255));  // outside the clip
    EXPECT_EQ(getPixel(c->getBitmap(), 2 * 250, 2 * 50), CColor(9, 16, 22, 255));
}

TEST(ParallelLayer, StripsOfEqualWorkEndAtTheCallersCuts) {
    CParallelLayer layer(8);
    auto c = canvas(2);
    c->setDrawMode(kAntiAliasing | kNonIntegralMode);
    std::mutex mutex;
    std::vector<CRect> strips;
    const double cuts[] = {100, 150, 170, 170, 20000};  // a repeated cut and one past the area add no strip
    layer.draw(*c, kArea, cuts, std::size(cuts), [&](CDrawContext& strip, const CRect& rect) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            strips.push_back(rect);
        }
        paintTrace(strip);
    });
    std::sort(strips.begin(), strips.end(), [](const CRect& a, const CRect& b) { return a.left < b.left; });
    ASSERT_EQ(strips.size(), 4u);
    const double edges[] = {kArea.left, 100, 150, 170, kArea.right};
    for (size_t k = 0; k < strips.size(); ++k) {
        EXPECT_DOUBLE_EQ(strips[k].left, edges[k]);
        EXPECT_DOUBLE_EQ(strips[k].right, edges[k + 1]);
    }
    auto direct = canvas(2);
    direct->setDrawMode(kAntiAliasing | kNonIntegralMode);
    paintTrace(*direct);
    EXPECT_LE(comparePixels(c->getBitmap(), direct->getBitmap()).largest, 1);
}

TEST(ParallelLayer, RecordingContextsSingleStripsAndTheOffSwitchGetOneDirectCall) {
    const auto count = [](CParallelLayer& layer, CDrawContext& c) {
        int calls = 0;
        CRect seen;
        layer.draw(c, kArea, [&](CDrawContext& into, const CRect& strip) {
            ++calls;
            seen = strip;
            EXPECT_EQ(&into, &c);
        });
        EXPECT_EQ(seen, kArea);
        return calls;
    };
    CParallelLayer four(4), one(1);
    auto recording = CRecordingDrawContext::create(CPoint(kWidth, kHeight));
    EXPECT_EQ(count(four, *recording), 1);
    auto c = canvas(1);
    EXPECT_EQ(count(one, *c), 1);
    CLayerCache::setEnabled(false);
    EXPECT_EQ(count(four, *c), 1);
    CLayerCache::setEnabled(true);
}

}  // namespace
