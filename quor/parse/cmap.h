// The character map: the best-scoring Unicode subtable of cmap, in format 4 or 12.
#pragma once

#include <cstdint>
#include <vector>

#include "reader.h"

namespace parse {

enum class Cmap_Format : std::uint8_t { Unknown = 0, Format_4 = 1, Format_12 = 2 };

struct Cmap_Group {
    std::uint32_t start_char = 0;
    std::uint32_t end_char = 0;
    std::uint32_t start_glyph = 0;
};

struct Cmap {
    Cmap_Format format = Cmap_Format::Unknown;
    std::vector<std::uint16_t> seg_end;
    std::vector<std::uint16_t> seg_start;
    std::vector<std::int16_t> seg_delta;
    // 0 for a segment mapped by delta, else a 1-based index into glyph_id_array.
    std::vector<std::uint16_t> seg_offset;
    std::vector<std::uint16_t> glyph_id_array;
    std::vector<Cmap_Group> groups;
    // The glyphs of U+0000–U+00FF, filled in by parse_cmap so that most lookups skip the search;
    // empty in a map made otherwise, which then searches for every code point.
    std::vector<std::uint32_t> latin1;
};

Result<Cmap> parse_cmap(Bytes table);
// The subtable bytes run from the subtable's offset to the end of the cmap table.
Result<Cmap> parse_cmap_format_4(Bytes subtable);
Result<Cmap> parse_cmap_format_12(Bytes subtable);
// 0 when the code point is not mapped; not checked against the glyph count.
std::uint32_t cmap_lookup(const Cmap& cmap, std::uint32_t cp);
void cmap_destroy(Cmap& cmap);

}  // namespace parse
