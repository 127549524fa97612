// The committed logo files, decoded with stb_image: their shape, and that the mip chain the
// image cache builds from them (colour averaged without alpha weighting) keeps their colours.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tolvatheme.h"

namespace tolvatheme {
namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<float> px;  // RGBA, 0 to 255
    const float* at(int x, int y) const { return &px[size_t(4 * (y * w + x))]; }
};

Image decode(const std::string& path) {
    Image img;
    int n = 0;
    unsigned char* data = stbi_load(path.c_str(), &img.w, &img.h, &n, 4);
    if (!data) return img;
    img.px.assign(data, data + size_t(img.w) * size_t(img.h) * 4);
    stbi_image_free(data);
    return img;
}

// The worst, over the blocks of a mip level, of how far the plain average of a block's colour
// lies from the average of its visible pixels, weighed by the block's opacity: what a viewer
// of the mip would see wrong, in 8-bit steps.
float worst_mip_error(const Image& img, int block) {
    float worst = 0;
    for (int by = 0; by + block <= img.h; by += block) {
        for (int bx = 0; bx + block <= img.w; bx += block) {
            double plain[3] = {}, weighted[3] = {}, alpha = 0;
            for (int y = by; y < by + block; ++y) {
                for (int x = bx; x < bx + block; ++x) {
                    const float* p = img.at(x, y);
                    for (int c = 0; c < 3; ++c) {
                        plain[c] += p[c];
                        weighted[c] += p[c] * p[3];
                    }
                    alpha += p[3];
                }
            }
            if (alpha == 0) continue;
            const double n = double(block) * block;
            for (int c = 0; c < 3; ++c) {
                double err = std::fabs(plain[c] / n - weighted[c] / alpha) * (alpha / n / 255);
                worst = std::max(worst, float(err));
            }
        }
    }
    return worst;
}

TEST(Logo, FilesHaveTheLogosShapeAndEdgeColouredTransparency) {
    for (const char* name : {"branding-logo.png", "branding-logo-dark.png"}) {
        SCOPED_TRACE(name);
        Image img = decode(std::string(TN_ASSETS_DIR) + "/" + name);
        ASSERT_GT(img.w, 0) << stbi_failure_reason();
        EXPECT_EQ(img.w * 838, img.h * 1005) << img.w << " x " << img.h;
        EXPECT_EQ(img.at(0, 0)[3], 0) << "the corners are transparent";

        for (int level = 1; level <= 5; ++level) EXPECT_LE(worst_mip_error(img, 1 << level), 12) << "level " << level;

        // The same file with black under its transparent pixels would show a dark rim.
        Image black = img;
        for (size_t i = 0; i < black.px.size(); i += 4)
            if (black.px[i + 3] == 0) black.px[i] = black.px[i + 1] = black.px[i + 2] = 0;
        EXPECT_GT(worst_mip_error(black, 2), 30);
    }
}

}  // namespace
}  // namespace tolvatheme
