// Light autohinting: vertical features (baseline, x-height, cap height, …) snapped to whole pixels,
// everything between them stretched linearly. x is never hinted.
#pragma once

namespace raster {

// Font-unit heights measured from sample letters; all 0 when `valid` is false.
struct Hint_Metrics {
    float descender = 0;
    float round_bottom = 0;
    float baseline = 0;
    float x_height = 0;
    float round_x_height = 0;
    float cap_height = 0;
    float round_cap_height = 0;
    float ascender = 0;
    bool valid = false;
};

struct Hint_Pair {
    float orig = 0;    // pixel height, y up, baseline 0
    float fitted = 0;  // where it lands
};

// Pairs in the order of Hint_Metrics' fields. A map that is not enabled means no hinting.
struct Hint_Map {
    Hint_Pair pairs[8] = {};
    bool enabled = false;
};

// Not enabled when the metrics are invalid or units_per_em is 0.
Hint_Map hint_map_make(const Hint_Metrics& metrics, float pixel_size, unsigned units_per_em);
// Maps a pixel height (y up) through the map, piecewise linearly in the stored order.
float hint_map_apply(const Hint_Map& map, float y);

}  // namespace raster
