/*
 * Turns one glyph into pixels in the atlas by one of two paths. raster_glyph checks the size, asks
 * glyph_has_color, and then either hands the glyph to color_glyph or loads its outline and
 * rasterizes that with the font's hint metrics. Both paths fill the same scratch edge list.
 * Failures come back as an error in the result, and a bad_alloc thrown on the way is turned into
 * one too.
 */
#include "quor/glyph.h"

#include <new>
#include <vector>

#include "quor/raster/color.h"
#include "quor/raster/glyph.h"

namespace quor {

namespace {

bool in_base_glyph_list(const Font& font, uint16_t glyph) {
    return font._colr.version >= 1 && font._colr.v1_paint_count > 0 &&
           parse::find_base_glyph_paint(font._colr, glyph).found;
}

// A version-1 paint wins over version-0 layers: once one is found, the glyph is drawn from it or,
// if it yields no layers, left without ink.
raster::Atlas_Packed color_glyph(const Font& font, uint16_t glyph, float size, raster::Atlas& atlas,
                                 std::vector<raster::Edge>& edges, std::pmr::memory_resource* temp) {
    const raster::Colr_Source source{&font._glyf, &font._loca, &font._cpal, font.units_per_em};
    const parse::Base_Glyph_Paint paint =
        in_base_glyph_list(font, glyph) ? parse::find_base_glyph_paint(font._colr, glyph) : parse::Base_Glyph_Paint{};
    if (paint.found) {
        std::vector<parse::Colr_Brush_Layer> brushes;
        parse::Brush_Walker bw;
        bw.colr = &font._colr;
        bw.layers = &brushes;
        parse::walk_brush(bw, paint.paint_off, parse::no_glyph, 0);
        // Only when the brush walk collects nothing is the same paint walked again for plain
        // layers.
        if (!brushes.empty()) return raster::rasterize_colr_brush_layers(source, brushes, size, atlas, edges, temp);
        std::vector<parse::Colr_Layer> layers;
        parse::Paint_Walker pw;
        pw.colr = &font._colr;
        pw.layers = &layers;
        parse::walk_paint(pw, paint.paint_off, parse::no_glyph, 0);
        if (layers.empty()) return {};
        return raster::rasterize_colr_layers(source, layers, size, atlas, edges, temp);
    }
    auto layers = parse::colr_layers(font._colr, glyph);
    // Out of memory keeps its own code; any other parse error becomes Invalid.
    if (layers.error == parse::Parse_Error::Out_Of_Memory) return {{}, Error::Out_Of_Memory};
    if (!layers.ok()) return {{}, Error::Invalid};
    if (layers.value.empty()) return {};
    return raster::rasterize_colr_layers(source, layers.value, size, atlas, edges, temp);
}

}  // namespace

bool glyph_has_color(const Font& font, uint16_t glyph) {
    return font._has_colr &&
           (parse::find_base_glyph_record(font._colr, glyph).found || in_base_glyph_list(font, glyph));
}

raster::Atlas_Packed raster_glyph(const Font& font, uint16_t glyph, float size, uint8_t phase, raster::Atlas& atlas,
                                  std::pmr::memory_resource* temp) {
    // Written so that NaN is refused too.
    if (!(size > 0) || !(size <= raster::max_glyph_size)) return {{}, Error::Invalid};
    try {
        std::vector<raster::Edge> edges;
        edges.reserve(256);
        if (glyph_has_color(font, glyph)) return color_glyph(font, glyph, size, atlas, edges, temp);
        parse::Outline outline;
        const Error e = font_glyph_outline(font, glyph, outline);
        // Starts with the outline's error and a zero slot, so a failed load skips rasterizing yet
        // still reaches outline_destroy below.
        raster::Atlas_Packed packed{{}, e};
        if (e == Error::None)
            packed = raster::rasterize_to_atlas(outline, font.units_per_em, font._hint_metrics, size, phase, atlas,
                                                edges, temp);
        parse::outline_destroy(outline);
        return packed;
    } catch (const std::bad_alloc&) {
        return {{}, Error::Out_Of_Memory};
    }
}

}  // namespace quor
