/*
 * Gathers key and pen events into an Input for one loop iteration. The key handlers add to sets
 * instead of queueing, so a press and a release within one iteration both survive, and
 * key_events_for turns the sets back into a list. input_reset_iteration has to run between
 * iterations; it leaves held state such as keys_down alone.
 */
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
    in.pressed_modifiers.clear();
    in.pressed_layout_modifiers.clear();
    in.released_modifiers.clear();
    in.dropped_files.clear();
    in.pen_pressed = false;
    in.pen_released = false;
    in.pen_buttons_pressed = {};
    in.pen_buttons_released = {};
    in.pen_samples.clear();  // keeps its storage
}

void input_key_down(Input& in, std::optional<Key> key, std::optional<Key> letter, Modifier_Set held, bool repeat) {
    // Set before the early return, so keys without a Key update it too.
    in.modifiers = held;
    if (letter) {
        in.keys_pressed_layout.add(*letter);
        in.pressed_layout_modifiers.add(*letter, held);
    }
    if (!key) return;
    in.keys_pressed.add(*key);
    in.pressed_modifiers.add(*key, held);
    // A repeat counts as pressed but not as fresh, and leaves keys_down as it is.
    if (!repeat) {
        in.keys_down.add(*key);
        in.keys_pressed_fresh.add(*key);
    }
}

void input_key_up(Input& in, std::optional<Key> key, Modifier_Set held) {
    in.modifiers = held;
    if (!key) return;
    in.keys_released.add(*key);
    in.released_modifiers.add(*key, held);
    in.keys_down.remove(*key);
}

void pen_sample_push(Input& in) {
    Pen_Sample s{in.pen_pos, in.pen_pressure, in.pen_tilt, in.pen_eraser, in.pen_down};
    if (!in.pen_samples.empty()) {
        Pen_Sample& last = in.pen_samples.back();
        // A change of down starts a new sample even at the same position, so a touch or lift
        // without movement is kept.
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
    // Sets hold no counts, so a key pressed twice in one iteration gives one event.
    in.keys_pressed.for_each([&](Key k) { out.push_back({k, in.pressed_modifiers.of(k), true}); });
    in.keys_released.for_each([&](Key k) { out.push_back({k, in.released_modifiers.of(k), false}); });
    return out;
}

}  // namespace orvel
