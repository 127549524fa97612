// Sections: feature application and dispatch; single and ligature; context; chained context.
#include "gsub.h"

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

// ---- Feature application and dispatch ----------------------------------------------------------

namespace {

bool apply_ligature(Bytes t, std::uint32_t s, std::vector<std::uint16_t>& glyphs, std::size_t p);
std::size_t apply_context(const Gsub& g, std::uint32_t s, std::vector<std::uint16_t>& glyphs, std::size_t p, int depth,
                          Gsub_Budget& budget, bool chained);

}  // namespace

// Runs the resolved lookups one after another over the whole run, so a later lookup sees the
// glyphs an earlier one left. One budget, sized from the initial run length, is shared by them
// all; when it runs out, the substitutions already made stay in place.
void gsub_apply_feature(const Gsub& g, std::vector<std::uint16_t>& glyphs, Tag script, Tag feature) {
    Gsub_Budget budget = gsub_budget(glyphs.size());
    for (std::uint16_t index :
         resolve_feature_lookups(g.data, g.script_list_off, g.feature_list_off, script, feature)) {
        if (budget.work_left <= 0) break;
        auto lookup = gsub_get_lookup(g, index);
        if (!lookup.ok()) continue;
        budget.work_left -= 1 + std::int64_t(lookup.value.subtables.size());  // reading them was work too
        // The size is read again on each step because a ligature shortens the vector during the
        // pass.
        for (std::size_t p = 0; p < glyphs.size() && budget.work_left > 0;) {
            const std::size_t c = gsub_dispatch_lookup(g, lookup.value, glyphs, p, 0, budget);
            // Skips what the lookup consumed, so its output is not fed back into the same lookup
            // at the top level. A result of 0 still moves on by one glyph, which guarantees
            // progress.
            p += c ? c : 1;
        }
    }
}

// Tries the subtables in order and stops at the first that applies. Both the top-level pass and
// the records of context rules enter here, so the depth, position and budget checks cover either
// route. The subtable helpers read glyphs[p] relying on the position check made here.
std::size_t gsub_dispatch_lookup(const Gsub& g, const Lookup_Info& lookup, std::vector<std::uint16_t>& glyphs,
                                 std::size_t p, int depth, Gsub_Budget& budget) {
    // The top-level pass enters at depth 0 and each nested lookup adds one, so depths 0 to 16 run
    // and a chain that re-enters itself ends at 17.
    if (depth >= 17 || p >= glyphs.size()) return 0;
    for (std::uint32_t s : lookup.subtables) {
        if (--budget.work_left < 0) return 0;
        switch (lookup.lookup_type) {
            case 1:
                if (apply_single(g.data, s, glyphs, p)) return 1;
                break;
            case 4:
                if (apply_ligature(g.data, s, glyphs, p)) return 1;
                break;
            case 5:
            case 6:
                if (std::size_t c = apply_context(g, s, glyphs, p, depth, budget, lookup.lookup_type == 6)) return c;
                break;
            default:
                return 0;  // multiple, alternate, reverse chaining: not applied
        }
    }
    return 0;
}

// Runs the nested lookups of a matched rule in record order, each on the buffer as the previous
// one left it. With a matched length n of at least 1 the result is at least 1, so a rule without
// records still counts as applied and stops the search for another rule.
std::size_t apply_seq_lookups(const Gsub& g, std::vector<std::uint16_t>& glyphs, std::size_t p, std::size_t n,
                              std::uint32_t records, std::uint16_t count, int depth, Gsub_Budget& budget) {
    const Bytes t = g.data;
    for (unsigned r = 0; r < count; ++r) {
        const std::uint64_t rec = std::uint64_t(records) + 4 * r;
        if (!in_range(t, rec, 4)) break;
        const std::uint16_t seq = u16_at(t, rec), index = u16_at(t, rec + 2);
        // The sequence index is relative to p and is tested against the current n, so a record
        // aimed at a position that an earlier ligature removed is skipped.
        if (seq >= n) continue;
        auto lookup = gsub_get_lookup(g, index);
        if (!lookup.ok()) continue;
        // This count is shared across all recursion levels, so it limits the total number of
        // nested dispatches, where the depth test limits only a single chain.
        if (budget.nested_left <= 0) break;
        --budget.nested_left;
        const std::size_t before = glyphs.size();
        gsub_dispatch_lookup(g, lookup.value, glyphs, p + seq, depth + 1, budget);
        if (glyphs.size() < before) {
            const std::size_t d = before - glyphs.size();
            // Shrinks the input by the glyphs removed but keeps at least one. With n = 3, losing
            // one glyph gives 2. A nested ligature may also take glyphs beyond the matched input:
            // with n = 2 and d = 3 the subtraction would wrap, so the result is 1.
            n = n > d + 1 ? n - d : 1;
        }
    }
    return n;
}

// ---- Single and ligature substitution ----------------------------------------------------------

bool apply_single(Bytes t, std::uint32_t s, std::vector<std::uint16_t>& glyphs, std::size_t p) {
    if (!in_range(t, s, 6) || p >= glyphs.size()) return false;
    const std::int32_t ci = coverage_index(t, s + u16_at(t, std::uint64_t(s) + 2), glyphs[p]);
    if (ci < 0) return false;
    const std::uint16_t format = u16_at(t, s);
    if (format == 1) {
        // Format 1 adds one delta to any covered glyph, modulo 65536, so negative deltas work:
        // glyph 10 with delta 65531 gives 65541, which is stored as 5.
        glyphs[p] = std::uint16_t(glyphs[p] + u16_at(t, std::uint64_t(s) + 4));
        return true;
    }
    if (format == 2) {
        const std::uint64_t at = std::uint64_t(s) + 6 + 2ull * std::uint32_t(ci);
        // The coverage index comes from a separate table and may exceed the substitute count, so
        // it is checked before it selects an entry.
        if (std::uint32_t(ci) >= u16_at(t, std::uint64_t(s) + 4) || !in_range(t, at, 2)) return false;
        glyphs[p] = u16_at(t, at);
        return true;
    }
    return false;
}

namespace {

// Replaces the glyphs from p with the longest matching ligature of the set chosen by the first
// glyph's coverage index. The caller must ensure that p lies in the buffer.
bool apply_ligature(Bytes t, std::uint32_t s, std::vector<std::uint16_t>& glyphs, std::size_t p) {
    if (!in_range(t, s, 6) || u16_at(t, s) != 1) return false;
    const std::int32_t ci = coverage_index(t, s + u16_at(t, std::uint64_t(s) + 2), glyphs[p]);
    if (ci < 0 || std::uint32_t(ci) >= u16_at(t, std::uint64_t(s) + 4)) return false;
    const std::uint64_t at = std::uint64_t(s) + 6 + 2ull * std::uint32_t(ci);
    if (!in_range(t, at, 2)) return false;
    const std::uint64_t set = std::uint64_t(s) + u16_at(t, at);
    if (!in_range(t, set, 2)) return false;
    const std::uint16_t count = u16_at(t, set);
    std::uint16_t best_glyph = 0, best_len = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!in_range(t, set + 2 + 2 * i, 2)) break;
        const std::uint64_t lig = set + u16_at(t, set + 2 + 2 * i);
        if (!in_range(t, lig, 4)) continue;
        const std::uint16_t components = u16_at(t, lig + 2);
        // Skips candidates no longer than the best so far, so the longest match wins whatever the
        // table order, and the earlier entry wins a tie. If two- and three-glyph ligatures both
        // match, the three-glyph one is taken.
        if (components < 1 || components <= best_len || p + components > glyphs.size()) continue;
        // The component count includes the first glyph, already matched through Coverage, so only
        // components - 1 ids are stored.
        if (!in_range(t, lig + 4, 2ull * (components - 1))) continue;
        bool match = true;
        for (unsigned k = 1; k < components && match; ++k) match = glyphs[p + k] == u16_at(t, lig + 4 + 2 * (k - 1));
        if (match) best_glyph = u16_at(t, lig), best_len = components;
    }
    if (best_len == 0) return false;
    glyphs[p] = best_glyph;
    // The ligature takes the slot at p, and the best_len - 1 glyphs after it go: a length of 3
    // erases p + 1 and p + 2.
    glyphs.erase(glyphs.begin() + std::ptrdiff_t(p) + 1, glyphs.begin() + std::ptrdiff_t(p) + best_len);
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

// Compares glyph at pos + step·i with entry i of the sequence, for every i; every glyph must lie
// in the buffer.
bool matches(Bytes t, const Sequence& s, const std::vector<std::uint16_t>& glyphs, std::int64_t pos, int step) {
    if (!in_range(t, s.values, 2ull * s.count)) return false;
    for (unsigned i = 0; i < s.count; ++i) {
        // Signed arithmetic lets a backward walk pass the start of the buffer and be rejected:
        // from pos 0 with step -1, the second entry lands at -1.
        const std::int64_t at = pos + std::int64_t(step) * i;
        if (at < 0 || at >= std::int64_t(glyphs.size())) return false;
        const std::uint16_t g = glyphs[std::size_t(at)], v = u16_at(t, s.values + 2 * i);
        switch (s.kind) {
            case Match::Glyphs:
                if (g != v) return false;
                break;
            case Match::Classes:
                if (class_of(t, s.class_def, g) != v) return false;
                break;
            case Match::Coverages:
                if (coverage_index(t, std::uint32_t(s.base + v), g) < 0) return false;
                break;
        }
    }
    return true;
}

// A rule (or the one format-3 sequence) at r: [backtrack], input, [lookahead], records.
std::size_t apply_rule(const Gsub& g, std::uint64_t r, std::vector<std::uint16_t>& glyphs, std::size_t p, int depth,
                       Gsub_Budget& budget, bool chained, Match kind, const std::uint32_t class_defs[3],
                       std::uint64_t base) {
    // First locates the arrays, then compares glyphs, and only after a full match changes the
    // buffer. A chained rule at 100 with two backtrack entries has its input count at 106; with
    // three input glyphs in format 1 or 2, the lookahead count is at 112.
    const Bytes t = g.data;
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
    // An input count of zero would make input_count - 1 wrap to 65535 in the 16-bit entry count.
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
    if (p + input_count > glyphs.size()) return 0;
    // Backtrack is stored nearest glyph first, so entry 0 is compared with p - 1, entry 1 with p -
    // 2 and so on.
    if (chained && !matches(t, back, glyphs, std::int64_t(p) - 1, -1)) return 0;
    if (!matches(t, input, glyphs, std::int64_t(p) + (coverages ? 0 : 1), 1)) return 0;
    // Lookahead starts just past the input: with p = 4 and three input glyphs it begins at 7.
    // These glyphs are only compared and do not count as consumed.
    if (chained && !matches(t, ahead, glyphs, std::int64_t(p + input_count), 1)) return 0;
    return apply_seq_lookups(g, glyphs, p, input_count, std::uint32_t(at), record_count, depth, budget);
}

// Formats 1 and 2: a rule set picked by the first glyph (its coverage index, or its class).
std::size_t apply_rule_set(const Gsub& g, std::uint64_t set, std::vector<std::uint16_t>& glyphs, std::size_t p,
                           int depth, Gsub_Budget& budget, bool chained, Match kind, const std::uint32_t defs[3]) {
    const Bytes t = g.data;
    if (!in_range(t, set, 2)) return 0;
    const std::uint16_t rules = u16_at(t, set);
    for (unsigned i = 0; i < rules; ++i) {
        // Each rule tried costs one unit, since a set can list many rules and is searched again at
        // other positions.
        if (!in_range(t, set + 2 + 2 * i, 2) || --budget.work_left < 0) break;
        const std::uint64_t rule = set + u16_at(t, set + 2 + 2 * i);
        // The first rule that matches ends the search, so the order of rules in the set is their
        // priority.
        if (std::size_t c = apply_rule(g, rule, glyphs, p, depth, budget, chained, kind, defs, 0)) return c;
    }
    return 0;
}

std::size_t apply_context(const Gsub& g, std::uint32_t s, std::vector<std::uint16_t>& glyphs, std::size_t p, int depth,
                          Gsub_Budget& budget, bool chained) {
    const Bytes t = g.data;
    if (!in_range(t, s, 4)) return 0;
    const std::uint16_t format = u16_at(t, s);
    const std::uint16_t g0 = glyphs[p];
    if (format == 1 || format == 2) {
        // Coverage decides whether the subtable applies at all, in format 2 as well, where the
        // class alone picks the rule set.
        const std::int32_t ci = coverage_index(t, s + u16_at(t, std::uint64_t(s) + 2), g0);
        if (ci < 0) return 0;
        std::uint32_t defs[3] = {0, 0, 0};
        std::uint64_t sets = std::uint64_t(s) + 4;  // format 1: count and offsets
        std::uint32_t which = std::uint32_t(ci);
        if (format == 2) {
            if (chained) {
                // The chained form has separate class tables for backtrack, input and lookahead,
                // in that order, which is how apply_rule indexes the array.
                for (int k = 0; k < 3; ++k) defs[k] = std::uint32_t(s + u16_at(t, std::uint64_t(s) + 4 + 2 * k));
                sets = std::uint64_t(s) + 10;
            } else {
                defs[0] = defs[1] = defs[2] = std::uint32_t(s + u16_at(t, std::uint64_t(s) + 4));
                sets = std::uint64_t(s) + 6;
            }
            // The rule set is chosen by input class. Class 0, which class_of also gives to
            // unlisted glyphs, is a valid choice here.
            which = class_of(t, defs[1], g0);
        }
        if (!in_range(t, sets, 2) || which >= u16_at(t, sets) || !in_range(t, sets + 2 + 2 * which, 2)) return 0;
        const std::uint16_t set_off = u16_at(t, sets + 2 + 2 * which);
        // A zero offset marks a glyph or class without rules; following it would read the
        // subtable's own header as a rule set.
        if (set_off == 0) return 0;
        return apply_rule_set(g, std::uint64_t(s) + set_off, glyphs, p, depth, budget, chained,
                              format == 1 ? Match::Glyphs : Match::Classes, defs);
    }
    if (format == 3) {
        const std::uint32_t none[3] = {0, 0, 0};
        // After the format word, a chained format 3 subtable is laid out like a single chained
        // rule. Its coverage offsets count from the subtable start, hence s as the base.
        if (chained)
            return apply_rule(g, std::uint64_t(s) + 2, glyphs, p, depth, budget, true, Match::Coverages, none, s);
        // Context format 3: glyphCount, seqLookupCount, then the coverages and the records.
        if (!in_range(t, std::uint64_t(s) + 2, 4)) return 0;
        const std::uint16_t count = u16_at(t, std::uint64_t(s) + 2), records = u16_at(t, std::uint64_t(s) + 4);
        if (count < 1 || p + count > glyphs.size()) return 0;
        const Sequence input{Match::Coverages, std::uint64_t(s) + 6, count, 0, s};
        if (!matches(t, input, glyphs, std::int64_t(p), 1)) return 0;
        // The records follow the coverage offsets: for a subtable at 200 with three of them, the
        // offsets start at 206 and the records at 212.
        return apply_seq_lookups(g, glyphs, p, count, std::uint32_t(s + 6 + 2ull * count), records, depth, budget);
    }
    return 0;
}

}  // namespace

}  // namespace parse
