// What glyph substitution and positioning share: the GSUB and GPOS headers, feature resolution
// through the ScriptList, LangSys and FeatureList, LookupList entries (Extension lookups resolved),
// the glyph buffer both work on and which of its glyphs a lookup flag passes over, and the Coverage
// and ClassDef lookups.
#pragma once

#include <cstdint>
#include <vector>

#include "gdef.h"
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

// One glyph of the run that substitution and then positioning work on. Substitution replaces and
// ligates whole entries, so each glyph's cluster stays right by construction.
struct Glyph_Info {
    std::uint16_t glyph = 0;
    Glyph_Class glyph_class = Glyph_Class::Unclassified;  // GDEF's class of the glyph
    std::uint32_t cluster = 0;  // the caller's: shaping keeps the byte offset of the first code point
    std::uint32_t mask = ~0u;   // the features that may apply at this glyph, one bit each
};
using Glyph_Buffer = std::vector<Glyph_Info>;

// The buffer of these glyph ids, classed by `gdef` (null: no GDEF), clusters 0, 1, 2…
Glyph_Buffer make_glyph_buffer(const Gdef* gdef, const std::vector<std::uint16_t>& glyphs);

// Lookup flag bits.
constexpr std::uint16_t k_ignore_base_glyphs = 0x0002, k_ignore_ligatures = 0x0004, k_ignore_marks = 0x0008,
                        k_use_mark_filtering_set = 0x0010, k_mark_attachment_type = 0xFF00;
// A flag with none of these bits passes over no glyph.
constexpr std::uint16_t k_flags_passing_over =
    k_ignore_base_glyphs | k_ignore_ligatures | k_ignore_marks | k_use_mark_filtering_set | k_mark_attachment_type;

// Whether matching under this lookup flag (and mark filtering set) passes over the glyph: a base,
// ligature or mark the flag ignores, a mark of another attachment class than the flag names, or
// one outside the filtering set. Without GDEF no glyph is classed and none is passed over.
bool lookup_ignores(const Gdef* gdef, std::uint16_t lookup_flag, std::uint16_t mark_filtering_set,
                    const Glyph_Info& glyph);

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

// A cheap over-approximation of a set of glyph ids: three 64-bit masks of the id's bits at three
// shifts. A glyph whose three bits are not all set is not in the set.
struct Glyph_Digest {
    std::uint64_t masks[3] = {0, 0, 0};
    static constexpr unsigned shifts[3] = {0, 4, 9};
    void add_range(std::uint32_t lo, std::uint32_t hi);
    bool may_have(std::uint16_t glyph) const {
        for (int k = 0; k < 3; ++k)
            if (!(masks[k] >> ((glyph >> shifts[k]) & 63) & 1)) return false;
        return true;
    }
};

// A lookup read once, with the glyphs its subtables can start at (every subtable applied checks
// its first glyph against one Coverage), so a run passes over the glyphs where it cannot apply,
// and over the subtables that cannot apply at a glyph.
struct Resolved_Lookup {
    Lookup_Info info;
    bool filtered = false;              // false: try every glyph and every subtable
    std::vector<std::uint64_t> starts;  // bit per glyph id, up to the highest one set
    std::vector<Glyph_Digest> digests;  // one per subtable when filtered
    bool can_start(std::uint16_t glyph) const {
        return !filtered || (std::size_t(glyph >> 6) < starts.size() && (starts[glyph >> 6] >> (glyph & 63) & 1));
    }
    bool subtable_may_start(std::size_t subtable, std::uint16_t glyph) const {
        return !filtered || digests[subtable].may_have(glyph);
    }
};
// The readable lookups of one feature for a script, in the order they apply.
std::vector<Resolved_Lookup> resolve_lookups(const Layout_Table& table, Layout_Kind kind, Tag script, Tag feature);

// −1 when the glyph is not covered.
std::int32_t coverage_index(Bytes table, std::uint32_t coverage_off, std::uint16_t glyph);
// GSUB's ClassDef lookup: 0 for anything it cannot read.
std::uint16_t class_of(Bytes table, std::uint32_t class_def_off, std::uint16_t glyph);
// GPOS's ClassDef lookup: −1 for a malformed or unknown ClassDef.
std::int32_t class_def_lookup(Bytes table, std::uint32_t class_def_off, std::uint16_t glyph);

}  // namespace parse
