// The builders that turn this frame's input and the widget store into view records: buttons,
// click zones, scroll areas (with the deferred record they use before their size is known),
// the spinner and the stacks.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

#include "app.h"
#include "frame.h"
#include "view.h"
#include "widget.h"

namespace orvel {

// ---- stacks and flex (no context) ---------------------------------------------------------------

struct Stack_Opts {
    float spacing = 0, padding = 0, width = 0, height = 0;
    Main_Align main_align = Main_Align::Start;
    Cross_Align cross_align = Cross_Align::Start;
    Color bg{};
    float radius = 0, shadow = 0;
    Color shadow_color{};
    float shadow_y = 0;
};

View col(std::span<const View> children, const Stack_Opts& o = {});
View row(std::span<const View> children, const Stack_Opts& o = {});
inline View col(std::initializer_list<View> children, const Stack_Opts& o = {}) {
    return col(std::span<const View>(children.begin(), children.size()), o);
}
inline View row(std::initializer_list<View> children, const Stack_Opts& o = {}) {
    return row(std::span<const View>(children.begin(), children.size()), o);
}
View flex(const View& child, float weight = 1, float min_main = 0);
View zone(Widget_ID id, const View& child);

// ---- deferred views -----------------------------------------------------------------------------

// A view built by the render pass once its size is known; `min` is what measuring reports.
// `ctx` and `data` must live until the frame's render pass has run.
template <class C>
View sized(C& ctx, void* data, View (*build)(C& ctx, void* data, Vec2 size), float min_w, float min_h) {
    View_Deferred d;
    d.ctx = &ctx;
    d.data = data;
    d.build_raw = reinterpret_cast<Raw_Build>(build);
    d.trampoline = [](void* c, void* d_data, Raw_Build raw, Vec2 at) -> View {
        auto fn = reinterpret_cast<View (*)(C&, void*, Vec2)>(raw);
        return fn(*static_cast<C*>(c), d_data, at);
    };
    d.min = {min_w, min_h};
    return d;
}

// ---- button -------------------------------------------------------------------------------------

struct Button_Opts {
    Color bg{}, fg{};
    float radius = 0;
    Vec2 padding{};
    float font_size = 0, width = 0;
    Cross_Align text_align = Cross_Align::Center;
    Text_Overflow overflow = Text_Overflow::Visible;
    bool disabled = false;  // neither focusable nor reacting
};

// The record, and whether it was activated this frame (a click released on it, or a fresh
// Enter or Space while it has focus; once a frame at most).
View_Button button_view(Frame_Ctx& ctx, std::string_view label, Widget_ID id, const Button_Opts& o, bool* fired);

// id 0 draws an automatic id; another id is used as given.
template <class Msg>
View button(Ctx<Msg>& ctx, std::string_view label, Msg on_click, Widget_ID id = 0, const Button_Opts& o = {}) {
    bool fired = false;
    View_Button b = button_view(ctx, label, id, o, &fired);
    if (fired) send(&ctx, std::move(on_click));
    return b;
}

// ---- click zone ---------------------------------------------------------------------------------

// Updates the zone's click state; true when the left button was released on it after being
// pressed on it.
bool clickable_update(Frame_Ctx& ctx, Widget_ID id, bool disabled);

template <class Msg>
View clickable_left(Ctx<Msg>& ctx, const View& child, Msg on_click, Widget_ID id, bool disabled = false,
                    bool focusable = false) {
    if (focusable && !disabled) {
        widget_make_focusable(*ctx.widgets, id, 0);
        // Focused, it works as a button does: on a fresh Enter or Space, never on a held key's repeats.
        const Key_Set& fresh = ctx.input->keys_pressed_fresh;
        if (ctx.widgets->focused_id == id && (fresh.contains(Key::Enter) || fresh.contains(Key::Space)))
            send(&ctx, on_click);
    }
    if (clickable_update(ctx, id, disabled)) send(&ctx, std::move(on_click));
    return zone(id, child);
}

// ---- scroll area --------------------------------------------------------------------------------

struct Scroll_Opts {
    float wheel_step = 0;  // 0: 40 pixels a wheel unit
    Color track_color{}, thumb_color{};
    bool focusable = false;
    bool reveal_focus = false;
};

struct Scroll_Params {
    View content;
    Widget_ID id = 0;
    Scroll_Opts opts;
    Vec2 size{};
};

// A size component that is not positive defers the area to the render pass, which builds it at
// the size it lays out.
View scroll(Frame_Ctx& ctx, Vec2 size, const View& content, Widget_ID id = 0, const Scroll_Opts& o = {});

// ---- spinner ------------------------------------------------------------------------------------

// Asks for a frame 16 ms on, so it keeps turning.
View spinner(Frame_Ctx& ctx, float size = 30, Color color = {}, int period_ms = 900);

}  // namespace orvel
