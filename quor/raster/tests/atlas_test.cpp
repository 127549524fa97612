/*
 * Exercises the glyph atlas from outside: where images land, which bytes are written, what is
 * marked dirty, and what happens when packing fails. Placement is driven by tables of steps run in
 * order against one atlas, so each expected position depends on the steps before it. Positions are
 * recovered from the returned uv rectangles, while page counts, pixels and dirty bounds are read
 * straight from the atlas. A counting memory resource adds leak checks and a simulated allocation
 * failure.
 */
#include "quor/raster/atlas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "counting_resource.h"

namespace raster {
namespace {

using raster_test::Counting_Resource;
using E = quor::Error;
constexpr Atlas_Format A = Atlas_Format::Alpha8;
constexpr Atlas_Format C = Atlas_Format::RGBA8;

// Fractional and negative on purpose; both values are exact in binary, so the slot can be compared
// with EXPECT_EQ.
const float kBearing[2] = {1.5f, -7.0f};

Atlas_Packed pack(Atlas& atlas, uint16_t w, uint16_t h, Atlas_Format f, uint8_t fill = 0xAB) {
    // Exactly as many bytes as the image needs, four per pixel for colour. Widening w first keeps
    // the product out of int, which two large 16-bit sides could overflow.
    std::vector<uint8_t> pixels(size_t{w} * h * (f == C ? 4 : 1), fill);
    return f == C ? atlas_pack_rgba(atlas, pixels, w, h, kBearing) : atlas_pack_alpha(atlas, pixels, w, h, kBearing);
}

// Where a slot landed, read back from its uv rectangle.
struct Spot {
    int page, x, y;
};
Spot spot_of(const Atlas& atlas, const Atlas_Slot& s) {
    // Undoes the division by the page size. Adding 0.5 before truncating rounds to the nearest
    // pixel, so a quotient that comes back as 9.9999 still reads as 10.
    return {s.page_index, static_cast<int>(s.uv_rect[0] * atlas.page_w + 0.5f),
            static_cast<int>(s.uv_rect[1] * atlas.page_h + 0.5f)};
}

// One pack call and the state expected right after it. Page counts are cumulative for the case,
// and are checked on refused and empty steps too.
struct Step {
    uint16_t w, h;
    Atlas_Format format;
    E error;
    int page, x, y;                    // where it lands (ignored on an error or an empty image)
    size_t alpha_pages, colour_pages;  // page counts afterwards
};
struct Packing_Case {
    std::string name;
    uint16_t page_w, page_h;
    std::vector<Step> steps;
};

// The first case shows the rule: a 20-high image sets the shelf height, a 15-high one fits beside
// it at x 10, and a 25-high one opens a shelf at y 20. The next 20-high image goes back to x 20 on
// the first shelf, because shelves are tried from the start rather than from the latest one.
TEST(Atlas, PacksFirstFitAlongShelvesAndPages) {
    const std::vector<Packing_Case> cases = {
        {"shorter image shares the shelf, taller one opens the next",
         1024,
         1024,
         {{10, 20, A, E::None, 0, 0, 0, 1, 0},
          {10, 15, A, E::None, 0, 10, 0, 1, 0},
          {10, 25, A, E::None, 0, 0, 20, 1, 0},
          {10, 20, A, E::None, 0, 20, 0, 1, 0}}},
        {"a page-wide image fills its shelf",
         64,
         64,
         {{64, 10, A, E::None, 0, 0, 0, 1, 0}, {1, 1, A, E::None, 0, 0, 10, 1, 0}}},
        {"no room below the last shelf opens page 1; first fit returns to page 0",
         16,
         16,
         {{16, 10, A, E::None, 0, 0, 0, 1, 0},
          {16, 10, A, E::None, 1, 0, 0, 2, 0},
          {8, 6, A, E::None, 0, 0, 10, 2, 0},
          {8, 6, A, E::None, 0, 8, 10, 2, 0},
          {1, 1, A, E::None, 1, 0, 10, 2, 0}}},
        {"an image as big as the page, then any image, needs a new page",
         8,
         8,
         {{8, 8, A, E::None, 0, 0, 0, 1, 0}, {1, 1, A, E::None, 1, 0, 0, 2, 0}}},
        {"too wide or too tall is refused and changes nothing",
         1024,
         1024,
         {{1025, 1, A, E::Invalid, 0, 0, 0, 0, 0},
          {1, 1025, C, E::Invalid, 0, 0, 0, 0, 0},
          {10, 10, A, E::None, 0, 0, 0, 1, 0},
          {1025, 10, A, E::Invalid, 0, 0, 0, 1, 0},
          {10, 10, A, E::None, 0, 10, 0, 1, 0}}},
        {"alpha and colour images never share a page and count pages separately",
         32,
         32,
         {{10, 10, A, E::None, 0, 0, 0, 1, 0},
          {10, 10, C, E::None, 0, 0, 0, 1, 1},
          {32, 30, C, E::None, 1, 0, 0, 1, 2},
          {10, 10, A, E::None, 0, 10, 0, 1, 2}}},
        {"an empty image packs nothing",
         32,
         32,
         {{0, 10, A, E::None, 0, 0, 0, 0, 0}, {10, 0, C, E::None, 0, 0, 0, 0, 0}}},
    };
    for (const Packing_Case& c : cases) {
        // Fresh for every case, so the block count at the end belongs to this atlas alone.
        Counting_Resource mem;
        Atlas atlas = atlas_make(c.page_w, c.page_h, &mem);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& st = c.steps[i];
            SCOPED_TRACE(c.name + ", step " + std::to_string(i));
            Atlas_Packed r = pack(atlas, st.w, st.h, st.format);
            // Fatal, since later steps assume this one had its expected effect.
            ASSERT_EQ(r.error, st.error);
            EXPECT_EQ(atlas.pages_alpha.size(), st.alpha_pages);
            EXPECT_EQ(atlas.pages_color.size(), st.colour_pages);
            // A refused image and an empty one both give a zero-sized slot; only the error tells
            // them apart. Neither has a position to check.
            if (st.error != E::None || st.w == 0 || st.h == 0) {
                EXPECT_EQ(r.slot.px_size[0], 0);
                EXPECT_EQ(r.slot.px_size[1], 0);
                continue;
            }
            Spot s = spot_of(atlas, r.slot);
            EXPECT_EQ(s.page, st.page);
            EXPECT_EQ(s.x, st.x);
            EXPECT_EQ(s.y, st.y);
            EXPECT_EQ(r.slot.px_size[0], st.w);
            EXPECT_EQ(r.slot.px_size[1], st.h);
            EXPECT_EQ(r.slot.is_color, st.format == C);
            // The far uv corner is exclusive: a 10-wide image at x 0 on a 1024-wide page ends at
            // 10/1024.
            EXPECT_FLOAT_EQ(r.slot.uv_rect[2], float(s.x + st.w) / c.page_w);
            EXPECT_FLOAT_EQ(r.slot.uv_rect[3], float(s.y + st.h) / c.page_h);
            EXPECT_EQ(r.slot.bearing[0], kBearing[0]);
            EXPECT_EQ(r.slot.bearing[1], kBearing[1]);
        }
        atlas_destroy(atlas);
        EXPECT_EQ(mem.live_blocks, 0u) << c.name;
    }
}

TEST(Atlas, CopiesPixelsRowByRowIntoTheirRectangle) {
    Atlas atlas = atlas_make(8, 8, std::pmr::new_delete_resource());
    // Zero-filled, so it leaves the background at 0 while taking up a shelf 2 pixels high. The
    // 3-high image below cannot fit there and must start at y 2.
    pack(atlas, 3, 2, C, 0);  // (0, 0)
    std::vector<uint8_t> img(2 * 3 * 4);
    // Bytes run from 1 to 24, all different and none 0, so a swapped row, a shifted channel or a
    // stray write shows up.
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(i + 1);
    Atlas_Packed r = atlas_pack_rgba(atlas, img, 2, 3, kBearing);  // opens a shelf at (0, 2)
    ASSERT_EQ(r.error, E::None);
    const Atlas_Page& page = atlas.pages_color[0];
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            for (int ch = 0; ch < 4; ++ch) {
                bool inside = x < 2 && y >= 2 && y < 5;
                // Pixel (1, 3), channel 0, is row 1, column 1 of the image: (1 * 2 + 1) * 4 + 0 +
                // 1 = 13.
                int want = inside ? ((y - 2) * 2 + x) * 4 + ch + 1 : 0;
                ASSERT_EQ(page.pixels[(y * 8 + x) * 4 + ch], want) << x << "," << y << " ch " << ch;
            }
        }
    }
    atlas_destroy(atlas);
}

TEST(Atlas, DirtyRectangleIsTheUnionSinceTheLastUpload) {
    struct Copy {
        uint16_t w, h, x, y;
    };
    struct Case {
        const char* name;
        std::vector<Copy> copies;
        // The maximum is exclusive. In the last case, 2x2 at (10, 10) reaches (12, 12) and 1x1 at
        // (3, 20) reaches (4, 21), so the union runs from (3, 10) to (12, 21).
        uint16_t min_x, min_y, max_x, max_y;
    };
    const std::vector<Case> cases = {
        {"one image", {{4, 3, 2, 5}}, 2, 5, 6, 8},
        {"5x5 at (0,0) and 3x8 at (5,0)", {{5, 5, 0, 0}, {3, 8, 5, 0}}, 0, 0, 8, 8},
        {"the union covers a gap between images", {{2, 2, 10, 10}, {1, 1, 3, 20}}, 3, 10, 12, 21},
    };
    // Shared by every copy; the largest, 5x5 alpha, reads 25 bytes.
    std::vector<uint8_t> src(64, 9);
    for (const Case& c : cases) {
        Atlas atlas = atlas_make(32, 32, std::pmr::new_delete_resource());
        // Only here to create a page. Its own mark at (0, 0) has to be cleared below, or it would
        // pull every minimum to 0.
        pack(atlas, 1, 1, A);
        Atlas_Page& page = atlas.pages_alpha[0];
        page.is_dirty = false;  // as after an upload
        for (const Copy& cp : c.copies) page_copy_into(page, src, cp.w, cp.h, cp.x, cp.y);
        EXPECT_TRUE(page.is_dirty) << c.name;
        EXPECT_EQ(page.dirty_min[0], c.min_x) << c.name;
        EXPECT_EQ(page.dirty_min[1], c.min_y) << c.name;
        EXPECT_EQ(page.dirty_max[0], c.max_x) << c.name;
        EXPECT_EQ(page.dirty_max[1], c.max_y) << c.name;
        atlas_destroy(atlas);
    }
}

TEST(Atlas, PackingMarksOnlyItsOwnPageDirty) {
    Atlas atlas = atlas_make(16, 16, std::pmr::new_delete_resource());
    // Fills page 0 completely, which forces the next image onto page 1.
    pack(atlas, 16, 16, A);
    atlas.pages_alpha[0].is_dirty = false;
    pack(atlas, 4, 4, A);
    EXPECT_FALSE(atlas.pages_alpha[0].is_dirty);
    // Fatal, because the checks below index page 1.
    ASSERT_EQ(atlas.pages_alpha.size(), 2u);
    EXPECT_TRUE(atlas.pages_alpha[1].is_dirty);
    EXPECT_EQ(atlas.pages_alpha[1].dirty_max[0], 4);
    atlas_destroy(atlas);
}

TEST(Atlas, FailedPageAllocationLeavesTheAtlasUsable) {
    Counting_Resource mem;
    Atlas atlas = atlas_make(64, 64, &mem);
    // Set after the atlas is made, so creating it is unaffected. An alpha page takes one byte per
    // pixel, 4096 here, while smaller bookkeeping allocations still succeed.
    mem.refuse_from = 64 * 64;  // a whole page
    Atlas_Packed r = pack(atlas, 4, 4, A);
    EXPECT_EQ(r.error, E::Out_Of_Memory);
    EXPECT_EQ(r.slot.px_size[0], 0);
    // No half-made page may stay in the list, or the retry below would end with two.
    EXPECT_TRUE(atlas.pages_alpha.empty());
    mem.refuse_from = static_cast<size_t>(-1);
    r = pack(atlas, 4, 4, A);
    EXPECT_EQ(r.error, E::None);
    EXPECT_EQ(atlas.pages_alpha.size(), 1u);
    atlas_destroy(atlas);
    EXPECT_EQ(mem.live_bytes, 0u);
}

TEST(Atlas, ShortSourceIsRefused) {
    Atlas atlas = atlas_make(64, 64, std::pmr::new_delete_resource());
    // A 4x4 colour image needs 64 bytes and this holds 63.
    std::vector<uint8_t> pixels(4 * 4 * 4 - 1);
    EXPECT_EQ(atlas_pack_rgba(atlas, pixels, 4, 4, kBearing).error, E::Invalid);
    // The refusal must leave no page behind.
    EXPECT_TRUE(atlas.pages_color.empty());
    atlas_destroy(atlas);
}

}  // namespace
}  // namespace raster
