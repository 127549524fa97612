// Layout common tables, substitution and positioning on hand-made GSUB and GPOS tables.
#include <gtest/gtest.h>

#include "layout_fixture.h"
#include "parse/gpos.h"
#include "parse/gsub.h"

namespace {

using namespace parse;
using namespace parse_test;

using Glyphs = std::vector<std::uint16_t>;

// Drops clusters and masks, so a result can be compared with a plain list of glyph numbers; tests
// that care about clusters read them from the buffer themselves.
Glyphs ids(const Glyph_Buffer& b) {
    Glyphs out;
    for (const Glyph_Info& g : b) out.push_back(g.glyph);
    return out;
}

// A single substitution adding delta, covering glyphs.
Buf single(const std::vector<unsigned>& glyphs, int delta) {
    const Buf cov = coverage(glyphs);
    // The coverage offset is 6 because the format, that offset and the delta take two bytes each.
    // The extension test relies on this 6 to find the coverage again.
    return W().u16(1).u16(6).i16(delta).bytes(cov).b;
}

// Parses t as GSUB to get the two list offsets, then returns the lookup indices of the feature.
// The error of new_gsub is not looked at, so t needs a readable header. Both names need four
// characters, as each is indexed up to 3 to build the five-element array that make_tag takes.
std::vector<std::uint16_t> resolve(const Buf& t, const char* script, const char* feature) {
    auto g = new_gsub(t);
    return resolve_feature_lookups(t, g.value.script_list_off, g.value.feature_list_off,
                                   make_tag({script[0], script[1], script[2], script[3], 0}),
                                   make_tag({feature[0], feature[1], feature[2], feature[3], 0}));
}

TEST(Layout, FeatureResolution) {
    // LangSys entries below are indices into this list: 0 and 1 are both "liga" and 2 is "kern".
    const std::vector<Feature_Spec> features = {{"liga", {3, 1}}, {"liga", {1, 2}}, {"kern", {0}}};
    // The LookupList is empty, yet the cases expect lookups up to 3: resolving a feature returns
    // the indices as listed and does not compare them with the number of lookups.
    const std::vector<Lookup_Spec> none;
    // Each case builds its own scripts over the shared features. For "duplicates merged and
    // sorted", entries 0, 1, 0 give 3, 1, then 1, 2, then 3, 1 again, and the answer is 1, 2, 3.
    // An index past the list, 7 here, is passed over while the valid 2 after it still counts.
    struct Case {
        const char* what;
        std::vector<Script_Spec> scripts;
        const char* script;
        const char* feature;
        std::vector<std::uint16_t> lookups;
    } cases[] = {
        {"default LangSys", {{"latn", {{"", {0}}}}}, "latn", "liga", {1, 3}},
        {"a dflt record when there is no default", {{"arab", {{"URD ", {2}}, {"dflt", {0}}}}}, "arab", "liga", {1, 3}},
        {"another language is never chosen", {{"arab", {{"URD ", {0}}}}}, "arab", "liga", {}},
        {"an empty default falls back to DFLT", {{"DFLT", {{"", {1}}}}, {"latn", {{"", {}}}}}, "latn", "liga", {1, 2}},
        {"a missing script falls back to DFLT", {{"DFLT", {{"", {1}}}}}, "grek", "liga", {1, 2}},
        {"DFLT itself does not fall back", {{"DFLT", {{"", {}}}}}, "DFLT", "liga", {}},
        // Two records, the same feature twice: each lookup once, ascending.
        {"duplicates merged and sorted", {{"latn", {{"", {0, 1, 0}}}}}, "latn", "liga", {1, 2, 3}},
        {"feature index past the list", {{"latn", {{"", {7, 2}}}}}, "latn", "kern", {0}},
        {"other feature tags", {{"latn", {{"", {0, 1}}}}}, "latn", "kern", {}},
    };
    for (const Case& c : cases) {
        const Buf t = layout_table(c.scripts, features, none);
        EXPECT_EQ(resolve(t, c.script, c.feature), c.lookups) << c.what;
    }
    Buf truncated = layout_table({{"latn", {{"", {0, 1, 2}}}}}, features, none);
    // The sum is 30 bytes: table header, script count, one script record, Script header, LangSys
    // header and one feature index. The LangSys still claims three indices, and the FeatureList
    // that would start at byte 34 is gone too. The result must be empty, not a partial list.
    truncated.resize(10 + 2 + 6 + 4 + 6 + 2);  // the LangSys cut after one index
    EXPECT_TRUE(resolve(truncated, "latn", "liga").empty());
    // Major version 2 is refused although the 10 bytes would make a complete header.
    EXPECT_EQ(new_gsub(Buf{0, 2, 0, 0, 0, 0, 0, 0, 0, 0}).error, Parse_Error::Unsupported);
    // Version 1.1 with 9 bytes is one short of the three list offsets. With the tenth byte, on the
    // next line, it parses, although its lists all have offset 0.
    EXPECT_EQ(new_gpos(Buf{0, 1, 0, 1, 0, 0, 0, 0, 0}).error, Parse_Error::Truncated);
    EXPECT_TRUE(new_gpos(Buf{0, 1, 0, 1, 0, 0, 0, 0, 0, 0}).ok());
}

// Four tables and a bad one lie end to end in one buffer, and the checks address them by the byte
// offsets noted beside them. Changing the length of one moves all those after it, so the offsets
// in the checks must follow.
TEST(Layout, CoverageAndClassDefs) {
    const Buf t = W().bytes(coverage({3, 7, 9}))  // 0
                      .u16(2)
                      .u16(2)
                      .u16(10)
                      .u16(20)
                      .u16(0)
                      .u16(30)
                      .u16(35)
                      .u16(11)  // 10: format 2
                      .u16(1)
                      .u16(0xFFFE)
                      .u16(4)
                      .u16(1)
                      .u16(2)
                      .u16(3)
                      .u16(4)  // 26: ClassDef 1
                      .u16(2)
                      .u16(2)
                      .u16(5)
                      .u16(9)
                      .u16(7)
                      .u16(20)
                      .u16(20)
                      .u16(3)  // 40: ClassDef 2
                      .u16(3)
                      .u16(0)  // 56: format 3
                      .b;
    // In format 2 the index is the range's first index plus the distance from its start: glyph 33
    // lies in 30 to 35, which starts at index 11, so 11 + 3 = 14. Glyph 25 falls between the
    // ranges and 36 just after the last. The unknown format at 56 and the offset 200, past the end
    // of the buffer, also give -1.
    struct Cov {
        std::uint32_t off;
        std::uint16_t glyph;
        std::int32_t index;
    } covs[] = {{0, 3, 0},    {0, 7, 1},   {0, 9, 2},    {0, 8, -1},   {0, 10, -1}, {10, 33, 14},
                {10, 25, -1}, {10, 10, 0}, {10, 20, 10}, {10, 36, -1}, {56, 1, -1}, {200, 1, -1}};
    for (const Cov& c : covs) EXPECT_EQ(coverage_index(t, c.off, c.glyph), c.index) << c.off << "/" << c.glyph;
    // startGlyph 0xFFFE + 4 wraps to 2: nothing is classed by GSUB's lookup.
    for (std::uint16_t g : {0, 1, 2, 0xFFFE, 0xFFFF}) EXPECT_EQ(class_of(t, 26, g), 0) << g;
    // Unlike class_of, this lookup does not lose the array to the wrap: 0xFFFF is one past the
    // start 0xFFFE, so it gets the second class value, 2.
    EXPECT_EQ(class_def_lookup(t, 26, 0xFFFF), 2);
    EXPECT_EQ(class_of(t, 40, 6), 7);
    EXPECT_EQ(class_of(t, 40, 20), 3);
    EXPECT_EQ(class_of(t, 40, 10), 0);
    EXPECT_EQ(class_def_lookup(t, 40, 9), 7);
    // A glyph outside the ranges has class 0 in both functions. They part on an unreadable table:
    // for the unknown format at 56, class_of still answers 0 while class_def_lookup answers -1,
    // which lets a caller tell the two apart.
    EXPECT_EQ(class_def_lookup(t, 40, 4), 0);
    EXPECT_EQ(class_of(t, 56, 1), 0);
    EXPECT_EQ(class_def_lookup(t, 56, 1), -1);
}

// An Extension subtable (format 1) wrapping a subtable of `type` that follows it.
Buf extension(unsigned type, const Buf& inner, unsigned format = 1, std::uint32_t offset = 8) {
    // The header is 2 + 2 + 4 bytes, so the default offset 8 points right behind it, counted from
    // the start of the extension subtable. Tests override format and offset to make headers that
    // must be refused.
    return W().u16(format).u16(type).u32(offset).bytes(inner).b;
}

TEST(Layout, ExtensionLookups) {
    // The same bytes are wrapped under several declared types. That works because read_lookup_info
    // is tested here on types and offsets, not on what the wrapped subtable contains.
    const Buf sub = single({5}, 10);
    // The lookup type that means extension depends on the table: 7 in GSUB but 9 in GPOS, which is
    // why the kind is passed along. One bad wrapper, or two that disagree on the type, makes the
    // whole lookup unreadable.
    struct Case {
        const char* what;
        Lookup_Spec lookup;
        Layout_Kind kind;
        bool readable;
        unsigned type;
    } cases[] = {
        {"GSUB extension", {7, {extension(1, sub)}}, Layout_Kind::Gsub, true, 1},
        {"GPOS extension", {9, {extension(2, sub)}}, Layout_Kind::Gpos, true, 2},
        {"GPOS type 7 is contextual", {7, {extension(1, sub)}}, Layout_Kind::Gpos, true, 7},
        {"two of one type", {7, {extension(4, sub), extension(4, sub)}}, Layout_Kind::Gsub, true, 4},
        {"mixed types", {7, {extension(1, sub), extension(4, sub)}}, Layout_Kind::Gsub, false, 0},
        {"an extension inside", {7, {extension(7, sub)}}, Layout_Kind::Gsub, false, 0},
        {"format 2", {7, {extension(1, sub, 2)}}, Layout_Kind::Gsub, false, 0},
        {"target outside the table", {7, {extension(1, sub, 1, 100000)}}, Layout_Kind::Gsub, false, 0},
        {"cut header", {7, {Buf{0, 1, 0, 1}}}, Layout_Kind::Gsub, false, 0},
    };
    for (const Case& c : cases) {
        const Buf t = layout_table({}, {}, {c.lookup});
        // Byte 8 of the header holds the LookupList offset, 14 here since both lists before it are
        // empty. The 0 picks the first lookup.
        auto info = read_lookup_info(t, u16_at(t, 8), 0, c.kind);
        EXPECT_EQ(info.ok(), c.readable) << c.what;
        if (!info.ok()) continue;
        EXPECT_EQ(info.value.lookup_type, c.type) << c.what;
        // The GPOS case of type 7 is left out because its subtable stays wrapped. In the others
        // with one subtable, the lookup is at 18, the extension at 26 and the wrapped subtable at
        // 34, so its coverage is found at 34 + 6 = 40.
        if (c.type != 7) {
            // The subtable's offset is now the wrapped subtable's, from the table start.
            EXPECT_EQ(coverage_index(t, info.value.subtables[0] + 6, 5), 0) << c.what;
        }
    }
    // Applied through the feature.
    const Buf t = layout_table({{"DFLT", {{"", {0}}}}}, {{"ccmp", {0}}}, {{7, {extension(1, sub)}}});
    // The table has just a DFLT script, so asking for "latn" below also goes through the script
    // fallback. Glyph 5 becomes 5 + 10 and glyph 6, not covered, stays.
    Glyph_Buffer glyphs = make_glyph_buffer(nullptr, {5, 6, 5});
    gsub_apply_feature(new_gsub(t).value, nullptr, glyphs, make_tag("latn"), make_tag("ccmp"));
    EXPECT_EQ(ids(glyphs), (Glyphs{15, 6, 15}));
}

// ---- Substitution ----

Buf ligature_subst(unsigned first, const std::vector<std::pair<unsigned, std::vector<unsigned>>>& ligatures) {
    // LigatureSubst format 1, one covered glyph, one LigatureSet.
    const Buf cov = coverage({first});
    W set;
    set.u16(unsigned(ligatures.size()));
    // Offsets count from the start of the LigatureSet. With two ligatures the first is at 2 + 4 =
    // 6; if it has one further component it takes 6 bytes and the second is at 12.
    unsigned off = 2 + 2 * unsigned(ligatures.size());
    Buf body;
    for (const auto& [glyph, rest] : ligatures) {
        set.u16(off + unsigned(body.size()));
        W l;
        // The component count includes the first glyph, but the array leaves it out since the
        // coverage already names it: {f, i} after a first f is written with count 3 and two
        // glyphs.
        l.u16(glyph).u16(unsigned(rest.size()) + 1);
        for (unsigned g : rest) l.u16(g);
        body.insert(body.end(), l.b.begin(), l.b.end());
    }
    set.bytes(body);
    // The set follows the four header fields directly and the coverage comes last, so the coverage
    // offset depends on how long the ligatures are.
    const unsigned set_off = 8, cov_off = set_off + unsigned(set.b.size());
    return W().u16(1).u16(cov_off).u16(1).u16(set_off).bytes(set.b).bytes(cov).b;
}

// Context format 3 of coverages, with (sequenceIndex, lookup) records.
Buf context3(const std::vector<std::vector<unsigned>>& inputs, const std::vector<std::pair<unsigned, unsigned>>& recs) {
    W w;
    w.u16(3).u16(unsigned(inputs.size())).u16(unsigned(recs.size()));
    // The coverages come after the records: three inputs and one record put the first at 6 + 6 + 4
    // = 16. The records themselves can only be written once the offsets are out, which is why covs
    // is collected on the side.
    unsigned off = 6 + 2 * unsigned(inputs.size()) + 4 * unsigned(recs.size());
    Buf covs;
    for (const auto& in : inputs) {
        w.u16(off + unsigned(covs.size()));
        const Buf c = coverage(in);
        covs.insert(covs.end(), c.begin(), c.end());
    }
    for (const auto& [seq, lookup] : recs) w.u16(seq).u16(lookup);
    return w.bytes(covs).b;
}

// Chained context format 3.
Buf chain3(const std::vector<std::vector<unsigned>>& back, const std::vector<std::vector<unsigned>>& input,
           const std::vector<std::vector<unsigned>>& ahead, const std::vector<std::pair<unsigned, unsigned>>& recs) {
    // This must equal the number of bytes written before covs: the format, three counts with their
    // offsets, the record count and the records. One coverage in each sequence and one record make
    // 20.
    const unsigned head = 2 + 2 + 2 * unsigned(back.size()) + 2 + 2 * unsigned(input.size()) + 2 +
                          2 * unsigned(ahead.size()) + 2 + 4 * unsigned(recs.size());
    W w;
    Buf covs;
    w.u16(3);
    // The loop order is the order of the format: backtrack, input, lookahead. OpenType lists
    // backtrack from the nearest glyph outwards; the callers here give at most one, so the order
    // does not show.
    for (const auto* seq : {&back, &input, &ahead}) {
        w.u16(unsigned(seq->size()));
        for (const auto& in : *seq) {
            w.u16(head + unsigned(covs.size()));
            const Buf c = coverage(in);
            covs.insert(covs.end(), c.begin(), c.end());
        }
    }
    w.u16(unsigned(recs.size()));
    for (const auto& [seq, lookup] : recs) w.u16(seq).u16(lookup);
    return w.bytes(covs).b;
}

// Runs "liga" over glyphs without GDEF and returns the resulting glyph numbers. Lookups not named
// in feature_lookups are reached only through the records of a context lookup, so a nested lookup
// must not be listed unless it should also run by itself.
Glyphs substitute(const std::vector<Lookup_Spec>& lookups, Glyphs glyphs, std::vector<unsigned> feature_lookups = {0}) {
    const Buf t = layout_table({{"latn", {{"", {0}}}}}, {{"liga", feature_lookups}}, lookups);
    Glyph_Buffer buf = make_glyph_buffer(nullptr, glyphs);
    gsub_apply_feature(new_gsub(t).value, nullptr, buf, make_tag("latn"), make_tag("liga"));
    return ids(buf);
}

TEST(Gsub, Lookups) {
    const unsigned f = 10, i = 11, l = 12, ffi = 100, ff = 101, other = 102;
    // A ligature is chosen by its length and not by its place in the set: ff is listed before ffi,
    // yet f f i gives ffi. The place decides only between equal lengths. In the first subtable
    // case glyph 5 gets delta 2 and the third subtable, with delta 3, is not reached. In the last
    // case the first f has l before it and i after it and becomes f + 5, while the second f has i
    // before it and stays.
    struct Case {
        const char* what;
        std::vector<Lookup_Spec> lookups;
        Glyphs in, out;
    } cases[] = {
        {"f f i: the longest ligature", {{4, {ligature_subst(f, {{ff, {f}}, {ffi, {f, i}}})}}}, {f, f, i}, {ffi}},
        {"f f l: the shorter one", {{4, {ligature_subst(f, {{ff, {f}}, {ffi, {f, i}}})}}}, {f, f, l}, {ff, l}},
        {"equal lengths: the first", {{4, {ligature_subst(f, {{ff, {f}}, {other, {f}}})}}}, {f, f}, {ff}},
        {"ligature past the run", {{4, {ligature_subst(f, {{ffi, {f, i}}})}}}, {f, f}, {f, f}},
        {"single delta 0xFFFF", {{1, {single({5}, -1)}}}, {5, 6}, {4, 6}},
        {"single format 2", {{1, {W().u16(2).u16(8).u16(1).u16(77).bytes(coverage({6})).b}}}, {5, 6}, {5, 77}},
        {"first subtable that applies", {{1, {single({9}, 1), single({5}, 2), single({5}, 3)}}}, {5}, {7}},
        {"multiple substitution is not applied", {{2, {single({5}, 1)}}}, {5}, {5}},
        {"alternate and reverse chaining are not applied", {{3, {single({5}, 1)}}, {8, {single({5}, 1)}}}, {5}, {5}},
        // Without GDEF no glyph is a mark: "ignore marks" passes over nothing.
        {"a flag to ignore marks without GDEF", {{1, {single({5}, 1)}, 0x0008}}, {5}, {6}},
        // A context rule over 3 glyphs whose nested lookup forms a ligature of 2: 2 consumed, so
        // the third glyph is tried again (and substituted by lookup 2 of the feature).
        {"context with a nested ligature",
         {{5, {context3({{f}, {f}, {i}}, {{0, 1}})}}, {4, {ligature_subst(f, {{ff, {f}}})}}, {1, {single({i}, 1)}}},
         {f, f, i},
         {ff, i + 1}},
        {"nested lookup removing more than the input",
         {{5, {context3({{f}}, {{0, 1}})}}, {4, {ligature_subst(f, {{ffi, {f, i}}})}}},
         {f, f, i},
         {ffi}},
        {"chain backtrack at position 0",
         {{6, {chain3({{l}}, {{f}}, {}, {{0, 1}})}}, {1, {single({f}, 1)}}},
         {f, f},
         {f, f}},
        {"chain with backtrack and lookahead",
         {{6, {chain3({{l}}, {{f}}, {{i}}, {{0, 1}})}}, {1, {single({f}, 5)}}},
         {l, f, i, f},
         {l, f + 5, i, f}},
    };
    for (const Case& c : cases) {
        // A case with more than two lookups gets 0 and 2 as the feature's own, leaving 1 to be
        // reached from the context rule. If lookup 1 were listed as well, it would form the
        // ligature without the context, and the case would prove nothing about nesting.
        EXPECT_EQ(
            substitute(c.lookups, c.in, c.lookups.size() > 2 ? std::vector<unsigned>{0, 2} : std::vector<unsigned>{0}),
            c.out)
            << c.what;
    }
}

TEST(Gsub, NestedDispatchesAreBounded) {
    // A context lookup whose 200 records each re-enter the lookup itself: without a budget
    // 200^16 dispatches before the depth limit.
    std::vector<std::pair<unsigned, unsigned>> recs(200, {0, 0});
    const std::vector<Lookup_Spec> lookups = {{5, {context3({{5}}, recs)}}};
    // No lookup here changes a glyph, so the expected output equals the input. What the test shows
    // is that the call comes back in reasonable time from all three starting positions.
    EXPECT_EQ(substitute(lookups, {5, 5, 5}), (Glyphs{5, 5, 5}));
}

// ---- Positioning ----

struct Positioned {
    Glyphs glyphs;
    std::vector<Glyph_Adjust> adjust;
};

// hmtx with every glyph's advance 600.
const Buf hmtx_bytes = W().u16(600).i16(0).b;
// Built from hmtx_bytes, which therefore has to be defined above it: objects at namespace scope in
// one file are initialised in order. One full record is enough for the 600, since in hmtx the
// glyphs after the last full record repeat its advance.
const Hmtx_Table hmtx{hmtx_bytes, 1, 1000};

// Applies "kern" without GDEF and returns the adjustments by glyph index. Passing adjust lets a
// test start from placements already made; left empty, it becomes one fresh entry per glyph.
std::vector<Glyph_Adjust> position(const std::vector<Lookup_Spec>& lookups, const Glyphs& glyphs, bool rtl = false,
                                   std::vector<Glyph_Adjust> adjust = {}) {
    const Buf t = layout_table({{"latn", {{"", {0}}}}},
                               {{"kern",
                                 [&] {
                                     // Lists each lookup of the table in the feature, so they all
                                     // run, in index order. Tests that need one lookup to build on
                                     // another depend on that order.
                                     std::vector<unsigned> all;
                                     for (unsigned k = 0; k < lookups.size(); ++k) all.push_back(k);
                                     return all;
                                 }()}},
                               lookups);
    // The adjustments must be as many as the glyphs, or gpos_apply_feature leaves them alone, so
    // the default empty vector has to be sized here.
    if (adjust.empty()) adjust.resize(glyphs.size());
    gpos_apply_feature(new_gpos(t).value, nullptr, make_glyph_buffer(nullptr, glyphs), adjust, hmtx, make_tag("latn"),
                       make_tag("kern"), rtl);
    return adjust;
}

// PairPos format 1: first glyph, (second, xAdvance of the first, xPlacement of the second). With
// second_record false the second glyph has no value record (valueFormat2 0).
Buf pair1(unsigned first, const std::vector<std::array<int, 3>>& pairs, bool second_record = true) {
    W set;
    set.u16(unsigned(pairs.size()));
    for (const auto& p : pairs) {
        // A record holds exactly the values that the two formats announce: 0x0004 is the x advance
        // of the first glyph and 0x0001 the x placement of the second. Without the second record,
        // p[2] is not written and the record shrinks from 6 bytes to 4.
        set.u16(unsigned(p[0])).i16(p[1]);
        if (second_record) set.i16(p[2]);
    }
    const Buf cov = coverage({first});
    // Six 16-bit header fields come first, so the pair set is at 12. With one pair and both values
    // it takes 8 bytes and the coverage is at 20.
    const unsigned set_off = 12, cov_off = set_off + unsigned(set.b.size());
    return W()
        .u16(1)
        .u16(cov_off)
        .u16(0x0004)
        .u16(second_record ? 0x0001 : 0)
        .u16(1)
        .u16(set_off)
        .bytes(set.b)
        .bytes(cov)
        .b;
}

Buf anchor(int x, int y) {
    // Six bytes, a size that mark_attach relies on when it multiplies by 6 to find the next
    // anchor.
    return W().u16(1).i16(x).i16(y).b;
}

// MarkBasePos (or MarkLigPos with components per base) with one mark class.
Buf mark_attach(unsigned type, const std::vector<unsigned>& marks, const std::vector<unsigned>& bases,
                std::pair<int, int> mark_anchor, const std::vector<std::vector<std::pair<int, int>>>& base_anchors) {
    // The order of marks and bases matters: a base's coverage index picks its entry in
    // base_anchors, so the two lists must run in parallel.
    const Buf mcov = coverage(marks), bcov = coverage(bases);
    W ma;  // MarkArray: every mark class 0, one anchor
    ma.u16(unsigned(marks.size()));
    const unsigned ma_head = 2 + 4 * unsigned(marks.size());
    // The marks share one anchor, written once after the records. A record is a class and an
    // offset, 4 bytes, so with one mark the anchor is at 2 + 4 = 6.
    for (std::size_t k = 0; k < marks.size(); ++k) ma.u16(0).u16(ma_head);
    ma.bytes(anchor(mark_anchor.first, mark_anchor.second));
    W ba;
    ba.u16(unsigned(base_anchors.size()));
    // Ligatures need one level more, a table per ligature with an anchor for each component. An
    // empty component list is allowed here and writes a count of 0, which one of the tests uses.
    if (type == 5) {  // LigatureArray → LigatureAttach per base, one anchor per component
        unsigned off = 2 + 2 * unsigned(base_anchors.size());
        Buf body;
        for (const auto& comps : base_anchors) {
            ba.u16(off + unsigned(body.size()));
            W la;
            la.u16(unsigned(comps.size()));
            const unsigned la_head = 2 + 2 * unsigned(comps.size());
            for (std::size_t c = 0; c < comps.size(); ++c) la.u16(la_head + 6 * unsigned(c));
            for (const auto& a : comps) la.bytes(anchor(a.first, a.second));
            body.insert(body.end(), la.b.begin(), la.b.end());
        }
        ba.bytes(body);
    } else {  // BaseArray or Mark2Array: one anchor per record
        const unsigned head = 2 + 2 * unsigned(base_anchors.size());
        for (std::size_t b = 0; b < base_anchors.size(); ++b) ba.u16(head + 6 * unsigned(b));
        // Only the first anchor of a base is used, so outside type 5 each inner list must have at
        // least one entry.
        for (const auto& a : base_anchors) ba.bytes(anchor(a[0].first, a[0].second));
    }
    // The 12-byte header is followed by both coverages, the MarkArray and the base array. With one
    // mark and one base these start at 12, 18, 24 and 36.
    const unsigned mcov_off = 12, bcov_off = mcov_off + unsigned(mcov.size()),
                   ma_off = bcov_off + unsigned(bcov.size()), ba_off = ma_off + unsigned(ma.b.size());
    return W()
        .u16(1)
        .u16(mcov_off)
        .u16(bcov_off)
        .u16(1)
        .u16(ma_off)
        .u16(ba_off)
        .bytes(mcov)
        .bytes(bcov)
        .bytes(ma.b)
        .bytes(ba.b)
        .b;
}

TEST(Gpos, PairAdjustment) {
    const unsigned a = 1, v = 2;
    // One lookup kerning a-v and v-a over a v a: with a value record for v, v is the pair's second
    // glyph and is skipped; without one, v is tried again as the first of the next pair.
    struct Case {
        const char* what;
        bool second_record;
        int v_placement, v_advance;
    } cases[] = {
        {"a second value record: the second glyph is skipped", true, 7, 0},
        {"no second value record: the second glyph starts the next pair", false, 0, -50},
    };
    for (const Case& c : cases) {
        const Buf sub_a = pair1(a, {{int(v), -140, 7}}, c.second_record);
        const Buf sub_v = pair1(v, {{int(a), -50, 0}}, c.second_record);
        // Both subtables sit in one lookup, so a single pass over a v a meets them. After a-v is
        // kerned, whether the pass goes on at v or at the last a decides if v-a is applied, and
        // the -50 shows up only in the second case.
        auto got = position({{2, {sub_a, sub_v}}}, {a, v, a});
        EXPECT_EQ(got[0].x_advance, -140) << c.what;
        EXPECT_EQ(got[1].x_placement, c.v_placement) << c.what;
        EXPECT_EQ(got[1].x_advance, c.v_advance) << c.what;
        EXPECT_EQ(got[2].x_advance, 0) << c.what;
    }
    // Two lookups: each pass pairs the glyphs afresh.
    auto adj = position({{2, {pair1(a, {{int(v), -140, 7}})}}, {2, {pair1(v, {{int(a), -50, 0}})}}}, {a, v, a});
    // The first lookup skips v after a-v, but the second starts again from the first glyph and
    // finds v-a. The placement 7 and the advance -50 thus both end up on v.
    EXPECT_EQ(adj[0].x_advance, -140);
    EXPECT_EQ(adj[1].x_placement, 7);
    EXPECT_EQ(adj[1].x_advance, -50);
    // 30,000 added twice wraps.
    adj = position({{2, {pair1(a, {{int(a), 30000, 0}})}}, {2, {pair1(a, {{int(a), 30000, 0}})}}}, {a, a});
    // 30,000 + 30,000 = 60,000 does not fit in 16 signed bits and becomes 60,000 - 65,536 =
    // -5,536. Advances wrap, unlike mark placements, which are clamped.
    EXPECT_EQ(adj[0].x_advance, -5536);
    // Arrays of different lengths: nothing.
    const Buf t = layout_table({{"latn", {{"", {0}}}}}, {{"kern", {0}}}, {{2, {pair1(a, {{int(v), -140, 0}})}}});
    const Glyphs glyphs = {a, v};
    // One adjustment for two glyphs. The pair a-v does match the table, so an advance of -140
    // would show that the length check was missed.
    std::vector<Glyph_Adjust> one(1);
    gpos_apply_feature(new_gpos(t).value, nullptr, make_glyph_buffer(nullptr, glyphs), one, hmtx, make_tag("latn"),
                       make_tag("kern"), false);
    EXPECT_EQ(one[0].x_advance, 0);
}

TEST(Gpos, MarkAttachment) {
    const unsigned base = 10, mark = 20, other = 30, lig = 40;
    // The mark's anchor is (100, 50) and the base's (300, 500), so the vertical placement is 500 -
    // 50 = 450 wherever the mark attaches.
    const auto to_base = mark_attach(4, {mark}, {base}, {100, 50}, {{{300, 500}}});
    // The placement is the base anchor minus the mark anchor, less the advances the pen has made
    // since the base; at names the glyph to check. Three glyphs back that is 300 - 100 - 1800 =
    // -1600. For a ligature the last component counts: 300 - 0 - 600 = -300. In the clamping case
    // x is 40,000 - 600 = 39,400, still above the limit of 32,767. Cases expecting 0, 0 are those
    // where nothing may attach.
    struct Case {
        const char* what;
        std::vector<Lookup_Spec> lookups;
        Glyphs glyphs;
        bool rtl;
        std::size_t at;
        int x, y;
    } cases[] = {
        // 300 − 100 − 600: the anchor lands over the base's.
        {"mark after its base", {{4, {to_base}}}, {base, mark}, false, 1, -400, 450},
        {"two marks back", {{4, {to_base}}}, {base, mark, mark, mark}, false, 3, 300 - 100 - 3 * 600, 450},
        {"blocked by another glyph", {{4, {to_base}}}, {base, other, mark}, false, 2, 0, 0},
        {"no base before", {{4, {to_base}}}, {mark, mark}, false, 1, 0, 0},
        // Right to left the run is drawn reversed: the mark's own advance (600 here) lies between.
        {"right to left", {{4, {to_base}}}, {base, mark}, true, 1, 300 - 100 + 600, 450},
        {"ligature: the last component",
         {{5, {mark_attach(5, {mark}, {lig}, {0, 0}, {{{100, 1}, {200, 2}, {300, 3}}})}}},
         {lig, mark},
         false,
         1,
         300 - 600,
         3},
        {"ligature without components",
         {{5, {mark_attach(5, {mark}, {lig}, {0, 0}, {{}})}}},
         {lig, mark},
         false,
         1,
         0,
         0},
        {"mark to mark: the glyph right before",
         {{6, {mark_attach(6, {mark}, {other}, {10, 10}, {{{50, 80}}})}}},
         {other, mark},
         false,
         1,
         50 - 10 - 600,
         70},
        {"mark to mark: not further back",
         {{6, {mark_attach(6, {mark}, {other}, {10, 10}, {{{50, 80}}})}}},
         {other, base, mark},
         false,
         2,
         0,
         0},
        {"40,000 units clamp",
         {{4, {mark_attach(4, {mark}, {base}, {-20000, -20000}, {{{20000, 20000}}})}}},
         {base, mark},
         false,
         1,
         32767,
         32767},
    };
    for (const Case& c : cases) {
        auto adj = position(c.lookups, c.glyphs, c.rtl);
        EXPECT_EQ(adj[c.at].x_placement, c.x) << c.what;
        EXPECT_EQ(adj[c.at].y_placement, c.y) << c.what;
    }
    // Mark on mark: the second mark follows where the first was put, replacing any earlier
    // placement, and the pen distance includes the first mark's advance.
    const auto on_base = mark_attach(4, {mark}, {base}, {100, 50}, {{{300, 500}}});
    // The roles change between the two lookups: mark is attached to base by the first and then
    // carries other in the second.
    const auto on_mark = mark_attach(6, {other}, {mark}, {0, 0}, {{{10, 20}}});
    std::vector<Glyph_Adjust> start(3);
    start[2].x_placement = 999;
    // The lookup placing the first mark has to run before the one that reads its placement. The
    // second mark then gets -400 + 10 - 600 = -990 across and 450 + 20 = 470 up, and the 999 it
    // started with leaves no trace.
    auto adj = position({{4, {on_base}}, {6, {on_mark}}}, {base, mark, other}, false, start);
    EXPECT_EQ(adj[1].x_placement, -400);
    EXPECT_EQ(adj[2].x_placement, -400 + 10 - 600);
    EXPECT_EQ(adj[2].y_placement, 450 + 20);
}

TEST(Gpos, LookupTypesNotApplied) {
    // Single adjustment (1), cursive (3), context (7) and chained context (8) change nothing.
    const Buf single_pos = W().u16(1).u16(8).u16(0x0004).i16(-100).bytes(coverage({1})).b;
    // The same subtable, an advance of -100 for glyph 1, is filed under each type in turn. Read as
    // a single adjustment it would match both glyphs, so any use of it for type 1 would show as
    // -100.
    for (unsigned type : {1u, 3u, 7u, 8u}) {
        auto adj = position({{type, {single_pos}}}, {1, 1});
        EXPECT_EQ(adj[0].x_advance, 0) << type;
        EXPECT_EQ(adj[1].x_advance, 0) << type;
    }
}

TEST(Gpos, ValueRecordsAndAnchors) {
    // Ten bytes in all, used both as a value record and as an anchor; the checks at the end depend
    // on this exact length.
    const Buf t = W().i16(1).i16(2).i16(3).i16(4).u16(0).b;
    // The format asks for eight fields, 16 bytes, and the table has 10. The four values are there
    // and are returned; the fields after them, which are device offsets, need not fit.
    const Glyph_Adjust all = read_value_record(t, 0, 0x00FF);
    EXPECT_EQ(all.x_placement, 1);
    EXPECT_EQ(all.y_placement, 2);
    EXPECT_EQ(all.x_advance, 3);
    EXPECT_EQ(all.y_advance, 4);
    // Fields that the format leaves out take no space, so with 0x0004 alone the x advance is the
    // first word, 1, and not the third.
    const Glyph_Adjust adv = read_value_record(t, 0, 0x0004);
    EXPECT_EQ(adv.x_advance, 1);
    EXPECT_EQ(adv.x_placement, 0);
    // The x placement would be the last word of the table and the x advance lies past the end. A
    // field that cannot be read comes back as 0.
    const Glyph_Adjust cut = read_value_record(t, 8, 0x0005);
    EXPECT_EQ(cut.x_placement, 0);
    EXPECT_EQ(cut.x_advance, 0);
    // From byte 4 the words are format 3, x 4 and y 0, and they end exactly at byte 10. One byte
    // further on, the anchor would need byte 11 and is refused.
    EXPECT_TRUE(read_anchor(t, 4).ok);
    EXPECT_EQ(read_anchor(t, 4).x, 4);
    EXPECT_FALSE(read_anchor(t, 5).ok);
}

// ---- Lookup flags and GDEF ----

// Bases f, i, a, v, b (10, 11, 1, 2, 40), ligature 100; marks 20 (attachment class 1, in set 0), 21
// (class 2, in no set), 22 (class 2, in set 1), 23 (class 1, in sets 0 and 1).
constexpr unsigned k_f = 10, k_i = 11, k_a = 1, k_v = 2, k_base = 40, k_lig = 100, k_m1 = 20, k_m2 = 21, k_m3 = 22,
                   k_m4 = 23;
// The classes follow GDEF: 1 is a base, 2 a ligature, 3 a mark. The second list gives the
// attachment classes and the third the two mark sets. The flag tests below depend on which marks
// fall in which group, so moving a glyph here changes their results.
const Buf k_gdef = gdef_table({{1, 2, 1}, {10, 11, 1}, {20, 23, 3}, {40, 40, 1}, {100, 100, 2}},
                              {{20, 20, 1}, {21, 22, 2}, {23, 23, 1}}, {{20, 23}, {22, 23}});

// A lookup with one subtable and flags. The set number has an effect only if flag contains 0x0010,
// as layout_table leaves it out otherwise.
Lookup_Spec flagged(unsigned type, Buf subtable, unsigned flag, unsigned set = 0) {
    return {type, {std::move(subtable)}, flag, set};
}

TEST(Gdef, ClassesAndMarkSets) {
    const Gdef g = new_gdef(k_gdef).value;
    EXPECT_EQ(gdef_glyph_class(g, k_f), Glyph_Class::Base);
    EXPECT_EQ(gdef_glyph_class(g, k_m2), Glyph_Class::Mark);
    EXPECT_EQ(gdef_glyph_class(g, k_lig), Glyph_Class::Ligature);
    // A glyph in none of the ranges is Unclassified, which is a different answer from Base.
    EXPECT_EQ(gdef_glyph_class(g, 500), Glyph_Class::Unclassified);
    EXPECT_EQ(gdef_mark_attach_class(g, k_m2), 2);
    EXPECT_TRUE(gdef_mark_set_covers(g, 0, k_m1));
    EXPECT_FALSE(gdef_mark_set_covers(g, 0, k_m2));
    EXPECT_TRUE(gdef_mark_set_covers(g, 1, k_m3));
    EXPECT_FALSE(gdef_mark_set_covers(g, 2, k_m3));  // no such set
    // The three headers are 12 bytes long and differ in version: 2.0 is refused, 1.2 is too short
    // because it adds the offset of the mark sets, and 1.0 is complete and reports that offset as
    // 0.
    EXPECT_EQ(new_gdef(Buf{0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).error, Parse_Error::Unsupported);
    EXPECT_EQ(new_gdef(Buf{0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}).error, Parse_Error::Truncated);  // 1.2 is 14 bytes
    EXPECT_EQ(new_gdef(Buf{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).value.mark_glyph_sets, 0u);
}

TEST(Gsub, LookupFlagsPassOverGlyphs) {
    // The ligature f i. Most cases put something between the two glyphs and differ in whether the
    // flag lets the match pass over it.
    const Buf lig = ligature_subst(k_f, {{k_lig, {k_i}}});
    // The flag bits in use are 0x0002 to ignore bases, 0x0004 ligatures and 0x0008 marks, 0x0010
    // to name a filtering set, and the high byte for an attachment class, so 0x0100 means class 1.
    // A glyph that is passed over stays in the buffer behind the ligature and takes its cluster:
    // f, mark, mark, i, f goes from clusters 0 to 4 to 0, 0, 0, 4. In a context rule the sequence
    // index counts matched glyphs, so index 1 in f, mark, i is the i at buffer position 2.
    struct Case {
        const char* what;
        std::vector<Lookup_Spec> lookups;
        Glyphs in, out;
        std::vector<std::uint32_t> clusters;  // of the result
    } cases[] = {
        {"a mark stops a ligature that matches marks",
         {flagged(4, lig, 0)},
         {k_f, k_m1, k_i},
         {k_f, k_m1, k_i},
         {0, 1, 2}},
        // The mark follows the ligature and shares its cluster.
        {"ignore marks", {flagged(4, lig, 0x0008)}, {k_f, k_m1, k_i}, {k_lig, k_m1}, {0, 0}},
        {"two marks passed over",
         {flagged(4, lig, 0x0008)},
         {k_f, k_m1, k_m2, k_i, k_f},
         {k_lig, k_m1, k_m2, k_f},
         {0, 0, 0, 4}},
        {"attachment type 1 passes over class 2", {flagged(4, lig, 0x0100)}, {k_f, k_m2, k_i}, {k_lig, k_m2}, {0, 0}},
        {"attachment type 1 stops at class 1",
         {flagged(4, lig, 0x0100)},
         {k_f, k_m1, k_i},
         {k_f, k_m1, k_i},
         {0, 1, 2}},
        {"filtering set 0 passes over a mark outside it",
         {flagged(4, lig, 0x0010, 0)},
         {k_f, k_m2, k_i},
         {k_lig, k_m2},
         {0, 0}},
        {"filtering set 0 stops at its own mark",
         {flagged(4, lig, 0x0010, 0)},
         {k_f, k_m1, k_i},
         {k_f, k_m1, k_i},
         {0, 1, 2}},
        {"ignore base glyphs: no substitution at a base",
         {flagged(1, single({k_f, k_m1}, 1), 0x0002)},
         {k_f, k_m1},
         {k_f, k_m1 + 1},
         {0, 1}},
        {"ignore ligatures", {flagged(1, single({k_lig, k_f}, 1), 0x0004)}, {k_lig, k_f}, {k_lig, k_f + 1}, {0, 1}},
        {"ignore marks: no substitution at a mark", {flagged(1, single({k_m1}, 1), 0x0008)}, {k_m1}, {k_m1}, {0}},
        // Context f i over a mark: the nested lookup applies at the second input glyph, after the mark.
        {"context over a mark",
         {flagged(5, context3({{k_f}, {k_i}}, {{1, 1}}), 0x0008), {1, {single({k_i}, 5)}}},
         {k_f, k_m1, k_i},
         {k_f, k_m1, k_i + 5},
         {0, 1, 2}},
        {"chain backtrack and lookahead over marks",
         {flagged(6, chain3({{k_a}}, {{k_f}}, {{k_i}}, {{0, 1}}), 0x0008), {1, {single({k_f}, 5)}}},
         {k_a, k_m1, k_f, k_m2, k_i},
         {k_a, k_m1, k_f + 5, k_m2, k_i},
         {0, 1, 2, 3, 4}},
        // A nested ligature over a mark inside a context: the input after it moves up.
        {"context with a nested ligature over a mark",
         {flagged(5, context3({{k_f}, {k_i}, {k_v}}, {{0, 1}, {1, 2}}), 0x0008),
          flagged(4, lig, 0x0008),
          {1, {single({k_v}, 1)}}},
         {k_f, k_m1, k_i, k_v},
         {k_lig, k_m1, k_v + 1},
         {0, 0, 3}},
    };
    const Gdef gdef = new_gdef(k_gdef).value;
    for (const Case& c : cases) {
        const Buf t = layout_table({{"latn", {{"", {0}}}}}, {{"liga", {0}}}, c.lookups);
        // The same Gdef goes to the buffer and to the lookup call, so the glyph classes and the
        // filtering sets come from one table.
        Glyph_Buffer buf = make_glyph_buffer(&gdef, c.in);
        gsub_apply_feature(new_gsub(t).value, &gdef, buf, make_tag("latn"), make_tag("liga"));
        EXPECT_EQ(ids(buf), c.out) << c.what;
        std::vector<std::uint32_t> clusters;
        for (const Glyph_Info& g : buf) clusters.push_back(g.cluster);
        EXPECT_EQ(clusters, c.clusters) << c.what;
    }
    // A feature applies only where a glyph's mask shares a bit with the feature's; so do the
    // components of a ligature after its first.
    const Buf t =
        layout_table({{"latn", {{"", {0}}}}}, {{"liga", {0, 1}}}, {{1, {single({k_a}, 1)}}, flagged(4, lig, 0)});
    Glyph_Buffer buf = make_glyph_buffer(&gdef, {k_a, k_a, k_f, k_i});
    // The feature is applied with mask 2. The first a has mask 1 and is left alone, the second
    // becomes a + 1. The f may start a ligature, but the i has mask 1 and shares no bit, so f i
    // stays as two glyphs.
    buf[0].mask = 1, buf[1].mask = 2, buf[2].mask = 2, buf[3].mask = 1;
    gsub_apply_feature(new_gsub(t).value, &gdef, buf, make_tag("latn"), make_tag("liga"), 2);
    EXPECT_EQ(ids(buf), (Glyphs{k_a, k_a + 1, k_f, k_i}));
}

// A context rule that replaces its first glyph and ligates the next two: the ligature alone
// merges clusters, whatever else the rule changed before it.
TEST(Gsub, ClustersMergeWhereTheLigatureIs) {
    // Lookup 0 is the one in the feature. Its first record replaces a through lookup 1, and its
    // second calls the ligature at the second matched glyph, f.
    const std::vector<Lookup_Spec> lookups = {
        {5, {context3({{k_a}, {k_f}, {k_i}}, {{0, 1}, {1, 2}})}},
        {1, {single({k_a}, 1)}},
        {4, {ligature_subst(k_f, {{k_lig, {k_i}}})}},
    };
    const Buf t = layout_table({{"latn", {{"", {0}}}}}, {{"liga", {0}}}, lookups);
    Glyph_Buffer buf = make_glyph_buffer(nullptr, {k_v, k_a, k_f, k_i, k_v});
    gsub_apply_feature(new_gsub(t).value, nullptr, buf, make_tag("latn"), make_tag("liga"));
    EXPECT_EQ(ids(buf), (Glyphs{k_v, k_a + 1, k_lig, k_v}));
    std::vector<std::uint32_t> clusters;
    for (const Glyph_Info& g : buf) clusters.push_back(g.cluster);
    // The clusters start as 0 to 4. The ligature joins 2 and 3 into 2, while the replaced a keeps
    // 1, although the rule matched a, f and i together. Merging over the whole match would give
    // the ligature 1 instead.
    EXPECT_EQ(clusters, (std::vector<std::uint32_t>{0, 1, 2, 4}));
}

TEST(Gpos, LookupFlagsPassOverGlyphs) {
    const Gdef gdef = new_gdef(k_gdef).value;
    // Runs the first lookup left to right on fresh adjustments. The GDEF is a parameter so that
    // the same table and glyphs can be tried with and without it.
    auto run = [&](const std::vector<Lookup_Spec>& lookups, const Glyphs& glyphs, const Gdef* g) {
        const Buf t = layout_table({{"latn", {{"", {0}}}}}, {{"kern", {0}}}, lookups);
        std::vector<Glyph_Adjust> adjust(glyphs.size());
        gpos_apply_feature(new_gpos(t).value, g, make_glyph_buffer(g, glyphs), adjust, hmtx, make_tag("latn"),
                           make_tag("kern"), false);
        return adjust;
    };
    // A pair over a mark the lookup ignores.
    const Buf kern = pair1(k_a, {{int(k_v), -140, 7}});
    // With marks ignored, a and v pair up across the mark, and v's placement is written at its
    // real index, 2. With flag 0 the next glyph after a is the mark, which is in no pair, and
    // nothing is kerned.
    auto adj = run({flagged(2, kern, 0x0008)}, {k_a, k_m1, k_v}, &gdef);
    EXPECT_EQ(adj[0].x_advance, -140);
    EXPECT_EQ(adj[2].x_placement, 7);
    adj = run({flagged(2, kern, 0)}, {k_a, k_m1, k_v}, &gdef);
    EXPECT_EQ(adj[0].x_advance, 0);

    // A mark looks for its base past every GDEF mark, also one its subtable does not list; without
    // GDEF such a glyph stops it.
    const Buf to_base = mark_attach(4, {k_m1}, {k_base}, {100, 50}, {{{300, 500}}});
    adj = run({{4, {to_base}}}, {k_base, k_m2, k_m1}, &gdef);
    // Mark 21 is missing from the subtable's mark coverage, but GDEF calls it a mark, so the
    // search goes on to the base. Its advance still counts: 200 - 1200 = -1000.
    EXPECT_EQ(adj[2].x_placement, 300 - 100 - 2 * 600);
    adj = run({{4, {to_base}}}, {k_base, k_m2, k_m1}, nullptr);
    EXPECT_EQ(adj[2].x_placement, 0);
    // A lookup whose attachment type leaves the mark out does not place it.
    adj = run({flagged(4, to_base, 0x0200)}, {k_base, k_m1}, &gdef);
    EXPECT_EQ(adj[1].x_placement, 0);
    adj = run({flagged(4, to_base, 0x0100)}, {k_base, k_m1}, &gdef);
    EXPECT_EQ(adj[1].x_placement, -400);

    // Mark to mark passes over the marks outside the filtering set, and needs a mark before.
    const Buf on_mark = mark_attach(6, {k_m4}, {k_m3}, {10, 10}, {{{50, 80}}});
    // Set 1 holds marks 22 and 23 but not 20, so the 20 in between is skipped and 23 attaches to
    // 22, two advances back: 40 - 1200 = -1160. With flag 0 the glyph before is 20, which the
    // subtable does not cover, and the search ends there.
    adj = run({flagged(6, on_mark, 0x0010, 1)}, {k_m3, k_m1, k_m4}, &gdef);
    EXPECT_EQ(adj[2].x_placement, 50 - 10 - 2 * 600);
    adj = run({flagged(6, on_mark, 0)}, {k_m3, k_m1, k_m4}, &gdef);
    EXPECT_EQ(adj[2].x_placement, 0);
    // The subtable does list glyph 40 as something to attach to, but GDEF classes it as a base, so
    // mark to mark positioning leaves the mark alone. Without GDEF, as in the MarkAttachment test,
    // a covered glyph right before is enough.
    const Buf on_base_glyph = mark_attach(6, {k_m4}, {k_base}, {10, 10}, {{{50, 80}}});
    adj = run({flagged(6, on_base_glyph, 0)}, {k_base, k_m4}, &gdef);
    EXPECT_EQ(adj[1].x_placement, 0);
}

}  // namespace
