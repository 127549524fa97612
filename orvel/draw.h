// The CPU draw batch of a window target and the primitives that fill it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "orvel.h"
#include "vk.h"

namespace orvel {

struct Renderer;
struct Window_Target;

// The GPU vertex: 56 bytes, laid out as the pipeline's vertex input reads it.
struct Vertex {
    float pos[2];
    float color[4];
    float center[2];
    float half_size[2];
    float radius;
    float kind;   // 0 rounded rectangle, 1 glyph, 2 image, 3 flat, 4 shadow
    float uv[2];  // a shadow keeps its blur in uv[0]
};
static_assert(sizeof(Vertex) == 56, "the pipeline's vertex stride is 56 bytes");

inline constexpr float KIND_RECT = 0, KIND_GLYPH = 1, KIND_IMAGE = 2, KIND_FLAT = 3, KIND_SHADOW = 4;

struct Batch_Range {
    uint32_t clip[4];  // scissor x, y, width, height in device pixels
    uint32_t index_start;
    VkDescriptorSet bind_group;  // null: the target's default set
};

struct Batch {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;
    std::vector<Batch_Range> ranges;
    std::vector<Rect> clip_stack;
};

struct Stroke_Point {
    Vec2 pos;
    float pressure;
};

void draw_rect(Renderer& r, Vec2 pos, Vec2 size, Color color, float radius);
void draw_shadow(Renderer& r, Vec2 pos, Vec2 size, float radius, float blur, Color color, Vec2 offset);
void draw_gradient_rect(Renderer& r, Vec2 pos, Vec2 size, Color c_tl, Color c_tr, Color c_br, Color c_bl, float radius);
void draw_triangle_strip(Renderer& r, const std::vector<Vec2>& points, Color color);
void draw_stroke(Renderer& r, const std::vector<Stroke_Point>& points, float width, Color color);
void batch_push_glyph(Renderer& r, float x0, float y0, float x1, float y1, float s0, float t0, float s1, float t1,
                      Color color);
void batch_push_glyph_paged(Renderer& r, VkDescriptorSet set, float x0, float y0, float x1, float y1, float s0,
                            float t0, float s1, float t1, Color color);
void batch_push_image(Renderer& r, VkDescriptorSet set, Vec2 pos, Vec2 size, Vec2 uv0, Vec2 uv1, Color tint,
                      float radius);

void push_clip(Renderer& r, Rect rect);
void pop_clip(Renderer& r);
void clip_open_range(Renderer& r, Rect rect);

Color color_tint(Color color, float amount);
void batch_destroy(Batch& batch);

// Frame-start work on a target's batch: empties the lists and opens the first range over the frame.
void batch_frame_reset(Window_Target& t);

// The indices of one quad: its two triangles.
inline constexpr uint32_t QUAD_INDICES = 6;

// The colour of the batch's first quad when it is an opaque, square-cornered rectangle over the
// whole render area (a window's background): it hides nothing but the clear colour, so clearing to
// its colour and skipping its QUAD_INDICES gives the same pixels without shading every pixel twice.
std::optional<Color> batch_backdrop(const Batch& b, std::array<uint32_t, 2> fb_size, VkExtent2D extent);

}  // namespace orvel
