// The colours and numbers the framework's widgets read.
#pragma once

#include "orvel.h"

namespace orvel {

// What the framework's widgets read; the application builds it, the framework never
// substitutes defaults (an all-zero theme draws black, transparent and without spacing).
struct Theme {
    Color background{};
    Color panel{};
    Color panel_raised{};
    Color border{};
    Color foreground{};
    Color foreground_muted{};
    Color primary{};
    Color on_primary{};
    Color primary_soft{};
    Color success{};
    Color warning{};
    Color danger{};
    float radius_sm = 0, radius_md = 0, radius_lg = 0, radius_xl = 0, radius_full = 0;
    float space_xs = 0, space_sm = 0, space_md = 0, space_lg = 0, space_xl = 0;
    float font_size_xs = 0, font_size_sm = 0, font_size_md = 0, font_size_lg = 0, font_size_xl = 0, font_size_xxl = 0;
    bool operator==(const Theme&) const = default;
};

// The colour of the ring that shows the keyboard focus on a widget filled with `fill`: the
// accent, or the text colour on it where the fill is itself a strong colour.
inline Color focus_ring_color(const Theme& th, const Color& fill) {
    bool strong = fill == th.primary || fill == th.danger || fill == th.success || fill == th.warning;
    return strong ? th.on_primary : th.primary;
}

}  // namespace orvel
