// Rasterizing Inter beside FreeType in its matching mode, in one process, passes alternating; prints
// one line with the best pass of each side. Ours: parser outline, light autohint map, rasterize.
// FreeType: light hinting, shifted by the phase, rendered antialiased.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory_resource>
#include <string>
#include <vector>

#include "../tests/inter_font.h"
#include "parse/cff.h"
#include "parse/charstring.h"
#include "quor/raster/raster.h"

namespace {

using Clock = std::chrono::steady_clock;
using Outline_Source = std::function<bool(uint16_t, parse::Outline&)>;

// One font file seen by both sides: `face` for FreeType, `outline` for the parser. The glyph ids
// come from FreeType's character map and serve both.
struct Bench_Font {
    std::string path;
    FT_Face face = nullptr;
    std::vector<uint16_t> glyphs;
    Outline_Source outline;
    uint16_t upem = 0;
    raster::Hint_Metrics hints;
    long points = 0;  // outline points over all glyphs, once
};

// The sample letters' boxes, measured as the font object measures them.
raster::Hint_Metrics sample_hints(Bench_Font& f) {
    parse::Outline o;
    // Cleared by the first letter that is missing or blank, which spoils the whole set.
    bool all = true;
    auto box = [&](char c, bool top) -> float {
        uint16_t g = static_cast<uint16_t>(FT_Get_Char_Index(f.face, c));
        // Glyph 0 means that the font does not map the letter.
        if (g == 0 || !f.outline(g, o) || o.contour_ends.empty()) {
            all = false;
            return 0;
        }
        return top ? o.y_max : o.y_min;
    };
    // Braced initializers run left to right, so the boxes can share the one outline `o`.
    raster::Hint_Metrics m{box('p', false), box('o', false), 0,   box('x', true), box('o', true), box('H', true),
                           box('O', true),  box('l', true),  true};
    parse::outline_destroy(o);
    // With the metrics reset, pass_ours rasterizes unhinted unless `valid` is set by default.
    if (!all) m = {};
    return m;
}

// Returns the seconds of one pass over all sizes, glyphs and phases. `edges` and `o` are reused
// between glyphs to keep repeated allocation out of the timing.
double pass_ours(const Bench_Font& f, std::pmr::monotonic_buffer_resource& temp, std::vector<raster::Edge>& edges,
                 parse::Outline& o, long& ink) {
    auto t0 = Clock::now();
    for (int size = 12; size <= 32; ++size) {
        for (uint16_t g : f.glyphs) {
            for (int phase = 0; phase < 4; ++phase) {
                // The outline is read again for each phase, matching FreeType, which also loads
                // the glyph each time. Blank glyphs such as the space are skipped.
                if (!f.outline(g, o) || o.contour_ends.empty()) continue;
                raster::Hint_Map map = raster::hint_map_make(f.hints, static_cast<float>(size), f.upem);
                raster::Rasterized r = raster::rasterize(o, f.upem, edges, static_cast<uint8_t>(phase), &temp, &temp,
                                                         static_cast<float>(size), f.hints.valid ? &map : nullptr);
                // Reading one middle byte makes the result count, so the work cannot be optimized
                // away, and lets run() notice when nothing was drawn.
                ink += r.bitmap.width > 0 ? r.bitmap.pixels[r.bitmap.pixels.size() / 2] : 0;
                // The bitmap lives in `temp`, so this must follow the read above. A monotonic
                // buffer gives nothing back before release and would grow through the pass.
                temp.release();
            }
        }
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double pass_freetype(const Bench_Font& f, long& ink) {
    auto t0 = Clock::now();
    for (int size = 12; size <= 32; ++size) {
        // Sizes are in 1/64 point, and at 72 dpi a point is a pixel: 12 becomes 768, which is 12
        // pixels.
        FT_Set_Char_Size(f.face, 0, size * 64, 72, 72);
        for (uint16_t g : f.glyphs) {
            for (int phase = 0; phase < 4; ++phase) {
                // Loads without rendering, since the outline still has to be shifted.
                if (FT_Load_Glyph(f.face, g, FT_LOAD_TARGET_LIGHT) != 0) continue;
                // A phase is a quarter pixel, 16 of 64 units: phase 3 shifts by 48, or 0.75 pixel.
                FT_Outline_Translate(&f.face->glyph->outline, phase * 16, 0);
                if (FT_Render_Glyph(f.face->glyph, FT_RENDER_MODE_NORMAL) != 0) continue;
                const FT_Bitmap& b = f.face->glyph->bitmap;
                ink += b.rows > 0 ? b.buffer[(b.rows / 2) * static_cast<unsigned>(b.pitch)] : 0;
            }
        }
    }
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Timing {
    // Larger than any real pass, so the first one replaces it.
    double ours = 1e30, freetype = 1e30;
};

Timing run(Bench_Font& f, int passes) {
    Timing t;
    std::pmr::monotonic_buffer_resource temp(1 << 20);
    std::vector<raster::Edge> edges;
    edges.reserve(256);
    parse::Outline o;
    long ink = 0;
    // Alternating the sides spreads clock and cache changes over both, and the minimum drops
    // disturbed passes.
    for (int i = 0; i < passes; ++i) {
        t.ours = std::min(t.ours, pass_ours(f, temp, edges, o, ink));
        t.freetype = std::min(t.freetype, pass_freetype(f, ink));
    }
    parse::outline_destroy(o);
    if (ink == 0) std::fprintf(stderr, "raster_bench: nothing was drawn\n");
    // Glyphs × 21 sizes (12 to 32) × 4 phases, blank glyphs included on both sides. With 300
    // glyphs that is 25200, so a pass of 0.0504 s gives 2 us a glyph.
    double n = static_cast<double>(f.glyphs.size()) * 21 * 4;
    t.ours = t.ours / n * 1e6;
    t.freetype = t.freetype / n * 1e6;
    return t;
}

// Fills the glyph list, hints and point count. `path` and `outline` must be set before the call.
bool open(Bench_Font& f, FT_Library lib) {
    if (FT_New_Face(lib, f.path.c_str(), 0, &f.face) != 0) {
        std::fprintf(stderr, "raster_bench: FreeType cannot open %s\n", f.path.c_str());
        return false;
    }
    f.upem = f.face->units_per_EM;
    for (uint32_t cp = 0x20; cp <= 0x17F; ++cp) {
        // Leaves out the control codes 0x7F to 0x9F.
        if (cp > 0x7E && cp < 0xA0) continue;
        // Unmapped code points give 0 and are dropped.
        if (FT_UInt g = FT_Get_Char_Index(f.face, cp)) f.glyphs.push_back(static_cast<uint16_t>(g));
    }
    // Needs the open face for its character lookups.
    f.hints = sample_hints(f);
    parse::Outline o;
    for (uint16_t g : f.glyphs)
        if (f.outline(g, o)) f.points += static_cast<long>(o.points.size());
    parse::outline_destroy(o);
    return true;
}

}  // namespace

int main() {
    const std::string dir = RASTER_FONT_DIR;
    FT_Library lib;
    if (FT_Init_FreeType(&lib) != 0) return 1;

    raster_test::Ttf_Font regular_font(dir + "/InterVariable.ttf");
    Bench_Font regular;
    regular.path = dir + "/InterVariable.ttf";
    // Captures the font object by reference, so that object must outlive `regular`.
    regular.outline = [&](uint16_t g, parse::Outline& o) { return regular_font.outline(g, o); };

    raster_test::Cff_Font bold_font(dir + "/Inter-Bold.otf");
    Bench_Font bold;
    bold.path = dir + "/Inter-Bold.otf";
    bold.outline = [&](uint16_t g, parse::Outline& o) { return bold_font.outline(g, o); };

    // Short-circuits: FreeType opens the files only once both parser fonts are ready.
    if (!regular_font.ok || !bold_font.ok || !open(regular, lib) || !open(bold, lib)) {
        std::fprintf(stderr, "raster_bench: cannot read the fonts in %s\n", dir.c_str());
        return 1;
    }
    Timing r = run(regular, 15);
    Timing b = run(bold, 3);
    std::printf(
        "raster_bench: Inter regular, %zu glyphs x 21 sizes x 4 phases, best of 15: ours %.2f us a glyph, FreeType "
        "%.2f us (%s); Inter Bold (CFF, %ld points), best of 3: ours %.2f us, FreeType %.2f us\n",
        regular.glyphs.size(), r.ours, r.freetype, r.ours <= r.freetype ? "no slower" : "slower", bold.points, b.ours,
        b.freetype);
    // Faces are released before the library that owns them.
    FT_Done_Face(regular.face);
    FT_Done_Face(bold.face);
    FT_Done_FreeType(lib);
    return 0;
}
