// Glyph outlines in font units to 8-bit coverage bitmaps: scaled, optionally hinted vertically,
// shifted by a quarter-pixel phase, flattened into line segments and filled by a non-zero winding
// scanline rasterizer with four sub-scanlines per row and exact horizontal coverage.
#pragma once

#include <cstdint>
#include <memory_resource>
#include <span>
#include <vector>

#include "parse/outline.h"
#include "quor/error.h"
#include "quor/raster/hint.h"

namespace raster {

// Row-major, top row first; 0 empty, 255 full. Pixels come from the allocator given to rasterize.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::span<uint8_t> pixels;
};

// One line segment in bitmap pixels, y down.
struct Edge {
    float x0, y0, x1, y1;
};

struct Crossing {
    float x;
    int8_t winding;
};

struct Rasterized {
    Bitmap bitmap;
    int origin_x = 0;  // the bitmap's top-left pixel relative to the glyph origin, y down
    int origin_y = 0;
    quor::Error error = quor::Error::None;
};

// Bitmaps are at most this many pixels on a side, and a glyph at most this many edges.
inline constexpr int max_bitmap_side = 4096;
inline constexpr size_t max_edges = size_t{1} << 20;
// A curve is split at most this many levels deep; what is left goes in as chords.
inline constexpr int max_split_depth = 16;

// `edges` is the caller's scratch, cleared and refilled; `temp` holds this call's other scratch.
// `hint` may be null.
Rasterized rasterize(const parse::Outline& outline, uint16_t units_per_em, std::vector<Edge>& edges, uint8_t phase,
                     std::pmr::memory_resource* bitmap_allocator, std::pmr::memory_resource* temp, float pixel_size,
                     const Hint_Map* hint);
void bitmap_destroy(Bitmap& bitmap, std::pmr::memory_resource* allocator);

struct Px {
    float x, y;
};

Px to_px(parse::Outline_Point p, float x_scale, float y_scale, const Hint_Map* hint, float y_origin);
// Append to `edges`; false once the list would pass max_edges (the rest of the curve is dropped).
// `cubic`: the off-curve points come in pairs, a cubic's two control points (charstring outlines).
bool flatten_contour(std::span<const parse::Outline_Point> points, std::vector<Edge>& edges, float x_scale,
                     float y_scale, float y_origin, const Hint_Map* hint, bool cubic = false);
// Both flatten to chords within a quarter pixel of the curve.
bool emit_quadratic(std::vector<Edge>& edges, Px p0, Px c, Px p1);
bool emit_cubic(std::vector<Edge>& edges, Px p0, Px c0, Px c1, Px p1);

}  // namespace raster
