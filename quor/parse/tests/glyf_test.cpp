// TrueType outlines: loca, simple glyphs, composites and their limits.
#include <gtest/gtest.h>

#include "fixture.h"
#include "parse/glyf.h"

namespace {

using namespace parse;
using namespace parse_test;

struct Pt {
    int x, y;
    bool on = true;
};

// A simple glyph, every coordinate as an i16 delta.
Buf simple(const std::vector<std::vector<Pt>>& contours, int x_min = 0, int y_min = 0, int x_max = 0, int y_max = 0) {
    W w;
    w.i16(int(contours.size())).i16(x_min).i16(y_min).i16(x_max).i16(y_max);
    int end = -1;
    std::vector<Pt> all;
    for (const auto& c : contours) {
        end += int(c.size());
        w.u16(unsigned(end));
        all.insert(all.end(), c.begin(), c.end());
    }
    w.u16(0);
    for (const Pt& p : all) w.u8(p.on ? 1 : 0);
    int x = 0, y = 0;
    for (const Pt& p : all) w.i16(p.x - x), x = p.x;
    for (const Pt& p : all) w.i16(p.y - y), y = p.y;
    return w.b;
}

struct Component {
    unsigned glyph;
    int dx, dy;
    std::vector<int> transform = {};  // F2Dot14 values: 1 (scale), 2 (x and y) or 4 (two by two)
    unsigned extra_flags = 0;
};

Buf composite(const std::vector<Component>& parts, int x_min = -1, int y_min = -2, int x_max = 3, int y_max = 4) {
    W w;
    w.i16(-1).i16(x_min).i16(y_min).i16(x_max).i16(y_max);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const Component& c = parts[i];
        unsigned flags = 0x0001 | 0x0002 | c.extra_flags;  // words, xy values
        if (i + 1 < parts.size()) flags |= 0x0020;
        if (c.transform.size() == 1) flags |= 0x0008;
        if (c.transform.size() == 2) flags |= 0x0040;
        if (c.transform.size() == 4) flags |= 0x0080;
        w.u16(flags).u16(c.glyph).i16(c.dx).i16(c.dy);
        for (int v : c.transform) w.i16(v);
    }
    return w.b;
}

struct Font {
    Buf loca_bytes, glyf_bytes;
    Loca loca;
    Glyf glyf;
};

// loca (long format) and glyf from the glyphs' bytes.
Font font(const std::vector<Buf>& glyphs) {
    Font f;
    W loca;
    std::uint32_t off = 0;
    loca.u32(0);
    for (const Buf& g : glyphs) {
        f.glyf_bytes.insert(f.glyf_bytes.end(), g.begin(), g.end());
        loca.u32(off += std::uint32_t(g.size()));
    }
    f.loca_bytes = loca.b;
    f.loca = parse_loca(f.loca_bytes, Index_To_Loc_Format::Long, std::uint16_t(glyphs.size())).value;
    return f;
}

Parse_Error outline_of(Font& f, unsigned glyph, Outline& out) {
    f.glyf.data = f.glyf_bytes;
    outline_clear(out);
    return glyf_outline_impl(f.glyf, f.loca, std::uint16_t(glyph), out, 0);
}

std::vector<std::pair<int, int>> xy(const Outline& o) {
    std::vector<std::pair<int, int>> v;
    for (const Outline_Point& p : o.points) v.push_back({p.x, p.y});
    return v;
}

TEST(Loca, FormatsAndLength) {
    const Buf short_loca = W().u16(0).u16(0x8000).u16(0xFFFF).b;
    auto s = parse_loca(short_loca, Index_To_Loc_Format::Short, 2);
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s.value.offsets, (std::vector<std::uint32_t>{0, 65536, 131070}));
    EXPECT_EQ(parse_loca(short_loca, Index_To_Loc_Format::Short, 3).error, Parse_Error::Truncated);
    const Buf long_loca = W().u32(0).u32(70000).u32(1).b;  // decreasing: checked per glyph
    auto l = parse_loca(long_loca, Index_To_Loc_Format::Long, 2);
    ASSERT_TRUE(l.ok());
    EXPECT_EQ(l.value.offsets[1], 70000u);
    EXPECT_EQ(parse_loca(long_loca, Index_To_Loc_Format::Long, 3).error, Parse_Error::Truncated);
    loca_destroy(l.value);
    EXPECT_TRUE(l.value.offsets.empty());
}

TEST(Glyf, SimpleGlyphsAndTheirErrors) {
    const Buf square = simple({{{0, 0}, {0, 10, false}, {10, 10}}, {{20, 20}, {30, 20}}}, 0, 0, 30, 20);
    // The same points under other contour ends.
    auto with_ends = [&](unsigned first, unsigned second) {
        Buf b = square;
        const Buf ends = W().u16(first).u16(second).b;
        std::copy(ends.begin(), ends.end(), b.begin() + 10);
        return b;
    };
    const Buf ends_falling = with_ends(3, 4);  // first contour ends at 3, second at 4: fine
    const Buf ends_equal = with_ends(2, 2);
    const Buf ends_down = with_ends(4, 3);
    // Flag 0x3F (on, short x and y, repeat, both positive) repeated 255 times in a 10-point glyph.
    const Buf bad_repeat = W().i16(1).zeros(8).u16(9).u16(0).u8(0x3F).u8(255).zeros(20).b;
    const Buf short_coords = [&] {
        Buf b = square;
        b.resize(b.size() - 1);
        return b;
    }();
    const Buf no_contours = W().i16(0).i16(1).i16(2).i16(3).i16(4).b;
    const Buf minus_two = W().i16(-2).i16(1).i16(2).i16(3).i16(4).b;
    const Buf header_only = W().i16(1).i16(0).b;
    const Buf instructions_past_end = W().i16(1).zeros(8).u16(0).u16(50).u8(1).b;
    Font f = font({square,
                   ends_falling,
                   ends_equal,
                   ends_down,
                   bad_repeat,
                   short_coords,
                   no_contours,
                   minus_two,
                   header_only,
                   instructions_past_end,
                   {}});
    struct Case {
        unsigned glyph;
        Parse_Error error;
        std::size_t points;
    } cases[] = {
        {0, Parse_Error::None, 5},          {1, Parse_Error::None, 5},      {2, Parse_Error::Truncated, 0},
        {3, Parse_Error::Truncated, 0},     {4, Parse_Error::Truncated, 0}, {5, Parse_Error::Truncated, 0},
        {6, Parse_Error::None, 0},          {7, Parse_Error::None, 0},      {8, Parse_Error::Truncated, 0},
        {9, Parse_Error::Truncated, 0},     {10, Parse_Error::None, 0},     {11, Parse_Error::Bad_Glyph, 0},
        {65535, Parse_Error::Bad_Glyph, 0},
    };
    Outline o;
    for (const Case& c : cases) {
        EXPECT_EQ(outline_of(f, c.glyph, o), c.error) << c.glyph;
        if (c.error == Parse_Error::None) {
            EXPECT_EQ(o.points.size(), c.points) << c.glyph;
        }
    }
    ASSERT_EQ(outline_of(f, 0, o), Parse_Error::None);
    EXPECT_EQ(xy(o), (std::vector<std::pair<int, int>>{{0, 0}, {0, 10}, {10, 10}, {20, 20}, {30, 20}}));
    EXPECT_EQ(o.contour_ends, (std::vector<std::uint16_t>{2, 4}));
    EXPECT_FALSE(o.points[1].on_curve);
    EXPECT_EQ(o.x_max, 30);
    // An empty glyph leaves the box as the caller cleared it.
    ASSERT_EQ(outline_of(f, 10, o), Parse_Error::None);
    EXPECT_TRUE(o.points.empty());
    EXPECT_EQ(o.x_min, 0);
    EXPECT_EQ(o.y_max, 0);
    // Decreasing offsets and data past the table.
    Font g = font({square});
    g.loca.offsets = {10, 5};
    EXPECT_EQ(outline_of(g, 0, o), Parse_Error::Bad_Glyph);
    g.loca.offsets = {0, std::uint32_t(square.size()) + 1};
    EXPECT_EQ(outline_of(g, 0, o), Parse_Error::Truncated);
}

TEST(Glyf, Composites) {
    const Buf dot = simple({{{3, 5}}}, 3, 5, 3, 5);
    Font f = font({
        dot,                                                        // 0
        composite({{0, 100, 0, {8192}}}),                           // 1: scale 0.5, offset (100, 0)
        composite({{1, 0, 7, {0, 16384, -16384, 0}}}, 9, 9, 9, 9),  // 2: rotate the composite, then offset
        composite({{3, 0, 0}}),                                     // 3: itself
        composite({{0, 0, 0, {}, 0}}),                              // 4: placeholder, point-matched below
        composite({{0, 1, 2}, {0, 10, 20, {16384, 32767}}}),        // 5: two components, x and y scale
    });
    // Glyph 4 is positioned by point numbers: clear ARGS_ARE_XY_VALUES.
    f.glyf_bytes[f.loca.offsets[4] + 11] &= ~0x02;
    Outline o;
    ASSERT_EQ(outline_of(f, 1, o), Parse_Error::None);
    EXPECT_EQ(xy(o), (std::vector<std::pair<int, int>>{{101, 2}}));
    EXPECT_EQ(o.x_min, -1);  // the top glyph's header box
    // Inner transform first: (3, 5) → (101, 2); then (x, y) → (−y, x) and the offset (0, 7).
    ASSERT_EQ(outline_of(f, 2, o), Parse_Error::None);
    EXPECT_EQ(xy(o), (std::vector<std::pair<int, int>>{{-2, 108}}));
    EXPECT_EQ(o.x_min, 9);
    EXPECT_EQ(outline_of(f, 3, o), Parse_Error::Truncated);  // 17 levels
    EXPECT_EQ(outline_of(f, 4, o), Parse_Error::Unsupported);
    ASSERT_EQ(outline_of(f, 5, o), Parse_Error::None);
    // 32767 / 16384 = 1.99994: 5 · 1.99994 = 9.9997, truncated to 9.
    EXPECT_EQ(xy(o), (std::vector<std::pair<int, int>>{{4, 7}, {13, 29}}));
    EXPECT_EQ(o.contour_ends, (std::vector<std::uint16_t>{0, 1}));
}

// Glyphs that each name the next `fanout` times, `levels` deep, above an empty leaf.
Font fanout_font(unsigned levels, unsigned fanout) {
    std::vector<Buf> glyphs(levels + 1);
    for (unsigned g = 0; g < levels; ++g) glyphs[g] = composite(std::vector<Component>(fanout, {g + 1, 0, 0}));
    return font(glyphs);
}

TEST(Glyf, ComponentBudgetBoundsTheWork) {
    // Depth alone allows 10^16 visits of the first case and 271,452 of the second; the budget
    // stops both after composite_component_limit records. Right at the budget a glyph still loads.
    static_assert(composite_component_limit == 4096);
    struct Case {
        unsigned levels, fanout;
        Parse_Error error;
    } cases[] = {
        {16, 10, Parse_Error::Truncated},  // as the corpus file composite-fanout
        {5, 12, Parse_Error::Truncated},   {1, 4096, Parse_Error::None},
        {1, 4097, Parse_Error::Truncated}, {2, 63, Parse_Error::None},  // 63 + 63·63 = 4,032
        {2, 64, Parse_Error::Truncated},
    };
    Outline o;
    for (const Case& c : cases) {
        Font f = fanout_font(c.levels, c.fanout);
        // Twice: every glyph gets the whole budget afresh.
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(outline_of(f, 0, o), c.error) << c.levels << " levels of " << c.fanout;
        }
    }
}

TEST(Glyf, OutlinesStayWithinU16ContourEnds) {
    // 40,000 points at the origin: one flag repeated, no coordinate bytes.
    W big;
    big.i16(1).zeros(8).u16(39999).u16(0);
    for (int left = 40000; left > 0; left -= 256) big.u8(0x31 | 0x08).u8(unsigned(std::min(left, 256) - 1));
    Font f = font({big.b, composite({{0, 0, 0}}), composite({{0, 0, 0}, {0, 0, 0}})});
    Outline o;
    ASSERT_EQ(outline_of(f, 0, o), Parse_Error::None);
    EXPECT_EQ(o.points.size(), 40000u);
    EXPECT_EQ(outline_of(f, 1, o), Parse_Error::None);
    // Two copies would be 80,000 points: their contour ends cannot be u16.
    EXPECT_EQ(outline_of(f, 2, o), Parse_Error::Truncated);
}

TEST(Glyf, HugeTransformsClampToI32) {
    // (65534, −65534) scaled by 1.99994 per level, 16 levels deep: far past the i32 range.
    std::vector<Buf> glyphs = {simple({{{32767, -32767}, {65534, -65534}}})};
    for (unsigned level = 1; level <= 16; ++level) glyphs.push_back(composite({{level - 1, 32767, -32768, {32767}}}));
    Font f = font(glyphs);
    Outline o;
    ASSERT_EQ(outline_of(f, 16, o), Parse_Error::None);
    ASSERT_EQ(o.points.size(), 2u);
    EXPECT_EQ(o.points[1].x, INT32_MAX);
    EXPECT_EQ(o.points[1].y, INT32_MIN);
}

}  // namespace
