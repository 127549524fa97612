// Font variations: InterVariable at non-zero normalized coordinates against fontTools' glyph set
// (golden/InterVariable-var.txt), and the tuple, packed-data and HVAR rules on small inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "fixture.h"
#include "parse/parse.h"
#include "test_fonts.h"

namespace {

using namespace parse;
using namespace parse_test;

TEST(Variations, InterVariableAgreesWithFontTools) {
    const auto bytes = read_file(builtin_font("InterVariable.ttf"));
    const Bytes font(bytes);
    const auto index = parse_table_index(font).value;
    auto table = [&](const char(&tag)[5]) { return find_table(index, font, make_tag(tag)).value; };
    const Head head = parse_head(table("head"));
    const Maxp maxp = parse_maxp(table("maxp"));
    const Hhea hhea = parse_hhea(table("hhea"));
    const Hmtx_Table hmtx = parse_hmtx(table("hmtx"), hhea.number_of_h_metrics, maxp.num_glyphs).table;
    // The loca format comes from head and the number of entries from maxp, so both are parsed
    // before it.
    const Loca loca = parse_loca(table("loca"), head.index_to_loc_format, maxp.num_glyphs).value;
    const Glyf glyf{table("glyf")};
    auto fvar = parse_fvar(table("fvar"));
    ASSERT_TRUE(fvar.ok());
    // The two-element zero array below depends on this count.
    ASSERT_EQ(fvar.value.axes.size(), 2u);
    auto gvar = parse_gvar(table("gvar"));
    ASSERT_TRUE(gvar.ok());
    auto hvar = parse_hvar(table("HVAR"));
    ASSERT_TRUE(hvar.ok());
    EXPECT_TRUE(parse_avar(table("avar")).ok());
    EXPECT_TRUE(parse_mvar(table("MVAR")).ok());

    std::ifstream golden(parse_test::golden("InterVariable-var.txt"));
    std::string line;
    // Filled by the "coords" line, which has to come before the "v" lines that use it. A second
    // such line would add to the list, not replace it.
    std::vector<float> coords;
    int glyphs = 0, off_by_more = 0;
    float worst = 0;
    Outline o, plain;
    while (std::getline(golden, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "coords") {
            float c;
            while (in >> c) coords.push_back(c);
            continue;
        }
        if (kind != "v") continue;
        int gid;
        float advance;
        in >> gid >> advance;
        ++glyphs;
        const Glyph_Vars vars{&gvar.value, coords};
        // The outline is reused from glyph to glyph, so the last glyph's points have to go first.
        outline_clear(o);
        ASSERT_EQ(glyf_outline_impl(glyf, loca, std::uint16_t(gid), o, 0, &vars), Parse_Error::None) << gid;
        // With all coordinates 0 nothing moves.
        outline_clear(plain);
        // Zero coordinates go through the variation code, while base is read without it. The two
        // must match exactly, with no tolerance.
        const float zero[2] = {0, 0};
        const Glyph_Vars none{&gvar.value, zero};
        Outline base;
        ASSERT_EQ(glyf_outline_impl(glyf, loca, std::uint16_t(gid), plain, 0, &none), Parse_Error::None);
        ASSERT_EQ(glyf_outline_impl(glyf, loca, std::uint16_t(gid), base, 0), Parse_Error::None);
        ASSERT_EQ(plain.points.size(), base.points.size());
        for (std::size_t k = 0; k < base.points.size(); ++k) {
            ASSERT_EQ(plain.points[k].x, base.points[k].x) << gid;
            ASSERT_EQ(plain.points[k].y, base.points[k].y) << gid;
        }
        std::string xy;
        std::size_t k = 0;
        while (in >> xy) {
            const auto comma = xy.find(',');
            const float x = std::stof(xy.substr(0, comma)), y = std::stof(xy.substr(comma + 1));
            // Checked before the point is read, so a golden line with too many points ends the
            // test instead of reading past the end.
            ASSERT_LT(k, o.points.size()) << "glyph " << gid;
            // The error of a point is the larger of its x and y differences, not the distance.
            const float d = std::max(std::fabs(o.points[k].x - x), std::fabs(o.points[k].y - y));
            worst = std::max(worst, d);
            // The counter goes up only for points more than 1 unit off, and only the first ten are
            // printed: 12 such points give 10 messages and a final count of 12.
            if (d > 1.0f && off_by_more++ < 10) {
                ADD_FAILURE() << "glyph " << gid << " point " << k << ": " << o.points[k].x << "," << o.points[k].y
                              << " against " << xy;
            }
            ++k;
        }
        // Catches the opposite case, an outline with more points than the golden line.
        EXPECT_EQ(k, o.points.size()) << "glyph " << gid;
        // HVAR gives only a change, which is added to the default advance from hmtx. The tolerance
        // of 1 leaves room for rounding.
        const int ours =
            hmtx_metrics(hmtx, std::uint16_t(gid)).advance + hvar_advance_delta(hvar.value, std::uint16_t(gid), coords);
        EXPECT_NEAR(ours, advance, 1) << "advance of glyph " << gid << ": "
                                      << hmtx_metrics(hmtx, std::uint16_t(gid)).advance;
    }
    // Without this, a golden file that is missing or cut short would pass with few or no glyphs
    // compared.
    EXPECT_EQ(glyphs, maxp.num_glyphs);
    EXPECT_EQ(off_by_more, 0) << "worst " << worst;
}

TEST(Variations, TupleWeights) {
    // Without an intermediate region the weight is coord / peak between 0 and the peak, so 0.25 /
    // 0.5 = 0.5, and 0 beyond the peak or on the other side of zero. With one it rises from start
    // and falls to end: (0.35 - 0.2) / 0.3 and (0.8 - 0.65) / 0.3 are both 0.5. A peak of 0 means
    // the axis has no say, so the weight is 1.
    struct Case {
        float peak, start, end, coord;
        bool intermediate;
        float weight;
    } cases[] = {
        {0.5f, 0, 0, 0.25f, false, 0.5f},
        {0.5f, 0, 0, 0.5f, false, 1},
        {0.5f, 0, 0, 0.75f, false, 0},
        {0.5f, 0, 0, -0.25f, false, 0},
        {0.5f, 0, 0, 0, false, 0},
        {-1, 0, 0, -0.5f, false, 0.5f},
        {0.5f, 0.2f, 0.8f, 0.65f, true, 0.5f},
        {0.5f, 0.2f, 0.8f, 0.2f, true, 0},
        {0.5f, 0.2f, 0.8f, 0.35f, true, 0.5f},
        {0, 0, 0, 0.7f, false, 1},
    };
    for (const Case& c : cases) {
        const float peak[] = {c.peak}, start[] = {c.start}, end[] = {c.end}, coord[] = {c.coord};
        EXPECT_FLOAT_EQ(compute_tuple_weight(peak, start, end, coord, c.intermediate), c.weight)
            << c.peak << " " << c.coord;
    }
}

TEST(Variations, PackedPointsAndDeltas) {
    // Two points; the run header 0x01 means two one-byte steps. The steps 3 and 2 add up to points
    // 3 and 5, and all four bytes are used.
    auto points = decode_packed_points(Buf{0x02, 0x01, 0x03, 0x02});
    ASSERT_TRUE(points.ok);
    EXPECT_EQ(points.points, (std::vector<std::uint16_t>{3, 5}));
    EXPECT_EQ(points.used, 4u);
    // A count of 0 stands for all points of the glyph. It comes back as an empty list with ok set,
    // so callers must not take empty for a failure.
    auto all = decode_packed_points(Buf{0x00});
    EXPECT_TRUE(all.ok && all.points.empty());
    EXPECT_FALSE(decode_packed_points(Buf{}).ok);
    // Three points are promised, but only two steps follow.
    EXPECT_FALSE(decode_packed_points(Buf{0x03, 0x02, 1, 1}).ok);
    // The high bit of the first byte makes the count two bytes long, here 2. In the run header
    // 0x81 the high bit means 16-bit steps: 256, then 2 more for 258.
    auto words = decode_packed_points(Buf{0x80, 0x02, 0x81, 0x01, 0x00, 0x00, 0x02});
    ASSERT_TRUE(words.ok);
    EXPECT_EQ(words.points, (std::vector<std::uint16_t>{256, 258}));
    // For deltas the high bit means a run of zeros with no data, so 0x81 gives two zeros. 0x01
    // then gives two signed bytes, 1 and -1.
    auto deltas = decode_packed_deltas(Buf{0x81, 0x01, 0x01, 0xFF}, 4);
    ASSERT_TRUE(deltas.ok);
    EXPECT_EQ(deltas.deltas, (std::vector<std::int16_t>{0, 0, 1, -1}));
    // A header with both the zero bit and the word bit set is refused.
    EXPECT_FALSE(decode_packed_deltas(Buf{0xC0, 0}, 1).ok);
    // 0x41 announces two 16-bit deltas, which need four bytes, and only two are there.
    EXPECT_FALSE(decode_packed_deltas(Buf{0x41, 0, 1}, 2).ok);
    EXPECT_TRUE(decode_packed_deltas(Buf{}, 0).ok);
    auto w = decode_packed_deltas(Buf{0x41, 0x12, 0x34, 0xFF, 0xFE}, 2);
    EXPECT_EQ(w.deltas, (std::vector<std::int16_t>{0x1234, -2}));
}

// One glyph of 3 points in one contour, one tuple at peak 1.0 listing `points` with x deltas.
Buf gvar_table(const std::vector<unsigned>& points, const std::vector<int>& dx, unsigned glyph_count = 1) {
    W tuple;
    tuple.u8(unsigned(points.size()));
    // Run headers store the length minus one, so at least one point is needed.
    tuple.u8(unsigned(points.size()) - 1);
    unsigned last = 0;
    // Points are stored as steps from the one before, so they must be in ascending order: 0 and 2
    // are written as 0 and 2, 3 and 5 would be 3 and 2.
    for (unsigned p : points) tuple.u8(p - last), last = p;
    tuple.u8(unsigned(dx.size()) - 1);
    for (int d : dx) tuple.u8(unsigned(std::int8_t(d)));
    tuple.u8(0x80 | (unsigned(dx.size()) - 1));  // y deltas all 0
    W data;
    // The tuple data starts at byte 10: 4 bytes of glyph header, 4 for the size and flags, 2 for
    // the peak. The flags say that the peak is stored here and that the tuple has its own point
    // list; 16384 is 1.0 in 2.14 fixed point.
    data.u16(1).u16(4 + 4 + 2).u16(unsigned(tuple.b.size())).u16(0x8000 | 0x2000).i16(16384).bytes(tuple.b);
    W t;
    const unsigned offsets = 2 * (glyph_count + 1);
    // The header is 20 bytes long and the offsets follow it, one more than there are glyphs. The
    // last 0 is already the first of them.
    t.u32(0x00010000).u16(1).u16(0).u32(0).u16(glyph_count).u16(0).u32(20 + offsets).u16(0);
    // These short offsets hold half the byte position: 18 bytes of data are stored as 9. All the
    // later offsets are equal, so glyphs after the first have no data.
    for (unsigned g = 1; g <= glyph_count; ++g)
        t.u16(g == 1 ? unsigned(data.b.size()) / 2 : unsigned(data.b.size()) / 2);
    if (data.b.size() % 2) data.u8(0);
    return t.bytes(data.b).b;
}

TEST(Variations, UntouchedPointsAreInterpolated) {
    // Points (0,0), (50,0), (100,0); the tuple moves points 0 and 2 by 10 and 30: point 1, half way
    // between them, moves by 20.
    const Buf t = gvar_table({0, 2}, {10, 30});
    auto g = parse_gvar(t);
    ASSERT_TRUE(g.ok());
    Outline o;
    o.points = {{0, 0, true}, {50, 0, true}, {100, 0, true}};
    // Contour ends are the index of the last point, not a count.
    o.contour_ends = {2};
    const float one[] = {1.0f};
    // The outline is changed in place, so the points are set back before the next call.
    ASSERT_EQ(apply_glyph_variations(g.value, 0, one, o), Parse_Error::None);
    EXPECT_EQ(o.points[0].x, 10);
    EXPECT_EQ(o.points[1].x, 70);
    EXPECT_EQ(o.points[2].x, 130);
    // Half way along the axis, half the deltas.
    o.points = {{0, 0, true}, {50, 0, true}, {100, 0, true}};
    // The weight is 0.5 / 1.0, so the listed points move by 5 and 15 and the middle one by 10,
    // from 50 to 60.
    const float half[] = {0.5f};
    ASSERT_EQ(apply_glyph_variations(g.value, 0, half, o), Parse_Error::None);
    EXPECT_EQ(o.points[1].x, 60);
    // Two coordinates for a one-axis gvar fail the glyph.
    const float two[] = {0.5f, 0.5f};
    EXPECT_EQ(apply_glyph_variations(g.value, 0, two, o), Parse_Error::Truncated);
    // 65,535 glyphs still have offsets (glyphCount + 1 in 32 bits).
    W big;
    // All offsets are 0, so no glyph has data, and the data start is exactly the end of the table.
    // Added up in 16 bits, 65535 + 1 would wrap to 0 offsets.
    big.u32(0x00010000).u16(1).u16(0).u32(0).u16(65535).u16(0).u32(20 + 2 * 65536).zeros(2 * 65536);
    auto b = parse_gvar(big.b);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b.value.glyph_offsets.size(), 65536u);
}

// An HVAR with one axis, one region (0, 1, 1), deltas 100 and −40 for inner 0 and 1, and a
// DeltaSetIndexMap of the given format mapping glyph g to inner min(g, 1).
Buf hvar_table(int map_format) {
    W map;
    // The formats differ only in the width of the entry count, 16 bits for 0 and 32 bits for 1.
    if (map_format == 0) {
        map.u8(0).u8(0x00).u16(2).u8(0).u8(1);  // 1-byte entries, 1 inner bit
    } else {
        map.u8(1).u8(0x00).u32(2).u8(0).u8(1);
    }
    W regions;
    regions.u16(1).u16(1).i16(0).i16(16384).i16(16384);
    W ivd;
    // Two items, one 16-bit delta column, one region, which is region 0; then one delta per item.
    ivd.u16(2).u16(1).u16(1).u16(0).i16(100).i16(-40);
    W store;
    // Offsets in the store count from its own start. Its header is 12 bytes and the region list
    // 10, so the deltas start at 22.
    const std::uint32_t rl = 12, iv = 12 + std::uint32_t(regions.b.size());
    store.u16(1).u32(rl).u16(1).u32(iv).bytes(regions.b).bytes(ivd.b);
    W t;
    // These count from the start of HVAR, whose header is 20 bytes. The store takes 34, which puts
    // the map at 54.
    const std::uint32_t store_off = 20, map_off = store_off + std::uint32_t(store.b.size());
    t.u32(0x00010000).u32(store_off).u32(map_off).u32(0).u32(0).bytes(store.b).bytes(map.b);
    return t.b;
}

TEST(Variations, HvarAdvances) {
    for (int format : {0, 1}) {
        const Buf t = hvar_table(format);
        auto h = parse_hvar(t);
        ASSERT_TRUE(h.ok());
        const float half[] = {0.5f}, zero[] = {0};
        // Half way to the peak the region weighs 0.5, so 100 gives 50 and -40 gives -20.
        EXPECT_EQ(hvar_advance_delta(h.value, 0, half), 50) << format;
        EXPECT_EQ(hvar_advance_delta(h.value, 1, half), -20) << format;
        EXPECT_EQ(hvar_advance_delta(h.value, 12, half), -20) << format;  // past the map: its last entry
        EXPECT_EQ(hvar_advance_delta(h.value, 0, zero), 0) << format;
        const float two[] = {0.5f, 0.5f};
        // A wrong number of coordinates gives no change here, whereas apply_glyph_variations
        // reports an error.
        EXPECT_EQ(hvar_advance_delta(h.value, 0, two), 0) << format;
    }
}

}  // namespace
