// COLR and CPAL on hand-made tables and on COLRv1 tables from fontTools' builder (fixtures/*.colr,
// written by make_colr_fixtures.py; glyph gN has id N).
#include <gtest/gtest.h>

#include <cmath>

#include "fixture.h"
#include "parse/colr.h"
#include "test_fonts.h"

namespace {

using namespace parse;
using namespace parse_test;

// The sizes sit on the edge of the headers: 2 + 12 = 14 bytes are enough for COLR version 0 and 13
// are not, while CPAL needs 12 and gets 11. The version 2 buffers are long enough for a version 0
// header, so the version is what gets them refused.
TEST(Colr, TableHeadersAndPalettes) {
    EXPECT_EQ(new_colr(W().u16(2).zeros(32).b).error, Parse_Error::Unsupported);
    EXPECT_EQ(new_colr(W().u16(0).zeros(11).b).error, Parse_Error::Truncated);
    EXPECT_EQ(new_colr(W().u16(1).zeros(20).b).error, Parse_Error::Truncated);
    EXPECT_TRUE(new_colr(W().u16(0).zeros(12).b).ok());
    EXPECT_EQ(new_cpal(W().u16(2).zeros(10).b).error, Parse_Error::Unsupported);
    EXPECT_EQ(new_cpal(W().u16(0).zeros(9).b).error, Parse_Error::Truncated);
    // Two entries, one palette whose first record is 1; records B, G, R, A.
    const Buf t = W().u16(0)
                      .u16(2)
                      .u16(1)
                      .u16(3)
                      .u32(14)
                      .u16(1)
                      .u8(1)
                      .u8(2)
                      .u8(3)
                      .u8(4)
                      .u8(0x10)
                      .u8(0x20)
                      .u8(0x30)
                      .u8(0x40)
                      .u8(5)
                      .u8(6)
                      .u8(7)
                      .u8(8)
                      .b;
    auto cpal = new_cpal(t);
    ASSERT_TRUE(cpal.ok());
    // Entry 0 is record 1, because the palette starts there. Its bytes 10 20 30 40 come back with
    // alpha moved to the top and blue, green and red below it, hence 0x40102030.
    EXPECT_EQ(cpal_lookup(cpal.value, 0), 0x40102030u);
    EXPECT_EQ(cpal_lookup(cpal.value, 1), 0x08050607u);
    // The palette has two entries, so index 2 is out of range and gives 0 rather than an error.
    EXPECT_EQ(cpal_lookup(cpal.value, 2), 0u);
    EXPECT_EQ(cpal_lookup(cpal.value, 0xFFFF), 0u);  // the foreground colour
    // Version 0 layers: base glyphs 3 and 9; glyph 9's layer index wraps at 65536.
    const Buf colr = W().u16(0)
                         .u16(2)
                         .u32(14)
                         .u32(26)
                         .u16(3)
                         .u16(3)
                         .u16(0)
                         .u16(2)
                         .u16(9)
                         .u16(0xFFFF)
                         .u16(2)
                         .u16(30)
                         .u16(1)
                         .u16(31)
                         .u16(2)
                         .u16(32)
                         .u16(3)
                         .b;
    // The base records start at 14 and take 6 bytes each, which puts the layer records at 26.
    // Glyph 3 owns layers 0 and 1 of the three.
    auto c = new_colr(colr);
    ASSERT_TRUE(c.ok());
    auto three = colr_layers(c.value, 3);
    ASSERT_EQ(three.value.size(), 2u);
    EXPECT_EQ(three.value[1].glyph, 31);
    EXPECT_EQ(three.value[1].palette_index, 2);
    // Glyph 9's first layer, 0xFFFF, lies past the records: nothing comes back.
    auto nine = colr_layers(c.value, 9);
    // In 16 bits the index after 0xFFFF is 0, a valid layer. The range has to be checked in wider
    // arithmetic, or glyph 9 would pick up glyph 3's first layer.
    EXPECT_EQ(nine.error, Parse_Error::Truncated);
    EXPECT_TRUE(nine.value.empty());
    // Glyph 4 falls between the two base glyphs; a glyph without a record has no layers.
    EXPECT_TRUE(colr_layers(c.value, 4).value.empty());
}

// Keeps the file's bytes alive for as long as the table parsed from them. Returning it from load
// moves or elides the vector, which leaves the elements at the same address.
struct V1 {
    Buf bytes;
    Colr colr;
};

V1 load(const char* name) {
    V1 v{read_file(std::string(PARSE_FIXTURES) + "/" + name + ".colr"), {}};
    v.colr = new_colr(v.bytes).value;
    return v;
}

// The walker appends through the pointer to out, so the layers appear there in paint order. A
// glyph without a base paint yields an empty list. The walk starts with no_glyph because no glyph
// has been met on the path yet.
std::vector<Colr_Layer> plain(const Colr& c, std::uint16_t glyph) {
    std::vector<Colr_Layer> out;
    Paint_Walker w{&c, &out, {}, 0};
    const Base_Glyph_Paint p = find_base_glyph_paint(c, glyph);
    if (p.found) walk_paint(w, p.paint_off, no_glyph, 0);
    return out;
}

// The same walk with whole brushes as its result. It starts in source-over, the mode a layer keeps
// unless a composite gives it another.
std::vector<Colr_Brush_Layer> brushes(const Colr& c, std::uint16_t glyph) {
    std::vector<Colr_Brush_Layer> out;
    Brush_Walker w{&c, &out, composite_src_over, {}, 0};
    const Base_Glyph_Paint p = find_base_glyph_paint(c, glyph);
    if (p.found) walk_brush(w, p.paint_off, no_glyph, 0);
    return out;
}

// Each block loads its own fixture. A failed ASSERT leaves the whole test, so the blocks after it
// do not run.
TEST(Colr, PaintGraphs) {
    {
        V1 v = load("linear");
        // load keeps the value and drops the error, so this stops the test early if the file did
        // not come out as a version 1 table.
        ASSERT_EQ(v.colr.version, 1);
        // Glyph 2 is drawn by glyph 1's first layer but has no paint graph of its own.
        EXPECT_FALSE(find_base_glyph_paint(v.colr, 2).found);
        const auto layers = plain(v.colr, 1);
        ASSERT_EQ(layers.size(), 2u);
        EXPECT_EQ(layers[0].glyph, 2);
        EXPECT_EQ(layers[0].palette_index, 3);  // the first stop's
        EXPECT_EQ(layers[1].palette_index, 5);
        auto b = brushes(v.colr, 1);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_EQ(b[0].brush.kind, Brush_Linear);
        // The geometry is one flat array and each brush kind has its own slots: these checks read
        // 0 to 3 for linear, 0 to 5 for radial, and 6 and 7 for sweep. It is copied to a vector so
        // that the values are compared and not the pointers.
        EXPECT_EQ(std::vector<float>(b[0].brush.geometry, b[0].brush.geometry + 4),
                  (std::vector<float>{-10, 20, 300, -40}));
        ASSERT_EQ(b[0].brush.stops.size(), 2u);
        EXPECT_EQ(b[0].brush.stops[1].palette_index, 4);
        EXPECT_FLOAT_EQ(b[0].brush.stops[1].alpha, 0.5f);
        EXPECT_EQ(b[1].brush.kind, Brush_Solid);
        EXPECT_FLOAT_EQ(b[1].brush.alpha, 0.5f);
        // Releases the brushes and also empties the list.
        colr_brush_layers_destroy(b);
        EXPECT_TRUE(b.empty());
    }
    {
        // The backdrop first, in source-over; only the source's first layer carries its mode.
        V1 v = load("composite");
        const auto b = brushes(v.colr, 1);
        ASSERT_EQ(b.size(), 5u);
        // Glyphs 5 and 6 are the backdrop, and 2, 3 and 4 the source. The source's mode therefore
        // shows on glyph 2 alone, at index 2.
        const std::uint16_t glyphs[] = {5, 6, 2, 3, 4};
        const std::uint8_t modes[] = {3, 3, 12, 3, 3};
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(b[k].glyph, glyphs[k]) << k;
            EXPECT_EQ(b[k].composite_mode, modes[k]) << k;
        }
        // Plain layers carry no mode, yet the walk must still visit both sides of the composite.
        EXPECT_EQ(plain(v.colr, 1).size(), 5u);
    }
    {
        V1 v = load("gradients");
        const auto b = brushes(v.colr, 1);
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[0].brush.kind, Brush_Radial);
        EXPECT_EQ(std::vector<float>(b[0].brush.geometry, b[0].brush.geometry + 6),
                  (std::vector<float>{1, 2, 4, 5, 3, 600}));
        EXPECT_EQ(b[1].brush.kind, Brush_Sweep);
        // Angles are held in radians, so 90 degrees is about 1.5708.
        EXPECT_NEAR(b[1].brush.geometry[6], M_PI / 2, 1e-5);  // 90 and 180 degrees in the builder
        EXPECT_NEAR(b[1].brush.geometry[7], M_PI, 1e-5);
        EXPECT_FLOAT_EQ(b[1].brush.stops[0].offset, 0.25f);
        ASSERT_EQ(b[2].brush.stops.size(), 3u);  // 10-byte stops of a VarColorLine
        // Stops after the first prove the stride. With the 6 bytes of a plain stop, stop 1 would
        // be read from inside the 10 bytes of stop 0.
        EXPECT_FLOAT_EQ(b[2].brush.stops[1].offset, 0.5f);
        EXPECT_EQ(b[2].brush.stops[2].palette_index, 3);
    }
    {
        V1 v = load("transforms");
        const auto layers = plain(v.colr, 1);
        ASSERT_EQ(layers.size(), 1u);
        EXPECT_EQ(layers[0].glyph, 7);
        EXPECT_EQ(layers[0].palette_index, 9);
        // Transforms around a glyph add no layers of their own in either walk.
        EXPECT_EQ(brushes(v.colr, 1).size(), 1u);
    }
}

// Skews are applied as the affine transforms they are, composed down the chain; other transforms
// are walked through. fontTools' builder made the fixture and reads its angles back (the script).
TEST(Colr, SkewsBecomeTheLayersTransforms) {
    V1 v = load("skews");
    const double t22 = std::tan(M_PI / 8), t11 = std::tan(M_PI / 16);
    struct Want {
        std::uint16_t glyph, palette;
        Affine m;
    } want[] = {
        {2, 1, {1, 0, -1, 1, 0, 0}},                             // x 45°
        {3, 2, {1, float(-t22), 0, 1, 0, 0}},                    // y −22.5°, variable
        {4, 3, {1, float(t11), -1, 1, 200, float(-100 * t11)}},  // x 45°, y 11.25° about (100, 200)
        {5, 4, {2, 1, 1, 1, -30, 0}},                            // x −45° about (−50, 30), then y 45°
    };
    const auto b = brushes(v.colr, 1);
    ASSERT_EQ(b.size(), std::size(want));
    for (std::size_t k = 0; k < b.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b[k].glyph, want[k].glyph);
        EXPECT_EQ(b[k].brush.palette_index, want[k].palette);
        const Affine& m = b[k].transform;
        const float got[] = {m.xx, m.yx, m.xy, m.yy, m.dx, m.dy};
        const float exp[] = {want[k].m.xx, want[k].m.yx, want[k].m.xy, want[k].m.yy, want[k].m.dx, want[k].m.dy};
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], exp[i], 1e-4) << "entry " << i;
    }
    // The plain walk keeps every layer too.
    EXPECT_EQ(plain(v.colr, 1).size(), std::size(want));
}

TEST(Colr, WalksAreBounded) {
    // A glyph reaching itself twice: the paints already on the path draw nothing.
    V1 cycle = load("cycle");
    const auto once = plain(cycle.colr, 1);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].glyph, 2);
    // Each walker keeps its own path, so the cycle is tried on both.
    EXPECT_EQ(brushes(cycle.colr, 1).size(), 1u);
    // 2^60 walks without a cycle: the walk ends at its step and layer budgets, keeping what it
    // emitted.
    V1 fan = load("fanout");
    const auto layers = plain(fan.colr, 1);
    // The exact count is left open, since either budget may run out first. What matters is that
    // some layers survive and the limit holds.
    EXPECT_GT(layers.size(), 0u);
    EXPECT_LE(layers.size(), colr_max_layers);
    const auto b = brushes(fan.colr, 1);
    EXPECT_GT(b.size(), 0u);
    EXPECT_LE(b.size(), colr_max_layers);
}

}  // namespace
