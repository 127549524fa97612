/*
 * Reads a font's header and table directory, then the head, maxp, hhea and hmtx tables found
 * through it by tag. parse_table_index runs first; find_table then cuts a slice of the caller's
 * bytes, which a table parser takes. Those parsers report failure through ok and leave the other
 * fields at zero. hmtx comes last, since its layout depends on counts from hhea and maxp.
 */
#include "sfnt.h"

#include <new>

namespace parse {

Result<Table_Index> parse_table_index(Bytes font) {
    Reader r{font, 0};
    auto version = read_u32(r);
    if (!version.ok()) return {{}, version.error};
    switch (version.value) {
        case sfnt_truetype:
        case sfnt_otto:
        case sfnt_true:
        case sfnt_typ1:
            break;
        default:  // a collection header among them
            return {{}, Parse_Error::Unsupported};
    }
    auto num_tables = read_u16(r);
    if (!num_tables.ok() || !in_range(font, 6, 6)) return {{}, Parse_Error::Truncated};
    r.pos = 12;
    Table_Index index;
    index.sfnt_version = version.value;
    try {
        // With the room reserved here, the push_back calls below allocate nothing, so this is the
        // one place that needs the try.
        index.records.reserve(num_tables.value);
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    for (unsigned i = 0; i < num_tables.value; ++i) {
        auto tag = read_u32(r);
        auto sum = read_u32(r);
        auto offset = read_u32(r);
        auto length = read_u32(r);
        if (!tag.ok() || !sum.ok() || !offset.ok() || !length.ok()) return {{}, Parse_Error::Truncated};
        // Summed in 64 bits: in 32, offset 0xFFFFFFFF plus length 2 would wrap to 1 and pass.
        if (std::uint64_t(offset.value) + length.value > font.size()) return {{}, Parse_Error::Truncated};
        index.records.push_back({tag.value, offset.value, length.value});
    }
    return {std::move(index), Parse_Error::None};
}

void table_index_destroy(Table_Index& index) {
    index = Table_Index{};
}

Result<Bytes> find_table(const Table_Index& index, Bytes font, Tag tag) {
    for (const Table_Record& rec : index.records) {
        if (rec.tag != tag) continue;
        // Checked again because the index holds offsets only, and the caller supplies the font
        // bytes anew.
        if (!in_range(font, rec.offset, rec.length)) return {{}, Parse_Error::Truncated};
        return {font.subspan(rec.offset, rec.length), Parse_Error::None};
    }
    return {{}, Parse_Error::Missing_Table};
}

Head parse_head(Bytes t) {
    Head h;
    if (t.size() < 54) return h;
    if (u32_at(t, 12) != 0x5F0F3CF5) return h;
    std::uint16_t upem = u16_at(t, 18);
    if (upem < 16 || upem > 16384) return h;
    std::int16_t loc = i16_at(t, 50);
    if ((loc != 0 && loc != 1) || i16_at(t, 52) != 0) return h;
    h.units_per_em = upem;
    h.x_min = i16_at(t, 36);
    h.y_min = i16_at(t, 38);
    h.x_max = i16_at(t, 40);
    h.y_max = i16_at(t, 42);
    h.index_to_loc_format = Index_To_Loc_Format(loc);
    h.ok = true;
    return h;
}

Maxp parse_maxp(Bytes t) {
    Maxp m;
    if (!in_range(t, 0, 6)) return m;
    std::uint32_t version = u32_at(t, 0);
    if (version != 0x00010000 && version != 0x00005000) return m;
    m.num_glyphs = u16_at(t, 4);
    m.ok = true;
    return m;
}

Hhea parse_hhea(Bytes t) {
    Hhea h;
    if (t.size() < 36 || i16_at(t, 32) != 0) return h;
    h.ascender = i16_at(t, 4);
    h.descender = i16_at(t, 6);
    h.line_gap = i16_at(t, 8);
    h.number_of_h_metrics = u16_at(t, 34);
    h.ok = true;
    return h;
}

Hmtx_Result parse_hmtx(Bytes t, std::uint16_t n, std::uint16_t g) {
    if (n < 1 || n > g) return {};
    // Full records take 4 bytes, bearings alone 2: n 2 and g 5 need 8 + 6 = 14 bytes.
    if (t.size() < 4u * n + 2u * (g - n)) return {};
    return {true, {t, n, g}};
}

H_Metrics hmtx_metrics(const Hmtx_Table& h, std::uint16_t i) {
    if (i >= h.num_glyphs || h.number_of_h_metrics == 0) return {};
    unsigned n = h.number_of_h_metrics;
    if (i < n) return {u16_at(h.data, 4u * i), i16_at(h.data, 4u * i + 2)};
    // Glyphs from n on share the last advance. With n 2, glyph 3 takes its advance at byte 4 and
    // its bearing at 8 + 2 = 10.
    return {u16_at(h.data, 4u * (n - 1)), i16_at(h.data, 4u * n + 2u * (i - n))};
}

}  // namespace parse
