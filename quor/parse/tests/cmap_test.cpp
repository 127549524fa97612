// The character map: subtable choice, the format 4 and 12 readers and lookups.
#include <gtest/gtest.h>

#include "fixture.h"
#include "parse/cmap.h"

namespace {

using namespace parse;
using namespace parse_test;

// One format 4 segment. With range_offset 0 the glyph is the code plus delta, modulo 65536.
// Otherwise range_offset is a distance in bytes from its own entry in the offset array to a glyph
// id.
struct Segment {
    unsigned start, end;
    int delta;
    unsigned range_offset;  // as stored
};

Buf format4(const std::vector<Segment>& segs, const std::vector<unsigned>& glyph_ids = {}) {
    const unsigned n = unsigned(segs.size());
    W w;
    // The length is 14 header bytes, 2 of padding, four arrays of 2n bytes and the glyph ids. The
    // three search fields are written as 0, so the tests also show that parsing does not rely on
    // them.
    w.u16(4).u16(16 + 8 * n + 2 * unsigned(glyph_ids.size())).u16(0).u16(2 * n).u16(0).u16(0).u16(0);
    for (const Segment& s : segs) w.u16(s.end);
    w.u16(0);
    for (const Segment& s : segs) w.u16(s.start);
    for (const Segment& s : segs) w.i16(s.delta);
    for (const Segment& s : segs) w.u16(s.range_offset);
    // The ids must follow the offset array directly, since range offsets reach them by counting
    // past the end of that array.
    for (unsigned g : glyph_ids) w.u16(g);
    return w.b;
}

// The group count and the length are given apart from the groups, so a test can make them
// disagree. A length of 0 asks for the correct one, 16 + 12 per group.
Buf format12(const std::vector<Cmap_Group>& groups, std::uint32_t num_groups, std::uint32_t length = 0) {
    W w;
    w.u16(12).u16(0).u32(length ? length : 16 + 12 * std::uint32_t(groups.size())).u32(0).u32(num_groups);
    for (const Cmap_Group& g : groups) w.u32(g.start_char).u32(g.end_char).u32(g.start_glyph);
    return w.b;
}
Buf format12(const std::vector<Cmap_Group>& groups) {
    return format12(groups, std::uint32_t(groups.size()));
}

struct Record {
    unsigned platform, encoding;
    Buf subtable;
};

Buf cmap_table(const std::vector<Record>& records) {
    W w;
    w.u16(0).u16(unsigned(records.size()));
    // Offsets count from the start of the table: the first subtable comes after the 4-byte header
    // and 8 bytes per record, and the rest follow in record order.
    std::uint32_t off = 4 + 8 * std::uint32_t(records.size());
    for (const Record& r : records) {
        w.u16(r.platform).u16(r.encoding).u32(off);
        off += std::uint32_t(r.subtable.size());
    }
    for (const Record& r : records) w.bytes(r.subtable);
    return w.b;
}

// Distinct subtables so the winner shows in its mapping of 'A'.
Buf f4_mapping_a_to(unsigned glyph) {
    // The delta is picked so that 0x41 lands on the glyph: for glyph 1 it is −64. The closing
    // segment is required, and 0xFFFF + 1 wraps to glyph 0.
    return format4({{0x41, 0x41, int(glyph) - 0x41, 0}, {0xFFFF, 0xFFFF, 1, 0}});
}
Buf f12_mapping_a_to(unsigned glyph) {
    return format12({{0x41, 0x41, glyph}});
}
Buf format0() {
    return W().u16(0).u16(262).u16(0).zeros(256).b;
}
Buf format13() {
    return W().u16(13).u16(0).u32(28).u32(0).u32(1).u32(0x41).u32(0x41).u32(9).b;
}

TEST(Cmap, BestUnicodeRecordWinsWithoutRetry) {
    // The glyph found for 'A' tells which subtable was chosen. Only the best record is tried:
    // (0,6) outranks (3,1), so its unsupported format fails the parse although (3,1) could be
    // read.
    struct Case {
        const char* what;
        std::vector<Record> records;
        Parse_Error error;
        std::uint32_t glyph_of_a;
    } cases[] = {
        {"(3,10) beats (0,3)", {{0, 3, f4_mapping_a_to(1)}, {3, 10, f12_mapping_a_to(2)}}, Parse_Error::None, 2},
        {"(3,1) beats (0,3)", {{0, 3, f4_mapping_a_to(1)}, {3, 1, f4_mapping_a_to(2)}}, Parse_Error::None, 2},
        {"equal scores: the first", {{3, 1, f4_mapping_a_to(1)}, {3, 1, f4_mapping_a_to(2)}}, Parse_Error::None, 1},
        {"(0,4) beats (3,1)", {{3, 1, f4_mapping_a_to(1)}, {0, 4, f12_mapping_a_to(2)}}, Parse_Error::None, 2},
        {"(0,6) format 13 fails despite (3,1)",
         {{3, 1, f4_mapping_a_to(1)}, {0, 6, format13()}},
         Parse_Error::Unsupported,
         0},
        {"(0,5) is never chosen", {{0, 5, format13()}, {0, 0, f4_mapping_a_to(3)}}, Parse_Error::None, 3},
        {"(1,0) alone", {{1, 0, format0()}}, Parse_Error::Unsupported, 0},
        {"(1,0) format 0 ignored", {{1, 0, format0()}, {3, 10, f12_mapping_a_to(4)}}, Parse_Error::None, 4},
        {"(3,0) and (0,7)", {{3, 0, f4_mapping_a_to(1)}, {0, 7, f4_mapping_a_to(1)}}, Parse_Error::Unsupported, 0},
        {"no records", {}, Parse_Error::Unsupported, 0},
    };
    for (const Case& c : cases) {
        // The table is a temporary, gone after this statement, so the lookup below relies on the
        // map holding its own data. After an error the value is the zero map, which answers 0.
        auto m = parse_cmap(cmap_table(c.records));
        EXPECT_EQ(m.error, c.error) << c.what;
        EXPECT_EQ(cmap_lookup(m.value, 0x41), c.glyph_of_a) << c.what;
    }
    EXPECT_EQ(parse_cmap(Buf{0, 1, 0, 1}).error, Parse_Error::Truncated);  // version 1
    EXPECT_EQ(parse_cmap(Buf{0, 0, 0}).error, Parse_Error::Truncated);
    EXPECT_EQ(parse_cmap(Buf{0, 0, 0, 1, 0, 3, 0, 1}).error, Parse_Error::Truncated);  // short record
}

TEST(Cmap, Format4) {
    // 'A'..'C' by delta; 'a'..'c' through glyphIdArray (idRangeOffset 2·(segCount − 1) + 2 bytes
    // into the array: its second entry), one entry of 0.
    const std::vector<Segment> segs = {{0x41, 0x43, 100 - 0x41, 0}, {0x61, 0x63, 1000, 6}, {0xFFFF, 0xFFFF, 1, 0}};
    auto m = parse_cmap_format_4(format4(segs, {77, 5, 0, 7}));
    ASSERT_TRUE(m.ok());
    struct Lookup {
        std::uint32_t cp, glyph;
    } lookups[] = {
        {0x40, 0},    {0x41, 100}, {0x43, 102},  {0x44, 0},    {0x61, 1005}, {0x62, 0},  // entry 0 whatever the delta
        {0x63, 1007}, {0xFFFF, 0}, {0x10000, 0}, {0x10041, 0},
    };
    for (const Lookup& l : lookups) EXPECT_EQ(cmap_lookup(m.value, l.cp), l.glyph) << std::hex << l.cp;
    EXPECT_EQ(m.value.seg_offset[1], 2);  // 1-based index into the array

    struct Bad {
        const char* what;
        Buf subtable;
        Parse_Error error;
    } bad[] = {
        {"last endCode 0xFFFE", format4({{0x41, 0x41, 1, 0}, {0xFFFE, 0xFFFE, 1, 0}}), Parse_Error::Truncated},
        {"idRangeOffset into its own array", format4({{0x41, 0x41, 0, 2}, {0xFFFF, 0xFFFF, 1, 0}}),
         Parse_Error::Truncated},
        {"odd idRangeOffset", format4({{0x41, 0x41, 0, 5}, {0xFFFF, 0xFFFF, 1, 0}}, {1, 2}), Parse_Error::Truncated},
        {"segCountX2 odd",
         [] {
             Buf b = format4({{0xFFFF, 0xFFFF, 1, 0}});
             // Byte 7 is the low byte of segCountX2, which counts bytes and therefore must be even
             // and not 0.
             b[7] = 3;
             return b;
         }(),
         Parse_Error::Truncated},
        {"segCountX2 0",
         [] {
             Buf b = format4({{0xFFFF, 0xFFFF, 1, 0}});
             b[7] = 0;
             return b;
         }(),
         Parse_Error::Truncated},
        {"length past the data",
         [] {
             Buf b = format4({{0xFFFF, 0xFFFF, 1, 0}});
             b[3] += 2;
             return b;
         }(),
         Parse_Error::Truncated},
        {"cut in the arrays",
         [] {
             Buf b = format4({{0xFFFF, 0xFFFF, 1, 0}});
             b.resize(18);
             // The length is set to the 18 bytes that remain, so the length check passes and the
             // failure comes from the arrays, which need 24.
             b[2] = 0, b[3] = 18;
             return b;
         }(),
         Parse_Error::Truncated},
    };
    for (const Bad& b : bad) EXPECT_EQ(parse_cmap_format_4(b.subtable).error, b.error) << b.what;
}

TEST(Cmap, Format12) {
    // Groups must ascend, each starting after the previous end: 0x7F may follow 0x7E, a second
    // 0x7E may not. In 32 bits 16 + 12 · 0xFFFFFFFF wraps to 4 and would seem to fit 28 bytes, so
    // the size check needs wider arithmetic.
    struct Case {
        const char* what;
        Buf subtable;
        Parse_Error error;
    } cases[] = {
        {"overlap at 0x7E", format12({{0x20, 0x7E, 1}, {0x7E, 0x100, 200}}), Parse_Error::Truncated},
        {"adjacent", format12({{0x20, 0x7E, 1}, {0x7F, 0x100, 200}}), Parse_Error::None},
        {"end before start", format12({{0x30, 0x20, 1}}), Parse_Error::Truncated},
        {"descending", format12({{0x80, 0x90, 1}, {0x20, 0x30, 1}}), Parse_Error::Truncated},
        {"no groups", format12({}), Parse_Error::None},
        // numGroups is checked against the length and the bytes before anything is allocated.
        {"numGroups past the data", format12({{0x20, 0x7E, 1}}, 0xFFFFFFFFu, 28), Parse_Error::Truncated},
        {"numGroups past the length", format12({{0x20, 0x7E, 1}, {0x80, 0x90, 1}}, 2, 28), Parse_Error::Truncated},
        {"numGroups of 6 GB", format12({{0x20, 0x7E, 1}}, 0x20000000u, 28), Parse_Error::Truncated},
        {"length past the data", format12({{0x20, 0x7E, 1}}, 1, 29), Parse_Error::Truncated},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_cmap_format_12(c.subtable).error, c.error) << c.what;

    // The glyph is start_glyph plus the distance into the group: 0x7E gives 1 + 94 = 95 and 0x100
    // gives 200 + 129 = 329.
    auto m = parse_cmap_format_12(format12({{0x20, 0x7E, 1}, {0x7F, 0x100, 200}, {0x1F600, 0x1F64F, 5000}}));
    ASSERT_TRUE(m.ok());
    struct Lookup {
        std::uint32_t cp, glyph;
    } lookups[] = {
        {0x1F, 0},  {0x20, 1},       {0x7E, 95},      {0x7F, 200},  {0x100, 329},
        {0x101, 0}, {0x1F600, 5000}, {0x1F64F, 5079}, {0x1F650, 0}, {0x80000041u, 0},
    };
    for (const Lookup& l : lookups) EXPECT_EQ(cmap_lookup(m.value, l.cp), l.glyph) << std::hex << l.cp;
    auto empty = parse_cmap_format_12(format12({}));
    for (std::uint32_t cp : {0u, 0x41u, 0x10FFFFu}) EXPECT_EQ(cmap_lookup(empty.value, cp), 0u);
    // Destroying resets the format to Unknown, and a lookup on the emptied map answers 0.
    cmap_destroy(m.value);
    EXPECT_EQ(m.value.format, Cmap_Format::Unknown);
    EXPECT_EQ(cmap_lookup(m.value, 0x20), 0u);
}

// parse_cmap answers U+0000–U+00FF from a table it fills in once: each format's answers across that
// range and past its end are the search's own.
TEST(Cmap, Latin1TableAgreesWithTheSearch) {
    // Both subtables have a range crossing 0xFF, 0xA0–0x102 and 0xF0–0x10F, so the change from
    // table to search falls inside a mapped range. Ids of 0 at multiples of 7 put unmapped codes
    // among the mapped ones.
    const Buf subtables[] = {
        format4({{0x20, 0x7E, 3 - 0x20, 0}, {0xA0, 0x102, 0, 8}, {0xFFFF, 0xFFFF, 1, 0}},
                [] {
                    std::vector<unsigned> ids;
                    for (unsigned cp = 0xA0; cp <= 0x102; ++cp) ids.push_back(cp % 7 ? cp : 0);
                    return ids;
                }()),
        format12({{0x0, 0x0, 9}, {0x41, 0x5A, 40}, {0xF0, 0x10F, 300}}),
    };
    for (const Buf& sub : subtables) {
        auto m = parse_cmap(cmap_table({{3, 10, sub}}));
        ASSERT_TRUE(m.ok());
        ASSERT_EQ(m.value.latin1.size(), 256u);
        // A copy with the table removed has to search for every code, which gives the answers to
        // compare with.
        Cmap searched = m.value;
        searched.latin1.clear();
        for (std::uint32_t cp = 0; cp < 0x200; ++cp)
            EXPECT_EQ(cmap_lookup(m.value, cp), cmap_lookup(searched, cp)) << std::hex << cp;
        // Keeps the comparison from passing on zeros alone: 'A' is glyph 36 in the first subtable
        // and 40 in the second.
        EXPECT_NE(cmap_lookup(m.value, 0x41), 0u);
    }
}

}  // namespace
