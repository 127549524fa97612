// The installer's look: the user's appearance file, the theme derived from it, and the
// branding logo that suits the theme.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app.h"
#include "orvel.h"
#include "theme.h"
#include "view.h"

namespace tolvatheme {

enum class Variant { Light = 0, Dim = 1, Dark = 2, High_Contrast = 3 };

struct Appearance {
    Variant variant = Variant::Dim;
    // sRGB #4CBF73 in linear light.
    orvel::Color accent{0.07227186f, 0.5209957f, 0.1714411f, 1};
    float font_scale = 1.0f;
};

// ---- appearance.conf ----
std::string config_dir();
std::string appearance_path();
// The values a file's text sets; what it leaves out or can't be used keeps its default.
Appearance parse_appearance(std::string_view text);
// The file at appearance_path(); a file that can't be read gives the defaults.
Appearance load();
// An 8-bit sRGB channel in linear light.
float srgb_to_linear(unsigned char c);

// ---- the theme ----
orvel::Theme make_theme(const Appearance& a);
// Relative luminance of linear RGB.
float luminance(const orvel::Color& c);
// The contrast ratio of two colours, 1 to 21: (the lighter's luminance + 0.05) / (the darker's + 0.05).
float contrast(const orvel::Color& x, const orvel::Color& y);

// ---- the branding logo ----
// The logo file for this theme's background, from the first search directory that has it;
// "" when none does.
std::string logo_path(const orvel::Theme& theme, const std::function<bool(const std::string&)>& exists = nullptr);
// The logo `height` high in the logo's proportions (0: the image file's own size); an empty
// spacer when no logo file is found. `force_dark` is not used: the theme decides.
orvel::View crown(orvel::Frame_Ctx& ctx, float height, bool force_dark);

}  // namespace tolvatheme
