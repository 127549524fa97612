// What glyph substitution and positioning share: the GSUB and GPOS headers, feature resolution
// through the ScriptList, LangSys and FeatureList, LookupList entries (Extension lookups resolved),
// and the Coverage and ClassDef lookups.
#pragma once

#include <cstdint>
#include <vector>

#include "reader.h"

namespace parse {

struct Layout_Table {
    Bytes data;
    std::uint16_t script_list_off = 0;
    std::uint16_t feature_list_off = 0;
    std::uint16_t lookup_list_off = 0;
};
struct Gsub : Layout_Table {};
struct Gpos : Layout_Table {};

// GSUB's Extension lookup type is 7; GPOS's is 9 (its type 7 is contextual positioning).
enum class Layout_Kind : std::uint8_t { Gsub, Gpos };

struct Lookup_Info {
    std::uint16_t lookup_type = 0;
    std::uint16_t lookup_flag = 0;
    std::uint16_t mark_filtering_set = 0;
    std::vector<std::uint32_t> subtables;  // from the start of the GSUB or GPOS table
};

Result<Gsub> new_gsub(Bytes table);
Result<Gpos> new_gpos(Bytes table);

// The lookups of one feature for a script (falling back to "DFLT"), ascending and without
// duplicates, so a lookup listed twice, or by two records, applies once.
std::vector<std::uint16_t> resolve_feature_lookups(Bytes table, std::uint32_t script_list_off,
                                                   std::uint32_t feature_list_off, Tag script, Tag feature);
Result<std::vector<std::uint16_t>> find_lang_feature_indices(Bytes table, std::uint32_t script_list_off, Tag script);
Result<std::vector<std::uint16_t>> read_langsys_features(Bytes table, std::uint32_t langsys_off);
std::vector<std::uint16_t> feature_lookup_indices(Bytes table, std::uint32_t feature_off);

// An Extension lookup comes back as the lookup it wraps: its subtables' type and offsets.
Result<Lookup_Info> read_lookup_info(Bytes table, std::uint32_t lookup_list_off, std::uint16_t index, Layout_Kind kind);
Result<Lookup_Info> gsub_get_lookup(const Gsub& gsub, std::uint16_t index);

// −1 when the glyph is not covered.
std::int32_t coverage_index(Bytes table, std::uint32_t coverage_off, std::uint16_t glyph);
// GSUB's ClassDef lookup: 0 for anything it cannot read.
std::uint16_t class_of(Bytes table, std::uint32_t class_def_off, std::uint16_t glyph);
// GPOS's ClassDef lookup: −1 for a malformed or unknown ClassDef.
std::int32_t class_def_lookup(Bytes table, std::uint32_t class_def_off, std::uint16_t glyph);

}  // namespace parse
