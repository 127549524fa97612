// The font header and table directory, table lookup by tag, and the four tables every font has
// besides cmap and the outlines: head, maxp, hhea and hmtx.
#pragma once

#include <cstdint>
#include <vector>

#include "reader.h"

namespace parse {

struct Table_Record {
    Tag tag = 0;
    std::uint32_t offset = 0;  // from the start of the font data
    std::uint32_t length = 0;
};

struct Table_Index {
    std::uint32_t sfnt_version = 0;
    std::vector<Table_Record> records;  // in file order
};

enum class Index_To_Loc_Format : std::int16_t { Short = 0, Long = 1 };

struct Head {
    bool ok = false;
    std::uint16_t units_per_em = 0;
    std::int16_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    Index_To_Loc_Format index_to_loc_format = Index_To_Loc_Format::Short;
};

struct Maxp {
    bool ok = false;
    std::uint16_t num_glyphs = 0;
};

struct Hhea {
    bool ok = false;
    float ascender = 0, descender = 0, line_gap = 0;
    std::uint16_t number_of_h_metrics = 0;
};

// Metrics are read from the bytes on demand.
struct Hmtx_Table {
    Bytes data;
    std::uint16_t number_of_h_metrics = 0;
    std::uint16_t num_glyphs = 0;
};

struct Hmtx_Result {
    bool ok = false;
    Hmtx_Table table;
};

struct H_Metrics {
    std::uint16_t advance = 0;
    std::int16_t bearing = 0;
};

inline constexpr std::uint32_t sfnt_truetype = 0x00010000, sfnt_otto = 0x4F54544F, sfnt_true = 0x74727565,
                               sfnt_typ1 = 0x74797031;

Result<Table_Index> parse_table_index(Bytes font);
void table_index_destroy(Table_Index& index);
Result<Bytes> find_table(const Table_Index& index, Bytes font, Tag tag);

Head parse_head(Bytes table);
Maxp parse_maxp(Bytes table);
Hhea parse_hhea(Bytes table);
Hmtx_Result parse_hmtx(Bytes table, std::uint16_t number_of_h_metrics, std::uint16_t num_glyphs);
H_Metrics hmtx_metrics(const Hmtx_Table& hmtx, std::uint16_t glyph);

}  // namespace parse
