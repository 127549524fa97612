// How the draw primitives and the clip stack build a target's batch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "draw.h"
#include "renderer.h"

using namespace orvel;

namespace {

// A target with a 200 x 100 logical frame at scale 1.5 (300 x 150 device pixels), no GPU.
struct Batch_Fixture : ::testing::Test {
    Renderer r;
    Window_Target t;
    void SetUp() override {
        // The sizes and scale must be set before the reset, because the reset opens the first
        // range from them.
        t.fb_size = {200, 100};
        t.fb_size_px = {300, 150};
        t.scale = 1.5f;
        // The draw calls take only the renderer and reach the batch through `cur`.
        r.cur = &t;
        batch_frame_reset(t);
    }
};

// One expected vertex: position, box centre, half size, corner radius, kind and texture
// coordinates. Colour is left out, so these tables do not check it.
struct V {
    float x, y, cx, cy, hx, hy, radius, kind, u, v;
};

void expect_vertices(const std::vector<Vertex>& got, const std::vector<V>& want, const std::string& name) {
    // A fatal assertion leaves only this helper, not the test that called it. It keeps the loop
    // below from reading past the end of `got`.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); i++) {
        const Vertex& g = got[i];
        const V& w = want[i];
        // Names the case and the vertex in the message of each failure in this pass of the loop.
        SCOPED_TRACE(name + " vertex " + std::to_string(i));
        EXPECT_FLOAT_EQ(g.pos[0], w.x);
        EXPECT_FLOAT_EQ(g.pos[1], w.y);
        EXPECT_FLOAT_EQ(g.center[0], w.cx);
        EXPECT_FLOAT_EQ(g.center[1], w.cy);
        EXPECT_FLOAT_EQ(g.half_size[0], w.hx);
        EXPECT_FLOAT_EQ(g.half_size[1], w.hy);
        EXPECT_FLOAT_EQ(g.radius, w.radius);
        EXPECT_FLOAT_EQ(g.kind, w.kind);
        EXPECT_FLOAT_EQ(g.uv[0], w.u);
        EXPECT_FLOAT_EQ(g.uv[1], w.v);
    }
}

const Color kRed{1, 0, 0, 1};
const Color kHalf{0.2f, 0.4f, 0.6f, 0.5f};

}  // namespace

TEST_F(Batch_Fixture, PrimitivesBuildTheirVertices) {
    struct Case {
        std::string name;
        std::function<void(Renderer&)> draw;
        std::vector<V> want;
    };
    // Quads list their corners as top left, top right, bottom right, bottom left. The kinds
    // expected are 0 for rectangles, 1 for glyphs, 2 for images, 3 for strips and 4 for shadows.
    const std::vector<Case> cases = {
        {"rect radius capped at the shorter half side",
         [](Renderer& rr) {
             // The half size is 50 by 10, so the requested radius of 50 comes out as 10.
             draw_rect(rr, {10, 20}, {100, 20}, kRed, 50);
         },
         {{10, 20, 60, 30, 50, 10, 10, 0, 0, 0},
          {110, 20, 60, 30, 50, 10, 10, 0, 0, 0},
          {110, 40, 60, 30, 50, 10, 10, 0, 0, 0},
          {10, 40, 60, 30, 50, 10, 10, 0, 0, 0}}},
        {"rect with square corners",
         [](Renderer& rr) {
             draw_rect(rr, {0, 0}, {20, 20}, kRed, 0);
         },
         {{0, 0, 10, 10, 10, 10, 0, 0, 0, 0},
          {20, 0, 10, 10, 10, 10, 0, 0, 0, 0},
          {20, 20, 10, 10, 10, 10, 0, 0, 0, 0},
          {0, 20, 10, 10, 10, 10, 0, 0, 0, 0}}},
        {"shadow moved by its offset and grown by its blur",
         [](Renderer& rr) {
             // The offset moves the box to (10, 14), and the blur of 8 grows the quad on each side
             // to x 2..68 and y 6..52. The half size stays that of the ungrown box, 25 by 15, and
             // u carries the blur.
             draw_shadow(rr, {10, 10}, {50, 30}, 4, 8, kRed, {0, 4});
         },
         {{2, 6, 35, 29, 25, 15, 4, 4, 8, 0},
          {68, 6, 35, 29, 25, 15, 4, 4, 8, 0},
          {68, 52, 35, 29, 25, 15, 4, 4, 8, 0},
          {2, 52, 35, 29, 25, 15, 4, 4, 8, 0}}},
        {"shadow without blur draws nothing",
         [](Renderer& rr) {
             draw_shadow(rr, {10, 10}, {50, 30}, 4, 0, kRed, {0, 0});
         },
         {}},
        {"gradient rect is a kind-0 quad",
         [](Renderer& rr) {
             // The radius of 3 fits the shorter half side of 5, so it is kept. The four corner
             // colours are not compared here.
             draw_gradient_rect(rr, {0, 0}, {40, 10}, kRed, kRed, kHalf, kHalf, 3);
         },
         {{0, 0, 20, 5, 20, 5, 3, 0, 0, 0},
          {40, 0, 20, 5, 20, 5, 3, 0, 0, 0},
          {40, 10, 20, 5, 20, 5, 3, 0, 0, 0},
          {0, 10, 20, 5, 20, 5, 3, 0, 0, 0}}},
        {"glyph quad carries its texture rectangle",
         [](Renderer& rr) { batch_push_glyph(rr, 1, 2, 11, 22, 0.25f, 0.5f, 0.75f, 1, kRed); },
         {{1, 2, 0, 0, 0, 0, 0, 1, 0.25f, 0.5f},
          {11, 2, 0, 0, 0, 0, 0, 1, 0.75f, 0.5f},
          {11, 22, 0, 0, 0, 0, 0, 1, 0.75f, 1},
          {1, 22, 0, 0, 0, 0, 0, 1, 0.25f, 1}}},
        {"image without radius is not masked",
         [](Renderer& rr) {
             // Without a radius the centre and half size stay 0, unlike the next image case, where
             // they describe the box to round.
             batch_push_image(rr, VK_NULL_HANDLE, {5, 5}, {20, 10}, {0, 0}, {1, 1}, kRed, 0);
         },
         {{5, 5, 0, 0, 0, 0, 0, 2, 0, 0},
          {25, 5, 0, 0, 0, 0, 0, 2, 1, 0},
          {25, 15, 0, 0, 0, 0, 0, 2, 1, 1},
          {5, 15, 0, 0, 0, 0, 0, 2, 0, 1}}},
        {"image with radius carries its rounded box",
         [](Renderer& rr) {
             batch_push_image(rr, VK_NULL_HANDLE, {0, 0}, {40, 20}, {0.1f, 0.2f}, {0.9f, 0.8f}, kRed, 6);
         },
         {{0, 0, 20, 10, 20, 10, 6, 2, 0.1f, 0.2f},
          {40, 0, 20, 10, 20, 10, 6, 2, 0.9f, 0.2f},
          {40, 20, 20, 10, 20, 10, 6, 2, 0.9f, 0.8f},
          {0, 20, 20, 10, 20, 10, 6, 2, 0.1f, 0.8f}}},
        {"triangle strip of three points",
         [](Renderer& rr) {
             draw_triangle_strip(rr, {{0, 0}, {10, 0}, {0, 10}}, kRed);
         },
         {{0, 0, 0, 0, 0, 0, 0, 3, 0, 0}, {10, 0, 0, 0, 0, 0, 0, 3, 0, 0}, {0, 10, 0, 0, 0, 0, 0, 3, 0, 0}}},
        {"strip of two points draws nothing",
         [](Renderer& rr) {
             // A triangle needs three points, so not even the two vertices may be left in the
             // batch.
             draw_triangle_strip(rr, {{0, 0}, {10, 0}}, kRed);
         },
         {}},
    };
    for (const Case& c : cases) {
        // Vertices pile up in the batch until a reset, so without this each case would also see
        // the shapes of the ones before it.
        batch_frame_reset(t);
        c.draw(r);
        expect_vertices(t.batch.vertices, c.want, c.name);
        // Only quads have this index pattern; the strip and the cases that draw nothing are
        // skipped.
        if (c.want.size() == 4) {
            EXPECT_EQ(t.batch.indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3})) << c.name;
        }
    }
}

TEST_F(Batch_Fixture, IndicesFollowTheVertexCountBeforeEachShape) {
    draw_rect(r, {0, 0}, {10, 10}, kRed, 0);
    // Five points make three triangles, 4 5 6, 5 6 7 and 6 7 8, each sliding one point along
    // without swapping its order. The next rectangle therefore starts at vertex 9.
    draw_triangle_strip(r, {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 2}}, kRed);
    draw_rect(r, {0, 0}, {10, 10}, kRed, 0);
    EXPECT_EQ(t.batch.indices,
              (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 5, 6, 7, 6, 7, 8, 9, 10, 11, 9, 11, 12}));
    EXPECT_EQ(t.batch.vertices.size(), 13u);
}

TEST_F(Batch_Fixture, AlphaMultiplierSparesStripsAndStrokes) {
    t.alpha_multiplier = 0.5f;
    draw_rect(r, {0, 0}, {10, 10}, kHalf, 0);
    draw_shadow(r, {0, 0}, {10, 10}, 0, 2, kHalf, {0, 0});
    draw_gradient_rect(r, {0, 0}, {10, 10}, kHalf, kRed, kHalf, kRed, 0);
    batch_push_glyph(r, 0, 0, 1, 1, 0, 0, 1, 1, kHalf);
    batch_push_image(r, VK_NULL_HANDLE, {0, 0}, {1, 1}, {0, 0}, {1, 1}, kHalf, 0);
    draw_triangle_strip(r, {{0, 0}, {1, 0}, {0, 1}}, kHalf);
    draw_stroke(r, {{{0, 0}, 1}, {{10, 0}, 1}}, 2, kHalf);
    const auto& v = t.batch.vertices;
    // Five quads of 4 vertices, a strip of 3, and a stroke of two points with a left and a right
    // vertex each.
    ASSERT_EQ(v.size(), 4u * 5 + 3 + 4);
    for (size_t i = 0; i < 20; i++) {
        // The gradient is the third quad, vertices 8 to 11. Its red corners start at alpha 1 and
        // end at 0.5; the other quad vertices go from 0.5 to 0.25.
        float base = (i >= 8 && i < 12 && (i == 9 || i == 11)) ? 1.0f : 0.5f;  // gradient corners tr, bl are red
        EXPECT_FLOAT_EQ(v[i].color[3], base * 0.5f) << "vertex " << i;
    }
    // Strip and stroke vertices keep the colour's own alpha of 0.5, whatever the multiplier.
    for (size_t i = 20; i < v.size(); i++) EXPECT_FLOAT_EQ(v[i].color[3], 0.5f) << "vertex " << i;
    // The red channel is still 0.2, so colours are stored without being multiplied by their alpha.
    EXPECT_FLOAT_EQ(v[0].color[0], 0.2f);  // colour channels untouched
}

TEST_F(Batch_Fixture, StrokeEdges) {
    struct Case {
        std::string name;
        std::vector<Stroke_Point> points;
        float width;
        std::vector<Vec2> strip;  // left, right per point
    };
    // The left edge lies along the normal (dy, -dx) of the direction: a path going right has its
    // left at smaller y, a path going down at larger x. Half the width times the pressure is the
    // distance, so width 4 at pressure 0.5 gives 1.
    const std::vector<Case> cases = {
        {"three collinear points have parallel edges",
         {{{0, 10}, 1}, {{10, 10}, 1}, {{20, 10}, 1}},
         4,
         {{0, 8}, {0, 12}, {10, 8}, {10, 12}, {20, 8}, {20, 12}}},
        {"pressure scales, zero pressure falls back to half width 0.5, above 1 is clamped",
         {{{0, 0}, 0.5f}, {{0, 10}, 0}, {{0, 20}, 3}},
         4,
         {{1, 0}, {-1, 0}, {0.5f, 10}, {-0.5f, 10}, {2, 20}, {-2, 20}}},
        {"two coincident points use the normal (0, -1) and have no area",
         {{{5, 5}, 1}, {{5, 5}, 1}},
         2,
         {{5, 4}, {5, 6}, {5, 4}, {5, 6}}},
        {"a path turning back on itself takes the incoming direction",
         {{{0, 0}, 1}, {{10, 0}, 1}, {{0, 0}, 1}},
         2,
         {{0, -1}, {0, 1}, {10, -1}, {10, 1}, {0, 1}, {0, -1}}},
        {"a repeated point keeps the previous normal",
         {{{0, 0}, 1}, {{0, 10}, 1}, {{0, 10}, 1}},
         2,
         {{1, 0}, {-1, 0}, {1, 10}, {-1, 10}, {1, 10}, {-1, 10}}},
    };
    for (const Case& c : cases) {
        batch_frame_reset(t);
        draw_stroke(r, c.points, c.width, kRed);
        // Stops the whole test on a wrong count, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(t.batch.vertices.size(), c.strip.size()) << c.name;
        for (size_t i = 0; i < c.strip.size(); i++) {
            // A tolerance is used because scaling a direction to unit length may round.
            EXPECT_NEAR(t.batch.vertices[i].pos[0], c.strip[i][0], 1e-5) << c.name << " point " << i;
            EXPECT_NEAR(t.batch.vertices[i].pos[1], c.strip[i][1], 1e-5) << c.name << " point " << i;
            EXPECT_FLOAT_EQ(t.batch.vertices[i].kind, KIND_FLAT);
        }
    }
    batch_frame_reset(t);
    // A single point has no direction, so nothing is drawn.
    draw_stroke(r, {{{1, 1}, 1}}, 2, kRed);
    EXPECT_TRUE(t.batch.vertices.empty());
}

namespace {
// One expected range: its scissor in device pixels, its first index, and whether it has a
// descriptor set of its own rather than the null handle that stands for the default one.
struct R {
    uint32_t x, y, w, h, start;
    bool own_set;
};
void expect_ranges(const Batch& b, const std::vector<R>& want, const std::string& name) {
    ASSERT_EQ(b.ranges.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); i++) {
        const Batch_Range& g = b.ranges[i];
        // Compares the five numbers as one vector, so a failure prints the whole range and not
        // just the number that differs.
        EXPECT_EQ((std::vector<uint32_t>{g.clip[0], g.clip[1], g.clip[2], g.clip[3], g.index_start}),
                  (std::vector<uint32_t>{want[i].x, want[i].y, want[i].w, want[i].h, want[i].start}))
            << name << " range " << i;
        EXPECT_EQ(g.bind_group != VK_NULL_HANDLE, want[i].own_set) << name << " range " << i;
    }
}
VkDescriptorSet fake_set() {
    // The handle is only compared with null and never reaches Vulkan. The cast needs handles to be
    // pointers, as they are on 64-bit platforms.
    return reinterpret_cast<VkDescriptorSet>(uintptr_t{0x1234});
}
}  // namespace

TEST_F(Batch_Fixture, ClipStackAndRanges) {
    struct Case {
        std::string name;
        std::function<void(Renderer&)> steps;
        std::vector<R> want;
    };
    const std::vector<Case> cases = {
        {"frame start opens one range over the frame", [](Renderer&) {}, {{0, 0, 300, 150, 0, false}}},
        {"a clip is scaled and truncated",
         [](Renderer& rr) {
             // At scale 1.5 the corner 0.5 becomes 0.75 and is cut to 0, while the size 10 becomes
             // 15.
             push_clip(rr, {0.5f, 0.5f, 10, 10});
         },
         {{0, 0, 15, 15, 0, false}}},
        {"a clip beyond the frame is cut at its pixel size",
         [](Renderer& rr) {
             // The corner lands at (225, 75), which leaves 75 by 75 pixels of the 300 by 150
             // frame.
             push_clip(rr, {150, 50, 100, 100});
         },
         {{225, 75, 75, 75, 0, false}}},
        {"an unbounded clip is cut at the frame too",
         [](Renderer& rr) {
             // Floats this large do not fit an integer, and converting them is undefined in C++,
             // so the cut at the frame has to come before the conversion.
             push_clip(rr, {-1e30f, 10, std::numeric_limits<float>::max(), 1e30f});
         },
         {{0, 15, 300, 135, 0, false}}},
        {"disjoint clips give an empty scissor, popping restores the first",
         [](Renderer& rr) {
             // Each rectangle adds 6 indices, so the ranges start at 0, 6 and 12. The last is
             // opened by the pop and holds no indices yet.
             push_clip(rr, {0, 0, 10, 10});
             draw_rect(rr, {0, 0}, {1, 1}, kRed, 0);
             push_clip(rr, {20, 20, 10, 10});
             draw_rect(rr, {0, 0}, {1, 1}, kRed, 0);
             pop_clip(rr);
         },
         {{0, 0, 15, 15, 0, false}, {0, 0, 0, 0, 6, false}, {0, 0, 15, 15, 12, false}}},
        {"nested clips intersect",
         [](Renderer& rr) {
             // The overlap is x 50..100 and y 20..50 in logical units, which scales to 75, 30, 75,
             // 45.
             push_clip(rr, {0, 0, 100, 50});
             push_clip(rr, {50, 20, 100, 100});
         },
         {{75, 30, 75, 45, 0, false}}},
        {"popping the last clip reopens the whole frame",
         [](Renderer& rr) {
             push_clip(rr, {0, 0, 10, 10});
             draw_rect(rr, {0, 0}, {1, 1}, kRed, 0);
             pop_clip(rr);
             pop_clip(rr);  // empty stack: nothing
         },
         {{0, 0, 15, 15, 0, false}, {0, 0, 300, 150, 6, false}}},
        {"an image after a clip change reuses the empty range, the next rect gets a fresh default range",
         [](Renderer& rr) {
             // The clip opens an empty range at 6, and the image puts its set on that one instead
             // of adding another. The rectangle after it needs the default set, hence the range at
             // 12.
             draw_rect(rr, {0, 0}, {1, 1}, kRed, 0);
             push_clip(rr, {10, 10, 20, 20});
             batch_push_image(rr, fake_set(), {10, 10}, {5, 5}, {0, 0}, {1, 1}, kRed, 0);
             draw_rect(rr, {0, 0}, {1, 1}, kRed, 0);
         },
         {{0, 0, 300, 150, 0, false}, {15, 15, 30, 30, 6, true}, {15, 15, 30, 30, 12, false}}},
        {"an image on a non-empty range opens its own range",
         [](Renderer& rr) {
             // The range at 12 appears although nothing follows the glyph: the default set comes
             // back at once, so later shapes cannot fall into the glyph's range.
             draw_rect(rr, {0, 0}, {1, 1}, kRed, 0);
             batch_push_glyph_paged(rr, fake_set(), 0, 0, 1, 1, 0, 0, 1, 1, kRed);
         },
         {{0, 0, 300, 150, 0, false}, {0, 0, 300, 150, 6, true}, {0, 0, 300, 150, 12, false}}},
        {"clip changes without drawing do not grow the range list",
         [](Renderer& rr) {
             // The first push opens a range at 6. The pop and the second push only rewrite its
             // scissor, as it still holds no indices.
             draw_rect(rr, {0, 0}, {1, 1}, kRed, 0);
             push_clip(rr, {0, 0, 10, 10});
             pop_clip(rr);
             push_clip(rr, {0, 0, 20, 20});
         },
         {{0, 0, 300, 150, 0, false}, {0, 0, 30, 30, 6, false}}},
    };
    for (const Case& c : cases) {
        batch_frame_reset(t);
        c.steps(r);
        expect_ranges(t.batch, c.want, c.name);
    }
}

TEST_F(Batch_Fixture, DisjointClipTopIsTheZeroRect) {
    push_clip(r, {0, 0, 10, 10});
    push_clip(r, {20, 20, 10, 10});
    // This reference points into the stack, so it must not be read after the pop below; the last
    // check calls back() again.
    const Rect& top = t.batch.clip_stack.back();
    // Clips that do not meet give a zero rectangle, not one with a negative size.
    EXPECT_EQ((std::vector<float>{top.x, top.y, top.w, top.h}), (std::vector<float>{0, 0, 0, 0}));
    pop_clip(r);
    // The stack holds logical units: the width is 10, not the 15 pixels of the scissor.
    EXPECT_FLOAT_EQ(t.batch.clip_stack.back().w, 10);
}

TEST_F(Batch_Fixture, FrameResetEmptiesTheListsAndClampsTheFirstScissor) {
    draw_rect(r, {0, 0}, {1, 1}, kRed, 0);
    // Left on the stack on purpose, so that the reset has something to clear.
    push_clip(r, {0, 0, 5, 5});
    // 250 * 1.5 = 375, so the first scissor must be cut to the 300 pixels the target has.
    t.fb_size = {250, 100};  // logical width beyond the pixel size at this scale
    batch_frame_reset(t);
    EXPECT_TRUE(t.batch.vertices.empty());
    EXPECT_TRUE(t.batch.indices.empty());
    EXPECT_TRUE(t.batch.clip_stack.empty());
    expect_ranges(t.batch, {{0, 0, 300, 150, 0, false}}, "clamped");
    t.fb_size = {0, 100};
    batch_frame_reset(t);
    // A width of 0 empties the height too, although 100 * 1.5 would give 150.
    expect_ranges(t.batch, {{0, 0, 0, 0, 0, false}}, "zero width");
}

// Which first quads may become the frame's clear colour: only an opaque, square-cornered
// rectangle whose shape and quad both hold every pixel of the render area, alone in its scissor.
TEST_F(Batch_Fixture, BackdropIsAnOpaqueRectangleOverTheWholeFrameDrawnFirst) {
    const Color kGrey{0.2f, 0.2f, 0.25f, 1};
    using Steps = std::function<void(Renderer&)>;
    auto rect = [](Vec2 pos, Vec2 size, Color c, float radius) -> Steps {
        // Captures by copy, because the returned function runs after this lambda's arguments are
        // gone.
        return [=](Renderer& rr) { draw_rect(rr, pos, size, c, radius); };
    };
    auto full = [&](Color c) { return rect({0, 0}, {200, 100}, c, 0); };
    // Only the bottom right corner takes the argument, so kGrey makes all four corners equal and
    // kRed makes a true gradient.
    auto gradient = [&](Color br) -> Steps {
        return [=](Renderer& rr) { draw_gradient_rect(rr, {0, 0}, {200, 100}, kGrey, kGrey, br, kGrey, 0); };
    };
    auto then = [](Steps a, Steps b) -> Steps {
        return [=](Renderer& rr) {
            a(rr);
            b(rr);
        };
    };
    struct Case {
        std::string name;
        Steps steps;
        bool backdrop;
        // Defaults to the fixture's pixel size; only the swapchain case sets a larger one.
        VkExtent2D extent{300, 150};
    };
    // The two near misses are less than a pixel short: 199.5 * 1.5 ends at 299.25 of 300, and a
    // top of 0.5 starts at 0.75. In the swapchain case the columns from 300 to 319 lie outside the
    // scissor.
    const std::vector<Case> cases = {
        {"opaque rectangle over the frame", full(kGrey), true},
        {"larger than the frame, more after it",
         then(rect({-10, -10}, {220, 120}, kGrey, 0), rect({10, 10}, {5, 5}, kRed, 4)), true},
        {"a gradient of one colour", gradient(kGrey), true},
        {"nothing drawn", [](Renderer&) {}, false},
        {"translucent", full({0.2f, 0.2f, 0.25f, 0.99f}), false},
        {"made translucent by the alpha multiplier",
         then([](Renderer& rr) { rr.cur->alpha_multiplier = 0.5f; }, full(kGrey)), false},
        {"a channel above 1", full({1.5f, 0.2f, 0.2f, 1}), false},
        {"a channel that is not a number", full({std::nanf(""), 0.2f, 0.2f, 1}), false},
        {"rounded corners", rect({0, 0}, {200, 100}, kGrey, 4), false},
        {"a pixel short on the right", rect({0, 0}, {199.5f, 100}, kGrey, 0), false},
        {"a pixel short at the top", rect({0, 0.5f}, {200, 100}, kGrey, 0), false},
        {"a gradient", gradient(kRed), false},
        {"something drawn before it", then(rect({0, 0}, {1, 1}, kRed, 0), full(kGrey)), false},
        {"a shadow over the frame",
         [&](Renderer& rr) {
             draw_shadow(rr, {0, 0}, {200, 100}, 0, 8, kGrey, {0, 0});
         },
         false},
        {"an image over the frame",
         [&](Renderer& rr) {
             // An image is refused even with an opaque tint, since its texels decide what is seen.
             batch_push_image(rr, fake_set(), {0, 0}, {200, 100}, {0, 0}, {1, 1}, kGrey, 0);
         },
         false},
        {"under a clip",
         then(
             [](Renderer& rr) {
                 // The clip is 150 pixels wide, half the frame, so the rectangle drawn over
                 // everything still leaves pixels uncovered.
                 push_clip(rr, {0, 0, 100, 100});
             },
             full(kGrey)),
         false},
        {"a swapchain already larger than the frame's scissor", full(kGrey), false, {320, 150}},
    };
    for (const Case& c : cases) {
        batch_frame_reset(t);
        // One case lowers the multiplier, so it is set back before the steps run; otherwise the
        // cases after it would be drawn translucent.
        t.alpha_multiplier = 1;
        c.steps(r);
        std::optional<Color> got = batch_backdrop(t.batch, t.fb_size, c.extent);
        EXPECT_EQ(got.has_value(), c.backdrop) << c.name;
        // Keeps an empty optional from being read when a case has already failed above.
        if (got && c.backdrop) {
            // 0.25 is exact in binary, so the blue channel can be compared without a tolerance.
            EXPECT_EQ(got->at(2), 0.25f) << c.name;
        }
    }
}

TEST(ColorTint, LightColoursDarkenDarkOnesLighten) {
    struct Case {
        Color in;
        float amount;
        Color want;
    };
    // Light colours are multiplied by 1 - amount, and dark ones move that share of the way to 1:
    // red at 0.5 gives (1, 0.5, 0.5). Alpha passes through unchanged. The rows fix the switch only
    // to somewhere between luminance 0.2126 and 0.7152.
    const std::vector<Case> cases = {
        {{1, 1, 1, 0.3f}, 0.1f, {0.9f, 0.9f, 0.9f, 0.3f}},
        {{0, 0, 0, 1}, 0.1f, {0.1f, 0.1f, 0.1f, 1}},
        {{0, 1, 0, 1}, 0.5f, {0, 0.5f, 0, 1}},           // luminance 0.7152: light
        {{1, 0, 0, 0.5f}, 0.5f, {1, 0.5f, 0.5f, 0.5f}},  // luminance 0.2126: dark
    };
    for (const Case& c : cases) {
        Color got = color_tint(c.in, c.amount);
        for (int i = 0; i < 4; i++) EXPECT_NEAR(got[i], c.want[i], 1e-6) << "channel " << i;
    }
}
