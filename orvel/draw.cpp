/*
 * Turns drawing calls into vertices and indices appended to the batch of the renderer's current
 * window, r.cur, which must be set first. A batch is cut into ranges, each with a scissor and a
 * descriptor set, reaching from its index_start to the start of the next. batch_frame_reset begins
 * a frame with one range; a clip change or a quad with its own set then starts further ones. Quads
 * take the window's alpha_multiplier into their color as they are added, so changing it affects
 * later calls.
 */
#include "draw.h"

#include <algorithm>
#include <cmath>

#include "renderer.h"

namespace orvel {

namespace {

// The box (center, half, radius) is the same in all four corners of a quad, while pos differs. uv
// holds texture coordinates for glyphs and images, but the blur for a shadow and zeros for a
// rectangle.
Vertex make_vertex(Vec2 pos, Color color, Vec2 center, Vec2 half, float radius, float kind, Vec2 uv) {
    return Vertex{{pos[0], pos[1]},
                  {color[0], color[1], color[2], color[3]},
                  {center[0], center[1]},
                  {half[0], half[1]},
                  radius,
                  kind,
                  {uv[0], uv[1]}};
}

Color with_alpha_multiplier(const Window_Target& t, Color c) {
    c[3] *= t.alpha_multiplier;
    return c;
}

struct Box {
    Vec2 half, center;
    float r;
};

// The radius is capped at the shorter half side: a 100 by 20 box at (10, 10) with radius 16 gets
// half (50, 10), center (60, 20) and radius 10.
Box box_of(Vec2 pos, Vec2 size, float radius) {
    Vec2 half{size[0] * 0.5f, size[1] * 0.5f};
    return {half, {pos[0] + half[0], pos[1] + half[1]}, std::min({half[0], half[1], radius})};
}

// Four vertices top-left, top-right, bottom-right, bottom-left, then two triangles.
void push_quad(Batch& b, const Vertex& tl, const Vertex& tr, const Vertex& br, const Vertex& bl) {
    // Indices count from the start of the batch, so base is taken before the push: with 8 vertices
    // present they are 8, 9, 10, 8, 10, 11. batch_backdrop looks for this same pattern, so the two
    // must change together.
    auto base = static_cast<uint32_t>(b.vertices.size());
    b.vertices.push_back(tl);
    b.vertices.push_back(tr);
    b.vertices.push_back(br);
    b.vertices.push_back(bl);
    for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) b.indices.push_back(base + i);
}

void push_box_quad(Batch& b, Vec2 p0, Vec2 p1, const Box& box, float kind, Vec2 uv, Color c_tl, Color c_tr, Color c_br,
                   Color c_bl) {
    push_quad(b, make_vertex({p0[0], p0[1]}, c_tl, box.center, box.half, box.r, kind, uv),
              make_vertex({p1[0], p0[1]}, c_tr, box.center, box.half, box.r, kind, uv),
              make_vertex({p1[0], p1[1]}, c_br, box.center, box.half, box.r, kind, uv),
              make_vertex({p0[0], p1[1]}, c_bl, box.center, box.half, box.r, kind, uv));
}

void push_glyph_quad(Batch& b, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                     Color c) {
    push_quad(b, make_vertex({x0, y0}, c, {0, 0}, {0, 0}, 0, KIND_GLYPH, {s0, t0}),
              make_vertex({x1, y0}, c, {0, 0}, {0, 0}, 0, KIND_GLYPH, {s1, t0}),
              make_vertex({x1, y1}, c, {0, 0}, {0, 0}, 0, KIND_GLYPH, {s1, t1}),
              make_vertex({x0, y1}, c, {0, 0}, {0, 0}, 0, KIND_GLYPH, {s0, t1}));
}

}  // namespace

void draw_rect(Renderer& r, Vec2 pos, Vec2 size, Color color, float radius) {
    Window_Target& t = *r.cur;
    Color c = with_alpha_multiplier(t, color);
    push_box_quad(t.batch, pos, {pos[0] + size[0], pos[1] + size[1]}, box_of(pos, size, radius), KIND_RECT, {0, 0}, c,
                  c, c, c);
}

void draw_shadow(Renderer& r, Vec2 pos, Vec2 size, float radius, float blur, Color color, Vec2 offset) {
    if (!(blur > 0)) return;
    Window_Target& t = *r.cur;
    Color c = with_alpha_multiplier(t, color);
    Vec2 p{pos[0] + offset[0], pos[1] + offset[1]};
    // The quad grows by blur on each side while the box stays the shifted rectangle: pos (100,
    // 100), size 50 by 20, blur 8 and offset (0, 4) cover (92, 96) to (158, 132).
    push_box_quad(t.batch, {p[0] - blur, p[1] - blur}, {p[0] + size[0] + blur, p[1] + size[1] + blur},
                  box_of(p, size, radius), KIND_SHADOW, {blur, 0}, c, c, c, c);
}

void draw_gradient_rect(Renderer& r, Vec2 pos, Vec2 size, Color c_tl, Color c_tr, Color c_br, Color c_bl,
                        float radius) {
    Window_Target& t = *r.cur;
    push_box_quad(t.batch, pos, {pos[0] + size[0], pos[1] + size[1]}, box_of(pos, size, radius), KIND_RECT, {0, 0},
                  with_alpha_multiplier(t, c_tl), with_alpha_multiplier(t, c_tr), with_alpha_multiplier(t, c_br),
                  with_alpha_multiplier(t, c_bl));
}

void draw_triangle_strip(Renderer& r, const std::vector<Vec2>& points, Color color) {
    if (points.size() < 3) return;
    Batch& b = r.cur->batch;
    auto base = static_cast<uint32_t>(b.vertices.size());
    for (const Vec2& p : points) b.vertices.push_back(make_vertex(p, color, {0, 0}, {0, 0}, 0, KIND_FLAT, {0, 0}));
    // Each point after the second forms a triangle with the two before it: five points give (0, 1,
    // 2), (1, 2, 3) and (2, 3, 4).
    for (uint32_t i = 0; i + 2 < points.size(); i++) {
        b.indices.push_back(base + i);
        b.indices.push_back(base + i + 1);
        b.indices.push_back(base + i + 2);
    }
}

// Lays two strip points per stroke point, one on each side along the normal of the local
// direction, so n points become 2n - 2 triangles.
void draw_stroke(Renderer& r, const std::vector<Stroke_Point>& points, float width, Color color) {
    if (points.size() < 2) return;
    std::vector<Vec2> strip;
    strip.reserve(points.size() * 2);
    auto unit = [](Vec2 d, Vec2* out) {
        float len = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        if (len < 0.000001f) return false;
        *out = {d[0] / len, d[1] / len};
        return true;
    };
    bool have_prev_normal = false;
    Vec2 prev_normal{0, -1};
    const size_t n = points.size();
    for (size_t i = 0; i < n; i++) {
        const Vec2 p = points[i].pos;
        // Width 10 at pressure 0.5 gives a half width of 2.5; zero pressure still leaves a line
        // one unit wide.
        float hw = std::clamp(points[i].pressure, 0.0f, 1.0f) * width * 0.5f;
        if (hw <= 0) hw = 0.5f;
        Vec2 din{}, dout{};
        bool in_ok = i > 0 && unit({p[0] - points[i - 1].pos[0], p[1] - points[i - 1].pos[1]}, &din);
        bool out_ok = i + 1 < n && unit({points[i + 1].pos[0] - p[0], points[i + 1].pos[1] - p[1]}, &dout);
        Vec2 dir{};
        bool have_dir = true;
        if (in_ok && out_ok) {
            // At a corner the direction is the average of both segments: (1, 0) then (0, 1) gives
            // about (0.71, 0.71). When the stroke turns straight back the average vanishes, and
            // the incoming direction is used.
            Vec2 mean{(din[0] + dout[0]) * 0.5f, (din[1] + dout[1]) * 0.5f};
            float len = std::sqrt(mean[0] * mean[0] + mean[1] * mean[1]);
            dir = len > 0.001f ? Vec2{mean[0] / len, mean[1] / len} : din;
        } else if (in_ok) {
            dir = din;
        } else if (out_ok) {
            dir = dout;
        } else {
            have_dir = false;
        }
        // A point whose neighbours coincide with it has no direction and reuses the last normal,
        // so the strip does not twist there. The first point falls back to (0, -1), the normal of
        // a stroke going right.
        Vec2 nrm = have_dir ? Vec2{dir[1], -dir[0]} : (have_prev_normal ? prev_normal : Vec2{0, -1});
        prev_normal = nrm;
        have_prev_normal = true;
        strip.push_back({p[0] + nrm[0] * hw, p[1] + nrm[1] * hw});
        strip.push_back({p[0] - nrm[0] * hw, p[1] - nrm[1] * hw});
    }
    draw_triangle_strip(r, strip, color);
}

void batch_push_glyph(Renderer& r, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                      Color color) {
    Window_Target& t = *r.cur;
    push_glyph_quad(t.batch, x0, y0, x1, y1, s0, t0, s1, t1, with_alpha_multiplier(t, color));
}

namespace {

// The current clip as a scissor; the frame when the stack is empty.
void scissor_of(const Window_Target& t, Rect rect, uint32_t out[4]);

Rect current_clip(const Window_Target& t) {
    if (!t.batch.clip_stack.empty()) return t.batch.clip_stack.back();
    return {0, 0, static_cast<float>(t.fb_size[0]), static_cast<float>(t.fb_size[1])};
}

// Steps 1 and 2 of a quad with a set of its own; returns the clip for step 4.
void open_set_range(Window_Target& t, VkDescriptorSet set, uint32_t clip[4]) {
    scissor_of(t, current_clip(t), clip);
    Batch& b = t.batch;
    auto count = static_cast<uint32_t>(b.indices.size());
    // A range starting at the current count holds no indices yet, so it is reused instead of left
    // empty. With two images in a row, the first takes over the range at 0 and closes with one at
    // 6; the second takes over that one and closes at 12.
    if (!b.ranges.empty() && b.ranges.back().index_start == count) {
        Batch_Range& last = b.ranges.back();
        std::copy(clip, clip + 4, last.clip);
        last.bind_group = set;
    } else {
        b.ranges.push_back({{clip[0], clip[1], clip[2], clip[3]}, count, set});
    }
}

// The new range has the same clip but no set, so what is drawn next does not inherit this quad's.
void close_set_range(Window_Target& t, const uint32_t clip[4]) {
    t.batch.ranges.push_back(
        {{clip[0], clip[1], clip[2], clip[3]}, static_cast<uint32_t>(t.batch.indices.size()), VK_NULL_HANDLE});
}

}  // namespace

void batch_push_glyph_paged(Renderer& r, VkDescriptorSet set, float x0, float y0, float x1, float y1, float s0,
                            float t0, float s1, float t1, Color color) {
    Window_Target& t = *r.cur;
    uint32_t clip[4];
    open_set_range(t, set, clip);
    push_glyph_quad(t.batch, x0, y0, x1, y1, s0, t0, s1, t1, with_alpha_multiplier(t, color));
    close_set_range(t, clip);
}

void batch_push_image(Renderer& r, VkDescriptorSet set, Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1, Color tint,
                      float radius) {
    Window_Target& t = *r.cur;
    uint32_t clip[4];
    open_set_range(t, set, clip);
    Color c = with_alpha_multiplier(t, tint);
    Box box = radius > 0 ? box_of(pos, size, radius) : Box{{0, 0}, {0, 0}, 0};
    Vec2 p1{pos[0] + size[0], pos[1] + size[1]};
    // Built corner by corner because push_box_quad gives all four the same uv.
    push_quad(t.batch, make_vertex(pos, c, box.center, box.half, box.r, KIND_IMAGE, uv0),
              make_vertex({p1[0], pos[1]}, c, box.center, box.half, box.r, KIND_IMAGE, {uv1[0], uv0[1]}),
              make_vertex(p1, c, box.center, box.half, box.r, KIND_IMAGE, uv1),
              make_vertex({pos[0], p1[1]}, c, box.center, box.half, box.r, KIND_IMAGE, {uv0[0], uv1[1]}));
    close_set_range(t, clip);
}

// Moves light colors toward black and dark ones toward white, leaving alpha alone: an amount of
// 0.1 turns white into 0.9 per channel and black into 0.1.
Color color_tint(Color color, float amount) {
    float lum = 0.2126f * color[0] + 0.7152f * color[1] + 0.0722f * color[2];
    Color out = color;
    for (int i = 0; i < 3; i++) {
        out[i] = lum > 0.5f ? color[i] * (1 - amount) : color[i] + (1 - color[i]) * amount;
    }
    return out;
}

void batch_destroy(Batch& batch) {
    batch.vertices = {};
    batch.indices = {};
    batch.ranges = {};
    batch.clip_stack = {};
}

namespace {
// A clip edge in whole pixels within [0, limit]: an unbounded or NaN edge must not reach an
// integer conversion, which would be undefined.
static int64_t edge_px(float v, uint32_t limit) {
    // Also takes NaN, for which v > 0 is false.
    if (!(v > 0)) return 0;
    if (v >= static_cast<float>(limit)) return limit;
    return static_cast<int64_t>(std::trunc(v));
}

// Both edges are cut to whole pixels and the size is their difference, so clips that touch share
// an edge. At scale 1.5, x 1 and w 5 give edges 1 and 9, a width of 8.
void scissor_of(const Window_Target& t, Rect rect, uint32_t out[4]) {
    float s = t.scale;
    int64_t x0 = edge_px(rect.x * s, t.fb_size_px[0]);
    int64_t y0 = edge_px(rect.y * s, t.fb_size_px[1]);
    int64_t x1 = edge_px((rect.x + rect.w) * s, t.fb_size_px[0]);
    int64_t y1 = edge_px((rect.y + rect.h) * s, t.fb_size_px[1]);
    if (x1 > x0 && y1 > y0) {
        out[0] = static_cast<uint32_t>(x0);
        out[1] = static_cast<uint32_t>(y0);
        out[2] = static_cast<uint32_t>(x1 - x0);
        out[3] = static_cast<uint32_t>(y1 - y0);
    } else {
        // An empty or outside clip becomes zero-sized; a negative difference would wrap to a huge
        // unsigned size.
        out[0] = out[1] = out[2] = out[3] = 0;
    }
}
}  // namespace

// Leaves clip_stack alone, so the caller must keep its top in step with rect: quads with their own
// set take their clip from the stack.
void clip_open_range(Renderer& r, Rect rect) {
    Window_Target& t = *r.cur;
    uint32_t clip[4];
    scissor_of(t, rect, clip);
    Batch& b = t.batch;
    auto count = static_cast<uint32_t>(b.indices.size());
    if (!b.ranges.empty() && b.ranges.back().index_start == count) {
        std::copy(clip, clip + 4, b.ranges.back().clip);
    } else {
        b.ranges.push_back({{clip[0], clip[1], clip[2], clip[3]}, count, VK_NULL_HANDLE});
    }
}

// Returns the color when the first quad is an opaque, square-cornered rectangle over the whole
// target, so that clearing to that color gives the same picture; otherwise nullopt. fb_size is in
// drawing units, extent in pixels.
std::optional<Color> batch_backdrop(const Batch& b, std::array<uint32_t, 2> fb_size, VkExtent2D extent) {
    if (b.indices.size() < QUAD_INDICES || b.vertices.size() < 4 || b.ranges.empty()) return std::nullopt;
    static constexpr uint32_t quad[QUAD_INDICES] = {0, 1, 2, 0, 2, 3};
    if (!std::equal(quad, quad + QUAD_INDICES, b.indices.begin())) return std::nullopt;
    // Its range's scissor (the first range's) must let it reach every pixel, and it must be that
    // range's alone to skip.
    const Batch_Range& first = b.ranges[0];
    if (first.clip[0] != 0 || first.clip[1] != 0 || first.clip[2] < extent.width || first.clip[3] < extent.height)
        return std::nullopt;
    if (b.ranges.size() > 1 && b.ranges[1].index_start < QUAD_INDICES) return std::nullopt;
    const Vertex& tl = b.vertices[0];
    const Color c{tl.color[0], tl.color[1], tl.color[2], tl.color[3]};
    for (float ch : c) {
        if (!(ch >= 0 && ch <= 1)) return std::nullopt;
    }
    // A see-through quad would blend with what lies beneath, which a clear cannot reproduce.
    if (c[3] != 1) return std::nullopt;
    const auto w = static_cast<float>(fb_size[0]), h = static_cast<float>(fb_size[1]);
    for (int i = 0; i < 4; i++) {
        const Vertex& v = b.vertices[static_cast<size_t>(i)];
        if (v.kind != KIND_RECT || v.radius != 0 || !std::equal(c.begin(), c.end(), v.color)) return std::nullopt;
        // Coverage is whole only where the shader's box holds the pixel, and the quad must reach it.
        if (v.center[0] - v.half_size[0] > 0 || v.center[1] - v.half_size[1] > 0 || v.center[0] + v.half_size[0] < w ||
            v.center[1] + v.half_size[1] < h)
            return std::nullopt;
        // Corners come as top-left, top-right, bottom-right, bottom-left. In a 640 by 480 frame
        // the right ones need an x of at least 640, the left ones at most 0.
        const bool right = i == 1 || i == 2, bottom = i >= 2;
        if (right ? v.pos[0] < w : v.pos[0] > 0) return std::nullopt;
        if (bottom ? v.pos[1] < h : v.pos[1] > 0) return std::nullopt;
    }
    return c;
}

void batch_frame_reset(Window_Target& t) {
    t.batch.vertices.clear();
    t.batch.indices.clear();
    t.batch.ranges.clear();
    t.batch.clip_stack.clear();
    // Capped before the conversion to an integer: 641 units at scale 1.25 make 801.25, cut to 801,
    // and no more than fb_size_px allows.
    auto w = static_cast<int64_t>(
        std::min(std::trunc(static_cast<float>(t.fb_size[0]) * t.scale), static_cast<float>(t.fb_size_px[0])));
    auto h = static_cast<int64_t>(
        std::min(std::trunc(static_cast<float>(t.fb_size[1]) * t.scale), static_cast<float>(t.fb_size_px[1])));
    // Pushed even when the frame has no area, then with a zero clip, so the first indices of a
    // frame belong to a range.
    Batch_Range first{{0, 0, 0, 0}, 0, VK_NULL_HANDLE};
    if (w > 0 && h > 0) {
        first.clip[2] = static_cast<uint32_t>(w);
        first.clip[3] = static_cast<uint32_t>(h);
    }
    t.batch.ranges.push_back(first);
}

}  // namespace orvel
