// The logo through the framework's real image cache on a real window (Xvfb, lavapipe, validation
// layers): its size comes from the file, and drawn small, where the sampler reads the mips, it
// keeps the light the file holds.
#include <gtest/gtest.h>
#include <stb_image.h>
#include <unistd.h>

#include "draw.h"
#include "frame.h"
#include "gpu_window.h"
#include "image.h"
#include "tolvatheme.h"

namespace tolvatheme {
namespace {

double lin8(uint8_t c) {
    return srgb_to_linear(c);
}

class Crown_Window : public orvel_test::Gpu_Window_Test {
  protected:
    orvel::Theme theme = make_theme({});  // Dim: the dark logo, in colours brighter than its background
    std::string old_cwd;
    void SetUp() override {
        background = theme.background;
        Gpu_Window_Test::SetUp();
        char buf[4096];
        if (::getcwd(buf, sizeof buf)) old_cwd = buf;
        ASSERT_EQ(::chdir(TN_SOURCE_DIR), 0);  // where assets/ is
    }
    void TearDown() override {
        if (!old_cwd.empty()) {
            EXPECT_EQ(::chdir(old_cwd.c_str()), 0);
        }
        orvel::frame_memory_reset();
        Gpu_Window_Test::TearDown();
    }
};

TEST_F(Crown_Window, SizedFromItsFileAndNoDarkRimWhenShrunk) {
    if (::access("/usr/share/tolvane", F_OK) == 0) GTEST_SKIP() << "an installed logo would be found first";
    open({480, 320});
    orvel::Frame_Ctx ctx;
    ctx.theme = &theme;
    ctx.renderer = &r;
    const orvel::View natural_view = crown(ctx, 0, false);
    const orvel::View_Image* natural = natural_view.as<orvel::View_Image>();
    ASSERT_NE(natural, nullptr);
    EXPECT_EQ(natural->path, "assets/branding-logo-dark.png");
    EXPECT_EQ(natural->size, (orvel::Vec2{1005, 838})) << "the file's own pixel size";

    // Three sizes: the welcome page's, and two small enough to be drawn from the mips.
    struct Box {
        float x, y, h;
    };
    const Box boxes[] = {{10, 10, 184}, {260, 10, 60}, {260, 100, 24}};
    std::string path(natural->path);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(frame(win, [&](orvel::Renderer& rr) {
            orvel::Image_Entry* e = orvel::image_cache_get(rr, path);
            ASSERT_NE(e, nullptr);
            for (const Box& b : boxes) {
                orvel::View v = crown(ctx, b.h, false);
                const orvel::Vec2 size = v.as<orvel::View_Image>()->size;
                orvel::batch_push_image(rr, e->dset, {b.x, b.y}, size, {0, 0}, {1, 1}, {1, 1, 1, 1}, 0);
            }
        }));
    }
    orvel_test::Image img = screenshot(win, "crown-dim");
    EXPECT_TRUE(orvel_test::g_validation.empty());

    // Box filters keep an image's mean, and so does drawing it anywhere over the background:
    // the logo's light over the background, summed around each drawing, must be what the file
    // holds, alpha-weighted, times the drawing's area. Black under the transparent pixels would
    // darken the mips' rims and show as missing light, the more the smaller the drawing.
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
    ASSERT_NE(px, nullptr);
    double file_light[3] = {};
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        for (int c = 0; c < 3; ++c)
            file_light[c] += px[4 * i + 3] / 255.0 * (lin8(px[4 * i + c]) - theme.background[c]);
    stbi_image_free(px);
    for (double& l : file_light) l /= double(w) * h;
    for (const Box& b : boxes) {
        const double bw = 1005.0 * b.h / 838;
        double drawn[3] = {};
        for (int y = int(b.y) - 2; y < int(b.y + b.h) + 3; ++y)
            for (int x = int(b.x) - 2; x < int(b.x + bw) + 3; ++x)
                for (int c = 0; c < 3; ++c) drawn[c] += lin8(img.at(x, y)[c]) - theme.background[c];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(drawn[c] / (file_light[c] * bw * b.h), 1.0, 0.05) << "height " << b.h << " channel " << c;
    }
}

}  // namespace
}  // namespace tolvatheme
