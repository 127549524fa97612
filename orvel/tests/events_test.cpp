// Scripted SDL 3 events applied to window records; real SDL windows from the dummy video
// driver supply the ids and sizes, so no display is needed.
#include "platform_events.h"
#include "platform_keys.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace orvel {
namespace {

// The layout key code is not set here, so expectations for events from down() name no layout key;
// down_as() is the helper that fills it in.
SDL_Event key(SDL_EventType type, SDL_Scancode sc, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.scancode = sc;
    e.key.mod = mod;
    e.key.repeat = repeat;
    // Derived from the type, so an event can't say "key up" while its down flag says otherwise.
    e.key.down = type == SDL_EVENT_KEY_DOWN;
    return e;
}
SDL_Event down(SDL_Scancode sc, uint16_t mod = 0) {
    return key(SDL_EVENT_KEY_DOWN, sc, mod);
}
// A key whose layout gives it another letter than its position (SDL's key code).
SDL_Event down_as(SDL_Scancode sc, SDL_Keycode kc, uint16_t mod = 0, bool repeat = false) {
    SDL_Event e = key(SDL_EVENT_KEY_DOWN, sc, mod, repeat);
    e.key.key = kc;
    return e;
}
// SDL reports auto-repeat as further key-down events with the repeat flag set, so this differs
// from down() in that flag alone.
SDL_Event repeat(SDL_Scancode sc, uint16_t mod = 0) {
    return key(SDL_EVENT_KEY_DOWN, sc, mod, true);
}
SDL_Event up(SDL_Scancode sc, uint16_t mod = 0) {
    return key(SDL_EVENT_KEY_UP, sc, mod);
}

// The event keeps the pointer and not a copy, so the string must outlive the event. The callers
// pass literals, which do.
SDL_Event text(const char* t) {
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.text = t;
    return e;
}
// The default id 1 is neither SDL_TOUCH_MOUSEID nor SDL_PEN_MOUSEID, so the motion counts as a
// real mouse. The relative fields are not filled in, which means that the deltas the tests expect
// have to come from successive positions.
SDL_Event motion(float x, float y, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.which = which;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}
// A button event carries its own position, and the tests expect that position to move the pointer
// without adding to mouse_delta.
SDL_Event button(bool is_down, uint8_t b, float x, float y, uint8_t clicks = 1) {
    SDL_Event e{};
    e.type = is_down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
    e.button.button = b;
    e.button.down = is_down;
    e.button.clicks = clicks;
    e.button.x = x;
    e.button.y = y;
    return e;
}
// The direction is a mere tag: x and y go into the event exactly as given, with no sign change for
// a flipped wheel.
SDL_Event wheel(float x, float y, SDL_MouseWheelDirection dir = SDL_MOUSEWHEEL_NORMAL) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.direction = dir;
    return e;
}
// Data stays null for the begin, position and complete steps; the file and text steps pass a
// literal, which outlives the event.
SDL_Event drop(SDL_EventType type, float x = 0, float y = 0, const char* data = nullptr) {
    SDL_Event e{};
    e.type = type;
    e.drop.x = x;
    e.drop.y = y;
    e.drop.data = data;
    return e;
}
SDL_Event pen_touch(bool is_down, float x, float y, bool eraser = false) {
    SDL_Event e{};
    e.type = is_down ? SDL_EVENT_PEN_DOWN : SDL_EVENT_PEN_UP;
    e.ptouch.x = x;
    e.ptouch.y = y;
    e.ptouch.eraser = eraser;
    e.ptouch.down = is_down;
    return e;
}
SDL_Event pen_motion(float x, float y) {
    SDL_Event e{};
    e.type = SDL_EVENT_PEN_MOTION;
    e.pmotion.x = x;
    e.pmotion.y = y;
    return e;
}
// One event carries one axis, so a full tilt takes two of them, XTILT and YTILT. The position
// comes along each time and decides whether the change belongs to the sample already recorded.
SDL_Event pen_axis(SDL_PenAxis axis, float value, float x, float y) {
    SDL_Event e{};
    e.type = SDL_EVENT_PEN_AXIS;
    e.paxis.axis = axis;
    e.paxis.value = value;
    e.paxis.x = x;
    e.paxis.y = y;
    return e;
}
// SDL numbers pen buttons from 1 while the Input arrays count from 0, so button b is expected at
// index b - 1.
SDL_Event pen_button(bool is_down, uint8_t b, float x, float y) {
    SDL_Event e{};
    e.type = is_down ? SDL_EVENT_PEN_BUTTON_DOWN : SDL_EVENT_PEN_BUTTON_UP;
    e.pbutton.button = b;
    e.pbutton.down = is_down;
    e.pbutton.x = x;
    e.pbutton.y = y;
    return e;
}
// Also serves events that are not window events. With the default id 0 they go to the main window,
// the first one in the list.
SDL_Event of_type(uint32_t type, SDL_WindowID id = 0) {
    SDL_Event e{};
    e.type = type;
    e.window.windowID = id;
    return e;
}
// Takes the event by value, so a builder's result can be passed straight in and the stamped copy
// returned.
SDL_Event for_window(SDL_Event e, SDL_WindowID id) {
    // Every event type that carries a window id keeps it right after the timestamp.
    e.window.windowID = id;
    return e;
}

using Iteration = std::vector<SDL_Event>;

// Applies each iteration's events to a fresh window, resetting the iteration state first as
// the run loop does.
Window run_iterations(const std::vector<Iteration>& iterations) {
    // This record has no SDL window behind it. That is enough for input events, which carry window
    // id 0 here and so reach the only entry of the list.
    Window w;
    Window* list[] = {&w};
    for (const Iteration& it : iterations) {
        // The reset comes before the events and not after them, so the returned window still shows
        // what the last iteration left, together with the state held over from earlier ones.
        window_reset_iteration(w);
        for (const SDL_Event& e : it) window_apply_event(list, e);
    }
    return w;
}

// One row of a table test: a script of events and the Input it should leave behind. Iterations
// must hold at least one entry, since check_cases() calls back() on it; an iteration without
// events is written as an empty list.
struct Input_Case {
    const char* name;
    std::vector<Iteration> iterations;
    // Builds the expected Input of the last iteration from an empty one.
    std::function<void(Input&)> expect;
};

// Runs each script on a fresh window and compares the result with an Input built by the case. The
// field-by-field checks are there to make a failure readable; the whole comparison after them also
// catches fields that have no line of their own, so a case must set everything it expects to
// differ from the default.
void check_cases(const std::vector<Input_Case>& cases) {
    for (const Input_Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w = run_iterations(c.iterations);
        Input want;
        // Cases list just the samples their events produce, so the expected list starts empty
        // whatever a default Input holds.
        want.pen_samples.clear();
        c.expect(want);
        EXPECT_EQ(w.input.keys_pressed.keys(), want.keys_pressed.keys());
        EXPECT_EQ(w.input.keys_down.keys(), want.keys_down.keys());
        EXPECT_EQ(w.input.keys_pressed_fresh.keys(), want.keys_pressed_fresh.keys());
        EXPECT_EQ(w.input.keys_released.keys(), want.keys_released.keys());
        EXPECT_EQ(w.input.modifiers.bits(), want.modifiers.bits());
        EXPECT_EQ(w.input.text, want.text);
        EXPECT_EQ(w.input.dropped_files, want.dropped_files);
        EXPECT_EQ(w.input.pen_samples, want.pen_samples);
        EXPECT_TRUE(w.input == want) << "some other field differs";
        // An iteration with events must have marked the window. For an empty last iteration this
        // line accepts either value.
        EXPECT_TRUE(w.had_events || c.iterations.back().empty());
    }
}

// Shift and Alt use their left bits here, Ctrl and Super their right ones, so both sides of the
// keyboard take part. Caps and num are lock bits, which must not turn into a Modifier.
constexpr uint16_t lshift = SDL_KMOD_LSHIFT, rctrl = SDL_KMOD_RCTRL, lalt = SDL_KMOD_LALT, rgui = SDL_KMOD_RGUI,
                   caps = SDL_KMOD_CAPS, num = SDL_KMOD_NUM;

// Four sets are kept apart: keys_pressed takes first presses and repeats, keys_pressed_fresh first
// presses alone, and keys_released the releases, each for one iteration; keys_down is held across
// iterations until the release.
TEST(Window_Events, Keys) {
    check_cases({
        {"first press sets down, pressed and fresh",
         {{down(SDL_SCANCODE_A)}},
         [](Input& in) {
             in.keys_pressed.add(Key::A);
             in.keys_down.add(Key::A);
             in.keys_pressed_fresh.add(Key::A);
         }},
        {"repeats in a later iteration press again but are not fresh and leave down to the first press",
         {{down(SDL_SCANCODE_A)}, {repeat(SDL_SCANCODE_A), repeat(SDL_SCANCODE_A)}},
         [](Input& in) {
             // No fresh entry is expected: the one from the first iteration was reset, and the two
             // repeats don't add another.
             in.keys_pressed.add(Key::A);
             in.keys_down.add(Key::A);
         }},
        {"a repeat whose first press was missed never counts as held",
         {{repeat(SDL_SCANCODE_B)}},
         [](Input& in) { in.keys_pressed.add(Key::B); }},
        {"press and release in one iteration",
         {{down(SDL_SCANCODE_RETURN), up(SDL_SCANCODE_RETURN)}},
         [](Input& in) {
             // Enter is missing from keys_down, because the release took it out again. It stays in
             // keys_pressed, so a tap shorter than one iteration is not lost.
             in.keys_pressed.add(Key::Enter);
             in.keys_pressed_fresh.add(Key::Enter);
             in.keys_released.add(Key::Enter);
         }},
        {"release in a later iteration",
         {{down(SDL_SCANCODE_LEFT)}, {up(SDL_SCANCODE_LEFT)}},
         [](Input& in) { in.keys_released.add(Key::Left); }},
        {"modifiers are replaced by each key event, not merged",
         {{down(SDL_SCANCODE_A, lshift | rctrl), down(SDL_SCANCODE_B, lalt | rgui)}},
         [](Input& in) {
             in.keys_pressed.add(Key::A);
             in.keys_pressed.add(Key::B);
             in.keys_down.add(Key::A);
             in.keys_down.add(Key::B);
             in.keys_pressed_fresh.add(Key::A);
             in.keys_pressed_fresh.add(Key::B);
             // Each key remembers the modifiers of its own press, while the modifiers field holds
             // those of the last key event. A therefore keeps Shift and Ctrl although the
             // iteration ends with Alt and Super.
             in.pressed_modifiers.add(Key::A, {Modifier::Shift, Modifier::Ctrl});
             in.pressed_modifiers.add(Key::B, {Modifier::Alt, Modifier::Super});
             in.modifiers = {Modifier::Alt, Modifier::Super};
         }},
        {"modifiers persist into an iteration without key events",
         {{down(SDL_SCANCODE_LSHIFT, lshift)}, {}},
         [](Input& in) { in.modifiers = {Modifier::Shift}; }},
        {"lock keys are no modifiers",
         {{down(SDL_SCANCODE_C, caps | num)}},
         [](Input& in) {
             in.keys_pressed.add(Key::C);
             in.keys_down.add(Key::C);
             in.keys_pressed_fresh.add(Key::C);
         }},
        {"caps lock, insert and a keypad digit add no key but still set the modifiers",
         {{down(SDL_SCANCODE_CAPSLOCK, lshift), down(SDL_SCANCODE_INSERT, lshift), down(SDL_SCANCODE_KP_1, rctrl)}},
         [](Input& in) { in.modifiers = {Modifier::Ctrl}; }},
        {"a German Z sits where a US Y does: the position is Y, the layout letter Z, repeats too",
         {{down_as(SDL_SCANCODE_Y, SDLK_Z, SDL_KMOD_LCTRL)}, {down_as(SDL_SCANCODE_Y, SDLK_Z, SDL_KMOD_LCTRL, true)}},
         [](Input& in) {
             // The last iteration holds a repeat, so there is no fresh entry. The repeat still
             // records both the position Y and the layout letter Z, each with Ctrl, so a shortcut
             // can be matched by either one while the key is held down.
             in.keys_pressed.add(Key::Y);
             in.keys_down.add(Key::Y);
             in.keys_pressed_layout.add(Key::Z);
             in.pressed_modifiers.add(Key::Y, {Modifier::Ctrl});
             in.pressed_layout_modifiers.add(Key::Z, {Modifier::Ctrl});
             in.modifiers = {Modifier::Ctrl};
         }},
        {"keys that are no letters in the layout add no layout key",
         {{down_as(SDL_SCANCODE_Q, SDLK_1), down_as(SDL_SCANCODE_W, SDLK_UP)}},
         [](Input& in) {
             // The key codes are a digit and an arrow, so keys_pressed_layout stays empty, while
             // the positions Q and W are recorded as usual.
             in.keys_pressed.add(Key::Q);
             in.keys_pressed.add(Key::W);
             in.keys_down.add(Key::Q);
             in.keys_down.add(Key::W);
             in.keys_pressed_fresh.add(Key::Q);
             in.keys_pressed_fresh.add(Key::W);
         }},
        {"releasing a modifier clears it; the key pressed with it keeps it",
         {{down(SDL_SCANCODE_LCTRL, SDL_KMOD_LCTRL), down(SDL_SCANCODE_S, SDL_KMOD_LCTRL), up(SDL_SCANCODE_LCTRL, 0)}},
         [](Input& in) {
             // The last event carries modifier bits 0, so the modifiers field ends empty, yet S is
             // still held and keeps the Ctrl it was pressed with. Left Ctrl itself appears in none
             // of the key sets.
             in.keys_pressed.add(Key::S);
             in.keys_down.add(Key::S);
             in.keys_pressed_fresh.add(Key::S);
             in.pressed_modifiers.add(Key::S, {Modifier::Ctrl});
         }},
    });
}

// A whole chord inside one iteration, as xdotool's `key ctrl+a` sends it: each key keeps the
// modifiers held at its own events, though the iteration ends with none held.
TEST(Window_Events, ChordsInsideOneIteration) {
    // In these scripts the modifier's own press already carries its bit and its release carries 0.
    // The last event therefore leaves the modifiers field empty, and the chord survives only in
    // the sets kept per key.
    constexpr uint16_t lctrl = SDL_KMOD_LCTRL;
    check_cases({
        {"Ctrl+A",
         {{down(SDL_SCANCODE_LCTRL, lctrl), down_as(SDL_SCANCODE_A, SDLK_A, lctrl), up(SDL_SCANCODE_A, lctrl),
           up(SDL_SCANCODE_LCTRL, 0)}},
         [](Input& in) {
             // A was released inside the iteration, so it is not in keys_down. Its release came
             // before that of Ctrl, which is why released_modifiers has Ctrl as well.
             in.keys_pressed.add(Key::A);
             in.keys_pressed_fresh.add(Key::A);
             in.keys_pressed_layout.add(Key::A);
             in.keys_released.add(Key::A);
             in.pressed_modifiers.add(Key::A, {Modifier::Ctrl});
             in.pressed_layout_modifiers.add(Key::A, {Modifier::Ctrl});
             in.released_modifiers.add(Key::A, {Modifier::Ctrl});
         }},
        {"Shift+Tab",
         {{down(SDL_SCANCODE_LSHIFT, lshift), down(SDL_SCANCODE_TAB, lshift), up(SDL_SCANCODE_TAB, lshift),
           up(SDL_SCANCODE_LSHIFT, 0)}},
         [](Input& in) {
             in.keys_pressed.add(Key::Tab);
             in.keys_pressed_fresh.add(Key::Tab);
             in.keys_released.add(Key::Tab);
             in.pressed_modifiers.add(Key::Tab, {Modifier::Shift});
             in.released_modifiers.add(Key::Tab, {Modifier::Shift});
         }},
        {"a key after the chord's release has no modifier, one before it neither",
         {{down(SDL_SCANCODE_B), down(SDL_SCANCODE_LCTRL, lctrl), up(SDL_SCANCODE_LCTRL, 0), down(SDL_SCANCODE_C)}},
         [](Input& in) {
             // B was pressed before Ctrl went down and C after it came up, so neither gets an
             // entry in pressed_modifiers. Both are still held at the end, as no release follows.
             for (Key k : {Key::B, Key::C}) {
                 in.keys_pressed.add(k);
                 in.keys_pressed_fresh.add(k);
                 in.keys_down.add(k);
             }
         }},
        {"a key pressed plain, then with Ctrl, in one iteration keeps Ctrl",
         {{down_as(SDL_SCANCODE_V, SDLK_V), up(SDL_SCANCODE_V), down(SDL_SCANCODE_LCTRL, lctrl),
           down_as(SDL_SCANCODE_V, SDLK_V, lctrl), up(SDL_SCANCODE_V, lctrl), up(SDL_SCANCODE_LCTRL, 0)}},
         [](Input& in) {
             // The sets hold V once although it was pressed twice. Its modifiers come from the
             // later press: the first had none, the second had Ctrl, and Ctrl is what must be
             // found.
             in.keys_pressed.add(Key::V);
             in.keys_pressed_fresh.add(Key::V);
             in.keys_pressed_layout.add(Key::V);
             in.keys_released.add(Key::V);
             in.pressed_modifiers.add(Key::V, {Modifier::Ctrl});
             in.pressed_layout_modifiers.add(Key::V, {Modifier::Ctrl});
             in.released_modifiers.add(Key::V, {Modifier::Ctrl});
         }},
    });
    // The key hook hands the application the same: Ctrl with the A, on its press and its release.
    Window w = run_iterations({{down(SDL_SCANCODE_LCTRL, lctrl), down(SDL_SCANCODE_A, lctrl), up(SDL_SCANCODE_A, lctrl),
                                up(SDL_SCANCODE_LCTRL, 0)}});
    Modifier_Set ctrl{Modifier::Ctrl};
    // Left Ctrl maps to no Key and so makes no event of its own. What remains is the press of A
    // followed by its release, both with Ctrl, though w.input.modifiers is empty by now.
    EXPECT_EQ(key_events_for(w.input), (std::vector<Key_Event>{{Key::A, ctrl, true}, {Key::A, ctrl, false}}));
}

// Three repeats of X collapse into one press, since the sets can hold a key only once. The press
// of X from the first iteration has been reset and adds nothing.
TEST(Window_Events, KeyHookSeesOneEventPerKeyPerIteration) {
    Window w = run_iterations({{down(SDL_SCANCODE_X)},
                               {repeat(SDL_SCANCODE_X), repeat(SDL_SCANCODE_X), repeat(SDL_SCANCODE_X),
                                down(SDL_SCANCODE_Y), up(SDL_SCANCODE_Y, lshift)}});
    Modifier_Set shift{Modifier::Shift};
    // Y was pressed without modifiers and released with Shift, so its two events carry different
    // sets: the release takes its modifiers from the key-up event and not from the press.
    EXPECT_EQ(key_events_for(w.input), (std::vector<Key_Event>{
                                           {Key::X, {}, true},
                                           {Key::Y, {}, true},
                                           {Key::Y, shift, false},
                                       }));
}

TEST(Window_Events, TextWheelAndDrops) {
    check_cases({
        {"two texts in one iteration concatenate in order",
         {{text("Gr"), text("üße")}},
         [](Input& in) { in.text = "Grüße"; }},
        {"text is cleared by the next iteration", {{text("a")}, {}}, [](Input&) {}},
        {"wheel amounts add up as reported, flipped or not",
         {{wheel(0, 1), wheel(0.5f, -3), wheel(0, 2, SDL_MOUSEWHEEL_FLIPPED)}},
         [](Input& in) {
             // The x amounts are 0 + 0.5 + 0 = 0.5 and the y amounts 1 - 3 + 2 = 0. If the flipped
             // event were negated, y would come to -4 instead.
             in.scroll = {0.5f, 0};
         }},
        {"two dropped files in drop order, position of the last",
         {{drop(SDL_EVENT_DROP_BEGIN), drop(SDL_EVENT_DROP_POSITION, 4, 5),
           drop(SDL_EVENT_DROP_FILE, 10, 11, "/home/u/a b.txt"), drop(SDL_EVENT_DROP_FILE, 12, 13, "/home/u/ß.png"),
           drop(SDL_EVENT_DROP_COMPLETE, 12, 13)}},
         [](Input& in) {
             // The case sets no drag_active, so the complete event must have ended the drag that
             // the begin event started. The position steps on the way leave no trace in drop_pos.
             in.dropped_files = {"/home/u/a b.txt", "/home/u/ß.png"};
             in.drop_pos = {12, 13};
         }},
        {"an outside drag in progress holds its position",
         {{drop(SDL_EVENT_DROP_BEGIN)}, {drop(SDL_EVENT_DROP_POSITION, 7, 8)}, {}},
         [](Input& in) {
             // The third iteration is empty, so both values have to survive a reset; they last as
             // long as the drag does.
             in.drag_active = true;
             in.drag_pos = {7, 8};
         }},
        {"dropped text is ignored", {{drop(SDL_EVENT_DROP_TEXT, 1, 2, "hello")}}, [](Input&) {}},
        {"dropped files are per iteration, the drop position is held",
         {{drop(SDL_EVENT_DROP_FILE, 1, 2, "/x")}, {}},
         [](Input& in) {
             // The file list from the first iteration is gone after the reset, but the position
             // stays, so drop_pos alone does not mean that something was dropped in this
             // iteration.
             in.drop_pos = {1, 2};
         }},
    });
}

TEST(Window_Events, PointerAndClicks) {
    check_cases({
        {"motion sums its delta and marks a real mouse",
         {{motion(10, 10), motion(15, 7)}},
         [](Input& in) {
             // The pointer starts at the origin, so the steps (10, 10) and (5, -3) add up to (15,
             // 7), the same as the final position.
             in.mouse_pos = {15, 7};
             in.mouse_delta = {15, 7};
             in.mouse_physical_moved = true;
         }},
        {"delta is per iteration, position held",
         {{motion(10, 10)}, {motion(12, 4)}},
         [](Input& in) {
             in.mouse_pos = {12, 4};
             // Measured from the position held over from the first iteration: 12 - 10 = 2 and 4 -
             // 10 = -6.
             in.mouse_delta = {2, -6};
             in.mouse_physical_moved = true;
         }},
        {"touch and pen emulation move without counting as a real mouse",
         {{motion(3, 4, SDL_TOUCH_MOUSEID), motion(5, 6, SDL_PEN_MOUSEID)}},
         [](Input& in) {
             // Emulated motion feeds the position and the delta just like a mouse; only
             // mouse_physical_moved stays unset.
             in.mouse_pos = {5, 6};
             in.mouse_delta = {5, 6};
         }},
        {"a left click within one iteration",
         {{button(true, SDL_BUTTON_LEFT, 20, 30), button(false, SDL_BUTTON_LEFT, 21, 31)}},
         [](Input& in) {
             // The press and the release are both reported, while mouse_buttons ends false because
             // the button is up again. Code that looked at the held state alone would miss such a
             // click.
             in.mouse_pressed[0] = in.mouse_pressed_raw[0] = in.mouse_released[0] = true;
             in.mouse_click_count[0] = 1;
             in.mouse_pos = {21, 31};
         }},
        {"a double click reports SDL's count; the button stays held",
         {{button(true, SDL_BUTTON_LEFT, 5, 5, 1), button(false, SDL_BUTTON_LEFT, 5, 5)},
          {button(true, SDL_BUTTON_LEFT, 5, 5, 2)}},
         [](Input& in) {
             in.mouse_buttons[0] = in.mouse_pressed[0] = in.mouse_pressed_raw[0] = true;
             in.mouse_click_count[0] = 2;
             in.mouse_pos = {5, 5};
         }},
        {"a triple right click",
         {{button(true, SDL_BUTTON_RIGHT, 1, 2, 3)}},
         [](Input& in) {
             // The arrays are indexed left 0, middle 1, right 2, one less than SDL's button
             // numbers.
             in.mouse_buttons[2] = in.mouse_pressed[2] = in.mouse_pressed_raw[2] = true;
             in.mouse_click_count[2] = 3;
             in.mouse_pos = {1, 2};
         }},
        {"middle held from an earlier iteration, released now",
         {{button(true, SDL_BUTTON_MIDDLE, 1, 1)}, {button(false, SDL_BUTTON_MIDDLE, 2, 2)}},
         [](Input& in) {
             // The press flags of the first iteration were reset, and the release sets no click
             // count, so mouse_released is the only button state left.
             in.mouse_released[1] = true;
             in.mouse_pos = {2, 2};
         }},
        {"side buttons are ignored, position included",
         {{button(true, SDL_BUTTON_X1, 9, 9), button(false, SDL_BUTTON_X2, 9, 9)}},
         [](Input&) {}},
    });
}

TEST(Window_Events, Pen) {
    check_cases({
        {"proximity in", {{of_type(SDL_EVENT_PEN_PROXIMITY_IN)}}, [](Input& in) { in.pen_in_proximity = true; }},
        {"touching down with no pressure yet counts as full pressure",
         {{of_type(SDL_EVENT_PEN_PROXIMITY_IN), pen_touch(true, 3, 4)}},
         [](Input& in) {
             // No pressure axis event has arrived, so the contact would otherwise have pressure 0
             // and draw nothing visible; full pressure is used instead. A sample lists position,
             // pressure, tilt, eraser and contact, in that order.
             in.pen_in_proximity = in.pen_down = in.pen_pressed = true;
             in.pen_pos = {3, 4};
             in.pen_pressure = 1.0f;
             in.pen_samples = {{{3, 4}, 1.0f, {}, false, true}};
         }},
        {"pressure and tilt in place fold into one sample; a move adds one",
         {{pen_touch(true, 3, 4, true), pen_axis(SDL_PEN_AXIS_PRESSURE, 0.25f, 3, 4),
           pen_axis(SDL_PEN_AXIS_XTILT, 10, 3, 4), pen_axis(SDL_PEN_AXIS_YTILT, -5, 3, 4),
           pen_axis(SDL_PEN_AXIS_ROTATION, 90, 3, 4), pen_motion(6, 4)}},
         [](Input& in) {
             // The axis events come at the position of the touch, so they rewrite its sample:
             // pressure goes from 1.0 to 0.25 and tilt to (10, -5). The move to (6, 4) then
             // appends a second sample that inherits these values. Rotation leaves no trace in the
             // Input.
             in.pen_down = in.pen_pressed = in.pen_eraser = true;
             in.pen_pos = {6, 4};
             in.pen_pressure = 0.25f;
             in.pen_tilt = {10, -5};
             in.pen_samples = {{{3, 4}, 0.25f, {10, -5}, true, true}, {{6, 4}, 0.25f, {10, -5}, true, true}};
         }},
        {"lifting records the last contact, then clears down",
         {{pen_axis(SDL_PEN_AXIS_PRESSURE, 0.5f, 1, 1), pen_touch(true, 1, 1)}, {pen_touch(false, 2, 2)}},
         [](Input& in) {
             // The pressure of 0.5 was reported before the touch, so the touch does not replace it
             // with 1.0, and it lasts into the next iteration. The sample at (2, 2) still says
             // contact although pen_down is already false, so a stroke includes the point where
             // the pen was lifted.
             in.pen_released = true;
             in.pen_pos = {2, 2};
             in.pen_pressure = 0.5f;
             in.pen_samples = {{{2, 2}, 0.5f, {}, false, true}};
         }},
        {"barrel buttons 1-5; others are ignored",
         {{pen_button(true, 1, 1, 1), pen_button(true, 5, 1, 1), pen_button(true, 6, 9, 9)},
          {pen_button(false, 1, 2, 2)}},
         [](Input& in) {
             // Button 5 is held over from the first iteration at index 4, and button 1 is released
             // at index 0. The pen never touched down, so the sample at the release position has
             // pressure 0 and no contact.
             in.pen_buttons_down[4] = true;
             in.pen_buttons_released[0] = true;
             in.pen_pos = {2, 2};
             in.pen_samples = {{{2, 2}, 0, {}, false, false}};
         }},
        {"leaving proximity drops contact, eraser and buttons",
         {{of_type(SDL_EVENT_PEN_PROXIMITY_IN), pen_touch(true, 1, 1, true), pen_button(true, 2, 1, 1)},
          {of_type(SDL_EVENT_PEN_PROXIMITY_OUT)}},
         [](Input& in) {
             // Position and pressure keep their last values. Neither pen_released nor a released
             // button is expected, so code that waits for a release to end a stroke has to watch
             // for the loss of contact as well.
             in.pen_pos = {1, 1};
             in.pen_pressure = 1.0f;
         }},
    });
}

// Real windows of SDL's dummy video driver.
class Sdl_Windows : public ::testing::Test {
  protected:
    // The hint must be set before SDL_Init, which is where SDL chooses its video driver. This
    // happens once for the suite, and the windows are made anew for each test.
    static void SetUpTestSuite() {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    }
    static void TearDownTestSuite() { SDL_Quit(); }

    void SetUp() override {
        main_.handle = SDL_CreateWindow("main", 860, 640, SDL_WINDOW_RESIZABLE);
        second_.handle = SDL_CreateWindow("second", 300, 200, SDL_WINDOW_RESIZABLE);
        ASSERT_TRUE(main_.handle && second_.handle) << SDL_GetError();
    }
    void TearDown() override {
        SDL_DestroyWindow(main_.handle);
        SDL_DestroyWindow(second_.handle);
    }
    SDL_WindowID id(const Window& w) { return SDL_GetWindowID(w.handle); }
    // Copies just the handle, so a record returns to its defaults while the SDL window and its id
    // stay the same.
    static Window fresh(SDL_Window* handle) {
        Window w;
        w.handle = handle;
        return w;
    }

    Window main_, second_;
    // The order matters: the first entry is the main window. The pointers refer to the members
    // themselves, so they stay valid when a test assigns a fresh record to main_ or second_.
    Window* list_[2] = {&main_, &second_};
};

TEST_F(Sdl_Windows, RoutesByWindowId) {
    struct Case {
        const char* name;
        std::function<SDL_Event()> event;
        int want;  // index into the list, -1 for dropped
    };
    SDL_WindowID main_id = id(main_), second_id = id(second_);
    // With equal ids the cases below could not tell one window from the other.
    ASSERT_NE(main_id, second_id);
    const Case cases[] = {
        {"key for the second window", [&] { return for_window(down(SDL_SCANCODE_A), second_id); }, 1},
        {"text for the main window", [&] { return for_window(text("x"), main_id); }, 0},
        {"window id 0 means the main window", [&] { return for_window(motion(1, 1), 0); }, 0},
        {"button for the second window", [&] { return for_window(button(true, 1, 1, 1), second_id); }, 1},
        {"wheel for the second window", [&] { return for_window(wheel(0, 1), second_id); }, 1},
        {"drop for the second window", [&] { return for_window(drop(SDL_EVENT_DROP_BEGIN), second_id); }, 1},
        {"pen for the second window", [&] { return for_window(pen_motion(1, 1), second_id); }, 1},
        {"focus lost of the second window", [&] { return of_type(SDL_EVENT_WINDOW_FOCUS_LOST, second_id); }, 1},
        {"display scale change of the second window",
         [&] { return of_type(SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED, second_id); }, 1},
        {"an unknown id is dropped", [&] { return for_window(down(SDL_SCANCODE_A), 0x7fff0000); }, -1},
        {"an unknown id drops window events too", [&] { return of_type(SDL_EVENT_WINDOW_CLOSE_REQUESTED, 0x7fff0000); },
         -1},
        // Events outside the routed set go to the main window whatever id they carry.
        {"mouse enter of the second window goes to the main one",
         [&] { return of_type(SDL_EVENT_WINDOW_MOUSE_ENTER, second_id); }, 0},
        {"exposed of the second window goes to the main one",
         [&] { return of_type(SDL_EVENT_WINDOW_EXPOSED, second_id); }, 0},
        {"text editing goes to the main window", [&] { return for_window(of_type(SDL_EVENT_TEXT_EDITING), second_id); },
         0},
        {"quit goes to the main window", [&] { return of_type(SDL_EVENT_QUIT); }, 0},
        {"the colour scheme goes to the main window", [&] { return of_type(SDL_EVENT_SYSTEM_THEME_CHANGED); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from default records, so that had_events or input from the previous
        // case can't satisfy or spoil the checks.
        main_ = fresh(main_.handle);
        second_ = fresh(second_.handle);
        Window before_main = main_, before_second = second_;
        Window* got = window_apply_event(list_, c.event());
        // The function returns the record it applied the event to, or null when the event was
        // dropped. The test for a negative index comes first, so list_ is never read at -1.
        EXPECT_EQ(got, c.want < 0 ? nullptr : list_[c.want]);
        EXPECT_EQ(main_.had_events, c.want == 0);
        EXPECT_EQ(second_.had_events, c.want == 1);
        // The window that was not meant must keep its input unchanged. With -1 both of these
        // branches run, so a dropped event is checked against both windows.
        if (c.want != 0) {
            EXPECT_TRUE(main_.input == before_main.input);
        }
        if (c.want != 1) {
            EXPECT_TRUE(second_.input == before_second.input);
        }
    }
}

TEST_F(Sdl_Windows, EventForAClosedWindowTouchesNoWindow) {
    SDL_Window* gone = SDL_CreateWindow("gone", 100, 100, 0);
    // The id has to be read before the window is destroyed, as the handle is no longer valid
    // afterwards.
    SDL_WindowID gone_id = SDL_GetWindowID(gone);
    SDL_DestroyWindow(gone);
    for (SDL_Event e : {for_window(down(SDL_SCANCODE_A), gone_id), of_type(SDL_EVENT_WINDOW_CLOSE_REQUESTED, gone_id),
                        for_window(drop(SDL_EVENT_DROP_FILE, 1, 1, "/x"), gone_id)}) {
        // The records are not reset between the events: none of them may change anything, so a
        // stray effect would still show in the later rounds.
        EXPECT_EQ(window_apply_event(list_, e), nullptr);
        EXPECT_FALSE(main_.had_events || second_.had_events);
        EXPECT_FALSE(main_.close_requested || second_.close_requested);
        EXPECT_TRUE(main_.input == Input{} && second_.input == Input{});
    }
    EXPECT_EQ(window_apply_event({}, of_type(SDL_EVENT_QUIT)), nullptr);  // no windows at all
}

TEST_F(Sdl_Windows, WindowFlags) {
    struct Case {
        const char* name;
        uint32_t type;
        bool on_second;
        // A pointer to member lets a single loop check different flags. Four of the event types
        // share the resized flag.
        bool Window::*flag;
        int flagged;  // index of the window whose flag is set
    };
    const Case cases[] = {
        {"close request of the second window", SDL_EVENT_WINDOW_CLOSE_REQUESTED, true, &Window::close_requested, 1},
        {"quit asks the main window to close", SDL_EVENT_QUIT, false, &Window::close_requested, 0},
        {"focus lost", SDL_EVENT_WINDOW_FOCUS_LOST, true, &Window::focus_lost, 1},
        {"colour scheme changed", SDL_EVENT_SYSTEM_THEME_CHANGED, false, &Window::system_theme_changed, 0},
        {"resized", SDL_EVENT_WINDOW_RESIZED, true, &Window::resized, 1},
        {"pixel size changed", SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED, true, &Window::resized, 1},
        {"display changed", SDL_EVENT_WINDOW_DISPLAY_CHANGED, true, &Window::resized, 1},
        {"display scale changed", SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED, true, &Window::resized, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (Window* w : list_) window_reset_iteration(*w);
        // Id 0 sends the application-wide events, quit and the colour scheme, to the main window.
        window_apply_event(list_, of_type(c.type, c.on_second ? id(second_) : 0));
        EXPECT_TRUE(list_[c.flagged]->*c.flag);
        // With two windows, 1 - flagged is the index of the other one, which must not pick up the
        // flag.
        EXPECT_FALSE(list_[1 - c.flagged]->*c.flag);
        // Every flag of this kind is an iteration flag.
        window_reset_iteration(*list_[c.flagged]);
        EXPECT_FALSE(list_[c.flagged]->*c.flag);
        EXPECT_FALSE(list_[c.flagged]->had_events);
    }
    // Unlike close_requested, which the reset clears, this decision has to outlast the iteration.
    main_.should_close = true;
    window_reset_iteration(main_);
    EXPECT_TRUE(main_.should_close);  // set by the run loop, never cleared
}

// The event made by of_type() carries no size, so the new values can only come from asking SDL
// about the window behind the handle.
TEST_F(Sdl_Windows, ResizeRereadsSdlSizes) {
    ASSERT_TRUE(SDL_SetWindowSize(second_.handle, 520, 410)) << SDL_GetError();
    window_apply_event(list_, of_type(SDL_EVENT_WINDOW_RESIZED, id(second_)));
    int w = 0, h = 0;
    SDL_GetWindowSize(second_.handle, &w, &h);
    ASSERT_EQ(w, 520);  // what the dummy driver reports, read back through SDL
    // With 520 x 410 both in logical units and in pixels, the scale comes to 1.
    EXPECT_EQ(second_.size_logical, (std::array<uint32_t, 2>{520, 410}));
    EXPECT_EQ(second_.size_px, (std::array<uint32_t, 2>{520, 410}));
    EXPECT_EQ(second_.scale, 1.0f);
    EXPECT_TRUE(second_.resized);
    EXPECT_FALSE(main_.resized);
    // The main SDL window is 860 x 640, but no resize event was applied to its record, so the
    // record still has its initial zeros.
    EXPECT_EQ(main_.size_logical, (std::array<uint32_t, 2>{0, 0}));  // untouched
}

// Checked against SDL's own scancode constants, not against the table itself.
TEST(Scancode_Map, AgreesWithSdlConstants) {
    // One expected pair. The same rows later tell which scancodes must not map to a key.
    struct Row {
        SDL_Scancode sc;
        Key key;
    };
    std::vector<Row> rows;
    const SDL_Scancode letters[] = {
        SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F, SDL_SCANCODE_G,
        SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_M, SDL_SCANCODE_N,
        SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R, SDL_SCANCODE_S, SDL_SCANCODE_T, SDL_SCANCODE_U,
        SDL_SCANCODE_V, SDL_SCANCODE_W, SDL_SCANCODE_X, SDL_SCANCODE_Y, SDL_SCANCODE_Z};
    // Relies on the letters being consecutive in Key: index 0 gives Key::A and index 25 has to
    // give Key::Z. The array must therefore stay in alphabetical order.
    for (size_t i = 0; i < 26; ++i) rows.push_back({letters[i], Key(size_t(Key::A) + i)});
    const SDL_Scancode digits[] = {SDL_SCANCODE_0, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
                                   SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9};
    // The array starts with 0 to follow Key::N0. SDL's own numbering puts the 0 key after 9, so
    // the digits are listed by hand and not counted up from a scancode.
    for (size_t i = 0; i < 10; ++i) rows.push_back({digits[i], Key(size_t(Key::N0) + i)});
    const SDL_Scancode fkeys[] = {SDL_SCANCODE_F1, SDL_SCANCODE_F2,  SDL_SCANCODE_F3,  SDL_SCANCODE_F4,
                                  SDL_SCANCODE_F5, SDL_SCANCODE_F6,  SDL_SCANCODE_F7,  SDL_SCANCODE_F8,
                                  SDL_SCANCODE_F9, SDL_SCANCODE_F10, SDL_SCANCODE_F11, SDL_SCANCODE_F12};
    for (size_t i = 0; i < 12; ++i) rows.push_back({fkeys[i], Key(size_t(Key::F1) + i)});
    // Three scancodes lead to Key::Enter, so there are more rows than keys.
    const Row named[] = {
        {SDL_SCANCODE_RETURN, Key::Enter},
        {SDL_SCANCODE_KP_ENTER, Key::Enter},
        {SDL_SCANCODE_RETURN2, Key::Enter},
        {SDL_SCANCODE_ESCAPE, Key::Escape},
        {SDL_SCANCODE_BACKSPACE, Key::Backspace},
        {SDL_SCANCODE_TAB, Key::Tab},
        {SDL_SCANCODE_SPACE, Key::Space},
        {SDL_SCANCODE_MINUS, Key::Minus},
        {SDL_SCANCODE_EQUALS, Key::Equals},
        {SDL_SCANCODE_LEFTBRACKET, Key::Left_Bracket},
        {SDL_SCANCODE_RIGHTBRACKET, Key::Right_Bracket},
        {SDL_SCANCODE_BACKSLASH, Key::Backslash},
        {SDL_SCANCODE_SEMICOLON, Key::Semicolon},
        {SDL_SCANCODE_APOSTROPHE, Key::Apostrophe},
        {SDL_SCANCODE_GRAVE, Key::Grave},
        {SDL_SCANCODE_COMMA, Key::Comma},
        {SDL_SCANCODE_PERIOD, Key::Period},
        {SDL_SCANCODE_SLASH, Key::Slash},
        {SDL_SCANCODE_HOME, Key::Home},
        {SDL_SCANCODE_PAGEUP, Key::Page_Up},
        {SDL_SCANCODE_DELETE, Key::Delete},
        {SDL_SCANCODE_END, Key::End},
        {SDL_SCANCODE_PAGEDOWN, Key::Page_Down},
        {SDL_SCANCODE_RIGHT, Key::Right},
        {SDL_SCANCODE_LEFT, Key::Left},
        {SDL_SCANCODE_DOWN, Key::Down},
        {SDL_SCANCODE_UP, Key::Up},
    };
    rows.insert(rows.end(), std::begin(named), std::end(named));

    Key_Set reached;
    std::vector<bool> mapped(SDL_SCANCODE_COUNT, false);
    for (const Row& r : rows) {
        SCOPED_TRACE(SDL_GetScancodeName(r.sc));
        std::optional<Key> got = sdl_scancode_to_key(int(r.sc));
        // An assertion and not an expectation, because the next line reads the value, which must
        // not be done on an empty optional.
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(int(*got), int(r.key));
        reached.add(r.key);
        mapped[size_t(r.sc)] = true;
    }
    // The 26 letters, 10 digits, 12 function keys and 27 named rows make 75, less the two extra
    // Enter rows: 73 different keys. A key added to the enum without a row here makes this fail.
    EXPECT_EQ(reached.size(), key_count);  // every key has a scancode
    // Every other scancode SDL knows maps to nothing.
    for (int sc = 0; sc < SDL_SCANCODE_COUNT; ++sc) {
        // Scancodes with a row were checked above. The rest must come back empty, so a new mapping
        // in the table also needs a row in this test.
        if (mapped[size_t(sc)]) continue;
        SCOPED_TRACE(::testing::Message() << "scancode " << sc << " " << SDL_GetScancodeName(SDL_Scancode(sc)));
        EXPECT_FALSE(sdl_scancode_to_key(sc).has_value());
    }
    // Checks the rows and not the function: had one of these been listed by mistake, the loop
    // above would have skipped it.
    for (SDL_Scancode sc : {SDL_SCANCODE_NONUSHASH, SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_PRINTSCREEN,
                            SDL_SCANCODE_INSERT, SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_LCTRL})
        EXPECT_FALSE(mapped[size_t(sc)]);
    // Values outside SDL's range must give an empty result and not index past the table: one below
    // it, the first one beyond it, and one far beyond.
    EXPECT_FALSE(sdl_scancode_to_key(-1).has_value());
    EXPECT_FALSE(sdl_scancode_to_key(SDL_SCANCODE_COUNT).has_value());
    EXPECT_FALSE(sdl_scancode_to_key(100000).has_value());
}

// Left and right bits of a modifier fold into the same Modifier, and having both sides set still
// gives it once. The lock and mode bits must give the empty set, or a shortcut would stop matching
// while Caps Lock or Num Lock is on.
TEST(Modifiers, FromSdlKeymodBits) {
    struct Case {
        uint16_t mod;
        Modifier_Set want;
    };
    const Case cases[] = {
        {SDL_KMOD_NONE, {}},
        {SDL_KMOD_LSHIFT, {Modifier::Shift}},
        {SDL_KMOD_RSHIFT, {Modifier::Shift}},
        {SDL_KMOD_LCTRL, {Modifier::Ctrl}},
        {SDL_KMOD_RCTRL, {Modifier::Ctrl}},
        {SDL_KMOD_LALT, {Modifier::Alt}},
        {SDL_KMOD_RALT, {Modifier::Alt}},
        {SDL_KMOD_LGUI, {Modifier::Super}},
        {SDL_KMOD_RGUI, {Modifier::Super}},
        {SDL_KMOD_CTRL | SDL_KMOD_SHIFT | SDL_KMOD_ALT | SDL_KMOD_GUI,
         {Modifier::Shift, Modifier::Ctrl, Modifier::Alt, Modifier::Super}},
        {SDL_KMOD_NUM | SDL_KMOD_CAPS | SDL_KMOD_MODE | SDL_KMOD_SCROLL, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(modifiers_from_sdl(c.mod), c.want) << c.mod;
}

}  // namespace
}  // namespace orvel
