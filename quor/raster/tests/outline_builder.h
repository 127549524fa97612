// Small hand-made outlines for the rasterizer's tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "parse/outline.h"

namespace raster_test {

struct Pt {
    int32_t x, y;
    bool on = true;
};

// Contours in font units; the box is the points' box unless given.
inline parse::Outline make_outline(std::initializer_list<std::vector<Pt>> contours) {
    parse::Outline o;
    bool first = true;
    for (const auto& c : contours) {
        for (const Pt& p : c) {
            o.points.push_back({p.x, p.y, p.on});
            if (first || p.x < o.x_min) o.x_min = static_cast<int16_t>(p.x);
            if (first || p.x > o.x_max) o.x_max = static_cast<int16_t>(p.x);
            if (first || p.y < o.y_min) o.y_min = static_cast<int16_t>(p.y);
            if (first || p.y > o.y_max) o.y_max = static_cast<int16_t>(p.y);
            first = false;
        }
        o.contour_ends.push_back(static_cast<uint16_t>(o.points.size() - 1));
    }
    return o;
}

// Clockwise in font units (y up) is the TrueType outer direction; either fills under non-zero.
inline std::vector<Pt> rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}
inline std::vector<Pt> rect_reversed(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

}  // namespace raster_test
