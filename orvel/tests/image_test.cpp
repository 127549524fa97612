// Mip-maps made in linear light, and the mip counts (the cache itself runs on a real device in
// text_window_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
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

// The encoding the mips use, against the formula itself (float arithmetic, as the formula is
// given): every 16th float of [0, 1], and every float wherever the byte changes between two of them.
TEST(Mip_Maps, SrgbBytesAreTheFormulasForEveryFloatOfTheRange) {
    auto formula = [](float l) {
        l = std::clamp(l, 0.0f, 1.0f);
        float s = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
        return static_cast<uint8_t>(std::clamp(s * 255.0f + 0.5f, 0.0f, 255.0f));
    };
    const uint32_t one = std::bit_cast<uint32_t>(1.0f);
    size_t wrong = 0, steps = 0;
    uint8_t prev = formula(0);
    for (uint32_t u = 0; u <= one; u += 16) {
        float l = std::bit_cast<float>(u);
        uint8_t want = formula(l);
        wrong += linear_to_srgb_byte(l) != want;
        if (want != prev) {
            steps++;
            for (uint32_t v = u - 15; v < u; v++) {
                float m = std::bit_cast<float>(v);
                wrong += linear_to_srgb_byte(m) != formula(m);
            }
        }
        prev = want;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(steps, 255u);
    for (float outside : {-1.0f, -0.0f, 1.5f, std::numeric_limits<float>::infinity()})
        EXPECT_EQ(linear_to_srgb_byte(outside), formula(outside)) << outside;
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
