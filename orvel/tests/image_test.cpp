// Mip-maps made in linear light, and the mip counts (the cache itself runs on a real device in
// text_window_test.cpp).
#include <gtest/gtest.h>

#include <vector>

#include "image.h"

using namespace orvel;

namespace {

using Px = std::array<uint8_t, 4>;

TEST(Mip_Maps, DownsampleAveragesInLinearLight) {
    const Px black{0, 0, 0, 255}, white{255, 255, 255, 255}, clear{0, 0, 0, 0};
    struct Case {
        const char* what;
        uint32_t sw, sh;
        std::vector<Px> src;
        uint32_t dw, dh;
        std::vector<Px> want;
    };
    const std::vector<Case> cases = {
        // Linear 0.5 is sRGB 188; averaging the stored bytes would give 128.
        {"black and white 2x2", 2, 2, {black, white, white, black}, 1, 1, {{188, 188, 188, 255}}},
        {"alpha is averaged as stored", 2, 2, {clear, clear, white, white}, 1, 1, {{188, 188, 188, 128}}},
        // The second level of a 3x1 row comes from columns 0 and 1, the row repeated.
        {"3x1", 3, 1, {black, white, white}, 1, 1, {{188, 188, 188, 255}}},
        {"1x1 repeats itself", 1, 1, {{10, 20, 30, 40}}, 1, 1, {{10, 20, 30, 40}}},
        {"mid grey stays",
         2,
         2,
         {{128, 64, 200, 9}, {128, 64, 200, 9}, {128, 64, 200, 9}, {128, 64, 200, 9}},
         1,
         1,
         {{128, 64, 200, 9}}},
        {"4x2 to 2x1",
         4,
         2,
         {black, black, white, white, black, black, white, white},
         2,
         1,
         {{0, 0, 0, 255}, {255, 255, 255, 255}}},
    };
    for (const Case& c : cases) {
        std::vector<Px> dst(c.want.size());
        downsample_mip(c.src[0].data(), c.sw, c.sh, dst[0].data(), c.dw, c.dh);
        EXPECT_EQ(dst, c.want) << c.what;
    }
}

TEST(Mip_Maps, CountIsLog2OfTheLongerSidePlusOne) {
    struct Case {
        uint32_t w, h, mips;
    };
    for (const Case& c : std::vector<Case>{{1, 1, 1},
                                           {2, 1, 2},
                                           {3, 1, 2},
                                           {4, 4, 3},
                                           {256, 100, 9},
                                           {100, 256, 9},
                                           {257, 1, 9},
                                           {32768, 32768, 16},
                                           {UINT32_MAX, 1, 32}}) {
        EXPECT_EQ(image_mip_count(c.w, c.h), c.mips) << c.w << "x" << c.h;
    }
}

}  // namespace
