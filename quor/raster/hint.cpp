/*
 * Snaps font heights to pixel rows. Making a map scales eight heights, rounds the five flat lines,
 * then places the three round ones relative to their fitted flat neighbours. Applying it
 * interpolates between adjacent pairs.
 */
#include "quor/raster/hint.h"

#include <cmath>
#include <initializer_list>

namespace raster {

namespace {

enum { Descender, Round_Bottom, Baseline, X_Height, Round_X_Height, Cap_Height, Round_Cap_Height, Ascender };

// An overshoot under half a pixel collapses onto its line; a larger one keeps its rounded size.
float fit_overshoot(const Hint_Map& m, int line, int round_line, bool below) {
    float d = below ? m.pairs[line].orig - m.pairs[round_line].orig : m.pairs[round_line].orig - m.pairs[line].orig;
    // Negated so that a negative or NaN overshoot collapses too.
    if (!(d >= 0.5f)) return m.pairs[line].fitted;
    return below ? m.pairs[line].fitted - std::round(d) : m.pairs[line].fitted + std::round(d);
}

}  // namespace

Hint_Map hint_map_make(const Hint_Metrics& metrics, float pixel_size, unsigned units_per_em) {
    Hint_Map m;
    if (!metrics.valid || units_per_em == 0) return m;
    float s = pixel_size / static_cast<float>(units_per_em);
    const float values[8] = {metrics.descender,      metrics.round_bottom, metrics.baseline,         metrics.x_height,
                             metrics.round_x_height, metrics.cap_height,   metrics.round_cap_height, metrics.ascender};
    for (int i = 0; i < 8; ++i) m.pairs[i].orig = values[i] * s;
    // Must precede the overshoot calls, which read these fitted values. At size 15 with 2000 units
    // per em, an x-height of 1000 gives 7.5 and lands on 8; its round top at 1040 gives 7.8,
    // overshoots by only 0.3 and also lands on 8.
    for (int i : {Descender, Baseline, X_Height, Cap_Height, Ascender}) m.pairs[i].fitted = std::round(m.pairs[i].orig);
    m.pairs[Round_Bottom].fitted = fit_overshoot(m, Baseline, Round_Bottom, true);
    m.pairs[Round_X_Height].fitted = fit_overshoot(m, X_Height, Round_X_Height, false);
    m.pairs[Round_Cap_Height].fitted = fit_overshoot(m, Cap_Height, Round_Cap_Height, false);
    m.enabled = true;
    return m;
}

float hint_map_apply(const Hint_Map& map, float y) {
    if (!map.enabled) return y;
    const Hint_Pair* p = map.pairs;
    for (int i = 0; i < 8; ++i) {
        if (!(y <= p[i].orig)) continue;
        // Below the first pair nothing stretches: y shifts by as much as the descender did.
        if (i == 0) return y - p[0].orig + p[0].fitted;
        if (p[i].orig == p[i - 1].orig) return p[i - 1].fitted;
        // With 0 kept at 0 and 7.5 moved to 8, a y of 3.75 becomes 4.
        return p[i - 1].fitted + (p[i].fitted - p[i - 1].fitted) * (y - p[i - 1].orig) / (p[i].orig - p[i - 1].orig);
    }
    return y - p[7].orig + p[7].fitted;
}

}  // namespace raster
