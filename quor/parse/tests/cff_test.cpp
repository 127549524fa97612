// CFF and CFF2 font data (INDEX, DICTs, FDSelect, variation store) and the charstring
// interpreter, on hand-made tables.
#include <gtest/gtest.h>

#include "fixture.h"
#include "parse/cff.h"
#include "parse/charstring.h"

namespace {

using namespace parse;
using namespace parse_test;

using Points = std::vector<std::pair<int, int>>;

// Keeps only the coordinates and drops the on-curve flag, so two outlines that compare equal here
// may still differ in which points are controls; cubic_pairs checks that side.
Points xy(const Outline& o) {
    Points v;
    for (const Outline_Point& p : o.points) v.push_back({p.x, p.y});
    return v;
}

// Off-curve points come in pairs, each pair followed by the on-curve end of its cubic.
bool cubic_pairs(const Outline& o) {
    // Counts the off-curve points since the last on-curve one. For a line and then a curve (on,
    // on, off, off, on) it goes 0, 0, 1, 2, 0. Only 0 or 2 may stand when an on-curve point
    // arrives; a lone control point would be a quadratic.
    int run = 0;
    for (const Outline_Point& p : o.points) {
        if (!p.on_curve) {
            if (++run > 2) return false;
        } else if (run == 1) {
            return false;
        } else {
            run = 0;
        }
    }
    // A run left open means control points without an end point. An outline with no points passes
    // only if its cubic flag is set.
    return run == 0 && o.cubic;
}

// What one interpreter run leaves behind. Tests look at error first, since the outline of a failed
// glyph has no fixed content here.
struct Glyph_Run {
    Parse_Error error;
    Outline outline;
};

// Parses the table and interprets one glyph in a single call. The parsed font borrows from
// `table`, which the caller keeps alive for the whole call. The check inside is an EXPECT because
// gtest's ASSERT macros return without a value and so need a void function.
Glyph_Run run_cff(const Buf& table, unsigned glyph = 0) {
    Glyph_Run r;
    auto cff = new_cff(table);
    EXPECT_TRUE(cff.ok());
    r.error = cff_glyph_outline(cff.value, std::uint16_t(glyph), r.outline);
    return r;
}

// As run_cff, with axis coordinates. The default, no coordinates at all, draws the glyph with no
// delta applied. The error is streamed as an int so that a failed load prints its code.
Glyph_Run run_cff2(const Buf& table, std::vector<float> coords = {}, unsigned glyph = 0) {
    Glyph_Run r;
    auto cff2 = new_cff2(table);
    EXPECT_TRUE(cff2.ok()) << int(cff2.error);
    r.error = cff2_glyph_outline(cff2.value, std::uint16_t(glyph), coords, r.outline);
    return r;
}

// A one-glyph font around a single charstring. Global subroutines come before local ones in the
// parameters, so a test with only local ones has to pass {} first.
Glyph_Run run_one(const Cs& cs, const std::vector<Buf>& gsubrs = {}, const std::vector<Buf>& lsubrs = {}) {
    return run_cff(cff_table({cs.b}, gsubrs, lsubrs));
}

TEST(Cff, SubroutineBias) {
    // The cases sit on both sides of each step: 1239 and 1240, 33899 and 33900. The bias is added
    // to the operand of a call, so with a few subroutines −107 names number 0.
    struct Case {
        std::int64_t count;
        std::int32_t bias;
    } cases[] = {{0, 107}, {1239, 107}, {1240, 1131}, {33899, 1131}, {33900, 32768}};
    for (const Case& c : cases) EXPECT_EQ(subr_bias(c.count), c.bias) << c.count;
}

TEST(Cff, IndexReading) {
    // An INDEX is a count (two bytes, four in CFF2), an offset size, count + 1 offsets and the
    // data, with offsets counted from the byte before the data. For "two items" the offsets 1, 2,
    // 4 give 3 data bytes, so the next structure is at 2 + 1 + 3 + 3 = 9. An empty INDEX is its
    // count alone. An offset of 0 would lie before the data, hence the failure of "last offset 0".
    struct Case {
        const char* what;
        Buf bytes;
        bool cff2;
        Parse_Error error;
        // Both stay 0 in the failing cases, since a Result with an error carries the zero value.
        std::int64_t count, next;
    } cases[] = {
        {"empty", {0, 0}, false, Parse_Error::None, 0, 2},
        {"empty CFF2", {0, 0, 0, 0}, true, Parse_Error::None, 0, 4},
        {"two items", {0, 2, 1, 1, 2, 4, 'a', 'b', 'c'}, false, Parse_Error::None, 2, 9},
        {"offSize 0", {0, 1, 0, 1, 1}, false, Parse_Error::Truncated, 0, 0},
        {"offSize 5", {0, 1, 5, 1, 1}, false, Parse_Error::Truncated, 0, 0},
        {"offsets cut", {0, 2, 1, 1, 2}, false, Parse_Error::Truncated, 0, 0},
        {"last offset 0", {0, 1, 1, 1, 0}, false, Parse_Error::Truncated, 0, 0},
        {"data past the table", {0, 1, 1, 1, 5, 'a'}, false, Parse_Error::Truncated, 0, 0},
        {"count cut", {0}, false, Parse_Error::Truncated, 0, 0},
    };
    for (const Case& c : cases) {
        auto r = read_cff_index(c.bytes, 0, c.cff2);
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.value.index.count, c.count) << c.what;
        EXPECT_EQ(r.value.next, c.next) << c.what;
    }
    // A negative start position is an error like any read outside the data, not an index from the
    // end.
    EXPECT_EQ(read_cff_index(Buf{0, 0}, -1, false).error, Parse_Error::Truncated);
    // Items: order is checked when one is taken.
    const Buf bytes = {0, 3, 1, 1, 3, 2, 4, 'a', 'b', 'c'};
    // The offsets are 1, 3, 2, 4. Reading the INDEX succeeds because the last one fits the data.
    // Item 0 spans 1 to 3 and item 2 spans 2 to 4, two bytes each and overlapping, while item 1
    // would run backwards from 3 to 2. So a successful read_cff_index says nothing about a single
    // item, and the result of cff_index_get has to be checked too.
    auto r = read_cff_index(bytes, 0, false);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(cff_index_get(r.value.index, 0).value.size(), 2u);
    EXPECT_EQ(cff_index_get(r.value.index, 1).error, Parse_Error::Truncated);  // 3 > 2
    EXPECT_EQ(cff_index_get(r.value.index, 2).value.size(), 2u);
    // Valid item numbers run from 0 to count − 1; the count itself and negative numbers are
    // errors.
    EXPECT_EQ(cff_index_get(r.value.index, 3).error, Parse_Error::Truncated);
    EXPECT_EQ(cff_index_get(r.value.index, -1).error, Parse_Error::Truncated);
}

TEST(Cff, DictOperandsAndOperators) {
    // 50 operands before CharStrings: the first 48 are kept, so the value is the 48th (47 − 139 + …).
    Buf fifty;
    // A byte from 32 to 246 stands for itself less 139, so these push 0 to 49. Operator 17 then
    // takes the top of the stack: 47 if the surplus is dropped, 49 if it pushed older operands
    // out.
    for (int i = 0; i < 50; ++i) fifty.push_back(std::uint8_t(139 + i));
    fifty.push_back(17);
    EXPECT_EQ(parse_top_dict(fifty).charstrings_off, 47u);
    // Number forms of a DICT: {247, 0} is (247 − 247) · 256 + 0 + 108 = 108, 28 leads two bytes
    // and 29 four. A real, led by 30, holds two nibbles a byte and ends at nibble F, so {0x1A,
    // 0x2F} is complete and {0x12} is cut. In the last row the first 17 stores 5 and empties the
    // stack, so the second 17 finds no operand and stores 0.
    struct Case {
        const char* what;
        Buf dict;
        bool ok;
        std::uint32_t charstrings;
    } cases[] = {
        {"one-byte operand", {139 + 100, 17}, true, 100},
        {"two-byte operand", {247, 0, 17}, true, 108},
        {"i16", {28, 0x12, 0x34, 17}, true, 0x1234},
        {"i32", {29, 0, 1, 0, 0, 17}, true, 0x10000},
        {"real: read as 0", {30, 0x1A, 0x2F, 17}, true, 0},
        {"operand cut", {28, 0x12}, false, 0},
        {"real cut", {30, 0x12}, false, 0},
        {"escape cut", {139, 12}, false, 0},
        {"stack cleared by an operator", {139 + 5, 17, 15, 17}, true, 0},
    };
    for (const Case& c : cases) {
        const Top_Dict t = parse_top_dict(c.dict);
        EXPECT_EQ(t.ok, c.ok) << c.what;
        // The offset is compared only for a dictionary that parsed; a failed one promises no field
        // values.
        if (c.ok) {
            EXPECT_EQ(t.charstrings_off, c.charstrings) << c.what;
        }
    }
    // Operator 12 6 takes the 3 as the charstring type. Operator 18 takes two operands, size first
    // and offset second, so swapping them would show as 20 and 10.
    const Top_Dict t = parse_top_dict(Buf{139 + 3, 12, 6, 139 + 10, 139 + 20, 18});
    EXPECT_EQ(t.charstring_type, 3);
    EXPECT_EQ(t.private_size, 10u);
    EXPECT_EQ(t.private_off, 20u);
    // An empty dictionary still yields type 2, the default when the operator is absent.
    EXPECT_EQ(parse_top_dict(Buf{}).charstring_type, 2);
    EXPECT_EQ(parse_private_dict(Buf{139 + 7, 19}).subrs_off, 7u);
}

TEST(Cff, FontLoading) {
    // One valid table serves as the base, and each failing case changes a copy of it, so that the
    // altered bytes are the only reason for the error.
    const Buf ok = cff_table({Cs().op(endchar).b});
    struct Case {
        const char* what;
        Buf table;
        Parse_Error error;
    } cases[] = {
        {"ok", ok, Parse_Error::None},
        {"major version 2",
         [&] {
             Buf b = ok;
             b[0] = 2;
             return b;
         }(),
         Parse_Error::Unsupported},
        {"hdrSize 3",
         [&] {
             // Byte 2 is the header size. The header itself has four bytes, so a size of 3
             // contradicts the structure and counts as Truncated, whereas an unknown major version
             // counts as Unsupported.
             Buf b = ok;
             b[2] = 3;
             return b;
         }(),
         Parse_Error::Truncated},
        {"too short", Buf{1, 0, 4}, Parse_Error::Truncated},
        // The Top DICT's CharStrings operand, 29 and four bytes, becomes a real: read as 0.
        {"CharStrings as a real",
         [&] {
             // The index is tied to the layout cff_table writes and must move with it. In 0xFF the
             // first nibble already ends the real, so the number closes within the one byte and
             // the other three bytes of the old operand stay in the DICT. A CharStrings offset of
             // 0 then makes the load fail.
             Buf b = ok;
             b[4 + 5 + 11] = 30, b[4 + 5 + 12] = 0xFF;
             return b;
         }(),
         Parse_Error::Truncated},
    };
    for (const Case& c : cases) EXPECT_EQ(new_cff(c.table).error, c.error) << c.what;
}

TEST(Cff, FdSelect) {
    // A CFF2 table with three Font DICTs and FDSelect at a known place, read through cff2_fd_select.
    Cff2 c;
    // Two ranges and a sentinel: glyphs 0 to 9 use Font DICT 1, 10 to 19 use 2, and 20 is the
    // first glyph outside.
    const Buf format3 = W().u8(3).u16(2).u16(0).u8(1).u16(10).u8(2).u16(20).b;
    // Format 0 has one byte per glyph: glyph 0 uses Font DICT 2, glyph 1 names 7, glyph 2 uses 1.
    const Buf format0 = W().u8(0).u8(2).u8(7).u8(1).b;
    // Format 4 is format 3 with wider fields: 32-bit range count, first glyph and sentinel, and a
    // 16-bit Font DICT number. Here glyphs 0 to 4 use 2.
    const Buf format4 = W().u8(4).u32(1).u32(0).u16(2).u32(5).b;
    struct Case {
        const char* what;
        Buf table;
        std::size_t fds;
        std::uint16_t glyph;
        std::uint32_t fd;
    } cases[] = {
        {"format 3, first range", format3, 3, 5, 1},
        {"format 3, second range", format3, 3, 15, 2},
        {"format 3, at the sentinel", format3, 3, 20, 0},
        {"format 3, past it", format3, 3, 300, 0},
        {"format 0", format0, 3, 0, 2},
        {"format 0: 7 of 3 Font DICTs", format0, 3, 1, 0},
        {"format 0, outside", format0, 3, 9, 0},
        {"one Font DICT: never read", format0, 1, 0, 0},
        {"format 4", format4, 3, 4, 2},
        {"format 4 past its sentinel", format4, 3, 5, 0},
        {"format 2", W().u8(2).zeros(8).b, 3, 0, 0},
    };
    for (const Case& k : cases) {
        // The leading byte moves FDSelect off position 0, because an offset of 0 means there is
        // none, as the check after the loop needs.
        Buf table = W().u8(0).bytes(k.table).b;  // FDSelect at offset 1
        c.data = table;
        c.fdselect_off = 1;
        // Only the number of Font DICTs matters here, so the entries are blank. A stored number at
        // or past that count, such as 7 of 3, yields 0. With a single Font DICT the answer is 0
        // although the table stores 2 for glyph 0.
        c.fdarray.assign(k.fds, {});
        EXPECT_EQ(cff2_fd_select(c, k.glyph), k.fd) << k.what;
    }
    // Three Font DICTs remain from the last case, so the 0 comes from the missing FDSelect and not
    // from the rule for a single Font DICT.
    c.fdselect_off = 0;
    EXPECT_EQ(cff2_fd_select(c, 0), 0u);
}

TEST(Cff2, VariationStoreAndScalars) {
    // No store: one region by default.
    const Buf plain_table = cff2_table({Cs().b});
    auto plain = new_cff2(plain_table);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value.default_num_regions, 1);
    // One axis, region (0, 1, 1), and a 3-axis list for the axis-count mismatch.
    const Buf one_axis =
        cff2_table({Cs().b}, {}, {}, varstore_body(1, {{0, 16384, 16384}, {-16384, -16384, 0}}, {0, 1}));
    // Coordinates are stored in units of 1/16384, so the regions are (0, 1, 1) and (−1, −1, 0) as
    // start, peak and end. The final list names both regions for one ItemVariationData, which is
    // why region_counts holds a single 2.
    auto v = new_cff2(one_axis);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v.value.default_num_regions, 2);
    EXPECT_EQ(v.value.region_counts, (std::vector<std::uint16_t>{2}));
    // Each region is a tent: 0 outside its start and end, 1 at the peak, linear between. At −0.25
    // the second region gives (end − x) / (end − peak) = 0.25 / 1 = 0.25 and the first is out of
    // range. At 0 both are 0, so the default instance takes no deltas.
    struct Case {
        float x;
        float first, second;
    } cases[] = {{0.5f, 0.5f, 0}, {1, 1, 0}, {0, 0, 0}, {-0.25f, 0, 0.25f}, {-1, 0, 1}};
    for (const Case& c : cases) {
        std::vector<float> scalars;
        const float coords[] = {c.x};
        cff2_compute_scalars(v.value, 0, coords, scalars);
        ASSERT_EQ(scalars.size(), 2u);
        EXPECT_FLOAT_EQ(scalars[0], c.first) << c.x;
        EXPECT_FLOAT_EQ(scalars[1], c.second) << c.x;
    }
    // No special cases for regions out of order: start 0.8 > peak 0.5 at x 0.6 takes the plain
    // rule, (end − x) / (end − peak) with end 1.
    const Buf odd = cff2_table({Cs().b}, {}, {}, varstore_body(1, {{13107, 8192, 16384}}, {0}));
    auto o = new_cff2(odd);
    ASSERT_TRUE(o.ok());
    std::vector<float> odd_scalars;
    const float six[] = {0.6f};
    // With these numbers the falling slope would be (1 − 0.6) / (1 − 0.5) = 0.8. The expected 0
    // fixes the order of the tests: being at or before the start decides before the peak is looked
    // at.
    cff2_compute_scalars(o.value, 0, six, odd_scalars);
    ASSERT_EQ(odd_scalars.size(), 1u);
    EXPECT_EQ(odd_scalars[0], 0.0f);  // x 0.6 <= start 0.8: zero, as the rule reads
    std::vector<float> scalars;
    // Two coordinates for a store with one axis. The result still has one scalar per region, all
    // 0, so a blend finds the number of scalars it needs and applies no delta.
    const float two[] = {0.5f, 0.5f};
    cff2_compute_scalars(v.value, 0, two, scalars);
    EXPECT_EQ(scalars, (std::vector<float>{0, 0}));
    // Emptied first, so that an empty vector after the next call shows that an unknown index adds
    // nothing.
    scalars.clear();
    cff2_compute_scalars(v.value, 1, two, scalars);  // no such ItemVariationData
    EXPECT_TRUE(scalars.empty());
}

TEST(Charstrings, OperatorsAndLimits) {
    Cs chain_end = Cs().op(ret);
    // Lines alternate direction: in the hmoveto case 7 is the width and 10 the move, then 5, 6, 7
    // go across, up, across. In the rounding case the pen keeps its fractions: x is 0.5, then
    // 10.75, then −0.75, giving 1, 11, −1. Stepping from the rounded 11 would give −0.5 and so 0.
    struct Case {
        const char* what;
        Cs cs;
        Parse_Error error;
        Points points;
        // Index of the last point of each contour: {0, 1} is two contours of one point each, {3,
        // 6} one of four points and one of three.
        std::vector<std::uint16_t> ends;
    } cases[] = {
        {"rmoveto with a width first",
         Cs().ns({99, 10, 20}).op(rmoveto).ns({5, 5}).op(rlineto).op(endchar),
         Parse_Error::None,
         {{10, 20}, {15, 25}},
         {1}},
        {"rmoveto with 3 operands later uses the last two",
         Cs().ns({1, 1}).op(rmoveto).ns({99, 10, 20}).op(rmoveto).op(endchar),
         Parse_Error::None,
         {{1, 1}, {11, 21}},
         {0, 1}},
        {"no endchar",
         Cs().ns({10, 20}).op(rmoveto).ns({5, 5}).op(rlineto),
         Parse_Error::None,
         {{10, 20}, {15, 25}},
         {1}},
        {"hmoveto, vmoveto, hlineto, vlineto",
         Cs().ns({7, 10}).op(hmoveto).ns({5, 6, 7}).op(hlineto).n(20).op(vmoveto).ns({1, 2}).op(vlineto),
         Parse_Error::None,
         {{10, 0}, {15, 0}, {15, 6}, {22, 6}, {22, 26}, {22, 27}, {24, 27}},
         {3, 6}},
        {"a cubic keeps its two control points before its end point",
         Cs().ns({0, 0}).op(rmoveto).ns({10, 0, 0, 0, 10, 0}).op(rrcurveto),
         Parse_Error::None,
         {{0, 0}, {10, 0}, {10, 0}, {20, 0}},
         {3}},
        {"a line before any moveto starts where the pen is",
         Cs().ns({5, 5}).op(rlineto),
         Parse_Error::None,
         {{0, 0}, {5, 5}},
         {1}},
        {"a curve likewise, on the curve",
         Cs().ns({1, 2, 3, 4, 5, 6}).op(rrcurveto),
         Parse_Error::None,
         {{0, 0}, {1, 2}, {4, 6}, {9, 12}},
         {3}},
        {"points round to the nearest unit, halves up",
         Cs().ns({0.5, -0.5}).op(rmoveto).ns({10.25, 0.75, -11.5, -1}).op(rlineto),
         Parse_Error::None,
         {{1, 0}, {11, 0}, {-1, -1}},
         {2}},
        {"leftover operands draw nothing",
         Cs().ns({0, 0}).op(rmoveto).ns({1, 2, 3}).op(rlineto),
         Parse_Error::None,
         {{0, 0}, {1, 2}},
         {1}},
        {"rmoveto without operands", Cs().n(1).op(rmoveto), Parse_Error::Truncated, {}, {}},
        {"hmoveto without operands", Cs().op(hmoveto), Parse_Error::Truncated, {}, {}},
        {"a number cut off", Cs().raw({28, 1}), Parse_Error::Truncated, {}, {}},
        {"an escape at the end", Cs().raw({12}), Parse_Error::Truncated, {}, {}},
        {"arithmetic escapes are skipped and clear the stack",
         Cs().ns({0, 0}).op(rmoveto).ns({4, 5}).op(1203).ns({1, 1}).op(rlineto),
         Parse_Error::None,
         {{0, 0}, {1, 1}},
         {0 + 1}},
        // The accented endchar (seac) is not interpreted: nothing is drawn from its operands.
        {"endchar with four operands",
         Cs().ns({0, 0}).op(rmoveto).ns({0, 0, 65, 97}).op(endchar),
         Parse_Error::None,
         {{0, 0}},
         {0}},
        {"vsindex in CFF", Cs().n(0).op(vsindex_op), Parse_Error::Truncated, {}, {}},
        {"blend in CFF", Cs().ns({1, 1}).op(blend_op), Parse_Error::Truncated, {}, {}},
        {"a 40000.7 point", Cs().ns({32767, 7233.7}).op(hlineto).n(1).op(rmoveto), Parse_Error::Truncated, {}, {}},
        // An empty stack names no subroutine.
        {"callsubr on an empty stack", Cs().op(callsubr), Parse_Error::Truncated, {}, {}},
        {"callgsubr on an empty stack", Cs().op(callgsubr), Parse_Error::Truncated, {}, {}},
    };
    for (const Case& c : cases) {
        Glyph_Run r = run_one(c.cs);
        EXPECT_EQ(r.error, c.error) << c.what;
        // Points and contour ends are compared only for glyphs that succeed; a failing one may
        // have drawn something before the error.
        if (c.error != Parse_Error::None) continue;
        EXPECT_EQ(xy(r.outline), c.points) << c.what;
        EXPECT_EQ(r.outline.contour_ends, c.ends) << c.what;
        EXPECT_TRUE(cubic_pairs(r.outline)) << c.what;
    }
}

TEST(Charstrings, NumbersPastTheStackAreDropped) {
    Cs cs = Cs().ns({0, 0}).op(rmoveto);
    // One operand more than the 48 the CFF stack holds. The surplus has to be ignored without an
    // error. The remaining 48 make 24 lines of (1, 1) each, so the pen ends at (24, 24).
    for (int i = 0; i < 49; ++i) cs.n(1);
    Glyph_Run r = run_one(cs.op(rlineto));
    ASSERT_EQ(r.error, Parse_Error::None);
    EXPECT_EQ(r.outline.points.size(), 1u + 24u);
    EXPECT_EQ(xy(r.outline).back(), (std::pair<int, int>{24, 24}));
}

TEST(Charstrings, BoxClampsWhilePointsKeepTheirValue) {
    // One charstring number cannot reach 40001, so two are added: 32767 + 7233.7 = 40000.7,
    // rounded to 40001. Likewise y gets to −65534 in two steps. The points keep these values, but
    // the box holds 16-bit fields and stops at 32767 and −32768.
    Glyph_Run r = run_one(Cs().ns({32767, 0}).op(rmoveto).ns({7233.7, -32767, 0, -32767}).op(rlineto));
    ASSERT_EQ(r.error, Parse_Error::None);
    EXPECT_EQ(xy(r.outline), (Points{{32767, 0}, {40001, -32767}, {40001, -65534}}));
    EXPECT_EQ(r.outline.x_max, 32767);
    EXPECT_EQ(r.outline.y_min, -32768);
}

TEST(Charstrings, Subroutines) {
    // Local subroutine 0 draws a line; bias 107 with −107 calls it, −108 fails.
    const std::vector<Buf> lsubrs = {Cs().ns({5, 0}).op(rlineto).op(ret).b};
    // The builder's calls append to the object itself, so each use below starts from a copy,
    // Cs(start), and leaves this one unchanged.
    const Cs start = Cs().ns({0, 0}).op(rmoveto);
    EXPECT_EQ(run_one(Cs(start).n(-107).op(callsubr), {}, lsubrs).error, Parse_Error::None);
    EXPECT_EQ(run_one(Cs(start).n(-108).op(callsubr), {}, lsubrs).error, Parse_Error::Truncated);
    // −106 names subroutine 1, one past the only one there is.
    EXPECT_EQ(run_one(Cs(start).n(-106).op(callsubr), {}, lsubrs).error, Parse_Error::Truncated);
    // The two lists are separate: callgsubr finds the subroutine in the global list, and callsubr
    // fails when only the global list has it.
    EXPECT_EQ(run_one(Cs(start).n(-107).op(callgsubr), lsubrs, {}).error, Parse_Error::None);
    EXPECT_EQ(run_one(Cs(start).n(-107).op(callsubr), lsubrs, {}).error, Parse_Error::Truncated);
    // endchar inside a subroutine ends only the subroutine; the line after it starts a contour of
    // its own where the pen is.
    Glyph_Run r =
        run_one(Cs(start).n(-107).op(callsubr).ns({0, 5}).op(rlineto), {}, {Cs().ns({5, 0}).op(rlineto).op(endchar).b});
    ASSERT_EQ(r.error, Parse_Error::None);
    // The moveto and the subroutine's line give points 0 and 1, and endchar closes that contour at
    // index 1. The later line has no open contour, so it first repeats the pen position (5, 0) and
    // then adds (5, 5).
    EXPECT_EQ(xy(r.outline), (Points{{0, 0}, {5, 0}, {5, 0}, {5, 5}}));
    EXPECT_EQ(r.outline.contour_ends, (std::vector<std::uint16_t>{1, 3}));
    // Chains: subroutine k calls k + 1; the last draws.
    auto chain = [&](int depth) {
        // Builds `depth` subroutines that nest to exactly that depth. The operand k + 1 − 107
        // becomes k + 1 once the bias is added. The last one has neither return nor endchar:
        // running out of bytes ends a subroutine as well.
        std::vector<Buf> subrs;
        for (int k = 0; k + 1 < depth; ++k) subrs.push_back(Cs().n(k + 1 - 107).op(callsubr).b);
        subrs.push_back(Cs().ns({1, 1}).op(rlineto).b);
        return run_one(Cs(start).n(-107).op(callsubr), {}, subrs).error;
    };
    // Ten nested calls are the most allowed; the eleventh is an error.
    EXPECT_EQ(chain(10), Parse_Error::None);
    EXPECT_EQ(chain(11), Parse_Error::Truncated);
}

TEST(Charstrings, WorkIsBounded) {
    // Ten subroutines, each calling the next eight times: 8^10 calls, stopped by the operator budget.
    std::vector<Buf> subrs;
    for (int k = 0; k < 10; ++k) {
        Cs s;
        for (int i = 0; i < 8; ++i) s.n(k + 1 - 107).op(callsubr);
        subrs.push_back(s.b);
    }
    subrs.push_back(Cs().op(ret).b);
    EXPECT_EQ(run_one(Cs().ns({0, 0}).op(rmoveto).n(-107).op(callsubr), {}, subrs).error, Parse_Error::Truncated);
    // 65,536 operators pass; one more fails.
    auto ops = [&](int calls) {
        // Each call is 8 operators: callsubr, six skipped ones and return.
        std::vector<Buf> s = {Cs().op(0).op(0).op(0).op(0).op(0).op(0).op(ret).b};
        // Only operators count toward the limit, not the numbers pushed: 8,192 calls of 8
        // operators are exactly 65,536 and pass although each call also pushes −107. One call more
        // goes over.
        Cs cs;
        for (int i = 0; i < calls; ++i) cs.n(-107).op(callsubr);
        return run_one(cs, {}, s).error;
    };
    EXPECT_EQ(ops(65536 / 8), Parse_Error::None);
    EXPECT_EQ(ops(65536 / 8 + 1), Parse_Error::Truncated);
}

TEST(Charstrings, Hintmasks) {
    // 3 hstem pairs and 2 implicit vstem pairs: 10 stems, 2 mask bytes... and 8 stems one.
    struct Case {
        const char* what;
        Cs cs;
        int mask_bytes;
    } cases[] = {
        {"3 hstem pairs, 1 implicit vstem pair", Cs().ns({1, 2, 3, 4, 5, 6}).op(hstem).ns({1, 2}), 1},
        {"3 hstem pairs, 2 implicit vstem pairs", Cs().ns({1, 2, 3, 4, 5, 6}).op(hstemhm).ns({1, 2, 3, 4}), 1},
        {"9 stems", Cs().ns({1, 2, 3, 4, 5, 6, 7, 8}).op(hstemhm).ns({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), 2},
        {"width and 1 stem", Cs().ns({50, 1, 2}).op(vstem), 1},
    };
    for (const Case& c : cases) {
        // After the mask, 0 0 rmoveto: a mask byte too few would read 0x8B as the moveto's first number.
        Cs cs = c.cs;
        cs.op(hintmask);
        // A mask byte left unread would be taken for an instruction. 0xFF leads a number of four
        // more bytes, so it would swallow the moveto behind it and the glyph would fail.
        for (int i = 0; i < c.mask_bytes; ++i) cs.raw({0xFF});
        Glyph_Run r = run_one(cs.ns({3, 4}).op(rmoveto));
        EXPECT_EQ(r.error, Parse_Error::None) << c.what;
        EXPECT_EQ(xy(r.outline), (Points{{3, 4}})) << c.what;
        // The same charstring ending one byte short of its mask, which must fail. With a one-byte
        // mask the loop adds nothing and hintmask is the last byte.
        Cs cut = c.cs;
        cut.op(hintmask);
        for (int i = 0; i + 1 < c.mask_bytes; ++i) cut.raw({0xFF});
        EXPECT_EQ(run_one(cut).error, Parse_Error::Truncated) << c.what;
    }
}

TEST(Charstrings, CurveOperators) {
    // Each against rrcurveto with the same absolute points: the same outline.
    const Cs start = Cs().ns({10, 10}).op(rmoveto);
    // How the short forms expand. hvcurveto starts across and ends upright, the next curve the
    // reverse, and a last odd operand gives the final end its other coordinate. hflex1 returns to
    // the starting height: −(5 + 30 + 7) = −42. flex1 sums its first five steps and gives the last
    // operand to the larger direction: (500, 15) makes 77 an x step and −15 the y step back.
    struct Case {
        const char* what;
        Cs cs;
        Cs same;
    } cases[] = {
        {"hhcurveto with dy1", Cs(start).ns({4, 20, 30, 40, 50}).op(27),
         Cs(start).ns({20, 4, 30, 40, 50, 0}).op(rrcurveto)},
        {"vvcurveto with dx1", Cs(start).ns({4, 20, 30, 40, 50}).op(26),
         Cs(start).ns({4, 20, 30, 40, 0, 50}).op(rrcurveto)},
        {"hvcurveto, two curves and a last operand", Cs(start).ns({20, 30, 40, 50, 60, 70, 80, 90, 7}).op(31),
         Cs(start).ns({20, 0, 30, 40, 0, 50, 0, 60, 70, 80, 90, 7}).op(rrcurveto)},
        {"vhcurveto", Cs(start).ns({20, 30, 40, 50, 9}).op(30), Cs(start).ns({0, 20, 30, 40, 50, 9}).op(rrcurveto)},
        {"rcurveline", Cs(start).ns({20, 30, 40, 50, 60, 70, 5, 6}).op(24),
         Cs(start).ns({20, 30, 40, 50, 60, 70}).op(rrcurveto).ns({5, 6}).op(rlineto)},
        {"rlinecurve", Cs(start).ns({5, 6, 20, 30, 40, 50, 60, 70}).op(25),
         Cs(start).ns({5, 6}).op(rlineto).ns({20, 30, 40, 50, 60, 70}).op(rrcurveto)},
        // The flex operators draw their two curves; the depth is ignored.
        {"flex", Cs(start).ns({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 50}).op(flex),
         Cs(start).ns({10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120}).op(rrcurveto)},
        {"hflex", Cs(start).ns({10, 20, 30, 40, 50, 60, 70}).op(hflex),
         Cs(start).ns({10, 0, 20, 30, 40, 0, 50, 0, 60, -30, 70, 0}).op(rrcurveto)},
        {"hflex1", Cs(start).ns({10, 5, 20, 30, 40, 50, 60, 7, 70}).op(hflex1),
         Cs(start).ns({10, 5, 20, 30, 40, 0, 50, 0, 60, 7, 70, -42}).op(rrcurveto)},
        {"flex1, horizontal", Cs(start).ns({100, 1, 100, 2, 100, 3, 100, 4, 100, 5, 77}).op(flex1),
         Cs(start).ns({100, 1, 100, 2, 100, 3, 100, 4, 100, 5, 77, -15}).op(rrcurveto)},
        {"flex1, vertical", Cs(start).ns({1, 100, 2, 100, 3, 100, 4, 100, 5, 100, 77}).op(flex1),
         Cs(start).ns({1, 100, 2, 100, 3, 100, 4, 100, 5, 100, -15, 77}).op(rrcurveto)},
    };
    for (const Case& c : cases) {
        // The line added to both sides shows where the pen stopped and that the curve operator
        // left no operands on the stack; either fault would move the last point.
        Glyph_Run a = run_one(Cs(c.cs).ns({1, 1}).op(rlineto));
        Glyph_Run b = run_one(Cs(c.same).ns({1, 1}).op(rlineto));
        ASSERT_EQ(a.error, Parse_Error::None) << c.what;
        // More than the moveto and the final line could give, so two outlines without a curve
        // cannot pass as equal.
        EXPECT_GT(a.outline.points.size(), 3u) << c.what;
        EXPECT_EQ(xy(a.outline), xy(b.outline)) << c.what;
    }
}

TEST(Charstrings, CurvesAndTheirBox) {
    // (0, 0) to (100, 0) through (0, 100) and (100, 100): the curve rises to 75, its control points
    // to 100; the box is the curve's, in whole units around it.
    Glyph_Run r = run_one(Cs().ns({0, 0}).op(rmoveto).ns({0, 100, 100, 0, 0, -100}).op(rrcurveto));
    ASSERT_EQ(r.error, Parse_Error::None);
    EXPECT_EQ(xy(r.outline), (Points{{0, 0}, {0, 100}, {100, 100}, {100, 0}}));
    EXPECT_TRUE(cubic_pairs(r.outline));
    EXPECT_EQ(r.outline.x_min, 0);
    EXPECT_EQ(r.outline.y_min, 0);
    EXPECT_EQ(r.outline.x_max, 100);
    EXPECT_EQ(r.outline.y_max, 75);
    // Through (−50, 10) and (50, 10) to (0, 20): x(t) = 150t(1 − t)(2t − 1) reaches ±14.43.
    Glyph_Run s = run_one(Cs().ns({0, 0}).op(rmoveto).ns({-50, 10, 100, 0, -50, 10}).op(rrcurveto));
    ASSERT_EQ(s.error, Parse_Error::None);
    // Fractions go outward, −14.43 to −15 and 14.43 to 15, so the box still contains the whole
    // curve.
    EXPECT_EQ(s.outline.x_min, -15);
    EXPECT_EQ(s.outline.x_max, 15);
    EXPECT_EQ(s.outline.y_max, 20);
}

TEST(Charstrings, PointLimit) {
    // Eight curves a call are 24 points: 2,730 calls stay within 65,535 points with the moveto,
    // 2,731 do not, and contour ends could not count them.
    Cs eight;
    // Eight curves of six operands fill the 48-entry stack exactly, the most one rrcurveto can
    // draw in CFF.
    for (int i = 0; i < 8; ++i) eight.ns({1, 1, 1, 1, 1, 1});
    const std::vector<Buf> subrs = {eight.op(rrcurveto).op(ret).b};
    // 2,730 · 24 + 1 = 65,521 points fit and 2,731 · 24 + 1 = 65,545 do not. A call costs three
    // operators, about 8,200 in total, so the operator limit is far off and the point limit is
    // what stops the second run.
    for (int calls : {2730, 2731}) {
        Cs cs = Cs().ns({0, 0}).op(rmoveto);
        for (int i = 0; i < calls; ++i) cs.n(-107).op(callsubr);
        Glyph_Run r = run_one(cs, {}, subrs);
        EXPECT_EQ(r.error, calls == 2730 ? Parse_Error::None : Parse_Error::Truncated) << calls;
        if (r.error == Parse_Error::None) {
            EXPECT_EQ(r.outline.points.size(), 65521u);
        }
    }
}

TEST(Charstrings, FarPointsClampToI32) {
    // Only blends reach this far; every value stays defined, the box within i16.
    Outline o;
    // Drives emit_point without a charstring. The state needs its output outline set first, as
    // that is where the points go.
    Charstring_State st;
    st.out = &o;
    // Converting a float outside the range of int32 is undefined in C++, so the clamp has to come
    // before the conversion. 2147483520 is the largest float below 2^31 and must come through
    // unchanged, which shows that the clamp does not start too early.
    emit_point(st, 3e9f, -3e9f);
    emit_point(st, 2147483520.0f, -2147483648.0f);
    EXPECT_EQ(xy(o), (Points{{INT32_MAX, INT32_MIN}, {2147483520, INT32_MIN}}));
}

TEST(Charstrings, Cff2BlendAndStack) {
    // One axis, two regions; blend of 16 values over 2 regions needs 49 entries.
    const Buf store = varstore_body(1, {{0, 16384, 16384}, {-16384, -16384, 0}}, {0, 1});
    Cs cs = Cs().ns({0, 0}).op(rmoveto);
    // Blend takes its operands in this order: 16 base values (10 to 160), then for each value one
    // delta per region (2 and 4), then the number of values. It leaves 16 results, which rlineto
    // draws as 8 lines.
    for (int i = 0; i < 16; ++i) cs.n(10 * (i + 1));
    for (int i = 0; i < 16; ++i) cs.ns({2, 4});
    cs.n(16).op(blend_op).op(rlineto);
    const Buf table = cff2_table({cs.b}, {}, {}, store);
    // Without coordinates the deltas count for nothing and the bases remain: the last point is the
    // sum of 10, 30, … 150 and of 20, 40, … 160, so (640, 720).
    Glyph_Run zero = run_cff2(table);
    ASSERT_EQ(zero.error, Parse_Error::None);
    ASSERT_EQ(zero.outline.points.size(), 9u);
    EXPECT_EQ(xy(zero.outline)[1], (std::pair<int, int>{10, 20}));
    EXPECT_EQ(xy(zero.outline)[8], (std::pair<int, int>{640, 720}));
    // At +0.5 the first region adds half its delta (1), the second nothing.
    Glyph_Run half = run_cff2(table, {0.5f});
    ASSERT_EQ(half.error, Parse_Error::None);
    EXPECT_EQ(xy(half.outline)[1], (std::pair<int, int>{11, 21}));
    // At −1 only the second region applies, in full: 10 + 4 and 20 + 4.
    Glyph_Run minus = run_cff2(table, {-1});
    EXPECT_EQ(xy(minus.outline)[1], (std::pair<int, int>{14, 24}));
    // In CFF the stack stops at 48, so the same numbers fail the blend... and vsindex and blend
    // need operands in CFF2 too.
    EXPECT_EQ(run_cff2(cff2_table({Cs().op(blend_op).b}, {}, {}, store)).error, Parse_Error::Truncated);
    EXPECT_EQ(run_cff2(cff2_table({Cs().op(vsindex_op).b}, {}, {}, store)).error, Parse_Error::Truncated);
    // One value over two regions needs four entries, the base, two deltas and the count; here
    // there are three.
    EXPECT_EQ(run_cff2(cff2_table({Cs().ns({1, 2, 1}).op(blend_op).b}, {}, {}, store)).error, Parse_Error::Truncated);
    EXPECT_EQ(
        run_cff2(
            cff2_table({Cs().ns({0, 0}).op(rmoveto).n(0).op(vsindex_op).ns({1, 2, 3, 1}).op(blend_op).op(hlineto).b},
                       {}, {}, store))
            .error,
        Parse_Error::None);
    // A leading width operand is dropped in CFF2 as in CFF: hmoveto with 2 operands moves by the
    // second.
    Glyph_Run width = run_cff2(cff2_table({Cs().ns({500, 7}).op(hmoveto).b}));
    EXPECT_EQ(xy(width.outline), (Points{{7, 0}}));
    // Past 513 numbers are dropped.
    Cs many = Cs().ns({0, 0}).op(rmoveto);
    // The CFF2 stack holds 513 entries. Of 600 numbers 513 stay and make 256 lines; the odd one
    // left draws nothing.
    for (int i = 0; i < 600; ++i) many.n(1);
    Glyph_Run m = run_cff2(cff2_table({many.op(rlineto).b}));
    ASSERT_EQ(m.error, Parse_Error::None);
    EXPECT_EQ(m.outline.points.size(), 1u + 256u);
}

TEST(Charstrings, GlyphIdsAndEmptyCharstrings) {
    // Glyph 0 has a charstring of no bytes, which is a valid glyph without points, unlike glyph 2,
    // which lies past the two there are.
    const Buf table = cff_table({Buf{}, Cs().ns({1, 2}).op(rmoveto).b});
    auto cff = new_cff(table);
    ASSERT_TRUE(cff.ok());
    Outline o;
    EXPECT_EQ(cff_glyph_outline(cff.value, 0, o), Parse_Error::None);
    EXPECT_TRUE(o.points.empty());
    EXPECT_EQ(cff_glyph_outline(cff.value, 2, o), Parse_Error::Bad_Glyph);
    EXPECT_EQ(cff_glyph_outline(cff.value, 1, o), Parse_Error::None);
    // The box is that of the single point (1, 2); an x_min of 1 shows that the origin is not
    // counted in.
    EXPECT_EQ(o.x_min, 1);
    EXPECT_EQ(o.y_max, 2);
}

}  // namespace
