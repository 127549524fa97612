// TrueType outlines from loca and glyf.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "outline.h"
#include "reader.h"
#include "sfnt.h"

namespace parse {

struct Loca {
    std::vector<std::uint32_t> offsets;  // num_glyphs + 1 byte offsets into glyf
};

struct Glyf {
    Bytes data;
};

struct Gvar;
// Glyph variations to apply while reading: each glyph's own deltas before its enclosing
// components' transforms, and a composite's deltas to its component offsets.
struct Glyph_Vars {
    const Gvar* gvar = nullptr;
    std::span<const float> coords;
};

// Components read per glyph over all nesting levels. Depth alone does not bound the work: glyphs
// that name the next one ten times over, 16 levels deep, are 10^16 visits of empty leaves.
inline constexpr std::int32_t composite_component_limit = 4096;

Result<Loca> parse_loca(Bytes table, Index_To_Loc_Format format, std::uint16_t num_glyphs);
void loca_destroy(Loca& loca);

// Appends the glyph's points and contours; at depth 0 it also sets the outline's box from the
// glyph header. Composites are flattened in place, each component's points transformed; a glyph
// that reads more than composite_component_limit components fails with Truncated.
Parse_Error glyf_outline_impl(const Glyf& glyf, const Loca& loca, std::uint16_t glyph, Outline& out, int depth,
                              const Glyph_Vars* vars = nullptr);
Parse_Error parse_simple_glyph(Reader& r, int number_of_contours, Outline& out);
// `components_left` is the glyph's budget, shared by every nesting level.
Parse_Error parse_composite_glyph(const Glyf& glyf, const Loca& loca, Reader& r, Outline& out, int depth,
                                  std::int32_t& components_left, const Glyph_Vars* vars = nullptr,
                                  std::uint16_t glyph = 0);

}  // namespace parse
