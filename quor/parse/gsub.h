// Glyph substitution: the GSUB lookups of one feature applied to a glyph run in place. Single,
// ligature, context and chained context lookups are applied; the buffer never grows.
#pragma once

#include <cstdint>
#include <vector>

#include "layout.h"

namespace parse {

// Work per feature application. Nested lookups dispatched from context rules: depth alone does not
// bound rules that re-enter their own lookup through many records. Subtables and rules tried: many
// lookups may share one long list of subtables, so the table's size alone does not bound them.
struct Gsub_Budget {
    std::int64_t nested_left = 0;
    std::int64_t work_left = 0;
};
std::int64_t gsub_nested_budget(std::size_t glyph_count);
Gsub_Budget gsub_budget(std::size_t glyph_count);
// Subtables and rules tried per feature application (GSUB and GPOS alike).
std::int64_t layout_work_budget(std::size_t glyph_count);

void gsub_apply_feature(const Gsub& gsub, std::vector<std::uint16_t>& glyphs, Tag script, Tag feature);
// Glyphs consumed at pos; 0 when nothing applied.
std::size_t gsub_dispatch_lookup(const Gsub& gsub, const Lookup_Info& lookup, std::vector<std::uint16_t>& glyphs,
                                 std::size_t pos, int depth, Gsub_Budget& budget);
bool apply_single(Bytes table, std::uint32_t subtable, std::vector<std::uint16_t>& glyphs, std::size_t pos);
// The input length once the nested lookups of the records have run.
std::size_t apply_seq_lookups(const Gsub& gsub, std::vector<std::uint16_t>& glyphs, std::size_t pos,
                              std::size_t input_length, std::uint32_t records_off, std::uint16_t record_count,
                              int depth, Gsub_Budget& budget);

}  // namespace parse
