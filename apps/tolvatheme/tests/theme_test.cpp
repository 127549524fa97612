// The derived theme against OKLab worked out here the long way: linear sRGB to CIE XYZ, then the
// published XYZ-to-LMS (M1) and LMS-to-Lab (M2) matrices, and back through their inverses. The
// theme's code uses the combined matrices, so a slip in either shows.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "tolvatheme.h"

namespace tolvatheme {
namespace {

using M3 = std::array<std::array<double, 3>, 3>;
using V3 = std::array<double, 3>;

// Linear sRGB to XYZ (D65), from the sRGB primaries.
constexpr M3 k_rgb_to_xyz = {{{0.4123907993, 0.3575843394, 0.1804807884},
                              {0.2126390059, 0.7151686788, 0.0721923054},
                              {0.0193308187, 0.1191947798, 0.9505321522}}};
// Applied to D65 white, each row gives about 1, so white has equal L, M and S. The first row shows
// it: 0.8189 * 0.9505 + 0.3619 * 1 - 0.1289 * 1.0891 is about 1.
constexpr M3 k_m1 = {{{0.8189330101, 0.3618667424, -0.1288597137},
                      {0.0329845436, 0.9293118715, 0.0361456387},
                      {0.0482003018, 0.2643662691, 0.6338517070}}};
// The first row sums to 1 and the other two to about 0. Three equal cube roots x, which is what a
// grey gives, therefore become L = x with a and b near 0.
constexpr M3 k_m2 = {{{0.2104542553, 0.7936177850, -0.0040720468},
                      {1.9779984951, -2.4285922050, 0.4505937099},
                      {0.0259040371, 0.7827717662, -0.8086757660}}};

// The vector is a column on the right, so in nested calls the innermost matrix acts first.
V3 mul(const M3& m, const V3& v) {
    V3 out{};
    for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
    return out;
}

// Divides the adjugate by the determinant, so the matrix must not be singular; the three constants
// above are not.
M3 inverse(const M3& m) {
    M3 inv{};
    double det = 0;
    // Expands along the first row. The cyclic indices already carry the cofactor signs: for i = 1
    // the columns are 2 then 0, which is the negated minor, so no alternating sign is needed.
    for (int i = 0; i < 3; ++i)
        det += m[0][i] * (m[1][(i + 1) % 3] * m[2][(i + 2) % 3] - m[1][(i + 2) % 3] * m[2][(i + 1) % 3]);
    // Writing to [c][r] while reading around (r, c) does the transpose that the adjugate needs.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            inv[c][r] = (m[(r + 1) % 3][(c + 1) % 3] * m[(r + 2) % 3][(c + 2) % 3] -
                         m[(r + 1) % 3][(c + 2) % 3] * m[(r + 2) % 3][(c + 1) % 3]) /
                        det;
    return inv;
}

// Takes linear light and ignores alpha. The cube root has to sit between the two matrices, as it
// is the step that makes them impossible to merge into one.
V3 oklab_of(const orvel::Color& c) {
    V3 lms = mul(k_m1, mul(k_rgb_to_xyz, {c[0], c[1], c[2]}));
    for (double& x : lms) x = std::cbrt(x);
    return mul(k_m2, lms);
}

// Undoes oklab_of step by step in reverse order, with the hue in degrees. Cubing is the exact
// inverse of the cube root, for negative values too.
orvel::Color srgb_of_oklch(double L, double C, double hue) {
    double h = hue * std::numbers::pi / 180;
    V3 lms = mul(inverse(k_m2), {L, C * std::cos(h), C * std::sin(h)});
    for (double& x : lms) x = x * x * x;
    V3 rgb = mul(inverse(k_rgb_to_xyz), mul(inverse(k_m1), lms));
    orvel::Color out{0, 0, 0, 1};
    // A colour outside the sRGB gamut is clipped channel by channel, so the expected values hold
    // the theme to that same clipping rather than to a reduced chroma.
    for (int i = 0; i < 3; ++i) out[size_t(i)] = float(std::fmin(1, std::fmax(0, rgb[i])));
    return out;
}

double rel_lum(const orvel::Color& c) {
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
// The order of the arguments doesn't matter. The result runs from 1 for equal luminances to 21 for
// white and black: 1.05 / 0.05.
double contrast(const orvel::Color& a, const orvel::Color& b) {
    double x = rel_lum(a), y = rel_lum(b);
    return (std::fmax(x, y) + 0.05) / (std::fmin(x, y) + 0.05);
}

// Goes from linear light to the 0 to 255 sRGB scale without rounding, so callers can use
// tolerances finer than one step. For example, 0.2158605 gives about 128.
double encode(double lin) {
    return 255 * (lin <= 0.0031308 ? lin * 12.92 : 1.055 * std::pow(lin, 1 / 2.4) - 0.055);
}

// The two routes differ in the matrices' last digits: within half an 8-bit sRGB step.
void expect_color(const orvel::Color& got, const orvel::Color& want, const char* what) {
    // Compared after encoding, because equal differences in linear light are far more visible in
    // dark colours than in bright ones.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(encode(got[size_t(i)]), encode(want[size_t(i)]), 0.5) << what << " channel " << i;
    EXPECT_EQ(got[3], 1.0f) << what;
}

orvel::Color hex(unsigned v) {
    return {srgb_to_linear((v >> 16) & 255), srgb_to_linear((v >> 8) & 255), srgb_to_linear(v & 255), 1};
}

TEST(Theme, AccentColoursThroughOKLab) {
    // Per variant: the lightness of the accents and of the soft accent.
    const double lightness[4][2] = {{0.575, 0.94}, {0.66, 0.34}, {0.685, 0.295}, {0.78, 0.32}};
    // An orange above the chroma bound, a green below it and a grey with almost no chroma.
    for (unsigned accent : {0x4CBF73u, 0xFF8800u, 0x808080u}) {
        for (int v = 0; v < 4; ++v) {
            SCOPED_TRACE(testing::Message() << std::hex << accent << std::dec << " variant " << v);
            Appearance ap;
            // The loop index is cast to the enum, so the rows of lightness must stay in the order
            // of Variant's values.
            ap.variant = Variant(v);
            ap.accent = hex(accent);
            orvel::Theme t = make_theme(ap);
            V3 lab = oklab_of(ap.accent);
            double C = std::fmin(std::hypot(lab[1], lab[2]), 0.16);
            // For the grey, a and b are rounding noise and the angle is arbitrary; C is then close
            // to 0, so the angle hardly affects the result.
            double h = std::atan2(lab[2], lab[1]) * 180 / std::numbers::pi;
            const double L1 = lightness[v][0], L2 = lightness[v][1];

            expect_color(t.primary, srgb_of_oklch(L1, C, h), "primary");
            expect_color(t.primary_soft, srgb_of_oklch(L2, 0.55 * C, h), "primary_soft");
            orvel::Color light = srgb_of_oklch(0.99, 0.25 * C, h), dark = srgb_of_oklch(0.22, 0.4 * C, h);
            // Both candidates are measured against the primary the theme really returned, and a
            // tie goes to the light one.
            expect_color(t.on_primary, contrast(dark, t.primary) > contrast(light, t.primary) ? dark : light,
                         "on_primary");
            // The status colours have fixed chroma and hue: the accent doesn't touch them, and
            // only their lightness follows the variant.
            expect_color(t.success, srgb_of_oklch(L1, 0.115, 150), "success");
            expect_color(t.warning, srgb_of_oklch(L1, 0.125, 75), "warning");
            expect_color(t.danger, srgb_of_oklch(L1, 0.14, 24), "danger");
            if (accent == 0x808080u) {
                // No hue to keep: the accents are greys.
                for (const orvel::Color& c : {t.primary, t.on_primary, t.primary_soft}) {
                    EXPECT_NEAR(c[0], c[1], 1e-5);
                    EXPECT_NEAR(c[1], c[2], 1e-5);
                }
            }
        }
    }
}

TEST(Theme, ChromaIsBoundedAndLightnessComesFromTheVariant) {
    // #ff8800 is more saturated than the bound; the green is under it. A primary drawn inside
    // the gamut reads back with the variant's lightness, the bounded chroma and the accent's hue.
    const std::pair<unsigned, double> cases[] = {{0xFF8800u, 0.16}, {0x4CBF73u, 0.1518034}};
    // The variant stays at its default, Dim, which is where the 0.66 below comes from.
    for (auto [accent, chroma] : cases) {
        Appearance ap;
        ap.accent = hex(accent);
        orvel::Theme t = make_theme(ap);
        // A clipped channel would shift lightness, chroma and hue on the way back, so the
        // read-back means something only when all three lie strictly inside the range.
        for (float ch : {t.primary[0], t.primary[1], t.primary[2]}) ASSERT_TRUE(ch > 0 && ch < 1);
        V3 lab = oklab_of(t.primary), in = oklab_of(ap.accent);
        EXPECT_NEAR(lab[0], 0.66, 1e-4);
        EXPECT_NEAR(std::hypot(lab[1], lab[2]), chroma, 1e-4);
        EXPECT_NEAR(std::atan2(lab[2], lab[1]), std::atan2(in[2], in[1]), 1e-3);
    }
}

TEST(Theme, OnPrimaryIsTheReadableOne) {
    // Dark text on the light variant's mid-tone accent would be worse than light text: whatever
    // is chosen must have at least the other candidate's contrast.
    for (int v = 0; v < 4; ++v) {
        // The accent stays at its default green; AccentColoursThroughOKLab checks the pick between
        // the two candidates for other accents.
        Appearance ap;
        ap.variant = Variant(v);
        orvel::Theme t = make_theme(ap);
        EXPECT_GE(contrast(t.on_primary, t.primary), 2.0) << v;
    }
}

TEST(Theme, PaletteMatchesItsSrgbValues) {
    // The hex value of each palette colour (background, panel, panel_raised, border, foreground,
    // foreground_muted) for Light, Dim, Dark and High_Contrast.
    const unsigned table[6][4] = {
        {0xF0F2F4, 0x2D2F34, 0x171A1D, 0x000000}, {0xF9FAFB, 0x36393F, 0x222428, 0x040404},
        {0xFFFFFF, 0x42454B, 0x2E3036, 0x0F0F0F}, {0xD7D9DC, 0x4C5056, 0x34373C, 0xE4E4E4},
        {0x2B2E34, 0xDDE0E4, 0xE4E6EA, 0xFFFFFF}, {0x5F636A, 0xA5A8AD, 0x9C9EA3, 0xC4C4C4},
    };
    for (int v = 0; v < 4; ++v) {
        Appearance ap;
        ap.variant = Variant(v);
        orvel::Theme t = make_theme(ap);
        const orvel::Color* colours[6] = {&t.background, &t.panel,      &t.panel_raised,
                                          &t.border,     &t.foreground, &t.foreground_muted};
        for (int c = 0; c < 6; ++c) {
            for (int ch = 0; ch < 3; ++ch) {
                // Shifts by 16, 8 and 0 pick red, green and blue: for 0x2D2F34 and ch = 1, the
                // shift leaves 0x2D2F and the mask 0x2F, or 47.
                int want = int(table[c][v] >> (16 - 8 * ch)) & 255;
                EXPECT_NEAR(std::lround(encode((*colours[c])[size_t(ch)])), want, 1)
                    << "variant " << v << " colour " << c;
            }
            EXPECT_EQ((*colours[c])[3], 1.0f);
        }
    }
}

TEST(Theme, Numbers) {
    Appearance ap;
    ap.font_scale = 1.5f;
    orvel::Theme t = make_theme(ap);
    const float want[] = {4, 8, 12, 16, 9999, 4, 8, 12, 16, 24, 16.5f, 19.5f, 21, 27, 36, 54};
    const float got[] = {t.radius_sm,    t.radius_md,    t.radius_lg,    t.radius_xl,    t.radius_full,  t.space_xs,
                         t.space_sm,     t.space_md,     t.space_lg,     t.space_xl,     t.font_size_xs, t.font_size_sm,
                         t.font_size_md, t.font_size_lg, t.font_size_xl, t.font_size_xxl};
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << i;
}

// At every scale the sizes keep their order: a title is never smaller than the text under it.
TEST(Theme, SizesKeepTheirOrderAtEveryScale) {
    for (float scale : {0.7f, 1.0f, 1.25f, 2.0f}) {
        Appearance ap;
        ap.font_scale = scale;
        orvel::Theme t = make_theme(ap);
        const float sizes[] = {t.font_size_xs, t.font_size_sm, t.font_size_md,
                               t.font_size_lg, t.font_size_xl, t.font_size_xxl};
        const float base[] = {11, 13, 14, 18, 24, 36};
        for (size_t i = 0; i < std::size(sizes); ++i) {
            EXPECT_FLOAT_EQ(sizes[i], base[i] * scale) << "scale " << scale << ", size " << i;
            if (i > 0) {
                EXPECT_GT(sizes[i], sizes[i - 1]) << "scale " << scale << ", size " << i;
            }
        }
    }
}

TEST(Logo, FileFollowsTheBackgroundAndTheSearchOrder) {
    const std::pair<Variant, const char*> variants[] = {{Variant::Light, "branding-logo.png"},
                                                        {Variant::Dim, "branding-logo-dark.png"},
                                                        {Variant::Dark, "branding-logo-dark.png"},
                                                        {Variant::High_Contrast, "branding-logo-dark.png"}};
    for (auto [v, file] : variants) {
        Appearance ap;
        ap.variant = v;
        orvel::Theme t = make_theme(ap);
        std::vector<std::string> asked;
        // Refuses every path and records it, which makes logo_path go through its whole search
        // list and shows the order.
        auto nothing = [&](const std::string& p) {
            asked.push_back(p);
            return false;
        };
        EXPECT_EQ(logo_path(t, nothing), "");
        EXPECT_EQ(asked,
                  (std::vector<std::string>{std::string("/usr/share/tolvane/") + file, std::string("assets/") + file}));
        // When every path exists, the first directory must win; the next check accepts only paths
        // starting with "assets/" and so reaches the second.
        EXPECT_EQ(logo_path(t, [](const std::string&) { return true; }), std::string("/usr/share/tolvane/") + file);
        EXPECT_EQ(logo_path(t, [](const std::string& p) { return p.rfind("assets/", 0) == 0; }),
                  std::string("assets/") + file);
    }
}

}  // namespace
}  // namespace tolvatheme
