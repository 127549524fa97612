// Glyph positioning: the GPOS lookups of one feature accumulated as per-glyph adjustments in font
// units. Pair adjustment and the three mark attachments are applied.
#pragma once

#include <cstdint>
#include <span>

#include "layout.h"
#include "sfnt.h"

namespace parse {

struct Glyph_Adjust {
    std::int16_t x_placement = 0;
    std::int16_t y_placement = 0;
    std::int16_t x_advance = 0;
    std::int16_t y_advance = 0;
};

struct Anchor {
    std::int16_t x = 0, y = 0;
    bool ok = false;
};

// The lookups in order over the glyphs (logical order), honouring the lookup flags: a pair is two
// glyphs the flag does not pass over, and a mark looks back past marks (GDEF's, or without GDEF
// the subtable's) for its base. With right_to_left the run is drawn reversed, so a mark's pen
// distance to what it attaches to is measured forward from that glyph through the mark itself. A
// mark attachment sets the mark's placement (a later attachment replaces an earlier one); pair
// adjustments add. Nothing happens unless both arrays have one entry per glyph. `gdef` may be null.
void gpos_apply_lookups(const Gpos& gpos, const Gdef* gdef, std::span<const Glyph_Info> glyphs,
                        std::span<Glyph_Adjust> adjust, const Hmtx_Table& hmtx,
                        std::span<const Resolved_Lookup> lookups, bool right_to_left);
// The same for one feature's lookups under a script (resolved on every call).
void gpos_apply_feature(const Gpos& gpos, const Gdef* gdef, std::span<const Glyph_Info> glyphs,
                        std::span<Glyph_Adjust> adjust, const Hmtx_Table& hmtx, Tag script, Tag feature,
                        bool right_to_left);
Glyph_Adjust read_value_record(Bytes table, std::uint64_t offset, std::uint16_t value_format);
Anchor read_anchor(Bytes table, std::uint64_t offset);

}  // namespace parse
