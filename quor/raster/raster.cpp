// Sections: conversions that stay defined for any input; flattening (points to pixel edges);
// scan conversion (edges to coverage); rasterize (the two joined, with the bitmap's bounds).
#include "quor/raster/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace raster {

// ---- Conversions ----------------------------------------------------------------------------------
// Hostile outlines make coordinates huge, infinite or NaN; a float outside int's range converts to
// an undefined value, so everything is clamped (NaN to the low end) before it becomes an integer.
namespace {

constexpr float kCoordBound = 1073741824.0f;  // 2^30 pixels

float clamp_finite(float v, float lo, float hi) {
    if (!(v >= lo)) return lo;
    return v > hi ? hi : v;
}

int64_t floor_px(float v) {
    return static_cast<int64_t>(std::floor(clamp_finite(v, -kCoordBound, kCoordBound)));
}
int64_t ceil_px(float v) {
    return static_cast<int64_t>(std::ceil(clamp_finite(v, -kCoordBound, kCoordBound)));
}

// Integer midpoint in font units, truncating toward zero; summed wide so two large i32 never overflow.
parse::Outline_Point midpoint(parse::Outline_Point a, parse::Outline_Point b) {
    return {static_cast<int32_t>((int64_t{a.x} + b.x) / 2), static_cast<int32_t>((int64_t{a.y} + b.y) / 2), true};
}

Px mid(Px a, Px b) {
    return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f};
}

bool push_edge(std::vector<Edge>& edges, Px a, Px b) {
    if (edges.size() >= max_edges) return false;
    edges.push_back({a.x, a.y, b.x, b.y});
    return true;
}

}  // namespace

// ---- Flattening -----------------------------------------------------------------------------------

Px to_px(parse::Outline_Point p, float x_scale, float y_scale, const Hint_Map* hint, float y_origin) {
    float y = static_cast<float>(p.y) * y_scale;
    if (hint) y = hint_map_apply(*hint, y);
    return {static_cast<float>(p.x) * x_scale, y_origin - y};
}

namespace {

bool emit_at(std::vector<Edge>& edges, Px p0, Px c, Px p1, int depth) {
    for (;;) {
        Px m = mid(p0, p1);
        float dx = c.x - m.x, dy = c.y - m.y;
        // Within half a pixel of the chord, or deep enough: the chord stands for the rest.
        if (dx * dx + dy * dy <= 0.25f || depth >= max_split_depth) return push_edge(edges, p0, p1);
        Px c0 = mid(p0, c), c1 = mid(c, p1), q = mid(c0, c1);
        ++depth;
        if (!emit_at(edges, p0, c0, q, depth)) return false;
        p0 = q;
        c = c1;
    }
}

// `get(i)` yields point i of a contour of n points, at least one of them on the curve. Each
// on-curve point ends a line or the curve of the control points before it. In a quadratic contour
// two controls in a row imply the on-curve point half way between them; in a cubic one (`cubic`)
// they are a cubic's two controls, and a third in a row ends that cubic itself.
template <class Get>
bool flatten_points(size_t n, Get get, std::vector<Edge>& edges, float sx, float sy, float y_origin,
                    const Hint_Map* hint, bool cubic) {
    size_t first = 0;
    while (!get(first).on_curve) ++first;
    auto px = [&](parse::Outline_Point p) { return to_px(p, sx, sy, hint, y_origin); };
    Px pen = px(get(first));
    parse::Outline_Point control[2];
    int pending = 0;
    for (size_t k = 1; k <= n; ++k) {
        // The last step closes the contour on its first on-curve point.
        parse::Outline_Point p = get(k == n ? first : (first + k) % n);
        if (p.on_curve || (cubic && pending == 2)) {
            const Px q = px(p);
            const bool ok = pending == 0   ? push_edge(edges, pen, q)
                            : pending == 1 ? emit_quadratic(edges, pen, px(control[0]), q)
                                           : emit_cubic(edges, pen, px(control[0]), px(control[1]), q);
            if (!ok) return false;
            pen = q;
            pending = 0;
        } else if (cubic || pending == 0) {
            control[pending++] = p;
        } else {
            const Px m = px(midpoint(control[0], p));
            if (!emit_quadratic(edges, pen, px(control[0]), m)) return false;
            pen = m;
            control[0] = p;
        }
    }
    return true;
}

}  // namespace

bool emit_quadratic(std::vector<Edge>& edges, Px p0, Px c, Px p1) {
    return emit_at(edges, p0, c, p1, 0);
}

bool emit_cubic(std::vector<Edge>& edges, Px p0, Px c0, Px c1, Px p1) {
    // Cut into n equal steps in t: each step's chord lies within 3/4 · max|second difference| / n²
    // of the curve, so n = ceil(sqrt(3 · max|second difference|)) keeps it within a quarter pixel.
    const float ax = p0.x - 2 * c0.x + c1.x, ay = p0.y - 2 * c0.y + c1.y;
    const float bx = c0.x - 2 * c1.x + p1.x, by = c0.y - 2 * c1.y + p1.y;
    const float d2 = std::max(ax * ax + ay * ay, bx * bx + by * by);
    constexpr int max_steps = 1 << max_split_depth;
    int steps = max_steps;  // also for NaN
    if (d2 < 1e12f) steps = std::clamp(static_cast<int>(std::ceil(std::sqrt(3 * std::sqrt(d2)))), 1, max_steps);
    // B(t) = p0 + t·(e + t·(f + t·g)).
    const float ex = 3 * (c0.x - p0.x), ey = 3 * (c0.y - p0.y);
    const float fx = 3 * ax, fy = 3 * ay;
    const float gx = p1.x - p0.x + 3 * (c0.x - c1.x), gy = p1.y - p0.y + 3 * (c0.y - c1.y);
    Px prev = p0;
    const float dt = 1.0f / static_cast<float>(steps);
    for (int i = 1; i < steps; ++i) {
        const float t = static_cast<float>(i) * dt;
        const Px q{p0.x + t * (ex + t * (fx + t * gx)), p0.y + t * (ey + t * (fy + t * gy))};
        if (!push_edge(edges, prev, q)) return false;
        prev = q;
    }
    return push_edge(edges, prev, p1);
}

bool flatten_contour(std::span<const parse::Outline_Point> points, std::vector<Edge>& edges, float x_scale,
                     float y_scale, float y_origin, const Hint_Map* hint, bool cubic) {
    size_t n = points.size();
    if (n < 2) return true;
    const bool any_on =
        std::any_of(points.begin(), points.end(), [](const parse::Outline_Point& p) { return p.on_curve; });
    if (any_on) {
        return flatten_points(
            n, [&](size_t i) { return points[i]; }, edges, x_scale, y_scale, y_origin, hint, cubic);
    }
    // Every charstring contour starts at its moveto point; a cubic one without any is not drawn.
    if (cubic) return true;
    // Only control points: a closed curve through their midpoints, each point followed by the
    // midpoint to the next one.
    return flatten_points(
        2 * n,
        [&](size_t i) {
            size_t j = i / 2;
            return i % 2 == 0 ? points[j] : midpoint(points[j], points[(j + 1) % n]);
        },
        edges, x_scale, y_scale, y_origin, hint, false);
}

// ---- Scan conversion ------------------------------------------------------------------------------
// Edges sorted by their top enter an active list as the sub-scanline reaches them and leave it
// when it passes their bottom; each sub-scanline meets only the active ones.
namespace {

struct Scan_Edge {
    float x0, y0, slope;  // slope: dx / dy
    float y_top, y_bottom;
    int8_t winding;
};

// A crossing with the active edge it came from, so the active list can follow the crossings'
// order: the next sub-scanline then finds them sorted already, or nearly.
struct Edge_Crossing {
    Crossing c;
    uint32_t edge;
};

// Columns a span touches, so a row converts and clears only those.
struct Touched {
    int lo, hi;
};

void add_span(float* acc, int width, float a, float b, Touched& touched) {
    float right = static_cast<float>(width) + 1;
    a = clamp_finite(a, -1, right);
    b = clamp_finite(b, -1, right);
    const int first = std::max(0, static_cast<int>(a));
    const int last = std::min(static_cast<int>(b), width - 1);
    if (first > last) return;
    auto partial = [&](int c) {
        float fc = static_cast<float>(c);
        if (fc < b && a < fc + 1) acc[c] += (std::min(b, fc + 1) - std::max(a, fc)) * 0.25f;
    };
    partial(first);
    // Columns strictly between lie wholly inside the span.
    for (int c = first + 1; c < last; ++c) acc[c] += 0.25f;
    if (last > first) partial(last);
    touched.lo = std::min(touched.lo, first);
    touched.hi = std::max(touched.hi, last);
}

void scan(std::span<const Edge> edges, Bitmap& bitmap, std::pmr::memory_resource* temp) {
    std::pmr::vector<Scan_Edge> sorted(temp);
    sorted.reserve(edges.size());
    for (const Edge& e : edges) {
        // Horizontal edges never cross a sub-scanline, nor do edges with a NaN end.
        if (e.y0 < e.y1) sorted.push_back({e.x0, e.y0, (e.x1 - e.x0) / (e.y1 - e.y0), e.y0, e.y1, 1});
        if (e.y1 < e.y0) sorted.push_back({e.x0, e.y0, (e.x1 - e.x0) / (e.y1 - e.y0), e.y1, e.y0, -1});
    }
    std::sort(sorted.begin(), sorted.end(), [](const Scan_Edge& a, const Scan_Edge& b) { return a.y_top < b.y_top; });
    std::pmr::vector<uint32_t> active(temp);
    active.reserve(sorted.size());
    std::pmr::vector<Edge_Crossing> cross(std::max<size_t>(8, sorted.size()), temp);
    std::pmr::vector<float> acc(static_cast<size_t>(bitmap.width), 0.0f, temp);

    const int width = bitmap.width;
    size_t next = 0;
    for (int r = 0; r < bitmap.height; ++r) {
        // Nothing active and the next edge starts below this row: the row stays empty.
        if (active.empty() && (next == sorted.size() || sorted[next].y_top >= static_cast<float>(r + 1))) continue;
        Touched touched{width, -1};
        for (int k = 0; k < 4; ++k) {
            float y = static_cast<float>(r) + (static_cast<float>(k) + 0.5f) * 0.25f;
            while (next < sorted.size() && sorted[next].y_top <= y) active.push_back(static_cast<uint32_t>(next++));
            size_t n = 0;
            for (uint32_t i : active) {
                const Scan_Edge& e = sorted[i];
                if (e.y_bottom <= y) continue;
                float x = e.x0 + e.slope * (y - e.y0);
                // Stable insertion by x.
                size_t j = n++;
                while (j > 0 && cross[j - 1].c.x > x) {
                    cross[j] = cross[j - 1];
                    --j;
                }
                cross[j] = {{x, e.winding}, i};
            }
            active.resize(n);
            for (size_t i = 0; i < n; ++i) active[i] = cross[i].edge;
            if (n < 2) continue;
            int sum = 0;
            for (size_t i = 0; i < n; ++i) {
                if (i > 0 && sum != 0 && cross[i - 1].c.x < cross[i].c.x) {
                    add_span(acc.data(), width, cross[i - 1].c.x, cross[i].c.x, touched);
                }
                sum += cross[i].c.winding;
            }
        }
        // Untouched columns are 0 already, in the bitmap and in the accumulators.
        uint8_t* row = bitmap.pixels.data() + static_cast<size_t>(r) * static_cast<size_t>(width);
        for (int c = touched.lo; c <= touched.hi; ++c) {
            float v = std::clamp(acc[c] * 255.0f, 0.0f, 255.0f);
            row[c] = static_cast<uint8_t>(static_cast<int>(v + 0.5f));
            acc[c] = 0;
        }
    }
}

}  // namespace

// ---- Rasterize ------------------------------------------------------------------------------------

Rasterized rasterize(const parse::Outline& outline, uint16_t units_per_em, std::vector<Edge>& edges, uint8_t phase,
                     std::pmr::memory_resource* bitmap_allocator, std::pmr::memory_resource* temp, float pixel_size,
                     const Hint_Map* hint) {
    Rasterized out;
    if (!(pixel_size > 0) || !std::isfinite(pixel_size) || units_per_em == 0) {
        out.error = quor::Error::Invalid;
        return out;
    }
    if (hint && !hint->enabled) hint = nullptr;
    auto map = [&](float y) { return hint ? hint_map_apply(*hint, y) : y; };
    const float s = pixel_size / static_cast<float>(units_per_em);
    const float x_offset = static_cast<float>(phase % 4) * 0.25f;

    // The box comes from the glyph header, not the points.
    int64_t left = floor_px(outline.x_min * s + x_offset);
    int64_t right = ceil_px(outline.x_max * s + x_offset);
    int64_t top = floor_px(-map(outline.y_max * s));
    int64_t bottom = ceil_px(-map(outline.y_min * s));
    int64_t width = right - left, height = bottom - top;
    if (width <= 0 || height <= 0) return out;
    if (width > max_bitmap_side || height > max_bitmap_side) {
        out.error = quor::Error::Out_Of_Memory;
        return out;
    }
    size_t size = static_cast<size_t>(width * height);
    Bitmap bm{static_cast<int>(width), static_cast<int>(height), {}};
    try {
        bm.pixels = {static_cast<uint8_t*>(bitmap_allocator->allocate(size, 1)), size};
    } catch (const std::bad_alloc&) {
        out.error = quor::Error::Out_Of_Memory;
        return out;
    }
    std::memset(bm.pixels.data(), 0, size);

    if (!temp) temp = std::pmr::get_default_resource();
    // A glyph past the edge limit fails like one whose scratch cannot be had.
    bool fits = true;
    try {
        edges.clear();
        const size_t count = outline.points.size();
        size_t start = 0;
        for (uint16_t end : outline.contour_ends) {
            if (start <= end && end < count) {
                std::span<const parse::Outline_Point> contour(outline.points.data() + start, end - start + 1);
                fits = flatten_contour(contour, edges, s, s, static_cast<float>(-top), hint, outline.cubic);
                if (!fits) break;
            }
            start = size_t{end} + 1;
        }
        if (fits) {
            const float shift = x_offset - static_cast<float>(left);
            if (shift != 0) {
                for (Edge& e : edges) {
                    e.x0 += shift;
                    e.x1 += shift;
                }
            }
            scan(edges, bm, temp);
        }
    } catch (const std::bad_alloc&) {
        fits = false;
    }
    if (!fits) {
        bitmap_destroy(bm, bitmap_allocator);
        out.error = quor::Error::Out_Of_Memory;
        return out;
    }
    out.bitmap = bm;
    out.origin_x = static_cast<int>(left);
    out.origin_y = static_cast<int>(top);
    return out;
}

void bitmap_destroy(Bitmap& bitmap, std::pmr::memory_resource* allocator) {
    if (!bitmap.pixels.empty()) allocator->deallocate(bitmap.pixels.data(), bitmap.pixels.size(), 1);
    bitmap = Bitmap{};
}

}  // namespace raster
