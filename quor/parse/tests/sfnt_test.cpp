// The byte reader, the table directory and the head, maxp, hhea and hmtx readers.
#include <gtest/gtest.h>

#include "fixture.h"
#include "parse/sfnt.h"

namespace {

using namespace parse;
using namespace parse_test;

// Each row reads 1, 2 or 4 bytes from a five-byte buffer at a given start. A 4-byte read at 1 ends
// exactly at 5 and works, while one at 2 would end at 6 and must fail.
TEST(Reader, ShortAndNegativeReadsYieldZeroAndKeepThePosition) {
    const Buf data = {0x12, 0x34, 0x56, 0x78, 0x9A};
    // The negative positions are rows of their own because a check on the end alone would pass
    // them: -4 plus 4 bytes ends at 0, inside the buffer. PTRDIFF_MIN is there because subtracting
    // from it would overflow.
    struct Case {
        std::ptrdiff_t pos;
        int width;
        bool ok;
        std::uint32_t value;
    } cases[] = {
        {0, 4, true, 0x12345678}, {1, 4, true, 0x3456789A}, {2, 4, false, 0},           {4, 2, false, 0},
        {3, 2, true, 0x789A},     {4, 1, true, 0x9A},       {5, 1, false, 0},           {-1, 1, false, 0},
        {-2, 2, false, 0},        {-4, 4, false, 0},        {PTRDIFF_MIN, 1, false, 0},
    };
    for (const Case& c : cases) {
        Reader r{data, c.pos};
        Parse_Error e;
        std::uint32_t v;
        if (c.width == 1) {
            auto x = read_u8(r);
            v = x.value, e = x.error;
        } else if (c.width == 2) {
            auto x = read_u16(r);
            v = x.value, e = x.error;
        } else {
            auto x = read_u32(r);
            v = x.value, e = x.error;
        }
        EXPECT_EQ(e, c.ok ? Parse_Error::None : Parse_Error::Truncated) << c.pos << "/" << c.width;
        EXPECT_EQ(v, c.value) << c.pos << "/" << c.width;
        // A failed read must leave pos where it was, even when some of the bytes were there.
        EXPECT_EQ(r.pos, c.ok ? c.pos + c.width : c.pos) << c.pos << "/" << c.width;
    }
    Reader r{data, 0};
    EXPECT_EQ(read_i16(r).value, 0x1234);
    // 0xFFFE is 65534 unsigned, and 65534 - 65536 = -2, so this fails if the sign is lost.
    const Buf negative = {0xFF, 0xFE};
    Reader s{negative, 0};
    EXPECT_EQ(read_i16(s).value, -2);
    // The first character goes into the highest byte: 'h' is 0x68, 'd' is 0x64.
    EXPECT_EQ(make_tag("head"), 0x68656164u);
}

TEST(Table_Index, VersionsHeadersAndTableBounds) {
    const Buf four = {1, 2, 3, 4};
    const Buf one_table = sfnt(0x00010000, {{"abcd", four}});
    auto with_length = [&](std::uint32_t version, std::uint32_t extra_length) {
        Buf f = sfnt(version, {{"abcd", four}});
        // The header takes 12 bytes and the length is the fourth 32-bit field of the record, 12
        // bytes in. The numbers are big-endian, so its low byte is the fourth one, byte 27 of the
        // file.
        f[12 + 12 + 3] = std::uint8_t(4 + extra_length);  // the record's length
        return f;
    };
    // The short header has 11 of the 12 bytes it needs. The short directory stops at byte 20, 8
    // bytes into its only 16-byte record. A font with no tables is still a valid directory.
    struct Case {
        const char* what;
        Buf font;
        bool ok;
    } cases[] = {
        {"TrueType", with_length(0x00010000, 0), true},
        {"OTTO", with_length(0x4F54544F, 0), true},
        {"true", with_length(0x74727565, 0), true},
        {"typ1", with_length(0x74797031, 0), true},
        {"a collection", with_length(0x74746366, 0), false},
        {"a table one byte past the end", with_length(0x00010000, 1), false},
        {"no tables", sfnt(0x00010000, {}), true},
        {"a short header", Buf{0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"a short directory", Buf(one_table.begin(), one_table.begin() + 20), false},
        {"nothing", Buf{}, false},
    };
    for (const Case& c : cases) {
        auto index = parse_table_index(c.font);
        EXPECT_EQ(index.ok(), c.ok) << c.what;
        if (!index.ok()) {
            // A failed parse must not hand back the records it had read before the error.
            EXPECT_TRUE(index.value.records.empty()) << c.what;
        }
    }
    const Buf font = with_length(0x00010000, 0);
    auto index = parse_table_index(font);
    ASSERT_TRUE(index.ok());
    // The font bytes are passed again with the index, so the two must belong together.
    auto t = find_table(index.value, font, make_tag("abcd"));
    ASSERT_TRUE(t.ok());
    EXPECT_EQ(Buf(t.value.begin(), t.value.end()), four);
    EXPECT_EQ(find_table(index.value, font, make_tag("head")).error, Parse_Error::Missing_Table);
    table_index_destroy(index.value);
    EXPECT_TRUE(index.value.records.empty());
    // No tables: the directory opens, and then head is missing.
    const Buf empty = sfnt(0x00010000, {});
    auto none = parse_table_index(empty);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(find_table(none.value, empty, make_tag("head")).error, Parse_Error::Missing_Table);
}

TEST(Head, UnitsPerEmFormatsAndLength) {
    // Units per em run from 16 to 16384 with both ends allowed, hence the pairs 15/16 and
    // 16384/16385. The second argument is the loca format, where 0 and 1 are accepted and 2 is
    // refused.
    struct Case {
        Buf table;
        bool ok;
    } cases[] = {
        {head_table(1000), true},     {head_table(15), false},         {head_table(16), true},
        {head_table(16384), true},    {head_table(16385), false},      {head_table(1000, 1), true},
        {head_table(1000, 2), false}, {head_table(1000, 0, 1), false},
    };
    // Byte 18 of head holds the units per em, which names the failing row.
    for (const Case& c : cases) EXPECT_EQ(parse_head(c.table).ok, c.ok) << u16_at(c.table, 18);
    Buf short_head = head_table();
    short_head.pop_back();
    EXPECT_FALSE(parse_head(short_head).ok);
    Buf bad_magic = head_table();
    // Bytes 12 to 15 are the magic number, and one wrong byte in it is enough to refuse the table.
    bad_magic[12] = 0;
    EXPECT_FALSE(parse_head(bad_magic).ok);
    const Head h = parse_head(head_table(2048, 1));
    EXPECT_EQ(h.units_per_em, 2048);
    // The negative minimums show that the box is read as signed 16-bit values.
    EXPECT_EQ(h.x_min, -10);
    EXPECT_EQ(h.y_min, -20);
    EXPECT_EQ(h.x_max, 300);
    EXPECT_EQ(h.y_max, 400);
    EXPECT_EQ(h.index_to_loc_format, Index_To_Loc_Format::Long);
}

TEST(Maxp_Hhea, VersionsAndFormats) {
    // Version 0.5 is complete after 6 bytes. Version 1.0 gets 26 more to reach its full 32, and
    // the last check below has only 5 bytes, so its glyph count is cut in half.
    EXPECT_TRUE(parse_maxp(W().u32(0x00005000).u16(7).b).ok);
    EXPECT_EQ(parse_maxp(W().u32(0x00010000).u16(7).zeros(26).b).num_glyphs, 7);
    EXPECT_FALSE(parse_maxp(W().u32(0x00020000).u16(7).b).ok);
    EXPECT_FALSE(parse_maxp(W().u32(0x00005000).u8(7).b).ok);
    // Builds the full 36 bytes of hhea, with the metric count in the last two. Cutting one byte
    // therefore breaks that count and nothing before it.
    auto hhea = [](int metric_format, unsigned n, std::size_t cut = 0) {
        Buf b = W().u32(0x00010000).i16(900).i16(-300).i16(50).u16(0).zeros(20).i16(metric_format).u16(n).b;
        b.resize(b.size() - cut);
        return b;
    };
    const Hhea h = parse_hhea(hhea(0, 3));
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.ascender, 900);
    EXPECT_EQ(h.descender, -300);  // stays negative below the baseline
    EXPECT_EQ(h.line_gap, 50);
    EXPECT_EQ(h.number_of_h_metrics, 3);
    EXPECT_FALSE(parse_hhea(hhea(1, 3)).ok);
    EXPECT_FALSE(parse_hhea(hhea(0, 3, 1)).ok);
}

TEST(Hmtx, CountsLengthsAndTrailingBearings) {
    // 2 long metrics, then 3 bearings: glyphs 0..4.
    const Buf t = W().u16(500).i16(10).u16(600).i16(-20).i16(30).i16(40).i16(-50).b;
    // With n long metrics and g glyphs the table needs 4n + 2(g - n) bytes: 8 + 6 = 14 for 2 and
    // 5. Five long metrics would need 20. No long metric at all is refused, and so are more
    // metrics than glyphs.
    struct Case {
        unsigned n, g;
        std::size_t length;
        bool ok;
    } cases[] = {
        {2, 5, t.size(), true},  {2, 5, t.size() - 1, false}, {0, 5, t.size(), false},
        {6, 5, t.size(), false}, {5, 5, t.size(), false},     {1, 1, 4, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_hmtx(Bytes(t.data(), c.length), std::uint16_t(c.n), std::uint16_t(c.g)).ok, c.ok)
            << c.n << " " << c.g << " " << c.length;
    }
    const Hmtx_Table h = parse_hmtx(t, 2, 5).table;
    // Glyphs 2 to 4 have only a bearing and repeat the last advance, 600. Glyph 5 is past the end
    // and gets zeros.
    const H_Metrics want[] = {{500, 10}, {600, -20}, {600, 30}, {600, 40}, {600, -50}, {0, 0}};
    for (unsigned g = 0; g < 6; ++g) {
        EXPECT_EQ(hmtx_metrics(h, std::uint16_t(g)).advance, want[g].advance) << g;
        EXPECT_EQ(hmtx_metrics(h, std::uint16_t(g)).bearing, want[g].bearing) << g;
    }
}

}  // namespace
