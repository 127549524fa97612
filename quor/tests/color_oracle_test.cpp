// Colour emoji of the built-in emoji font against FreeType's own COLR version-0 rendering
// (FT_LOAD_COLOR), both compared premultiplied: the same box, every channel close, and a small mean
// difference over inked pixels. FreeType loads the glyphs from the font file itself.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory_resource>
#include <string>
#include <vector>

#include "quor/glyph.h"

namespace {

// Draws each chosen emoji at every whole size from 12 to 32 px, once through raster_glyph and once
// through FreeType, and compares the two pixel by pixel. Each case gets its own atlas, so the slot
// and its page are read before that atlas is destroyed. Differences in channels and box edges are
// checked case by case, while exact box matches are counted and judged after the last case.
const std::string emoji_path = std::string(QUOR_FONT_DIR) + "/TwemojiMozilla.ttf";

// Sixteen code points at 21 sizes give the 336 cases that the closing count refers to.
const uint32_t emoji[16] = {0x1F600, 0x2764,  0x2705,  0x1F512, 0x1F389, 0x1F44D, 0x1F680, 0x1F30D,
                            0x2B50,  0x1F525, 0x1F4BE, 0x26A0,  0x1F4BB, 0x1F50D, 0x274C,  0x1F4E6};

TEST(Color_Oracle, EmojiMatchFreeTypeColrRendering) {
    std::ifstream in(emoji_path, std::ios::binary);
    // The empty braces are the end-of-stream iterator. A file that did not open yields an empty
    // vector here rather than an error.
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    quor::Font font;
    ASSERT_EQ(quor::font_load(bytes, nullptr, font), quor::Error::None);
    ASSERT_TRUE(font._has_colr);

    FT_Library lib;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    FT_Face face;
    ASSERT_EQ(FT_New_Face(lib, emoji_path.c_str(), 0, &face), 0);

    int cases = 0, same_box = 0, worst = 0;
    double worst_mean = 0;
    std::pmr::monotonic_buffer_resource temp;
    for (uint32_t cp : emoji) {
        // Glyph 0 is the missing glyph, so the check below stops a font without the code point
        // from being compared as if it were the emoji.
        const uint16_t glyph = static_cast<uint16_t>(parse::cmap_lookup(font._cmap, cp));
        ASSERT_NE(glyph, 0);
        ASSERT_TRUE(quor::glyph_has_color(font, glyph));
        for (int px = 12; px <= 32; ++px) {
            SCOPED_TRACE(testing::Message() << std::hex << "U+" << cp << std::dec << " at " << px << " px");
            ++cases;
            raster::Atlas atlas = raster::atlas_make(1024, 1024, std::pmr::new_delete_resource());
            const raster::Atlas_Packed ours = quor::raster_glyph(font, glyph, static_cast<float>(px), 0, atlas, &temp);
            ASSERT_EQ(ours.error, quor::Error::None);
            ASSERT_TRUE(ours.slot.is_color);

            // A width of 0 tells FreeType to use the height for both directions.
            ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(px)), 0);
            // Hinting would move FreeType's outlines off the unhinted layer shapes, and an
            // embedded bitmap would bypass them altogether.
            ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_COLOR | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
            ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
            const FT_Bitmap& bm = face->glyph->bitmap;
            // The loop below reads four bytes a pixel; a grey coverage bitmap has one.
            ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_BGRA);

            // Boxes in pixels, y down: ours from the layers' header boxes, FreeType's from points
            // rounded to 1/64 px first, which can drop an edge lying just past a pixel boundary.
            const int ox0 = static_cast<int>(ours.slot.bearing[0]), oy0 = static_cast<int>(ours.slot.bearing[1]);
            const int ox1 = ox0 + ours.slot.px_size[0], oy1 = oy0 + ours.slot.px_size[1];
            // FreeType gives bitmap_top upwards from the baseline, so it is negated for y down: a
            // top of 9 becomes row -9.
            const int fx0 = face->glyph->bitmap_left, fy0 = -face->glyph->bitmap_top;
            const int fx1 = fx0 + static_cast<int>(bm.width), fy1 = fy0 + static_cast<int>(bm.rows);
            // An exact match is merely counted here; the check below allows each edge to be one
            // pixel off.
            const bool box = ox0 == fx0 && oy0 == fy0 && ox1 == fx1 && oy1 == fy1;
            same_box += box;
            EXPECT_TRUE(std::abs(ox0 - fx0) <= 1 && std::abs(oy0 - fy0) <= 1 && std::abs(ox1 - fx1) <= 1 &&
                        std::abs(oy1 - fy1) <= 1)
                << "ours " << ox0 << "," << oy0 << " to " << ox1 << "," << oy1 << ", FreeType " << fx0 << "," << fy0
                << " to " << fx1 << "," << fy1;
            const raster::Atlas_Page& page = atlas.pages_color[ours.slot.page_index];
            // Texture coordinates are fractions of the page, so scaling and rounding recovers the
            // whole pixel: 37/1024 times 1024 gives 37 again despite float error.
            const int ax = static_cast<int>(std::lround(ours.slot.uv_rect[0] * page.width));
            const int ay = static_cast<int>(std::lround(ours.slot.uv_rect[1] * page.height));
            int here = 0;
            long sum = 0, inked = 0;
            // Over the union of both boxes, transparent outside each.
            for (int y = std::min(oy0, fy0); y < std::max(oy1, fy1); ++y) {
                for (int x = std::min(ox0, fx0); x < std::max(ox1, fx1); ++x) {
                    int mine[4] = {}, theirs[4] = {};
                    if (x >= ox0 && x < ox1 && y >= oy0 && y < oy1) {
                        const uint8_t* o = &page.pixels[(static_cast<size_t>(ay + y - oy0) * page.width +
                                                         static_cast<size_t>(ax + x - ox0)) *
                                                        4];
                        // Atlas pixels hold straight colour, FreeType's are already premultiplied.
                        // A channel of 200 at alpha 128 becomes (25600 + 127) / 255 = 100.
                        for (int k = 0; k < 3; ++k) mine[k] = (o[k] * o[3] + 127) / 255;
                        mine[3] = o[3];
                    }
                    if (x >= fx0 && x < fx1 && y >= fy0 && y < fy1) {
                        const uint8_t* f = &bm.buffer[(y - fy0) * bm.pitch + (x - fx0) * 4];  // B, G, R, A
                        theirs[0] = f[2];
                        theirs[1] = f[1];
                        theirs[2] = f[0];
                        theirs[3] = f[3];
                    }
                    // Pixels empty on both sides would dilute the mean.
                    if (mine[3] == 0 && theirs[3] == 0) continue;
                    ++inked;
                    for (int k = 0; k < 4; ++k) {
                        const int d = std::abs(mine[k] - theirs[k]);
                        here = std::max(here, d);
                        sum += d;
                    }
                }
            }
            // The mean is per channel: a sum of 1600 over 100 inked pixels is 4.0. With nothing
            // inked it is 0, which avoids a division by zero.
            const double mean = inked ? static_cast<double>(sum) / (4.0 * static_cast<double>(inked)) : 0;
            EXPECT_LE(here, 96);
            EXPECT_LE(mean, 8.0);
            worst = std::max(worst, here);
            worst_mean = std::max(worst_mean, mean);
            raster::atlas_destroy(atlas);
            // Without this the monotonic resource would keep growing through all the cases.
            temp.release();
        }
    }
    // Measured: 335 of 336; U+1F50D at 31 px has a layer whose top is 27.004 px, a row FreeType drops.
    EXPECT_GE(same_box, cases - 1);
    std::printf("emoji against FreeType: %d of %d boxes equal, worst channel %d, worst mean %.2f\n", same_box, cases,
                worst, worst_mean);
    // FT_Done_FreeType also discards the library's faces, so the face has to go first.
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}

}  // namespace
