/*
 * Turns a glyph index into outline points, using loca to find the glyph's bytes in glyf.
 * glyf_outline_impl starts a component budget and calls read_glyph, which hands the bytes to the
 * simple or the composite parser; the composite parser calls read_glyph again for each component.
 * Points are only appended to the shared outline, so each level remembers where its own points
 * begin and changes just those. After an error the outline may hold part of a glyph.
 */
#include "glyf.h"

#include <new>

#include "convert.h"
#include "variations.h"

namespace parse {

namespace {

// Depths 0 to 16 are read, which also ends a composite that contains itself.
constexpr int max_component_depth = 17;

// Composite flags.
constexpr std::uint16_t arg_1_and_2_are_words = 0x0001, args_are_xy_values = 0x0002, we_have_a_scale = 0x0008,
                        more_components = 0x0020, we_have_an_x_and_y_scale = 0x0040, we_have_a_two_by_two = 0x0080;

// Simple-glyph flags.
constexpr std::uint8_t on_curve_point = 0x01, x_short = 0x02, y_short = 0x04, repeat_flag = 0x08, x_same = 0x10,
                       y_same = 0x20;

// Coordinates are stored as differences from the previous point, starting at 0. The same bit has
// two meanings: beside the short bit it is the sign (byte 5 gives +5 when set, -5 when clear);
// alone it means no change, and no bytes are stored. With neither bit set, a signed 16-bit
// difference follows.
Parse_Error read_coordinates(Reader& r, const std::vector<std::uint8_t>& flags, Outline_Point* pts, bool y_axis) {
    const std::uint8_t short_bit = y_axis ? y_short : x_short;
    const std::uint8_t same_bit = y_axis ? y_same : x_same;
    std::int32_t v = 0;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        std::uint8_t f = flags[i];
        if (f & short_bit) {
            auto d = read_u8(r);
            if (!d.ok()) return Parse_Error::Truncated;
            v += (f & same_bit) ? d.value : -std::int32_t(d.value);
        } else if (!(f & same_bit)) {
            auto d = read_i16(r);
            if (!d.ok()) return Parse_Error::Truncated;
            v += d.value;
        }
        (y_axis ? pts[i].y : pts[i].x) = v;
    }
    return Parse_Error::None;
}

Result<float> read_f2dot14(Reader& r) {
    // 0x4000 reads as 1.0 and 0xC000 as -1.0.
    auto v = read_i16(r);
    return {v.value / 16384.0f, v.error};
}

}  // namespace

Result<Loca> parse_loca(Bytes table, Index_To_Loc_Format format, std::uint16_t num_glyphs) {
    std::size_t n = std::size_t(num_glyphs) + 1;
    bool long_format = format == Index_To_Loc_Format::Long;
    // This covers all n entries, so the loop below can read through the raw pointer without
    // further checks.
    if (table.size() < n * (long_format ? 4 : 2)) return {{}, Parse_Error::Truncated};
    Loca loca;
    try {
        loca.offsets.resize(n);
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    const std::uint8_t* p = table.data();
    for (std::size_t i = 0; i < n; ++i) {
        // Short entries hold half the byte offset: 0x0010 means byte 32.
        loca.offsets[i] = long_format ? be_u32(p + 4 * i) : std::uint32_t(be_u16(p + 2 * i)) * 2;
    }
    return {std::move(loca), Parse_Error::None};
}

void loca_destroy(Loca& loca) {
    // Assigning a fresh Loca gives up the vector's storage, which clear() would keep.
    loca = Loca{};
}

namespace {

Parse_Error read_glyph(const Glyf& glyf, const Loca& loca, std::uint16_t glyph, Outline& out, int depth,
                       std::int32_t& components_left, const Glyph_Vars* vars) {
    if (depth >= max_component_depth) return Parse_Error::Truncated;
    // Both offsets[glyph] and the entry after it are needed, so the last entry is not a glyph
    // itself. The sum is widened first, so glyph 65535 cannot wrap to 0.
    if (std::size_t(glyph) + 1 >= loca.offsets.size()) return Parse_Error::Bad_Glyph;
    std::uint32_t start = loca.offsets[glyph], end = loca.offsets[glyph + 1];
    if (end < start) return Parse_Error::Bad_Glyph;
    // An empty glyph, such as a space, succeeds without points and leaves the outline's box as it
    // was.
    if (end == start) return Parse_Error::None;
    if (end > glyf.data.size()) return Parse_Error::Truncated;
    // The reader sees this glyph's bytes only, so bad lengths inside it cannot run into the next
    // glyph.
    Reader r{glyf.data.subspan(start, end - start), 0};
    auto contours = read_i16(r);
    auto x_min = read_i16(r);
    auto y_min = read_i16(r);
    auto x_max = read_i16(r);
    auto y_max = read_i16(r);
    if (!contours.ok() || !y_max.ok()) return Parse_Error::Truncated;
    // Components must not replace the box of the glyph that was asked for.
    if (depth == 0) {
        out.x_min = x_min.value;
        out.y_min = y_min.value;
        out.x_max = x_max.value;
        out.y_max = y_max.value;
    }
    if (contours.value > 0) {
        const std::size_t first = out.points.size();
        const Parse_Error e = parse_simple_glyph(r, contours.value, out);
        if (e != Parse_Error::None || !vars || !vars->gvar) return e;
        // Runs before any enclosing component's transform, and from `first` on, so points of
        // earlier components stay put.
        return apply_glyph_variations(*vars->gvar, glyph, vars->coords, out, first);
    }
    if (contours.value == -1) return parse_composite_glyph(glyf, loca, r, out, depth, components_left, vars, glyph);
    // Zero contours, or a negative count other than -1, gives no points and no error.
    return Parse_Error::None;
}

}  // namespace

Parse_Error glyf_outline_impl(const Glyf& glyf, const Loca& loca, std::uint16_t glyph, Outline& out, int depth,
                              const Glyph_Vars* vars) {
    std::int32_t components_left = composite_component_limit;
    return read_glyph(glyf, loca, glyph, out, depth, components_left, vars);
}

Parse_Error parse_simple_glyph(Reader& r, int n, Outline& out) {
    const std::size_t base = out.points.size();
    // Starting at -1 lets the first contour end at point 0. Ends are stored shifted by the points
    // already present: with base 10, ends 3 and 7 become 13 and 17, and count is 8.
    std::int64_t last = -1;
    try {
        out.contour_ends.reserve(out.contour_ends.size() + std::size_t(n));
        for (int i = 0; i < n; ++i) {
            auto e = read_u16(r);
            if (!e.ok()) return Parse_Error::Truncated;
            // Ends must rise strictly, and the outline's points must stay countable in u16.
            if (e.value <= last || base + e.value >= max_outline_points) return Parse_Error::Truncated;
            last = e.value;
            out.contour_ends.push_back(std::uint16_t(base + e.value));
        }
        const std::size_t count = std::size_t(last) + 1;
        auto instruction_length = read_u16(r);
        // The instructions are skipped, but their length must be checked before the position moves
        // past them.
        if (!instruction_length.ok() || !in_range(r.data, std::uint64_t(r.pos), instruction_length.value)) {
            return Parse_Error::Truncated;
        }
        r.pos += instruction_length.value;
        std::vector<std::uint8_t> flags;
        flags.reserve(count);
        while (flags.size() < count) {
            auto f = read_u8(r);
            if (!f.ok()) return Parse_Error::Truncated;
            flags.push_back(f.value);
            // The repeat byte counts extra copies: flag 0x09 followed by 3 makes four flags. A run
            // passing the point count is refused.
            if (f.value & repeat_flag) {
                auto repeats = read_u8(r);
                if (!repeats.ok() || flags.size() + repeats.value > count) return Parse_Error::Truncated;
                flags.insert(flags.end(), repeats.value, f.value);
            }
        }
        out.points.resize(base + count);
        Outline_Point* pts = out.points.data() + base;
        for (std::size_t i = 0; i < count; ++i) pts[i].on_curve = flags[i] & on_curve_point;
        // All x values are stored before the first y, so the x pass must finish to leave the
        // reader at the y data.
        if (Parse_Error e = read_coordinates(r, flags, pts, false); e != Parse_Error::None) return e;
        return read_coordinates(r, flags, pts, true);
    } catch (const std::bad_alloc&) {
        return Parse_Error::Out_Of_Memory;
    }
}

namespace {

struct Component {
    std::uint16_t flags = 0, glyph = 0;
    std::int32_t dx = 0, dy = 0;
    bool transformed = false;
    float xx = 1, xy = 0, yx = 0, yy = 1;  // x' = xx·x + yx·y, y' = xy·x + yy·y
};

Parse_Error read_component(Reader& r, Component& c) {
    auto flags = read_u16(r);
    auto glyph = read_u16(r);
    if (!flags.ok() || !glyph.ok()) return Parse_Error::Truncated;
    c.flags = flags.value;
    c.glyph = glyph.value;
    // Without this flag the arguments are point numbers to align, not offsets.
    if (!(c.flags & args_are_xy_values)) return Parse_Error::Unsupported;
    if (c.flags & arg_1_and_2_are_words) {
        auto a = read_i16(r);
        auto b = read_i16(r);
        if (!b.ok()) return Parse_Error::Truncated;
        c.dx = a.value, c.dy = b.value;
    } else {
        auto a = read_u8(r);
        auto b = read_u8(r);
        if (!b.ok()) return Parse_Error::Truncated;
        // Byte arguments are signed: 0xFE is -2.
        c.dx = std::int8_t(a.value), c.dy = std::int8_t(b.value);
    }
    c.transformed = true;
    if (c.flags & we_have_a_scale) {
        auto s = read_f2dot14(r);
        if (!s.ok()) return Parse_Error::Truncated;
        c.xx = c.yy = s.value;
    } else if (c.flags & we_have_an_x_and_y_scale) {
        auto sx = read_f2dot14(r);
        auto sy = read_f2dot14(r);
        if (!sy.ok()) return Parse_Error::Truncated;
        c.xx = sx.value, c.yy = sy.value;
    } else if (c.flags & we_have_a_two_by_two) {
        auto a = read_f2dot14(r);
        auto b = read_f2dot14(r);
        auto cc = read_f2dot14(r);
        auto d = read_f2dot14(r);
        if (!d.ok()) return Parse_Error::Truncated;
        // The second value carries x into y' and the third carries y into x'; swapping them would
        // turn a rotation the other way.
        c.xx = a.value, c.xy = b.value, c.yx = cc.value, c.yy = d.value;
    } else {
        c.transformed = false;
    }
    return Parse_Error::None;
}

}  // namespace

Parse_Error parse_composite_glyph(const Glyf& glyf, const Loca& loca, Reader& r, Outline& out, int depth,
                                  std::int32_t& components_left, const Glyph_Vars* vars, std::uint16_t glyph) {
    // All component records first: a composite's variation deltas, one per component, move the
    // component offsets before anything is loaded.
    std::vector<Component> parts;
    try {
        for (;;) {
            // Counted before reading, over the whole tree: the 4096th component passes and the
            // 4097th fails. Nested composites draw on the same counter.
            if (--components_left < 0) return Parse_Error::Truncated;
            Component c;
            if (Parse_Error e = read_component(r, c); e != Parse_Error::None) return e;
            parts.push_back(c);
            if (!(c.flags & more_components)) break;
        }
    } catch (const std::bad_alloc&) {
        return Parse_Error::Out_Of_Memory;
    }
    if (vars && vars->gvar) {
        // gvar numbers a composite's points as one per component plus four phantom points; the
        // phantom deltas are not used here.
        auto d = glyph_deltas(*vars->gvar, glyph, vars->coords, parts.size() + 4, {}, {});
        if (!d.ok()) return d.error;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            parts[k].dx = add_sat_i32(parts[k].dx, round_i32(d.value.dx[k]));
            parts[k].dy = add_sat_i32(parts[k].dy, round_i32(d.value.dy[k]));
        }
    }
    for (const Component& c : parts) {
        const std::size_t first = out.points.size();
        // Nested components arrive already flattened and placed, so transforms apply from the
        // innermost level outward.
        if (Parse_Error e = read_glyph(glyf, loca, c.glyph, out, depth + 1, components_left, vars);
            e != Parse_Error::None) {
            return e;
        }
        for (std::size_t i = first; i < out.points.size(); ++i) {
            Outline_Point& p = out.points[i];
            // Both results come from the old x and y, so neither may be written back early. The
            // offset is added after the matrix and is not scaled: x 7 at scale 0.5 with dx 10
            // truncates to 3, then gives 13. Untransformed components skip the float step and stay
            // exact.
            std::int32_t x = p.x, y = p.y;
            if (c.transformed) {
                x = trunc_i32(c.xx * float(p.x) + c.yx * float(p.y));
                y = trunc_i32(c.xy * float(p.x) + c.yy * float(p.y));
            }
            p.x = add_sat_i32(x, c.dx);
            p.y = add_sat_i32(y, c.dy);
        }
    }
    return Parse_Error::None;
}

}  // namespace parse
