// Sections: tables and palettes; version 0 layers; version 1 paint graphs (plain and brush walks).
#include "colr.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace parse {

// ---- Tables and palettes -----------------------------------------------------------------------

Result<Colr> new_colr(Bytes t) {
    if (t.size() < 2) return {{}, Parse_Error::Truncated};
    Colr c;
    c.data = t;
    c.version = u16_at(t, 0);
    if (c.version > 1) return {{}, Parse_Error::Unsupported};
    if (t.size() < (c.version == 1 ? 34u : 14u)) return {{}, Parse_Error::Truncated};
    c.num_base_glyph_records = u16_at(t, 2);
    c.base_glyph_records_off = u32_at(t, 4);
    c.layer_records_off = u32_at(t, 8);
    c.num_layer_records = u16_at(t, 12);
    if (c.version == 1) {
        c.base_glyph_list_off = u32_at(t, 14);
        c.layer_list_off = u32_at(t, 18);
        c.clip_list_off = u32_at(t, 22);
        // A zero offset means the list is absent. A list whose count does not fit leaves that
        // count at its default instead of failing the table, so version 0 layers stay usable.
        if (c.base_glyph_list_off && in_range(t, c.base_glyph_list_off, 4))
            c.v1_paint_count = u32_at(t, c.base_glyph_list_off);
        if (c.layer_list_off && in_range(t, c.layer_list_off, 4)) c.v1_layer_count = u32_at(t, c.layer_list_off);
    }
    return {c, Parse_Error::None};
}

Result<Cpal> new_cpal(Bytes t) {
    if (t.size() < 2) return {{}, Parse_Error::Truncated};
    const std::uint16_t version = u16_at(t, 0);
    if (version > 1) return {{}, Parse_Error::Unsupported};
    if (t.size() < 12) return {{}, Parse_Error::Truncated};
    // The header is all that is checked here; cpal_lookup tests the offsets when it follows them.
    // The palette index array begins at byte 12.
    return {{t, u16_at(t, 2), u16_at(t, 4), u32_at(t, 8), 12}, Parse_Error::None};
}

// The colour of an entry in the first palette, or 0 when it cannot be read. Entry 0xFFFF, which
// COLR uses for the text colour, is never below a 16-bit count, so it gives 0 too.
std::uint32_t cpal_lookup(const Cpal& p, std::uint16_t entry) {
    const Bytes t = p.data;
    if (p.num_palettes == 0 || entry >= p.num_entries || !in_range(t, p.palette_indices_off, 2)) return 0;
    const std::uint16_t first = u16_at(t, p.palette_indices_off);
    const std::uint64_t rec = std::uint64_t(p.color_records_off) + 4ull * std::uint16_t(first + entry);
    if (!in_range(t, rec, 4)) return 0;
    const std::uint8_t* b = t.data() + rec;  // B, G, R, A
    // Alpha lands in the top byte, then blue, green and red: the stored bytes 10 20 30 FF (hex)
    // give 0xFF102030.
    return std::uint32_t(b[3]) << 24 | std::uint32_t(b[0]) << 16 | std::uint32_t(b[1]) << 8 | b[2];
}

// ---- Version 0 layers --------------------------------------------------------------------------

namespace {}  // namespace

Base_Glyph_Record find_base_glyph_record(const Colr& c, std::uint16_t glyph) {
    const Bytes t = c.data;
    if (!in_range(t, c.base_glyph_records_off, 6ull * c.num_base_glyph_records)) return {};
    const auto rec = find_glyph_record(t, c.base_glyph_records_off, c.num_base_glyph_records, 6, glyph);
    if (!rec) return {};
    return {u16_at(t, *rec + 2), u16_at(t, *rec + 4), true};
}

Result<std::vector<Colr_Layer>> colr_layers(const Colr& c, std::uint16_t glyph) {
    const Base_Glyph_Record r = find_base_glyph_record(c, glyph);
    if (!r.found) return {};
    std::vector<Colr_Layer> layers;
    try {
        layers.reserve(r.num_layers);
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    for (unsigned k = 0; k < r.num_layers; ++k) {
        const std::uint64_t rec = std::uint64_t(c.layer_records_off) + 4ull * std::uint16_t(r.first_layer + k);
        // One layer record outside the table fails the whole glyph; the layers gathered so far are
        // dropped.
        if (!in_range(c.data, rec, 4)) return {{}, Parse_Error::Truncated};
        layers.push_back({u16_at(c.data, rec), u16_at(c.data, rec + 2)});
    }
    return {std::move(layers), Parse_Error::None};
}

// ---- Version 1 paint graphs --------------------------------------------------------------------

Base_Glyph_Paint find_base_glyph_paint(const Colr& c, std::uint16_t glyph) {
    const Bytes t = c.data;
    const std::uint64_t list = c.base_glyph_list_off;
    if (c.version == 0 || list == 0 || c.v1_paint_count == 0 || !in_range(t, list + 4, 6ull * c.v1_paint_count)) {
        return {};
    }
    const auto rec = find_glyph_record(t, list + 4, c.v1_paint_count, 6, glyph);
    if (!rec) return {};
    // The stored offset counts from the start of the list, not of the table. A sum past 32 bits is
    // reported as not found, because the walks take 32-bit offsets.
    const std::uint64_t off = list + u32_at(t, *rec + 2);
    return {off <= UINT32_MAX ? std::uint32_t(off) : 0, off <= UINT32_MAX};
}

namespace {

std::uint32_t offset24(Bytes t, std::uint64_t at) {
    // 0 stands for a field that does not fit as well as for a stored null offset; the walks treat
    // both as no child.
    if (!in_range(t, at, 3)) return 0;
    return std::uint32_t(t[at]) << 16 | std::uint32_t(t[at + 1]) << 8 | t[at + 2];
}

float f2dot14(Bytes t, std::uint64_t at) {
    // Signed 2.14 fixed point: 0x2000 (8192) is 0.5, and values run from -2 to just under 2.
    // Callers check the bounds first.
    return i16_at(t, at) / 16384.0f;
}

// The paint offset of LayerList entry k, 0 when it does not fit (k in 64 bits).
std::uint64_t layer_paint(const Colr& c, std::uint64_t k) {
    // The entries follow a 4-byte count and hold offsets from the LayerList itself. With the list
    // at 100, entry 2 is read at 112, and a value of 50 there gives 150.
    const std::uint64_t at = std::uint64_t(c.layer_list_off) + 4 + 4 * k;
    if (c.layer_list_off == 0 || !in_range(c.data, at, 4)) return 0;
    return std::uint64_t(c.layer_list_off) + u32_at(c.data, at);
}

// One step down a chain of single-child paints, the same in both walks: a glyph paint (10) names
// the glyph its child fills and goes on to the child, a colour glyph (11) goes on to that glyph's
// own paint, a transform (12-31) to its child. False where the chain ends: another format, a
// record cut short, a colour glyph without a paint or a child offset of 0.
bool chain_step(const Colr& c, std::uint8_t format, std::uint64_t& p, std::uint16_t& glyph) {
    const Bytes t = c.data;
    if (format == 11) {
        if (!in_range(t, p, 3)) return false;
        const Base_Glyph_Paint next = find_base_glyph_paint(c, u16_at(t, p + 1));
        if (!next.found) return false;
        // The current glyph is kept, so the target's paints fill it until a glyph paint among them
        // names another.
        p = next.paint_off;
        return true;
    }
    if (format == 10) {
        if (!in_range(t, p, 6)) return false;
        glyph = u16_at(t, p + 4);
    } else if (format < 12 || format > 31) {
        return false;
    }
    // Formats 10 and 12 to 31 share this layout: a 3-byte child offset after the format byte,
    // counted from the paint itself.
    const std::uint32_t child = offset24(t, p + 1);
    if (!child) return false;
    p += child;
    return true;
}

// The skew of a PaintSkew (28), PaintVarSkew (29), PaintSkewAroundCenter (30) or
// PaintVarSkewAroundCenter (31) at p, false when the record is cut short. Angles are half turns;
// a positive x skew leans the y axis counter-clockwise, a positive y skew the x axis.
bool skew_at(Bytes t, std::uint8_t format, std::uint64_t p, Affine& out) {
    const bool centred = format >= 30;
    // Two angles end at byte 8, and a centre point takes the record to 12. The variation index
    // that follows in formats 29 and 31 is not read, so the angles are the default ones.
    if (!in_range(t, p, centred ? 12 : 8)) return false;
    constexpr double pi = 3.14159265358979323846;
    out = Affine{};
    out.xy = float(-std::tan(double(f2dot14(t, p + 4)) * pi));
    out.yx = float(std::tan(double(f2dot14(t, p + 6)) * pi));
    if (centred) {
        const float cx = float(i16_at(t, p + 8)), cy = float(i16_at(t, p + 10));
        // The translation keeps the centre fixed. An x skew of 0.25 (45 degrees) gives xy = -1;
        // with cy = 100, dx is 100, so the point (0, 100) keeps x = 0 - 100 + 100 = 0.
        out.dx = -(out.xy * cy);
        out.dy = -(out.yx * cx);
    }
    return true;
}

// The layers of a layer list paint (1) at p, each handed to `walk` while the walk's budget of steps
// lasts.
template <class Walker, class Walk>
void for_each_layer(const Walker& w, std::uint64_t p, Walk&& walk) {
    const Colr& c = *w.colr;
    if (!in_range(c.data, p, 6)) return;
    const std::uint8_t n = c.data[p + 1];
    const std::uint64_t first = u32_at(c.data, p + 2);
    for (unsigned k = 0; k < n; ++k) {
        const std::uint64_t child = layer_paint(c, first + k);
        // A bad entry or a spent budget ends the list; layers already walked stay.
        if (!child || child > UINT32_MAX || w.steps >= colr_max_steps) return;
        walk(std::uint32_t(child));
    }
}

// The walkers share the bookkeeping of a walk: its budget of steps and layers, and its path.
template <class Walker>
bool enter(Walker& w, std::uint64_t p, std::size_t emitted) {
    if (w.steps >= colr_max_steps || emitted >= colr_max_layers || p > UINT32_MAX) return false;
    ++w.steps;
    // The path holds the paints from the root down to here, so finding p in it means a cycle. A
    // paint shared by sibling branches is allowed, because the walks cut the path back on return;
    // the step budget bounds such repeats.
    if (std::find(w.path.begin(), w.path.end(), std::uint32_t(p)) != w.path.end()) return false;
    w.path.push_back(std::uint32_t(p));
    return true;
}

}  // namespace

Affine affine_multiply(const Affine& a, const Affine& b) {
    // The product applies b first, then a. The values run column by column: xx, yx, xy, yy, dx,
    // dy.
    return {a.xx * b.xx + a.xy * b.yx, a.yx * b.xx + a.yy * b.yx,        a.xx * b.xy + a.xy * b.yy,
            a.yx * b.xy + a.yy * b.yy, a.xx * b.dx + a.xy * b.dy + a.dx, a.yx * b.dx + a.yy * b.dy + a.dy};
}

void emit_layer(Paint_Walker& w, std::uint16_t glyph, std::uint16_t palette_index) {
    if (glyph == no_glyph || w.layers->size() >= colr_max_layers) return;
    w.layers->push_back({glyph, palette_index});
}

// Flattens a paint graph into glyph and palette index pairs, bottom layer first. Single-child
// chains and a composite's source advance p inside the loop, while layer lists and backdrops
// recurse. Depth grows with both, so colr_max_depth bounds the two together.
void walk_paint(Paint_Walker& w, std::uint32_t paint_off, std::uint16_t glyph, int depth) {
    const Colr& c = *w.colr;
    const Bytes t = c.data;
    const std::size_t path_mark = w.path.size();
    std::uint64_t p = paint_off;
    for (;;) {
        if (++depth > colr_max_depth || !in_range(t, p, 1) || !enter(w, p, w.layers->size())) break;
        const std::uint8_t format = t[p];
        if (format == 1) {
            for_each_layer(w, p, [&](std::uint32_t child) { walk_paint(w, child, glyph, depth); });
            break;
        }
        if (format == 2 || format == 3) {
            if (in_range(t, p, 5)) emit_layer(w, glyph, u16_at(t, p + 1));
            break;
        }
        if (format >= 4 && format <= 9) {
            const std::uint32_t line = offset24(t, p + 1);
            // A gradient is reduced to the colour of its first stop. The colour line has an extend
            // byte, a 2-byte count and stops from byte 3, which start with a 2-byte position, so
            // the first palette index is at byte 5.
            if (line && in_range(t, p + line, 3) && u16_at(t, p + line + 1) > 0 && in_range(t, p + line + 3, 4)) {
                emit_layer(w, glyph, u16_at(t, p + line + 5));
            }
            break;
        }
        if (format == 32) {
            if (!in_range(t, p, 8)) break;
            const std::uint32_t source = offset24(t, p + 1), backdrop = offset24(t, p + 5);
            // The backdrop is walked first so that its layers end up below the source's.
            if (backdrop && p + backdrop <= UINT32_MAX) walk_paint(w, std::uint32_t(p + backdrop), glyph, depth);
            if (!source) break;
            p += source;
            continue;
        }
        if (!chain_step(c, format, p, glyph)) break;
    }
    // The loop may have pushed a whole chain of paints; they all leave the path here, so a sibling
    // branch can use them again.
    w.path.resize(path_mark);
}

std::vector<Color_Stop> read_color_line(const Brush_Walker& w, std::uint32_t o, bool variable) {
    const Bytes t = w.colr->data;
    if (!in_range(t, o, 3)) return {};
    const std::uint16_t n = u16_at(t, std::uint64_t(o) + 1);
    const unsigned size = variable ? 10 : 6;
    if (n == 0 || !in_range(t, std::uint64_t(o) + 3, std::uint64_t(size) * n)) return {};
    std::vector<Color_Stop> stops;
    try {
        stops.reserve(n);
    } catch (const std::bad_alloc&) {
        return {};
    }
    for (unsigned k = 0; k < n; ++k) {
        // A stop is a position, a palette index and an alpha, 6 bytes; a variable one adds a
        // 4-byte variation index, which is skipped. The third variable stop is therefore at o +
        // 23.
        const std::uint64_t s = std::uint64_t(o) + 3 + std::uint64_t(size) * k;
        stops.push_back({f2dot14(t, s), u16_at(t, s + 2), f2dot14(t, s + 4)});
    }
    return stops;
}

void emit_brush(Brush_Walker& w, std::uint16_t glyph, Colr_Brush brush) {
    // Returning before the reset below leaves the mode for the next layer that is really added.
    if (glyph == no_glyph || w.layers->size() >= colr_max_layers) return;
    w.layers->push_back({glyph, std::move(brush), w.mode, w.transform});
    w.mode = composite_src_over;  // only the first layer of a composite's source carries its mode
}

// Walks the graph as walk_paint does, but keeps gradients, composite modes and skews. A
// composite's source recurses here instead of continuing the loop, because the mode has to be put
// back after it.
void walk_brush(Brush_Walker& w, std::uint32_t paint_off, std::uint16_t glyph, int depth) {
    const Colr& c = *w.colr;
    const Bytes t = c.data;
    const std::size_t path_mark = w.path.size();
    const Affine transform_mark = w.transform;
    std::uint64_t p = paint_off;
    for (;;) {
        if (depth >= colr_max_depth + 1 || !in_range(t, p, 1) || !enter(w, p, w.layers->size())) break;
        const std::uint8_t format = t[p];
        if (format == 1) {
            for_each_layer(w, p, [&](std::uint32_t child) { walk_brush(w, child, glyph, depth + 1); });
            break;
        }
        if (format == 2 || format == 3) {
            if (!in_range(t, p, 5)) break;
            Colr_Brush b;
            b.kind = Brush_Solid;
            b.palette_index = u16_at(t, p + 1);
            b.alpha = f2dot14(t, p + 3);
            emit_brush(w, glyph, std::move(b));
            break;
        }
        if (format >= 4 && format <= 9) {
            const std::uint32_t line = offset24(t, p + 1);
            if (!line || !in_range(t, p, format <= 5 ? 16 : format <= 7 ? 16 : 12)) break;
            Colr_Brush b;
            // Odd formats are the variable ones, with longer stops. Clamping keeps a sum past 32
            // bits from wrapping round to a plausible offset.
            b.stops = read_color_line(w, std::uint32_t(std::min<std::uint64_t>(p + line, UINT32_MAX)), format % 2 == 1);
            if (b.stops.empty()) break;
            b.palette_index = b.stops[0].palette_index;
            b.alpha = 1;
            if (format <= 5) {
                b.kind = Brush_Linear;
                for (int k = 0; k < 4; ++k) b.geometry[k] = i16_at(t, p + 4 + 2 * k);
            } else if (format <= 7) {
                b.kind = Brush_Radial;
                // The record runs x0, y0, r0, x1, y1, r1. The centres go to slots 0 to 3, where a
                // linear gradient has its end points, and the unsigned radii to 4 and 5.
                b.geometry[0] = i16_at(t, p + 4);
                b.geometry[1] = i16_at(t, p + 6);
                b.geometry[4] = u16_at(t, p + 8);
                b.geometry[2] = i16_at(t, p + 10);
                b.geometry[3] = i16_at(t, p + 12);
                b.geometry[5] = u16_at(t, p + 14);
            } else {
                b.kind = Brush_Sweep;
                b.geometry[0] = i16_at(t, p + 4);
                b.geometry[1] = i16_at(t, p + 6);
                // The angles are stored biased by 1.0 (so +360 degrees fits an F2Dot14): 1.0 + value
                // half turns.
                b.geometry[6] = (f2dot14(t, p + 8) + 1.0f) * 3.14159265358979f;
                // A stored -0.5 becomes 0.5 * pi, or 90 degrees; a stored 1.0 becomes a full turn.
                b.geometry[7] = (f2dot14(t, p + 10) + 1.0f) * 3.14159265358979f;
            }
            emit_brush(w, glyph, std::move(b));
            break;
        }
        if (format == 32) {
            if (!in_range(t, p, 8) || depth + 1 > colr_max_depth + 1) break;
            const std::uint32_t source = offset24(t, p + 1), backdrop = offset24(t, p + 5);
            if (backdrop && p + backdrop <= UINT32_MAX) walk_brush(w, std::uint32_t(p + backdrop), glyph, depth + 1);
            // Saved after the backdrop, which may have used up the outer mode. Putting it back
            // keeps this composite's mode from reaching a later layer when the source adds none.
            const std::uint8_t saved = w.mode;
            w.mode = t[p + 4];
            if (source && p + source <= UINT32_MAX) walk_brush(w, std::uint32_t(p + source), glyph, depth + 1);
            w.mode = saved;
            break;
        }
        // Glyphs, colour glyphs and transforms continue only below the depth limit.
        if (depth >= colr_max_depth) break;
        ++depth;
        if (format >= 28 && format <= 31) {
            Affine skew;
            if (!skew_at(t, format, p, skew)) break;
            // Multiplying on the right makes an inner skew act before the outer ones.
            w.transform = affine_multiply(w.transform, skew);
        }
        if (!chain_step(c, format, p, glyph)) break;
    }
    w.path.resize(path_mark);
    // Skews gathered on this branch must not carry over to the caller's next layer.
    w.transform = transform_mark;
}

void colr_brush_layers_destroy(std::vector<Colr_Brush_Layer>& layers) {
    // Swapping with an empty vector gives up the storage too, which clear() would keep.
    std::vector<Colr_Brush_Layer>().swap(layers);
}

}  // namespace parse
