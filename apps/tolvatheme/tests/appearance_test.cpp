// The appearance file: what each line sets, what is passed over, and where the file is looked for.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "tolvatheme.h"

namespace fs = std::filesystem;

namespace tolvatheme {
namespace {

// The default green, and #ff8800, in linear light (worked out by hand from the sRGB curve).
constexpr orvel::Color k_green{0.07227186f, 0.5209957f, 0.1714411f, 1};
constexpr orvel::Color k_orange{1.0f, 0.2462013f, 0.0f, 1};

struct Case {
    const char* text;
    Variant variant;
    orvel::Color accent;
    float scale;
};

TEST(Appearance, LinesOfTheFile) {
    const Variant D = Variant::Dim, L = Variant::Light, K = Variant::Dark, H = Variant::High_Contrast;
    const Case cases[] = {
        {"", D, k_green, 1},
        {"theme=light", L, k_green, 1},
        {"dark=no", L, k_green, 1},
        {"dark=TRUE", L, k_green, 1},  // the words are case-sensitive
        {"dark=1", D, k_green, 1},
        {"dark=true", D, k_green, 1},
        {"dark=yes", D, k_green, 1},
        {"dark=", L, k_green, 1},
        {"theme=dark\ndark=0", K, k_green, 1},
        {"dark=0\ntheme=dark", K, k_green, 1},
        {"dark=no\ntheme=whatever", D, k_green, 1},  // a theme key, even unknown, beats dark
        {"theme=hc", H, k_green, 1},
        {"theme=high_contrast", H, k_green, 1},
        {"theme=high-contrast", H, k_green, 1},
        {"theme=Light", D, k_green, 1},
        {"Theme=light", D, k_green, 1},  // keys are exact
        {"  theme \t=  light  ", L, k_green, 1},
        {"theme light", D, k_green, 1},  // no "=": ignored
        {"# a comment\n\n=light\ntheme=light", L, k_green, 1},
        {"theme=light=dark", D, k_green, 1},  // the value is everything after the first "="
        {"accent=#ff8800", D, k_orange, 1},
        {"accent=FF8800", D, k_orange, 1},
        {"accent=#Ff8800", D, k_orange, 1},
        {"accent=#f80", D, k_green, 1},
        {"accent=0x1234", D, k_green, 1},  // six characters, but not six hex digits
        {"accent=#0x1234", D, k_green, 1},
        {"accent=+12345", D, k_green, 1},
        {"accent=#ff88001", D, k_green, 1},
        {"accent=##ff8800", D, k_green, 1},
        {"accent==ff8800", D, k_green, 1},
        {"accent=#ff8800\naccent=#f80", D, k_orange, 1},  // an unusable value keeps the earlier one
        {"font_scale=3", D, k_green, 2.0f},
        {"font_scale=0.5", D, k_green, 0.7f},
        {"font_scale=0.1", D, k_green, 1},
        {"font_scale=0.11", D, k_green, 0.7f},
        {"font_scale=1.5", D, k_green, 1.5f},
        {"font_scale=big", D, k_green, 1},
        {"font_scale=1.5x", D, k_green, 1},
        {"font_scale=1,5", D, k_green, 1},
        {"font_scale=-3", D, k_green, 1},
        {"font_scale=nan", D, k_green, 1},
        {"font_scale=1.5=2", D, k_green, 1},
        {"font_scale=0.9\nui_scale=1.25", D, k_green, 1.25f},
        {"ui_scale=1.25\nfont_scale=0.9", D, k_green, 0.9f},
        {"font_scale=1.25\nfont_scale=oops", D, k_green, 1.25f},
        // CRLF lines: the carriage return is white space around the value.
        {"dark=yes\r\naccent=#ff8800\r\nfont_scale=1.5\r\n", D, k_orange, 1.5f},
        {"theme=light\r\n", L, k_green, 1},
        {"theme=dark\r\ndark=no\r\n", K, k_green, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        Appearance a = parse_appearance(c.text);
        EXPECT_EQ(a.variant, c.variant);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(a.accent[size_t(i)], c.accent[size_t(i)], 2e-6) << i;
        EXPECT_FLOAT_EQ(a.font_scale, c.scale);
    }
}

TEST(Appearance, SrgbCurve) {
    // Both sides of the curve's knee, and its ends.
    const std::pair<unsigned char, float> cases[] = {{0, 0.0f},          {10, 0.003035270f}, {11, 0.003346536f},
                                                     {0x80, 0.2158605f}, {0xBF, 0.5209956f}, {255, 1.0f}};
    for (auto [c, want] : cases) EXPECT_NEAR(srgb_to_linear(c), want, 1e-6) << int(c);
}

// Sets an environment variable for a scope (nullopt: unset), then puts it back.
struct Env {
    std::string name;
    std::optional<std::string> old;
    Env(const char* n, std::optional<std::string> v) : name(n) {
        if (const char* o = std::getenv(n)) old = o;
        v ? ::setenv(n, v->c_str(), 1) : ::unsetenv(n);
    }
    ~Env() { old ? ::setenv(name.c_str(), old->c_str(), 1) : ::unsetenv(name.c_str()); }
};

TEST(Appearance, WhereTheFileIs) {
    struct Where {
        std::optional<std::string> xdg, home;
        const char* dir;
    };
    const Where cases[] = {
        {"/x/cfg", "/home/sam", "/x/cfg/tolvane"},
        {"", "/home/sam", "/home/sam/.config/tolvane"},  // empty counts as unset
        {std::nullopt, "/home/sam", "/home/sam/.config/tolvane"},
        {std::nullopt, std::nullopt, "/.config/tolvane"},
    };
    for (const Where& w : cases) {
        Env xdg("XDG_CONFIG_HOME", w.xdg), home("HOME", w.home);
        EXPECT_EQ(config_dir(), w.dir);
        EXPECT_EQ(appearance_path(), std::string(w.dir) + "/appearance.conf");
    }
}

TEST(Appearance, LoadReadsTheFileOrFallsBack) {
    char tmpl[] = "/tmp/tn-appearance-XXXXXX";
    fs::path root = ::mkdtemp(tmpl);
    Env xdg("XDG_CONFIG_HOME", root.string());
    fs::create_directories(root / "tolvane");

    Appearance none = load();  // no file
    EXPECT_EQ(none.variant, Variant::Dim);
    EXPECT_FLOAT_EQ(none.font_scale, 1);

    std::ofstream(root / "tolvane/appearance.conf") << "theme=light\nfont_scale=1.25\n";
    Appearance a = load();
    EXPECT_EQ(a.variant, Variant::Light);
    EXPECT_FLOAT_EQ(a.font_scale, 1.25f);

    // Something that can't be read as a file is the same as no file.
    fs::remove(root / "tolvane/appearance.conf");
    fs::create_directory(root / "tolvane/appearance.conf");
    EXPECT_EQ(load().variant, Variant::Dim);
    fs::remove_all(root);
}

}  // namespace
}  // namespace tolvatheme
