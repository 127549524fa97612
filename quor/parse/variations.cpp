// Sections: table readers; tuple weights and packed data; glyph deltas; HVAR.
#include "variations.h"

#include <cmath>
#include <new>

#include "convert.h"

namespace parse {

// ---- Table readers -----------------------------------------------------------------------------

namespace {

// Signed 16.16 fixed point: the unsigned read is reinterpreted as int32 so that negative axis
// limits survive. 0x00018000 is 98304, and 98304 / 65536 gives 1.5.
float fixed16(Bytes t, std::uint64_t at) {
    return float(std::int32_t(u32_at(t, at))) / 65536.0f;
}
// Signed 2.14 fixed point, so the range is -2 up to just under 2. 0x4000 gives 1.0 and 0xE000
// gives -0.5.
float f2dot14(Bytes t, std::uint64_t at) {
    return i16_at(t, at) / 16384.0f;
}

}  // namespace

// The record size read from the header is the stride between axes. It may exceed the 20 bytes read
// from each record, and the surplus is stepped over. With axes_off 16 and size 24, axis 2 starts
// at 16 + 2 * 24 = 64. A count of zero gives an empty list and no error.
Result<Fvar> parse_fvar(Bytes t) {
    if (t.size() < 16) return {{}, Parse_Error::Truncated};
    if (u32_at(t, 0) != 0x00010000) return {{}, Parse_Error::Unsupported};
    const std::uint16_t axes_off = u16_at(t, 4), count = u16_at(t, 8), size = u16_at(t, 10);
    if (size < 20) return {{}, Parse_Error::Truncated};
    Fvar f;
    try {
        f.axes.reserve(count);
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t a = axes_off + std::uint64_t(i) * size;
        if (!in_range(t, a, 20)) return {{}, Parse_Error::Truncated};
        f.axes.push_back({u32_at(t, a), fixed16(t, a + 4), fixed16(t, a + 8), fixed16(t, a + 12), u16_at(t, a + 16),
                          u16_at(t, a + 18)});
    }
    return {std::move(f), Parse_Error::None};
}

// Segment maps vary in length, so each one can be located only after the one before it has been
// measured. A map is a u16 pair count followed by 4 bytes per pair: with 3 pairs it takes 14
// bytes, and a first map at 8 puts the second at 22.
Result<Avar> parse_avar(Bytes t) {
    if (t.size() < 8) return {{}, Parse_Error::Truncated};
    if (u32_at(t, 0) != 0x00010000) return {{}, Parse_Error::Unsupported};
    const std::uint16_t count = u16_at(t, 6);
    Avar a;
    std::uint64_t at = 8;
    try {
        a.segment_maps.resize(count);
        for (auto& map : a.segment_maps) {
            if (!in_range(t, at, 2)) return {{}, Parse_Error::Truncated};
            const std::uint16_t n = u16_at(t, at);
            // Checked for the whole map at once, before reserving, so a large count in a short
            // table fails without allocating for it and the pair loop needs no checks of its own.
            if (!in_range(t, at + 2, 4ull * n)) return {{}, Parse_Error::Truncated};
            map.reserve(n);
            for (unsigned k = 0; k < n; ++k) map.push_back({f2dot14(t, at + 2 + 4 * k), f2dot14(t, at + 4 + 4 * k)});
            at += 2 + 4ull * n;
        }
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    return {std::move(a), Parse_Error::None};
}

// Reads the header and the per-glyph offsets; the tuple data itself stays in g.data and is decoded
// by glyph_deltas on request. The offsets are stored as found, without checking their order or
// that they lie within the table, so a reader must do that for the glyph it wants.
Result<Gvar> parse_gvar(Bytes t) {
    if (t.size() < 20) return {{}, Parse_Error::Truncated};
    if (u32_at(t, 0) != 0x00010000) return {{}, Parse_Error::Unsupported};
    Gvar g;
    g.data = t;
    g.axis_count = u16_at(t, 4);
    g.shared_tuple_count = u16_at(t, 6);
    g.shared_tuples_off = u32_at(t, 8);
    // One more offset than there are glyphs: glyph i's data runs from offset i to offset i + 1, so
    // the last glyph needs a closing entry.
    const std::uint32_t n = std::uint32_t(u16_at(t, 12)) + 1;  // in 32 bits: 65,535 glyphs have offsets
    const bool long_offsets = u16_at(t, 14) & 1;
    g.glyph_data_off = u32_at(t, 16);
    if (!in_range(t, 20, std::uint64_t(n) * (long_offsets ? 4 : 2))) return {{}, Parse_Error::Truncated};
    try {
        g.glyph_offsets.resize(n);
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // Short offsets are stored halved. Doubling them here leaves glyph_offsets in bytes for
        // both forms: a stored 0x0010 becomes 32. The widening to 32 bits comes first, so 0xFFFF
        // becomes 131070 and does not wrap.
        g.glyph_offsets[i] = long_offsets ? u32_at(t, 20 + 4ull * i) : std::uint32_t(u16_at(t, 20 + 2ull * i)) * 2;
    }
    return {std::move(g), Parse_Error::None};
}

Result<Hvar> parse_hvar(Bytes t) {
    if (t.size() < 20) return {{}, Parse_Error::Truncated};
    if (u32_at(t, 0) != 0x00010000) return {{}, Parse_Error::Unsupported};
    return {{t, u32_at(t, 4), u32_at(t, 8)}, Parse_Error::None};
}

// The value records start right after the 12-byte header, hence the fixed offset. Their size and
// count are passed on unchecked.
Result<Mvar> parse_mvar(Bytes t) {
    if (t.size() < 12) return {{}, Parse_Error::Truncated};
    if (u32_at(t, 0) != 0x00010000) return {{}, Parse_Error::Unsupported};
    return {{t, u16_at(t, 6), u16_at(t, 8), 12, std::uint32_t(u16_at(t, 10))}, Parse_Error::None};
}

void fvar_destroy(Fvar& f) {
    f = Fvar{};
}
void avar_destroy(Avar& a) {
    a = Avar{};
}
void gvar_destroy(Gvar& g) {
    g = Gvar{};
}

// ---- Tuple weights and packed data -------------------------------------------------------------

float compute_tuple_weight(std::span<const float> peak, std::span<const float> start, std::span<const float> end,
                           std::span<const float> coords, bool intermediate) {
    // The weight is a product over the axes, starting from 1, so an axis whose peak is 0 leaves it
    // unchanged. A coordinate at 0 or on the other side of 0 from the peak cancels the whole
    // tuple.
    float w = 1;
    for (std::size_t a = 0; a < peak.size() && a < coords.size(); ++a) {
        const float p = peak[a], c = coords[a];
        if (p == 0) continue;
        if (c == 0 || (c < 0) != (p < 0)) return 0;
        if (intermediate && a < start.size() && a < end.size()) {
            const float s = start[a], e = end[a];
            if (c <= s || c >= e) return 0;
            if (c == p) continue;
            // Linear rise from start to peak, then linear fall from peak to end. With start 0,
            // peak 0.5 and end 1, a coordinate of 0.75 gives (1 - 0.75) / (1 - 0.5) = 0.5.
            w *= c < p ? (c - s) / (p - s) : (e - c) / (e - p);
        } else {
            // Without an explicit range the tuple acts from 0 to its peak and stops beyond it. For
            // peak 1 a coordinate of 0.5 gives 0.5; for peak 0.5 a coordinate of 0.75 gives 0.
            if (std::fabs(c) > std::fabs(p)) return 0;
            if (c == p) continue;
            w *= c / p;
        }
    }
    return w;
}

// Point numbers are stored as running differences in runs. The bytes 03 02 05 01 04 mean three
// points in one run of three byte-sized steps: 5, 6 and 10, with used = 5. The caller continues
// reading at used, so it must count exactly the bytes consumed. Running out of input returns ok =
// false.
Packed_Points decode_packed_points(Bytes b) {
    Packed_Points r;
    if (b.empty()) return r;
    std::size_t i = 0;
    std::size_t count = b[i++];
    // A zero count is the code for "all points", which is why an empty list with ok set is a valid
    // result and differs from a failure.
    if (count == 0) {
        r.used = 1;
        r.ok = true;
        return r;
    }
    if (count & 0x80) {
        if (i >= b.size()) return r;
        // Counts of 128 and above take two bytes, the top bit of the first marking the form: 0x81
        // 0x05 is 1 * 256 + 5 = 261.
        count = (count & 0x7F) << 8 | b[i++];
    }
    std::uint16_t total = 0;
    while (r.points.size() < count) {
        if (i >= b.size()) return {};
        const std::uint8_t control = b[i++];
        const bool words = control & 0x80;
        const unsigned run = (control & 0x7F) + 1u;
        // The second condition cuts a run that is longer than the announced count, so the list
        // never exceeds count.
        for (unsigned k = 0; k < run && r.points.size() < count; ++k) {
            if (i + (words ? 2 : 1) > b.size()) return {};
            total = std::uint16_t(total + (words ? be_u16(b.data() + i) : b[i]));
            i += words ? 2 : 1;
            r.points.push_back(total);
        }
    }
    r.used = i;
    r.ok = true;
    return r;
}

// Expands runs until n deltas are out. The control byte's low six bits hold the run length less
// one: 0x81 is two zeros with no data bytes, 0x41 two 16-bit values, 0x01 two signed bytes. An n
// of zero succeeds with nothing used.
Packed_Deltas decode_packed_deltas(Bytes b, std::size_t n) {
    Packed_Deltas r;
    std::size_t i = 0;
    try {
        r.deltas.reserve(n);
    } catch (const std::bad_alloc&) {
        return {};
    }
    while (r.deltas.size() < n) {
        if (i >= b.size()) return {};
        const std::uint8_t control = b[i++];
        const unsigned kind = control >> 6, run = (control & 0x3F) + 1u;
        // Both top bits set is not a form this decoder knows. Its data length is therefore unknown
        // as well, so the rest of the stream could not be located.
        if (kind == 3) return {};
        for (unsigned k = 0; k < run && r.deltas.size() < n; ++k) {
            if (kind == 2) {
                r.deltas.push_back(0);
            } else if (kind == 1) {
                if (i + 2 > b.size()) return {};
                r.deltas.push_back(be_i16(b.data() + i));
                i += 2;
            } else {
                if (i >= b.size()) return {};
                r.deltas.push_back(std::int8_t(b[i++]));
            }
        }
    }
    r.used = i;
    r.ok = true;
    return r;
}

// ---- Glyph deltas ------------------------------------------------------------------------------

namespace {

// Interpolates the deltas of untouched points of one contour [first, last] from its touched ones,
// axis by axis, as gvar defines.
void interpolate_contour(std::span<const Outline_Point> orig, std::vector<float>& d, const std::vector<bool>& touched,
                         std::size_t first, std::size_t last, bool y_axis) {
    // Touched flags are read but not changed here, so the x pass and the y pass can share one set.
    // Contour coordinates come from the unvaried outline, not from points already moved.
    auto coord = [&](std::size_t k) { return float(y_axis ? orig[k].y : orig[k].x); };
    std::size_t touched_count = 0, first_touched = 0;
    for (std::size_t k = first; k <= last; ++k) {
        if (touched[k] && touched_count++ == 0) first_touched = k;
    }
    // With nothing touched the deltas stay at zero, and with everything touched there is no gap to
    // fill.
    if (touched_count == 0 || touched_count == last - first + 1) return;
    const std::size_t len = last - first + 1;
    // A single touched point has no partner to interpolate towards, so the whole contour shifts
    // with it.
    if (touched_count == 1) {
        for (std::size_t k = first; k <= last; ++k)
            if (!touched[k]) d[k] = d[first_touched];
        return;
    }
    // Walk the contour from the first touched point; between two touched points interpolate.
    std::size_t prev = first_touched;
    // Runs up to and including len, so the walk ends on the first touched point again and closes
    // the gap across the contour's seam. With points 0 to 4 and 1 and 3 touched, k goes 2, 3, 4,
    // 0, 1: the pair (1, 3) fills 2 and the pair (3, 1) fills 4 and 0.
    for (std::size_t step = 1; step <= len; ++step) {
        const std::size_t k = first + (first_touched - first + step) % len;
        if (!touched[k]) continue;
        // Points strictly between prev and k (cyclically) are untouched.
        const float c1 = coord(prev), c2 = coord(k), d1 = d[prev], d2 = d[k];
        for (std::size_t j = first + (prev - first + 1) % len; j != k; j = first + (j - first + 1) % len) {
            const float c = coord(j);
            float v;
            // Equal reference coordinates leave no slope and would divide by zero below. The
            // points take the common delta if both references agree, otherwise none.
            if (c1 == c2) {
                v = d1 == d2 ? d1 : 0;
            } else {
                // The pair is ordered by coordinate, not by place in the contour, with each delta
                // following its own point. A point outside the range takes the delta of the nearer
                // end. For coordinates 0 and 100 with deltas 10 and 30, a point at 25 gets 10 + 25
                // * 20 / 100 = 15, and one at 120 gets 30.
                const float lo_c = c1 < c2 ? c1 : c2, hi_c = c1 < c2 ? c2 : c1;
                const float lo_d = c1 < c2 ? d1 : d2, hi_d = c1 < c2 ? d2 : d1;
                if (c <= lo_c) {
                    v = lo_d;
                } else if (c >= hi_c) {
                    v = hi_d;
                } else {
                    v = lo_d + (c - lo_c) * (hi_d - lo_d) / (hi_c - lo_c);
                }
            }
            d[j] = v;
        }
        prev = k;
    }
}

}  // namespace

// Two cursors advance together: h over the tuple headers, which start 4 bytes into the glyph's
// data, and at over the serialized block that holds the point numbers and deltas. Each tuple is
// decoded into scratch arrays, filled in by interpolation if needed, then scaled by its weight and
// added to the result. Structural errors fail the whole glyph, with no partial sum returned.
Result<Glyph_Deltas> glyph_deltas(const Gvar& g, std::uint16_t glyph, std::span<const float> coords,
                                  std::size_t point_count, std::span<const Outline_Point> original,
                                  std::span<const std::uint16_t> contour_ends) {
    Glyph_Deltas out;
    out.dx.assign(point_count, 0);
    out.dy.assign(point_count, 0);
    // A glyph outside the offset list has no variation data, which is a valid state: the caller
    // gets zero deltas of the requested length.
    if (std::size_t(glyph) + 1 >= g.glyph_offsets.size()) return {std::move(out), Parse_Error::None};
    if (coords.size() != g.axis_count) return {{}, Parse_Error::Truncated};
    const Bytes t = g.data;
    const std::uint64_t start = std::uint64_t(g.glyph_data_off) + g.glyph_offsets[glyph];
    const std::uint64_t end = std::uint64_t(g.glyph_data_off) + g.glyph_offsets[glyph + 1];
    // Equal offsets mark a glyph without data. Offsets in reverse order are treated alike, which
    // also keeps end - start below from wrapping.
    if (end <= start) return {std::move(out), Parse_Error::None};
    if (end > t.size() || end - start < 4) return {{}, Parse_Error::Truncated};
    const Bytes data = t.subspan(std::size_t(start), std::size_t(end - start));
    const std::uint16_t header = u16_at(data, 0), data_off = u16_at(data, 2);
    // The low 12 bits are the tuple count; the top bit says that a point list shared by the tuples
    // opens the serialized block.
    const unsigned tuples = header & 0x0FFF;
    if (data_off > data.size()) return {{}, Parse_Error::Truncated};
    const Bytes serialized = data.subspan(data_off);
    std::size_t at = 0;
    Packed_Points shared;
    if (header & 0x8000) {
        shared = decode_packed_points(serialized);
        if (!shared.ok) return {{}, Parse_Error::Truncated};
        at = shared.used;
    }
    const unsigned axes = g.axis_count;
    std::vector<float> peak(axes), lo(axes), hi(axes), tx, ty;
    std::vector<bool> touched;
    std::uint64_t h = 4;
    for (unsigned k = 0; k < tuples; ++k) {
        if (!in_range(data, h, 4)) return {{}, Parse_Error::Truncated};
        const std::uint16_t size = u16_at(data, h), index = u16_at(data, h + 2);
        h += 4;
        // The peak either follows the header inside the glyph's data, moving h along, or is looked
        // up in the table-wide shared list, which leaves h alone.
        if (index & 0x8000) {
            if (!in_range(data, h, 2ull * axes)) return {{}, Parse_Error::Truncated};
            for (unsigned a = 0; a < axes; ++a) peak[a] = f2dot14(data, h + 2 * a);
            h += 2ull * axes;
        } else {
            const unsigned shared_index = index & 0x0FFF;
            const std::uint64_t p = std::uint64_t(g.shared_tuples_off) + 2ull * axes * shared_index;
            if (shared_index >= g.shared_tuple_count || !in_range(t, p, 2ull * axes))
                return {{}, Parse_Error::Truncated};
            for (unsigned a = 0; a < axes; ++a) peak[a] = f2dot14(t, p + 2 * a);
        }
        const bool intermediate = index & 0x4000;
        if (intermediate) {
            if (!in_range(data, h, 4ull * axes)) return {{}, Parse_Error::Truncated};
            for (unsigned a = 0; a < axes; ++a)
                lo[a] = f2dot14(data, h + 2 * a), hi[a] = f2dot14(data, h + 2 * (axes + a));
            h += 4ull * axes;
        }
        const float w = compute_tuple_weight(peak, lo, hi, coords, intermediate);
        if (at + size > serialized.size()) return {{}, Parse_Error::Truncated};
        const Bytes tuple = serialized.subspan(at, size);
        // Moves on by the declared size, not by the bytes decoded, so the next tuple starts in the
        // right place even if this one has unused bytes at its end.
        at += size;
        Packed_Points own;
        std::size_t used = 0;
        const Packed_Points* points = &shared;
        if (index & 0x2000) {
            own = decode_packed_points(tuple);
            if (!own.ok) return {{}, Parse_Error::Truncated};
            used = own.used;
            points = &own;
        } else if (!(header & 0x8000)) {
            points = &shared;  // no shared numbers either: all points (shared stays empty)
            shared.ok = true;
        }
        const bool all = points->points.empty();
        const std::size_t n = all ? point_count : points->points.size();
        const Packed_Deltas xs = decode_packed_deltas(tuple.subspan(used), n);
        if (!xs.ok) return {{}, Parse_Error::Truncated};
        const Packed_Deltas ys = decode_packed_deltas(tuple.subspan(used + xs.used), n);
        if (!ys.ok) return {{}, Parse_Error::Truncated};
        // Tested after decoding, so damaged data is reported at every position in the design
        // space, not just where the tuple has an effect.
        if (w == 0) continue;
        tx.assign(point_count, 0);
        ty.assign(point_count, 0);
        touched.assign(point_count, all);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t p = all ? i : points->points[i];
            // A point number out of range is dropped, but its index i still counts, so the deltas
            // after it stay paired with their own points.
            if (p >= point_count) continue;
            tx[p] = xs.deltas[i];
            ty[p] = ys.deltas[i];
            touched[p] = true;
        }
        // Untouched points of a simple glyph follow their touched neighbours.
        if (!all && !contour_ends.empty() && original.size() + 4 >= point_count) {
            std::size_t first = 0;
            for (std::uint16_t e : contour_ends) {
                // Contour ends must rise and stay inside the outline; at the first that does not,
                // the remaining contours keep just their explicit deltas. The phantom points lie
                // after the last contour and are not interpolated.
                if (e >= original.size() || e < first) break;
                interpolate_contour(original, tx, touched, first, e, false);
                interpolate_contour(original, ty, touched, first, e, true);
                first = std::size_t(e) + 1;
            }
        }
        // Summed unrounded: one truncation per point at the end, not one per tuple, keeps many
        // small tuples from drifting by a unit each.
        for (std::size_t p = 0; p < point_count; ++p) {
            out.dx[p] += tx[p] * w;
            out.dy[p] += ty[p] * w;
        }
    }
    return {std::move(out), Parse_Error::None};
}

// Takes the points from `first` on as the unvaried originals, so it must run once per glyph: a
// second call would add the deltas again to points already moved. All deltas are computed before
// the first point is written, so on an error the outline is unchanged.
Parse_Error apply_glyph_variations(const Gvar& g, std::uint16_t glyph, std::span<const float> coords, Outline& out,
                                   std::size_t first) {
    if (first > out.points.size()) return Parse_Error::Truncated;
    const std::span<const Outline_Point> pts(out.points.data() + first, out.points.size() - first);
    std::vector<std::uint16_t> ends;
    for (std::uint16_t e : out.contour_ends)
        if (e >= first) ends.push_back(std::uint16_t(e - first));
    // The 4 extra points are the phantom points, which the data may address. Their deltas are
    // computed but not used here.
    auto d = glyph_deltas(g, glyph, coords, pts.size() + 4, pts, ends);
    if (!d.ok()) return d.error;
    for (std::size_t k = 0; k < pts.size(); ++k) {
        Outline_Point& p = out.points[first + k];
        p.x = add_sat_i32(p.x, round_i32(d.value.dx[k]));
        p.y = add_sat_i32(p.y, round_i32(d.value.dy[k]));
    }
    return Parse_Error::None;
}

// ---- HVAR --------------------------------------------------------------------------------------

std::int32_t hvar_advance_delta(const Hvar& h, std::uint16_t glyph, std::span<const float> coords) {
    // First finds which delta row belongs to the glyph, then sums that row's deltas, each scaled
    // by how far the coordinates reach into its region. Missing or malformed data gives 0, so the
    // caller cannot tell it from a true zero change. Without a mapping the glyph number itself is
    // the row in the first data block.
    const Bytes t = h.data;
    std::uint32_t outer = 0, inner = glyph;
    if (h.advance_mapping_off != 0) {
        // DeltaSetIndexMap: format 0 has a u16 mapCount, format 1 a u32.
        const std::uint64_t m = h.advance_mapping_off;
        if (!in_range(t, m, 2)) return 0;
        const std::uint8_t format = t[m], entry_format = t[m + 1];
        const bool wide = format == 1;
        if (format > 1 || !in_range(t, m, wide ? 6 : 4)) return 0;
        const std::uint32_t count = wide ? u32_at(t, m + 2) : u16_at(t, m + 2);
        if (count == 0) return 0;
        const unsigned size = ((entry_format >> 4) & 3) + 1u, inner_bits = (entry_format & 0x0F) + 1u;
        // Glyphs past the end of the map share its last entry, so a font can leave out a repeated
        // tail. With count 3, glyph 7 reads entry 2.
        const std::uint64_t at = m + (wide ? 6 : 4) + std::uint64_t(size) * (glyph < count ? glyph : count - 1);
        if (!in_range(t, at, size)) return 0;
        std::uint32_t entry = 0;
        for (unsigned b = 0; b < size; ++b) entry = entry << 8 | t[at + b];
        // An entry packs two indices, the row in its low bits and the data block above. Entry
        // format 0x13 means 2-byte entries with 4 row bits, so 0x0025 is row 5 of block 2.
        inner = entry & ((1u << inner_bits) - 1);
        outer = entry >> inner_bits;
    }
    const std::uint64_t s = h.ivs_off;
    if (s == 0 || !in_range(t, s, 8) || u16_at(t, s) != 1) return 0;
    const std::uint64_t regions = s + u32_at(t, s + 2);
    const std::uint16_t data_count = u16_at(t, s + 6);
    if (outer >= data_count || !in_range(t, s + 8 + 4ull * outer, 4)) return 0;
    const std::uint64_t ivd = s + u32_at(t, s + 8 + 4ull * outer);
    if (!in_range(t, ivd, 6)) return 0;
    const std::uint16_t items = u16_at(t, ivd), words = u16_at(t, ivd + 2), region_count = u16_at(t, ivd + 4);
    if (!in_range(t, ivd + 6, 2ull * region_count) || inner >= items || words > region_count) return 0;
    // A row stores its 16-bit deltas first, then one byte for each remaining region. With 3
    // regions and 1 word a row takes 2 + 2 = 4 bytes.
    const std::uint64_t row_size = 2ull * words + (region_count - words);
    const std::uint64_t row = ivd + 6 + 2ull * region_count + row_size * inner;
    if (!in_range(t, row, row_size) || !in_range(t, regions, 4)) return 0;
    const std::uint16_t axis_count = u16_at(t, regions), list_count = u16_at(t, regions + 2);
    if (axis_count != coords.size()) return 0;
    // Summed unrounded and rounded once: truncating each region's share drifts by a unit per region.
    float total = 0;
    for (unsigned j = 0; j < region_count; ++j) {
        const std::uint16_t ri = u16_at(t, ivd + 6 + 2 * j);
        if (ri >= list_count) continue;
        const std::uint64_t rec = regions + 4 + std::uint64_t(ri) * axis_count * 6;
        if (!in_range(t, rec, 6ull * axis_count)) continue;
        float scalar = 1;
        for (unsigned a = 0; a < axis_count && scalar != 0; ++a) {
            const float st = f2dot14(t, rec + 6 * a), pk = f2dot14(t, rec + 6 * a + 2),
                        en = f2dot14(t, rec + 6 * a + 4);
            const float x = coords[a];
            // The peak test must precede the range test: a region whose peak equals its end, such
            // as 0, 1, 1, has full effect at x = 1, where x >= en would cancel it.
            if (pk == 0 || pk == x) continue;
            if (x <= st || x >= en) {
                scalar = 0;
            } else {
                // Here st < x < en and x differs from pk, so the divisor on either branch is above
                // zero.
                scalar *= pk > x ? (x - st) / (pk - st) : (en - x) / (en - pk);
            }
        }
        if (scalar == 0) continue;
        const std::int32_t delta =
            j < words ? i16_at(t, row + 2 * j) : std::int8_t(t[row + 2ull * words + (j - words)]);
        total += float(delta) * scalar;
    }
    return round_i32(total);
}

}  // namespace parse
