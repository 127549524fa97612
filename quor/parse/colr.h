// Colour glyphs: COLR (versions 0 and 1) and CPAL, read into the layer lists the colour-glyph
// rasterizer composites. Clip boxes and variations are not used; of the paint transforms only the
// skews are applied, the others are walked through.
#pragma once

#include <cstdint>
#include <vector>

#include "reader.h"

namespace parse {

struct Colr {
    Bytes data;
    std::uint16_t version = 0;
    std::uint16_t num_base_glyph_records = 0;
    std::uint32_t base_glyph_records_off = 0;
    std::uint32_t layer_records_off = 0;
    std::uint16_t num_layer_records = 0;
    std::uint32_t base_glyph_list_off = 0;
    std::uint32_t layer_list_off = 0;
    std::uint32_t clip_list_off = 0;
    std::uint32_t v1_paint_count = 0;
    std::uint32_t v1_layer_count = 0;
};

struct Cpal {
    Bytes data;
    std::uint16_t num_entries = 0;
    std::uint16_t num_palettes = 0;
    std::uint32_t color_records_off = 0;
    std::uint32_t palette_indices_off = 12;
};

struct Colr_Layer {
    std::uint16_t glyph = 0;
    std::uint16_t palette_index = 0;
};

struct Color_Stop {
    float offset = 0;
    std::uint16_t palette_index = 0;
    float alpha = 1;
};

enum Brush_Kind : std::uint16_t { Brush_Solid = 0, Brush_Linear = 1, Brush_Radial = 2, Brush_Sweep = 3 };

struct Colr_Brush {
    std::uint16_t kind = Brush_Solid;
    std::uint16_t palette_index = 0;
    float alpha = 1;
    // linear x0 y0 x1 y1 in 0..3; radial x0 y0 x1 y1 in 0..3, r0 r1 in 4, 5; sweep centre in 0, 1
    // and the start and end angles (radians) in 6, 7.
    float geometry[8] = {};
    std::vector<Color_Stop> stops;
};

inline constexpr std::uint8_t composite_src_over = 3;

// x' = xx·x + xy·y + dx, y' = yx·x + yy·y + dy, in font units (y up).
struct Affine {
    float xx = 1, yx = 0, xy = 0, yy = 1, dx = 0, dy = 0;
};

// `outer` applied after `inner`.
Affine affine_multiply(const Affine& outer, const Affine& inner);

struct Colr_Brush_Layer {
    std::uint16_t glyph = 0;
    Colr_Brush brush;
    std::uint8_t composite_mode = composite_src_over;
    // Moves the glyph's outline and the brush's geometry alike.
    Affine transform;
};

// Paint graphs may share and nest paints; a walk is bounded in steps and layers, a paint already on
// the current path draws nothing, and the walk keeps what it emitted before a bound stopped it.
inline constexpr std::uint32_t colr_max_steps = 100000;
inline constexpr std::size_t colr_max_layers = 1024;
inline constexpr int colr_max_depth = 64;
inline constexpr std::uint16_t no_glyph = 0xFFFF;

struct Paint_Walker {
    const Colr* colr = nullptr;
    std::vector<Colr_Layer>* layers = nullptr;
    std::vector<std::uint32_t> path;
    std::uint32_t steps = 0;
};

struct Brush_Walker {
    const Colr* colr = nullptr;
    std::vector<Colr_Brush_Layer>* layers = nullptr;
    std::uint8_t mode = composite_src_over;
    std::vector<std::uint32_t> path;
    std::uint32_t steps = 0;
    Affine transform = {};  // of the paints above the one being walked
};

struct Base_Glyph_Record {
    std::uint16_t first_layer = 0;
    std::uint16_t num_layers = 0;
    bool found = false;
};

struct Base_Glyph_Paint {
    std::uint32_t paint_off = 0;
    bool found = false;
};

Result<Colr> new_colr(Bytes table);
Result<Cpal> new_cpal(Bytes table);
Base_Glyph_Record find_base_glyph_record(const Colr& colr, std::uint16_t glyph);
Result<std::vector<Colr_Layer>> colr_layers(const Colr& colr, std::uint16_t glyph);
Base_Glyph_Paint find_base_glyph_paint(const Colr& colr, std::uint16_t glyph);
void walk_paint(Paint_Walker& w, std::uint32_t paint_off, std::uint16_t glyph, int depth);
void walk_brush(Brush_Walker& w, std::uint32_t paint_off, std::uint16_t glyph, int depth);
void emit_layer(Paint_Walker& w, std::uint16_t glyph, std::uint16_t palette_index);
void emit_brush(Brush_Walker& w, std::uint16_t glyph, Colr_Brush brush);
std::vector<Color_Stop> read_color_line(const Brush_Walker& w, std::uint32_t color_line_off, bool variable);
void colr_brush_layers_destroy(std::vector<Colr_Brush_Layer>& layers);
// Palette 0 only; 0 for the foreground entry 0xFFFF and anything outside. Packed 0xAABBGGRR.
std::uint32_t cpal_lookup(const Cpal& cpal, std::uint16_t entry);

}  // namespace parse
