// Scripted frames without a display: the store's work, a view built by the test, the render
// pass into a target that has no GPU, and the next iteration's input.
#pragma once

#include <functional>
#include <vector>

#include "app.h"
#include "frame.h"
#include "layout.h"
#include "renderer.h"
#include "view_builders.h"
#include "widget.h"

namespace orvel_test {

using Msg = int;

struct Widget_Harness {
    orvel::Renderer r;
    orvel::Window_Target t;
    orvel::Widget_Store* s = orvel::widget_store_init();
    orvel::Input in;
    orvel::Theme theme;
    orvel::Labels labels;
    std::vector<Msg> msgs;
    orvel::View last_built;

    explicit Widget_Harness(float scale = 1) {
        theme.primary = {0.2f, 0.4f, 0.9f, 1};
        theme.on_primary = {1, 1, 1, 1};
        theme.panel = {0.9f, 0.9f, 0.9f, 1};
        theme.foreground_muted = {0.5f, 0.5f, 0.5f, 1};
        theme.radius_md = 6;
        theme.space_md = 12;
        theme.space_sm = 8;
        theme.font_size_md = 10;
        // The fallback text back end without a GPU: real metrics, glyphs into the atlas in memory.
        orvel::text_load_fonts(r.text, 4096);
        t.widgets = s;
        t.fb_size = {800, 600};
        t.fb_size_px = {uint32_t(800 * scale), uint32_t(600 * scale)};
        t.scale = scale;
        r.cur = &t;
    }
    ~Widget_Harness() {
        orvel::frame_memory_reset();
        orvel::widget_store_destroy(s);
    }
    Widget_Harness(const Widget_Harness&) = delete;
    Widget_Harness& operator=(const Widget_Harness&) = delete;

    orvel::Ctx<Msg> ctx() {
        orvel::Ctx<Msg> c;
        c.theme = &theme;
        c.labels = &labels;
        c.input = &in;
        c.widgets = s;
        c.renderer = &r;
        c.target = &t;
        c.msgs = &msgs;
        return c;
    }

    // One loop iteration for this window.
    void frame(const std::function<orvel::View(orvel::Ctx<Msg>&)>& build) {
        orvel::frame_memory_reset();
        orvel::widget_store_begin_frame(*s, in);
        orvel::batch_frame_reset(t);
        t.overlays.clear();
        t.alpha_multiplier = 1;
        orvel::Ctx<Msg> c = ctx();
        last_built = build(c);
        orvel::render_window(r, last_built, {float(t.fb_size[0]), float(t.fb_size[1])});
        orvel::widget_store_end_frame(*s, in);
        orvel::input_reset_iteration(in);
    }

    void move(float x, float y) { in.mouse_pos = {x, y}; }
    void press(orvel::Mouse_Button b = orvel::Mouse_Button::Left) {
        in.mouse_buttons[size_t(b)] = true;
        in.mouse_pressed[size_t(b)] = in.mouse_pressed_raw[size_t(b)] = true;
        in.mouse_click_count[size_t(b)] = 1;
    }
    void release(orvel::Mouse_Button b = orvel::Mouse_Button::Left) {
        in.mouse_buttons[size_t(b)] = false;
        in.mouse_released[size_t(b)] = true;
    }
    // A key that went down this iteration with `in.modifiers` held; `repeat` only adds it to
    // keys_pressed.
    void key(orvel::Key k, bool repeat = false) { orvel::input_key_down(in, k, std::nullopt, in.modifiers, repeat); }
    orvel::Widget_State state(orvel::Widget_ID id) { return s->states[id]; }
};

}  // namespace orvel_test
