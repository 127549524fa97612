// A window's input for one loop iteration: what widgets read instead of window-system events.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

enum class Key : uint8_t {
    Backspace,
    Delete,
    Left,
    Right,
    Up,
    Down,
    Home,
    End,
    Page_Up,
    Page_Down,
    Enter,
    Tab,
    Escape,
    Space,
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    N0,
    N1,
    N2,
    N3,
    N4,
    N5,
    N6,
    N7,
    N8,
    N9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Minus,
    Equals,
    Left_Bracket,
    Right_Bracket,
    Semicolon,
    Apostrophe,
    Comma,
    Period,
    Slash,
    Backslash,
    Grave,
};
inline constexpr size_t key_count = size_t(Key::Grave) + 1;

enum class Modifier : uint8_t { Shift = 0, Ctrl = 1, Alt = 2, Super = 3 };
inline constexpr size_t modifier_count = 4;

enum class Mouse_Button : uint8_t { Left = 0, Middle = 1, Right = 2 };
inline constexpr size_t mouse_button_count = 3;

// A set of keys; iteration (for_each) runs in ascending key order.
class Key_Set {
  public:
    void add(Key k) { bits_.set(size_t(k)); }
    void remove(Key k) { bits_.reset(size_t(k)); }
    bool contains(Key k) const { return bits_.test(size_t(k)); }
    bool empty() const { return bits_.none(); }
    size_t size() const { return bits_.count(); }
    void clear() { bits_.reset(); }
    template <class F>
    void for_each(F&& f) const {
        for (size_t i = 0; i < key_count; ++i)
            if (bits_.test(i)) f(Key(i));
    }
    std::vector<Key> keys() const {
        std::vector<Key> out;
        for_each([&](Key k) { out.push_back(k); });
        return out;
    }
    bool operator==(const Key_Set&) const = default;

  private:
    std::bitset<key_count> bits_;
};

class Modifier_Set {
  public:
    constexpr Modifier_Set() = default;
    constexpr Modifier_Set(std::initializer_list<Modifier> ms) {
        for (Modifier m : ms) add(m);
    }
    constexpr void add(Modifier m) { bits_ = uint8_t(bits_ | (1u << unsigned(m))); }
    constexpr bool contains(Modifier m) const { return (bits_ >> unsigned(m)) & 1u; }
    constexpr void add(Modifier_Set ms) { bits_ = uint8_t(bits_ | ms.bits_); }
    constexpr bool empty() const { return bits_ == 0; }
    constexpr uint8_t bits() const { return bits_; }
    constexpr bool operator==(const Modifier_Set&) const = default;

  private:
    uint8_t bits_ = 0;
};

// Per key, the modifiers held at its key events of one iteration. A press and release inside one
// iteration (a quick Ctrl+A) keeps Ctrl with the A, though the last event, Ctrl's own release,
// leaves `Input::modifiers` without it; a key seen several times keeps them all.
class Key_Modifiers {
  public:
    void add(Key k, Modifier_Set ms) { at_[size_t(k)].add(ms); }
    Modifier_Set of(Key k) const { return at_[size_t(k)]; }
    void clear() { at_ = {}; }
    bool operator==(const Key_Modifiers&) const = default;

  private:
    std::array<Modifier_Set, key_count> at_{};
};

struct Pen_Sample {
    std::array<float, 2> pos{};
    float pressure = 0;
    std::array<float, 2> tilt{};
    bool eraser = false;
    bool down = false;
    bool operator==(const Pen_Sample&) const = default;
};

using Mouse_Flags = std::array<bool, mouse_button_count>;

// Fields marked "iteration" are cleared by input_reset_iteration; the rest hold until an event
// changes them.
struct Input {
    std::array<float, 2> mouse_pos{};
    std::array<float, 2> mouse_delta{};  // iteration
    bool mouse_physical_moved = false;   // iteration
    Mouse_Flags mouse_buttons{};
    Mouse_Flags mouse_pressed{};                                  // iteration
    Mouse_Flags mouse_released{};                                 // iteration
    Mouse_Flags mouse_pressed_raw{};                              // iteration
    std::array<uint8_t, mouse_button_count> mouse_click_count{};  // iteration
    std::array<float, 2> scroll{};                                // iteration
    std::string text;                                             // iteration
    Key_Set keys_down;
    Key_Set keys_pressed;  // iteration
    // iteration: keys whose key-down was not a repeat. Buttons fire on these only, so a held
    // Enter that moves the focus to another page's button does not press that one too.
    Key_Set keys_pressed_fresh;
    // iteration: the letter keys pressed (repeats included) by what they mean in the user's
    // layout, not where they sit; text fields take their shortcuts from these.
    Key_Set keys_pressed_layout;
    Key_Set keys_released;  // iteration
    // iteration: the modifiers held when each key of keys_pressed, keys_pressed_layout and
    // keys_released went down or up. Key handling reads these, never `modifiers`, which is the
    // state of the most recent key event only.
    Key_Modifiers pressed_modifiers;
    Key_Modifiers pressed_layout_modifiers;
    Key_Modifiers released_modifiers;
    Modifier_Set modifiers;
    std::vector<std::string> dropped_files;  // iteration
    std::array<float, 2> drop_pos{};
    bool drag_active = false;
    std::array<float, 2> drag_pos{};
    bool pen_in_proximity = false;
    bool pen_down = false;
    bool pen_pressed = false;   // iteration
    bool pen_released = false;  // iteration
    bool pen_eraser = false;
    std::array<float, 2> pen_pos{};
    float pen_pressure = 0;
    std::array<float, 2> pen_tilt{};
    std::array<bool, 5> pen_buttons_down{};
    std::array<bool, 5> pen_buttons_pressed{};   // iteration
    std::array<bool, 5> pen_buttons_released{};  // iteration
    std::vector<Pen_Sample> pen_samples;         // iteration (storage kept)

    bool operator==(const Input&) const = default;

    bool button(Mouse_Button b) const { return mouse_buttons[size_t(b)]; }
    bool pressed(Mouse_Button b) const { return mouse_pressed[size_t(b)]; }
    bool released(Mouse_Button b) const { return mouse_released[size_t(b)]; }
    // Key k went down in this iteration with modifier m held.
    bool pressed_with(Key k, Modifier m) const {
        return keys_pressed.contains(k) && pressed_modifiers.of(k).contains(m);
    }
    // The letter k of the user's layout went down in this iteration with modifier m held.
    bool letter_pressed_with(Key k, Modifier m) const {
        return keys_pressed_layout.contains(k) && pressed_layout_modifiers.of(k).contains(m);
    }
};

// One key of an iteration as the application's key hook sees it.
struct Key_Event {
    Key key{};
    Modifier_Set modifiers;
    bool down = false;
    bool operator==(const Key_Event&) const = default;
};

void input_reset_iteration(Input& in);

// A key event with the modifiers held at it: `key` where the key sits (none for keys without a
// Key), `letter` what it means in the layout when that is a letter A to Z.
void input_key_down(Input& in, std::optional<Key> key, std::optional<Key> letter, Modifier_Set held, bool repeat);
void input_key_up(Input& in, std::optional<Key> key, Modifier_Set held);

// Records the current pen state, folding it into the last sample when only pressure, tilt or
// eraser changed.
void pen_sample_push(Input& in);

// Presses (with repeats) first, then releases, each in ascending key order and with the
// modifiers held at it.
std::vector<Key_Event> key_events_for(const Input& in);

}  // namespace orvel
