// Sections: budgets; the run of one lookup and its flags; single and ligature; context; chained
// context; feature application.
#include "gsub.h"

#include <algorithm>
#include <array>
#include <memory>

namespace parse {

// Caps the nested lookups that context rules may start in one feature application, linear in the
// run length: 10 glyphs give 64 * 10 + 1024 = 1664. The constant part leaves short runs room for
// rules with many records.
std::int64_t gsub_nested_budget(std::size_t glyph_count) {
    return 64 * std::int64_t(glyph_count) + 1024;
}
// Grows with the run because lookups are tried at successive positions; 10 glyphs give 1024 * 26 =
// 26624 units. The added 16 keeps the allowance positive even for an empty run.
std::int64_t layout_work_budget(std::size_t glyph_count) {
    return 1024 * (std::int64_t(glyph_count) + 16);
}
Gsub_Budget gsub_budget(std::size_t glyph_count) {
    return {gsub_nested_budget(glyph_count), layout_work_budget(glyph_count)};
}

namespace {

// ---- The run of one lookup and its flags -------------------------------------------------------

constexpr int k_max_depth = 17;

// Matched positions, kept per nesting depth so that a rule's input stays valid while its nested
// lookups match their own, and reused so that matching allocates nothing once they have grown.
struct Scratch {
    std::vector<std::size_t> input, candidate, best;
};

struct Apply {
    const Gsub& g;
    const Gdef* gdef;
    Glyph_Buffer& buf;
    std::uint32_t mask;  // the feature's: input glyphs after the first must share a bit with it
    Gsub_Budget& budget;
    std::array<std::unique_ptr<Scratch>, k_max_depth> scratch{};  // made at the depths reached

    Scratch& at_depth(int depth) {
        std::unique_ptr<Scratch>& s = scratch[std::size_t(depth)];
        if (!s) s = std::make_unique<Scratch>();
        return *s;
    }
};

// The next glyph from i in direction step (+1 or −1) that the lookup's flag does not pass over;
// −1 when there is none.
std::ptrdiff_t next_matchable(Apply& a, const Lookup_Info& l, std::ptrdiff_t i, int step) {
    if (!(l.lookup_flag & k_flags_passing_over)) {
        i += step;
        return i >= 0 && i < std::ptrdiff_t(a.buf.size()) ? i : -1;
    }
    for (i += step; i >= 0 && i < std::ptrdiff_t(a.buf.size()); i += step) {
        if (!lookup_ignores(a.gdef, l.lookup_flag, l.mark_filtering_set, a.buf[std::size_t(i)])) return i;
        if (--a.budget.work_left < 0) return -1;
    }
    return -1;
}

// The glyph becomes another; GDEF classes the new one (without GDEF the class stays).
void replace(const Apply& a, Glyph_Info& info, std::uint16_t glyph) {
    info.glyph = glyph;
    if (a.gdef && a.gdef->glyph_class_def) info.glyph_class = gdef_glyph_class(*a.gdef, glyph);
}

std::size_t dispatch(Apply& a, const Lookup_Info& l, std::size_t p, int depth,
                     const Resolved_Lookup* resolved = nullptr);

// ---- Single and ligature substitution ----------------------------------------------------------

bool apply_single(Apply& a, std::uint32_t s, std::size_t p) {
    const Bytes t = a.g.data;
    if (!in_range(t, s, 6)) return false;
    const std::uint16_t glyph = a.buf[p].glyph;
    const std::int32_t ci = coverage_index(t, s + u16_at(t, std::uint64_t(s) + 2), glyph);
    if (ci < 0) return false;
    const std::uint16_t format = u16_at(t, s);
    if (format == 1) {
        replace(a, a.buf[p], std::uint16_t(glyph + u16_at(t, std::uint64_t(s) + 4)));
        return true;
    }
    if (format == 2) {
        const std::uint64_t at = std::uint64_t(s) + 6 + 2ull * std::uint32_t(ci);
        if (std::uint32_t(ci) >= u16_at(t, std::uint64_t(s) + 4) || !in_range(t, at, 2)) return false;
        replace(a, a.buf[p], u16_at(t, at));
        return true;
    }
    return false;
}

// The components at `positions` (ascending, the first where the ligature goes) become one glyph.
// Every glyph from the first component to the last takes the smallest of their clusters; what the
// flag passed over between components stays, right after the ligature.
void ligate(Apply& a, const std::vector<std::size_t>& positions, std::uint16_t glyph) {
    Glyph_Buffer& b = a.buf;
    const std::size_t first = positions.front(), last = positions.back();
    std::uint32_t cluster = b[first].cluster;
    for (std::size_t k = first; k <= last; ++k) cluster = std::min(cluster, b[k].cluster);
    for (std::size_t k = first; k <= last; ++k) b[k].cluster = cluster;
    replace(a, b[first], glyph);
    std::size_t w = first + 1, next_component = 1;
    for (std::size_t r = first + 1; r < b.size(); ++r) {
        if (next_component < positions.size() && positions[next_component] == r) {
            ++next_component;
            continue;
        }
        b[w++] = b[r];
    }
    b.resize(w);
}

bool apply_ligature(Apply& a, const Lookup_Info& l, std::uint32_t s, std::size_t p, int depth) {
    const Bytes t = a.g.data;
    if (!in_range(t, s, 6) || u16_at(t, s) != 1) return false;
    const std::int32_t ci = coverage_index(t, s + u16_at(t, std::uint64_t(s) + 2), a.buf[p].glyph);
    if (ci < 0 || std::uint32_t(ci) >= u16_at(t, std::uint64_t(s) + 4)) return false;
    const std::uint64_t at = std::uint64_t(s) + 6 + 2ull * std::uint32_t(ci);
    if (!in_range(t, at, 2)) return false;
    const std::uint64_t set = std::uint64_t(s) + u16_at(t, at);
    if (!in_range(t, set, 2)) return false;
    const std::uint16_t count = u16_at(t, set);
    std::uint16_t best_glyph = 0, best_len = 0;
    Scratch& scratch = a.at_depth(depth);
    std::vector<std::size_t>& best = scratch.best;
    std::vector<std::size_t>& positions = scratch.candidate;
    best.clear();
    // A flag that passes over nothing matches the components right after p: compare in place.
    const bool contiguous = !(l.lookup_flag & k_flags_passing_over);
    for (unsigned i = 0; i < count; ++i) {
        if (!in_range(t, set + 2 + 2 * i, 2)) break;
        const std::uint64_t lig = set + u16_at(t, set + 2 + 2 * i);
        if (!in_range(t, lig, 4)) continue;
        const std::uint16_t components = u16_at(t, lig + 2);
        if (components < 1 || components <= best_len || p + components > a.buf.size()) continue;
        if (!in_range(t, lig + 4, 2ull * (components - 1))) continue;
        if (contiguous) {
            unsigned k = 1;
            for (; k < components; ++k) {
                const Glyph_Info& g = a.buf[p + k];
                if (!(g.mask & a.mask) || g.glyph != u16_at(t, lig + 4 + 2 * (k - 1))) break;
            }
            if (k != components) continue;
            best.resize(components);
            for (k = 0; k < components; ++k) best[k] = p + k;
            best_glyph = u16_at(t, lig), best_len = components;
            continue;
        }
        positions.assign(1, p);
        std::ptrdiff_t j = std::ptrdiff_t(p);
        for (unsigned k = 1; k < components; ++k) {
            j = next_matchable(a, l, j, 1);
            if (j < 0) break;
            const Glyph_Info& g = a.buf[std::size_t(j)];
            if (!(g.mask & a.mask) || g.glyph != u16_at(t, lig + 4 + 2 * (k - 1))) break;
            positions.push_back(std::size_t(j));
        }
        if (positions.size() != components) continue;
        best_glyph = u16_at(t, lig), best_len = components;
        best.swap(positions);
    }
    if (best_len == 0) return false;
    ligate(a, best, best_glyph);
    return true;
}

// ---- Context and chained context ---------------------------------------------------------------

// How one sequence (backtrack, input after its first glyph, or lookahead) is compared: glyph ids,
// classes through a ClassDef, or one Coverage table per glyph.
enum class Match { Glyphs, Classes, Coverages };

// Describes where the entries to compare lie in the table without copying them. Which of the last
// two fields matters depends on kind.
struct Sequence {
    Match kind;
    std::uint64_t values;     // the array of glyphs, classes or coverage offsets
    std::uint16_t count;      // entries in it
    std::uint32_t class_def;  // Classes
    std::uint64_t base;       // Coverages: the offsets count from here
};

bool entry_matches(Bytes t, const Sequence& s, unsigned i, std::uint16_t g) {
    const std::uint16_t v = u16_at(t, s.values + 2 * i);
    switch (s.kind) {
        case Match::Glyphs:
            return g == v;
        case Match::Classes:
            return class_of(t, s.class_def, g) == v;
        case Match::Coverages:
            return coverage_index(t, std::uint32_t(s.base + v), g) >= 0;
    }
    return false;
}

// Compares entry i of the sequence with the i-th glyph the flag does not pass over, going from
// `from` in direction step. Input glyphs (`positions` given) must also carry the feature's mask and
// are recorded. The last position compared (`from` for an empty sequence), or −1.
std::ptrdiff_t match_sequence(Apply& a, const Lookup_Info& l, const Sequence& s, std::ptrdiff_t from, int step,
                              std::vector<std::size_t>* positions) {
    const Bytes t = a.g.data;
    if (!in_range(t, s.values, 2ull * s.count)) return -1;
    std::ptrdiff_t j = from;
    for (unsigned i = 0; i < s.count; ++i) {
        j = next_matchable(a, l, j, step);
        if (j < 0) return -1;
        const Glyph_Info& g = a.buf[std::size_t(j)];
        if (positions && !(g.mask & a.mask)) return -1;
        if (!entry_matches(t, s, i, g.glyph)) return -1;
        if (positions) positions->push_back(std::size_t(j));
    }
    return j;
}

// Runs the SequenceLookupRecords on the matched input glyphs (`positions`, which follow what the
// nested lookups remove) and gives how many glyphs the rule consumed from the first one.
std::size_t apply_seq_lookups(Apply& a, std::vector<std::size_t>& positions, std::size_t end, std::uint64_t records,
                              std::uint16_t record_count, int depth) {
    const Bytes t = a.g.data;
    const std::size_t start = positions.front();
    std::ptrdiff_t stop = std::ptrdiff_t(end);  // past the last glyph of the input
    for (unsigned r = 0; r < record_count; ++r) {
        const std::uint64_t rec = records + 4 * r;
        if (!in_range(t, rec, 4)) break;
        const std::uint16_t idx = u16_at(t, rec), index = u16_at(t, rec + 2);
        if (idx >= positions.size() || positions[idx] >= a.buf.size()) continue;
        auto lookup = gsub_get_lookup(a.g, index);
        if (!lookup.ok()) continue;
        if (a.budget.nested_left <= 0) break;
        --a.budget.nested_left;
        const std::size_t before = a.buf.size();
        if (!dispatch(a, lookup.value, positions[idx], depth + 1)) continue;
        std::ptrdiff_t delta = std::ptrdiff_t(a.buf.size()) - std::ptrdiff_t(before);
        if (delta == 0) continue;
        // A ligature at idx took the next glyphs: the positions it removed go, the later ones move.
        const std::ptrdiff_t at = std::ptrdiff_t(positions[idx]);
        stop += delta;
        if (stop < at) delta += at - stop, stop = at;
        const std::ptrdiff_t count = std::ptrdiff_t(positions.size());
        std::ptrdiff_t next = idx + 1;
        delta = std::max(delta, next - count);
        next -= delta;
        for (std::ptrdiff_t k = next; k < count; ++k) positions[std::size_t(k + delta)] = positions[std::size_t(k)];
        positions.resize(std::size_t(count + delta));
        for (std::size_t k = std::size_t(next + delta); k < positions.size(); ++k)
            positions[k] = std::size_t(std::ptrdiff_t(positions[k]) + delta);
    }
    return stop > std::ptrdiff_t(start) ? std::size_t(stop) - start : 1;
}

// A rule (or the one format-3 sequence) at r: [backtrack], input, [lookahead], records.
std::size_t apply_rule(Apply& a, const Lookup_Info& l, std::uint64_t r, std::size_t p, int depth, bool chained,
                       Match kind, const std::uint32_t class_defs[3], std::uint64_t base) {
    const Bytes t = a.g.data;
    const bool coverages = kind == Match::Coverages;
    std::uint64_t at = r;
    Sequence back{kind, 0, 0, class_defs[0], base};
    if (chained) {
        if (!in_range(t, at, 2)) return 0;
        back.count = u16_at(t, at);
        back.values = at + 2;
        at = back.values + 2ull * back.count;
    }
    if (!in_range(t, at, 2)) return 0;
    const std::uint16_t input_count = u16_at(t, at);
    if (input_count < 1) return 0;
    // Formats 1 and 2 list the input from its second glyph; format 3 lists a Coverage per glyph.
    Sequence input{kind, at + 2, std::uint16_t(coverages ? input_count : input_count - 1), class_defs[1], base};
    std::uint16_t record_count = 0;
    if (!chained) {  // context rules put the record count before the input
        if (!in_range(t, at + 2, 2)) return 0;
        record_count = u16_at(t, at + 2);
        input.values = at + 4;
    }
    at = input.values + 2ull * input.count;
    Sequence ahead{kind, 0, 0, class_defs[2], base};
    if (chained) {
        if (!in_range(t, at, 2)) return 0;
        ahead.count = u16_at(t, at);
        ahead.values = at + 2;
        at = ahead.values + 2ull * ahead.count;
        if (!in_range(t, at, 2)) return 0;
        record_count = u16_at(t, at);
        at += 2;
    }
    if (p + input_count > a.buf.size()) return 0;
    if (coverages) {  // the first Coverage is the first glyph's
        if (!in_range(t, input.values, 2) || !entry_matches(t, input, 0, a.buf[p].glyph)) return 0;
        input.values += 2, --input.count;
    }
    std::vector<std::size_t>& positions = a.at_depth(depth).input;
    positions.assign(1, p);
    const std::ptrdiff_t last = match_sequence(a, l, input, std::ptrdiff_t(p), 1, &positions);
    if (last < 0) return 0;
    if (chained && match_sequence(a, l, back, std::ptrdiff_t(p), -1, nullptr) < 0) return 0;
    if (chained && match_sequence(a, l, ahead, last, 1, nullptr) < 0) return 0;
    return apply_seq_lookups(a, positions, std::size_t(last) + 1, at, record_count, depth);
}

// Formats 1 and 2: a rule set picked by the first glyph (its coverage index, or its class).
std::size_t apply_rule_set(Apply& a, const Lookup_Info& l, std::uint64_t set, std::size_t p, int depth, bool chained,
                           Match kind, const std::uint32_t defs[3]) {
    const Bytes t = a.g.data;
    if (!in_range(t, set, 2)) return 0;
    const std::uint16_t rules = u16_at(t, set);
    for (unsigned i = 0; i < rules; ++i) {
        if (!in_range(t, set + 2 + 2 * i, 2) || --a.budget.work_left < 0) break;
        const std::uint64_t rule = set + u16_at(t, set + 2 + 2 * i);
        if (std::size_t c = apply_rule(a, l, rule, p, depth, chained, kind, defs, 0)) return c;
    }
    return 0;
}

std::size_t apply_context(Apply& a, const Lookup_Info& l, std::uint32_t s, std::size_t p, int depth, bool chained) {
    const Bytes t = a.g.data;
    if (!in_range(t, s, 4)) return 0;
    const std::uint16_t format = u16_at(t, s);
    const std::uint16_t g0 = a.buf[p].glyph;
    if (format == 1 || format == 2) {
        const std::int32_t ci = coverage_index(t, s + u16_at(t, std::uint64_t(s) + 2), g0);
        if (ci < 0) return 0;
        std::uint32_t defs[3] = {0, 0, 0};
        std::uint64_t sets = std::uint64_t(s) + 4;  // format 1: count and offsets
        std::uint32_t which = std::uint32_t(ci);
        if (format == 2) {
            if (chained) {
                for (int k = 0; k < 3; ++k) defs[k] = std::uint32_t(s + u16_at(t, std::uint64_t(s) + 4 + 2 * k));
                sets = std::uint64_t(s) + 10;
            } else {
                defs[0] = defs[1] = defs[2] = std::uint32_t(s + u16_at(t, std::uint64_t(s) + 4));
                sets = std::uint64_t(s) + 6;
            }
            which = class_of(t, defs[1], g0);
        }
        if (!in_range(t, sets, 2) || which >= u16_at(t, sets) || !in_range(t, sets + 2 + 2 * which, 2)) return 0;
        const std::uint16_t set_off = u16_at(t, sets + 2 + 2 * which);
        if (set_off == 0) return 0;
        return apply_rule_set(a, l, std::uint64_t(s) + set_off, p, depth, chained,
                              format == 1 ? Match::Glyphs : Match::Classes, defs);
    }
    if (format == 3) {
        const std::uint32_t none[3] = {0, 0, 0};
        if (chained) return apply_rule(a, l, std::uint64_t(s) + 2, p, depth, true, Match::Coverages, none, s);
        // Context format 3: glyphCount, seqLookupCount, then the coverages and the records.
        if (!in_range(t, std::uint64_t(s) + 2, 4)) return 0;
        const std::uint16_t count = u16_at(t, std::uint64_t(s) + 2), records = u16_at(t, std::uint64_t(s) + 4);
        if (count < 1 || p + count > a.buf.size()) return 0;
        Sequence input{Match::Coverages, std::uint64_t(s) + 6, count, 0, s};
        if (!in_range(t, input.values, 2ull * count) || !entry_matches(t, input, 0, g0)) return 0;
        input.values += 2, --input.count;
        std::vector<std::size_t>& positions = a.at_depth(depth).input;
        positions.assign(1, p);
        const std::ptrdiff_t last = match_sequence(a, l, input, std::ptrdiff_t(p), 1, &positions);
        if (last < 0) return 0;
        return apply_seq_lookups(a, positions, std::size_t(last) + 1, std::uint64_t(s) + 6 + 2ull * count, records,
                                 depth);
    }
    return 0;
}

// Glyphs consumed at p; 0 when nothing applied. Types 2 (multiple), 3 (alternate) and 8 (reverse
// chaining) are not applied. A resolved lookup passes over the subtables that cannot start here.
std::size_t dispatch(Apply& a, const Lookup_Info& l, std::size_t p, int depth, const Resolved_Lookup* resolved) {
    if (depth >= k_max_depth || p >= a.buf.size()) return 0;
    for (std::size_t k = 0; k < l.subtables.size(); ++k) {
        const std::uint32_t s = l.subtables[k];
        if (--a.budget.work_left < 0) return 0;
        if (resolved && !resolved->subtable_may_start(k, a.buf[p].glyph)) continue;
        switch (l.lookup_type) {
            case 1:
                if (apply_single(a, s, p)) return 1;
                break;
            case 4:
                if (apply_ligature(a, l, s, p, depth)) return 1;
                break;
            case 5:
            case 6:
                if (std::size_t c = apply_context(a, l, s, p, depth, l.lookup_type == 6)) return c;
                break;
            default:
                return 0;
        }
    }
    return 0;
}

}  // namespace

// ---- Feature application -----------------------------------------------------------------------

void gsub_apply_lookups(const Gsub& g, const Gdef* gdef, Glyph_Buffer& buf, std::span<const Resolved_Lookup> lookups,
                        std::uint32_t mask) {
    Gsub_Budget budget = gsub_budget(buf.size());
    Apply a{g, gdef, buf, mask, budget};
    for (const Resolved_Lookup& r : lookups) {
        if (budget.work_left <= 0) break;
        budget.work_left -= 1 + std::int64_t(r.info.subtables.size());  // reading them was work too
        const std::uint16_t type = r.info.lookup_type;
        if (type != 1 && type != 4 && type != 5 && type != 6) continue;
        for (std::size_t p = 0; p < buf.size() && budget.work_left > 0;) {
            const Glyph_Info& info = buf[p];
            if (!(info.mask & mask) || !r.can_start(info.glyph) ||
                lookup_ignores(gdef, r.info.lookup_flag, r.info.mark_filtering_set, info)) {
                ++p;
                continue;
            }
            const std::size_t c = dispatch(a, r.info, p, 0, &r);
            p += c ? c : 1;
        }
    }
}

void gsub_apply_feature(const Gsub& g, const Gdef* gdef, Glyph_Buffer& buf, Tag script, Tag feature,
                        std::uint32_t mask) {
    gsub_apply_lookups(g, gdef, buf, resolve_lookups(g, Layout_Kind::Gsub, script, feature), mask);
}

}  // namespace parse
