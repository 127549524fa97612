/*
 * Turns options, this frame's input and stored widget state into view records. The stack, flex and
 * zone builders only fill a record and move its children into frame memory. The button and click
 * zone builders also load their widget's state, apply presses before releases, and store the state
 * again, so a click can span several frames. The spinner keeps no state: it derives its phase from
 * the clock and asks for another frame.
 */
#include "view_builders.h"

#include <algorithm>
#include <cmath>

#include "clock.h"
#include "theme.h"

namespace orvel {

// ---- stacks, flex, zone -------------------------------------------------------------------------

namespace {

View stack(Stack_Direction dir, std::span<const View> children, const Stack_Opts& o) {
    View_Stack s;
    s.direction = dir;
    s.spacing = o.spacing;
    s.padding = o.padding;
    s.width = o.width;
    s.height = o.height;
    s.main_align = o.main_align;
    s.cross_align = o.cross_align;
    s.bg = o.bg;
    s.radius = o.radius;
    s.shadow = o.shadow;
    s.shadow_color = o.shadow_color;
    s.shadow_y = o.shadow_y;
    // The caller's array is often an initializer list that dies at the end of the calling
    // expression, so the record must point at a copy.
    s.children = frame_copy(children);
    return s;
}

}  // namespace

View col(std::span<const View> children, const Stack_Opts& o) {
    return stack(Stack_Direction::Column, children, o);
}
View row(std::span<const View> children, const Stack_Opts& o) {
    return stack(Stack_Direction::Row, children, o);
}

View flex(const View& child, float weight, float min_main) {
    View_Flex f;
    f.weight = weight;
    f.min_main = min_main;
    // The child is commonly a temporary; keeping its address without this copy would dangle once
    // the caller's statement ends.
    f.child = frame_new(child);
    return f;
}

View zone(Widget_ID id, const View& child) {
    View_Zone z;
    z.id = id;
    z.child = frame_new(child);
    return z;
}

// ---- button -------------------------------------------------------------------------------------

View_Button button_view(Frame_Ctx& ctx, std::string_view label, Widget_ID id, const Button_Opts& o, bool* fired) {
    const Theme& th = *ctx.theme;
    Widget_Store& s = *ctx.widgets;
    const Input& in = *ctx.input;
    *fired = false;

    View_Button b;
    // Alpha 0 means "not set", whatever the other channels say: {1, 0, 0, 0} still gives the
    // theme's primary color. Zero likewise selects the theme for radius, font size and each
    // padding axis separately.
    b.color = o.bg[3] == 0 ? th.primary : o.bg;
    b.fg = o.fg[3] == 0 ? th.on_primary : o.fg;
    b.radius = o.radius == 0 ? th.radius_md : o.radius;
    b.padding = {o.padding[0] == 0 ? th.space_md : o.padding[0], o.padding[1] == 0 ? th.space_sm : o.padding[1]};
    b.font_size = o.font_size == 0 ? th.font_size_md : o.font_size;
    b.width = o.width;
    b.text_align = o.text_align;
    b.overflow = o.overflow;
    b.label = frame_string(label);

    if (id == 0) id = auto_id(s);
    b.id = id;
    Widget_State st = widget_get(s, id, Widget_Kind::Button);
    bool hovered = false, pressed = false;
    if (!o.disabled) {
        widget_make_focusable(s, id, 0);
        hovered = widget_hovered(s, in, id);
        pressed = st.pressed;
        // Handled before the release, so a press and release that arrive in the same frame still
        // count as a click.
        if (in.pressed(Mouse_Button::Left) && hovered) {
            s.focused_id = id;
            pressed = true;
        }
        if (in.released(Mouse_Button::Left)) {
            if (pressed && hovered) *fired = true;
            pressed = false;
        }
        // Drops a press whose release was not seen, so that a later release cannot complete it.
        if (!in.button(Mouse_Button::Left)) pressed = false;
        // Only a fresh press: a held key's repeats must not reach the next page's button that
        // takes the same automatic id and focus.
        if (s.focused_id == id &&
            (in.keys_pressed_fresh.contains(Key::Enter) || in.keys_pressed_fresh.contains(Key::Space)))
            *fired = true;
    } else if (s.focused_id == id) {
        s.focused_id = 0;
    }
    // Stored for a disabled button too, with the press cleared, so a press held while it was
    // disabled cannot fire once it is enabled again.
    st.pressed = pressed;
    widget_set(s, id, st);

    b.color_focus = focus_ring_color(th, b.color);
    b.hover = hovered;
    b.pressed = pressed;
    b.focused = s.focused_id == id;
    return b;
}

// ---- click zone ---------------------------------------------------------------------------------

bool clickable_update(Frame_Ctx& ctx, Widget_ID id, bool disabled) {
    Widget_Store& s = *ctx.widgets;
    const Input& in = *ctx.input;
    Widget_State st = widget_get(s, id, Widget_Kind::Click_Zone);
    bool hovered = !disabled && widget_hovered(s, in, id);
    Mouse_Set fired = 0;
    // Each button has its own bit. A left press on the zone sets its bit; releasing elsewhere
    // clears it without firing, and releasing on the zone fires.
    for (Mouse_Button b : {Mouse_Button::Left, Mouse_Button::Middle, Mouse_Button::Right}) {
        Mouse_Set bit = mouse_bit(b);
        if (in.pressed(b) && hovered) {
            st.click_held |= bit;
            st.click_count[size_t(b)] = in.mouse_click_count[size_t(b)];
        }
        if (in.released(b)) {
            if ((st.click_held & bit) && hovered) fired |= bit;
            st.click_held &= Mouse_Set(~bit);
        }
        if (!in.button(b)) st.click_held &= Mouse_Set(~bit);
    }
    st.click_fired = fired;
    widget_set(s, id, st);
    // Only the left button is reported here; middle and right clicks are left in click_fired,
    // which the next call overwrites.
    return (fired & mouse_bit(Mouse_Button::Left)) != 0;
}

// ---- spinner ------------------------------------------------------------------------------------

View spinner(Frame_Ctx& ctx, float size, Color color, int period_ms) {
    if (size <= 0) size = 30;
    if (color[3] == 0) color = ctx.theme->primary;
    if (period_ms <= 0) period_ms = 900;
    int64_t t = monotonic_now_ns();
    widget_request_frame(*ctx.widgets, t + 16000000);
    int64_t period = int64_t(period_ms) * 1000000;
    View_Spinner sp;
    sp.size = size;
    sp.color = color;
    // With a 900 ms period and a clock at 1000 ms, the remainder is 100 ms and the phase about
    // 0.11. The defaults above keep the divisor positive, and the division is done in double
    // before narrowing.
    sp.phase = float(double(t % period) / double(period));
    return sp;
}

}  // namespace orvel
