// Each leaf's batch: the rectangles and colours its drawing appends (glyph quads are the text
// API's and are left out here).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "widget_draw.h"
#include "widget_harness.h"

using namespace orvel;
using orvel_test::Widget_Harness;

namespace {

struct Quad {
    Rect rect;
    Color color;
    float radius;
    float kind;
};

// The non-glyph quads appended since `from` (a vertex index).
std::vector<Quad> quads(const Batch& b, size_t from = 0) {
    std::vector<Quad> out;
    for (size_t i = from; i + 3 < b.vertices.size(); i += 4) {
        const Vertex& a = b.vertices[i];
        const Vertex& c = b.vertices[i + 2];
        if (a.kind == KIND_GLYPH || a.kind == KIND_FLAT) continue;
        out.push_back({{a.pos[0], a.pos[1], c.pos[0] - a.pos[0], c.pos[1] - a.pos[1]},
                       {a.color[0], a.color[1], a.color[2], a.color[3]},
                       a.radius,
                       a.kind});
    }
    return out;
}

void expect_quads(const std::vector<Quad>& got, const std::vector<Quad>& want, const std::string& name) {
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(name + ", quad " + std::to_string(i));
        EXPECT_NEAR(got[i].rect.x, want[i].rect.x, 1e-4);
        EXPECT_NEAR(got[i].rect.y, want[i].rect.y, 1e-4);
        EXPECT_NEAR(got[i].rect.w, want[i].rect.w, 1e-4);
        EXPECT_NEAR(got[i].rect.h, want[i].rect.h, 1e-4);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i].color[k], want[i].color[k], 1e-5) << "channel " << k;
        EXPECT_FLOAT_EQ(got[i].radius, want[i].radius);
    }
}

const Color white{1, 1, 1, 1}, dark{0.1f, 0.1f, 0.1f, 1}, ring{0.2f, 0.4f, 0.9f, 1}, red{1, 0, 0, 1},
    grey{0.5f, 0.5f, 0.5f, 1};

Color scaled(Color c, float k) {
    return {c[0] * k, c[1] * k, c[2] * k, c[3]};
}
Color lighter(Color c, float a) {
    return {c[0] + (1 - c[0]) * a, c[1] + (1 - c[1]) * a, c[2] + (1 - c[2]) * a, c[3]};
}

View_Button a_button(Color bg) {
    View_Button b;
    b.label = "";
    b.color = bg;
    b.color_focus = ring;
    b.radius = 6;
    b.padding = {12, 8};
    return b;
}

}  // namespace

TEST(Widget_Draw, LeavesAndTheirColours) {
    struct Case {
        std::string name;
        View v;
        Vec2 pos, size;
        std::vector<Quad> want;
    };
    View_Button pressed_light = a_button(white);
    pressed_light.pressed = true;
    View_Button pressed_dark = a_button(dark);
    pressed_dark.pressed = true;
    View_Button hovered = a_button(white);
    hovered.hover = true;
    View_Button focused = a_button(dark);
    focused.focused = true;

    View_Checkbox off;
    off.box_size = 20;
    off.color_box = white;
    off.color_border = grey;
    off.color_fill = ring;
    View_Checkbox on = off;
    on.checked = true;
    View_Checkbox off_focused = off;
    off_focused.focused = true;
    off_focused.color_focus = red;

    View_Slider empty_range;
    empty_range.min_value = empty_range.max_value = 5;
    empty_range.value = 5;
    empty_range.thumb_r = 8;
    empty_range.track_h = 4;
    empty_range.color_track = grey;
    empty_range.color_fill = ring;
    empty_range.color_thumb = white;

    View_Progress chip;
    chip.chip = 0.3f;
    chip.chip_pos = 0.85f;
    chip.height = 6;
    chip.color_bg = grey;
    chip.color_fill = ring;

    View_Image missing;
    missing.path = "/nonexistent/logo.png";
    missing.size = {0, 40};
    missing.radius = 4;

    View_Radio radio;
    radio.box_size = 16;
    radio.selected = true;
    radio.color_bg = white;
    radio.color_dot = ring;

    View_Toggle toggle;
    toggle.on = true;
    toggle.track_w = 40;
    toggle.track_h = 20;
    toggle.knob_pad = 2;
    toggle.color_on = ring;
    toggle.color_knob = white;

    const std::vector<Case> cases = {
        {"button", a_button(white), {10, 10}, {100, 30}, {{{10, 10, 100, 30}, white, 6, 0}}},
        {"pressed light button is 15 % darker",
         pressed_light,
         {0, 0},
         {100, 30},
         {{{0, 0, 100, 30}, scaled(white, 0.85f), 6, 0}}},
        {"pressed dark button is 15 % lighter",
         pressed_dark,
         {0, 0},
         {100, 30},
         {{{0, 0, 100, 30}, lighter(dark, 0.15f), 6, 0}}},
        {"hovered button tint 0.08", hovered, {0, 0}, {100, 30}, {{{0, 0, 100, 30}, scaled(white, 0.92f), 6, 0}}},
        {"focused button: a 2-pixel ring around the background",
         focused,
         {10, 10},
         {100, 30},
         {{{10, 10, 100, 30}, dark, 6, 0}, {{10, 10, 100, 30}, ring, 6, 0}, {{12, 12, 96, 26}, dark, 4, 0}}},
        {"check box off: the box and a square 1-pixel border",
         off,
         {0, 0},
         {100, 30},
         {{{0, 5, 20, 20}, white, 5, 0},
          {{0, 5, 20, 1}, grey, 0, 0},
          {{0, 24, 20, 1}, grey, 0, 0},
          {{0, 6, 1, 18}, grey, 0, 0},
          {{19, 6, 1, 18}, grey, 0, 0}}},
        {"check box on: the fill and no border", on, {0, 0}, {100, 30}, {{{0, 5, 20, 20}, ring, 5, 0}}},
        {"check box focused",
         off_focused,
         {0, 0},
         {20, 20},
         {{{0, 0, 20, 20}, white, 5, 0},
          {{0, 0, 20, 20}, red, 5, 0},
          {{2, 2, 16, 16}, white, 3, 0},
          {{0, 0, 20, 1}, grey, 0, 0},
          {{0, 19, 20, 1}, grey, 0, 0},
          {{0, 1, 1, 18}, grey, 0, 0},
          {{19, 1, 1, 18}, grey, 0, 0}}},
        {"slider with an empty range: no fill, the thumb at the left end",
         empty_range,
         {0, 0},
         {200, 20},
         {{{8, 8, 184, 4}, grey, 2, 0},
          {{8, 8, 0, 4}, ring, 0, 0},
          {{0, 2, 16, 16}, ring, 8, 0},
          {{2, 4, 12, 12}, white, 6, 0}}},
        {"progress chip 0.3 at 0.85 draws 0.85 to 1",
         chip,
         {10, 0},
         {200, 6},
         {{{10, 0, 200, 6}, grey, 0, 0}, {{10 + 200 * 0.85f, 0, 200 * 0.15f, 6}, ring, 0, 0}}},
        {"an image that cannot be had is a magenta rectangle of its size",
         missing,
         {5, 5},
         {300, 200},
         {{{5, 5, 300, 40}, {1, 0, 1, 1}, 4, 0}}},
        {"radio: disc and a centred dot",
         radio,
         {0, 0},
         {100, 16},
         {{{0, 0, 16, 16}, white, 8, 0}, {{4, 4, 8, 8}, ring, 4, 0}}},
        {"toggle on: knob at the right",
         toggle,
         {0, 0},
         {40, 20},
         {{{0, 0, 40, 20}, ring, 10, 0}, {{22, 2, 16, 16}, white, 8, 0}}},
    };
    for (const Case& c : cases) {
        Widget_Harness h;
        batch_frame_reset(h.t);
        draw_leaf(h.r, c.v, c.pos, c.size);
        expect_quads(quads(h.t.batch), c.want, c.name);
    }
}

TEST(Widget_Draw, ScrollBarWidensWhileHoveredOrDragged) {
    struct Case {
        const char* name;
        bool hover, dragging;
        float bw;
        Color thumb;
    };
    for (Case c : {Case{"idle", false, false, 8, grey},
                   {"hovered", true, false, 12, lighter(grey, 0.12f)},
                   {"dragged", false, true, 12, lighter(grey, 0.25f)}}) {
        Widget_Harness h;
        batch_frame_reset(h.t);
        View_Scroll s;
        s.track_color = white;
        s.thumb_color = grey;
        s.hover_thumb = c.hover;
        s.dragging = c.dragging;
        // A 300-high view over 1000 of content, scrolled to the end.
        draw_scroll_bar(h.r, s, {0, 0}, {200, 300}, 1000, 700, 700);
        float L = 296, T = 300.f / 1000.f * L;
        expect_quads(quads(h.t.batch),
                     {{{200 - c.bw - 2, 2, c.bw, L}, white, c.bw / 2, 0},
                      {{200 - c.bw - 2, 2 + L - T, c.bw, T}, c.thumb, c.bw / 2, 0}},
                     c.name);
    }
}

TEST(Widget_Draw, SpinnerDotsFadeBehindThePhase) {
    Widget_Harness h;
    batch_frame_reset(h.t);
    View_Spinner sp;
    sp.size = 30;
    sp.color = {0, 0, 1, 1};
    sp.phase = 0;
    draw_leaf(h.r, sp, {0, 0}, {0, 0});
    std::vector<Quad> q = quads(h.t.batch);
    ASSERT_EQ(q.size(), 8u);
    float d = 0.12f * 30, orbit = 15 - d;
    EXPECT_NEAR(q[0].rect.x, 15 + orbit - d, 1e-4);  // angle 0 points right
    EXPECT_NEAR(q[2].rect.y, 15 + orbit - d, 1e-4);  // a quarter turn on points down
    EXPECT_FLOAT_EQ(q[0].color[3], 1);
    EXPECT_NEAR(q[1].color[3], 0.875f * 0.875f, 1e-5);
}
