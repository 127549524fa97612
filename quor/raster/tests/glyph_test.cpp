/*
 * Checks that rasterize_to_atlas stores a glyph in an atlas page pixel for pixel, and how it
 * answers sizes it cannot draw. The first test draws 'H' from a real font with and without hint
 * metrics, then calls rasterize separately on the same input and compares size, origin and pixels.
 * The second runs a table of sizes over small hand-made outlines. Both loops reuse one edge list
 * and one temporary resource, which is released at the end of a pass, after the last read of what
 * it holds.
 */
#include "quor/raster/glyph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "inter_font.h"
#include "outline_builder.h"
#include "parse/cmap.h"

namespace raster {
namespace {

using E = quor::Error;

const Hint_Metrics kInterHints{-418, -24, 0, 1118, 1132, 1490, 1510, 1490, true};

// Returns 0 when the cmap table is missing or does not parse. The parsed cmap is destroyed here,
// so the lookup has to come before that.
uint16_t glyph_of(const raster_test::Ttf_Font& font, uint32_t cp) {
    auto t = parse::find_table(font.index, font.bytes, parse::make_tag("cmap"));
    if (!t.ok()) return 0;
    auto cmap = parse::parse_cmap(t.value);
    if (!cmap.ok()) return 0;
    uint32_t g = parse::cmap_lookup(cmap.value, cp);
    parse::cmap_destroy(cmap.value);
    return static_cast<uint16_t>(g);
}

TEST(GlyphToAtlas, PacksTheRasterizedBitmapAtItsOrigin) {
    raster_test::Ttf_Font font(std::string(RASTER_FONT_DIR) + "/InterVariable.ttf");
    ASSERT_TRUE(font.ok);
    parse::Outline o;
    ASSERT_TRUE(font.outline(glyph_of(font, 'H'), o));
    const uint16_t upem = font.head.units_per_em;
    std::pmr::monotonic_buffer_resource temp;
    std::vector<Edge> edges;
    Atlas atlas = atlas_make(1024, 1024, std::pmr::new_delete_resource());
    for (const Hint_Metrics& hints : {kInterHints, Hint_Metrics{}}) {
        SCOPED_TRACE(hints.valid ? "hinted" : "unhinted");
        Atlas_Packed p = rasterize_to_atlas(o, upem, hints, 13, 1, atlas, edges, &temp);
        ASSERT_EQ(p.error, E::None);
        Hint_Map map = hint_map_make(hints, 13, upem);
        // Draws the same glyph at the same phase, with a map only when the metrics are valid, to
        // get the bitmap the atlas should now hold.
        Rasterized want = rasterize(o, upem, edges, 1, &temp, &temp, 13, hints.valid ? &map : nullptr);
        EXPECT_EQ(p.slot.px_size[0], want.bitmap.width);
        EXPECT_EQ(p.slot.px_size[1], want.bitmap.height);
        EXPECT_EQ(p.slot.bearing[0], want.origin_x);
        EXPECT_EQ(p.slot.bearing[1], want.origin_y);
        EXPECT_FALSE(p.slot.is_color);
        // The cap height is 9.46 px: hinted it lands on row −9, else the bitmap starts a row higher.
        EXPECT_EQ(p.slot.bearing[1], hints.valid ? -9 : -10);
        const Atlas_Page& page = atlas.pages_alpha[p.slot.page_index];
        // uv_rect holds fractions of the page size. Rounding matters because the float product can
        // land just below the whole pixel, and truncation would then read one pixel off.
        int x0 = static_cast<int>(std::lround(p.slot.uv_rect[0] * page.width));
        int y0 = static_cast<int>(std::lround(p.slot.uv_rect[1] * page.height));
        for (int y = 0; y < want.bitmap.height; ++y)
            for (int x = 0; x < want.bitmap.width; ++x)
                ASSERT_EQ(page.pixels[static_cast<size_t>((y0 + y) * page.width + x0 + x)],
                          want.bitmap.pixels[static_cast<size_t>(y * want.bitmap.width + x)]);
        // The bitmap in want was allocated from temp, so this must follow the pixel comparison.
        temp.release();
    }
    parse::outline_destroy(o);
    atlas_destroy(atlas);
}

TEST(GlyphToAtlas, EdgeCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 1 × 1 units: at the largest size still a 489 px square.
    const parse::Outline dot = raster_test::make_outline({raster_test::rect(0, 0, 1, 1)});
    // As wide as the em, so its width in pixels equals the size: 5000 passes the 4096 px cap,
    // while 1100 is under the cap but wider than the 1024 px page.
    const parse::Outline big = raster_test::make_outline({raster_test::rect(0, 0, 2048, 100)});
    struct Case {
        const char* name;
        const parse::Outline* outline;
        float size;
        E error;
        int width;
    };
    const parse::Outline empty;
    const std::vector<Case> cases = {
        {"no contours: an inkless glyph", &empty, 16, E::None, 0},
        {"size 0", &dot, 0, E::Invalid, 0},
        {"negative size", &dot, -1, E::Invalid, 0},
        {"NaN size", &dot, nan, E::Invalid, 0},
        {"size 1,000,001", &dot, 1000001, E::Invalid, 0},
        {"size 1,000,000 is drawn", &dot, 1000000, E::None, 489},
        {"a bitmap over the 4096 px cap", &big, 5000, E::Invalid, 0},
        {"a bitmap wider than a page", &big, 1100, E::Invalid, 0},
    };
    std::pmr::monotonic_buffer_resource temp;
    std::vector<Edge> edges;
    for (const Case& c : cases) {
        // A new atlas for each case makes the page count below speak for that case alone: one page
        // after a drawn glyph, none after an error or an inkless one.
        Atlas atlas = atlas_make(1024, 1024, std::pmr::new_delete_resource());
        Atlas_Packed p = rasterize_to_atlas(*c.outline, 2048, kInterHints, c.size, 0, atlas, edges, &temp);
        EXPECT_EQ(p.error, c.error) << c.name;
        EXPECT_EQ(p.slot.px_size[0], c.width) << c.name;
        EXPECT_EQ(atlas.pages_alpha.size(), c.width ? 1u : 0u) << c.name;
        atlas_destroy(atlas);
        temp.release();
    }
}

}  // namespace
}  // namespace raster
