// Sections: palette colours and colour lines; composite modes and blend functions; layer shapes and
// the canvas; the two compositors (simple layers, brush layers).
#include "quor/raster/color.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "parse/convert.h"

namespace raster {

// ---- Palette colours and colour lines -----------------------------------------------------------

namespace {

float clamp01(float v) {
    return v > 0 ? (v < 1 ? v : 1) : 0;  // NaN becomes 0
}

// Rounds to the nearest byte: 0.5 gives 127.5 + 0.5, stored as 128. The negated test also sends
// NaN to 0, which matters because converting NaN to an integer is undefined.
uint8_t to_byte(float v) {
    if (!(v > 0)) return 0;
    return static_cast<uint8_t>(std::min(v, 1.0f) * 255.0f + 0.5f);
}

// Red sits in the lowest byte and alpha in the highest, so k runs 0 to 3 as R, G, B, A.
uint8_t channel(Rgba c, int k) {
    return static_cast<uint8_t>(c >> (8 * k));
}

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 on a stored 255 gives
// 128. The colour bytes are kept.
Rgba with_alpha(Rgba c, float alpha) {
    const float a = clamp01(alpha) * static_cast<float>(channel(c, 3)) + 0.5f;
    return (c & 0x00FFFFFFu) | static_cast<Rgba>(static_cast<uint8_t>(a)) << 24;
}

}  // namespace

Rgba palette_color(const parse::Cpal& cpal, uint16_t index) {
    // Index 0xFFFF is COLR's text foreground colour, drawn here as opaque black, and is never
    // looked up in the palette.
    return index == 0xFFFF ? 0xFF000000u : parse::cpal_lookup(cpal, index);
}

// Expects the stops in rising order of offset. Outside their range the nearest end colour holds,
// and no stops give transparent black.
Rgba interpolate_stops(float t, std::span<const parse::Color_Stop> stops, const parse::Cpal& cpal) {
    if (stops.empty()) return 0;
    auto color = [&](const parse::Color_Stop& s) { return with_alpha(palette_color(cpal, s.palette_index), s.alpha); };
    // Written as a negation so that NaN takes the first stop.
    if (!(t > stops.front().offset)) return color(stops.front());
    if (!(t < stops.back().offset)) return color(stops.back());
    for (size_t i = 0; i + 1 < stops.size(); ++i) {
        const parse::Color_Stop &a = stops[i], &b = stops[i + 1];
        if (!(a.offset <= t && t <= b.offset)) continue;
        const float span = b.offset - a.offset;
        // Two stops at one offset make a hard edge; the zero span must not be divided by.
        // Otherwise t = 0.3 between offsets 0.2 and 0.6 gives f = 0.25, and a channel going from 0
        // to 200 becomes 50.
        const float f = span > 0 ? (t - a.offset) / span : 0;
        const Rgba ca = color(a), cb = color(b);
        Rgba out = 0;
        for (int k = 0; k < 4; ++k) {
            // Channels are mixed as straight, not premultiplied, values.
            const float v = static_cast<float>(channel(ca, k)) +
                            (static_cast<float>(channel(cb, k)) - static_cast<float>(channel(ca, k))) * f;
            out |= static_cast<Rgba>(static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f) + 0.5f)) << (8 * k);
        }
        return out;
    }
    return color(stops.back());  // offsets out of order
}

// ---- Composite modes and blend functions -------------------------------------------------------
// The COLR numbering; 13–27 are the W3C separable and non-separable blend modes.

namespace {

// The order carries meaning: composite_pixel tests the range Screen to Luminosity, and blend()
// takes everything below Hue as separable.
enum Mode : uint8_t {
    Clear = 0,
    Src,
    Dest,
    Src_Over,
    Dest_Over,
    Src_In,
    Dest_In,
    Src_Out,
    Dest_Out,
    Src_Atop,
    Dest_Atop,
    Xor,
    Plus,
    Screen,
    Overlay,
    Darken,
    Lighten,
    Color_Dodge,
    Color_Burn,
    Hard_Light,
    Soft_Light,
    Difference,
    Exclusion,
    Multiply,
    Hue,
    Saturation,
    Color,
    Luminosity,
};

float hard_light(float s, float d) {
    // Up to one half the source multiplies, above it the source screens with 2s - 1: s = 0.75 on d
    // = 0.5 gives 0.5 + 0.5 - 0.25 = 0.75.
    return s <= 0.5f ? d * 2 * s : (2 * s - 1) + d - (2 * s - 1) * d;
}

// Blends one channel, with s the source and d the backdrop, both straight values from 0 to 1.
float separable(uint8_t mode, float s, float d) {
    switch (mode) {
        case Screen:
            return s + d - s * d;
        case Overlay:
            // Overlay is hard light with the roles swapped: the backdrop picks between multiply
            // and screen.
            return hard_light(d, s);
        case Darken:
            return std::min(s, d);
        case Lighten:
            return std::max(s, d);
        case Color_Dodge:
            // The order of the tests matters: a black backdrop stays black even under a full
            // source, and s = 1 must be caught before dividing by 1 - s. For s = 0.5 and d = 0.25
            // the result is 0.5.
            return d == 0 ? 0 : s >= 1 ? 1 : std::min(1.0f, d / (1 - s));
        case Color_Burn:
            // The mirror of dodge: a white backdrop stays white, and s = 0 is caught before the
            // division. For s = 0.5 and d = 0.75 the result is 1 - 0.5 = 0.5.
            return d >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min(1.0f, (1 - d) / s);
        case Hard_Light:
            return hard_light(s, d);
        case Soft_Light: {
            if (s <= 0.5f) return d - (1 - 2 * s) * d * (1 - d);
            // The two curves meet at d = 0.25, where both give 0.5, so there is no step in the
            // result.
            const float dd = d <= 0.25f ? ((16 * d - 12) * d + 4) * d : std::sqrt(d);
            return d + (2 * s - 1) * (dd - d);
        }
        case Difference:
            return std::fabs(s - d);
        case Exclusion:
            return s + d - 2 * s * d;
        default:
            return s * d;  // Multiply
    }
}

float lum(const float c[3]) {
    // The weights add up to 1, so adding d to all three channels raises the luminosity by exactly
    // d. set_lum relies on this.
    return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2];
}

void set_lum(float c[3], float l) {
    const float d = l - lum(c);
    for (int k = 0; k < 3; ++k) c[k] += d;
    // Taken once, before clipping, since the loop below overwrites the channels they are computed
    // from.
    const float L = lum(c), n = std::min({c[0], c[1], c[2]}), x = std::max({c[0], c[1], c[2]});
    for (int k = 0; k < 3; ++k) {
        // Channels out of range are pulled towards L, not cut off, which keeps the luminosity.
        // With L = 0.8 and a maximum of 1.2, the top channel becomes 0.8 + 0.4 × 0.2 / 0.4 = 1.
        if (n < 0 && L - n != 0) c[k] = L + (c[k] - L) * L / (L - n);
        if (x > 1 && x - L != 0) c[k] = L + (c[k] - L) * (1 - L) / (x - L);
    }
}

float sat(const float c[3]) {
    return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

// Stretches the channels so that the smallest is 0 and the largest is s, with the middle one in
// proportion: (0.2, 0.6, 0.4) with s = 0.8 becomes (0, 0.8, 0.4).
void set_sat(float c[3], float s) {
    int mx = 0, mn = 0;
    for (int k = 1; k < 3; ++k) {
        if (c[k] > c[mx]) mx = k;
        if (c[k] < c[mn]) mn = k;
    }
    // The indices agree only when all three channels are equal: a grey has no hue to stretch, and
    // the division below would be by zero.
    if (mx == mn) {
        c[0] = c[1] = c[2] = 0;
        return;
    }
    // The indices 0, 1 and 2 add up to 3, so this is the remaining one.
    const int md = 3 - mx - mn;
    // The middle channel goes first, while the old minimum and maximum are still there.
    c[md] = (c[md] - c[mn]) * s / (c[mx] - c[mn]);
    c[mx] = s;
    c[mn] = 0;
}

// Mixes colours only; alpha is left to composite_pixel. The last four modes work on the three
// channels together.
void blend(uint8_t mode, const float s[3], const float d[3], float out[3]) {
    if (mode < Hue) {
        for (int k = 0; k < 3; ++k) out[k] = separable(mode, s[k], d[k]);
        return;
    }
    // Hue and Color start from the source colour, Saturation and Luminosity from the backdrop. The
    // saturation is then replaced where the mode asks for it, and the luminosity is set last
    // because changing saturation disturbs it.
    std::copy(s, s + 3, out);
    if (mode == Saturation || mode == Luminosity) std::copy(d, d + 3, out);
    if (mode == Hue) set_sat(out, sat(d));
    if (mode == Saturation) set_sat(out, sat(s));
    set_lum(out, lum(mode == Luminosity ? s : d));
}

void store(uint8_t dst[4], const float c[3], float a) {
    for (int k = 0; k < 3; ++k) dst[k] = to_byte(c[k]);
    dst[3] = to_byte(a);
}

}  // namespace

void composite_pixel(uint8_t mode, const float cs[3], float sa, uint8_t dst[4]) {
    // Comes before the alpha test, so Clear erases even under a transparent source.
    if (mode == Clear) {
        dst[0] = dst[1] = dst[2] = dst[3] = 0;
        return;
    }
    // In every mode but Clear, a source alpha of zero or NaN leaves the pixel as it is. Later
    // divisions can therefore count on sa > 0.
    if (!(sa > 0)) return;
    const float da = dst[3] / 255.0f;
    const float cd[3] = {dst[0] / 255.0f, dst[1] / 255.0f, dst[2] / 255.0f};
    float co[3];
    // Modes whose result is stored even at alpha 0.
    auto plain = [&](const float* c, float a) { store(dst, c, a); };
    // Modes whose result alpha 0 leaves the pixel alone: co = (cs · ws + cd · wd) / ao.
    auto weighted = [&](float ao, float ws, float wd) {
        // Guards the division: with no resulting alpha there is no colour to recover.
        if (!(ao > 0)) return;
        for (int k = 0; k < 3; ++k) co[k] = (cs[k] * ws + cd[k] * wd) / ao;
        store(dst, co, ao);
    };
    switch (mode) {
        case Src:
            return plain(cs, sa);
        case Dest:
            return;
        case Src_In:
            return plain(cs, sa * da);
        case Dest_In:
            // Keeps the backdrop's colour and lets the source act only through its alpha.
            return plain(cd, sa * da);
        case Src_Out:
            return plain(cs, sa * (1 - da));
        case Dest_Out:
            return plain(cd, da * (1 - sa));
        case Dest_Over:
            // The weights sa(1 - da) and da add up to the result's alpha, as they do in each
            // weighted case, so the division yields a true average of the two colours.
            return weighted(sa + da * (1 - sa), sa * (1 - da), da);
        case Src_Atop:
            return weighted(da, sa * da, da * (1 - sa));
        case Dest_Atop:
            return weighted(sa, sa * (1 - da), da * sa);
        case Xor:
            return weighted(sa * (1 - da) + da * (1 - sa), sa * (1 - da), da * (1 - sa));
        case Plus: {
            // Sums of premultiplied colours: adding straight ones would make two half-transparent
            // layers twice too bright.
            const float ao = std::min(1.0f, sa + da);
            // Clamps the premultiplied sum, then divides to get back a straight colour. Two layers
            // of 0.6 at alpha 0.5 give (0.3 + 0.3) / 1 = 0.6. The divisor is above 0 because sa
            // is.
            for (int k = 0; k < 3; ++k) co[k] = std::min(1.0f, cs[k] * sa + cd[k] * da) / ao;
            return store(dst, co, ao);
        }
        default:
            break;
    }
    if (mode >= Screen && mode <= Luminosity) {
        const float ao = sa + da * (1 - sa);
        if (!(ao > 0)) return;
        float b[3];
        blend(mode, cs, cd, b);
        // Adds the source where it lies alone, the blended colour where both overlap and the
        // backdrop where it lies alone. Over an empty pixel (da = 0) this is just the source; with
        // both opaque it is just the blend.
        for (int k = 0; k < 3; ++k) co[k] = ((1 - da) * sa * cs[k] + sa * da * b[k] + (1 - sa) * da * cd[k]) / ao;
        return store(dst, co, ao);
    }
    // Half-transparent source on an opaque pixel: result alpha 1, weights 0.5 and 0.5.
    weighted(sa + da * (1 - sa), sa, da * (1 - sa));  // Src_Over, and any unknown mode
}

// ---- Layer shapes and the canvas ----------------------------------------------------------------

namespace {

// One layer's coverage image, its top-left at (ox, oy) in pixels from the glyph origin, y down. It
// does not free its bitmap.
struct Rendered {
    Bitmap bitmap;
    int ox = 0, oy = 0;
    // Needed because layers that draw nothing are left out, so positions in the rendered list and
    // the layer list can differ.
    size_t layer = 0;  // index into the caller's layer list
};

// Owns the rendered bitmaps in `temp` and frees them on every way out.
struct Layer_Set {
    std::pmr::memory_resource* temp;
    std::pmr::vector<Rendered> list;
    explicit Layer_Set(std::pmr::memory_resource* t) : temp(t), list(t) {}
    ~Layer_Set() {
        for (Rendered& r : list) bitmap_destroy(r.bitmap, temp);
    }
    // A copy would free the same bitmaps twice.
    Layer_Set(const Layer_Set&) = delete;
    Layer_Set& operator=(const Layer_Set&) = delete;
};

bool is_identity(const parse::Affine& m) {
    // Exact comparison is enough: a transform that is merely close to identity just takes the
    // general path.
    return m.xx == 1 && m.yx == 0 && m.xy == 0 && m.yy == 1 && m.dx == 0 && m.dy == 0;
}

// Moves the outline's points by `m`, rounded to whole units; the box becomes the points' box.
void transform_outline(parse::Outline& o, const parse::Affine& m) {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (size_t i = 0; i < o.points.size(); ++i) {
        parse::Outline_Point& p = o.points[i];
        // Both old coordinates are saved first, since the new y still needs the x that the next
        // line overwrites.
        const float x = static_cast<float>(p.x), y = static_cast<float>(p.y);
        p.x = parse::round_i32(m.xx * x + m.xy * y + m.dx);
        p.y = parse::round_i32(m.yx * x + m.yy * y + m.dy);
        const float fx = static_cast<float>(p.x), fy = static_cast<float>(p.y);
        // The first point seeds the box; starting from zero would wrongly stretch it to the
        // origin.
        x0 = i ? std::min(x0, fx) : fx, x1 = i ? std::max(x1, fx) : fx;
        y0 = i ? std::min(y0, fy) : fy, y1 = i ? std::max(y1, fy) : fy;
    }
    o.x_min = parse::clamp_i16(x0), o.y_min = parse::clamp_i16(y0);
    o.x_max = parse::clamp_i16(x1), o.y_max = parse::clamp_i16(y1);
}

// The shape from glyf alone, moved by `transform`, at phase 0 and without hinting; false when there
// is nothing to draw.
bool render_shape(const Colr_Source& src, uint16_t glyph, const parse::Affine& transform, float size,
                  std::vector<Edge>& edges, std::pmr::memory_resource* temp, Rendered& out) {
    if (!src.glyf || !src.loca) return false;
    parse::Outline o;
    // A glyph without contours, such as a space, counts as nothing to draw.
    bool ok = parse::glyf_outline_impl(*src.glyf, *src.loca, glyph, o, 0) == parse::Parse_Error::None &&
              !o.contour_ends.empty();
    if (ok && !is_identity(transform)) transform_outline(o, transform);
    if (ok) {
        Rasterized r = rasterize(o, src.units_per_em, edges, 0, temp, temp, size, nullptr);
        ok = r.error == quor::Error::None && r.bitmap.width > 0 && r.bitmap.height > 0;
        if (ok) {
            // On success the bitmap passes to the caller, which must free it through `temp`.
            out.bitmap = r.bitmap;
            out.ox = r.origin_x;
            out.oy = r.origin_y;
        } else {
            bitmap_destroy(r.bitmap, temp);
        }
    }
    parse::outline_destroy(o);
    return ok;
}

struct Canvas {
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::pmr::vector<uint8_t> pixels;
    quor::Error error = quor::Error::None;
    bool empty = false;
    explicit Canvas(std::pmr::memory_resource* temp) : pixels(temp) {}
};

// Sizes the canvas to the union of the layers' boxes, so that each layer pixel lands inside it.
// The list must not be empty.
void make_canvas(const Layer_Set& set, Canvas& c) {
    int x0 = set.list[0].ox, y0 = set.list[0].oy, x1 = x0, y1 = y0;
    for (const Rendered& r : set.list) {
        x0 = std::min(x0, r.ox);
        y0 = std::min(y0, r.oy);
        x1 = std::max(x1, r.ox + r.bitmap.width);
        y1 = std::max(y1, r.oy + r.bitmap.height);
    }
    c.x0 = x0;
    c.y0 = y0;
    c.w = x1 - x0;
    c.h = y1 - y0;
    if (c.w < 1 || c.h < 1) {
        c.empty = true;
        return;
    }
    // Checked before allocating, so a huge transform cannot ask for a huge buffer.
    if (c.w > max_bitmap_side || c.h > max_bitmap_side) {
        c.error = quor::Error::Invalid;
        return;
    }
    try {
        // Starts as transparent black, four bytes a pixel.
        c.pixels.assign(static_cast<size_t>(c.w) * static_cast<size_t>(c.h) * 4, 0);
    } catch (const std::bad_alloc&) {
        c.error = quor::Error::Invalid;
    }
}

// Visits each covered pixel of one rendered layer: (coverage 0–1, canvas pixel, layer pixel).
template <class F>
void each_covered(const Rendered& r, Canvas& c, F f) {
    for (int j = 0; j < r.bitmap.height; ++j) {
        for (int i = 0; i < r.bitmap.width; ++i) {
            const uint8_t cov = r.bitmap.pixels[static_cast<size_t>(j) * r.bitmap.width + i];
            // Pixels outside the shape are never composited, so even Clear or Src affects only
            // what the layer covers.
            if (cov == 0) continue;
            // Shifts from layer to canvas coordinates. For a layer at (2, -8) on a canvas 20 wide
            // from (0, -10), its pixel i = 0, j = 1 is column 2 of row 3, at byte (3 × 20 + 2) × 4
            // = 248.
            const size_t at = (static_cast<size_t>(r.oy - c.y0 + j) * c.w + (r.ox - c.x0 + i)) * 4;
            f(cov / 255.0f, &c.pixels[at], i, j);
        }
    }
}

Atlas_Packed pack(Atlas& atlas, const Canvas& c) {
    // The canvas origin is already relative to the glyph origin with y down, which is what the
    // slot's bearing means.
    const float bearing[2] = {static_cast<float>(c.x0), static_cast<float>(c.y0)};
    Atlas_Packed p = atlas_pack_rgba(atlas, c.pixels, static_cast<uint16_t>(c.w), static_cast<uint16_t>(c.h), bearing);
    if (p.error != quor::Error::None) return {{}, quor::Error::Invalid};
    return p;
}

// Plain layers have no transform. This pair of overloads lets render_all serve both layer types,
// and the static keeps the returned reference valid.
const parse::Affine& transform_of(const parse::Colr_Layer&) {
    static const parse::Affine identity;
    return identity;
}
const parse::Affine& transform_of(const parse::Colr_Brush_Layer& layer) {
    return layer.transform;
}

template <class Layer>
bool render_all(const Colr_Source& src, std::span<const Layer> layers, float size, std::vector<Edge>& edges,
                Layer_Set& set) {
    for (size_t k = 0; k < layers.size(); ++k) {
        Rendered r;
        r.layer = k;
        // A layer that fails or is blank is skipped and the others still draw.
        if (render_shape(src, layers[k].glyph, transform_of(layers[k]), size, edges, set.temp, r)) {
            set.list.push_back(r);
        }
    }
    return !set.list.empty();
}

// Renders the layers' shapes, makes the canvas and lets `paint` composite each drawn layer into it.
template <class Layer, class Paint>
Atlas_Packed composite_layers(const Colr_Source& source, std::span<const Layer> layers, float size, Atlas& atlas,
                              std::vector<Edge>& edges, std::pmr::memory_resource* temp, Paint paint) {
    try {
        Layer_Set set(temp);
        // Nothing to draw is not an error: the default slot has px_size 0.
        if (!render_all(source, layers, size, edges, set)) return {};
        Canvas c(temp);
        make_canvas(set, c);
        // An empty canvas returns here too, with its error still None.
        if (c.empty || c.error != quor::Error::None) return {{}, c.error};
        // Order matters: each layer is composited onto the result of those before it, the first at
        // the bottom.
        for (const Rendered& r : set.list) paint(layers[r.layer], r, c);
        return pack(atlas, c);
    } catch (const std::bad_alloc&) {
        return {{}, quor::Error::Out_Of_Memory};
    }
}

const parse::Cpal& palette_of(const Colr_Source& source) {
    static const parse::Cpal none;
    // Without a palette an empty one stands in, so callers need no null test.
    return source.cpal ? *source.cpal : none;
}

}  // namespace

// ---- Simple layers ------------------------------------------------------------------------------

Atlas_Packed rasterize_colr_layers(const Colr_Source& source, std::span<const parse::Colr_Layer> layers, float size,
                                   Atlas& atlas, std::vector<Edge>& edges, std::pmr::memory_resource* temp) {
    const parse::Cpal& cpal = palette_of(source);
    return composite_layers(
        source, layers, size, atlas, edges, temp, [&](const parse::Colr_Layer& layer, const Rendered& r, Canvas& c) {
            const Rgba color = palette_color(cpal, layer.palette_index);
            const float cs[3] = {channel(color, 0) / 255.0f, channel(color, 1) / 255.0f, channel(color, 2) / 255.0f};
            const float alpha = channel(color, 3) / 255.0f;
            // Antialiasing comes from scaling the colour's alpha by the coverage.
            each_covered(r, c, [&](float cov, uint8_t* d, int, int) { composite_pixel(Src_Over, cs, cov * alpha, d); });
        });
}

// ---- Brush layers -------------------------------------------------------------------------------

namespace {

struct Source_Color {
    bool draw = false;  // false: a fully transparent source, the pixel stays as it is
    Rgba color = 0;
};

// Colour of the brush at pixel (px, py), y down. The geometry is in font units with y up, so it is
// scaled by `s` and its y negated.
Source_Color brush_color(const parse::Colr_Brush& b, const parse::Cpal& cpal, float s, float px, float py) {
    // Also the fallback wherever a gradient has no stops or no extent.
    const Rgba solid = with_alpha(palette_color(cpal, b.palette_index), b.alpha);
    const float* g = b.geometry;
    // Clamping t extends the end colours beyond the gradient's ends.
    auto gradient = [&](float t) { return Source_Color{true, interpolate_stops(clamp01(t), b.stops, cpal)}; };
    if (b.stops.empty() && b.kind != parse::Brush_Solid) return {true, solid};
    switch (b.kind) {
        case parse::Brush_Linear: {
            const float x0 = g[0] * s, y0 = -g[1] * s, dx = (g[2] - g[0]) * s, dy = -(g[3] - g[1]) * s;
            const float len2 = dx * dx + dy * dy;
            // Start and end coincide, so there is no direction to project on.
            if (len2 <= 0.000001f) return {true, solid};
            // Projects the pixel on the line from start to end. With the start at 0, dx = 10 and
            // dy = 0, a pixel at x = 2.5 gives 25 / 100 = 0.25.
            return gradient(((px - x0) * dx + (py - y0) * dy) / len2);
        }
        case parse::Brush_Radial: {
            const float cx = g[0] * s, cy = -g[1] * s, dx = (g[2] - g[0]) * s, dy = -(g[3] - g[1]) * s;
            const float r0 = g[4] * s, dr = (g[5] - g[4]) * s;
            const float qx = px - cx, qy = py - cy;
            // The circle at t has its centre moved by t × (dx, dy) and radius r0 + t × dr. Asking
            // which circle passes through the pixel gives a × t² + bb × t + k = 0.
            const float a = dx * dx + dy * dy - dr * dr;
            const float bb = -2 * (qx * dx + qy * dy + r0 * dr);
            const float k = qx * qx + qy * qy - r0 * r0;
            if (a != 0) {
                const float disc = bb * bb - 4 * a * k;
                // No circle of the gradient reaches this pixel, so nothing is drawn there.
                if (disc < 0) return {};
                const float root = std::sqrt(disc);
                // Of the two circles the later one lies on top. For concentric circles with radii
                // 0 to 10 and a pixel 5 away, a = -100, bb = 0 and k = 25 give 0.5 and -0.5, so t
                // is 0.5. Taking the maximum also covers a negative a, which swaps the roots.
                return gradient(std::max((-bb - root) / (2 * a), (-bb + root) / (2 * a)));
            }
            // With a = 0 the equation is linear, and without bb it has no single solution.
            if (bb == 0) return {true, solid};
            return gradient(-k / bb);
        }
        case parse::Brush_Sweep: {
            // Equal angles would divide by zero below.
            if (g[7] == g[6]) return {true, solid};
            const float angle = std::atan2(py - (-g[1] * s), px - g[0] * s);
            return gradient((angle - g[6]) / (g[7] - g[6]));
        }
        default:
            return {true, solid};
    }
}

}  // namespace

Atlas_Packed rasterize_colr_brush_layers(const Colr_Source& source, std::span<const parse::Colr_Brush_Layer> layers,
                                         float size, Atlas& atlas, std::vector<Edge>& edges,
                                         std::pmr::memory_resource* temp) {
    // Pixels per font unit; 0 when the font gives no em size, which also turns off the inverse
    // transform below.
    const float s = source.units_per_em ? size / source.units_per_em : 0;
    const parse::Cpal& cpal = palette_of(source);
    return composite_layers(
        source, layers, size, atlas, edges, temp,
        [&](const parse::Colr_Brush_Layer& layer, const Rendered& r, Canvas& c) {
            // The brush lies under the layer's transform: each pixel centre goes back through its
            // inverse (font units, y up) before the geometry is met. A transform that cannot be
            // inverted has flattened the shape, whose pixels take the brush at the origin.
            const parse::Affine& m = layer.transform;
            const bool moved = !is_identity(m);
            const float det = m.xx * m.yy - m.xy * m.yx;
            // A zero here sends each pixel to (0, 0) below, and the finite test keeps an
            // overflowed determinant out.
            const float inv = det != 0 && std::isfinite(det) ? 1 / det : 0;
            each_covered(r, c, [&](float cov, uint8_t* d, int i, int j) {
                // Samples at the centre of the pixel, relative to the glyph origin.
                float px = static_cast<float>(r.ox + i) + 0.5f, py = static_cast<float>(r.oy + j) + 0.5f;
                if (moved && s > 0) {
                    // Undoes the scale and the flip, then the offset; the next two lines apply the
                    // inverse matrix and return to pixels. With s = 0.01, a scale of 2 and dx =
                    // 100, px = 3 becomes 300 - 100 = 200, then 100 units, which is pixel 1.
                    const float x = px / s - m.dx, y = -py / s - m.dy;
                    px = (m.yy * x - m.xy * y) * inv * s;
                    py = -(m.xx * y - m.yx * x) * inv * s;
                }
                const Source_Color src = brush_color(layer.brush, cpal, s, px, py);
                // Leaves before compositing, as some modes, Clear among them, change the pixel
                // even for a transparent source.
                if (!src.draw) return;
                const float cs[3] = {channel(src.color, 0) / 255.0f, channel(src.color, 1) / 255.0f,
                                     channel(src.color, 2) / 255.0f};
                composite_pixel(layer.composite_mode, cs, cov * (channel(src.color, 3) / 255.0f), d);
            });
        });
}

}  // namespace raster
