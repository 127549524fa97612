/*
 * Turns SDL events into state on Window records. Polling takes each pending event from SDL's
 * queue, finds the window it belongs to, and folds it into that window's flags and Input. One-shot
 * facts such as a resize or a press pile up over the whole poll, while held state such as a
 * pressed button follows the latest event. Polling clears nothing, so window_reset_iteration has
 * to run between iterations: after the old flags were read and before the next poll.
 */
#include "platform_events.h"

#include <SDL3/SDL.h>

#include <algorithm>

#include "platform_keys.h"

namespace orvel {

// Only what describes a single iteration is cleared. The sizes, scale and should_close keep their
// values, so a caller that needs a close request to last must record it before this runs.
void window_reset_iteration(Window& w) {
    input_reset_iteration(w.input);
    w.close_requested = false;
    w.resized = false;
    w.system_theme_changed = false;
    w.had_events = false;
    w.focus_lost = false;
}

namespace {

// Event types whose windowID field names the window they belong to.
bool carries_window(uint32_t type) {
    // Types not listed, such as SDL_EVENT_QUIT and SDL_EVENT_SYSTEM_THEME_CHANGED, have no window
    // to look up and fall to the main window. A type added here also needs a matching case in
    // event_window_id unless its record is the plain window event.
    switch (type) {
        case SDL_EVENT_WINDOW_SHOWN:
        case SDL_EVENT_WINDOW_HIDDEN:
        case SDL_EVENT_WINDOW_MOVED:
        case SDL_EVENT_WINDOW_RESIZED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        case SDL_EVENT_WINDOW_MINIMIZED:
        case SDL_EVENT_WINDOW_MAXIMIZED:
        case SDL_EVENT_WINDOW_RESTORED:
        case SDL_EVENT_WINDOW_FOCUS_GAINED:
        case SDL_EVENT_WINDOW_FOCUS_LOST:
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
        case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
        case SDL_EVENT_TEXT_INPUT:
        case SDL_EVENT_MOUSE_MOTION:
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
        case SDL_EVENT_MOUSE_WHEEL:
        case SDL_EVENT_DROP_FILE:
        case SDL_EVENT_DROP_TEXT:
        case SDL_EVENT_DROP_BEGIN:
        case SDL_EVENT_DROP_COMPLETE:
        case SDL_EVENT_DROP_POSITION:
        case SDL_EVENT_PEN_PROXIMITY_IN:
        case SDL_EVENT_PEN_PROXIMITY_OUT:
        case SDL_EVENT_PEN_DOWN:
        case SDL_EVENT_PEN_UP:
        case SDL_EVENT_PEN_BUTTON_DOWN:
        case SDL_EVENT_PEN_BUTTON_UP:
        case SDL_EVENT_PEN_MOTION:
        case SDL_EVENT_PEN_AXIS:
            return true;
        default:
            return false;
    }
}

// The window id of an event type that carries one; the field sits at the same place in every
// such event record, but reading it through the matching member keeps that an SDL promise.
SDL_WindowID event_window_id(const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP:
            return e.key.windowID;
        case SDL_EVENT_TEXT_INPUT:
            return e.text.windowID;
        case SDL_EVENT_MOUSE_MOTION:
            return e.motion.windowID;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            return e.button.windowID;
        case SDL_EVENT_MOUSE_WHEEL:
            return e.wheel.windowID;
        case SDL_EVENT_DROP_FILE:
        case SDL_EVENT_DROP_TEXT:
        case SDL_EVENT_DROP_BEGIN:
        case SDL_EVENT_DROP_COMPLETE:
        case SDL_EVENT_DROP_POSITION:
            return e.drop.windowID;
        case SDL_EVENT_PEN_PROXIMITY_IN:
        case SDL_EVENT_PEN_PROXIMITY_OUT:
            return e.pproximity.windowID;
        case SDL_EVENT_PEN_DOWN:
        case SDL_EVENT_PEN_UP:
            return e.ptouch.windowID;
        case SDL_EVENT_PEN_BUTTON_DOWN:
        case SDL_EVENT_PEN_BUTTON_UP:
            return e.pbutton.windowID;
        case SDL_EVENT_PEN_MOTION:
            return e.pmotion.windowID;
        case SDL_EVENT_PEN_AXIS:
            return e.paxis.windowID;
        default:
            // Reached for the SDL_EVENT_WINDOW_* types, since window_for_event asks carries_window
            // first. Any other type would have unrelated bytes read as an id.
            return e.window.windowID;
    }
}

// SDL numbers mouse buttons from 1 (left, middle, right); the rest are not ours.
bool mouse_index(uint8_t sdl_button, size_t* out) {
    // Button 1 gives index 0 and button 3 gives index 2. On false, out is not written, so callers
    // must test the result before they index with it.
    if (sdl_button < 1 || sdl_button > mouse_button_count) return false;
    *out = size_t(sdl_button - 1);
    return true;
}

// Pen buttons 1 to 5 become indexes 0 to 4; as with mouse_index, out is written only on success.
bool pen_button_index(uint8_t sdl_button, size_t* out) {
    if (sdl_button < 1 || sdl_button > 5) return false;
    *out = size_t(sdl_button - 1);
    return true;
}

}  // namespace

// Tells two cases apart: an event that names no window goes to windows[0], while one that names a
// window absent from the list gives null and is dropped. Late events for a closed window therefore
// never reach the main one.
Window* window_for_event(std::span<Window* const> windows, const SDL_Event& e) {
    if (windows.empty()) return nullptr;
    if (!carries_window(e.type)) return windows[0];
    SDL_WindowID id = event_window_id(e);
    // SDL uses 0 for no window, for example when a key event arrives while no window has the
    // keyboard focus.
    if (id == 0) return windows[0];
    for (Window* w : windows)
        if (w && w->handle && SDL_GetWindowID(w->handle) == id) return w;
    return nullptr;
}

// The null test covers both an event for an unlisted window and a null first entry in the list.
Window* window_apply_event(std::span<Window* const> windows, const SDL_Event& e) {
    Window* w = window_for_event(windows, e);
    if (w) window_apply_event_to(*w, e);
    return w;
}

// Events are applied in queue order until the queue is empty, so later ones overwrite positions
// and held state, while text, scrolling and motion add up.
void window_poll_events(std::span<Window* const> windows) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) window_apply_event(windows, e);
}

// Does no routing check of its own: the event is taken to belong to w. Even a type without a case
// below sets had_events.
void window_apply_event_to(Window& w, const SDL_Event& e) {
    w.had_events = true;
    Input& in = w.input;
    size_t i = 0;
    switch (e.type) {
        case SDL_EVENT_WINDOW_RESIZED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        case SDL_EVENT_WINDOW_DISPLAY_CHANGED:
        case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
            // Sizes and scale are read afresh before resized is raised, so code that reacts to the
            // flag finds the new values. A display or scale change counts too, because the pixel
            // size can change while the logical size stays the same.
            window_refresh_metrics(w);
            w.resized = true;
            break;
        case SDL_EVENT_WINDOW_FOCUS_LOST:
            w.focus_lost = true;
            break;
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
        // A quit event carries no window, so routing makes it a close request on the main window.
        case SDL_EVENT_QUIT:
            w.close_requested = true;
            break;
        case SDL_EVENT_SYSTEM_THEME_CHANGED:
            w.system_theme_changed = true;
            break;
        case SDL_EVENT_KEY_DOWN:
        // The braces scope the locals below; without them later case labels would jump past their
        // initialisation, which C++ rejects.
        case SDL_EVENT_KEY_UP: {
            const Modifier_Set held = modifiers_from_sdl(e.key.mod);
            // This is the key by position; it is empty when the table has no entry, and is passed
            // on even so.
            const std::optional<Key> k = sdl_scancode_to_key(int(e.key.scancode));
            if (e.type == SDL_EVENT_KEY_UP) {
                input_key_up(in, k, held);
                break;
            }
            std::optional<Key> letter;
            // The letter comes from the layout-dependent key code, so it can differ from k: on a
            // French layout the key at the US Q position gives Key::Q for k and Key::A here. The
            // sum needs Key::A to Key::Z in sequence; 'c' gives Key::A + 2.
            if (e.key.key >= 'a' && e.key.key <= 'z') letter = Key(size_t(Key::A) + (e.key.key - 'a'));
            input_key_down(in, k, letter, held, e.key.repeat);
            break;
        }
        case SDL_EVENT_TEXT_INPUT:
            if (e.text.text) in.text += e.text.text;
            break;
        case SDL_EVENT_MOUSE_MOTION:
            // The delta is taken before mouse_pos is overwritten. From x = 10, motions to 14 and
            // then 19 add 4 and 5, so the iteration's delta is 9.
            in.mouse_delta[0] += e.motion.x - in.mouse_pos[0];
            in.mouse_delta[1] += e.motion.y - in.mouse_pos[1];
            in.mouse_pos = {e.motion.x, e.motion.y};
            // SDL also makes mouse motion out of touch and pen input, marked by these two ids;
            // such motion moves the pointer but does not count as a physical mouse.
            if (e.motion.which != SDL_TOUCH_MOUSEID && e.motion.which != SDL_PEN_MOUSEID)
                in.mouse_physical_moved = true;
            break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            if (mouse_index(e.button.button, &i)) {
                in.mouse_buttons[i] = true;
                // Kept apart from the held state, so a press and release within one poll still
                // show up as both, although mouse_buttons ends false.
                in.mouse_pressed[i] = true;
                in.mouse_pressed_raw[i] = true;
                in.mouse_click_count[i] = e.button.clicks;
                in.mouse_pos = {e.button.x, e.button.y};
            }
            break;
        case SDL_EVENT_MOUSE_BUTTON_UP:
            if (mouse_index(e.button.button, &i)) {
                in.mouse_buttons[i] = false;
                in.mouse_released[i] = true;
                in.mouse_pos = {e.button.x, e.button.y};
            }
            break;
        case SDL_EVENT_MOUSE_WHEEL:
            // The flipped-direction flag is left alone, so scrolling follows the desktop's
            // natural-scrolling setting.
            in.scroll[0] += e.wheel.x;
            in.scroll[1] += e.wheel.y;
            break;
        case SDL_EVENT_DROP_FILE:
            // The position is updated even when the event has no file name.
            if (e.drop.data) in.dropped_files.emplace_back(e.drop.data);
            in.drop_pos = {e.drop.x, e.drop.y};
            break;
        case SDL_EVENT_DROP_BEGIN:
            in.drag_active = true;
            break;
        case SDL_EVENT_DROP_POSITION:
            in.drag_active = true;
            in.drag_pos = {e.drop.x, e.drop.y};
            break;
        case SDL_EVENT_DROP_COMPLETE:
            in.drag_active = false;
            // The drag position goes back to zero when the drag ends; drop_pos keeps the place of
            // the last file.
            in.drag_pos = {0, 0};
            break;
        case SDL_EVENT_PEN_PROXIMITY_IN:
            in.pen_in_proximity = true;
            break;
        case SDL_EVENT_PEN_PROXIMITY_OUT:
            in.pen_in_proximity = false;
            // A pen out of range can no longer report a lift, so contact, eraser and held buttons
            // are cleared here; otherwise they could stay set.
            in.pen_down = false;
            in.pen_eraser = false;
            in.pen_buttons_down = {};
            break;
        case SDL_EVENT_PEN_DOWN:
            in.pen_down = true;
            in.pen_pressed = true;
            in.pen_pos = {e.ptouch.x, e.ptouch.y};
            in.pen_eraser = e.ptouch.eraser;
            // A pen with no pressure reported so far counts as full pressure until an axis event
            // brings a real value.
            if (in.pen_pressure == 0.0f) in.pen_pressure = 1.0f;
            pen_sample_push(in);
            break;
        case SDL_EVENT_PEN_UP:
            in.pen_pos = {e.ptouch.x, e.ptouch.y};
            // The sample is pushed while pen_down is still true, so the lift point is recorded as
            // part of the stroke; clearing the flag first would change the state the push sees.
            pen_sample_push(in);
            in.pen_down = false;
            in.pen_released = true;
            break;
        case SDL_EVENT_PEN_BUTTON_DOWN:
        case SDL_EVENT_PEN_BUTTON_UP:
            if (pen_button_index(e.pbutton.button, &i)) {
                bool down = e.type == SDL_EVENT_PEN_BUTTON_DOWN;
                in.pen_buttons_down[i] = down;
                (down ? in.pen_buttons_pressed : in.pen_buttons_released)[i] = true;
                in.pen_pos = {e.pbutton.x, e.pbutton.y};
                pen_sample_push(in);
            }
            break;
        case SDL_EVENT_PEN_MOTION:
            in.pen_pos = {e.pmotion.x, e.pmotion.y};
            pen_sample_push(in);
            break;
        case SDL_EVENT_PEN_AXIS:
            in.pen_pos = {e.paxis.x, e.paxis.y};
            // Pressure and tilt are stored for later samples as well. Other axes change neither,
            // but still update the position and push a sample.
            switch (e.paxis.axis) {
                case SDL_PEN_AXIS_PRESSURE:
                    in.pen_pressure = e.paxis.value;
                    break;
                case SDL_PEN_AXIS_XTILT:
                    in.pen_tilt[0] = e.paxis.value;
                    break;
                case SDL_PEN_AXIS_YTILT:
                    in.pen_tilt[1] = e.paxis.value;
                    break;
                default:
                    break;
            }
            pen_sample_push(in);
            break;
        default:
            break;  // had_events only
    }
}

}  // namespace orvel
