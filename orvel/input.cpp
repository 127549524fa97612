#include "input.h"

namespace orvel {

void input_reset_iteration(Input& in) {
    in.mouse_delta = {};
    in.mouse_physical_moved = false;
    in.mouse_pressed = {};
    in.mouse_released = {};
    in.mouse_pressed_raw = {};
    in.mouse_click_count = {};
    in.scroll = {};
    in.text.clear();
    in.keys_pressed.clear();
    in.keys_pressed_fresh.clear();
    in.keys_pressed_layout.clear();
    in.keys_released.clear();
    in.dropped_files.clear();
    in.pen_pressed = false;
    in.pen_released = false;
    in.pen_buttons_pressed = {};
    in.pen_buttons_released = {};
    in.pen_samples.clear();  // keeps its storage
}

void pen_sample_push(Input& in) {
    Pen_Sample s{in.pen_pos, in.pen_pressure, in.pen_tilt, in.pen_eraser, in.pen_down};
    if (!in.pen_samples.empty()) {
        Pen_Sample& last = in.pen_samples.back();
        if (last.pos[0] == s.pos[0] && last.pos[1] == s.pos[1] && last.down == s.down) {
            last.pressure = s.pressure;
            last.tilt = s.tilt;
            last.eraser = s.eraser;
            return;
        }
    }
    in.pen_samples.push_back(s);
}

std::vector<Key_Event> key_events_for(const Input& in) {
    std::vector<Key_Event> out;
    out.reserve(in.keys_pressed.size() + in.keys_released.size());
    in.keys_pressed.for_each([&](Key k) { out.push_back({k, in.modifiers, true}); });
    in.keys_released.for_each([&](Key k) { out.push_back({k, in.modifiers, false}); });
    return out;
}

}  // namespace orvel
