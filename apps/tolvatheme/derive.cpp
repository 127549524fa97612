// The installer's theme: a fixed palette per variant, and the accent colours made from one
// colour in OKLab, so that every accent keeps the variant's lightness and a readable chroma.
#include <cmath>
#include <numbers>

#include "tolvatheme.h"

namespace tolvatheme {

namespace {

// Linear light; one row per channel (red, green, blue of background, panel, panel_raised,
// border, foreground, foreground_muted), one column per variant.
constexpr float k_palette[18][4] = {
    {0.8730927f, 0.02577056f, 0.008794776f, 0.000064f},  // background
    {0.8858522f, 0.02858461f, 0.01002635f, 0.000064f},  {0.9086609f, 0.03398984f, 0.01244447f, 0.000064f},
    {0.9495341f, 0.03736318f, 0.01569135f, 0.001331f},  // panel
    {0.9562677f, 0.04136618f, 0.01772388f, 0.001331f},  {0.9682298f, 0.04904395f, 0.02168518f, 0.001331f},
    {1.0f, 0.05411475f, 0.0268096f, 0.004913f},  // panel_raised
    {1.0f, 0.05974688f, 0.03002906f, 0.004913f},        {1.0f, 0.07052532f, 0.03626179f, 0.004913f},
    {0.680797f, 0.07316981f, 0.03410829f, 0.778688f},  // border
    {0.6943283f, 0.0800377f, 0.03787873f, 0.778688f},   {0.7186198f, 0.09308337f, 0.04512827f, 0.778688f},
    {0.02366619f, 0.7257202f, 0.7779515f, 1.0f},  // foreground
    {0.02725095f, 0.7426822f, 0.7927382f, 1.0f},        {0.03434562f, 0.7732145f, 0.8192637f, 1.0f},
    {0.1156432f, 0.3756094f, 0.3306755f, 0.5513679f},  // foreground_muted
    {0.1257921f, 0.3902518f, 0.3441316f, 0.551368f},    {0.1449838f, 0.416934f, 0.3686854f, 0.551368f},
};

// Per variant: the lightness of the accent colours, and of the soft accent.
constexpr float k_lightness[4][2] = {{0.575f, 0.94f}, {0.66f, 0.34f}, {0.685f, 0.295f}, {0.78f, 0.32f}};

constexpr double k_max_chroma = 0.16;

orvel::Color palette(int colour, int variant) {
    return {k_palette[3 * colour][variant], k_palette[3 * colour + 1][variant], k_palette[3 * colour + 2][variant], 1};
}

struct Lab {
    double L, a, b;
};

// The published OKLab matrices, from and to linear sRGB.
Lab to_oklab(const orvel::Color& c) {
    double r = c[0], g = c[1], b = c[2];
    double l = std::cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
    double m = std::cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
    double s = std::cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
    return {0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
            1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
            0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s};
}

float channel(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<float>(v < 0 ? 0 : v > 1 ? 1 : v);
}

orvel::Color from_oklch(double L, double C, double hue_deg) {
    double h = hue_deg * std::numbers::pi / 180.0;
    double a = C * std::cos(h), b = C * std::sin(h);
    double l = L + 0.3963377774 * a + 0.2158037573 * b;
    double m = L - 0.1055613458 * a - 0.0638541728 * b;
    double s = L - 0.0894841775 * a - 1.2914855480 * b;
    l = l * l * l;
    m = m * m * m;
    s = s * s * s;
    return {channel(4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s),
            channel(-1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s),
            channel(-0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s), 1};
}

}  // namespace

float contrast(const orvel::Color& x, const orvel::Color& y) {
    float a = luminance(x), b = luminance(y);
    return (std::fmax(a, b) + 0.05f) / (std::fmin(a, b) + 0.05f);
}

float luminance(const orvel::Color& c) {
    return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2];
}

orvel::Theme make_theme(const Appearance& ap) {
    const int v = static_cast<int>(ap.variant);
    const double L1 = k_lightness[v][0], L2 = k_lightness[v][1];
    orvel::Theme t;
    t.background = palette(0, v);
    t.panel = palette(1, v);
    t.panel_raised = palette(2, v);
    t.border = palette(3, v);
    t.foreground = palette(4, v);
    t.foreground_muted = palette(5, v);

    // Only the accent's hue and (bounded) chroma are kept; the variant sets the lightness.
    const Lab lab = to_oklab(ap.accent);
    const double C = std::fmin(std::hypot(lab.a, lab.b), k_max_chroma);
    double h = std::atan2(lab.b, lab.a) * 180.0 / std::numbers::pi;
    if (h < 0) h += 360;
    t.primary = from_oklch(L1, C, h);
    const orvel::Color light = from_oklch(0.99, 0.25 * C, h), dark = from_oklch(0.22, 0.4 * C, h);
    t.on_primary = contrast(dark, t.primary) > contrast(light, t.primary) ? dark : light;
    t.primary_soft = from_oklch(L2, 0.55 * C, h);
    t.success = from_oklch(L1, 0.115, 150);
    t.warning = from_oklch(L1, 0.125, 75);
    t.danger = from_oklch(L1, 0.14, 24);

    t.radius_sm = 4;
    t.radius_md = 8;
    t.radius_lg = 12;
    t.radius_xl = 16;
    t.radius_full = 9999;
    t.space_xs = 4;
    t.space_sm = 8;
    t.space_md = 12;
    t.space_lg = 16;
    t.space_xl = 24;
    // Every size follows the scale: a fixed title would end up smaller than the text under it.
    t.font_size_xs = 11 * ap.font_scale;
    t.font_size_sm = 13 * ap.font_scale;
    t.font_size_md = 14 * ap.font_scale;
    t.font_size_lg = 18 * ap.font_scale;
    t.font_size_xl = 24 * ap.font_scale;
    t.font_size_xxl = 36 * ap.font_scale;
    return t;
}

}  // namespace tolvatheme
