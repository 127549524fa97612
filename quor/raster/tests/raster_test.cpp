/*
 * Checks the rasterizer, the hint map and the curve flattening on hand-made outlines whose results
 * can be worked out on paper. A table of small shapes goes through rasterize and is compared pixel
 * by pixel, while a counting memory resource shows that failures and empty glyphs keep no bitmap
 * memory. The hint map and the flattening functions are also called directly, to test fitted
 * heights, chord counts, unbroken edge chains and the distance from the true curve. The last tests
 * use enormous coordinates to reach the edge limit and the scan over far-away edges. Many cases
 * use size 10 with 1000 units per em, so 100 units make one pixel.
 */
#include "quor/raster/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "counting_resource.h"
#include "outline_builder.h"

namespace raster {
namespace {

using raster_test::Counting_Resource;
using raster_test::make_outline;
using raster_test::Pt;
using raster_test::rect;
using raster_test::rect_reversed;
using E = quor::Error;
using Rows = std::vector<std::vector<int>>;

// Copies the flat row-major pixels into nested rows of int, so they compare directly with literal
// grids and a mismatch prints as numbers.
Rows rows_of(const Bitmap& b) {
    Rows rows(static_cast<size_t>(b.height));
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) rows[y].push_back(b.pixels[static_cast<size_t>(y * b.width + x)]);
    return rows;
}
Rows filled(int w, int h, int v) {
    return Rows(static_cast<size_t>(h), std::vector<int>(static_cast<size_t>(w), v));
}
Rows repeat(std::vector<int> row, int h) {
    return Rows(static_cast<size_t>(h), row);
}

// The covered area in pixels: a full pixel adds 1 and a half covered one about 0.5, so the sum can
// be held against a shape's geometric area.
double ink(const Bitmap& b) {
    double sum = 0;
    for (uint8_t v : b.pixels) sum += v / 255.0;
    return sum;
}

// Both arguments are pixel heights: 7.4 becomes 740 units and comes back as 7.4 px at size 10. The
// other flat lines already sit on whole pixels and their overshoots of 0.1 px collapse, so the
// effect on a shape above the baseline comes from the x-height arguments.
Hint_Map x_height_map(float x_height, float round_x_height) {
    // Pixel heights at size 10, 1000 units per em: one unit is 0.01 px.
    Hint_Metrics m{-200, -10, 0, x_height * 100, round_x_height * 100, 1000, 1010, 1100, true};
    return hint_map_make(m, 10, 1000);
}

// One call of rasterize and what it must return. An absent hint passes a null pointer, while
// Hint_Map{} passes a real but disabled map, so the two cover different inputs.
struct Raster_Case {
    std::string name;
    parse::Outline outline;
    uint16_t upem;
    float size;
    uint8_t phase;
    std::optional<Hint_Map> hint;
    E error;
    // The origin is y down from the baseline: a shape standing on the baseline and 7 px tall has
    // origin_y -7.
    int width, height, origin_x, origin_y;
    Rows pixels = {};                               // exact, when given
    std::function<void(const Bitmap&)> check = {};  // further checks
};

TEST(Rasterize, EdgeCases) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // 500 by 700 units, which is 5 by 7 px at size 10.
    const auto square = make_outline({rect(0, 0, 500, 700)});
    // A 2.5 px wide bar: the last column is half covered.
    const auto bar = rect(0, 0, 250, 400);
    // A phase moves the shape right by quarter pixels. Phase 2 moves the 5 px square by 0.5, so it
    // touches six columns and the outer two are half covered: 0.5 · 255 rounds to 128. Phase 5
    // wraps to 1: the first column keeps 0.75, giving 191, and the sixth gets 0.25, giving 64.
    const std::vector<Raster_Case> cases = {
        {"whole-pixel square", square, 1000, 10, 0, {}, E::None, 5, 7, 0, -7, filled(5, 7, 255)},
        {"phase 2 shifts half a pixel",
         square,
         1000,
         10,
         2,
         {},
         E::None,
         6,
         7,
         0,
         -7,
         repeat({128, 255, 255, 255, 255, 128}, 7)},
        {"phase 5 acts as phase 1",
         square,
         1000,
         10,
         5,
         {},
         E::None,
         6,
         7,
         0,
         -7,
         repeat({191, 255, 255, 255, 255, 64}, 7)},
        {"only control points: a closed curve through their midpoints",
         make_outline({{{0, 0, false}, {0, 1000, false}, {1000, 1000, false}, {1000, 0, false}}}),
         1000,
         10,
         0,
         {},
         E::None,
         10,
         10,
         0,
         -10,
         {},
         [](const Bitmap& b) {
             // A diamond and four parabolic caps: 1/2 + 4 · (2/3 · 1/8) of the square.
             EXPECT_NEAR(ink(b), 100.0 * 5 / 6, 3.0);  // chords cut inside; a square gives 100, a diamond 50
             // The curve cuts this corner: its nearest point lies 1.25 px in from both sides, so
             // the corner pixel stays empty.
             EXPECT_EQ(b.pixels[0], 0);
             EXPECT_EQ(b.pixels[5 * 10 + 5], 255);
             // The curve runs along the left side here, so this pixel loses only a sliver to the
             // bend.
             EXPECT_GT(b.pixels[5 * 10 + 0], 200);  // the curve passes (0, 5)
         }},
        {"same direction: the overlap is filled once",
         make_outline({bar, bar}),
         1000,
         10,
         0,
         {},
         E::None,
         3,
         4,
         0,
         -4,
         repeat({255, 255, 128}, 4)},
        {"opposite directions cancel",
         make_outline({bar, rect_reversed(0, 0, 250, 400)}),
         1000,
         10,
         0,
         {},
         E::None,
         3,
         4,
         0,
         -4,
         filled(3, 4, 0)},
        {"a reversed inner contour cuts a hole",
         make_outline({rect(0, 0, 600, 600), rect_reversed(200, 200, 400, 400)}),
         1000,
         10,
         0,
         {},
         E::None,
         6,
         6,
         0,
         -6,
         {{255, 255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255, 255},
          {255, 255, 0, 0, 255, 255},
          {255, 255, 0, 0, 255, 255},
          {255, 255, 255, 255, 255, 255},
          {255, 255, 255, 255, 255, 255}}},
        // One unit is 1/8 px, so (16, 23) lies exactly on the sub-scanline at y 1.125: the two
        // edges meeting there cross it once, or the gap to the next bar would fill.
        {"a vertex on a sub-scanline crosses it once",
         make_outline({{{0, 0}, {0, 32}, {16, 32}, {16, 23}, {16, 0}}, rect(32, 0, 48, 32)}),
         1000,
         125,
         0,
         {},
         E::None,
         6,
         4,
         0,
         -4,
         repeat({255, 255, 0, 0, 255, 255}, 4)},
        {"an outline 5000 px tall",
         make_outline({rect(0, 0, 10, 5000)}),
         1000,
         1000,
         0,
         {},
         E::Out_Of_Memory,
         0,
         0,
         0,
         0},
        {"an outline 4096 px wide is still drawn",
         make_outline({rect(0, 0, 4096, 1)}),
         1000,
         1000,
         0,
         {},
         E::None,
         4096,
         1,
         0,
         -1},
        {"size 0", square, 1000, 0, 0, {}, E::Invalid, 0, 0, 0, 0},
        {"negative size", square, 1000, -3, 0, {}, E::Invalid, 0, 0, 0, 0},
        {"NaN size", square, 1000, nan, 0, {}, E::Invalid, 0, 0, 0, 0},
        {"infinite size", square, 1000, inf, 0, {}, E::Invalid, 0, 0, 0, 0},
        {"0 units per em", square, 0, 10, 0, {}, E::Invalid, 0, 0, 0, 0},
        {"no ink: an empty box", make_outline({}), 1000, 10, 0, {}, E::None, 0, 0, 0, 0},
        {"no ink: a box without height", make_outline({rect(0, 0, 500, 0)}), 1000, 10, 0, {}, E::None, 0, 0, 0, 0},
        {"a contour ending past the points is skipped",
         [] {
             // Index 99 is beyond the eight points, so the second square is dropped. The outline's
             // box still spans both squares, which is why the bitmap stays 5 px wide with three
             // empty columns.
             auto o = make_outline({rect(0, 0, 200, 200), rect(300, 0, 500, 200)});
             o.contour_ends = {3, 99};
             return o;
         }(),
         1000,
         10,
         0,
         {},
         E::None,
         5,
         2,
         0,
         -2,
         repeat({255, 255, 0, 0, 0}, 2)},
        {"a contour starting after its end is skipped, the next starts after that end",
         [] {
             // In pixels the triangle's corners are (0, 2), (2, 2) and (2, 0), so its slanted side
             // runs from top left to bottom right of the first square. It halves the first pixel
             // of the top row and the second of the bottom row, giving 128 in each.
             auto o = make_outline({rect(0, 0, 200, 200), rect(300, 0, 500, 200)});
             // 0..1 (no area), 2..0 skipped, then the triangle 1..3 and the square 4..7.
             o.contour_ends = {1, 0, 3, 7};
             return o;
         }(),
         1000,
         10,
         0,
         {},
         E::None,
         5,
         2,
         0,
         -2,
         {{128, 255, 0, 255, 255}, {0, 128, 0, 255, 255}}},
        {"the hint map snaps a 7.4 px x-height to 7 px", square, 1000, 10, 0, x_height_map(7.0f, 7.3f), E::None, 5, 7,
         0, -7, filled(5, 7, 255)},
        {"a disabled hint map is no map", make_outline({rect(0, 0, 500, 740)}), 1000, 10, 0, Hint_Map{}, E::None, 5, 8,
         0, -8,
         [] {
             // The sub-scanlines lie 1/8, 3/8, 5/8 and 7/8 px above the row's lower side. The
             // first two fall below 0.4 and count fully, so the row gets 128 and not the exact
             // area's 102.
             Rows r = filled(5, 8, 255);
             r[0] = {128, 128, 128, 128, 128};  // 0.4 of the top row: two of four sub-scanlines
             return r;
         }()},
        {"with the map the same outline is 7 px tall", make_outline({rect(0, 0, 500, 740)}), 1000, 10, 0,
         x_height_map(7.4f, 7.7f), E::None, 5, 7, 0, -7, filled(5, 7, 255)},
    };
    // Shared by all cases, so each one after the first starts with whatever edges the previous one
    // left.
    std::vector<Edge> edges;
    for (const Raster_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new counter for each case, so a leak is reported under the name of the case that
        // caused it.
        Counting_Resource mem;
        const Hint_Map* hint = c.hint ? &*c.hint : nullptr;
        Rasterized r = rasterize(c.outline, c.upem, edges, c.phase, &mem, nullptr, c.size, hint);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.bitmap.width, c.width);
        EXPECT_EQ(r.bitmap.height, c.height);
        EXPECT_EQ(r.origin_x, c.origin_x);
        EXPECT_EQ(r.origin_y, c.origin_y);
        // An error or an empty glyph must leave nothing allocated, even before bitmap_destroy is
        // called.
        if (c.error != E::None || c.width == 0) {
            EXPECT_EQ(mem.live_blocks, 0u);
        }
        // An empty grid means the case states only size, origin and error; otherwise even blank
        // pixels must be spelled out, as the cancelling bars do.
        if (!c.pixels.empty()) {
            EXPECT_EQ(rows_of(r.bitmap), c.pixels);
        }
        if (c.check) c.check(r.bitmap);
        // Called for failed and empty results too, so destroying a bitmap without pixels has to
        // work.
        bitmap_destroy(r.bitmap, &mem);
        EXPECT_EQ(mem.live_bytes, 0u);
    }
}

TEST(Rasterize, FailedBitmapAllocationIsOutOfMemory) {
    Counting_Resource mem;
    // Refuses any request of one byte or more. The failure has to come back as an error value,
    // since an escaping bad_alloc would fail the test.
    mem.refuse_from = 1;
    std::vector<Edge> edges;
    Rasterized r = rasterize(make_outline({rect(0, 0, 500, 700)}), 1000, edges, 0, &mem, nullptr, 10, nullptr);
    EXPECT_EQ(r.error, E::Out_Of_Memory);
    EXPECT_EQ(r.bitmap.width, 0);
    EXPECT_EQ(mem.live_blocks, 0u);
}

TEST(Rasterize, ReusesTheCallersEdgeList) {
    // The stale edges would add winding of their own if rasterize appended to the list without
    // clearing it.
    std::vector<Edge> edges(5000, Edge{1, 2, 3, 4});  // left over from an earlier glyph
    Counting_Resource mem;
    Rasterized r = rasterize(make_outline({rect(0, 0, 500, 700)}), 1000, edges, 0, &mem, nullptr, 10, nullptr);
    EXPECT_EQ(rows_of(r.bitmap), filled(5, 7, 255));
    // One edge for each side of the rectangle; the horizontal sides are in the list as well.
    EXPECT_EQ(edges.size(), 4u);
    bitmap_destroy(r.bitmap, &mem);
}

// ---- Hint map -------------------------------------------------------------------------------------

TEST(HintMap, FitsLinesAndOvershoots) {
    // The fitted values follow the order of the metrics: descender, round bottom, baseline,
    // x-height, round x-height, cap height, round cap height, ascender.
    struct Case {
        const char* name;
        Hint_Metrics metrics;  // at size 1000 and 1000 units per em, one unit is one pixel
        bool enabled;
        float fitted[8];
    };
    // A round line is fitted by its distance from its flat line, not by its own height. At 7.4 and
    // 7.7 the distance 0.3 is under half a pixel, so both become 7, although 7.7 alone would round
    // to 8. At 7.4 and 8.0 the distance 0.6 rounds to 1, which gives 7 and 8. Exactly half a
    // pixel, as from 10 to 10.5, already counts as 1.
    const std::vector<Case> cases = {
        {"main lines round half away from zero",
         {-2.5f, -2.5f, 0, 7.5f, 7.5f, 9.49f, 9.49f, 11.5f, true},
         true,
         {-3, -3, 0, 8, 8, 9, 9, 12}},
        {"x-height 7.4, round 7.7: the overshoot collapses",
         {-2, -0.3f, 0, 7.4f, 7.7f, 10, 10.2f, 11, true},
         true,
         {-2, 0, 0, 7, 7, 10, 10, 11}},
        {"x-height 7.4, round 8.0: the overshoot becomes 1 px",
         {-2, -0.6f, 0, 7.4f, 8.0f, 10, 10.5f, 11, true},
         true,
         {-2, -1, 0, 7, 8, 10, 11, 11}},
        {"invalid metrics give no map", {-2, -1, 0, 7, 8, 10, 11, 12, false}, false, {}},
    };
    for (const Case& c : cases) {
        Hint_Map m = hint_map_make(c.metrics, 1000, 1000);
        EXPECT_EQ(m.enabled, c.enabled) << c.name;
        // A disabled map promises nothing about its pairs, so they are not compared.
        if (!c.enabled) continue;
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(m.pairs[i].fitted, c.fitted[i]) << c.name << " pair " << i;
    }
    // Valid metrics with zero units per em have no scale, so the result must be a disabled map.
    EXPECT_FALSE(hint_map_make({-2, -1, 0, 7, 8, 10, 11, 12, true}, 10, 0).enabled);
}

TEST(HintMap, EvaluatesPiecewiseInStoredOrder) {
    // The pairs are filled in by hand to get two equal heights, 7.4, with different fitted values;
    // hint_map_make would collapse an overshoot of zero.
    Hint_Map m;
    m.enabled = true;
    const float orig[8] = {-2, -0.2f, 0, 7.4f, 7.4f, 10, 10, 11.6f};
    const float fitted[8] = {-2, 0, 0, 7, 8, 10, 10, 12};
    for (int i = 0; i < 8; ++i) m.pairs[i] = {orig[i], fitted[i]};
    struct Case {
        float y, want;
    };
    // Between two pairs the height is interpolated: 3.7 is half of 7.4, so it lands at half of 7,
    // and 8.7 is half way from 7.4 to 10, so it lands half way from 8 to 10. Outside the table the
    // nearest end pair's shift applies: 13.6 lies 2 above 11.6 and becomes 12 + 2.
    const std::vector<Case> cases = {
        {-5, -5},      // slope 1 below the table
        {-2, -2},      // on the first pair
        {-1.1f, -1},   // half way from descender to round bottom
        {3.7f, 3.5f},  // half way up to the x-height
        {7.4f, 7},     // the first pair it reaches wins over the equal one after it
        {8.7f, 9},     // from the round x-height (7.4 -> 8) to the cap height
        {10, 10},      //
        {13.6f, 14},   // slope 1 above the table
    };
    for (const Case& c : cases) EXPECT_NEAR(hint_map_apply(m, c.y), c.want, 1e-5) << c.y;
    // Out of order: the first pair above y decides, whatever follows.
    Hint_Map u = m;
    // The pairs after this one still hold 7.4 and 10, both below 11. A search that assumed sorted
    // pairs could choose a different segment.
    u.pairs[3] = {12, 12};
    EXPECT_NEAR(hint_map_apply(u, 11), 11, 1e-5);  // between baseline (0) and 12, linear: 11
    // Without a map the height must come back bit for bit, hence the exact comparison.
    m.enabled = false;
    EXPECT_EQ(hint_map_apply(m, 3.7f), 3.7f);
}

// ---- Flattening -----------------------------------------------------------------------------------

TEST(Flatten, QuadraticsSplitUntilWithinHalfAPixel) {
    // A quadratic's middle lies half as far from the chord's middle as its control point does, so
    // a control half a pixel off means a quarter pixel of error. Each split divides the control's
    // offset by four: 64 goes to 16, 4, 1 and 0.25, which is four levels and 16 chords.
    struct Case {
        const char* name;
        Px p0, c, p1;
        size_t min_edges, max_edges;
    };
    const float far = 1073741824.0f;
    // NaN fails every ordered comparison, so it never counts as flat enough, and only the depth
    // limit ends the splitting, at 2^16 chords.
    const std::vector<Case> cases = {
        {"control on the chord", {0, 0}, {5, 0}, {10, 0}, 1, 1},
        {"control half a pixel off", {0, 0}, {5, 0.5f}, {10, 0}, 1, 1},
        {"control a little more than half a pixel off", {0, 0}, {5, 0.51f}, {10, 0}, 2, 2},
        {"control 64 px out: 4 levels", {0, 0}, {5, 64}, {10, 0}, 16, 16},
        // Without a limit this one needs 16 levels; f32 rounding ends some branches earlier.
        {"control 2^30 px out: at most 16 levels", {0, 0}, {far, far}, {10, 0}, 8193, 65536},
        {"a NaN control splits to the depth limit", {0, 0}, {std::nanf(""), 0}, {10, 0}, 65536, 65536},
    };
    for (const Case& c : cases) {
        // A fresh list for each case, because emit_quadratic appends and does not clear.
        std::vector<Edge> edges;
        EXPECT_TRUE(emit_quadratic(edges, c.p0, c.c, c.p1)) << c.name;
        // Stops the test on an empty list, before front and back are read.
        ASSERT_GE(edges.size(), c.min_edges) << c.name;
        ASSERT_LE(edges.size(), c.max_edges) << c.name;
        // The ends must be the given points exactly, not nearly, so that the next segment of a
        // contour joins without a gap.
        EXPECT_EQ(edges.front().x0, c.p0.x) << c.name;
        EXPECT_EQ(edges.back().x1, c.p1.x) << c.name;
        EXPECT_EQ(edges.back().y1, c.p1.y) << c.name;
        // The NaN case is left out because NaN is unequal even to itself, so its joints cannot be
        // compared.
        for (size_t i = 1; i < edges.size() && !std::isnan(c.c.x); ++i) {
            ASSERT_EQ(edges[i].x0, edges[i - 1].x1) << c.name << " edge " << i;
            ASSERT_EQ(edges[i].y0, edges[i - 1].y1) << c.name << " edge " << i;
        }
    }
}

// The distance from (x, y) to the nearest of the chords.
double distance_to_chords(const std::vector<Edge>& edges, double x, double y) {
    double best = 1e9;
    for (const Edge& e : edges) {
        double dx = e.x1 - e.x0, dy = e.y1 - e.y0;
        // The fraction along the chord where the perpendicular from the point meets it. Clamping
        // to 0..1 makes a point beyond an end measure to that end instead of to the endless line.
        double f = std::clamp(((x - e.x0) * dx + (y - e.y0) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        best = std::min(best, std::hypot(x - (e.x0 + f * dx), y - (e.y0 + f * dy)));
    }
    return best;
}

TEST(Flatten, ChordsStayWithinAQuarterPixelOfTheCurve) {
    std::vector<Edge> edges;
    Px p0{0, 0}, c{40, 90}, p1{100, 10};
    ASSERT_TRUE(emit_quadratic(edges, p0, c, p1));
    // Samples 1001 points of the exact curve in its Bernstein form and measures each against the
    // chords. The bound of 0.26 allows a little rounding above the promised quarter pixel.
    for (int i = 0; i <= 1000; ++i) {
        float t = i / 1000.0f, u = 1 - t;
        float x = u * u * p0.x + 2 * u * t * c.x + t * t * p1.x;
        float y = u * u * p0.y + 2 * u * t * c.y + t * t * p1.y;
        ASSERT_LT(distance_to_chords(edges, x, y), 0.26) << "t " << t;
    }
}

TEST(Flatten, CubicsStepUntilWithinAQuarterPixel) {
    // The step count follows from the longer of the two second differences, p0 - 2·c0 + c1 and c0
    // - 2·c1 + p1. With length d and n steps a chord is at most 0.75 · d / n² from the curve, so a
    // quarter pixel needs n of at least sqrt(3 · d).
    struct Case {
        const char* name;
        Px p0, c0, c1, p1;
        size_t edges;
    };
    const float far = 1073741824.0f;
    // A control raised by 0.16 gives d = 0.32 and 3 · d = 0.96, so one step is enough; 0.17 gives
    // 1.02 and needs two. For the S the first difference is (100, -300), of length 316.2, and the
    // root of 948.7 is 30.8, rounded up to 31.
    const std::vector<Case> cases = {
        {"controls at the thirds of the chord", {0, 0}, {10, 0}, {20, 0}, {30, 0}, 1},
        {"second differences under 1/3 px", {0, 0}, {10, 0.16f}, {20, 0}, {30, 0}, 1},
        {"a little more", {0, 0}, {10, 0.17f}, {20, 0}, {30, 0}, 2},
        {"an S of 100 px: ceil(sqrt(3 · 316.2)) steps", {0, 0}, {0, 100}, {100, -100}, {100, 0}, 31},
        {"controls 2^30 px out: at most 2^16 steps", {0, 0}, {far, far}, {-far, far}, {10, 0}, 65536},
        {"a NaN control: the most steps", {0, 0}, {std::nanf(""), 0}, {0, 0}, {10, 0}, 65536},
    };
    for (const Case& c : cases) {
        std::vector<Edge> edges;
        EXPECT_TRUE(emit_cubic(edges, c.p0, c.c0, c.c1, c.p1)) << c.name;
        // The count is exact because it is computed up front from the controls, unlike the
        // quadratic's, which depends on how each branch splits.
        ASSERT_EQ(edges.size(), c.edges) << c.name;
        EXPECT_EQ(edges.front().x0, c.p0.x) << c.name;
        EXPECT_EQ(edges.back().x1, c.p1.x) << c.name;
        EXPECT_EQ(edges.back().y1, c.p1.y) << c.name;
    }
    // Within a quarter pixel of the curve all along.
    std::vector<Edge> edges;
    // A lopsided curve, so the two second differences differ and the bound is tested away from
    // symmetry.
    const Px p0{0, 0}, c0{-30, 120}, c1{140, 90}, p1{100, -10};
    ASSERT_TRUE(emit_cubic(edges, p0, c0, c1, p1));
    for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0, u = 1 - t;
        const double x = u * u * u * p0.x + 3 * u * u * t * c0.x + 3 * u * t * t * c1.x + t * t * t * p1.x;
        const double y = u * u * u * p0.y + 3 * u * u * t * c0.y + 3 * u * t * t * c1.y + t * t * t * p1.y;
        ASSERT_LT(distance_to_chords(edges, x, y), 0.26) << "t " << t;
    }
}

TEST(Flatten, CubicContoursPairTheirControlPoints) {
    // A square with one cubic side, as a charstring gives it: moveto, line, two controls and the
    // curve's end, then back to the start; a third control in a row ends its cubic itself.
    const std::vector<parse::Outline_Point> pts = {{0, 0, true},   {0, 10, true},  {3, 14, false},
                                                   {7, 14, false}, {10, 10, true}, {10, 0, true}};
    std::vector<Edge> edges;
    ASSERT_TRUE(flatten_contour(pts, edges, 1, 1, 0, nullptr, true));
    // Three straight sides and at least two chords for the cubic; a single chord would miss its
    // crest.
    ASSERT_GE(edges.size(), 5u);
    // The contour starts at (0, 0) and the first edge reaches (0, 10), which is y -10 once flipped
    // to y down.
    EXPECT_EQ(edges[0].x1, 0);  // the line up
    EXPECT_EQ(edges[0].y1, -10);
    float top = 0;
    for (size_t i = 1; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i].x0, edges[i - 1].x1);
        EXPECT_EQ(edges[i].y0, edges[i - 1].y1);
        top = std::min(top, edges[i].y1);
    }
    // At the middle of the cubic the height is (10 + 3 · 14 + 3 · 14 + 10) / 8 = 13. Reading the
    // two controls as quadratic ones would give a different crest.
    EXPECT_NEAR(top, -13, 0.26);  // the cubic's crest, y down
    EXPECT_EQ(edges.back().x1, 0);
    EXPECT_EQ(edges.back().y1, 0);
    const std::vector<parse::Outline_Point> three = {{0, 0, true}, {5, 5, false}, {6, 6, false}, {7, 0, false}};
    // flatten_contour appends, so the previous contour's edges have to go first.
    edges.clear();
    ASSERT_TRUE(flatten_contour(three, edges, 1, 1, 0, nullptr, true));
    // The last control point serves as the cubic's end, and a line from there closes the contour
    // at x 0.
    EXPECT_EQ(edges.back().x1, 0);
    // A cubic contour without an on-curve point draws nothing.
    edges.clear();
    // Having nothing to draw is not a failure: the call returns true, since false is kept for a
    // full edge list.
    ASSERT_TRUE(flatten_contour(std::vector<parse::Outline_Point>{{0, 0, false}, {5, 5, false}}, edges, 1, 1, 0,
                                nullptr, true));
    EXPECT_TRUE(edges.empty());
}

TEST(Flatten, ContoursCloseOnTheirFirstOnCurvePoint) {
    // Starts on a control point, has two controls in a row (an implied on-curve midpoint) and ends
    // with a control point that curves back to the start.
    const std::vector<parse::Outline_Point> pts = {{0, 100, false},    {100, 100, true}, {200, 0, false},
                                                   {100, -100, false}, {0, -100, true},  {-100, 0, false}};
    std::vector<Edge> edges;
    ASSERT_TRUE(flatten_contour(pts, edges, 1, 1, 0, nullptr));
    ASSERT_FALSE(edges.empty());
    // The list begins at the second point, because the first is a control point; that one is held
    // back for the curve that closes the contour.
    EXPECT_EQ(edges.front().x0, 100);  // the first on-curve point, y flipped
    EXPECT_EQ(edges.front().y0, -100);
    EXPECT_EQ(edges.back().x1, 100);
    EXPECT_EQ(edges.back().y1, -100);
    // Two controls in a row share an on-curve point half way between them. Both curves must end
    // exactly there, so one joint of the chain has to equal it without tolerance.
    bool through_implied = false;
    for (size_t i = 1; i < edges.size(); ++i) {
        EXPECT_EQ(edges[i].x0, edges[i - 1].x1);
        EXPECT_EQ(edges[i].y0, edges[i - 1].y1);
        through_implied |= edges[i].x0 == 150 && edges[i].y0 == 50;
    }
    EXPECT_TRUE(through_implied);  // midpoint of (200, 0) and (100, -100), y flipped
}

TEST(Flatten, MidpointsOfExtremeCoordinatesDoNotOverflow) {
    const int32_t big = std::numeric_limits<int32_t>::max();
    // All three points are controls, so even the start is a computed midpoint. Adding two such
    // coordinates in 32 bits would overflow.
    const std::vector<parse::Outline_Point> pts = {{big, big, false}, {big, big - 2, false}, {big - 2, big, false}};
    std::vector<Edge> edges;
    ASSERT_TRUE(flatten_contour(pts, edges, 1.0f / 1024, 1.0f / 1024, 0, nullptr));
    for (const Edge& e : edges) {
        // The scale turns 2^31 units into 2097152 px, so true midpoints stay just above this
        // bound, while a wrapped sum would land near zero.
        EXPECT_GT(e.x0, 2097150.0f);
        EXPECT_GT(-e.y0, 2097150.0f);
    }
}

// ---- Hostile outlines -----------------------------------------------------------------------------

// One contour of 32,767 curves in a 10 × 10 box whose control points lie 2^30 units out.
parse::Outline hostile_outline() {
    parse::Outline o;
    const int32_t far = 1 << 30;
    o.points.push_back({0, 0, true});
    // One start and two points for each curve make 65535 points, so the last index, 65534, still
    // fits the 16-bit contour end.
    for (int i = 0; i < 32767; ++i) {
        o.points.push_back({i % 2 ? -far : far, i % 3 ? far : -far, false});
        o.points.push_back({(i * 7) % 11, (i * 5) % 11, true});
    }
    o.contour_ends.push_back(static_cast<uint16_t>(o.points.size() - 1));
    // The box is set by hand to cover only the on-curve points, which keeps the bitmap small while
    // the controls lie far outside it.
    o.x_max = o.y_max = 10;
    return o;
}

TEST(Rasterize, HostileCurvesStopAtTheEdgeLimit) {
    const parse::Outline o = hostile_outline();
    ASSERT_EQ(o.points.size(), 65535u);
    std::vector<Edge> edges;
    // At 12 and 2048 the box is at most 10 px, so the refusal comes from the edge list: each curve
    // needs thousands of chords and a few hundred curves fill it. At 1000000 the box, about 4883
    // px, is over the bitmap limit as well.
    for (float size : {12.0f, 2048.0f, 1000000.0f}) {
        Counting_Resource mem;
        Rasterized r = rasterize(o, 2048, edges, 1, &mem, nullptr, size, nullptr);
        EXPECT_EQ(r.error, E::Out_Of_Memory) << size;
        EXPECT_EQ(r.bitmap.width, 0);
        EXPECT_EQ(mem.live_blocks, 0u);
        // Even after the failure the caller's list has not grown past the limit.
        EXPECT_LE(edges.size(), max_edges);
    }
}

TEST(Rasterize, HugeCoordinatesInASmallBoxStayDefined) {
    // Few enough curves to stay under the edge limit, so the scan runs over edges reaching far
    // outside the bitmap: at 6400 px (400 px a unit) their crossings lie past int's range.
    const int32_t big = std::numeric_limits<int32_t>::max(), small = std::numeric_limits<int32_t>::min();
    // y runs linearly along these curves while x reaches 2^30 units out.
    parse::Outline o =
        make_outline({{{0, 0}, {big, 5, false}, {10, 10}, {small, 5, false}, {10, 0}}, rect(0, 0, 2, 2)});
    // make_outline counts control points in the box and narrows them to 16 bits, which is
    // meaningless for these values, so the box is set to the 2 by 2 square.
    o.x_min = o.y_min = 0;
    o.x_max = o.y_max = 2;
    // At 400 px a unit each line already falls on a whole pixel, so the map runs the hinted path
    // without moving those heights.
    Hint_Map hint = hint_map_make({-1, -1, 0, 5, 5, 8, 8, 10, true}, 6400, 16);
    std::vector<Edge> edges;
    // The 2-unit box becomes 1.5 px at size 12 and 800 px at size 6400, both well inside the
    // bitmap limit.
    for (float size : {12.0f, 6400.0f}) {
        // The casts give both list elements one type; a bare nullptr next to a Hint_Map pointer
        // would not let the list's type be deduced.
        for (const Hint_Map* h : {static_cast<const Hint_Map*>(nullptr), static_cast<const Hint_Map*>(&hint)}) {
            Counting_Resource mem;
            Rasterized r = rasterize(o, 16, edges, 3, &mem, nullptr, size, h);
            // Success is required here, so the far crossings have to be handled in the scan itself
            // and cannot be avoided by refusing the glyph.
            EXPECT_EQ(r.error, E::None) << size;
            EXPECT_GT(r.bitmap.width, 0);
            bitmap_destroy(r.bitmap, &mem);
            EXPECT_EQ(mem.live_bytes, 0u);
        }
    }
}

}  // namespace
}  // namespace raster
