// COLR and CPAL: colr_layers, walk_paint, walk_brush and cpal_lookup for every base glyph. The
// input is u16 CPAL length, the CPAL table, then the COLR table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "harness.h"
#include "parse/colr.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace parse;
    if (size < 2) return 0;
    const std::size_t cpal_len = parse::be_u16(data);
    if (cpal_len > size - 2) return 0;
    auto cpal = new_cpal(Bytes(data + 2, cpal_len));
    auto colr = new_colr(Bytes(data + 2 + cpal_len, size - 2 - cpal_len));
    if (!colr.ok()) return 0;
    const Bytes t = colr.value.data;
    std::uint32_t sum = 0;
    // A paint graph may take its whole budget of 100,000 steps per glyph, so the walks take the
    // first 2 version-1 base glyphs.
    auto glyphs = [&](std::uint64_t records, std::uint64_t count, unsigned stride, unsigned skip, std::size_t most) {
        std::vector<std::uint16_t> out;
        for (std::uint64_t k = 0; k < count && out.size() < most; ++k) {
            if (!in_range(t, records + stride * k + skip, 2)) break;
            out.push_back(u16_at(t, records + stride * k + skip));
        }
        return out;
    };
    for (std::uint16_t g :
         glyphs(colr.value.base_glyph_records_off, colr.value.num_base_glyph_records, 6, 0, parse_fuzz::max_glyphs)) {
        auto layers = colr_layers(colr.value, g);
        for (const Colr_Layer& l : layers.value) sum += cpal.ok() ? cpal_lookup(cpal.value, l.palette_index) : 0;
    }
    for (std::uint16_t g :
         glyphs(std::uint64_t(colr.value.base_glyph_list_off) + 4, colr.value.v1_paint_count, 6, 0, 2)) {
        const Base_Glyph_Paint p = find_base_glyph_paint(colr.value, g);
        if (!p.found) continue;
        std::vector<Colr_Layer> layers;
        Paint_Walker pw{&colr.value, &layers, {}, 0};
        walk_paint(pw, p.paint_off, no_glyph, 0);
        parse_fuzz::check(layers.size() <= colr_max_layers && pw.steps <= colr_max_steps, "plain walk budgets");
        std::vector<Colr_Brush_Layer> brushes;
        Brush_Walker bw{&colr.value, &brushes, composite_src_over, {}, 0};
        walk_brush(bw, p.paint_off, no_glyph, 0);
        parse_fuzz::check(brushes.size() <= colr_max_layers && bw.steps <= colr_max_steps, "brush walk budgets");
        for (const Colr_Brush_Layer& b : brushes) sum += cpal.ok() ? cpal_lookup(cpal.value, b.brush.palette_index) : 0;
        colr_brush_layers_destroy(brushes);
    }
    (void)sum;
    return 0;
}
