/*
 * Reads the header offsets of GDEF and answers which class or mark set a glyph belongs to. Loading
 * checks the header alone; each query follows its stored offset when asked, and an offset of zero
 * gives the neutral answer.
 */
#include "gdef.h"

#include "layout.h"

namespace parse {

Result<Gdef> new_gdef(Bytes t) {
    if (t.size() < 12) return {{}, Parse_Error::Truncated};
    const std::uint16_t major = u16_at(t, 0), minor = u16_at(t, 2);
    if (major != 1) return {{}, Parse_Error::Unsupported};
    Gdef g{t, u16_at(t, 4), u16_at(t, 10), 0};
    if (minor >= 2) {
        if (t.size() < 14) return {{}, Parse_Error::Truncated};
        g.mark_glyph_sets = u16_at(t, 12);
    }
    return {g, Parse_Error::None};
}

Glyph_Class gdef_glyph_class(const Gdef& g, std::uint16_t glyph) {
    // Offset zero would send class_of to the table's own header.
    if (!g.glyph_class_def) return Glyph_Class::Unclassified;
    const std::uint16_t c = class_of(g.data, g.glyph_class_def, glyph);
    return c <= 4 ? Glyph_Class(c) : Glyph_Class::Unclassified;
}

std::uint16_t gdef_mark_attach_class(const Gdef& g, std::uint16_t glyph) {
    return g.mark_attach_class_def ? class_of(g.data, g.mark_attach_class_def, glyph) : 0;
}

bool gdef_mark_set_covers(const Gdef& g, std::uint16_t set, std::uint16_t glyph) {
    const Bytes t = g.data;
    const std::uint64_t sets = g.mark_glyph_sets;
    // MarkGlyphSets format 1: a count, then 32-bit Coverage offsets from the MarkGlyphSets table.
    if (!sets || !in_range(t, sets, 4) || u16_at(t, sets) != 1 || set >= u16_at(t, sets + 2)) return false;
    // With sets at 100, set 2 has its offset at 100 + 4 + 8 = 112.
    const std::uint64_t at = sets + 4 + 4ull * set;
    if (!in_range(t, at, 4)) return false;
    // Summed in 64 bits, so an oversized offset fails the size check instead of wrapping back
    // inside.
    const std::uint64_t cov = sets + u32_at(t, at);
    return cov < t.size() && coverage_index(t, std::uint32_t(cov), glyph) >= 0;
}

}  // namespace parse
