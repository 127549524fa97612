// Glyph substitution: the GSUB lookups of one feature applied to a glyph buffer in place. Single,
// ligature, context and chained context lookups are applied, honouring the lookup flags; the buffer
// never grows.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "layout.h"

namespace parse {

// Work per feature application. Nested lookups dispatched from context rules: depth alone does not
// bound rules that re-enter their own lookup through many records. Subtables, rules and glyphs
// passed over: many lookups may share one long list of subtables, so the table's size alone does
// not bound them.
struct Gsub_Budget {
    std::int64_t nested_left = 0;
    std::int64_t work_left = 0;
};
std::int64_t gsub_nested_budget(std::size_t glyph_count);
Gsub_Budget gsub_budget(std::size_t glyph_count);
// Subtables and rules tried per feature application (GSUB and GPOS alike).
std::int64_t layout_work_budget(std::size_t glyph_count);

// The lookups in order, each over the whole buffer: a lookup starts at every glyph whose mask shares
// a bit with `mask` and that its flag does not pass over. Replacing keeps a glyph's cluster; a
// ligature takes the smallest cluster of the glyphs from its first component to its last, marks it
// passed over included, and those marks follow it. `gdef` may be null (no glyph is classed).
void gsub_apply_lookups(const Gsub& gsub, const Gdef* gdef, Glyph_Buffer& buffer,
                        std::span<const Resolved_Lookup> lookups, std::uint32_t mask);
// The same for one feature's lookups under a script (resolved on every call).
void gsub_apply_feature(const Gsub& gsub, const Gdef* gdef, Glyph_Buffer& buffer, Tag script, Tag feature,
                        std::uint32_t mask = ~0u);

}  // namespace parse
