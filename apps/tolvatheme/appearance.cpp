// The user's appearance file: key=value lines, read once at start-up. Nothing in it can stop
// the installer from starting; what can't be used is passed over.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tolvatheme.h"

namespace tolvatheme {

namespace {

std::string_view trim(std::string_view s) {
    // The list includes \r, so files with CRLF line ends read the same.
    const char* ws = " \t\r\n\f\v";
    size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    // A std::string can't be made from a null pointer. An unset variable and an empty one look
    // alike to callers.
    return v ? v : "";
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Exactly six hex digits after an optional "#": a number reader would also take "0x1234",
// "+12345" or " 1234 ".
bool parse_accent(std::string_view v, orvel::Color& out) {
    // out is written only once all six digits are read, so a bad value leaves the accent as it
    // was. "#ff8000" gives the bytes 255, 128, 0, about 1, 0.216, 0 in linear light.
    if (!v.empty() && v[0] == '#') v.remove_prefix(1);
    if (v.size() != 6) return false;
    unsigned char bytes[3];
    for (int i = 0; i < 3; ++i) {
        int hi = hex_digit(v[size_t(2 * i)]), lo = hex_digit(v[size_t(2 * i + 1)]);
        if (hi < 0 || lo < 0) return false;
        bytes[i] = static_cast<unsigned char>(hi * 16 + lo);
    }
    out = {srgb_to_linear(bytes[0]), srgb_to_linear(bytes[1]), srgb_to_linear(bytes[2]), 1};
    return true;
}

// The whole value as a number, in any locale.
bool parse_scale(std::string_view v, float& out) {
    double d = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // "1.5x" fails because the number has to end where the value does. 0.1 and below is refused
    // and keeps the old scale, while 0.3 is raised to 0.7 and 5 cut to 2.
    if (ec != std::errc() || end != v.data() + v.size() || std::isnan(d) || !(d > 0.1)) return false;
    out = static_cast<float>(std::clamp(d, 0.7, 2.0));
    return true;
}

// Unknown names give Dim and still count as a given theme, so they override dark=0.
Variant parse_theme(std::string_view v) {
    if (v == "light") return Variant::Light;
    if (v == "dark") return Variant::Dark;
    if (v == "hc" || v == "high_contrast" || v == "high-contrast") return Variant::High_Contrast;
    return Variant::Dim;
}

}  // namespace

float srgb_to_linear(unsigned char c) {
    double s = c / 255.0;
    return static_cast<float>(s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
}

std::string config_dir() {
    std::string xdg = env("XDG_CONFIG_HOME");
    if (!xdg.empty()) return xdg + "/tolvane";
    // With HOME unset this becomes /.config/tolvane, at the root.
    return env("HOME") + "/.config/tolvane";
}

std::string appearance_path() {
    return config_dir() + "/appearance.conf";
}

Appearance parse_appearance(std::string_view text) {
    Appearance a;
    bool dark = true;
    bool theme_given = false;
    Variant theme = Variant::Dim;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
        pos = nl == std::string_view::npos ? text.size() : nl + 1;
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        // Only the first = splits the line; later ones belong to the value. A repeated key is
        // applied again, over the earlier one.
        std::string_view key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
        if (key == "dark") {
            // Any other value, "on" or an empty one included, counts as not dark.
            dark = value == "1" || value == "true" || value == "yes";
        } else if (key == "theme") {
            theme = parse_theme(value);
            theme_given = true;
        } else if (key == "accent") {
            parse_accent(value, a.accent);
        } else if (key == "font_scale" || key == "ui_scale") {
            parse_scale(value, a.font_scale);
        }
    }
    // theme beats dark in either order of lines: theme=dark with dark=0 gives Dark, and dark=0
    // alone gives Light.
    a.variant = theme_given ? theme : dark ? Variant::Dim : Variant::Light;
    return a;
}

Appearance load() {
    std::ifstream in(appearance_path(), std::ios::binary);
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file sets the fail bit on text, which is not checked, and is parsed as having no
    // lines.
    if (in.bad()) return {};
    return parse_appearance(text.str());
}

}  // namespace tolvatheme
