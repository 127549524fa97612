/*
 * Picks one Unicode subtable from a cmap table, decodes it into a Cmap and maps code points to
 * glyph ids through it. parse_cmap scores the encoding records, hands the winner's bytes to the
 * format 4 or format 12 parser, then precomputes the first 256 answers with cmap_lookup itself.
 * The parsers check the layout and copy the arrays out, so cmap_lookup works on the Cmap alone.
 * Parse_Error::Truncated covers malformed data as well as data cut short.
 */
#include "cmap.h"

#include <new>

namespace parse {

namespace {

// Ranks an encoding record; -1 means unusable. Records for the full Unicode range (98 to 100)
// outrank those limited to U+FFFF (46 to 50), so a font with both 3/1 (50) and 0/4 (98) is read
// through 0/4.
int record_score(std::uint16_t platform, std::uint16_t encoding) {
    if (platform == 0) {
        switch (encoding) {
            case 0:
                return 46;
            case 1:
                return 47;
            case 2:
                return 48;
            case 3:
                return 49;
            case 4:
                return 98;
            case 6:
                return 99;
            default:
                return -1;  // 5 (variation sequences) and 7 on
        }
    }
    if (platform == 3) {
        if (encoding == 10) return 100;
        if (encoding == 1) return 50;
    }
    return -1;
}

bool read_u16_array(Reader& r, std::vector<std::uint16_t>& v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        auto x = read_u16(r);
        if (!x.ok()) return false;
        v.push_back(x.value);
    }
    return true;
}

}  // namespace

Result<Cmap> parse_cmap(Bytes table) {
    if (table.size() < 4 || u16_at(table, 0) != 0) return {{}, Parse_Error::Truncated};
    std::uint16_t num_tables = u16_at(table, 2);
    if (num_tables == 0) return {{}, Parse_Error::Unsupported};
    Reader r{table, 4};
    int best = -1;
    std::uint32_t best_offset = 0;
    for (unsigned i = 0; i < num_tables; ++i) {
        auto platform = read_u16(r);
        auto encoding = read_u16(r);
        auto offset = read_u32(r);
        if (!platform.ok() || !encoding.ok() || !offset.ok()) return {{}, Parse_Error::Truncated};
        int score = record_score(platform.value, encoding.value);
        // The strict comparison keeps the earlier of two records with equal scores, and a score of
        // -1 cannot win.
        if (score > best) {
            best = score;
            best_offset = offset.value;
        }
    }
    if (best < 0) return {{}, Parse_Error::Unsupported};
    if (!in_range(table, best_offset, 2)) return {{}, Parse_Error::Truncated};
    Bytes sub = table.subspan(best_offset);
    // No retry with the next-best record: a best subtable in another format fails the map.
    Result<Cmap> out;
    switch (u16_at(sub, 0)) {
        case 4:
            out = parse_cmap_format_4(sub);
            break;
        case 12:
            out = parse_cmap_format_12(sub);
            break;
        default:
            return {{}, Parse_Error::Unsupported};
    }
    if (!out.ok()) return out;
    try {
        // Filled in a local vector because cmap_lookup answers from latin1 as soon as it is
        // non-empty: filling out.value.latin1 in place would read back its own zeros.
        std::vector<std::uint32_t> latin1(256);
        for (std::uint32_t cp = 0; cp < latin1.size(); ++cp) latin1[cp] = cmap_lookup(out.value, cp);
        out.value.latin1 = std::move(latin1);
    } catch (const std::bad_alloc&) {
        // Without the table every lookup searches; the answers are the same.
    }
    return out;
}

Result<Cmap> parse_cmap_format_4(Bytes sub) {
    if (sub.size() < 14) return {{}, Parse_Error::Truncated};
    std::uint16_t length = u16_at(sub, 2);
    if (length > sub.size()) return {{}, Parse_Error::Truncated};
    std::uint16_t seg_count_x2 = u16_at(sub, 6);
    // The field holds twice the segment count, so an odd value is malformed. Refusing zero keeps
    // seg_end non-empty for back() below.
    if (seg_count_x2 == 0 || seg_count_x2 % 2 != 0) return {{}, Parse_Error::Truncated};
    std::size_t seg_count = seg_count_x2 / 2;
    Cmap c;
    c.format = Cmap_Format::Format_4;
    try {
        c.seg_end.reserve(seg_count);
        c.seg_start.reserve(seg_count);
        c.seg_delta.reserve(seg_count);
        c.seg_offset.reserve(seg_count);
        Reader r{sub, 14};
        if (!read_u16_array(r, c.seg_end, seg_count)) return {{}, Parse_Error::Truncated};
        // With a last end code of 0xFFFF, the scan in cmap_lookup stops at some segment for any
        // 16-bit code point.
        if (c.seg_end.back() != 0xFFFF) return {{}, Parse_Error::Truncated};
        r.pos += 2;  // reservedPad
        if (!read_u16_array(r, c.seg_start, seg_count)) return {{}, Parse_Error::Truncated};
        for (std::size_t i = 0; i < seg_count; ++i) {
            auto d = read_i16(r);
            if (!d.ok()) return {{}, Parse_Error::Truncated};
            c.seg_delta.push_back(d.value);
        }
        std::vector<std::uint16_t> range_offsets;
        range_offsets.reserve(seg_count);
        if (!read_u16_array(r, range_offsets, seg_count)) return {{}, Parse_Error::Truncated};
        // 14 header bytes, 2 of padding and four 2-byte arrays come before glyphIdArray. Two
        // segments give head 32, so a length of 40 leaves 4 glyph ids; a length at or below head
        // leaves none.
        std::int64_t head = 16 + 8 * std::int64_t(seg_count);
        std::int64_t glyph_ids = length > head ? (length - head) / 2 : 0;
        c.glyph_id_array.reserve(std::size_t(glyph_ids));
        if (!read_u16_array(r, c.glyph_id_array, std::size_t(glyph_ids))) return {{}, Parse_Error::Truncated};
        for (std::size_t i = 0; i < seg_count; ++i) {
            std::int64_t v = range_offsets[i];
            if (v == 0) {
                c.seg_offset.push_back(0);
                continue;
            }
            // The stored offset counts bytes from its own slot, 2 * (seg_count - i) bytes before
            // glyphIdArray. With 3 segments, an offset of 8 in segment 1 becomes 8 - 4 = 4 bytes,
            // array index 2, stored as 3. A negative result would point back into the offsets and
            // is refused.
            v -= 2 * std::int64_t(seg_count - i);  // now from the start of glyphIdArray
            if (v < 0 || v % 2 != 0) return {{}, Parse_Error::Truncated};
            c.seg_offset.push_back(std::uint16_t(v / 2 + 1));
        }
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    return {std::move(c), Parse_Error::None};
}

Result<Cmap> parse_cmap_format_12(Bytes sub) {
    Reader r{sub, 4};
    auto length = read_u32(r);
    if (!length.ok() || length.value > sub.size()) return {{}, Parse_Error::Truncated};
    r.pos += 4;  // language
    auto num_groups = read_u32(r);
    if (!num_groups.ok()) return {{}, Parse_Error::Truncated};
    // The whole group array must be there before anything is allocated for it.
    std::uint64_t need = 16 + 12 * std::uint64_t(num_groups.value);
    // The 64-bit sum matters: 0x15555556 groups need 0x100000018 bytes, which would wrap to 24 in
    // 32 bits and pass this test.
    if (need > length.value || need > sub.size()) return {{}, Parse_Error::Truncated};
    Cmap c;
    c.format = Cmap_Format::Format_12;
    try {
        c.groups.reserve(num_groups.value);
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    for (std::uint32_t i = 0; i < num_groups.value; ++i) {
        auto start = read_u32(r);
        auto end = read_u32(r);
        auto glyph = read_u32(r);
        if (!start.ok() || !end.ok() || !glyph.ok()) return {{}, Parse_Error::Truncated};
        if (end.value < start.value) return {{}, Parse_Error::Truncated};
        // Groups must ascend without overlap, since cmap_lookup finds them by binary search.
        if (i > 0 && start.value <= c.groups.back().end_char) return {{}, Parse_Error::Truncated};
        c.groups.push_back({start.value, end.value, glyph.value});
    }
    return {std::move(c), Parse_Error::None};
}

std::uint32_t cmap_lookup(const Cmap& c, std::uint32_t cp) {
    if (cp < c.latin1.size()) return c.latin1[cp];
    switch (c.format) {
        case Cmap_Format::Format_4: {
            if (cp > 0xFFFF) return 0;
            std::size_t n = c.seg_end.size();
            std::size_t i = 0;
            while (i < n && c.seg_end[i] < cp) ++i;
            if (i == n || cp < c.seg_start[i]) return 0;
            std::uint32_t k = c.seg_offset[i];
            // The sum is taken modulo 65536: code point 65 with delta -29 gives glyph 36.
            if (k == 0) return std::uint16_t(cp + std::uint32_t(c.seg_delta[i]));
            // In a segment starting at 0x30 with k = 3, code point 0x32 reads index 2 + 2 = 4.
            std::size_t entry = (k - 1) + (cp - c.seg_start[i]);
            if (entry >= c.glyph_id_array.size()) return 0;
            std::uint16_t g = c.glyph_id_array[entry];
            // A 0 in the array means unmapped and has to stay 0, so it is tested before the delta
            // is added.
            if (g == 0) return 0;
            return std::uint16_t(g + std::uint32_t(c.seg_delta[i]));
        }
        case Cmap_Format::Format_12: {
            if (cp & 0x80000000u) return 0;
            std::size_t lo = 0, hi = c.groups.size();
            while (lo < hi) {
                std::size_t mid = (lo + hi) / 2;
                const Cmap_Group& g = c.groups[mid];
                if (g.end_char < cp) {
                    lo = mid + 1;
                } else if (cp >= g.start_char) {
                    return g.start_glyph + (cp - g.start_char);
                } else {
                    hi = mid;
                }
            }
            return 0;
        }
        case Cmap_Format::Unknown:
            break;
    }
    return 0;
}

void cmap_destroy(Cmap& c) {
    // Assigning an empty map drops the arrays and resets the format to Unknown, so a later lookup
    // gives 0.
    c = Cmap{};
}

}  // namespace parse
