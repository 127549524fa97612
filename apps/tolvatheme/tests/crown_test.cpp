// The logo view: its file, its size and what it is when no file is there.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "frame.h"
#include "tolvatheme.h"

namespace fs = std::filesystem;

namespace tolvatheme {
namespace {

struct In_Temp_Dir {
    fs::path dir, old = fs::current_path();
    In_Temp_Dir() {
        char tmpl[] = "/tmp/tn-crown-XXXXXX";
        dir = ::mkdtemp(tmpl);
        fs::current_path(dir);
    }
    ~In_Temp_Dir() {
        fs::current_path(old);
        fs::remove_all(dir);
        orvel::frame_memory_reset();
    }
};

TEST(Crown, ShowsTheThemesLogoInItsProportions) {
    if (fs::exists("/usr/share/tolvane")) GTEST_SKIP() << "an installed logo would be found first";
    In_Temp_Dir tmp;
    fs::create_directory("assets");
    std::ofstream("assets/branding-logo-dark.png") << "x";  // only looked up here, never decoded
    for (Variant v : {Variant::Light, Variant::Dim}) {
        Appearance ap;
        ap.variant = v;
        orvel::Theme theme = make_theme(ap);
        orvel::Frame_Ctx ctx;
        ctx.theme = &theme;
        orvel::View view = crown(ctx, 184, false);
        if (v == Variant::Light) {
            // The light logo is missing: nothing is shown, and nothing takes room.
            ASSERT_NE(view.as<orvel::View_Spacer>(), nullptr);
            EXPECT_EQ(view.as<orvel::View_Spacer>()->size, 0);
            continue;
        }
        const orvel::View_Image* img = view.as<orvel::View_Image>();
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(img->path, "assets/branding-logo-dark.png");
        EXPECT_NEAR(img->size[0], 220.67f, 0.005f);
        EXPECT_EQ(img->size[1], 184);
        EXPECT_EQ(img->fit, orvel::Image_Fit::Contain);
        EXPECT_EQ(img->tint, (orvel::Color{1, 1, 1, 1}));
        EXPECT_EQ(img->radius, 0);
        EXPECT_EQ(img->border, 0);
        // Without a renderer a zero height stays zero.
        EXPECT_EQ(crown(ctx, 0, false).as<orvel::View_Image>()->size, (orvel::Vec2{0, 0}));
    }
}

}  // namespace
}  // namespace tolvatheme
