// Tessivane UI layer (this project's own implementation; see base.h): rendering view trees
// and description templates into images without a display.
#pragma once

#include "ui/uidescription.h"

#include <string>
#include <vector>

namespace VSTGUI {

// Draws a view that has no parent (with everything in it) into a new bitmap of the view's
// size at `scale` pixels per unit; the view is placed at the origin of a new offscreen frame
// for the drawing and handed back unchanged. Null, with the reason in `error`, for a view that
// already has a parent, is empty, or is larger than an image can be at that scale (32767
// pixels a side), and for a scale that is not a positive number.
SharedPointer<CBitmap> renderViewOffscreen(CView* view, double scale = 1.0, std::string* error = nullptr);

// Makes the views of a template (with the controller, which may be null) and draws them.
SharedPointer<CBitmap> renderTemplate(const UIDescription& description, const std::string& templateName,
                                      double scale = 1.0, IController* controller = nullptr,
                                      std::string* error = nullptr);

// Pixel probes for tests of views: the straight-alpha colour of a pixel of a bitmap's first
// image (transparent black outside it), and the bounding box of the pixels of an area whose
// alpha is at least `minAlpha` (empty when there are none).
CColor getPixel(CBitmap* bitmap, uint32_t x, uint32_t y);
CRect findInkBounds(CBitmap* bitmap, const CRect& pixelArea, uint8_t minAlpha = 64);
// The pixel columns of an area (in order) that hold an unbroken vertical run of at least
// `minRun` pixels of exactly one colour: a caret, a rule one pixel wide.
std::vector<int> findSolidColumns(CBitmap* bitmap, const CRect& pixelArea, const CColor& color, int minRun);

// An area of an open frame (frame pixels, widened to whole pixels) drawn as a window draws one
// rectangle of its invalid region: into a picture of the area alone, at scale 1. Null for a
// frame that is not open or an area outside it.
SharedPointer<CBitmap> renderFrameArea(CFrame* frame, const CRect& pixelArea);

// How far two pictures lie apart: the largest difference of one channel between the same
// pixels of the bitmaps' first images (premultiplied, as stored), and how many pixels differ at
// all. Images of different sizes, or a missing one, differ by 256 in every pixel of the larger.
struct PixelDifference {
    int largest{0};
    size_t pixels{0};
};
PixelDifference comparePixels(CBitmap* a, CBitmap* b);

// One drawing call seen by a CRecordingDrawContext, with the state it was drawn in.
struct DrawRecord {
    enum Kind { Line, Lines, Polygon, Rect, Ellipse, Arc, Point, Clear, Path, GradientPath, Bitmap, String };
    Kind kind{Line};
    CDrawStyle style{kDrawStroked};                                  // Polygon, Rect, Ellipse, Arc
    CDrawContext::PathDrawMode pathMode{CDrawContext::kPathFilled};  // Path
    std::vector<CPoint>
        points;    // Line (2), Lines (pairs), Polygon, Point, GradientPath (start, end), String (baseline)
    CRect rect;    // Rect, Ellipse, Arc, Clear, Bitmap (destination), String (text box)
    CRect source;  // Bitmap: the source rectangle in bitmap points
    float startAngle{0}, endAngle{0};  // Arc, degrees
    CColor frameColor, fillColor, fontColor;
    CCoord lineWidth{1};
    CLineStyle::LineCap lineCap{CLineStyle::kLineCapButt};
    CDrawMode drawMode;
    float globalAlpha{1};
    float bitmapAlpha{1};
    CBitmap* bitmap{nullptr};  // not owned; compare only
    std::string text;
    CHoriTxtAlign align{kCenterText};
    std::string fontName;
    CCoord fontSize{0};
    CGraphicsTransform transform;  // the context's transform at the call
    CRect clip;                    // the clip rectangle at the call, in the call's coordinates
};

// An offscreen context that draws like any other and also records every drawing call, so that
// tests can check the geometry, colours and line widths a view asked for.
class CRecordingDrawContext : public COffscreenContext {
public:
    static SharedPointer<CRecordingDrawContext> create(const CPoint& size, double scaleFactor = 1.0);

    const std::vector<DrawRecord>& getRecords() const { return records; }
    void clearRecords() { records.clear(); }
    bool listsCalls() const override { return true; }
    // The records of one kind, in drawing order.
    std::vector<DrawRecord> recordsOf(DrawRecord::Kind kind) const;

    void drawLine(const CPoint& start, const CPoint& end) override;
    void drawLines(const LineList& lines) override;
    void drawPolygon(const PointList& points, CDrawStyle style = kDrawStroked) override;
    void drawRect(const CRect& r, CDrawStyle style = kDrawStroked) override;
    void drawEllipse(const CRect& r, CDrawStyle style = kDrawStroked) override;
    void drawArc(const CRect& r, float startAngle, float endAngle, CDrawStyle style = kDrawStroked) override;
    void drawPoint(const CPoint& p, const CColor& color) override;
    void clearRect(const CRect& r) override;
    void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                          CGraphicsTransform* t = nullptr) override;
    void fillLinearGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& startPoint,
                            const CPoint& endPoint, bool evenOdd = false, CGraphicsTransform* t = nullptr) override;
    void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = CPoint(0, 0),
                    float alpha = 1.f) override;
    void drawBitmapScaled(CBitmap* bitmap, const CRect& source, const CRect& dest, float alpha = 1.f) override;
    void drawString(UTF8StringPtr text, const CRect& r, CHoriTxtAlign align = kCenterText,
                    bool antialias = true) override;
    void drawString(UTF8StringPtr text, const CPoint& baseline, bool antialias = true) override;

private:
    CRecordingDrawContext(const CPoint& size, double scaleFactor) : COffscreenContext(size, scaleFactor) {}
    DrawRecord start(DrawRecord::Kind kind) const;
    // Records only the outermost call: drawing calls made by other drawing calls are not listed.
    struct Nest {
        explicit Nest(CRecordingDrawContext& c) : c(c) { ++c.depth; }
        ~Nest() { --c.depth; }
        CRecordingDrawContext& c;
    };
    // Lists the call (the state now, with what `fill` adds) unless it is nested, then draws it.
    template <class Fill, class Draw>
    void record(DrawRecord::Kind kind, Fill&& fill, Draw&& draw) {
        Nest nest(*this);
        if (depth == 1) {
            DrawRecord r = start(kind);
            fill(r);
            records.push_back(std::move(r));
        }
        draw();
    }
    static auto shape(const CRect& rect, CDrawStyle style) {
        return [&rect, style](DrawRecord& r) {
            r.rect = rect;
            r.style = style;
        };
    }
    static auto bitmapCall(CBitmap* bitmap, const CRect& source, const CRect& dest, float alpha) {
        return [=](DrawRecord& r) {
            r.bitmap = bitmap;
            r.rect = dest;
            r.source = source;
            r.bitmapAlpha = alpha;
        };
    }
    std::vector<DrawRecord> records;
    int depth{0};
};

}  // namespace VSTGUI
