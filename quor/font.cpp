/*
 * Turns a font held in memory into a filled Font record and hands out glyph outlines from it.
 * font_load empties the record, runs load_steps to fill it table by table, and empties it again on
 * failure. A required table that is missing or unreadable ends the load, while an optional one
 * merely leaves its flag false. Those flags and the axis values later decide which outline parser
 * font_glyph_outline calls. The load finishes by measuring sample letters through that same
 * function, so the character map and outline tables must be in place by then.
 */
#include "quor/font.h"

#include <algorithm>
#include <new>

namespace quor {

namespace {

// Parser errors without a case of their own fall to the default and come out as Invalid, so a new
// Parse_Error value needs a case here if callers are to tell it apart.
Error from_parse(parse::Parse_Error e) {
    switch (e) {
        case parse::Parse_Error::None:
            return Error::None;
        case parse::Parse_Error::Out_Of_Memory:
            return Error::Out_Of_Memory;
        case parse::Parse_Error::Unsupported:
            return Error::Unsupported;
        case parse::Parse_Error::Missing_Table:
            return Error::Missing_Table;
        case parse::Parse_Error::Bad_Glyph:
            return Error::Glyph_Out_Of_Range;
        default:
            return Error::Invalid;
    }
}

// Looks at the directory records alone, not at the table's bytes. That lets required() tell an
// absent table from one that is listed but that find_table cannot deliver.
bool has_tag(const parse::Table_Index& index, parse::Tag tag) {
    return std::any_of(index.records.begin(), index.records.end(),
                       [&](const parse::Table_Record& r) { return r.tag == tag; });
}

// A required table: missing gives Missing_Table, one lying outside the data Invalid.
Error required(const Font& f, const char (&tag)[5], parse::Bytes& out) {
    if (!has_tag(f._tables, parse::make_tag(tag))) return Error::Missing_Table;
    auto t = parse::find_table(f._tables, f._data, parse::make_tag(tag));
    if (!t.ok()) return Error::Invalid;
    out = t.value;
    return Error::None;
}

// An optional table's bytes, only when the directory lists it and it lies inside the data.
bool optional(const Font& f, const char (&tag)[5], parse::Bytes& out) {
    if (!has_tag(f._tables, parse::make_tag(tag))) return false;
    auto t = parse::find_table(f._tables, f._data, parse::make_tag(tag));
    if (!t.ok()) return false;
    out = t.value;
    return true;
}

// Reads an optional table into `record`; the flag is set only on success.
template <class T, class Reader>
void read_optional(const Font& f, const char (&tag)[5], Reader reader, T& record, bool& flag) {
    // Nothing is reported to the caller: a font whose optional table is absent or fails to parse
    // still loads, with the record and the flag left as they were.
    parse::Bytes bytes;
    if (!optional(f, tag, bytes)) return;
    auto r = reader(bytes);
    if (!r.ok()) return;
    record = std::move(r.value);
    flag = true;
}

// Also false for an empty span, so a font without axes and a variable font with all values at 0
// both take the unvaried path.
bool any_axis_set(const Font& f) {
    return std::any_of(f._axis_values.begin(), f._axis_values.end(), [](float v) { return v != 0; });
}

// The order matters: the directory comes first because each lookup searches it, and head, hhea and
// maxp come before hmtx and loca, which are parsed with their values. An early return leaves the
// record partly filled; font_load does the cleaning up.
Error load_steps(Font& f) {
    auto index = parse::parse_table_index(f._data);
    if (!index.ok()) return from_parse(index.error);
    f._tables = std::move(index.value);
    const uint32_t version = f._tables.sfnt_version;
    const bool otto = version == parse::sfnt_otto;
    // An OTTO font takes its outlines from CFF2 or CFF below; the other three accepted versions
    // need loca and glyf.
    if (!otto && version != parse::sfnt_truetype && version != parse::sfnt_true && version != parse::sfnt_typ1)
        return Error::Unsupported;

    parse::Bytes bytes;
    if (Error e = required(f, "head", bytes); e != Error::None) return e;
    const parse::Head head = parse::parse_head(bytes);
    if (!head.ok) return Error::Invalid;
    f.units_per_em = head.units_per_em;
    f.x_min = head.x_min;
    f.y_min = head.y_min;
    f.x_max = head.x_max;
    f.y_max = head.y_max;
    f._index_to_loc_format = head.index_to_loc_format;

    if (Error e = required(f, "maxp", bytes); e != Error::None) return e;
    const parse::Maxp maxp = parse::parse_maxp(bytes);
    if (!maxp.ok) return Error::Invalid;
    f.num_glyphs = maxp.num_glyphs;

    if (Error e = required(f, "hhea", bytes); e != Error::None) return e;
    const parse::Hhea hhea = parse::parse_hhea(bytes);
    if (!hhea.ok) return Error::Invalid;
    f.ascent = hhea.ascender;
    f.descent = hhea.descender;
    f.line_gap = hhea.line_gap;

    if (Error e = required(f, "cmap", bytes); e != Error::None) return e;
    auto cmap = parse::parse_cmap(bytes);
    if (!cmap.ok()) return from_parse(cmap.error);
    f._cmap = std::move(cmap.value);

    if (Error e = required(f, "hmtx", bytes); e != Error::None) return e;
    // Both counts come from other tables, hhea and maxp, so hmtx cannot be parsed before them.
    auto hmtx = parse::parse_hmtx(bytes, hhea.number_of_h_metrics, maxp.num_glyphs);
    if (!hmtx.ok) return Error::Invalid;
    f._hmtx = hmtx.table;

    if (!otto) {
        if (Error e = required(f, "loca", bytes); e != Error::None) return e;
        auto loca = parse::parse_loca(bytes, head.index_to_loc_format, maxp.num_glyphs);
        if (!loca.ok()) return from_parse(loca.error);
        f._loca = std::move(loca.value);
        if (Error e = required(f, "glyf", bytes); e != Error::None) return e;
        f._glyf.data = bytes;
    } else if (has_tag(f._tables, parse::make_tag("CFF2"))) {
        // No fallback to CFF: a font that carries both is meant to be read as CFF2.
        if (Error e = required(f, "CFF2", bytes); e != Error::None) return e;
        auto cff2 = parse::new_cff2(bytes);
        if (!cff2.ok()) return from_parse(cff2.error);
        f._cff2 = std::move(cff2.value);
        f._has_cff2 = true;
    } else {
        if (Error e = required(f, "CFF ", bytes); e != Error::None) return e;
        auto cff = parse::new_cff(bytes);
        if (!cff.ok()) return from_parse(cff.error);
        f._cff = std::move(cff.value);
        f._has_cff = true;
    }

    read_optional(f, "GSUB", parse::new_gsub, f._gsub, f._has_gsub);
    read_optional(f, "GPOS", parse::new_gpos, f._gpos, f._has_gpos);
    read_optional(f, "GDEF", parse::new_gdef, f._gdef, f._has_gdef);

    // Colour needs both tables; a COLR without a usable palette is no colour at all.
    if (has_tag(f._tables, parse::make_tag("COLR")) && has_tag(f._tables, parse::make_tag("CPAL"))) {
        // Local flags keep _has_colr false until both tables have parsed; passing _has_colr itself
        // would set it after COLR alone.
        bool colr_ok = false, cpal_ok = false;
        read_optional(f, "COLR", parse::new_colr, f._colr, colr_ok);
        read_optional(f, "CPAL", parse::new_cpal, f._cpal, cpal_ok);
        f._has_colr = colr_ok && cpal_ok;
        if (!f._has_colr) {
            // One of the two may have parsed, so both are reset and no half of the pair stays
            // behind.
            f._colr = {};
            f._cpal = {};
        }
    }

    read_optional(f, "fvar", parse::parse_fvar, f._fvar, f._has_fvar);
    if (f._has_fvar) {
        const size_t n = f._fvar.axes.size();
        // With no axes nothing is allocated and the span stays empty, which release() takes as
        // nothing to free.
        if (n > 0) {
            try {
                // Three axes ask for 12 bytes. release() works out the same size from the span's
                // length, so the span must keep exactly n elements.
                void* p = f._allocator->allocate(n * sizeof(float), alignof(float));
                f._axis_values = {static_cast<float*>(p), n};
            } catch (const std::bad_alloc&) {
                return Error::Out_Of_Memory;
            }
            // The allocated memory holds no defined values, and any_axis_set reads it as soon as
            // the sample letters are outlined below.
            std::fill(f._axis_values.begin(), f._axis_values.end(), 0.0f);
        }
        // The variation tables are read only when fvar parsed, so without it their flags stay
        // false and gvar is never applied.
        read_optional(f, "avar", parse::parse_avar, f._avar, f._has_avar);
        read_optional(f, "gvar", parse::parse_gvar, f._gvar, f._has_gvar);
        read_optional(f, "HVAR", parse::parse_hvar, f._hvar, f._has_hvar);
        read_optional(f, "MVAR", parse::parse_mvar, f._mvar, f._has_mvar);
    }

    f._base_ascent = f.ascent;
    f._base_descent = f.descent;
    f._base_line_gap = f.line_gap;
    // Has to come last: sampling goes through the character map, the outline tables, their flags
    // and the axis values. Those values are all 0 here, so the metrics describe the unvaried
    // outlines.
    f._hint_metrics = sample_hint_metrics(f);
    return Error::None;
}

// Step 1 of both charstring paths: fetch, run, close, box (all inside the parser).
Error charstring_outline(const Font& f, uint16_t glyph, parse::Outline& out) {
    // Callers must have checked that one of the two flags is set, since anything that is not CFF2
    // is taken as CFF here.
    if (f._has_cff2) {
        if (glyph >= f._cff2.num_glyphs) return Error::Glyph_Out_Of_Range;
        std::span<const float> coords;
        // Left empty when all axis values are 0, so the parser gets coordinates only when there is
        // something to vary.
        if (any_axis_set(f)) coords = f._axis_values;
        return from_parse(parse::cff2_glyph_outline(f._cff2, glyph, coords, out));
    }
    if (glyph >= f._cff.num_glyphs) return Error::Glyph_Out_Of_Range;
    return from_parse(parse::cff_glyph_outline(f._cff, glyph, out));
}

}  // namespace

namespace {

// What the parser's records and the font's own allocator hold; the records stay valid and empty.
void release(Font& f) {
    // The memory resource must get back the size and alignment it was asked for, and _allocator
    // must still be the one that supplied the array.
    if (!f._axis_values.empty())
        f._allocator->deallocate(f._axis_values.data(), f._axis_values.size() * sizeof(float), alignof(float));
    f._axis_values = {};
    parse::cmap_destroy(f._cmap);
    parse::loca_destroy(f._loca);
    parse::cff_destroy(f._cff);
    parse::cff2_destroy(f._cff2);
    parse::table_index_destroy(f._tables);
    parse::fvar_destroy(f._fvar);
    parse::avar_destroy(f._avar);
    parse::gvar_destroy(f._gvar);
}

}  // namespace

Font::~Font() {
    release(*this);
}

Error font_load(parse::Bytes data, std::pmr::memory_resource* allocator, Font& font) {
    // Must run before _allocator is replaced, because an array left from an earlier load has to go
    // back to the resource it came from.
    font_destroy(&font);
    font._data = data;
    font._allocator = allocator ? allocator : std::pmr::get_default_resource();
    Error e;
    // Catches allocation failures thrown by any step, beyond the one load_steps handles itself, so
    // they reach the caller as a result code.
    try {
        e = load_steps(font);
    } catch (const std::bad_alloc&) {
        e = Error::Out_Of_Memory;
    }
    if (e != Error::None) font_destroy(&font);
    return e;
}

void font_destroy(Font* font) {
    if (!font) return;
    // Then every field back to zero.
    font->~Font();
    // Font cannot be assigned, so a fresh one is built in the same storage. Pointers to the record
    // keep their address, and the destructor that runs at the end of its life finds a valid, empty
    // object.
    new (font) Font();
}

Error font_glyph_outline(const Font& font, uint16_t glyph, parse::Outline& out) {
    parse::outline_clear(out);
    if (font._has_cff2 || font._has_cff) return charstring_outline(font, glyph, out);
    if (font._has_gvar && any_axis_set(font)) {
        // Checked only when variation is really applied: a gvar for 2 axes in a font with 3 gives
        // Invalid once an axis is nonzero, but not while all are 0.
        if (font._gvar.axis_count != font._axis_values.size()) return Error::Invalid;
        const parse::Glyph_Vars vars{&font._gvar, font._axis_values};
        return from_parse(parse::glyf_outline_impl(font._glyf, font._loca, glyph, out, 0, &vars));
    }
    return from_parse(parse::glyf_outline_impl(font._glyf, font._loca, glyph, out, 0));
}

namespace {

// One sample letter's outline box, or nothing when the letter is missing or has no ink.
bool sample_box(const Font& font, uint32_t cp, int16_t& y_min, int16_t& y_max) {
    const uint32_t glyph = parse::cmap_lookup(font._cmap, cp);
    // Glyph 0 stands for an unmapped character. The upper bound guards the cast below, which would
    // turn 0x10001 into glyph 1.
    if (glyph == 0 || glyph > 0xFFFF) return false;
    parse::Outline o;
    const bool ok = font_glyph_outline(font, static_cast<uint16_t>(glyph), o) == Error::None && !o.contour_ends.empty();
    y_min = o.y_min;
    y_max = o.y_max;
    // Runs on failure too, and only after the box has been copied out.
    parse::outline_destroy(o);
    return ok;
}

}  // namespace

bool sample_glyph_y_max(const Font& font, uint32_t cp, float& out) {
    int16_t lo = 0, hi = 0;
    if (!sample_box(font, cp, lo, hi)) return false;
    out = hi;
    return true;
}

bool sample_glyph_y_min(const Font& font, uint32_t cp, float& out) {
    int16_t lo = 0, hi = 0;
    if (!sample_box(font, cp, lo, hi)) return false;
    out = lo;
    return true;
}

raster::Hint_Metrics sample_hint_metrics(const Font& font) {
    raster::Hint_Metrics m;
    // Tries the second letter only when the first gives no box; a failed sample leaves `out`
    // untouched.
    auto either = [&](bool (*sample)(const Font&, uint32_t, float&), uint32_t first, uint32_t second, float& out) {
        return sample(font, first, out) || sample(font, second, out);
    };
    const bool found =
        sample_glyph_y_min(font, 'p', m.descender) && either(sample_glyph_y_min, 'o', 'O', m.round_bottom) &&
        sample_glyph_y_max(font, 'x', m.x_height) && either(sample_glyph_y_max, 'o', 'O', m.round_x_height) &&
        sample_glyph_y_max(font, 'H', m.cap_height) && either(sample_glyph_y_max, 'O', 'o', m.round_cap_height) &&
        sample_glyph_y_max(font, 'l', m.ascender);
    // It is all or nothing: the chain stops at the first letter that cannot be measured, and the
    // values already stored in m are dropped. A font without 'x' ends at the third test.
    if (!found) return {};
    m.baseline = 0;
    m.valid = true;
    return m;
}

}  // namespace quor
