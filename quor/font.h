// The text engine's handle on one font held in memory: the tables read once at load, glyph outlines
// and the metrics the renderer and the light autohinter read. The font borrows its bytes: the caller
// keeps them alive and unchanged for the font's whole life.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>

#include "parse/parse.h"
#include "quor/error.h"
#include "quor/raster/hint.h"

namespace quor {

// Loaded in place and never copied or moved (the renderer keeps pointers to it). Fields starting
// with `_` belong to the text engine; the renderer reads the public metrics and `_colr`.
struct Font {
    uint16_t units_per_em = 0;
    uint16_t num_glyphs = 0;
    float ascent = 0;   // font units, positive above the baseline
    float descent = 0;  // font units, negative below the baseline
    float line_gap = 0;
    int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;

    parse::Bytes _data;
    std::pmr::memory_resource* _allocator = nullptr;  // for the font's own arrays (`_axis_values`)
    parse::Table_Index _tables;
    parse::Cmap _cmap;
    parse::Hmtx_Table _hmtx;
    parse::Loca _loca;
    parse::Glyf _glyf;
    parse::Cff _cff;
    bool _has_cff = false;
    parse::Cff2 _cff2;
    bool _has_cff2 = false;
    parse::Gsub _gsub;
    parse::Gpos _gpos;
    parse::Gdef _gdef;  // the glyph classes the lookup flags of GSUB and GPOS refer to
    parse::Colr _colr;
    parse::Cpal _cpal;
    parse::Fvar _fvar;
    parse::Avar _avar;
    parse::Gvar _gvar;
    parse::Hvar _hvar;
    parse::Mvar _mvar;
    std::span<float> _axis_values;  // one per fvar axis, all 0
    bool _has_gsub = false, _has_gpos = false, _has_gdef = false, _has_colr = false, _has_fvar = false;
    bool _has_avar = false, _has_gvar = false, _has_hvar = false, _has_mvar = false;
    float _base_ascent = 0, _base_descent = 0, _base_line_gap = 0;
    parse::Index_To_Loc_Format _index_to_loc_format = parse::Index_To_Loc_Format::Short;
    raster::Hint_Metrics _hint_metrics;

    Font() = default;
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    ~Font();
};

// Loads `data` into `font` (which must be a zeroed record). On any error the font is destroyed
// again, so nothing stays allocated.
Error font_load(parse::Bytes data, std::pmr::memory_resource* allocator, Font& font);
// Frees what the load allocated and zeroes the record; harmless on a zeroed or partial font.
void font_destroy(Font* font);

// Clears `out` and fills it with the glyph's outline in font units. The caller frees `out` with
// parse::outline_destroy whatever the result. No contours is a glyph without ink.
Error font_glyph_outline(const Font& font, uint16_t glyph, parse::Outline& out);

raster::Hint_Metrics sample_hint_metrics(const Font& font);
// Top (bottom) of the outline box of the glyph the character map gives for `cp`; false when the
// code point maps to glyph 0 or the outline fails or has no contours.
bool sample_glyph_y_max(const Font& font, uint32_t cp, float& out);
bool sample_glyph_y_min(const Font& font, uint32_t cp, float& out);

}  // namespace quor
