// Checks every fuzz target makes of what the parser hands back; a broken promise aborts, which the
// fuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "parse/outline.h"

namespace parse_fuzz {

inline void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// At most 65,535 points; contour ends rise and stay inside the points; in a cubic outline every
// contour starts on the curve and its control points come in pairs before an on-curve point.
inline void check_outline(const parse::Outline& o) {
    check(o.points.size() <= parse::max_outline_points, "at most 65,535 points");
    for (std::size_t i = 0; i < o.contour_ends.size(); ++i) {
        check(o.contour_ends[i] < o.points.size(), "contour end inside the points");
        if (i) check(o.contour_ends[i] > o.contour_ends[i - 1], "contour ends rise");
    }
    if (!o.cubic) return;
    std::size_t start = 0;
    for (std::uint16_t end : o.contour_ends) {
        check(o.points[start].on_curve, "a cubic contour starts on the curve");
        int run = 0;
        for (std::size_t k = start; k <= end; ++k) {
            run = o.points[k].on_curve ? (check(run == 0 || run == 2, "controls in pairs"), 0) : run + 1;
            check(run <= 2, "controls in pairs");
        }
        check(run == 0, "a cubic contour ends on the curve");
        start = std::size_t(end) + 1;
    }
    check(start == o.points.size(), "every point in a contour");
}

// Glyphs run per input: a font's work is its glyph count times the per-glyph budget, so the fuzz
// targets take the first of them to keep each input within the time limit.
inline constexpr unsigned max_glyphs = 256;

}  // namespace parse_fuzz
