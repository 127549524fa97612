// The glyph outline record that every outline source of the parser fills (TrueType glyphs, CFF and
// CFF2 charstrings, glyph variations) and the rasterizer consumes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parse {

// In TrueType outlines an off-curve point is a quadratic control point; two off-curve points in a
// row imply an on-curve point half way between them. In cubic outlines (charstrings) off-curve
// points come in pairs, the two control points of the cubic that ends at the next point.
struct Outline_Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool on_curve = false;
};

// Contour ends are u16, so an outline holds at most this many points; more fails the glyph.
inline constexpr std::size_t max_outline_points = 65535;

struct Outline {
    std::vector<Outline_Point> points;
    // For each contour the index in `points` of its last point, rising strictly.
    std::vector<std::uint16_t> contour_ends;
    std::int16_t x_min = 0;
    std::int16_t y_min = 0;
    std::int16_t x_max = 0;
    std::int16_t y_max = 0;
    bool cubic = false;
};

// Empties the arrays (keeping their storage), the box and the cubic flag, to reuse the outline for
// another glyph.
void outline_clear(Outline& o);
// Frees both arrays and zeroes the record.
void outline_destroy(Outline& o);

}  // namespace parse
