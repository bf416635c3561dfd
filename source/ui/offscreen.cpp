// Tessivane UI layer: offscreen rendering of view trees and templates.
#include "ui/offscreen.h"

namespace VSTGUI {

SharedPointer<CBitmap> renderViewOffscreen(CView* view, double scale, std::string* error) {
    // Each failure path writes its reason to error when the caller passes one, and returns a null
    // bitmap.
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        return SharedPointer<CBitmap>();
    };
    if (!view)
        return fail("no view to render");
    if (view->getParentView())
        return fail("the view to render is already in a view tree");
    // Written as !(scale > 0) so that a NaN scale is rejected too, since every comparison with NaN
    // is false.
    if (!(scale > 0) || !std::isfinite(scale))
        return fail("the scale must be a positive number");
    const CRect original = view->getViewSize();
    if (original.isEmpty())
        return fail("the view to render has no size");
    // Cairo's image surfaces end at 32767 pixels a side.
    if (original.getWidth() * scale > 32767 || original.getHeight() * scale > 32767)
        return fail("the view to render is too large at this scale (more than 32767 pixels a side)");

    // Holds a reference to the view across addView and removeView, so the view still exists when
    // its size is restored and it is returned to the caller.
    SharedPointer<CView> keep(view);
    CRect atOrigin = original;
    // The view is moved to the origin so that it fills the new frame, which is made exactly its
    // size; its original rectangle is restored after rendering.
    atOrigin.originize();
    view->setViewSize(atOrigin, false);
    view->setMouseableArea(atOrigin);
    auto* frame = new CFrame(atOrigin);
    frame->setTransparency(true);
    frame->open(nullptr, PlatformType::kOffscreen);
    frame->addView(view);
    // The frame was opened with kOffscreen, so its platform frame is taken to be an
    // OffscreenPlatformFrame, which renders at the requested scale.
    auto* platform = static_cast<OffscreenPlatformFrame*>(frame->getPlatformFrame());
    SharedPointer<CBitmap> image = platform->render(scale);
    // The second argument is false, so the frame lets go of the view without releasing it, and the
    // caller still owns it.
    frame->removeView(view, false);
    frame->close();
    view->setViewSize(original, false);
    view->setMouseableArea(original);
    return image;
}

SharedPointer<CBitmap> renderTemplate(const UIDescription& description, const std::string& templateName, double scale,
                                      IController* controller, std::string* error) {
    CView* view = description.createView(templateName.c_str(), controller);
    if (!view) {
        if (error)
            *error = "no views made for template \"" + templateName + "\"";
        return {};
    }
    auto image = renderViewOffscreen(view, scale, error);
    // createView handed over a reference; renderViewOffscreen has returned the view without a
    // parent, so forgetting it here releases that reference.
    view->forget();
    return image;
}

CColor getPixel(CBitmap* bitmap, uint32_t x, uint32_t y) {
    auto access = CBitmapPixelAccess::create(bitmap);
    // A failed pixel access or a position outside the bitmap gives transparent black.
    if (!access || !access->setPosition(x, y))
        return CColor(0, 0, 0, 0);
    return access->getColor();
}

PixelDifference comparePixels(CBitmap* a, CBitmap* b) {
    auto imageOf = [](CBitmap* bitmap) -> cairo_surface_t* {
        cairo_surface_t* image = bitmap && bitmap->getNumImages() > 0 ? bitmap->getImage(0) : nullptr;
        if (!image || cairo_surface_get_type(image) != CAIRO_SURFACE_TYPE_IMAGE ||
            cairo_image_surface_get_format(image) != CAIRO_FORMAT_ARGB32)
            return nullptr;
        // Flushing makes pending drawing visible in the surface's memory before the bytes are read
        // directly.
        cairo_surface_flush(image);
        return image;
    };
    cairo_surface_t* ia = imageOf(a);
    cairo_surface_t* ib = imageOf(b);
    const auto pixelsOf = [](cairo_surface_t* image) {
        return image ? static_cast<size_t>(cairo_image_surface_get_width(image)) *
                           static_cast<size_t>(cairo_image_surface_get_height(image))
                     : size_t{0};
    };
    // A missing image, one that isn't an ARGB32 image surface, or a size mismatch counts as 256
    // (more than any channel can differ) across every pixel of the larger image; for example,
    // 10×10 against 10×20 gives {256, 200}.
    if (!ia || !ib || cairo_image_surface_get_width(ia) != cairo_image_surface_get_width(ib) ||
        cairo_image_surface_get_height(ia) != cairo_image_surface_get_height(ib))
        return {256, std::max(pixelsOf(ia), pixelsOf(ib))};
    PixelDifference d;
    const int w = cairo_image_surface_get_width(ia), h = cairo_image_surface_get_height(ia);
    for (int y = 0; y < h; ++y) {
        // Each row is found through its own stride, because rows may be padded past width × 4
        // bytes.
        const unsigned char* ra =
            cairo_image_surface_get_data(ia) + static_cast<size_t>(y) * cairo_image_surface_get_stride(ia);
        const unsigned char* rb =
            cairo_image_surface_get_data(ib) + static_cast<size_t>(y) * cairo_image_surface_get_stride(ib);
        for (int x = 0; x < w * 4; x += 4) {
            // A pixel's difference is its largest channel difference across the four bytes; it
            // counts toward pixels when it is above zero.
            int most = 0;
            for (int c = 0; c < 4; ++c)
                most = std::max(most, std::abs(int{ra[x + c]} - int{rb[x + c]}));
            d.largest = std::max(d.largest, most);
            d.pixels += most > 0;
        }
    }
    return d;
}

namespace {
// The pixels of an area that lie in the image, as first and past-the-end columns and rows (any
// coordinate, however large or not a number, is safe).
struct PixelArea {
    uint32_t x0, y0, x1, y1;
};
PixelArea pixelsWithin(const CRect& area, CBitmapPixelAccess& access) {
    // NaN becomes 0, other values are clamped to 0..size, and the cast truncates. For a
    // 10-pixel-wide image, left -5 and right 12.7 give columns 0 to 10; right 7.9 gives 7, so
    // column 7 is left out.
    auto limit = [](double v, uint32_t size) {
        return static_cast<uint32_t>(std::clamp(std::isnan(v) ? 0.0 : v, 0.0, static_cast<double>(size)));
    };
    const uint32_t w = access.getBitmapWidth(), h = access.getBitmapHeight();
    return {limit(area.left, w), limit(area.top, h), limit(area.right, w), limit(area.bottom, h)};
}
}  // namespace

CRect findInkBounds(CBitmap* bitmap, const CRect& area, uint8_t minAlpha) {
    auto access = CBitmapPixelAccess::create(bitmap);
    // With no pixel at or above minAlpha, the default empty rectangle is returned.
    CRect box;
    bool any = false;
    if (!access)
        return box;
    const auto [x0, y0, x1, y1] = pixelsWithin(area, *access);
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) {
            access->setPosition(x, y);
            if (access->getColor().alpha < minAlpha)
                continue;
            CRect p(x, y, x + 1, y + 1);
            // The first matching pixel starts the box, and each later one widens it; every pixel
            // is a 1×1 rectangle at its column and row.
            box = any ? box.unite(p) : p;
            any = true;
        }
    return box;
}

std::vector<int> findSolidColumns(CBitmap* bitmap, const CRect& area, const CColor& color, int minRun) {
    std::vector<int> columns;
    auto access = CBitmapPixelAccess::create(bitmap);
    if (!access)
        return columns;
    const auto [x0, y0, x1, y1] = pixelsWithin(area, *access);
    for (uint32_t x = x0; x < x1; ++x) {
        int run = 0, longest = 0;
        for (uint32_t y = y0; y < y1; ++y) {
            access->setPosition(x, y);
            // Colours must match exactly, and any other pixel resets the run; a column counts when
            // its longest run reaches minRun.
            run = access->getColor() == color ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        if (longest >= minRun)
            columns.push_back(static_cast<int>(x));
    }
    return columns;
}

SharedPointer<CBitmap> renderFrameArea(CFrame* frame, const CRect& pixelArea) {
    if (!frame || !frame->getPlatformFrame())
        return {};
    CRect area = pixelArea;
    // The area is cut down to the frame's width and height before being made integral, so a
    // rectangle entirely outside the frame becomes empty and null is returned.
    area.bound(CRect(0, 0, frame->getWidth(), frame->getHeight()));
    area.makeIntegral();
    if (area.isEmpty())
        return {};
    auto context = COffscreenContext::create(CPoint(area.getWidth(), area.getHeight()), 1.0);
    {
        // The translation puts the area's top-left corner at the context's origin. The transform
        // lasts only for this block, so it is removed before the bitmap is taken.
        CDrawContext::Transform shift(*context, CGraphicsTransform().translate(-area.left, -area.top));
        frame->platformDrawRect(context, area);
    }
    // The bitmap gets its own reference before the context is released, so the image outlives the
    // context.
    SharedPointer<CBitmap> image = shared(context->getBitmap());
    context = nullptr;  // flushes the image
    return image;
}

SharedPointer<CRecordingDrawContext> CRecordingDrawContext::create(const CPoint& size, double scaleFactor) {
    return owned(new CRecordingDrawContext(size, scaleFactor));
}

std::vector<DrawRecord> CRecordingDrawContext::recordsOf(DrawRecord::Kind kind) const {
    std::vector<DrawRecord> out;
    // Filters by kind and keeps drawing order, copying each matching record.
    for (const auto& r : records)
        if (r.kind == kind)
            out.push_back(r);
    return out;
}

DrawRecord CRecordingDrawContext::start(DrawRecord::Kind kind) const {
    // Takes a snapshot of the context state at the moment of the call; each drawing method then
    // adds its own arguments through record's fill step.
    DrawRecord r;
    r.kind = kind;
    r.frameColor = getFrameColor();
    r.fillColor = getFillColor();
    r.fontColor = getFontColor();
    r.lineWidth = getLineWidth();
    r.lineCap = getLineStyle().getLineCap();
    r.drawMode = getDrawMode();
    r.globalAlpha = getGlobalAlpha();
    if (const CFontDesc* f = getFont()) {
        r.fontName = f->getName();
        r.fontSize = f->getSize();
    }
    r.transform = getCurrentTransform();
    // The clip is read in the coordinates in effect at the call, under the current transform.
    getClipRect(r.clip);
    return r;
}

void CRecordingDrawContext::drawLine(const CPoint& a, const CPoint& b) {
    record(
        DrawRecord::Line,
        [&](DrawRecord& r) {
            r.points = {a, b};
        },
        [&] { COffscreenContext::drawLine(a, b); });
}

void CRecordingDrawContext::drawLines(const LineList& lines) {
    record(
        DrawRecord::Lines,
        [&](DrawRecord& r) {
            for (const auto& l : lines) {
                r.points.push_back(l.first);
                r.points.push_back(l.second);
            }
        },
        [&] { COffscreenContext::drawLines(lines); });
}

void CRecordingDrawContext::drawPolygon(const PointList& points, CDrawStyle style) {
    record(
        DrawRecord::Polygon,
        [&](DrawRecord& r) {
            r.points = points;
            r.style = style;
        },
        [&] { COffscreenContext::drawPolygon(points, style); });
}

void CRecordingDrawContext::drawRect(const CRect& rect, CDrawStyle style) {
    // shape returns a lambda that captures rect by reference; this is only valid because record
    // calls it before drawRect returns.
    record(DrawRecord::Rect, shape(rect, style), [&] { COffscreenContext::drawRect(rect, style); });
}

void CRecordingDrawContext::drawEllipse(const CRect& rect, CDrawStyle style) {
    record(DrawRecord::Ellipse, shape(rect, style), [&] { COffscreenContext::drawEllipse(rect, style); });
}

void CRecordingDrawContext::drawArc(const CRect& rect, float a0, float a1, CDrawStyle style) {
    record(
        DrawRecord::Arc,
        [&](DrawRecord& r) {
            // Reuses the rectangle-and-style filler, then adds the angles.
            shape(rect, style)(r);
            r.startAngle = a0;
            r.endAngle = a1;
        },
        [&] { COffscreenContext::drawArc(rect, a0, a1, style); });
}

void CRecordingDrawContext::drawPoint(const CPoint& p, const CColor& color) {
    record(
        DrawRecord::Point,
        [&](DrawRecord& r) {
            r.points = {p};
            // The point's own colour is stored as fillColor, overwriting the context fill colour
            // that start recorded.
            r.fillColor = color;
        },
        [&] { COffscreenContext::drawPoint(p, color); });
}

void CRecordingDrawContext::clearRect(const CRect& rect) {
    record(
        DrawRecord::Clear, [&](DrawRecord& r) { r.rect = rect; }, [&] { COffscreenContext::clearRect(rect); });
}

void CRecordingDrawContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode, CGraphicsTransform* t) {
    record(
        DrawRecord::Path,
        [&](DrawRecord& r) {
            r.pathMode = mode;
            // A transform passed with the path is combined with the context transform, so the
            // record holds the transform the path is actually drawn with.
            if (t)
                r.transform = r.transform * *t;
        },
        [&] { COffscreenContext::drawGraphicsPath(path, mode, t); });
}

void CRecordingDrawContext::fillLinearGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& a,
                                               const CPoint& b, bool evenOdd, CGraphicsTransform* t) {
    record(
        DrawRecord::GradientPath,
        [&](DrawRecord& r) {
            r.points = {a, b};
            if (t)
                r.transform = r.transform * *t;
        },
        [&] { COffscreenContext::fillLinearGradient(path, gradient, a, b, evenOdd, t); });
}

void CRecordingDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha) {
    // The source rectangle is worked out from the offset and the destination size, so both bitmap
    // calls record the same fields; offset (4, 2) with a 10×6 destination gives source (4, 2, 14,
    // 8).
    const CRect source(offset.x, offset.y, offset.x + dest.getWidth(), offset.y + dest.getHeight());
    record(DrawRecord::Bitmap, bitmapCall(bitmap, source, dest, alpha),
           [&] { COffscreenContext::drawBitmap(bitmap, dest, offset, alpha); });
}

void CRecordingDrawContext::drawBitmapScaled(CBitmap* bitmap, const CRect& source, const CRect& dest, float alpha) {
    record(DrawRecord::Bitmap, bitmapCall(bitmap, source, dest, alpha),
           [&] { COffscreenContext::drawBitmapScaled(bitmap, source, dest, alpha); });
}

void CRecordingDrawContext::drawString(UTF8StringPtr text, const CRect& rect, CHoriTxtAlign align, bool antialias) {
    record(
        DrawRecord::String,
        [&](DrawRecord& r) {
            // A null text is recorded as an empty string, because a std::string cannot be built
            // from null.
            r.text = text ? text : "";
            r.rect = rect;
            r.align = align;
        },
        [&] { COffscreenContext::drawString(text, rect, align, antialias); });
}

void CRecordingDrawContext::drawString(UTF8StringPtr text, const CPoint& baseline, bool antialias) {
    record(
        DrawRecord::String,
        [&](DrawRecord& r) {
            r.text = text ? text : "";
            // The baseline form has no text box, so rect keeps its default and the baseline goes
            // into points.
            r.points = {baseline};
        },
        [&] { COffscreenContext::drawString(text, baseline, antialias); });
}

}  // namespace VSTGUI
