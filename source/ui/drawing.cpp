// Tessivane UI layer: fonts, paths, bitmaps and the cairo drawing context.
#include "ui/drawing.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <utility>

namespace VSTGUI {

namespace {
// cairo and the libraries under it (pixman, fontconfig, freetype) set up caches for the life of
// the process, some in their constructors, and never free them. Unloaded with a plug-in module,
// they would leave those behind at every load; kept loaded, they set them up once.
const bool drawingLibrariesPinned = [] {
    // RTLD_NOLOAD loads nothing new. It only finds libcairo if the process already has it mapped,
    // and RTLD_NODELETE then keeps it resident after the module that uses it is closed. The handle
    // is not kept because the library is never meant to be closed through it. The libraries cairo
    // depends on stay loaded for as long as cairo does.
    dlopen("libcairo.so.2", RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return true;
}();
}  // namespace

// Encodes one code point in one to four bytes, choosing the form by range, with no check on the
// value. Example: U+00E9 (233) takes the two-byte branch: 0xC0 | (233 >> 6) = 0xC3, then 0x80 |
// (233 & 0x3F) = 0xA9.
std::string toUTF8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

//------------------------------------------------------------------------------------------
// Fonts
//------------------------------------------------------------------------------------------
namespace {
// Cairo refuses text that is not valid UTF-8 and then draws nothing more on that context:
// invalid bytes become U+FFFD first.
std::string validUTF8(const char* text) {
    // Walks the zero-terminated bytes and copies each well-formed sequence unchanged. An empty or
    // all-valid string comes back equal to its input.
    std::string out;
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p) {
        unsigned char c = *p;
        // The lead byte's high bits give the sequence length. A stray continuation byte (0x80 to
        // 0xBF) or a byte from 0xF8 up gets 0 and is replaced. Example: 0xC3 >> 5 is 6, so n is 2.
        int n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0;
        // Keeps only the payload bits of the lead byte. Each continuation byte then shifts in six
        // more.
        char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
        for (int i = 1; ok && i < n; ++i) {
            // A zero terminator also fails this test, so a sequence cut short by the end of the
            // string stops here and nothing past the terminator is read.
            if ((p[i] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (p[i] & 0x3F);
        }
        // Overlong forms, surrogates and code points beyond U+10FFFF are invalid too.
        if (ok && ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
                   (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF))
            ok = false;
        if (ok) {
            out.append(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
            p += n;
        } else {
            // Only the bad lead byte is skipped. The bytes after it are examined again as new
            // sequences, so "\xC3A" becomes the replacement character followed by "A".
            out += "\xEF\xBF\xBD";
            ++p;
        }
    }
    return out;
}

// Every stock font uses the same family and differs only in size. The symbol font is the normal
// 12-point face.
CFontDesc gSystemFont("DejaVu Sans", 12);
CFontDesc gNormalFontVeryBig("DejaVu Sans", 18);
CFontDesc gNormalFontBig("DejaVu Sans", 14);
CFontDesc gNormalFont("DejaVu Sans", 12);
CFontDesc gNormalFontSmall("DejaVu Sans", 11);
CFontDesc gNormalFontSmaller("DejaVu Sans", 10);
CFontDesc gNormalFontVerySmall("DejaVu Sans", 9);
CFontDesc gSymbolFont("DejaVu Sans", 12);

// Lower-cases byte by byte through unsigned char, so bytes above 0x7F reach tolower without a
// negative value. Only ASCII letters change.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Text is always grey-scale anti-aliased without hinting, so that it looks the same whatever
// the machine's font configuration says.
void setFixedFontOptions(cairo_t* cr, bool antialias) {
    // The options object is copied into the context by cairo_set_font_options, so it can be
    // destroyed at once. Without antialias, text is drawn aliased instead of in grey levels.
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
}

void selectCairoFont(cairo_t* cr, const CFontDesc& font) {
    // The family comes from resolvedFamily, never the stored name as is. Only the italic and bold
    // bits of the style are used.
    cairo_select_font_face(cr, font.resolvedFamily().c_str(),
                           (font.getStyle() & kItalicFace) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           (font.getStyle() & kBoldFace) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    // A font with a size of zero or below is drawn at 12 points rather than invisibly.
    cairo_set_font_size(cr, font.getSize() > 0 ? font.getSize() : 12.0);
}
}  // namespace

// The exported font references point at the file's static descriptions, which live for the whole
// process.
const CFontRef kSystemFont = &gSystemFont;
const CFontRef kNormalFontVeryBig = &gNormalFontVeryBig;
const CFontRef kNormalFontBig = &gNormalFontBig;
const CFontRef kNormalFont = &gNormalFont;
const CFontRef kNormalFontSmall = &gNormalFontSmall;
const CFontRef kNormalFontSmaller = &gNormalFontSmaller;
const CFontRef kNormalFontVerySmall = &gNormalFontVerySmall;
const CFontRef kSymbolFont = &gSymbolFont;

// Maps any requested family to one of three faces by substring of its lower-cased name. "mono" or
// "courier" is tested first, so "Courier Serif" gives the mono face. "serif" only counts without
// "sans", so "Sans Serif" falls through to the sans face.
std::string CFontDesc::resolvedFamily() const {
    std::string n = lower(name);
    if (n.find("mono") != std::string::npos || n.find("courier") != std::string::npos)
        return "DejaVu Sans Mono";
    if (n.find("times") != std::string::npos ||
        (n.find("serif") != std::string::npos && n.find("sans") == std::string::npos))
        return "DejaVu Serif";
    return "DejaVu Sans";
}

// Measures on a 1x1 scratch surface with the same fixed options that drawing with antialias uses,
// so the width matches what drawString lays out. Null and empty text measure 0.
CCoord CFontDesc::getStringWidth(UTF8StringPtr text) const {
    if (!text || !*text)
        return 0;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(s);
    setFixedFontOptions(cr, true);
    selectCairoFont(cr, *this);
    cairo_text_extents_t e;
    cairo_text_extents(cr, validUTF8(text).c_str(), &e);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    // x_advance is how far the pen moves, not the ink's extent. Trailing spaces therefore count,
    // and an overhanging italic glyph may reach past it.
    return e.x_advance;
}

const CLineStyle kLineSolid;
// Dash lengths are in line widths (applyLineStyle multiplies them by the width). With a 2-unit
// line this gives 2 on, 2 off.
const CLineStyle kLineOnOffDash(CLineStyle::kLineCapButt, CLineStyle::kLineJoinMiter, 0, {1, 1});

//------------------------------------------------------------------------------------------
// Graphics path
//------------------------------------------------------------------------------------------
void CGraphicsPath::addRect(const CRect& r) {
    // Path elements are only recorded here. emit replays them onto a cairo context when the path
    // is drawn.
    elements.push_back({Element::Rect, r});
}
void CGraphicsPath::addRoundRect(const CRect& r, CCoord radius) {
    // The element's field a carries the corner radius. emit clamps it, not this call.
    Element e{Element::RoundRect, r};
    e.a = radius;
    elements.push_back(e);
}
void CGraphicsPath::addEllipse(const CRect& r) {
    elements.push_back({Element::Ellipse, r});
}
void CGraphicsPath::addArc(const CRect& r, double startAngle, double endAngle, bool clockwise) {
    // Angles are kept in degrees. ellipticArc converts them when the path is emitted.
    Element e{Element::Arc, r};
    e.a = startAngle;
    e.b = endAngle;
    e.clockwise = clockwise;
    elements.push_back(e);
}
void CGraphicsPath::beginSubpath(const CPoint& p) {
    // A Move starts a new subpath. The Line and Bezier elements after it continue from its point.
    Element e{Element::Move};
    e.p1 = p;
    elements.push_back(e);
}
void CGraphicsPath::addLine(const CPoint& to) {
    Element e{Element::Line};
    e.p1 = to;
    elements.push_back(e);
}
void CGraphicsPath::addBezierCurve(const CPoint& c1, const CPoint& c2, const CPoint& end) {
    Element e{Element::Bezier};
    e.p1 = c1;
    e.p2 = c2;
    e.p3 = end;
    elements.push_back(e);
}
void CGraphicsPath::closeSubpath() {
    elements.push_back({Element::Close});
}

namespace {
// Draws an arc of the ellipse inscribed in r by scaling a unit circle into it. The matrix is
// restored before returning, so a later stroke's line width is not stretched by the ellipse's
// axes.
void ellipticArc(cairo_t* cr, const CRect& r, double a0, double a1, bool clockwise, bool newSubpath) {
    double w = r.getWidth(), h = r.getHeight();
    // Cairo asserts (and so aborts the process) on an arc whose angles are not finite.
    if (w <= 0 || h <= 0 || !std::isfinite(a0) || !std::isfinite(a1))
        return;
    // Cairo lays down every turn of an arc, which takes minutes for a span of millions of
    // turns. Dropping pairs of turns beyond the first changes neither the pixels covered
    // nor the even-odd parity of the fill.
    double span = clockwise ? a1 - a0 : a0 - a1;
    // Example: clockwise from 10 to 3610 degrees (ten turns) gives a span of 3600. a0 stays 10,
    // span becomes 360 + fmod(3240, 720) = 720, and a1 becomes 730: two turns, with four pairs
    // dropped.
    if (span > 3 * 360) {
        a0 = std::fmod(a0, 360);
        span = 360 + std::fmod(span - 360, 720);
        a1 = clockwise ? a0 + span : a0 - span;
    }
    cairo_matrix_t saved;
    cairo_get_matrix(cr, &saved);
    // After these two steps the unit circle at the origin covers exactly the rectangle r.
    cairo_translate(cr, r.left + w / 2, r.top + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    // A new subpath avoids a line from the current point to the arc's start. Plain Arc elements
    // and pie slices pass false so that this joining line is drawn.
    if (newSubpath)
        cairo_new_sub_path(cr);
    // With y growing downward, increasing angles turn clockwise on screen, which is why clockwise
    // uses cairo_arc.
    double s = a0 * M_PI / 180, e = a1 * M_PI / 180;
    if (clockwise)
        cairo_arc(cr, 0, 0, 1, s, e);
    else
        cairo_arc_negative(cr, 0, 0, 1, s, e);
    cairo_set_matrix(cr, &saved);
}
}  // namespace

// Appends the recorded elements in order to the context's current path. The caller has already
// cleared the path and set the transform (prepare), and does the fill or stroke afterwards.
void CGraphicsPath::emit(cairo_t* cr) const {
    for (const auto& e : elements) {
        switch (e.kind) {
            case Element::Rect:
                cairo_rectangle(cr, e.rect.left, e.rect.top, e.rect.getWidth(), e.rect.getHeight());
                break;
            case Element::RoundRect: {
                // The radius is clamped to half the shorter side. A 20x10 rectangle asked for
                // radius 8 gets 5, which gives fully round ends. A negative radius becomes 0,
                // which gives square corners.
                double r = std::clamp(e.a, 0.0, std::min(e.rect.getWidth(), e.rect.getHeight()) / 2);
                const CRect& b = e.rect;
                // The four quarter arcs go clockwise from the top right. cairo_arc joins each to
                // the previous one with a straight line, and those lines are the rectangle's
                // sides.
                cairo_new_sub_path(cr);
                cairo_arc(cr, b.right - r, b.top + r, r, -M_PI / 2, 0);
                cairo_arc(cr, b.right - r, b.bottom - r, r, 0, M_PI / 2);
                cairo_arc(cr, b.left + r, b.bottom - r, r, M_PI / 2, M_PI);
                cairo_arc(cr, b.left + r, b.top + r, r, M_PI, 3 * M_PI / 2);
                cairo_close_path(cr);
                break;
            }
            case Element::Ellipse:
                // A full ellipse always starts its own closed subpath, so several ellipses in one
                // path never connect.
                ellipticArc(cr, e.rect, 0, 360, true, true);
                cairo_close_path(cr);
                break;
            case Element::Arc:
                // An Arc continues the current subpath. If there is a current point, a line joins
                // it to the arc's start.
                ellipticArc(cr, e.rect, e.a, e.b, e.clockwise, false);
                break;
            case Element::Move:
                cairo_move_to(cr, e.p1.x, e.p1.y);
                break;
            case Element::Line:
                cairo_line_to(cr, e.p1.x, e.p1.y);
                break;
            case Element::Bezier:
                cairo_curve_to(cr, e.p1.x, e.p1.y, e.p2.x, e.p2.y, e.p3.x, e.p3.y);
                break;
            case Element::Close:
                cairo_close_path(cr);
                break;
        }
    }
}

//------------------------------------------------------------------------------------------
// Resource lookup
//------------------------------------------------------------------------------------------
namespace {
// Compiled images are kept by pointer, not copied: the bytes must stay valid until
// removeAllCompiledImages.
struct CompiledImage {
    std::string name;
    const unsigned char* data;
    size_t size;
};
std::string gResourceFolder;
// A function-local static is built on first call, so it exists even for calls made while other
// files' statics are being initialised.
std::vector<CompiledImage>& compiledImages() {
    static std::vector<CompiledImage> images;
    return images;
}

// Examples: "knob#2.0x" has none, "knob#2.0x.png" has one, and "dir.v1/knob" has none because its
// last dot comes before the last slash.
bool hasExtension(const std::string& name) {
    // The dot of a scale such as "#2.0x" ends no extension; after the scale there may be one.
    if (auto scaled = ImageResources::parseScaledName(name))
        return !scaled->extension.empty();
    auto slash = name.find_last_of('/');
    auto dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Picks among candidate names by the lookup rule; returns the index or -1.
int matchName(const std::vector<std::string>& candidates, const std::string& name) {
    // An exact, case-sensitive match wins first. Among duplicates, the earliest index wins.
    for (size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i] == name)
            return static_cast<int>(i);
    // Then case-insensitive matches are tried, first the name itself and then, for a name without
    // an extension, the name with ".png" added.
    std::vector<std::string> wanted{lower(name)};
    if (!hasExtension(name))
        wanted.push_back(lower(name) + ".png");
    for (const auto& w : wanted) {
        int best = -1;
        for (size_t i = 0; i < candidates.size(); ++i)
            if (lower(candidates[i]) == w && (best < 0 || candidates[i] < candidates[static_cast<size_t>(best)]))
                best = static_cast<int>(i);
        if (best >= 0)
            return best;
    }
    return -1;
}

// A decoded image in ARGB32, or null (the reason in `error`) when the conversion fails.
cairo_surface_t* toARGB32(cairo_surface_t* s, std::string* error) {
    // The function takes over the caller's reference in every case: it either returns s itself or
    // destroys it and returns the converted copy (or null).
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32)
        return s;
    int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    // Painting with the default OVER operator onto the new zeroed surface copies the decoded
    // pixels into the ARGB32 layout.
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(out);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    // The context's error is checked first and the surface's after it, so a failure of either is
    // reported.
    const cairo_status_t status =
        cairo_status(cr) != CAIRO_STATUS_SUCCESS ? cairo_status(cr) : cairo_surface_status(out);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = std::string("cannot convert the PNG image: ") + cairo_status_to_string(status);
        cairo_surface_destroy(out);
        return nullptr;
    }
    return out;
}

uint32_t big32(const unsigned char* p) {
    // PNG stores its numbers big-endian, most significant byte first.
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Whether 24 bytes begin a PNG: the signature, then the IHDR chunk with the image size.
bool isPNGHeader(const unsigned char* head, size_t size) {
    static const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // The IHDR chunk follows the 8-byte signature and its own 4-byte length, so its type sits at
    // offset 12, the width at 16 and the height at 20.
    return size >= 24 && std::memcmp(head, signature, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0;
}

// The size a PNG declares in its header, checked before anything is decoded: a small file can
// declare an image of gigabytes. Empty when the image may be decoded (or the bytes are no PNG,
// which the decoder then reports), else the reason.
std::string checkPNGSize(const unsigned char* head, size_t size) {
    // Bytes that are not a PNG header pass here on purpose. The decoder then fails on them with
    // its own message.
    if (!isPNGHeader(head, size))
        return {};
    // 64-bit values keep width * height from overflowing even for the largest 32-bit sides, since
    // (2^32 - 1)^2 is below 2^64.
    const uint64_t width = big32(head + 16), height = big32(head + 20);
    if (width <= CBitmap::kMaxImageSide && height <= CBitmap::kMaxImageSide &&
        width * height <= CBitmap::kMaxImagePixels)
        return {};
    return "the image is " + std::to_string(width) + " x " + std::to_string(height) + " pixels, more than " +
           std::to_string(CBitmap::kMaxImageSide) + " a side or " + std::to_string(CBitmap::kMaxImagePixels) +
           " in all";
}

// An empty folder stands for the working directory, shown as "." in the message.
std::string notFoundMessage(const std::string& folder, const std::string& name) {
    return "no image file \"" + name + "\" in \"" + (folder.empty() ? std::string(".") : folder) +
           "\" nor among the compiled images";
}

// The pixel size that a source's PNG header declares, read without decoding the image; none,
// with the reason in `error`, when it is no PNG or larger than an image may be.
std::optional<std::pair<int, int>> readPNGSize(const ImageSource& source, std::string* error) {
    // The header buffer starts zeroed, so a source shorter than 24 bytes, or an ImageSource with
    // neither path nor data, ends with got below 24 and fails as no PNG.
    unsigned char head[24]{};
    size_t got = 0;
    if (source.isFile()) {
        std::ifstream in(source.path, std::ios::binary);
        in.read(reinterpret_cast<char*>(head), sizeof head);
        got = static_cast<size_t>(in.gcount());
    } else if (source.data) {
        got = std::min(sizeof head, source.size);
        std::memcpy(head, source.data, got);
    }
    auto fail = [&](const std::string& why) -> std::optional<std::pair<int, int>> {
        if (error)
            *error = source.isFile() ? "cannot read PNG image \"" + source.path + "\": " + why
                                     : "cannot decode PNG data: " + why;
        return std::nullopt;
    };
    if (!isPNGHeader(head, got))
        return fail("not a PNG image");
    if (std::string tooLarge = checkPNGSize(head, got); !tooLarge.empty())
        return fail(tooLarge);
    const uint32_t width = big32(head + 16), height = big32(head + 20);
    // A PNG header may not declare a zero side; such a file is treated as no PNG. The size check
    // before this one bounds both values by kMaxImageSide.
    if (width == 0 || height == 0)
        return fail("not a PNG image");
    return std::make_pair(static_cast<int>(width), static_cast<int>(height));
}

//------------------------------------------------------------------------------------------
// The image cache
//------------------------------------------------------------------------------------------
std::atomic<uint64_t> gDecodes{0};
// Set when the cache goes with the module: bitmaps that outlive it no longer use it.
std::atomic<bool> gImageCacheGone{false};

// What tells a file's versions apart.
struct FileStamp {
    uintmax_t size{0};
    // Both times are kept: the change time also moves on metadata changes that leave the
    // modification time alone.
    int64_t modified{0}, changed{0};  // nanoseconds
    // Inode and device tell a file replaced by another at the same path apart, even with equal
    // size and times.
    uint64_t inode{0}, device{0};
    bool operator==(const FileStamp&) const = default;
};

// stat follows symbolic links, so the stamp describes the file the path finally names. A missing
// file gives no stamp.
std::optional<FileStamp> stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    auto nanos = [](const timespec& t) { return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    return FileStamp{static_cast<uintmax_t>(st.st_size), nanos(st.st_mtim), nanos(st.st_ctim),
                     static_cast<uint64_t>(st.st_ino), static_cast<uint64_t>(st.st_dev)};
}

cairo_surface_t* decodeSource(const ImageSource& source, std::string* error) {
    return source.isFile() ? CBitmap::loadPNGFile(source.path, error)
                           : CBitmap::loadPNGData(source.data, source.size, error);
}

// A process-wide map from source to decoded surface, guarded by one mutex. It holds one reference
// per entry. An entry whose only reference is the cache's counts as unused, and unused entries are
// dropped least recently used first whenever their total size exceeds the budget.
class DecodedImages {
public:
    // A file by its path with symbolic links resolved; compiled data by its address and size.
    struct Key {
        std::string path;
        // Only one side of the key is set: the path for files, or the address and size for
        // compiled data. The other side stays zero or empty.
        uintptr_t data{0};
        size_t size{0};
        auto operator<=>(const Key&) const = default;
    };
    // Two names for the same file (links, "a/../b") give the same key. If canonical fails, for
    // example because the file is missing, the path is used as given.
    static Key keyOf(const ImageSource& source) {
        if (!source.isFile())
            return {{}, reinterpret_cast<uintptr_t>(source.data), source.size};
        std::error_code ec;
        std::filesystem::path canonical = std::filesystem::canonical(source.path, ec);
        return {ec ? source.path : canonical.string(), 0, 0};
    }

    ~DecodedImages() {
        // The flag is set before anything is freed, so decodedImages returns null from here on.
        // Bitmaps keep their own references: destroying the cache's reference does not free those
        // surfaces.
        gImageCacheGone = true;
        for (auto& [key, entry] : entries)
            cairo_surface_destroy(entry.surface);
    }

    // The current image of a key (a new reference), or null.
    cairo_surface_t* find(const Key& key, const std::optional<FileStamp>& stamp) {
        std::lock_guard lock(mutex);
        auto it = entries.find(key);
        // A file entry is current only while the file's stamp equals the stamp the entry was
        // stored with, and a file with no stamp never matches. Compiled data needs no stamp.
        if (it == entries.end() || (!key.path.empty() && (!stamp || it->second.stamp != *stamp)))
            return nullptr;
        ++hits;
        // lastUse is a counter bumped on every hit or insert, not a time, and orders entries for
        // trimming.
        it->second.lastUse = ++clock;
        // The reference is taken under the lock, which keeps the rule that unused() relies on.
        return cairo_surface_reference(it->second.surface);
    }

    // Keeps an image (the cache takes a reference of its own), in place of an older one.
    void insert(const Key& key, const std::optional<FileStamp>& stamp, cairo_surface_t* surface) {
        std::lock_guard lock(mutex);
        // While caching is off, nothing is kept. The caller still owns its surface.
        if (!enabled)
            return;
        // Bytes count the whole stride of each row, which may be wider than the image's pixels.
        Entry entry{cairo_surface_reference(surface), stamp.value_or(FileStamp{}), ++clock,
                    static_cast<size_t>(cairo_image_surface_get_stride(surface)) *
                        static_cast<size_t>(cairo_image_surface_get_height(surface))};
        auto [it, inserted] = entries.try_emplace(key, entry);
        // A newer version of the same file replaces the old entry. Only the cache's reference to
        // the old surface goes, so bitmaps still drawing it keep it.
        if (!inserted) {
            cairo_surface_destroy(it->second.surface);
            it->second = entry;
        }
        trim(budget);
    }

    // Drops a bitmap's reference to a shared image. Under the lock, so that an image is seen
    // unused (and freed by a trim) only after its last user let go of it.
    void release(cairo_surface_t* surface) {
        std::lock_guard lock(mutex);
        // Dropping the reference and trimming under one lock means the trim sees the image as
        // unused only once this bitmap has let go of it.
        cairo_surface_destroy(surface);
        trim(budget);
    }
    void purgeUnused() {
        std::lock_guard lock(mutex);
        // A limit of zero drops every unused image. Images a bitmap still holds stay.
        trim(0);
    }
    void setBudget(size_t bytes) {
        std::lock_guard lock(mutex);
        budget = bytes;
        trim(budget);
    }
    size_t getBudget() {
        std::lock_guard lock(mutex);
        return budget;
    }
    void setEnabled(bool on) {
        std::lock_guard lock(mutex);
        enabled = on;
        // Turning the cache off forgets every entry, used or not. Only the cache's own references
        // are dropped.
        if (!on)
            dropIf([](const Key&) { return true; });
    }
    bool isEnabled() {
        std::lock_guard lock(mutex);
        return enabled;
    }
    void forgetCompiledImages() {
        std::lock_guard lock(mutex);
        // Compiled-data keys are the ones with an empty path.
        dropIf([](const Key& key) { return key.path.empty(); });
    }
    ImageCache::Statistics statistics() {
        std::lock_guard lock(mutex);
        ImageCache::Statistics s;
        // Decodes come from the global counter, so decodes made while the cache was off or gone
        // are counted too.
        s.decodes = gDecodes;
        s.hits = hits;
        s.images = entries.size();
        for (const auto& [key, entry] : entries) {
            s.bytes += entry.bytes;
            if (unused(entry))
                s.unusedBytes += entry.bytes;
        }
        return s;
    }

private:
    struct Entry {
        cairo_surface_t* surface;
        FileStamp stamp;
        uint64_t lastUse;
        size_t bytes;
    };
    // Held by the cache alone. Every other reference to a cached image is taken under the lock,
    // so an image seen unused stays so until the lock is released.
    static bool unused(const Entry& entry) { return cairo_surface_get_reference_count(entry.surface) <= 1; }

    // Drops unused images, least recently used first, until they take at most `limit` bytes.
    void trim(size_t limit) {
        // Each round rescans all entries and totals only the unused ones, so images in use neither
        // count toward the limit nor get dropped. Example: with a 10 MB limit and unused entries
        // of 6 MB (lastUse 3) and 8 MB (lastUse 5), the 6 MB one goes and 8 MB remain.
        for (;;) {
            size_t unusedBytes = 0;
            auto oldest = entries.end();
            for (auto it = entries.begin(); it != entries.end(); ++it) {
                if (!unused(it->second))
                    continue;
                unusedBytes += it->second.bytes;
                if (oldest == entries.end() || it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            }
            // Stops when the unused total fits or nothing unused is left.
            if (unusedBytes <= limit || oldest == entries.end())
                return;
            cairo_surface_destroy(oldest->second.surface);
            entries.erase(oldest);
        }
    }
    template <class Predicate>
    void dropIf(Predicate&& predicate) {
        for (auto it = entries.begin(); it != entries.end();) {
            if (predicate(it->first)) {
                cairo_surface_destroy(it->second.surface);
                // erase returns the next iterator, so the walk continues without touching the
                // erased node.
                it = entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex mutex;
    std::map<Key, Entry> entries;
    uint64_t clock{0}, hits{0};
    // The budget limits only unused images. Images in use may take any amount of memory on top of
    // it.
    size_t budget{ImageCache::kDefaultUnusedBudget};
    bool enabled{true};
};

// The process's cache, or null once it has gone (while the module unloads).
DecodedImages* decodedImages() {
    // The flag is checked before the static is touched, so calls made after its destructor ran get
    // null instead of a destroyed object.
    if (gImageCacheGone)
        return nullptr;
    static DecodedImages images;
    return &images;
}

// A copy of an image surface that nothing else holds; null when it cannot be made.
cairo_surface_t* copyImage(cairo_surface_t* source) {
    // A flush first, so pending drawing on the source is in its pixel data before the raw bytes
    // are read.
    cairo_surface_flush(source);
    const int w = cairo_image_surface_get_width(source), h = cairo_image_surface_get_height(source);
    cairo_surface_t* copy = cairo_image_surface_create(cairo_image_surface_get_format(source), w, h);
    const unsigned char* from = cairo_image_surface_get_data(source);
    unsigned char* to = cairo_image_surface_get_data(copy);
    // A surface whose creation failed has no data, and that is caught here.
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS || !from || !to) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    const int fromStride = cairo_image_surface_get_stride(source), toStride = cairo_image_surface_get_stride(copy);
    // Rows are copied one at a time because the two strides may differ. Each copy takes the
    // shorter stride, which holds every pixel of the row.
    for (int y = 0; y < h; ++y)
        std::memcpy(to + static_cast<size_t>(y) * static_cast<size_t>(toStride),
                    from + static_cast<size_t>(y) * static_cast<size_t>(fromStride),
                    static_cast<size_t>(std::min(fromStride, toStride)));
    // After raw writes, cairo has to be told that the pixels changed, so that anything it cached
    // about the surface is dropped.
    cairo_surface_mark_dirty(copy);
    return copy;
}

}  // namespace

ImageCache::Statistics ImageCache::statistics() {
    auto* cache = decodedImages();
    // Once the cache has gone, only the decode count is reported; everything else stays at its
    // default.
    if (!cache) {
        Statistics s;
        s.decodes = gDecodes;
        return s;
    }
    return cache->statistics();
}

void ImageCache::setUnusedBudget(size_t bytes) {
    // Once the cache has gone, setting the budget does nothing, and getUnusedBudget then reports
    // 0.
    if (auto* cache = decodedImages())
        cache->setBudget(bytes);
}

size_t ImageCache::getUnusedBudget() {
    auto* cache = decodedImages();
    return cache ? cache->getBudget() : 0;
}

void ImageCache::purgeUnused() {
    if (auto* cache = decodedImages())
        cache->purgeUnused();
}

void ImageCache::setEnabled(bool on) {
    if (auto* cache = decodedImages())
        cache->setEnabled(on);
}

bool ImageCache::isEnabled() {
    // A cache that has gone counts as disabled.
    auto* cache = decodedImages();
    return cache && cache->isEnabled();
}

// Returns a new reference that the caller owns, either a cached image or a fresh decode. With the
// cache off or gone, every call decodes again and nothing is shared.
cairo_surface_t* ImageCache::acquire(const ImageSource& source, std::string* error) {
    auto* cache = decodedImages();
    if (!cache || !cache->isEnabled())
        return decodeSource(source, error);
    const auto key = DecodedImages::keyOf(source);
    // The stamp is taken before decoding. A file that cannot be stamped (missing) is never found
    // or kept; the decode then reports why it failed.
    std::optional<FileStamp> stamp;
    if (source.isFile())
        stamp = stampOf(key.path);
    // A hit costs no decode and does not touch the file's contents.
    if (cairo_surface_t* cached = cache->find(key, stamp))
        return cached;
    cairo_surface_t* surface = decodeSource(source, error);
    // A file that changed while it was read (or cannot be told apart) is not kept.
    if (surface && (!source.isFile() || (stamp && stampOf(key.path) == stamp)))
        cache->insert(key, stamp, surface);
    return surface;
}

// Like acquire but never decodes: it returns a current cached image, or null.
cairo_surface_t* ImageCache::lookup(const ImageSource& source) {
    auto* cache = decodedImages();
    if (!cache || !cache->isEnabled())
        return nullptr;
    const auto key = DecodedImages::keyOf(source);
    std::optional<FileStamp> stamp;
    if (source.isFile())
        stamp = stampOf(key.path);
    return cache->find(key, stamp);
}

// Splits "name#<scale>x<extension>" at the last '#'. Example: "knob#2.0x.png" gives tail
// "2.0x.png", number "2.0" and extension ".png", so the result is {"knob", 2.0, ".png"}. "a#1.5X"
// gives an empty extension.
std::optional<ImageResources::ScaledName> ImageResources::parseScaledName(const std::string& name) {
    const auto hash = name.rfind('#');
    if (hash == std::string::npos)
        return std::nullopt;
    const std::string tail = name.substr(hash + 1);
    // The scale ends at the first 'x' or 'X' after the '#'.
    const auto x = tail.find_first_of("xX");
    if (x == std::string::npos)
        return std::nullopt;
    const std::string number = tail.substr(0, x);
    // Example: "a#2x.png.bak" has the extension ".png.bak", whose second dot makes it invalid, so
    // the name has no scale.
    const std::string extension = tail.substr(x + 1);
    // An extension is one '.' and a name without further dots or folders.
    if (!extension.empty() &&
        (extension[0] != '.' || extension.size() < 2 || extension.find_first_of("./", 1) != std::string::npos))
        return std::nullopt;
    // Plain decimal digits with at most one point, read without the locale.
    if (number.find_first_not_of("0123456789.") != std::string::npos ||
        number.find_first_of("0123456789") == std::string::npos || std::count(number.begin(), number.end(), '.') > 1)
        return std::nullopt;
    double scale = 0;
    const auto [end, error] =
        std::from_chars(number.data(), number.data() + number.size(), scale, std::chars_format::fixed);
    // A scale of zero ("a#0x") or one not parsed to its last character is refused, so the scale is
    // always finite and positive.
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(scale) || !(scale > 0))
        return std::nullopt;
    return ScaledName{name.substr(0, hash), scale, extension};
}

// Examples: "knob.png" gives "knob#2.0x.png", and "knob" or "dir.v/knob" gets "#2.0x" appended at
// the end.
std::string ImageResources::doubleResolutionName(const std::string& name) {
    if (!hasExtension(name))
        return name + "#2.0x";
    auto dot = name.find_last_of('.');
    return name.substr(0, dot) + "#2.0x" + name.substr(dot);
}

void ImageResources::setResourceFolder(const std::string& folder) {
    // The folder is a plain global with no lock; it is read each time a bitmap loads.
    gResourceFolder = folder;
}
std::string ImageResources::getResourceFolder() {
    return gResourceFolder;
}
void ImageResources::addCompiledImage(const std::string& name, const unsigned char* data, size_t size) {
    // Duplicate names are allowed. An exact lookup returns the first one added.
    compiledImages().push_back({name, data, size});
}
void ImageResources::removeAllCompiledImages() {
    compiledImages().clear();
    // The addresses may hold other data from now on.
    if (auto* cache = decodedImages())
        cache->forgetCompiledImages();
}

// An absolute name, or any name when no folder is given, is used as it stands, relative to the
// working directory. An existing regular file at that path is taken at once.
std::optional<std::string> ImageResources::findFile(const std::string& folder, const std::string& name) {
    namespace fs = std::filesystem;
    if (name.empty())
        return std::nullopt;
    fs::path full = fs::path(name).is_absolute() || folder.empty() ? fs::path(name) : fs::path(folder) / name;
    std::error_code ec;
    if (fs::is_regular_file(full, ec))
        return full.string();
    fs::path dir = full.parent_path();
    // A bare name such as "knob" with no folder is searched for in the working directory.
    if (dir.empty())
        dir = ".";
    std::vector<std::string> entries;
    // The directory is listed only when the direct path is not a regular file. A directory that
    // cannot be read, or an error part-way through, gives no match from the entries missed.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileError;
        // An entry whose type cannot be read is skipped, not reported.
        if (it->is_regular_file(fileError))
            entries.push_back(it->path().filename().string());
    }
    // Only the last component is matched case-insensitively. The directory part must exist as
    // spelled.
    int i = matchName(entries, full.filename().string());
    if (i < 0)
        return std::nullopt;
    return (dir / entries[static_cast<size_t>(i)]).string();
}

std::optional<std::pair<const unsigned char*, size_t>> ImageResources::findCompiledImage(const std::string& name) {
    // The names are copied on every call so that matchName can choose among them.
    std::vector<std::string> names;
    for (const auto& img : compiledImages())
        names.push_back(img.name);
    int i = matchName(names, name);
    if (i < 0)
        return std::nullopt;
    const auto& img = compiledImages()[static_cast<size_t>(i)];
    return std::make_pair(img.data, img.size);
}

std::optional<ImageSource> ImageResources::find(const std::string& folder, const std::string& name) {
    // A file in the folder takes precedence over a compiled image of the same name.
    if (auto file = findFile(folder, name))
        return ImageSource{*file, nullptr, 0};
    if (auto data = findCompiledImage(name))
        return ImageSource{{}, data->first, data->second};
    return std::nullopt;
}

//------------------------------------------------------------------------------------------
// Bitmaps
//------------------------------------------------------------------------------------------
CBitmap::CBitmap(const CResourceDescription& d) : desc(d) {
    const std::string folder = ImageResources::getResourceFolder();
    // The double-resolution variant is looked for only after the plain image loaded. Its absence
    // is no error: the bitmap then has one image.
    if (loadImage(folder, desc.name, 1.0))
        loadImage(folder, ImageResources::doubleResolutionName(desc.name), 2.0);
}

// The 1e-9 keeps a length that should be whole but carries rounding error from gaining a pixel:
// 10.0000000001 gives 10. Otherwise the value rounds up, so 10.3 points at 1.5 gives 15.45, then
// 16.
int CBitmap::pixelLength(CCoord points, double scale) {
    const double pixels = std::ceil(points * scale - 1e-9);
    if (std::isnan(pixels) || pixels > kMaxImageSide)
        return kMaxImageSide + 1;
    return pixels > 0 ? static_cast<int>(pixels) : 0;
}

CBitmap::CBitmap(CCoord width, CCoord height, double scaleFactor) {
    // A scale that is zero, negative or not finite falls back to 1.
    double sf = scaleFactor > 0 && std::isfinite(scaleFactor) ? scaleFactor : 1.0;
    cairo_surface_t* s =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelLength(width, sf), pixelLength(height, sf));
    addImage(s, sf);
    // addImage took its own reference, so the creator's is dropped here. If addImage refused the
    // surface, this frees it.
    cairo_surface_destroy(s);
}

CBitmap::~CBitmap() {
    for (auto& i : images)
        releaseImage(i);
}

void CBitmap::releaseImage(Image& image) {
    // The exchange nulls the slot first, so the same image is never released twice.
    cairo_surface_t* surface = std::exchange(image.surface, nullptr);
    if (!surface)
        return;
    // A shared image may now be an unused one beyond the cache's budget.
    if (image.shared)
        if (auto* cache = decodedImages()) {
            cache->release(surface);
            return;
        }
    cairo_surface_destroy(surface);
}

CCoord CBitmap::getWidth() const {
    if (images.empty())
        return 0;
    // Sizes are in points and come from the lowest-scale image, since images are sorted by
    // ascending scale. Example: 200 pixels at scale 2 gives 100.
    return images[0].width / images[0].scale;
}

CCoord CBitmap::getHeight() const {
    if (images.empty())
        return 0;
    return images[0].height / images[0].scale;
}

void CBitmap::insertImage(Image image) {
    for (auto& i : images) {
        // Scales are compared exactly. A second image at 2.0 replaces the first one and releases
        // it.
        if (i.scale == image.scale) {
            releaseImage(i);
            i = std::move(image);
            return;
        }
    }
    images.push_back(std::move(image));
    // The list stays sorted by ascending scale, which getWidth and bestImageIndexForScale depend
    // on.
    std::sort(images.begin(), images.end(), [](const Image& a, const Image& b) { return a.scale < b.scale; });
}

void CBitmap::addImage(cairo_surface_t* surface, double scaleFactor) {
    // A surface that failed (too large, out of memory) or a scale that is no positive number
    // would give a bitmap that claims to be loaded but has no usable pixels.
    if (!surface || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE || !(scaleFactor > 0) ||
        !std::isfinite(scaleFactor))
        return;
    Image image;
    // The bitmap takes its own reference. The caller keeps and still owns its own.
    image.surface = cairo_surface_reference(surface);
    image.scale = scaleFactor;
    image.width = cairo_image_surface_get_width(surface);
    image.height = cairo_image_surface_get_height(surface);
    insertImage(std::move(image));
}

bool CBitmap::loadImage(const std::string& folder, const std::string& name, double scaleFactor, std::string* error) {
    if (!(scaleFactor > 0) || !std::isfinite(scaleFactor)) {
        if (error)
            *error = "the image \"" + name + "\" has no valid scale";
        return false;
    }
    auto source = ImageResources::find(folder, name);
    if (!source) {
        if (error)
            *error = notFoundMessage(folder, name);
        return false;
    }
    Image image;
    image.scale = scaleFactor;
    image.shared = true;
    // Above scale 1, an image already decoded in the cache is taken now; nothing is decoded for it
    // here.
    if (scaleFactor > 1 && ImageCache::isEnabled())
        image.surface = ImageCache::lookup(*source);
    if (!image.surface && scaleFactor > 1 && ImageCache::isEnabled()) {
        // Decoded when first drawn at a scale that needs it.
        auto size = readPNGSize(*source, error);
        if (!size)
            return false;
        image.width = size->first;
        image.height = size->second;
        // A pending image has no surface yet. shared is false because it holds no cache reference
        // until decode gets one.
        image.pending = std::move(*source);
        image.shared = false;
        insertImage(std::move(image));
        return true;
    }
    // Scale 1, or any scale while the cache is off, is decoded now. A failure leaves the bitmap
    // unchanged and returns false.
    if (!image.surface && !(image.surface = ImageCache::acquire(*source, error)))
        return false;
    image.width = cairo_image_surface_get_width(image.surface);
    image.height = cairo_image_surface_get_height(image.surface);
    insertImage(std::move(image));
    return true;
}

void CBitmap::decode(Image& image) const {
    // Pending is cleared whatever the outcome, so a failed decode is not tried again on every
    // draw.
    cairo_surface_t* surface = image.pending ? ImageCache::acquire(*image.pending) : nullptr;
    image.pending.reset();
    // The file may have changed since its header was read: an image of another size would not
    // fit the bitmap's geometry.
    if (surface && cairo_image_surface_get_width(surface) == image.width &&
        cairo_image_surface_get_height(surface) == image.height) {
        image.surface = surface;
        image.shared = true;
        return;
    }
    // A decoded image of the wrong size is released through the shared path, since it came from
    // the cache.
    if (surface) {
        Image other;
        other.surface = surface;
        other.shared = true;
        releaseImage(other);
    }
    // In its place goes a transparent surface of the expected size (new image surfaces start
    // zeroed). failed makes bestImageIndexForScale pass it over when it has other images.
    image.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    image.shared = false;
    image.failed = true;
}

cairo_surface_t* CBitmap::getImage(size_t index) const {
    Image& image = images[index];
    // A pending image is decoded on first use. Callers therefore always get a surface, possibly
    // the transparent one decode puts in.
    if (!image.surface)
        decode(image);
    return image.surface;
}

cairo_surface_t* CBitmap::getWritableImage(size_t index) {
    Image& image = images[index];
    if (!image.surface)
        decode(image);
    // Copy on write: a surface of the bitmap's own is returned as is.
    if (!image.shared)
        return image.surface;
    // A shared image is copied first, so writing never changes what other bitmaps or the cache
    // draw. If the copy cannot be made, the shared image is kept and null is returned.
    cairo_surface_t* copy = copyImage(image.surface);
    if (!copy)
        return nullptr;
    releaseImage(image);
    image.surface = copy;
    image.shared = false;
    return copy;
}

cairo_surface_t* CBitmap::loadPNGFile(const std::string& path, std::string* error) {
    unsigned char head[24]{};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // The header check happens before cairo is asked to decode. A short or non-PNG file passes and
    // is reported by cairo.
    if (std::string tooLarge = checkPNGSize(head, static_cast<size_t>(in.gcount())); !tooLarge.empty()) {
        if (error)
            *error = "cannot read PNG image \"" + path + "\": " + tooLarge;
        return nullptr;
    }
    // Every attempt that reaches the decoder is counted, failed ones included.
    ++gDecodes;
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = "cannot read PNG image \"" + path + "\": " + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return nullptr;
    }
    return toARGB32(s, error);
}

cairo_surface_t* CBitmap::loadPNGData(const unsigned char* data, size_t size, std::string* error) {
    struct Cursor {
        const unsigned char* data;
        size_t size, pos;
    } cursor{data, size, 0};
    // Null data is checked as zero bytes, so it passes the size check and the stream decoder
    // reports the failure.
    if (std::string tooLarge = checkPNGSize(data, data ? size : 0); !tooLarge.empty()) {
        if (error)
            *error = "cannot decode PNG data: " + tooLarge;
        return nullptr;
    }
    auto read = [](void* closure, unsigned char* out, unsigned int length) -> cairo_status_t {
        auto* c = static_cast<Cursor*>(closure);
        // The check is written as a subtraction: since pos never exceeds size, it cannot overflow
        // the way pos + length could. A short read fails the decode.
        if (c->size - c->pos < length)
            return CAIRO_STATUS_READ_ERROR;
        std::memcpy(out, c->data + c->pos, length);
        c->pos += length;
        return CAIRO_STATUS_SUCCESS;
    };
    ++gDecodes;
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(read, &cursor);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = std::string("cannot decode PNG data: ") + cairo_status_to_string(cairo_surface_status(s));
        cairo_surface_destroy(s);
        return nullptr;
    }
    return toARGB32(s, error);
}

// Decodes directly, without the cache, even when the same image is cached. The caller owns the
// result.
cairo_surface_t* CBitmap::loadNamed(const std::string& folder, const std::string& name, std::string* error) {
    if (auto file = ImageResources::findFile(folder, name))
        return loadPNGFile(*file, error);
    if (auto data = ImageResources::findCompiledImage(name))
        return loadPNGData(data->first, data->second, error);
    if (error)
        *error = notFoundMessage(folder, name);
    return nullptr;
}

// Picks the lowest scale at or above the wanted one, since images are ascending; without one it
// picks the largest. Example: with 1.0 and 2.0, wanting 1.5 gives 2.0, 3 gives 2.0 and 0.5 gives
// 1.0.
size_t CBitmap::bestImageIndexForScale(double scale) const {
    // Each round that finds its pick failing to decode passes it over in the next.
    for (;;) {
        size_t pick = images.size(), largest = images.size();
        for (size_t i = 0; i < images.size(); ++i) {
            if (images[i].failed)
                continue;
            // The 1e-9 lets a wanted scale of 2.0000000001, from rounding, still pick the 2.0
            // image.
            if (pick == images.size() && images[i].scale >= scale - 1e-9)
                pick = i;
            largest = i;
        }
        if (pick == images.size())
            pick = largest;
        if (pick == images.size())
            return images.empty() ? 0 : images.size() - 1;
        // Decoding the pick may mark it failed. The next round then skips it, and since each round
        // either returns or fails one more image, the loop ends.
        if (!images[pick].surface)
            decode(images[pick]);
        if (!images[pick].failed)
            return pick;
    }
}

bool CBitmap::writePNG(const std::string& path, std::string* error, size_t index) const {
    if (index >= images.size()) {
        if (error)
            *error = "the bitmap has no image to write";
        return false;
    }
    cairo_surface_t* image = getImage(index);
    // A flush, so drawing done through a context is in the pixels being written.
    cairo_surface_flush(image);
    cairo_status_t st = cairo_surface_write_to_png(image, path.c_str());
    if (st != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = "cannot write \"" + path + "\": " + cairo_status_to_string(st);
        return false;
    }
    return true;
}

SharedPointer<CBitmapPixelAccess> CBitmapPixelAccess::create(CBitmap* bitmap, bool alphaPremultiplied) {
    if (!bitmap || !bitmap->isLoaded())
        return {};
    auto access = owned(new CBitmapPixelAccess());
    access->bitmap = bitmap;
    // Image 0 is the lowest scale. Reading uses it even when shared; the first setColor switches
    // to a private copy.
    access->surface = bitmap->getImage(0);
    cairo_surface_flush(access->surface);
    access->data = cairo_image_surface_get_data(access->surface);
    access->stride = cairo_image_surface_get_stride(access->surface);
    access->width = static_cast<uint32_t>(cairo_image_surface_get_width(access->surface));
    access->height = static_cast<uint32_t>(cairo_image_surface_get_height(access->surface));
    access->premultiplied = alphaPremultiplied;
    if (!access->data)
        return {};
    return access;
}

CBitmapPixelAccess::~CBitmapPixelAccess() {
    // The surface is marked dirty only if it was written, since reads leave the pixels unchanged.
    if (surface && writable)
        cairo_surface_mark_dirty(surface);
}

bool CBitmapPixelAccess::setPosition(uint32_t px, uint32_t py) {
    // The position stays where it was when the new one is out of range.
    if (px >= width || py >= height)
        return false;
    x = px;
    y = py;
    return true;
}

void CBitmapPixelAccess::getColor(CColor& c) const {
    uint32_t v;
    // ARGB32 pixels are 32-bit words in native byte order with alpha premultiplied. memcpy reads
    // one without an unaligned access.
    std::memcpy(&v, data + static_cast<size_t>(y) * static_cast<size_t>(stride) + x * 4u, 4);
    uint32_t a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
    // Un-premultiplies with rounding. Example: stored red 128 with alpha 128 gives (128*255 + 64)
    // / 128 = 255. Alpha 0 leaves the channels as stored, and alpha 255 needs no division.
    if (!premultiplied && a > 0 && a < 255) {
        r = std::min(255u, (r * 255 + a / 2) / a);
        g = std::min(255u, (g * 255 + a / 2) / a);
        b = std::min(255u, (b * 255 + a / 2) / a);
    }
    c = CColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(a));
}

void CBitmapPixelAccess::setColor(const CColor& c) {
    // The x and y position carries over to the new surface, which has the same size.
    if (!writable) {
        // Other bitmaps may share the image: this one gets its own copy to write into.
        cairo_surface_t* own = bitmap->getWritableImage(0);
        if (!own)
            return;
        // Flushed before the raw data is written, so that the later mark-dirty covers cairo's own
        // pending work too.
        cairo_surface_flush(own);
        surface = own;
        data = cairo_image_surface_get_data(own);
        stride = cairo_image_surface_get_stride(own);
        writable = true;
    }
    uint32_t a = c.alpha, r = c.red, g = c.green, b = c.blue;
    if (!premultiplied) {
        // Premultiplies with rounding. Example: red 255 at alpha 128 gives (32640 + 127) / 255 =
        // 128, and getColor turns that back into 255.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
    }
    uint32_t v = (a << 24) | (r << 16) | (g << 8) | b;
    std::memcpy(data + static_cast<size_t>(y) * static_cast<size_t>(stride) + x * 4u, &v, 4);
}

//------------------------------------------------------------------------------------------
// Drawing context
//------------------------------------------------------------------------------------------
CDrawContext::CDrawContext(cairo_surface_t* target, double sf)
    : CDrawContext(target,
                   cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE
                       ? CRect(0, 0, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target))
                       : CRect(),
                   sf) {
    // The image's pixels are converted to points here, now that the scale is known.
    surfaceRect = CRect(0, 0, surfaceRect.getWidth() / scaleFactor, surfaceRect.getHeight() / scaleFactor);
    // Example: a 200x100 pixel image at scale 2 gives a surface rectangle and first clip of 100x50
    // points.
    state.clip = surfaceRect;
}

// The context takes its own reference on the target, so the caller keeps its own.
CDrawContext::CDrawContext(cairo_surface_t* t, const CRect& area, double sf)
    : target(cairo_surface_reference(t)), scaleFactor(sf > 0 && std::isfinite(sf) ? sf : 1.0), surfaceRect(area) {
    cr = cairo_create(target);
    setFixedFontOptions(cr, true);
    state.clip = surfaceRect;
    state.font = kSystemFont;
    // The base transform entry, which popTransform never removes.
    transforms.emplace_back();
}

CDrawContext::~CDrawContext() {
    // The target is flushed after the context is gone and only then released, so everything drawn
    // has reached its pixels.
    cairo_destroy(cr);
    cairo_surface_flush(target);
    cairo_surface_destroy(target);
}

namespace {
// The device pixels that a clip rectangle (in points, at `scale` pixels a point) touches, each
// whole: its edges rounded outward, but for a hair's breadth of rounding error (an edge that
// came back from a transform and its inverse stays where it was). An empty rectangle stays empty.
CRect devicePixelsOf(const CRect& clip, double scale) {
    // Example: a clip from 10.25 to 20.5 points at scale 2 covers device pixels 20 to 41. An edge
    // at 9.9999999 stays at 10 thanks to the hair.
    constexpr double kHair = 1e-6;
    // The negated comparisons also treat NaN edges as empty.
    if (!(clip.right > clip.left) || !(clip.bottom > clip.top))
        return CRect(0, 0, 0, 0);
    CRect r(std::floor(clip.left * scale + kHair), std::floor(clip.top * scale + kHair),
            std::ceil(clip.right * scale - kHair), std::ceil(clip.bottom * scale - kHair));
    if (!(r.right > r.left) || !(r.bottom > r.top))
        return CRect(0, 0, 0, 0);
    return r;
}
}  // namespace

void CDrawContext::setFont(const CFontDesc* font, CCoord size, int32_t style) {
    if (!font)
        return;
    // A copy is made only when the asked size or style differs. A size of zero or below, or a
    // negative style, keeps the font's own value.
    if ((size > 0 && size != font->getSize()) || (style >= 0 && style != font->getStyle())) {
        auto copy = makeOwned<CFontDesc>(*font);
        if (size > 0)
            copy->setSize(size);
        if (style >= 0)
            copy->setStyle(style);
        state.font = copy;
    } else {
        // The caller's font is kept by pointer, not copied.
        state.font = const_cast<CFontDesc*>(font);
    }
}

void CDrawContext::setClipRect(const CRect& r) {
    CRect c = r;
    // The clip is stored in surface points, already through the current transform, so later pushes
    // and pops do not move it.
    getCurrentTransform().transform(c);
    state.clip = c;
}

CRect& CDrawContext::getClipRect(CRect& r) const {
    r = state.clip;
    // It comes back in the current transform's coordinates.
    getCurrentTransform().inverse().transform(r);
    return r;
}

// Example: at scale 2 with no transform, 0.3 to 1.2 maps to device 0.6 to 2.4, widens to pixels 0
// to 3, and comes back as 0 to 1.5.
CRect CDrawContext::wholeDevicePixels(const CRect& r) const {
    const CGraphicsTransform device = deviceTransform();
    CRect d = r;
    device.transform(d);
    d = devicePixelsOf(d, 1.0);
    device.inverse().transform(d);
    return d;
}

void CDrawContext::resetClipRect() {
    state.clip = surfaceRect;
}

void CDrawContext::saveGlobalState() {
    // Saves the whole drawing state (clip, font, colours, line style, alpha, mode). Transforms are
    // on their own stack and are not saved with it.
    stateStack.push_back(state);
}

void CDrawContext::restoreGlobalState() {
    // A restore without a matching save does nothing.
    if (stateStack.empty())
        return;
    state = stateStack.back();
    stateStack.pop_back();
}

void CDrawContext::pushTransform(const CGraphicsTransform& t) {
    transforms.push_back(getCurrentTransform() * t);
}

void CDrawContext::popTransform() {
    // The base entry stays, so there is always a current transform.
    if (transforms.size() > 1)
        transforms.pop_back();
}

double CDrawContext::effectiveScale() const {
    const auto& t = getCurrentTransform();
    // Scale of the linear part: the square root of the absolute determinant times the surface
    // scale. Example: scale 2 under a zoom of 1.5 gives 2 * sqrt(2.25) = 3. A rotation leaves it
    // unchanged.
    return scaleFactor * std::sqrt(std::fabs(t.m11 * t.m22 - t.m12 * t.m21));
}

// Runs before every drawing call. It resets the cairo context to the current state, so no cairo
// setting from one call carries into the next apart from the clip, fill rule and font options.
void CDrawContext::prepare(bool forFill) {
    // A bad value (a singular transform, a non-finite coordinate) puts a cairo context into an
    // error state in which it draws nothing more; such a call is lost, the next ones are not.
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cr = cairo_create(target);
        setFixedFontOptions(cr, true);
        // A new context has no clip, so it must be set again.
        clipApplied = false;
    }
    cairo_identity_matrix(cr);
    // Making a clip costs cairo more than many a small stroke: it is set again only when the
    // clip rectangle changed (every other change of the clip is undone before the call ends).
    // The clip is made of whole device pixels: cairo would cut a pixel that a clip covers in part
    // as the antialias mode left by the call before says (aliased, or in part), so that a view
    // would paint such a pixel one way in a whole redraw and another in a partial one.
    if (!clipApplied || !(appliedClip == state.clip)) {
        // The identity matrix set above makes this rectangle be in device pixels.
        cairo_reset_clip(cr);
        const CRect pixels = devicePixelsOf(state.clip, scaleFactor);
        cairo_rectangle(cr, pixels.left, pixels.top, pixels.getWidth(), pixels.getHeight());
        cairo_clip(cr);
        appliedClip = state.clip;
        clipApplied = true;
    }
    cairo_scale(cr, scaleFactor, scaleFactor);
    const auto& t = getCurrentTransform();
    // cairo_matrix_t's fields are in the order xx, yx, xy, yy, x0, y0, so m21 fills yx and m12
    // fills xy.
    cairo_matrix_t m{t.m11, t.m21, t.m12, t.m22, t.dx, t.dy};
    cairo_transform(cr, &m);
    // Drops any path the last call left, for example after an error in the middle of a path.
    cairo_new_path(cr);
    cairo_set_antialias(cr, state.drawMode.antiAliasing() ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    if (!forFill)
        applyLineStyle();
}

void CDrawContext::applyLineStyle() {
    // Dash lengths are multiples of the line width. Example: {1, 1} with a 3-unit line gives 3 on,
    // 3 off. The phase is passed unscaled.
    cairo_set_line_width(cr, state.lineWidth);
    const auto& ls = state.lineStyle;
    cairo_set_line_cap(cr, ls.getLineCap() == CLineStyle::kLineCapRound    ? CAIRO_LINE_CAP_ROUND
                           : ls.getLineCap() == CLineStyle::kLineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                                                           : CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, ls.getLineJoin() == CLineStyle::kLineJoinRound   ? CAIRO_LINE_JOIN_ROUND
                            : ls.getLineJoin() == CLineStyle::kLineJoinBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                             : CAIRO_LINE_JOIN_MITER);
    std::vector<double> dashes;
    for (auto d : ls.getDashLengths())
        dashes.push_back(d * state.lineWidth);
    cairo_set_dash(cr, dashes.data(), static_cast<int>(dashes.size()), ls.getDashPhase());
}

void CDrawContext::setSourceColor(const CColor& c) {
    // The global alpha multiplies every colour's own alpha.
    cairo_set_source_rgba(cr, c.normRed(), c.normGreen(), c.normBlue(), c.normAlpha() * state.globalAlpha);
}

CGraphicsTransform CDrawContext::deviceTransform() const {
    // Surface scale applied on top of the current transform: the same mapping that prepare gives
    // cairo.
    return CGraphicsTransform(scaleFactor, 0, 0, scaleFactor, 0, 0) * getCurrentTransform();
}

// Examples: width 1 at scale 1 is odd, at scale 2 it is even, and width 1.5 at scale 1 rounds to
// 2, so it is even.
bool CDrawContext::strokeCoversOddPixels() const {
    // fmod rather than an integer cast, which a huge or non-finite width would overflow.
    return std::fmod(std::round(state.lineWidth * effectiveScale()), 2.0) == 1.0;
}

// In integral mode, points snap to device pixels: to pixel edges for fills, and to pixel
// centres for strokes of an odd device width, so that 1-pixel lines are crisp.
CPoint CDrawContext::align(const CPoint& p, bool forStroke) const {
    if (!state.drawMode.integralMode())
        return p;
    const CGraphicsTransform device = deviceTransform();
    CPoint d = p;
    device.transform(d);
    const bool odd = forStroke && strokeCoversOddPixels();
    // Example: an odd-width stroke at device x 10.3 goes to 10.5, so a 1-pixel line fills pixel 10
    // exactly. A fill edge at 10.6 goes to 11.
    d.x = odd ? std::floor(d.x) + 0.5 : std::round(d.x);
    d.y = odd ? std::floor(d.y) + 0.5 : std::round(d.y);
    device.inverse().transform(d);
    return d;
}

CRect CDrawContext::alignRect(const CRect& r, bool forStroke) const {
    if (!state.drawMode.integralMode())
        return r;
    const CGraphicsTransform device = deviceTransform();
    CPoint a = r.getTopLeft(), b = r.getBottomRight();
    device.transform(a);
    device.transform(b);
    // Example: device edges 10 and 20 with a 1-pixel stroke give centres 10.5 and 19.5, so the
    // frame lies on pixels 10 and 19.
    if (forStroke && strokeCoversOddPixels()) {
        // A 1-pixel frame covers the first and the last pixel row and column inside the rectangle.
        a = CPoint(std::floor(a.x) + 0.5, std::floor(a.y) + 0.5);
        b = CPoint(std::ceil(b.x) - 0.5, std::ceil(b.y) - 0.5);
    } else {
        a = CPoint(std::round(a.x), std::round(a.y));
        b = CPoint(std::round(b.x), std::round(b.y));
    }
    CGraphicsTransform back = device.inverse();
    back.transform(a);
    back.transform(b);
    return CRect(a.x, a.y, b.x, b.y);
}

// Both ends snap as stroke points, so a 1-pixel line is crisp in integral mode.
void CDrawContext::drawLine(const CPoint& start, const CPoint& end) {
    prepare(false);
    CPoint a = align(start, true), b = align(end, true);
    cairo_move_to(cr, a.x, a.y);
    cairo_line_to(cr, b.x, b.y);
    setSourceColor(state.frameColor);
    cairo_stroke(cr);
}

void CDrawContext::drawLines(const LineList& lines) {
    if (lines.empty())
        return;
    prepare(false);
    bool started = false;
    CPoint last;
    for (const auto& l : lines) {
        const CPoint a = align(l.first, true), b = align(l.second, true);
        // A segment that starts where the last one ended continues the same subpath, so
        // (0,0)-(10,0) then (10,0)-(10,10) get a line join at the corner instead of two
        // overlapping caps. Everything is stroked at once.
        if (!started || a != last)
            cairo_move_to(cr, a.x, a.y);
        cairo_line_to(cr, b.x, b.y);
        last = b;
        started = true;
    }
    setSourceColor(state.frameColor);
    cairo_stroke(cr);
}

// The fill goes first and the stroke on top of it. Each gets its own prepare and its own trace, so
// edges snap to pixel edges for the fill and to pixel centres for the stroke.
template <class Trace>
void CDrawContext::fillAndStroke(CDrawStyle style, Trace&& trace) {
    if (style != kDrawStroked) {
        prepare(true);
        trace(false);
        setSourceColor(state.fillColor);
        cairo_fill(cr);
    }
    if (style != kDrawFilled) {
        prepare(false);
        trace(true);
        setSourceColor(state.frameColor);
        cairo_stroke(cr);
    }
}

void CDrawContext::drawPolygon(const PointList& points, CDrawStyle style) {
    if (points.empty())
        return;
    fillAndStroke(style, [&](bool stroke) {
        for (size_t i = 0; i < points.size(); ++i) {
            CPoint p = align(points[i], stroke);
            i == 0 ? cairo_move_to(cr, p.x, p.y) : cairo_line_to(cr, p.x, p.y);
        }
        if (!stroke)
            cairo_close_path(cr);  // the outline stays open
    });
}

void CDrawContext::drawRect(const CRect& r, CDrawStyle style) {
    fillAndStroke(style, [&](bool stroke) {
        CRect a = alignRect(r, stroke);
        cairo_rectangle(cr, a.left, a.top, a.getWidth(), a.getHeight());
    });
}

// Ellipses are not snapped in integral mode.
void CDrawContext::drawEllipse(const CRect& r, CDrawStyle style) {
    fillAndStroke(style, [&](bool) {
        ellipticArc(cr, r, 0, 360, true, true);
        cairo_close_path(cr);
    });
}

void CDrawContext::drawArc(const CRect& r, float startAngle, float endAngle, CDrawStyle style) {
    // Clockwise from the start, so an end before the start moves on by whole turns (counted,
    // not stepped: stepping by 360 never gets past a huge or infinite negative angle).
    double a1 = endAngle;
    // Example: start 350, end 10 gives ceil(340 / 360) = 1 turn, so the arc ends at 370 and spans
    // 20 degrees clockwise.
    if (a1 < startAngle)
        a1 += 360 * std::ceil((startAngle - a1) / 360);
    fillAndStroke(style, [&](bool stroke) {
        if (stroke) {
            ellipticArc(cr, r, startAngle, a1, true, true);
            return;
        }
        // Filled as a pie slice from the centre.
        CPoint c = r.getCenter();
        cairo_move_to(cr, c.x, c.y);
        ellipticArc(cr, r, startAngle, a1, true, false);
        cairo_close_path(cr);
    });
}

void CDrawContext::drawPoint(const CPoint& p, const CColor& color) {
    prepare(true);
    CPoint a = align(p, false);
    // The point is a filled square of getHairlineSize on a side, placed at the snapped point.
    cairo_rectangle(cr, a.x, a.y, getHairlineSize(), getHairlineSize());
    setSourceColor(color);
    cairo_fill(cr);
}

void CDrawContext::clearRect(const CRect& r) {
    prepare(true);
    cairo_rectangle(cr, r.left, r.top, r.getWidth(), r.getHeight());
    // CLEAR makes the rectangle transparent within the clip. It is not snapped, and the operator
    // is reset so later drawing composites normally.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

void CDrawContext::drawGraphicsPath(CGraphicsPath* path, PathDrawMode mode, CGraphicsTransform* t) {
    if (!path)
        return;
    // The extra transform holds for this call only and is pushed before prepare, so the path is
    // emitted in its coordinates.
    if (t)
        pushTransform(*t);
    prepare(mode != kPathStroked);
    path->emit(cr);
    if (mode == kPathStroked) {
        setSourceColor(state.frameColor);
        cairo_stroke(cr);
    } else {
        // The fill rule is set on each fill, since prepare does not reset it.
        cairo_set_fill_rule(cr, mode == kPathFilledEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        setSourceColor(state.fillColor);
        cairo_fill(cr);
    }
    if (t)
        popTransform();
}

void CDrawContext::fillLinearGradient(CGraphicsPath* path, const CGradient& gradient, const CPoint& startPoint,
                                      const CPoint& endPoint, bool evenOdd, CGraphicsTransform* t) {
    if (!path)
        return;
    if (t)
        pushTransform(*t);
    prepare(true);
    path->emit(cr);
    // The gradient's end points are in the same coordinates as the path.
    cairo_pattern_t* p = cairo_pattern_create_linear(startPoint.x, startPoint.y, endPoint.x, endPoint.y);
    for (const auto& [pos, c] : gradient.getColorStops())
        cairo_pattern_add_color_stop_rgba(p, std::clamp(pos, 0.0, 1.0), c.normRed(), c.normGreen(), c.normBlue(),
                                          c.normAlpha() * state.globalAlpha);
    cairo_set_source(cr, p);
    cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr);
    // The fill is done, so the pattern is released here. The context may keep its own reference
    // while the pattern stays its source.
    cairo_pattern_destroy(p);
    if (t)
        popTransform();
}

void CDrawContext::drawBitmap(CBitmap* bitmap, const CRect& dest, const CPoint& offset, float alpha) {
    if (!bitmap || !bitmap->isLoaded() || dest.isEmpty())
        return;
    // The source rectangle starts at the offset with the size of dest, so the bitmap is drawn
    // unscaled.
    drawBitmapScaled(bitmap, CRect(offset.x, offset.y, offset.x + dest.getWidth(), offset.y + dest.getHeight()), dest,
                     alpha);
}

void CDrawContext::drawBitmapScaled(CBitmap* bitmap, const CRect& source, const CRect& dest, float alpha) {
    // !(alpha > 0) also refuses a NaN alpha.
    if (!bitmap || !bitmap->isLoaded() || dest.isEmpty() || source.isEmpty() || !(alpha > 0))
        return;
    double sx = dest.getWidth() / source.getWidth(), sy = dest.getHeight() / source.getHeight();
    // Wanted pixel density: the context's scale times the larger stretch. Example: at scale 2,
    // drawing a 50-point source into 100 points wants 4, and a bitmap with 1x and 2x images gets
    // its 2x one.
    size_t index = bitmap->bestImageIndexForScale(effectiveScale() * std::max(sx, sy));
    double imageScale = bitmap->getImageScale(index);
    prepare(true);
    // The clip is the snapped destination, so bitmap edges land on pixel edges like a fill.
    CRect d = alignRect(dest, false);
    cairo_save(cr);
    cairo_rectangle(cr, d.left, d.top, d.getWidth(), d.getHeight());
    cairo_clip(cr);
    cairo_translate(cr, dest.left, dest.top);
    // Maps image pixels onto dest. Example: a 50-point source from a 2x image is 100 pixels; drawn
    // into 100 points, sx is 2 and the factor is 2 / 2 = 1.
    cairo_scale(cr, sx / imageScale, sy / imageScale);
    // A sub-surface of exactly the source rectangle, so that filtering at its edges does not
    // blend in the pixels around it.
    cairo_surface_t* sub =
        cairo_surface_create_for_rectangle(bitmap->getImage(index), source.left * imageScale, source.top * imageScale,
                                           source.getWidth() * imageScale, source.getHeight() * imageScale);
    cairo_set_source_surface(cr, sub, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels, so where the snapped clip reaches past dest, it shows the edge
    // colour rather than transparency.
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
    cairo_paint_with_alpha(cr, std::clamp(static_cast<double>(alpha), 0.0, 1.0) * state.globalAlpha);
    cairo_restore(cr);  // the clip as prepared, and the source let go
    // Freed only after cairo_restore has dropped the source that referenced it.
    cairo_surface_destroy(sub);
}

void CDrawContext::selectFont() {
    // With no font set, the system font is used.
    selectCairoFont(cr, state.font ? *state.font : *kSystemFont);
}

void CDrawContext::drawString(UTF8StringPtr text, const CRect& r, CHoriTxtAlign align, bool antialias) {
    if (!text || !*text)
        return;
    prepare(true);
    // The antialias choice holds for this text only; the fixed options are set back at the end.
    setFixedFontOptions(cr, antialias);
    selectFont();
    cairo_font_extents_t fe;
    cairo_font_extents(cr, &fe);
    const std::string valid = validUTF8(text);
    cairo_text_extents_t te;
    cairo_text_extents(cr, valid.c_str(), &te);
    double x = r.left;
    if (align == kCenterText)
        x = r.left + (r.getWidth() - te.x_advance) / 2;
    else if (align == kRightText)
        x = r.right - te.x_advance;
    // Centres the font's ascent plus descent vertically. Example: height 20, ascent 10, descent 2
    // gives a baseline at top + 4 + 10. The rectangle only places the text; it does not clip it.
    double y = r.top + (r.getHeight() - (fe.ascent + fe.descent)) / 2 + fe.ascent;
    // Snapped as a fill point, so the baseline origin lands on a whole pixel in integral mode.
    CPoint p = this->align(CPoint(x, y), false);
    cairo_move_to(cr, p.x, p.y);
    setSourceColor(state.fontColor);
    cairo_show_text(cr, valid.c_str());
    setFixedFontOptions(cr, true);
}

void CDrawContext::drawString(UTF8StringPtr text, const CPoint& baseline, bool antialias) {
    if (!text || !*text)
        return;
    prepare(true);
    setFixedFontOptions(cr, antialias);
    selectFont();
    // This form places the baseline exactly, without snapping.
    cairo_move_to(cr, baseline.x, baseline.y);
    setSourceColor(state.fontColor);
    cairo_show_text(cr, validUTF8(text).c_str());
    setFixedFontOptions(cr, true);
}

CCoord CDrawContext::getStringWidth(UTF8StringPtr text) {
    if (!text || !*text)
        return 0;
    // prepare applies the current transform, so the width is in the caller's current coordinates.
    prepare(true);
    selectFont();
    cairo_text_extents_t te;
    cairo_text_extents(cr, validUTF8(text).c_str(), &te);
    return te.x_advance;
}

namespace {
// A new transparent image surface of `size` points at `scaleFactor` pixels per point, at least
// one pixel a side.
cairo_surface_t* newImageSurface(const CPoint& size, double scaleFactor) {
    // Example: a size of 0 points still gives a 1x1 pixel surface.
    double scale = scaleFactor > 0 && std::isfinite(scaleFactor) ? scaleFactor : 1.0;
    return cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, CBitmap::pixelLength(size.x, scale)),
                                      std::max(1, CBitmap::pixelLength(size.y, scale)));
}
}  // namespace

// Draws a device-pixel image at device pixel (x, y), ignoring the transform and scale but within
// the prepared clip. The areas are relative to the image's origin, and their union limits what is
// painted.
void CDrawContext::drawDevicePixels(cairo_surface_t* image, int x, int y, const CRect* areas, size_t areaCount) {
    if (!image)
        return;
    prepare(true);
    cairo_save(cr);
    cairo_identity_matrix(cr);
    if (areas && areaCount > 0) {
        for (size_t i = 0; i < areaCount; ++i)
            cairo_rectangle(cr, x + areas[i].left, y + areas[i].top, areas[i].getWidth(), areas[i].getHeight());
        cairo_clip(cr);
    }
    cairo_set_source_surface(cr, image, x, y);
    if (state.globalAlpha < 1.f)
        cairo_paint_with_alpha(cr, state.globalAlpha);
    else
        cairo_paint(cr);
    // Restoring also drops the areas' clip and the image as source, so the caller may free the
    // image.
    cairo_restore(cr);  // lets go of the image and the areas' clip
}

SharedPointer<COffscreenContext> COffscreenContext::create(const CPoint& size, double scaleFactor) {
    return owned(new COffscreenContext(size, scaleFactor));
}

// The new surface's creation reference is dropped just below. The context and the bitmap keep
// their own.
COffscreenContext::COffscreenContext(const CPoint& size, double sf) : CDrawContext(newImageSurface(size, sf), sf) {
    cairo_surface_destroy(target);  // the context took its own reference on the new surface
    bitmap = makeOwned<CBitmap>();
    // The bitmap holds the very surface the context draws into, not shared through the cache, so
    // drawing shows in the bitmap. scaleFactor is the context's checked value.
    bitmap->addImage(target, scaleFactor);
}

}  // namespace VSTGUI

namespace VSTGUI {

//------------------------------------------------------------------------------------------
// Layer cache
//------------------------------------------------------------------------------------------
namespace {
std::atomic<bool> layerCachingOn{true};
// Caps a layer at 2^26 device pixels, for example 8192 by 8192.
constexpr double kMostLayerPixels = double{1 << 26};
}  // namespace

void CLayerCache::setEnabled(bool on) {
    layerCachingOn = on;
}
bool CLayerCache::isEnabled() {
    return layerCachingOn;
}

CLayerCache::~CLayerCache() {
    clear();
}

// Clearing kept makes the next placement differ from it, so a cleared cache is always repainted.
void CLayerCache::clear() {
    if (surface)
        cairo_surface_destroy(surface);
    surface = nullptr;
    kept = Placement{};
}

namespace {

// The bounds of `area` on device pixels (left, top, right, bottom), through a context's whole
// transform.
std::array<double, 4> deviceBounds(const CGraphicsTransform& device, const CRect& area) {
    // All four corners are mapped because a rotation or skew can move any of them to an extreme.
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (CPoint corner :
         {area.getTopLeft(), area.getBottomRight(), CPoint(area.left, area.bottom), CPoint(area.right, area.top)}) {
        device.transform(corner);
        left = std::min(left, corner.x);
        top = std::min(top, corner.y);
        right = std::max(right, corner.x);
        bottom = std::max(bottom, corner.y);
    }
    return {left, top, right, bottom};
}

}  // namespace

// Returns false when a layer cannot be used: caching is off, the context only lists calls or is in
// error, the area is empty, or its device bounds are not finite, are too large or lie too far out.
bool CLayerCache::place(CDrawContext& context, const CRect& area, uint64_t key, bool mask) {
    if (!isEnabled() || context.listsCalls() || cairo_status(context.cr) != CAIRO_STATUS_SUCCESS || area.isEmpty())
        return false;
    const auto [left, top, right, bottom] = deviceBounds(context.deviceTransform(), area);
    if (!std::isfinite(left) || !std::isfinite(top) || !std::isfinite(right) || !std::isfinite(bottom))
        return false;
    const double x0 = std::floor(left), y0 = std::floor(top);
    const double w = std::ceil(right) - x0, h = std::ceil(bottom) - y0;
    // The 1e9 bound keeps the origin within int before the casts below.
    if (!(w >= 1 && h >= 1) || w * h > kMostLayerPixels || std::fabs(x0) > 1e9 || std::fabs(y0) > 1e9)
        return false;
    const auto& t = context.getCurrentTransform();
    // The placement holds scale, the linear part of the transform and the area's fraction of a
    // pixel, but not the whole-pixel origin. Example: moving from device x 10.25 to 30.25 keeps
    // the fraction 0.25, so the kept surface still fits and only originX changes.
    wanted = Placement{context.scaleFactor, t.m11, t.m12, t.m21, t.m22, left - x0, top - y0, area, key, mask};
    originX = static_cast<int>(x0);
    originY = static_cast<int>(y0);
    // The size is recomputed only for a new placement, so a kept surface keeps the size it was
    // painted at.
    if (!(wanted == kept)) {
        pixelWidth = static_cast<int>(w);
        pixelHeight = static_cast<int>(h);
    }
    return true;
}

SharedPointer<CDrawContext> CLayerCache::repaintContext(CDrawContext& context) {
    // Any old surface goes first. If creation fails, nothing is kept and the next placement asks
    // for a repaint again.
    clear();
    // Similar to the target, so it uses the same backend. A mask needs only alpha.
    surface = cairo_surface_create_similar(
        context.target, wanted.mask ? CAIRO_CONTENT_ALPHA : CAIRO_CONTENT_COLOR_ALPHA, pixelWidth, pixelHeight);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        surface = nullptr;
        return nullptr;
    }
    kept = wanted;
    ++repaintCount;
    const double scale = context.scaleFactor;
    // The painter's surface rectangle is in points: pixels divided by the scale.
    auto painter = owned(new CDrawContext(surface, CRect(0, 0, pixelWidth / scale, pixelHeight / scale), scale));
    const CRect clip = painter->state.clip;
    // Colours, font, line style and global alpha carry over, so a colour layer bakes in the global
    // alpha. The painter keeps its own clip over the whole layer.
    painter->state = context.state;
    painter->state.clip = clip;
    if (wanted.mask)
        painter->state.globalAlpha = 1.f;  // laid on with the colour at each draw
    // The same device mapping, moved so that the area's first device pixel is the surface's.
    CGraphicsTransform t = context.getCurrentTransform();
    // Example: an origin of 30 pixels at scale 2 shifts by 15 points.
    t.translate(-originX / scale, -originY / scale);
    painter->pushTransform(t);
    return painter;
}

void CLayerCache::present(CDrawContext& context) {
    if (!surface)
        return;
    context.prepare(true);
    cairo_t* cr = context.cr;
    cairo_identity_matrix(cr);
    // With the identity matrix, the origin is in device pixels. The layer is laid on within the
    // clip that prepare set.
    cairo_set_source_surface(cr, surface, originX, originY);
    cairo_paint(cr);
    // Replacing the source drops the context's reference to the layer, so clear can free it.
    cairo_set_source_rgb(cr, 0, 0, 0);  // lets go of the surface
}

void CLayerCache::presentMask(CDrawContext& context, const CColor& color) {
    if (!surface)
        return;
    context.prepare(true);
    cairo_t* cr = context.cr;
    cairo_identity_matrix(cr);
    // A mask takes its colour and the global alpha only now, which is why the painter drew it at
    // full alpha.
    context.setSourceColor(color);
    cairo_mask_surface(cr, surface, originX, originY);
}

}  // namespace VSTGUI
