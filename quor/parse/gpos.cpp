// Sections: value records and anchors; pair adjustment; mark attachment; feature application.
#include "gpos.h"

#include <bit>

#include "gsub.h"

namespace parse {

// ---- Value records and anchors -----------------------------------------------------------------

Glyph_Adjust read_value_record(Bytes t, std::uint64_t off, std::uint16_t format) {
    // Only fields whose format bit is set are stored, packed in bit order. Format 0x0005 has
    // x_placement at off and x_advance at off + 2; fields without a bit stay at their defaults. A
    // field outside the table is left out.
    Glyph_Adjust a;
    std::int16_t* fields[4] = {&a.x_placement, &a.y_placement, &a.x_advance, &a.y_advance};
    for (int bit = 0; bit < 4; ++bit) {
        if (!(format & (1u << bit))) continue;
        if (!in_range(t, off, 2)) continue;
        *fields[bit] = i16_at(t, off);
        off += 2;
    }
    return a;  // the device offsets that may follow are never read
}

Anchor read_anchor(Bytes t, std::uint64_t off) {
    // The format word at the start is not looked at, as every anchor format has x and y at the
    // same place. Callers must test ok before using the coordinates.
    if (!in_range(t, off, 6)) return {};
    return {i16_at(t, off + 2), i16_at(t, off + 4), true};
}

namespace {

unsigned value_size(std::uint16_t format) {
    // Every set bit takes two bytes, device offsets included, though those are never read. Format
    // 0x0014 is 4 bytes: an advance and a device offset to step over.
    return 2u * unsigned(std::popcount(format));
}

// Wraps modulo 65,536 instead of overflowing: 32767 + 1 gives -32768.
std::int16_t add_wrap(std::int16_t a, std::int16_t b) {
    return std::int16_t(std::uint16_t(a + b));
}

void add(Glyph_Adjust& to, const Glyph_Adjust& v) {
    to.x_placement = add_wrap(to.x_placement, v.x_placement);
    to.y_placement = add_wrap(to.y_placement, v.y_placement);
    to.x_advance = add_wrap(to.x_advance, v.x_advance);
    to.y_advance = add_wrap(to.y_advance, v.y_advance);
}

// Used for mark placements, where sums over a long run can leave the i16 range and wrapping would
// throw the mark to the far side.
std::int16_t clamp16(std::int64_t v) {
    return std::int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

struct Run {
    Bytes t;
    const Gdef* gdef;
    std::span<const Glyph_Info> glyphs;
    std::span<Glyph_Adjust> adjust;
    const Hmtx_Table& hmtx;
    bool rtl;
    // Subtables tried, pair records scanned and glyphs walked over, per feature application.
    mutable std::int64_t work_left;

    std::int64_t pen_advance(std::size_t i) const {
        return std::int64_t(hmtx_metrics(hmtx, glyphs[i].glyph).advance) + adjust[i].x_advance;
    }
    bool classed() const { return gdef && gdef->glyph_class_def; }
};

// The next glyph after i that the flag does not pass over, or n when there is none.
std::size_t next_matchable(const Run& r, std::uint16_t flag, std::uint16_t set, std::size_t i) {
    if (!(flag & k_flags_passing_over)) return i + 1;
    for (++i; i < r.glyphs.size(); ++i) {
        if (!lookup_ignores(r.gdef, flag, set, r.glyphs[i])) break;
        if (--r.work_left < 0) return r.glyphs.size();
    }
    return i;
}

// ---- Pair adjustment ---------------------------------------------------------------------------

// Glyphs consumed: 0 when nothing applied; 2 when the second glyph had a value record of its own,
// so that it is not adjusted again as the first of the next pair.
unsigned apply_pair(const Run& r, std::uint64_t s, std::size_t i, std::size_t j) {
    const Bytes t = r.t;
    if (!in_range(t, s, 8)) return 0;
    const std::uint16_t first = r.glyphs[i].glyph, second = r.glyphs[j].glyph;
    const std::int32_t ci = coverage_index(t, std::uint32_t(s + u16_at(t, s + 2)), first);
    if (ci < 0) return 0;
    const std::uint16_t format = u16_at(t, s), f1 = u16_at(t, s + 4), f2 = u16_at(t, s + 6);
    const unsigned size1 = value_size(f1), size2 = value_size(f2);
    std::uint64_t values = 0;
    if (format == 1) {
        if (std::uint32_t(ci) >= u16_at(t, s + 8) || !in_range(t, s + 10 + 2ull * std::uint32_t(ci), 2)) return 0;
        const std::uint64_t set = s + u16_at(t, s + 10 + 2ull * std::uint32_t(ci));
        if (!in_range(t, set, 2)) return 0;
        // PairValueRecords are sorted by the second glyph, as the format requires: a binary search.
        const std::uint16_t count = u16_at(t, set);
        const unsigned rec = 2 + size1 + size2;
        if (!in_range(t, set + 2, std::uint64_t(rec) * count)) return 0;
        if (--r.work_left < 0) return 0;
        const auto at = find_glyph_record(t, set + 2, count, rec, second);
        if (!at) return 0;
        values = *at + 2;
    } else if (format == 2) {
        if (!in_range(t, s, 16)) return 0;
        const std::int32_t c1 = class_def_lookup(t, std::uint32_t(s + u16_at(t, s + 8)), first);
        const std::int32_t c2 = class_def_lookup(t, std::uint32_t(s + u16_at(t, s + 10)), second);
        const std::uint16_t n1 = u16_at(t, s + 12), n2 = u16_at(t, s + 14);
        if (c1 < 0 || c2 < 0 || c1 >= n1 || c2 >= n2) return 0;
        const std::uint64_t at = s + 16 + (std::uint64_t(c1) * n2 + std::uint64_t(c2)) * (size1 + size2);
        if (!in_range(t, at, size1 + size2)) return 0;
        values = at;
    } else {
        return 0;
    }
    add(r.adjust[i], read_value_record(t, values, f1));
    add(r.adjust[j], read_value_record(t, values + size1, f2));
    return f2 != 0 ? 2 : 1;
}

// ---- Mark attachment ---------------------------------------------------------------------------

// Sets the mark's placement so its anchor lands on the other glyph's anchor, wherever that glyph
// was itself placed.
void attach(const Run& r, std::size_t mark, std::size_t to, const Anchor& to_anchor, const Anchor& mark_anchor) {
    // The distance from the mark's pen position back to the other glyph's. Left to right, the
    // advances from that glyph up to the mark are undone; right to left, those after it up to and
    // including the mark's are added. With a base advance of 600 and anchors at x 300 and 50, left
    // to right gives dx = 300 - 50 - 600 = -350.
    std::int64_t pen = 0;
    if (r.rtl) {
        for (std::size_t k = to + 1; k <= mark; ++k) pen += r.pen_advance(k);
    } else {
        for (std::size_t k = to; k < mark; ++k) pen -= r.pen_advance(k);
    }
    const std::int64_t dx = std::int64_t(to_anchor.x) - mark_anchor.x + pen;
    const std::int64_t dy = std::int64_t(to_anchor.y) - mark_anchor.y;
    // Replaces the mark's earlier placement and builds on the other glyph's, so a mark stacked on
    // a mark needs the lower one placed first.
    r.adjust[mark].x_placement = clamp16(r.adjust[to].x_placement + std::int64_t(clamp16(dx)));
    r.adjust[mark].y_placement = clamp16(r.adjust[to].y_placement + std::int64_t(clamp16(dy)));
}

// The mark record's class and anchor; false when it does not fit or the class is out of range.
bool mark_record(Bytes t, std::uint64_t mark_array, std::int32_t m, std::uint16_t class_count, std::uint16_t& cls,
                 Anchor& anchor) {
    if (!in_range(t, mark_array, 2) || std::uint32_t(m) >= u16_at(t, mark_array)) return false;
    const std::uint64_t rec = mark_array + 2 + 4ull * std::uint32_t(m);
    if (!in_range(t, rec, 4)) return false;
    cls = u16_at(t, rec);
    // The class picks a column in the rows of anchor offsets, so one past class_count would read
    // from another row.
    if (cls >= class_count) return false;
    // The anchor offset counts from the start of the mark array, not from the record.
    anchor = read_anchor(t, mark_array + u16_at(t, rec + 2));
    return anchor.ok;
}

// Mark to base (type 4) and mark to ligature (type 5): walk back over marks to the base. A mark is
// what GDEF classes as one; a font without glyph classes has only the subtable's own marks.
bool apply_mark_to_base(const Run& r, std::uint64_t s, std::size_t i, bool ligature) {
    const Bytes t = r.t;
    if (!in_range(t, s, 12) || u16_at(t, s) != 1) return false;
    const std::uint32_t mark_cov = std::uint32_t(s + u16_at(t, s + 2)), base_cov = std::uint32_t(s + u16_at(t, s + 4));
    const std::int32_t m = coverage_index(t, mark_cov, r.glyphs[i].glyph);
    if (m < 0) return false;
    std::int32_t b = -1;
    std::size_t base = i;
    while (base > 0) {
        if (--r.work_left < 0) return false;
        --base;
        const Glyph_Info& g = r.glyphs[base];
        if (r.classed()) {
            if (g.glyph_class == Glyph_Class::Mark) continue;
            b = coverage_index(t, base_cov, g.glyph);
            break;
        }
        b = coverage_index(t, base_cov, g.glyph);
        if (b >= 0) break;
        if (coverage_index(t, mark_cov, g.glyph) < 0) return false;
    }
    if (b < 0) return false;
    const std::uint16_t class_count = u16_at(t, s + 6);
    std::uint16_t cls;
    Anchor mark_anchor;
    if (!mark_record(t, s + u16_at(t, s + 8), m, class_count, cls, mark_anchor)) return false;
    const std::uint64_t array = s + u16_at(t, s + 10);
    if (!in_range(t, array, 2) || std::uint32_t(b) >= u16_at(t, array)) return false;
    std::uint64_t anchors;  // the row of anchor offsets for this base (or last ligature component)
    std::uint64_t anchor_base;
    if (!ligature) {
        anchors = array + 2 + 2ull * class_count * std::uint32_t(b);
        anchor_base = array;
    } else {
        if (!in_range(t, array + 2 + 2ull * std::uint32_t(b), 2)) return false;
        const std::uint64_t attach_off = array + u16_at(t, array + 2 + 2ull * std::uint32_t(b));
        if (!in_range(t, attach_off, 2)) return false;
        const std::uint16_t components = u16_at(t, attach_off);
        if (components == 0) return false;  // no component to sit on
        anchors = attach_off + 2 + 2ull * class_count * (components - 1u);
        anchor_base = attach_off;
    }
    if (!in_range(t, anchors + 2ull * cls, 2)) return false;
    const std::uint16_t anchor_off = u16_at(t, anchors + 2ull * cls);
    if (anchor_off == 0) return false;
    const Anchor base_anchor = read_anchor(t, anchor_base + anchor_off);
    if (!base_anchor.ok) return false;
    attach(r, i, base, base_anchor, mark_anchor);
    return true;
}

// Mark to mark (type 6): the mark before, passing over only the marks that the flag's attachment
// type or filtering set leaves out; it must be a mark (by GDEF). A font without glyph classes has
// only the glyph right before.
bool apply_mark_to_mark(const Run& r, const Lookup_Info& l, std::uint64_t s, std::size_t i) {
    const Bytes t = r.t;
    if (!in_range(t, s, 12) || u16_at(t, s) != 1) return false;
    std::size_t prev = i - 1;
    if (r.classed()) {
        const std::uint16_t filter_flag = l.lookup_flag & ~(k_ignore_base_glyphs | k_ignore_ligatures | k_ignore_marks);
        while (prev > 0 && lookup_ignores(r.gdef, filter_flag, l.mark_filtering_set, r.glyphs[prev])) {
            if (--r.work_left < 0) return false;
            --prev;
        }
        if (lookup_ignores(r.gdef, filter_flag, l.mark_filtering_set, r.glyphs[prev]) ||
            r.glyphs[prev].glyph_class != Glyph_Class::Mark)
            return false;
    }
    const std::int32_t m1 = coverage_index(t, std::uint32_t(s + u16_at(t, s + 2)), r.glyphs[i].glyph);
    const std::int32_t m2 = coverage_index(t, std::uint32_t(s + u16_at(t, s + 4)), r.glyphs[prev].glyph);
    if (m1 < 0 || m2 < 0) return false;
    const std::uint16_t class_count = u16_at(t, s + 6);
    std::uint16_t cls;
    Anchor mark_anchor;
    if (!mark_record(t, s + u16_at(t, s + 8), m1, class_count, cls, mark_anchor)) return false;
    const std::uint64_t array = s + u16_at(t, s + 10);
    if (!in_range(t, array, 2) || std::uint32_t(m2) >= u16_at(t, array)) return false;
    const std::uint64_t at = array + 2 + 2ull * (std::uint64_t(class_count) * std::uint32_t(m2) + cls);
    if (!in_range(t, at, 2) || u16_at(t, at) == 0) return false;
    const Anchor to_anchor = read_anchor(t, array + u16_at(t, at));
    if (!to_anchor.ok) return false;
    attach(r, i, prev, to_anchor, mark_anchor);
    return true;
}

}  // namespace

// ---- Feature application -----------------------------------------------------------------------

void gpos_apply_lookups(const Gpos& g, const Gdef* gdef, std::span<const Glyph_Info> glyphs,
                        std::span<Glyph_Adjust> adjust, const Hmtx_Table& hmtx,
                        std::span<const Resolved_Lookup> lookups, bool right_to_left) {
    if (glyphs.size() != adjust.size()) return;
    const Run r{g.data, gdef, glyphs, adjust, hmtx, right_to_left, layout_work_budget(glyphs.size())};
    const std::size_t n = glyphs.size();
    for (const Resolved_Lookup& lookup : lookups) {
        if (r.work_left <= 0) break;
        const Lookup_Info& l = lookup.info;
        r.work_left -= 1 + std::int64_t(l.subtables.size());  // reading them was work too
        const std::uint16_t type = l.lookup_type;
        if (type < 2 || type > 6 || type == 3) continue;
        // Where the lookup may start: a glyph its subtables cover that the flag does not pass over.
        auto starts_at = [&](std::size_t i) {
            return lookup.can_start(glyphs[i].glyph) &&
                   !lookup_ignores(gdef, l.lookup_flag, l.mark_filtering_set, glyphs[i]);
        };
        if (type == 2) {
            for (std::size_t i = 0; i + 1 < n && r.work_left > 0;) {
                const std::size_t j = starts_at(i) ? next_matchable(r, l.lookup_flag, l.mark_filtering_set, i) : n;
                unsigned used = 0;
                for (std::size_t k = 0; j < n && k < l.subtables.size(); ++k) {
                    if (--r.work_left < 0) break;
                    if (!lookup.subtable_may_start(k, glyphs[i].glyph)) continue;
                    if ((used = apply_pair(r, l.subtables[k], i, j)) != 0) break;
                }
                // A second value record makes the second glyph part of the pair; else it starts the next.
                i = used == 2 ? j + 1 : used == 1 ? j : i + 1;
            }
            continue;
        }
        for (std::size_t i = 1; i < n && r.work_left > 0; ++i) {
            if (!starts_at(i)) continue;
            for (std::size_t k = 0; k < l.subtables.size(); ++k) {
                if (--r.work_left < 0) break;
                if (!lookup.subtable_may_start(k, glyphs[i].glyph)) continue;
                const std::uint32_t s = l.subtables[k];
                const bool applied =
                    type == 6 ? apply_mark_to_mark(r, l, s, i) : apply_mark_to_base(r, s, i, type == 5);
                if (applied) break;
            }
        }
    }
}

void gpos_apply_feature(const Gpos& g, const Gdef* gdef, std::span<const Glyph_Info> glyphs,
                        std::span<Glyph_Adjust> adjust, const Hmtx_Table& hmtx, Tag script, Tag feature,
                        bool right_to_left) {
    gpos_apply_lookups(g, gdef, glyphs, adjust, hmtx, resolve_lookups(g, Layout_Kind::Gpos, script, feature),
                       right_to_left);
}

}  // namespace parse
