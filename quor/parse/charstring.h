// Type 2 charstrings (CFF and CFF2) turned into cubic outlines: every segment ends on an on-curve
// point, and a curve's two control points come before it; the rasterizer flattens them at device
// scale.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "cff.h"
#include "outline.h"
#include "reader.h"

namespace parse {

inline constexpr int cff_stack_limit = 48;
inline constexpr int cff2_stack_limit = 513;
// Operators interpreted per glyph over all subroutine levels, so call chains cannot run forever.
inline constexpr std::int32_t charstring_op_limit = 65536;

struct Charstring_Context {
    const Cff_Index* global_subrs = nullptr;
    std::int32_t global_bias = 0;
    const Cff_Index* local_subrs = nullptr;
    std::int32_t local_bias = 0;
    bool cff2 = false;
    const Cff2* font2 = nullptr;
    std::span<const std::uint16_t> region_counts;
    std::int32_t vsindex = 0;
    std::int32_t num_regions = 0;
    bool variations_active = false;
    std::span<const float> coords;
    std::vector<float> scalars;
};

struct Charstring_State {
    float x = 0, y = 0;
    float stack[cff2_stack_limit] = {};
    int count = 0;
    int stack_limit = cff_stack_limit;
    std::int32_t stem_hints = 0;
    std::int32_t ops = 0;
    std::int64_t numbers = 0;
    Outline* out = nullptr;
    bool contour_open = false;
    std::size_t contour_start = 0;
    float x_min = 0, y_min = 0, x_max = 0, y_max = 0;  // of the curves as drawn, before rounding
    bool any_point = false;
    bool width_done = false;
    bool too_many_points = false;
};

bool run_cs(Charstring_Context& ctx, Charstring_State& st, Bytes charstring, int depth);
// Appends one point rounded to the nearest unit; on-curve points grow the box.
void emit_point(Charstring_State& st, float x, float y, bool on_curve = true);
void close_contour(Charstring_State& st);
// A drawing operator before any moveto starts a contour on the curve where the pen is.
void start_at_pen(Charstring_State& st);
// The cubic from the current point through (x1, y1) and (x2, y2) to (x3, y3): its two control
// points and its end point, the box grown by the curve's extremes.
void emit_cubic(Charstring_State& st, float x1, float y1, float x2, float y2, float x3, float y3);

// The caller clears the outline first. A glyph id at or past the CharStrings count gives Bad_Glyph.
Parse_Error cff_glyph_outline(const Cff& cff, std::uint16_t glyph, Outline& out);
// Normalized coordinates, one per axis; empty or all zero means the default instance.
Parse_Error cff2_glyph_outline(const Cff2& cff2, std::uint16_t glyph, std::span<const float> coords, Outline& out);

}  // namespace parse
