// tessivane-skingen <folder>: draws the editor's skin images with cairo and writes them as PNG
// files into the folder. The build runs it; nothing it makes is kept in the repository.
//
// Two skins: "Dual11", dark glass with cyan accents, and "Dual04", a calm light blue-grey. Each
// has a shell (the canvas behind the dashboard, 1536 x 1104), a pitch-display frame (1200 x 342)
// and knob bodies of 56, 64, 72 and 80 pixels, every one also at double resolution ("#2.0x").
// Three images serve both skins: the faint layout artwork over the shell, the pitch display's
// artwork and the pitch display's neutral plate.
//
// The shell is stretched vertically when the canvas grows (920 to 2400 units), so it holds only
// what stretches gracefully: gradients, soft glows and vertical column lines.

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

struct Rgb {
    double r, g, b;
};

constexpr Rgb hex(std::uint32_t v) {
    return {((v >> 16) & 0xff) / 255.0, ((v >> 8) & 0xff) / 255.0, (v & 0xff) / 255.0};
}

void source(cairo_t* cr, Rgb c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}
void stop(cairo_pattern_t* p, double at, Rgb c, double alpha = 1) {
    cairo_pattern_add_color_stop_rgba(p, at, c.r, c.g, c.b, alpha);
}

// The colours of one skin.
struct Skin {
    const char* name;  // "11" or "04"
    bool dark;
    Rgb shellTop, shellMid, shellBottom;
    Rgb glowA, glowB, glowC;
    double glowAlphaA, glowAlphaB, glowAlphaC;
    Rgb vignette;
    double vignetteAlpha;
    Rgb column;
    double columnAlpha;
    Rgb plateTop, plateBottom, well, frame, accent, highlight, shadow;
    double sheenAlpha;
    Rgb knobLight, knobDark, knobTrack, knobRim, knobTick;
};

const Skin kDark{
    "11",          true,          hex(0x1c2529), hex(0x14191c), hex(0x0a0f12), hex(0x68d6e8), hex(0x2f98aa),
    hex(0x87b9ce), 0.15,          0.10,          0.04,          hex(0x000000), 0.42,          hex(0x68d6e8),
    0.03,          hex(0x1f292e), hex(0x0f1619), hex(0x080d10), hex(0x485a63), hex(0x68d6e8), hex(0xffffff),
    hex(0x000000), 0.07,          hex(0x46545b), hex(0x111719), hex(0x070b0d), hex(0x68d6e8), hex(0xacbdc5),
};

const Skin kLight{
    "04",          false,         hex(0xd0dcea), hex(0xaabbd0), hex(0x97abc4), hex(0xffffff), hex(0xdde8f3),
    hex(0x174f90), 0.45,          0.35,          0.035,         hex(0x111f33), 0.15,          hex(0x174f90),
    0.03,          hex(0xe7eef6), hex(0xc6d4e4), hex(0xb4c5d8), hex(0x526c88), hex(0x174f90), hex(0xffffff),
    hex(0x111f33), 0.55,          hex(0xffffff), hex(0xbccbdd), hex(0x8da2bc), hex(0xffffff), hex(0x314d6a),
};

// A neutral variant for the pitch display's plate before a skin is applied.
Skin neutralSkin() {
    Skin s = kDark;
    s.name = "neutral";
    s.plateTop = hex(0x242a2e);
    s.plateBottom = hex(0x15191c);
    s.well = hex(0x0b0e10);
    s.frame = hex(0x596268);
    s.accent = hex(0x9fb3bd);
    return s;
}

constexpr double kPi = 3.14159265358979323846;

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

void radialGlow(cairo_t* cr, double x, double y, double radius, Rgb c, double alpha, double w, double h) {
    cairo_pattern_t* p = cairo_pattern_create_radial(x, y, 0, x, y, radius);
    stop(p, 0, c, alpha);
    stop(p, 0.45, c, alpha * 0.45);
    stop(p, 1, c, 0);
    cairo_set_source(cr, p);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

//------------------------------------------------------------------------------------------
// The images
//------------------------------------------------------------------------------------------
constexpr double kShellW = 1536, kShellH = 1104;

void drawShell(cairo_t* cr, const Skin& s) {
    const double w = kShellW, h = kShellH;
    cairo_pattern_t* base = cairo_pattern_create_linear(0, 0, 0, h);
    stop(base, 0, s.shellTop);
    stop(base, 0.42, s.shellMid);
    stop(base, 1, s.shellBottom);
    cairo_set_source(cr, base);
    cairo_paint(cr);
    cairo_pattern_destroy(base);

    radialGlow(cr, 240, 80, 820, s.glowA, s.glowAlphaA, w, h);
    radialGlow(cr, 1380, 1060, 900, s.glowB, s.glowAlphaB, w, h);
    radialGlow(cr, 980, 340, 560, s.glowC, s.glowAlphaC, w, h);

    // A broad diagonal sheen, as light falling on glass.
    cairo_pattern_t* sheen = cairo_pattern_create_linear(260, 0, 760, 260);
    stop(sheen, 0, s.highlight, 0);
    stop(sheen, 0.5, s.highlight, s.dark ? 0.022 : 0.12);
    stop(sheen, 1, s.highlight, 0);
    cairo_set_source(cr, sheen);
    cairo_move_to(cr, 180, 0);
    cairo_line_to(cr, 760, 0);
    cairo_line_to(cr, 300, h);
    cairo_line_to(cr, -280, h);
    cairo_close_path(cr);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);

    // Column lines every 32 units, stronger every 256, fading towards top and bottom.
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, h);
    stop(fade, 0, s.column, 0);
    stop(fade, 0.18, s.column, 1);
    stop(fade, 0.82, s.column, 1);
    stop(fade, 1, s.column, 0);
    cairo_push_group(cr);
    cairo_set_line_width(cr, 1);
    for (int x = 32; x < w; x += 32) {
        cairo_move_to(cr, x + 0.5, 0);
        cairo_line_to(cr, x + 0.5, h);
        source(cr, s.column, x % 256 == 0 ? 2.4 * s.columnAlpha : s.columnAlpha);
        cairo_stroke(cr);
    }
    cairo_pop_group_to_source(cr);
    cairo_mask(cr, fade);
    cairo_pattern_destroy(fade);

    // Vignette.
    cairo_pattern_t* v = cairo_pattern_create_radial(w / 2, h * 0.45, w * 0.3, w / 2, h * 0.45, w * 0.78);
    stop(v, 0, s.vignette, 0);
    stop(v, 1, s.vignette, s.vignetteAlpha);
    cairo_set_source(cr, v);
    cairo_paint(cr);
    cairo_pattern_destroy(v);

    // Light on the top edge, shade on the bottom edge.
    cairo_pattern_t* edge = cairo_pattern_create_linear(0, 0, 0, 6);
    stop(edge, 0, s.highlight, s.dark ? 0.08 : 0.5);
    stop(edge, 1, s.highlight, 0);
    cairo_set_source(cr, edge);
    cairo_rectangle(cr, 0, 0, w, 6);
    cairo_fill(cr);
    cairo_pattern_destroy(edge);
}

// The frame of the pitch display: header, piano well, meter well and corner marks around the grid
// (the display draws its grid, piano and meters on top).
void drawPitchFrame(cairo_t* cr, const Skin& s, double w, double h) {
    roundedRect(cr, 0.5, 0.5, w - 1, h - 1, 10);
    cairo_pattern_t* plate = cairo_pattern_create_linear(0, 0, 0, h);
    stop(plate, 0, s.plateTop, 0.94);
    stop(plate, 1, s.plateBottom, 0.96);
    cairo_set_source(cr, plate);
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(plate);
    source(cr, s.frame);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);

    // Header glass.
    roundedRect(cr, 1.5, 1.5, w - 3, 34, 9);
    cairo_pattern_t* sheen = cairo_pattern_create_linear(0, 0, 0, 36);
    stop(sheen, 0, s.highlight, s.sheenAlpha);
    stop(sheen, 1, s.highlight, 0);
    cairo_set_source(cr, sheen);
    cairo_fill(cr);
    cairo_pattern_destroy(sheen);
    cairo_pattern_t* rule = cairo_pattern_create_linear(8, 0, w - 8, 0);
    stop(rule, 0, s.accent, 0);
    stop(rule, 0.12, s.accent, 0.55);
    stop(rule, 0.88, s.accent, 0.55);
    stop(rule, 1, s.accent, 0);
    cairo_set_source(cr, rule);
    cairo_rectangle(cr, 8, 36, w - 16, 1);
    cairo_fill(cr);
    cairo_pattern_destroy(rule);

    // Wells for the piano and the meters.
    auto well = [&](double x, double y, double ww, double hh) {
        roundedRect(cr, x, y, ww, hh, 6);
        source(cr, s.well, s.dark ? 0.75 : 0.55);
        cairo_fill_preserve(cr);
        source(cr, s.shadow, s.dark ? 0.6 : 0.18);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
        cairo_move_to(cr, x + 6, y + hh + 0.5);
        cairo_line_to(cr, x + ww - 6, y + hh + 0.5);
        source(cr, s.highlight, s.dark ? 0.07 : 0.6);
        cairo_stroke(cr);
    };
    well(10, 42, 86, h - 86);
    well(w - 238, 42, 228, h - 86);

    // Corner marks around the grid box (100, 44) to (w - 246, h - 46).
    const double l = 96, t = 40, r = w - 242, b = h - 42, len = 16;
    source(cr, s.accent, 0.85);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE);
    const double corners[4][4] = {{l, t, 1, 1}, {r, t, -1, 1}, {l, b, 1, -1}, {r, b, -1, -1}};
    for (const auto& c : corners) {
        cairo_move_to(cr, c[0], c[1] + c[3] * len);
        cairo_line_to(cr, c[0], c[1]);
        cairo_line_to(cr, c[0] + c[2] * len, c[1]);
    }
    cairo_stroke(cr);

    // Footer rule.
    cairo_pattern_t* foot = cairo_pattern_create_linear(100, 0, w - 246, 0);
    stop(foot, 0, s.accent, 0);
    stop(foot, 0.5, s.accent, 0.25);
    stop(foot, 1, s.accent, 0);
    cairo_set_source(cr, foot);
    cairo_rectangle(cr, 100, h - 24, w - 346, 1);
    cairo_fill(cr);
    cairo_pattern_destroy(foot);
}

// A knob body of n x n units: a groove for the value ring (radius 0.43 n, where the knob draws
// its corona), scale ticks, and a glass dome; the knob draws its pointer on top.
void drawKnob(cairo_t* cr, const Skin& s, double n) {
    const double c = n / 2;
    cairo_pattern_t* shadow = cairo_pattern_create_radial(c, c + 0.035 * n, 0.3 * n, c, c + 0.035 * n, 0.5 * n);
    stop(shadow, 0, s.shadow, s.dark ? 0.55 : 0.28);
    stop(shadow, 1, s.shadow, 0);
    cairo_set_source(cr, shadow);
    cairo_paint(cr);
    cairo_pattern_destroy(shadow);

    // Groove.
    cairo_arc(cr, c, c, 0.475 * n, 0, 2 * kPi);
    cairo_arc_negative(cr, c, c, 0.385 * n, 2 * kPi, 0);
    source(cr, s.knobTrack, s.dark ? 0.95 : 0.8);
    cairo_fill(cr);
    cairo_set_line_width(cr, std::max(0.75, n / 80));
    cairo_arc(cr, c, c, 0.475 * n, 0, 2 * kPi);
    source(cr, s.knobRim, s.dark ? 0.22 : 0.7);
    cairo_stroke(cr);

    // Ticks over the knob's travel, from lower left (135 degrees) through the top (270 degrees).
    cairo_set_line_width(cr, std::max(0.8, n / 60));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // The ends and the centre of the travel are longer and drawn in the accent colour.
    for (bool major : {false, true}) {
        for (int i = 0; i <= 10; ++i) {
            if ((i % 5 == 0) != major)
                continue;
            const double a = (135 + 27.0 * i) * kPi / 180;
            const double r0 = 0.395 * n, r1 = major ? 0.46 * n : 0.43 * n;
            cairo_move_to(cr, c + r0 * std::cos(a), c + r0 * std::sin(a));
            cairo_line_to(cr, c + r1 * std::cos(a), c + r1 * std::sin(a));
        }
        if (major)
            source(cr, s.accent, s.dark ? 0.8 : 0.7);
        else
            source(cr, s.knobTick, s.dark ? 0.45 : 0.55);
        cairo_stroke(cr);
    }

    // Dome.
    const double r = 0.35 * n;
    cairo_arc(cr, c, c, r, 0, 2 * kPi);
    cairo_pattern_t* dome = cairo_pattern_create_radial(c - 0.12 * n, c - 0.15 * n, 0.02 * n, c, c, r);
    stop(dome, 0, s.knobLight);
    stop(dome, 1, s.knobDark);
    cairo_set_source(cr, dome);
    cairo_fill(cr);
    cairo_pattern_destroy(dome);

    cairo_arc(cr, c, c, r - 0.5, 0, 2 * kPi);
    cairo_pattern_t* rim = cairo_pattern_create_linear(0, c - r, 0, c + r);
    stop(rim, 0, s.highlight, s.dark ? 0.28 : 0.95);
    stop(rim, 1, s.shadow, s.dark ? 0.5 : 0.25);
    cairo_set_source(cr, rim);
    cairo_set_line_width(cr, std::max(1.0, n / 56));
    cairo_stroke(cr);
    cairo_pattern_destroy(rim);

    // Inner face, slightly recessed.
    cairo_arc(cr, c, c, 0.27 * n, 0, 2 * kPi);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, c - 0.27 * n, 0, c + 0.27 * n);
    stop(face, 0, s.shadow, s.dark ? 0.18 : 0.06);
    stop(face, 1, s.highlight, s.dark ? 0.05 : 0.35);
    cairo_set_source(cr, face);
    cairo_fill(cr);
    cairo_pattern_destroy(face);

    // Specular highlight.
    cairo_save(cr);
    cairo_translate(cr, c - 0.07 * n, c - 0.19 * n);
    cairo_scale(cr, 0.17 * n, 0.085 * n);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
    cairo_pattern_t* spec =
        cairo_pattern_create_radial(c - 0.07 * n, c - 0.19 * n, 0, c - 0.07 * n, c - 0.19 * n, 0.17 * n);
    stop(spec, 0, s.highlight, s.dark ? 0.22 : 0.8);
    stop(spec, 1, s.highlight, 0);
    cairo_set_source(cr, spec);
    cairo_fill(cr);
    cairo_pattern_destroy(spec);
}

// Smooth value noise from a few sines: deterministic, so every build draws the same picture.
double wave(double x, double f1, double p1, double f2, double p2) {
    return std::sin(x * f1 + p1) + 0.45 * std::sin(x * f2 + p2);
}

// Flowing contour lines, as a voice's pitch line drawn over and over; drawn faintly over the shell.
void drawLayoutArtwork(cairo_t* cr) {
    const Rgb line = hex(0x7fdcf0);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int i = 0; i < 20; ++i) {
        const double y0 = 140 + i * 46;
        const double amp = 18 + 10 * std::sin(i * 0.7);
        for (double x = -10; x <= kShellW + 10; x += 4) {
            const double y = y0 + amp * wave(x / kShellW * 2 * kPi, 1.3 + 0.05 * i, i * 0.9, 4.1, i * 1.7) +
                             0.12 * (x - kShellW / 2) * std::sin(i * 0.35);
            if (x < -9)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_set_line_width(cr, i % 4 == 0 ? 1.8 : 1.0);
        source(cr, line, i % 4 == 0 ? 0.9 : 0.45);
        cairo_stroke(cr);
    }
}

constexpr double kPitchArtSize = 1024;

// The pitch display shows the lower quarter of this picture behind its grid: a range of
// harmonic peaks and a sung line with vibrato; the rest holds soft rings rising from it.
void drawPitchArtwork(cairo_t* cr) {
    const double s = kPitchArtSize;
    const Rgb light = hex(0xbff3ff), accent = hex(0x68d6e8);
    cairo_set_line_width(cr, 1.2);
    for (int i = 1; i <= 14; ++i) {
        cairo_arc(cr, s / 2, s * 1.02, 70.0 * i, kPi, 2 * kPi);
        source(cr, light, 0.05 + 0.012 * (14 - i));
        cairo_stroke(cr);
    }
    for (int layer = 0; layer < 5; ++layer) {
        const double base = s - 18 - layer * 34;
        cairo_move_to(cr, 0, s);
        for (double x = 0; x <= s; x += 3) {
            double y = base;
            for (int k = 1; k <= 7; ++k) {
                const double centre = s * (0.08 + 0.13 * k) + 40 * std::sin(layer * 1.3 + k);
                const double width = 22 + 6 * k;
                y -= (70.0 - 7 * k - 8 * layer) * std::exp(-(x - centre) * (x - centre) / (2 * width * width));
            }
            cairo_line_to(cr, x, y);
        }
        cairo_line_to(cr, s, s);
        cairo_close_path(cr);
        cairo_pattern_t* fill = cairo_pattern_create_linear(0, base - 80, 0, s);
        stop(fill, 0, accent, 0.5 - 0.07 * layer);
        stop(fill, 1, accent, 0.04);
        cairo_set_source(cr, fill);
        cairo_fill(cr);
        cairo_pattern_destroy(fill);
    }
    // The sung line.
    for (int pass = 0; pass < 2; ++pass) {
        for (double x = 0; x <= s; x += 2) {
            const double y = s * 0.83 - 26 * std::sin(x / s * 2.2 * kPi) - 7 * std::sin(x / 11.0) * (x / s);
            if (x == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        cairo_set_line_width(cr, pass == 0 ? 9 : 2.5);
        source(cr, light, pass == 0 ? 0.18 : 0.95);
        cairo_stroke(cr);
    }
}

//------------------------------------------------------------------------------------------
// Writing
//------------------------------------------------------------------------------------------
bool writeImage(const std::string& folder, const std::string& file, double w, double h, double scale, bool opaque,
                const std::function<void(cairo_t*)>& draw) {
    const int pw = static_cast<int>(std::lround(w * scale)), ph = static_cast<int>(std::lround(h * scale));
    cairo_surface_t* surface = cairo_image_surface_create(opaque ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, scale, scale);
    draw(cr);
    const cairo_status_t drawn = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const std::string path = folder + "/" + file;
    const cairo_status_t written =
        drawn == CAIRO_STATUS_SUCCESS ? cairo_surface_write_to_png(surface, path.c_str()) : drawn;
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "tessivane-skingen: cannot write \"%s\": %s\n", path.c_str(),
                     cairo_status_to_string(written));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tessivane-skingen <output-folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    for (const Skin* skin : {&kDark, &kLight}) {
        const std::string prefix = std::string("DUAL") + skin->name;
        for (double scale : {1.0, 2.0}) {
            const std::string suffix = scale == 2.0 ? "#2.0X.PNG" : ".PNG";
            ok = ok && writeImage(folder, prefix + "SHELL" + suffix, kShellW, kShellH, scale, true,
                                  [&](cairo_t* cr) { drawShell(cr, *skin); });
            ok = ok && writeImage(folder, prefix + "PITCHFRAME" + suffix, 1200, 342, scale, false,
                                  [&](cairo_t* cr) { drawPitchFrame(cr, *skin, 1200, 342); });
            for (int n : {56, 64, 72, 80})
                ok = ok && writeImage(folder, prefix + "KNOB" + std::to_string(n) + suffix, n, n, scale, false,
                                      [&](cairo_t* cr) { drawKnob(cr, *skin, n); });
        }
    }
    ok = ok && writeImage(folder, "V25LAYOUTARTWORK.PNG", kShellW, kShellH, 1, false, drawLayoutArtwork);
    ok = ok && writeImage(folder, "V25PITCHARTWORK.PNG", kPitchArtSize, kPitchArtSize, 1, false, drawPitchArtwork);
    const Skin neutral = neutralSkin();
    ok = ok && writeImage(folder, "KORVANELFAMILYPLATE.PNG", 1200, 342, 1, false,
                          [&](cairo_t* cr) { drawPitchFrame(cr, neutral, 1200, 342); });
    return ok ? 0 : 1;
}
