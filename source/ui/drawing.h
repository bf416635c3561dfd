// Tessivane UI layer (this project's own implementation; see base.h): fonts, gradients,
// graphics paths, bitmaps with their resource lookup, and the cairo drawing context.
#pragma once

#include "ui/base.h"

#include <cairo.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace VSTGUI {

//------------------------------------------------------------------------------------------
// Fonts. Every family resolves to the fixed DejaVu font package, so that text renders the
// same on every machine: names containing "mono" or "courier" give DejaVu Sans Mono, names
// containing "serif" (but not "sans") or "times" give DejaVu Serif, everything else DejaVu Sans.
//------------------------------------------------------------------------------------------
enum CTxtFace : int32_t { kNormalFace = 0, kBoldFace = 1 << 1, kItalicFace = 1 << 2, kUnderlineFace = 1 << 3 };

class CFontDesc : public CBaseObject {
public:
    CFontDesc(const UTF8String& name = "", CCoord size = 0, int32_t style = 0) : name(name), size(size), style(style) {}
    CFontDesc(const CFontDesc& o) : CBaseObject(), name(o.name), size(o.size), style(o.style) {}

    const UTF8String& getName() const { return name; }
    CCoord getSize() const { return size; }
    int32_t getStyle() const { return style; }
    void setName(const UTF8String& n) { name = n; }
    void setSize(CCoord s) { size = s; }
    void setStyle(int32_t s) { style = s; }
    bool operator==(const CFontDesc& o) const { return name == o.name && size == o.size && style == o.style; }

    // The DejaVu family that this font's name resolves to.
    std::string resolvedFamily() const;
    // Width of UTF-8 text in this font, in points.
    CCoord getStringWidth(UTF8StringPtr text) const;

private:
    UTF8String name;
    CCoord size;
    int32_t style;
};
using CFontRef = CFontDesc*;

extern const CFontRef kSystemFont;
extern const CFontRef kNormalFontVeryBig;
extern const CFontRef kNormalFontBig;
extern const CFontRef kNormalFont;
extern const CFontRef kNormalFontSmall;
extern const CFontRef kNormalFontSmaller;
extern const CFontRef kNormalFontVerySmall;
extern const CFontRef kSymbolFont;

//------------------------------------------------------------------------------------------
// Gradient: colour stops at positions 0..1.
//------------------------------------------------------------------------------------------
class CGradient : public CBaseObject {
public:
    using ColorStopMap = std::multimap<double, CColor>;
    static CGradient* create(const ColorStopMap& stops) { return new CGradient(stops); }
    static CGradient* create(double color1Start, double color2Start, const CColor& c1, const CColor& c2) {
        return new CGradient({{color1Start, c1}, {color2Start, c2}});
    }
    void addColorStop(double start, const CColor& color) { stops.emplace(start, color); }
    const ColorStopMap& getColorStops() const { return stops; }

private:
    explicit CGradient(ColorStopMap s) : stops(std::move(s)) {}
    ColorStopMap stops;
};

//------------------------------------------------------------------------------------------
// Graphics path. Angles are in degrees, 0 pointing right, growing clockwise on screen.
//------------------------------------------------------------------------------------------
class CGraphicsPath : public CBaseObject {
public:
    void addRect(const CRect& r);
    void addRoundRect(const CRect& r, CCoord radius);
    void addEllipse(const CRect& r);
    void addArc(const CRect& r, double startAngle, double endAngle, bool clockwise);
    void beginSubpath(const CPoint& p);
    void addLine(const CPoint& to);
    void addBezierCurve(const CPoint& c1, const CPoint& c2, const CPoint& end);
    void closeSubpath();
    bool isEmpty() const { return elements.empty(); }

    // Replays the path into a cairo context (user space already set up).
    void emit(cairo_t* cr) const;

private:
    struct Element {
        enum Kind { Rect, RoundRect, Ellipse, Arc, Move, Line, Bezier, Close } kind;
        Element(Kind k, const CRect& r = {}) : kind(k), rect(r) {}
        CRect rect;
        double a{0}, b{0};  // radius or angles
        bool clockwise{true};
        CPoint p1, p2, p3;
    };
    std::vector<Element> elements;
};

//------------------------------------------------------------------------------------------
// Bitmaps
//------------------------------------------------------------------------------------------
struct CResourceDescription {
    std::string name;
    CResourceDescription(UTF8StringPtr n = nullptr) : name(n ? n : "") {}
    CResourceDescription(const std::string& n) : name(n) {}
};

// Where bitmap files are found. The rule by which a bitmap name finds its file:
//  1. In the resource folder (the bundle's Resources folder; for a UI description the folder
//     it was set to, by default the folder that holds the description file): the file whose
//     name equals the name exactly; otherwise the file whose name equals it ignoring ASCII
//     letter case (the first such file in byte order when several do); a name without an
//     extension also matches "<name>.png" in any letter case. Only the last path component
//     is matched this way; folders in the name must match exactly.
//  2. Among the PNG images compiled into the module and registered with addCompiledImage,
//     by the same rule (exact name first, then ignoring case, then with ".png").
// A bitmap's double-resolution image is its declared "#2.0x" variant, or else the image that
// the name with "#2.0x" before its extension finds by the same rule.
// A name found nowhere gives a bitmap that is not loaded and draws nothing.
// Where a bitmap name was found: a file, or PNG data compiled into the module.
struct ImageSource {
    std::string path;                    // the file; empty for compiled data
    const unsigned char* data{nullptr};  // the compiled data
    size_t size{0};
    bool isFile() const { return !path.empty(); }
};

class ImageResources {
public:
    static void setResourceFolder(const std::string& folder);
    static std::string getResourceFolder();
    // Registers PNG data compiled into the module; the data must outlive its use.
    static void addCompiledImage(const std::string& name, const unsigned char* data, size_t size);
    static void removeAllCompiledImages();

    // Rule 1: the file in `folder` that `name` finds, or none.
    static std::optional<std::string> findFile(const std::string& folder, const std::string& name);
    // Rule 2: the compiled image that `name` finds, or none.
    static std::optional<std::pair<const unsigned char*, size_t>> findCompiledImage(const std::string& name);
    // Both rules in turn: the file in `folder`, else the compiled image, that `name` finds.
    static std::optional<ImageSource> find(const std::string& folder, const std::string& name);
    // The file name of a double-resolution image: "name.png" -> "name#2.0x.png", "name" -> "name#2.0x".
    static std::string doubleResolutionName(const std::string& name);

    // A name that carries a pixel scale: after its last '#' a finite positive decimal number
    // (digits with at most one '.', no sign or exponent), then 'x' (either case), then nothing
    // or the file extension: "knob#2.0x.png" is "knob.png" at scale 2, "knob#1.5x" is "knob"
    // at scale 1.5. Anything else ("knob#0x", "knob#x", "knob#-1x", "knob#2x.b.c") carries none.
    struct ScaledName {
        std::string stem;  // before the last '#'
        double scale{1};
        std::string extension;  // empty, or from the '.' that follows the 'x'
        std::string baseName() const { return stem + extension; }
    };
    static std::optional<ScaledName> parseScaledName(const std::string& name);
};

// The decoded images of the process, shared by every bitmap loaded by name (CBitmap's
// CResourceDescription constructor, CBitmap::loadImage, UIDescription::getBitmap): a second
// bitmap, description or editor that finds the same file or the same compiled image decodes
// nothing. A file is the same while its path (symbolic links resolved), size, modification time,
// change time and inode are; a file that changed on disk is decoded again at its next load (the
// bitmaps loaded before keep the pixels they have). Compiled images are told apart by their data;
// removeAllCompiledImages forgets them.
// Images that no bitmap holds any more are kept while they take no more than the unused budget
// (the least recently used go first), so that an editor opened again finds them; the rest goes
// as soon as the last bitmap holding it does, and everything when the module is unloaded.
// The images are shared: nothing may draw into them (CBitmap::getWritableImage copies first).
// Safe from any thread: the table is locked, decoding happens outside the lock.
class ImageCache {
public:
    static constexpr size_t kDefaultUnusedBudget = size_t{64} << 20;
    struct Statistics {
        uint64_t decodes{0};    // PNG images decoded by the process so far (any load, cached or not)
        uint64_t hits{0};       // loads served from the cache
        size_t images{0};       // images held
        size_t bytes{0};        // their pixels, in bytes
        size_t unusedBytes{0};  // the part in images that no bitmap holds
    };
    static Statistics statistics();
    // Drops unused images, least recently used first, until the rest fits the budget.
    static void setUnusedBudget(size_t bytes);
    static size_t getUnusedBudget();
    // Drops every image that no bitmap holds.
    static void purgeUnused();
    // Off, every load decodes its own images, all of them when the bitmap is made, and nothing is
    // kept: loading as it was before there was a cache, which benchmarks compare with. On by default.
    static void setEnabled(bool on);
    static bool isEnabled();

    // The decoded image of a source, with a reference of its own: the cache's, or decoded now
    // (and kept). Null, with the reason in `error`, when it cannot be read.
    static cairo_surface_t* acquire(const ImageSource& source, std::string* error = nullptr);
    // The cache's image of a source (a reference of its own) when it holds a current one, else null.
    static cairo_surface_t* lookup(const ImageSource& source);
};

class CBitmap : public CBaseObject {
public:
    // Loads by name from the global resource folder, then the compiled images, with the
    // double-resolution image that the name's "#2.0x" variant finds (see loadImage).
    explicit CBitmap(const CResourceDescription& desc);
    // Cairo's image surfaces end at 32767 pixels a side; PNG files are refused before they
    // are decoded when they are larger than that or than 64 Mi pixels in all (256 MiB).
    static constexpr int kMaxImageSide = 32767;
    static constexpr uint64_t kMaxImagePixels = uint64_t{64} << 20;
    // The pixels that a length in points covers at a pixel scale, rounded up: 0 for a length
    // that is not positive, and one past kMaxImageSide for one too long (or not a number), so
    // that an image of it fails as too large.
    static int pixelLength(CCoord points, double scale);

    // A transparent in-memory bitmap of the given size in points at the given pixel scale; not
    // loaded when it would be larger than an image can be.
    CBitmap(CCoord width, CCoord height, double scaleFactor = 1.0);
    CBitmap() = default;
    ~CBitmap() override;

    // Size in points (pixels of the 1x image; a 2x image counts half).
    CCoord getWidth() const;
    CCoord getHeight() const;
    CPoint getSize() const { return {getWidth(), getHeight()}; }
    // True once the bitmap has an image (one still waiting to be decoded counts).
    bool isLoaded() const { return !images.empty(); }
    const CResourceDescription& getResourceDescription() const { return desc; }

    // Adds an image of the given pixel scale (the bitmap takes a reference on the surface).
    // An image of a scale that is already there replaces it. A surface in an error state, or
    // a scale that is not a positive number, adds nothing.
    void addImage(cairo_surface_t* surface, double scaleFactor);
    // Loads a PNG from a file, or from bytes; the surface is returned with its own reference
    // or null with the reason in `error`.
    static cairo_surface_t* loadPNGFile(const std::string& path, std::string* error = nullptr);
    static cairo_surface_t* loadPNGData(const unsigned char* data, size_t size, std::string* error = nullptr);
    // Finds `name` by the lookup rule (folder first, compiled images second) and decodes it
    // (every call decodes anew; bitmaps load through loadImage and the image cache instead).
    static cairo_surface_t* loadNamed(const std::string& folder, const std::string& name, std::string* error = nullptr);

    // Adds the image that `name` finds (folder first, compiled images second) as the image of a
    // pixel scale, through the image cache. An image above scale 1 that the cache does not hold
    // yet is found and its PNG header checked now, and decoded when first needed: drawn at a
    // scale that picks it, or asked for by getImage. So an editor drawn at scale 1 or below
    // never decodes its "#2.0x" images; one that fails to decode then draws nothing and is passed
    // over when another image can be drawn instead. Images of scale 1 and below are decoded now.
    // False, with the reason in `error`, when the name finds nothing or the image cannot be read.
    bool loadImage(const std::string& folder, const std::string& name, double scaleFactor,
                   std::string* error = nullptr);

    size_t getNumImages() const { return images.size(); }
    // An image of the bitmap; one waiting to be decoded is decoded now. Images loaded by name
    // are shared with other bitmaps: draw into getWritableImage, never into these.
    cairo_surface_t* getImage(size_t index) const;
    double getImageScale(size_t index) const { return images[index].scale; }
    // Whether an image has its pixels (false while it waits to be decoded).
    bool isImageDecoded(size_t index) const { return images[index].surface != nullptr; }
    // An image that this bitmap alone holds, copied first when it is shared; null when the copy
    // cannot be made.
    cairo_surface_t* getWritableImage(size_t index);
    // The image to draw at an effective scale: the smallest scale at least `scale`, else the
    // largest. The image picked is decoded when it waits for it; one that fails is passed over.
    size_t bestImageIndexForScale(double scale) const;

    // Writes the image of the given index as PNG; false with the reason in `error`.
    bool writePNG(const std::string& path, std::string* error = nullptr, size_t index = 0) const;

private:
    struct Image {
        cairo_surface_t* surface{nullptr};  // null while waiting to be decoded
        double scale{1};
        int width{0}, height{0};             // pixels
        std::optional<ImageSource> pending;  // what to decode when first needed
        bool shared{false};                  // held by the image cache (and maybe other bitmaps)
        bool failed{false};                  // its decoding failed: a transparent stand-in
    };
    void insertImage(Image image);
    static void releaseImage(Image& image);
    void decode(Image& image) const;
    CResourceDescription desc;
    mutable std::vector<Image> images;
};

// Pixel access to a bitmap's first image. Colours are straight alpha unless
// `alphaPremultiplied` asks for the raw premultiplied values. The first write makes the image
// the bitmap's own (getWritableImage), so that bitmaps sharing it keep their pixels.
class CBitmapPixelAccess : public CBaseObject {
public:
    static SharedPointer<CBitmapPixelAccess> create(CBitmap* bitmap, bool alphaPremultiplied = false);
    ~CBitmapPixelAccess() override;
    bool setPosition(uint32_t x, uint32_t y);
    uint32_t getX() const { return x; }
    uint32_t getY() const { return y; }
    void getColor(CColor& c) const;
    CColor getColor() const {
        CColor c;
        getColor(c);
        return c;
    }
    void setColor(const CColor& c);
    uint32_t getBitmapWidth() const { return width; }
    uint32_t getBitmapHeight() const { return height; }

private:
    CBitmapPixelAccess() = default;
    SharedPointer<CBitmap> bitmap;
    cairo_surface_t* surface{nullptr};
    unsigned char* data{nullptr};
    int stride{0};
    uint32_t width{0}, height{0}, x{0}, y{0};
    bool premultiplied{false};
    bool writable{false};  // the bitmap's own image (a shared one is copied at the first write)
};

//------------------------------------------------------------------------------------------
// Drawing context
//------------------------------------------------------------------------------------------
enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };
enum CHoriTxtAlign { kLeftText = 0, kCenterText, kRightText };

enum CDrawModeFlags : uint32_t {
    kAliasing = 0,
    kAntiAliasing = 1,
    kNonIntegralMode = 0xF000000,
    kDefaultDrawMode = kAliasing,
};

// Anti-aliasing on or off, and whether coordinates snap to whole device pixels (integral,
// the default) or are used as given (non-integral).
class CDrawMode {
public:
    CDrawMode(uint32_t m = kDefaultDrawMode) : mode(m) {}
    uint32_t modeIgnoringIntegralMode() const { return mode & ~kNonIntegralMode; }
    bool integralMode() const { return !(mode & kNonIntegralMode); }
    bool antiAliasing() const { return modeIgnoringIntegralMode() & kAntiAliasing; }
    uint32_t operator()() const { return mode; }
    bool operator==(const CDrawMode& o) const { return mode == o.mode; }

private:
    uint32_t mode;
};

class CLineStyle {
public:
    enum LineCap { kLineCapButt = 0, kLineCapRound, kLineCapSquare };
    enum LineJoin { kLineJoinMiter = 0, kLineJoinRound, kLineJoinBevel };
    using CoordVector = std::vector<CCoord>;
    CLineStyle(LineCap cap = kLineCapButt, LineJoin join = kLineJoinMiter, CCoord dashPhase = 0,
               CoordVector dashLengths = {})
        : cap(cap), join(join), dashPhase(dashPhase), dashLengths(std::move(dashLengths)) {}
    LineCap getLineCap() const { return cap; }
    LineJoin getLineJoin() const { return join; }
    CCoord getDashPhase() const { return dashPhase; }
    const CoordVector& getDashLengths() const { return dashLengths; }
    void setLineCap(LineCap c) { cap = c; }
    void setLineJoin(LineJoin j) { join = j; }

private:
    LineCap cap;
    LineJoin join;
    CCoord dashPhase;
    CoordVector dashLengths;
};
extern const CLineStyle kLineSolid;
extern const CLineStyle kLineOnOffDash;

using LinePair = std::pair<CPoint, CPoint>;
using LineList = std::vector<LinePair>;
using PointList = std::vector<CPoint>;

class CLayerCache;

// Draws on a cairo surface whose pixels are `scaleFactor` times the context's points.
// The drawing state (colours, line, font, alpha, draw mode, clip) is saved and restored by
// saveGlobalState/restoreGlobalState; transforms are a separate stack (push/popTransform).
class CDrawContext : public CBaseObject {
public:
    // On an image surface, whose pixel size gives the drawable area.
    CDrawContext(cairo_surface_t* target, double scaleFactor);
    // On any cairo surface (a window's, for example) with the drawable area in points.
    CDrawContext(cairo_surface_t* target, const CRect& surfaceRect, double scaleFactor);
    ~CDrawContext() override;

    double getScaleFactor() const { return scaleFactor; }
    // One device pixel in points.
    CCoord getHairlineSize() const { return 1.0 / scaleFactor; }

    void setDrawMode(CDrawMode m) { state.drawMode = m; }
    CDrawMode getDrawMode() const { return state.drawMode; }
    void setLineWidth(CCoord w) { state.lineWidth = w; }
    CCoord getLineWidth() const { return state.lineWidth; }
    void setLineStyle(const CLineStyle& s) { state.lineStyle = s; }
    const CLineStyle& getLineStyle() const { return state.lineStyle; }
    void setFrameColor(const CColor& c) { state.frameColor = c; }
    CColor getFrameColor() const { return state.frameColor; }
    void setFillColor(const CColor& c) { state.fillColor = c; }
    CColor getFillColor() const { return state.fillColor; }
    void setFontColor(const CColor& c) { state.fontColor = c; }
    CColor getFontColor() const { return state.fontColor; }
    // A size of 0 keeps the font's own size; a style of -1 keeps its own style.
    void setFont(const CFontDesc* font, CCoord size = 0, int32_t style = -1);
    const CFontDesc* getFont() const { return state.font; }
    void setGlobalAlpha(float a) { state.globalAlpha = std::clamp(a, 0.f, 1.f); }
    float getGlobalAlpha() const { return state.globalAlpha; }

    // The clip rectangle is given in the current (transformed) coordinates. Drawing is clipped to
    // every device pixel that the rectangle touches, each whole (its edges rounded outward): a
    // pixel shared by two views is painted by both, in their order, and a partial redraw of
    // whole pixels gives the pixels a whole redraw gives.
    void setClipRect(const CRect& r);
    CRect& getClipRect(CRect& r) const;
    void resetClipRect();

    void saveGlobalState();
    void restoreGlobalState();

    // A rectangle of the current coordinates widened to the whole device pixels it touches (the
    // part of the device that drawing clipped to it may reach), in the current coordinates.
    CRect wholeDevicePixels(const CRect& r) const;
    // From the current coordinates to device pixels.
    CGraphicsTransform deviceTransform() const;

    void pushTransform(const CGraphicsTransform& t);
    void popTransform();
    const CGraphicsTransform& getCurrentTransform() const { return transforms.back(); }

    virtual void drawLine(const CPoint& start, const CPoint& end);
    void drawLine(const LinePair& l) { drawLine(l.first, l.second); }
    // The lines in one stroke: a line that starts where the one before it ended continues its
    // path (joined as the line style says), and where lines overlap, a translucent colour is
    // laid on once.
    virtual void drawLines(const LineList& lines);
    virtual void drawPolygon(const PointList& points, CDrawStyle style = kDrawStroked);
    virtual void drawRect(const CRect& r, CDrawStyle style = kDrawStroked);
    virtual void drawEllipse(const CRect& r, CDrawStyle style = kDrawStroked);
    // Arc of the ellipse in `r`, clockwise from startAngle to endAngle (degrees).
    virtual void drawArc(const CRect& r, float startAngle, float endAngle, CDrawStyle style = kDrawStroked);
    virtual void drawPoint(const CPoint& p, const CColor& color);
    virtual void clearRect(const CRect& r);

    CGraphicsPath* createGraphicsPath() { return new CGraphicsPath(); }
    enum PathDrawMode { kPathFilled, kPathFilledEvenOdd, kPathStroked };
    virtual void drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode = kPathFilled,
                                  CGraphicsTransform* t = nullptr);
    virtual void fillLinearGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& startPoint,
                                    const CPoint& endPoint, bool evenOdd = false, CGraphicsTransform* t = nullptr);

    // Draws the part of the bitmap that starts at `offset` (bitmap points) into `dest`,
    // unscaled and clipped to `dest`.
    virtual void drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset = CPoint(0, 0), float alpha = 1.f);
    // Draws the bitmap's `source` rectangle (bitmap points) stretched to cover `dest`.
    virtual void drawBitmapScaled(CBitmap* bitmap, const CRect& source, const CRect& dest, float alpha = 1.f);
    // Lays the pixels of a cairo image on the device pixels from (x, y) on, unscaled, clipped as
    // the context is: a picture made at the context's own device pixels. With `areas` (device
    // pixels of the image), only those parts of it.
    void drawDevicePixels(cairo_surface_t* image, int x, int y, const CRect* areas = nullptr, size_t areaCount = 0);

    // Text in the current font and font colour, vertically centred in the rectangle.
    virtual void drawString(UTF8StringPtr text, const CRect& r, CHoriTxtAlign align = kCenterText,
                            bool antialias = true);
    // Text with its baseline starting at the point.
    virtual void drawString(UTF8StringPtr text, const CPoint& baseline, bool antialias = true);
    CCoord getStringWidth(UTF8StringPtr text);

    // The cairo context (its clip, as the last call set it, is kept for the next one: a caller
    // that clips it further must restore it).
    cairo_t* getCairo() const { return cr; }
    // Whether the context lists the calls made on it (a test's recording context): such a
    // context is given the calls themselves, never pixels kept from earlier calls.
    virtual bool listsCalls() const { return false; }

    // Pushes a transform for the life of the object.
    struct Transform {
        Transform(CDrawContext& c, const CGraphicsTransform& t) : context(c) { context.pushTransform(t); }
        ~Transform() { context.popTransform(); }
        CDrawContext& context;
    };

protected:
    friend class CLayerCache;
    struct State {
        CColor frameColor{kBlackCColor};
        CColor fillColor{kWhiteCColor};
        CColor fontColor{kBlackCColor};
        CCoord lineWidth{1};
        CLineStyle lineStyle;
        CDrawMode drawMode;
        float globalAlpha{1.f};
        SharedPointer<CFontDesc> font;
        CRect clip;  // in device-independent points before any transform
    };

    void prepare(bool forFill);
    // Fills the path that `trace(false)` lays down when the style asks for a fill, then strokes
    // the one that `trace(true)` lays down when it asks for an outline.
    template <class Trace>
    void fillAndStroke(CDrawStyle style, Trace&& trace);
    void setSourceColor(const CColor& c);
    void applyLineStyle();
    CPoint align(const CPoint& p, bool forStroke) const;
    CRect alignRect(const CRect& r, bool forStroke) const;
    // Whether a stroke of the current line width is an odd number of device pixels wide.
    bool strokeCoversOddPixels() const;
    void selectFont();
    double effectiveScale() const;

    cairo_t* cr{nullptr};
    cairo_surface_t* target{nullptr};  // own reference: an errored cairo context forgets its target
    double scaleFactor;
    CRect surfaceRect;
    State state;
    std::vector<State> stateStack;
    std::vector<CGraphicsTransform> transforms;
    CRect appliedClip;  // the clip rectangle the cairo context has, when clipApplied
    bool clipApplied{false};
};

// A drawing context on a new transparent bitmap of `size` points at `scaleFactor` pixels per point.
class COffscreenContext : public CDrawContext {
public:
    static SharedPointer<COffscreenContext> create(const CPoint& size, double scaleFactor = 1.0);
    CBitmap* getBitmap() const { return bitmap; }

protected:
    COffscreenContext(const CPoint& size, double scaleFactor);

private:
    SharedPointer<CBitmap> bitmap;
};

// A picture that changes seldom (a view's frame, artwork and labels), kept at the device pixels
// of the context that shows it. `draw` paints the part of the current coordinates that lies in
// `area` with `paint` into a surface of the context's own kind once for each key and placement
// on the device pixel grid, and otherwise lays the kept pixels on the context, clipped as the
// context is: one copy, however much `paint` draws. The owner makes the key from everything
// the picture shows; the context's scale, transform and the area's position within a device
// pixel are compared here (a move by whole device pixels reuses the pixels). `paint` starts
// from the context's drawing state. The result is that of painting directly, except where
// translucent paint covers what lay below the area: there the kept layer is composed before it
// meets it, and a channel may differ by a unit of rounding.
// `drawMask` keeps a shape that is laid on in one colour which may change from draw to draw (a
// glow whose alpha follows a level): `paint(context, color)` paints it in the colour it is
// given; the kept pixels are an alpha-only surface that `paint` filled in an opaque colour (how
// much of each pixel the shape covers), and each draw lays `color` on through them, as painting
// in `color` would, but for a unit of rounding. A new colour paints nothing again. As the kept
// pixels are painted without the context's clip, a shape cut by a clip shows the pixels of the
// whole shape there (a long stroke rasterised under a clip may differ by a few units near it).
// A context that lists its calls, and every context while caching is off, gets the calls
// themselves; so does an area of more than 64 Mi device pixels.
class CLayerCache {
public:
    CLayerCache() = default;
    ~CLayerCache();
    CLayerCache(const CLayerCache&) = delete;
    CLayerCache& operator=(const CLayerCache&) = delete;

    template <class Paint>
    void draw(CDrawContext& context, const CRect& area, uint64_t key, Paint&& paint) {
        if (!place(context, area, key, false)) {
            paint(context);
            return;
        }
        if (!holdsWanted()) {
            SharedPointer<CDrawContext> painter = repaintContext(context);
            if (!painter) {
                paint(context);
                return;
            }
            paint(*painter);
        }
        present(context);
    }
    template <class Paint>
    void drawMask(CDrawContext& context, const CRect& area, uint64_t key, const CColor& color, Paint&& paint) {
        if (!place(context, area, key, true)) {
            paint(context, color);
            return;
        }
        if (color.alpha == 0 || !(context.getGlobalAlpha() > 0.f))
            return;  // nothing to lay on
        if (!holdsWanted()) {
            SharedPointer<CDrawContext> painter = repaintContext(context);
            if (!painter) {
                paint(context, color);
                return;
            }
            paint(*painter, CColor(255, 255, 255, 255));
        }
        presentMask(context, color);
    }
    // Forgets the kept pixels: the next draw paints.
    void clear();
    // How often the kept pixels were painted.
    uint64_t repaints() const { return repaintCount; }

    // Process-wide; on by default. Off, every draw paints directly (for benchmarks and tests to
    // compare with).
    static void setEnabled(bool on);
    static bool isEnabled();

private:
    struct Placement {
        double scale{0};
        double m11{0}, m12{0}, m21{0}, m22{0};
        double phaseX{0}, phaseY{0};  // the area's device origin within its pixel
        CRect area;
        uint64_t key{0};
        bool mask{false};  // an alpha-only surface
        bool operator==(const Placement& o) const {
            return scale == o.scale && m11 == o.m11 && m12 == o.m12 && m21 == o.m21 && m22 == o.m22 &&
                   phaseX == o.phaseX && phaseY == o.phaseY && area == o.area && key == o.key && mask == o.mask;
        }
    };
    // Where the area lies on the context's device pixels; false when the context cannot take
    // kept pixels.
    bool place(CDrawContext& context, const CRect& area, uint64_t key, bool mask);
    bool holdsWanted() const { return surface && wanted == kept; }
    // A context on a new kept surface for the wanted placement (the old pixels dropped); null
    // when no surface can be made.
    SharedPointer<CDrawContext> repaintContext(CDrawContext& context);
    void present(CDrawContext& context);
    void presentMask(CDrawContext& context, const CColor& color);

    cairo_surface_t* surface{nullptr};
    Placement kept;              // what the surface holds
    Placement wanted;            // what the current draw shows
    int originX{0}, originY{0};  // the current draw's device pixel of the surface's top-left
    int pixelWidth{0}, pixelHeight{0};
    uint64_t repaintCount{0};
};

}  // namespace VSTGUI
