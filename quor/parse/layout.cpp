// Sections: headers; feature resolution; lookup entries; Coverage and ClassDef.
#include "layout.h"

#include <algorithm>
#include <new>

namespace parse {

// ---- Headers -----------------------------------------------------------------------------------

namespace {

// The ten bytes are the version and the three 16-bit list offsets. The offsets are not checked
// here, so each function that follows one does its own range checks. Versions 1.0 and 1.1 are read
// alike; nothing past byte 10 is looked at.
Result<Layout_Table> read_header(Bytes t) {
    if (t.size() < 10) return {{}, Parse_Error::Truncated};
    const std::uint32_t version = u32_at(t, 0);
    if (version != 0x00010000 && version != 0x00010001) return {{}, Parse_Error::Unsupported};
    return {{t, u16_at(t, 4), u16_at(t, 6), u16_at(t, 8)}, Parse_Error::None};
}

}  // namespace

// On failure the error is passed on beside a default table, so test the error before using the
// value.
Result<Gsub> new_gsub(Bytes t) {
    auto h = read_header(t);
    return {{h.value}, h.error};
}

Result<Gpos> new_gpos(Bytes t) {
    auto h = read_header(t);
    return {{h.value}, h.error};
}

// ---- Feature resolution ------------------------------------------------------------------------

Result<std::vector<std::uint16_t>> read_langsys_features(Bytes t, std::uint32_t off) {
    // lookupOrderOffset and requiredFeatureIndex are skipped: the required feature is never applied.
    if (!in_range(t, off, 6)) return {{}, Parse_Error::Truncated};
    // The feature count follows the two skipped 16-bit fields, hence offset 4, and the indices
    // start at offset 6.
    const std::uint16_t count = u16_at(t, std::uint64_t(off) + 4);
    // The whole index array is proven in range before the vector is allocated, so a false count
    // cannot ask for more entries than the table holds.
    if (!in_range(t, std::uint64_t(off) + 6, 2ull * count)) return {{}, Parse_Error::Truncated};
    std::vector<std::uint16_t> out(count);
    for (unsigned i = 0; i < count; ++i) out[i] = u16_at(t, std::uint64_t(off) + 6 + 2 * i);
    return {std::move(out), Parse_Error::None};
}

// Scans the 6-byte script records (tag, 16-bit offset) in turn, without relying on their order;
// the first record with the tag decides. An empty list without an error means that the script is
// absent or offers no default language system or no features, and resolve_feature_lookups takes
// that as the cue to try "DFLT". An error stops the resolution instead.
Result<std::vector<std::uint16_t>> find_lang_feature_indices(Bytes t, std::uint32_t list, Tag script) {
    if (!in_range(t, list, 2)) return {{}, Parse_Error::Truncated};
    const std::uint16_t count = u16_at(t, list);
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t rec = std::uint64_t(list) + 2 + 6 * i;
        if (!in_range(t, rec, 6)) return {{}, Parse_Error::Truncated};
        if (u32_at(t, rec) != script) continue;
        // The script offset counts from the start of the ScriptList, while the LangSys offsets
        // below count from the Script table.
        const std::uint64_t script_off = std::uint64_t(list) + u16_at(t, rec + 4);
        if (!in_range(t, script_off, 4)) return {{}, Parse_Error::Truncated};
        const std::uint16_t default_langsys = u16_at(t, script_off);
        // Offset 0 means that the script has no default LangSys; only then are the language
        // records searched.
        if (default_langsys != 0) return read_langsys_features(t, std::uint32_t(script_off + default_langsys));
        const std::uint16_t langsys_count = u16_at(t, script_off + 2);
        for (unsigned k = 0; k < langsys_count; ++k) {
            const std::uint64_t lrec = script_off + 4 + 6 * k;
            if (!in_range(t, lrec, 6)) return {{}, Parse_Error::Truncated};
            // Of the language records only one tagged "dflt" is accepted. Records for particular
            // languages are never chosen.
            if (u32_at(t, lrec) == make_tag("dflt")) {
                return read_langsys_features(t, std::uint32_t(script_off + u16_at(t, lrec + 4)));
            }
        }
        return {{}, Parse_Error::None};
    }
    return {{}, Parse_Error::None};
}

// Skips the first 16-bit field and reads the count at offset 2. An unreadable table and a feature
// without lookups both give an empty list, so a caller cannot tell them apart.
std::vector<std::uint16_t> feature_lookup_indices(Bytes t, std::uint32_t off) {
    if (!in_range(t, off, 4)) return {};
    const std::uint16_t count = u16_at(t, std::uint64_t(off) + 2);
    if (!in_range(t, std::uint64_t(off) + 4, 2ull * count)) return {};
    std::vector<std::uint16_t> out(count);
    for (unsigned i = 0; i < count; ++i) out[i] = u16_at(t, std::uint64_t(off) + 4 + 2 * i);
    return out;
}

std::vector<std::uint16_t> resolve_feature_lookups(Bytes t, std::uint32_t script_list, std::uint32_t feature_list,
                                                   Tag script, Tag feature) {
    auto features = find_lang_feature_indices(t, script_list, script);
    // The fallback needs a list that was read without error and came out empty. Asking for "DFLT"
    // itself does not search a second time.
    if (features.ok() && features.value.empty() && script != make_tag("DFLT")) {
        features = find_lang_feature_indices(t, script_list, make_tag("DFLT"));
    }
    if (!features.ok()) return {};
    // Applied once each, in LookupList order, however often the LangSys and Features list them.
    // Overlapping Feature tables can list far more indices than the table holds bytes, so the
    // indices read are bounded too.
    constexpr std::size_t max_indices_read = 1u << 18;
    std::vector<std::uint16_t> out;
    std::size_t read = 0;
    if (!in_range(t, feature_list, 2)) return {};
    const std::uint16_t feature_count = u16_at(t, feature_list);
    for (std::uint16_t fi : features.value) {
        const std::uint64_t rec = std::uint64_t(feature_list) + 2 + 6 * fi;
        // A feature index past the FeatureList drops that feature alone; the other features of the
        // LangSys still count.
        if (fi >= feature_count || !in_range(t, rec, 6)) continue;
        if (u32_at(t, rec) != feature) continue;
        const std::uint64_t off = std::uint64_t(feature_list) + u16_at(t, rec + 4);
        if (!in_range(t, off, 4)) continue;
        const std::uint16_t count = u16_at(t, off + 2);
        // The count is added before the comparison and stays added when the feature is skipped, so
        // once the total passes the limit all later features are left out too. With 65535 indices
        // in each feature, four make 262140 and fit under 262144; the fifth goes over and is
        // dropped whole.
        if (!in_range(t, off + 4, 2ull * count) || (read += count) > max_indices_read) continue;
        for (unsigned i = 0; i < count; ++i) out.push_back(u16_at(t, off + 4 + 2 * i));
    }
    // A few indices sort quickly; many (overlapping Feature tables) go through a bitmap instead.
    if (out.size() <= 1024) {
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }
    // One flag for each possible 16-bit index, so the cost stays fixed however many duplicates
    // were read.
    std::vector<bool> seen(65536);
    for (std::uint16_t k : out) seen[k] = true;
    out.clear();
    // Walking upwards gives the same sorted list without duplicates as the branch above. The
    // counter is wider than 16 bits because it has to reach 65536 to end the loop.
    for (unsigned k = 0; k < 65536; ++k)
        if (seen[k]) out.push_back(std::uint16_t(k));
    return out;
}

// ---- Lookup entries ----------------------------------------------------------------------------

Result<Lookup_Info> read_lookup_info(Bytes t, std::uint32_t list, std::uint16_t k, Layout_Kind kind) {
    // The LookupList is a count followed by 16-bit offsets from the list's own start. The index is
    // compared with the count first, then its offset entry is proven in range.
    if (!in_range(t, list, 2) || k >= u16_at(t, list) || !in_range(t, std::uint64_t(list) + 2 + 2 * k, 2)) {
        return {{}, Parse_Error::Truncated};
    }
    const std::uint64_t lookup = std::uint64_t(list) + u16_at(t, std::uint64_t(list) + 2 + 2 * k);
    if (!in_range(t, lookup, 6)) return {{}, Parse_Error::Truncated};
    Lookup_Info info;
    info.lookup_type = u16_at(t, lookup);
    info.lookup_flag = u16_at(t, lookup + 2);
    const std::uint16_t count = u16_at(t, lookup + 4);
    // Flag bit 0x10 adds one 16-bit field, the mark filtering set, after the subtable offsets.
    // Three subtables with that flag need 6 + 6 + 2 = 14 bytes from the start of the lookup.
    if (!in_range(t, lookup + 6, 2ull * count + ((info.lookup_flag & 0x10) ? 2 : 0))) {
        return {{}, Parse_Error::Truncated};
    }
    try {
        info.subtables.resize(count);
    } catch (const std::bad_alloc&) {
        return {{}, Parse_Error::Out_Of_Memory};
    }
    // Subtable offsets are stored relative to the lookup; they are rebased here to the start of
    // the table, as Lookup_Info promises.
    for (unsigned i = 0; i < count; ++i) info.subtables[i] = std::uint32_t(lookup + u16_at(t, lookup + 6 + 2 * i));
    if (info.lookup_flag & 0x10) info.mark_filtering_set = u16_at(t, lookup + 6 + 2 * count);
    const std::uint16_t extension = kind == Layout_Kind::Gsub ? 7 : 9;
    if (info.lookup_type != extension) return {std::move(info), Parse_Error::None};
    // Extension: each subtable (format 1) names the wrapped type and a 32-bit offset from itself.
    // Mixed or nested types, or a target outside the table, make the lookup unreadable.
    std::uint16_t inner = 0;
    for (std::uint32_t& sub : info.subtables) {
        // The eight bytes are the format, the wrapped type and the 32-bit offset.
        if (!in_range(t, sub, 8) || u16_at(t, sub) != 1) return {{}, Parse_Error::Truncated};
        const std::uint16_t type = u16_at(t, std::uint64_t(sub) + 2);
        const std::uint64_t target = std::uint64_t(sub) + u32_at(t, std::uint64_t(sub) + 4);
        if (type == extension || (inner != 0 && type != inner) || target >= t.size()) {
            return {{}, Parse_Error::Truncated};
        }
        inner = type;
        // The wrapper's offset is overwritten with its target, so what applies the lookup later
        // never meets an Extension subtable.
        sub = std::uint32_t(target);
    }
    // An Extension lookup with no subtables names no inner type; it keeps its own type and has
    // nothing to apply.
    if (inner != 0) info.lookup_type = inner;
    return {std::move(info), Parse_Error::None};
}

// Reads the entry from the table again on every call and keeps nothing between calls.
Result<Lookup_Info> gsub_get_lookup(const Gsub& g, std::uint16_t index) {
    return read_lookup_info(g.data, g.lookup_list_off, index, Layout_Kind::Gsub);
}

// ---- Resolved lookups --------------------------------------------------------------------------

void Glyph_Digest::add_range(std::uint32_t lo, std::uint32_t hi) {
    // A single glyph sets one bit in each mask. Glyph 100 sets bit 36 (100 & 63) in the first, bit
    // 6 (100 >> 4) in the second and bit 0 (100 >> 9) in the third.
    if (lo == hi) {
        for (int k = 0; k < 3; ++k) masks[k] |= std::uint64_t(1) << ((lo >> shifts[k]) & 63);
        return;
    }
    for (int k = 0; k < 3; ++k) {
        const std::uint32_t a = lo >> shifts[k], b = hi >> shifts[k];
        // 64 consecutive values hit every bit position modulo 64, so the mask is full. The
        // shortcut also keeps the loop below to 63 rounds at most. A full mask rules nothing out,
        // which costs time but never hides a glyph.
        if (b - a >= 63) {
            masks[k] = ~std::uint64_t(0);
            continue;
        }
        for (std::uint32_t v = a; v <= b; ++v) masks[k] |= std::uint64_t(1) << (v & 63);
    }
}

namespace {

// Calls use(lo, hi) for each glyph range of a Coverage table; false when it cannot be read.
template <class Use>
bool coverage_ranges(Bytes t, std::uint64_t off, Use use) {
    // Format 1 lists single glyphs, reported as ranges of one; format 2 has 6-byte range records,
    // whose coverage index is left unread. The whole array is checked before the first call, so a
    // false result means that `use` was never called.
    if (!in_range(t, off, 4)) return false;
    const std::uint16_t format = u16_at(t, off), count = u16_at(t, off + 2);
    if (format == 1 && in_range(t, off + 4, 2ull * count)) {
        for (unsigned i = 0; i < count; ++i) use(u16_at(t, off + 4 + 2 * i), u16_at(t, off + 4 + 2 * i));
        return true;
    }
    if (format == 2 && in_range(t, off + 4, 6ull * count)) {
        for (unsigned i = 0; i < count; ++i) use(u16_at(t, off + 4 + 6 * i), u16_at(t, off + 6 + 6 * i));
        return true;
    }
    return false;
}

// The first Coverage of a subtable: GSUB context format 3 and chained context format 3 keep the
// first input Coverage further in; every other subtable applied, in GSUB and GPOS, has it at
// offset 2. 0 when it cannot be found.
std::uint64_t first_coverage(Bytes t, const Lookup_Info& l, Layout_Kind kind, std::uint32_t s) {
    // The result is an offset from the start of the table. It can use 0 for failure because the
    // table's header lies there.
    if (!in_range(t, s, 4)) return 0;
    const bool gsub_context = kind == Layout_Kind::Gsub && (l.lookup_type == 5 || l.lookup_type == 6);
    if (!gsub_context || u16_at(t, s) != 3) return std::uint64_t(s) + u16_at(t, std::uint64_t(s) + 2);
    if (l.lookup_type == 5) {
        if (!in_range(t, std::uint64_t(s) + 6, 2)) return 0;
        // In context format 3 the Coverage offsets come after the format and two counts, so the
        // first is at offset 6.
        return std::uint64_t(s) + u16_at(t, std::uint64_t(s) + 6);
    }
    const std::uint64_t back = std::uint64_t(s) + 2;
    if (!in_range(t, back, 2)) return 0;
    // Steps over the backtrack count and its offsets to reach the input count. With two backtrack
    // Coverages the input count is at s + 2 + 2 + 4 = s + 8, and the first input Coverage offset
    // is read at s + 10.
    const std::uint64_t input = back + 2 + 2ull * u16_at(t, back);
    if (!in_range(t, input, 4)) return 0;
    return std::uint64_t(s) + u16_at(t, input + 2);
}

// Sets the bits of glyphs lo..hi, a word at a time.
void set_bits(std::vector<std::uint64_t>& bits, std::uint32_t lo, std::uint32_t hi) {
    const std::uint32_t first = lo >> 6, last = hi >> 6;
    const std::uint64_t all = ~std::uint64_t(0);
    // `head` keeps the bits from lo upwards in its word and `tail` those up to hi in its own. For
    // 70..130 the words are 1 and 2: head has bits 6 to 63, tail bits 0 to 2. When both ends share
    // a word the two are intersected.
    const std::uint64_t head = all << (lo & 63), tail = all >> (63 - (hi & 63));
    if (first == last) {
        bits[first] |= head & tail;
        return;
    }
    bits[first] |= head;
    for (std::uint32_t w = first + 1; w < last; ++w) bits[w] = all;
    bits[last] |= tail;
}

// The glyphs every subtable can start at, and a digest of each subtable's; false (nothing filtered)
// when a subtable's first Coverage cannot be read or the work runs past `work_left`: Coverage
// tables that many subtables share can describe far more work than the table has bytes.
bool lookup_starts(Bytes t, Layout_Kind kind, Resolved_Lookup& r, std::int64_t& work_left) {
    // Two passes over the same Coverages: the first checks that each can be read and finds the
    // highest glyph, which sizes `starts`; the second fills the bits and the digests. Both draw on
    // the one budget.
    std::uint32_t top = 0;
    std::vector<std::uint64_t> covs;
    for (std::uint32_t s : r.info.subtables) {
        const std::uint64_t cov = first_coverage(t, r.info, kind, s);
        if (!cov || !coverage_ranges(t, cov, [&](std::uint32_t, std::uint32_t hi) {
                --work_left;
                top = std::max(top, hi);
            }))
            return false;
        if (work_left < 0) return false;
        covs.push_back(cov);
    }
    r.starts.assign(top / 64 + 1, 0);
    r.digests.assign(covs.size(), {});
    for (std::size_t k = 0; k < covs.size() && work_left >= 0; ++k) {
        coverage_ranges(t, covs[k], [&](std::uint32_t lo, std::uint32_t hi) {
            if ((work_left -= 1 + (hi >> 6) - (lo >> 6)) < 0) return;
            r.digests[k].add_range(lo, hi);
            set_bits(r.starts, lo, hi);
        });
    }
    // A filter cut short would lack glyphs that can start the lookup and so suppress valid
    // matches; running out therefore gives up the whole filter.
    if (work_left < 0) return false;
    while (!r.starts.empty() && r.starts.back() == 0) r.starts.pop_back();
    // A lookup without subtables arrives here with `starts` empty, so can_start refuses every
    // glyph.
    return true;
}

}  // namespace

std::vector<Resolved_Lookup> resolve_lookups(const Layout_Table& table, Layout_Kind kind, Tag script, Tag feature) {
    // Lookups and subtables read, and the work of filtering them: far beyond any real font, and
    // far beyond what one feature application may try. Past the first the rest are left out (no
    // application would reach them); past the second the rest are tried at every glyph.
    constexpr std::int64_t k_read_budget = 1 << 20, k_filter_budget = 1 << 20;
    std::int64_t read_left = k_read_budget, filter_left = k_filter_budget;
    std::vector<Resolved_Lookup> out;
    for (std::uint16_t index :
         resolve_feature_lookups(table.data, table.script_list_off, table.feature_list_off, script, feature)) {
        // The budget is tested before each lookup and charged after it, so the lookup that uses it
        // up is still kept whole.
        if (read_left <= 0) break;
        auto lookup = read_lookup_info(table.data, table.lookup_list_off, index, kind);
        // An unreadable lookup is dropped by itself and the rest still apply.
        if (!lookup.ok()) continue;
        read_left -= 1 + std::int64_t(lookup.value.subtables.size());
        Resolved_Lookup r{std::move(lookup.value), false, {}, {}};
        // `filter_left` is passed by reference and shared by all the lookups. Once it is spent,
        // later lookups skip the filtering work and stay unfiltered.
        r.filtered = filter_left > 0 && lookup_starts(table.data, kind, r, filter_left);
        // Throws away what a failed attempt may have partly filled in.
        if (!r.filtered) r.starts.clear(), r.digests.clear();
        out.push_back(std::move(r));
    }
    return out;
}

// ---- The glyph buffer and lookup flags ---------------------------------------------------------

Glyph_Buffer make_glyph_buffer(const Gdef* gdef, const std::vector<std::uint16_t>& glyphs) {
    Glyph_Buffer b(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        b[i].glyph = glyphs[i];
        // The class is stored with the glyph, and lookup_ignores goes by the stored value. Code
        // that changes the glyph id has to set the class again as well.
        b[i].glyph_class = gdef ? gdef_glyph_class(*gdef, glyphs[i]) : Glyph_Class::Unclassified;
        b[i].cluster = std::uint32_t(i);
    }
    return b;
}

bool lookup_ignores(const Gdef* gdef, std::uint16_t flag, std::uint16_t filtering_set, const Glyph_Info& g) {
    // The quick way out for most simple flags: 0x0001, for example, is not among the bits that
    // pass over glyphs.
    if (!(flag & k_flags_passing_over)) return false;
    switch (g.glyph_class) {
        case Glyph_Class::Base:
            return flag & k_ignore_base_glyphs;
        case Glyph_Class::Ligature:
            return flag & k_ignore_ligatures;
        case Glyph_Class::Mark:
            // The order matters: ignoring all marks wins over the filtering set, and the filtering
            // set wins over the attachment class, which is not consulted when both are given.
            if (flag & k_ignore_marks) return true;
            if (!gdef) return false;
            if (flag & k_use_mark_filtering_set) return !gdef_mark_set_covers(*gdef, filtering_set, g.glyph);
            // The attachment class sits in the flag's high byte. Flag 0x0200 keeps marks of class
            // 2 and passes over those of any other class.
            if (flag & k_mark_attachment_type) return gdef_mark_attach_class(*gdef, g.glyph) != flag >> 8;
            return false;
        default:
            return false;
    }
}

// ---- Coverage and ClassDef ---------------------------------------------------------------------

std::int32_t coverage_index(Bytes t, std::uint32_t off, std::uint16_t g) {
    if (!in_range(t, off, 4)) return -1;
    const std::uint16_t format = u16_at(t, off), count = u16_at(t, std::uint64_t(off) + 2);
    const std::uint64_t base = std::uint64_t(off) + 4;
    // The records are proven in range once; the searches read them unchecked.
    const std::uint8_t* p = t.data() + base;
    if (format == 1) {
        if (!in_range(t, base, 2ull * count)) return -1;
        // The search relies on the glyph ids being sorted upwards. The position found is itself
        // the coverage index.
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const std::uint16_t v = be_u16(p + 2 * mid);
            if (v == g) return std::int32_t(mid);
            if (v < g) {
                lo = mid + 1;
            } else {
                hi = mid;
            }
        }
    } else if (format == 2) {
        if (count == 0 || !in_range(t, base, 6ull * count)) return -1;
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const std::uint8_t* rec = p + 6 * mid;
            const std::uint16_t start = be_u16(rec), end = be_u16(rec + 2);
            if (g < start) {
                hi = mid;
            } else if (g > end) {
                lo = mid + 1;
            } else {
                // The record's third field is the index of its first glyph, and the rest count on
                // from there. In a range 10..20 that starts at index 5, glyph 12 gives 5 + 2 = 7.
                return std::int32_t(be_u16(rec + 4)) + (g - start);
            }
        }
    }
    // Reached by glyphs in no record and by formats other than 1 and 2 alike.
    return -1;
}

std::uint16_t class_of(Bytes t, std::uint32_t off, std::uint16_t g) {
    if (!in_range(t, off, 4)) return 0;
    const std::uint16_t format = u16_at(t, off);
    if (format == 1) {
        if (!in_range(t, off, 6)) return 0;
        const std::uint16_t start = u16_at(t, std::uint64_t(off) + 2), count = u16_at(t, std::uint64_t(off) + 4);
        const std::uint16_t end = std::uint16_t(start + count);  // a 16-bit sum, as the table has it
        if (g < start || g >= end) return 0;
        return u16_at(t, std::uint64_t(off) + 6 + 2ull * (g - start));
    }
    if (format == 2) {
        const std::uint16_t count = u16_at(t, std::uint64_t(off) + 2);
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const std::uint64_t rec = std::uint64_t(off) + 4 + 6 * mid;
            // Each record is checked only when the search reaches it, so a table cut short still
            // answers where the records tried lie within it. class_def_lookup instead demands the
            // whole array first.
            if (!in_range(t, rec, 6)) return 0;
            const std::uint8_t* r = t.data() + rec;
            const std::uint16_t start = be_u16(r), end = be_u16(r + 2);
            if (g < start) {
                hi = mid;
            } else if (g > end) {
                lo = mid + 1;
            } else {
                return be_u16(r + 4);
            }
        }
    }
    // Class 0 is also the class of glyphs that no record names, so callers see no difference
    // between that and a table that cannot be read.
    return 0;
}

std::int32_t class_def_lookup(Bytes t, std::uint32_t off, std::uint16_t g) {
    if (!in_range(t, off, 4)) return -1;
    const std::uint16_t format = u16_at(t, off);
    if (format == 1) {
        if (!in_range(t, off, 6)) return -1;
        // The sum is taken in 32 bits, so a range may run up to the last glyph id: start 65530
        // with count 6 ends at 65536, and glyph 65535 is inside.
        const std::uint32_t start = u16_at(t, std::uint64_t(off) + 2), count = u16_at(t, std::uint64_t(off) + 4);
        if (g < start || g >= start + count) return 0;
        const std::uint64_t at = std::uint64_t(off) + 6 + 2ull * (g - start);
        // Only the entry asked for has to be in range; a class array cut short still serves the
        // glyphs before the cut.
        if (!in_range(t, at, 2)) return -1;
        return u16_at(t, at);
    }
    if (format == 2) {
        // The records are sorted by start and do not overlap, as the format requires: a binary
        // search (kerning class tables run to hundreds of ranges, searched for every pair).
        const std::uint16_t count = u16_at(t, std::uint64_t(off) + 2);
        if (!in_range(t, std::uint64_t(off) + 4, 6ull * count)) return -1;
        const std::uint8_t* records = t.data() + off + 4;
        std::uint32_t lo = 0, hi = count;
        while (lo < hi) {
            const std::uint32_t mid = (lo + hi) / 2;
            const std::uint8_t* rec = records + 6 * mid;
            if (g < be_u16(rec)) {
                hi = mid;
            } else if (g > be_u16(rec + 2)) {
                lo = mid + 1;
            } else {
                return be_u16(rec + 4);
            }
        }
        // The table was read properly and no range holds the glyph, so this is class 0 and not the
        // −1 of a malformed table.
        return 0;
    }
    return -1;
}

}  // namespace parse
