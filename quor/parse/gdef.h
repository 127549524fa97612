// Glyph definitions: the GDEF glyph classes, mark attachment classes and mark glyph sets that the
// lookup flags of GSUB and GPOS refer to.
#pragma once

#include <cstdint>

#include "reader.h"

namespace parse {

// GDEF's glyph classes; 0 is a glyph the table does not class.
enum class Glyph_Class : std::uint8_t { Unclassified = 0, Base = 1, Ligature = 2, Mark = 3, Component = 4 };

// Offsets from the table start; 0 where the table has no such part.
struct Gdef {
    Bytes data;
    std::uint32_t glyph_class_def = 0;
    std::uint32_t mark_attach_class_def = 0;
    std::uint32_t mark_glyph_sets = 0;  // version 1.2 and later
};

Result<Gdef> new_gdef(Bytes table);

Glyph_Class gdef_glyph_class(const Gdef& gdef, std::uint16_t glyph);
std::uint16_t gdef_mark_attach_class(const Gdef& gdef, std::uint16_t glyph);
// Whether mark glyph set `set` holds the glyph; false for a set the table does not have.
bool gdef_mark_set_covers(const Gdef& gdef, std::uint16_t set, std::uint16_t glyph);

}  // namespace parse
