/*
 * Builds a drop-down select anew each frame and works out where its option list goes. select_build
 * reads the stored widget state, places the list from the field's last rectangle and decides from
 * the input whether it stays open. It then returns the field alone, or builds the option buttons
 * and adds them as an overlay. Hit testing and drawing share one Select_Geometry, so the two
 * cannot drift apart. The open flag and the animation clock live in the widget store between
 * frames, and each way out writes them back.
 */
#include "select.h"

#include <algorithm>
#include <cmath>

#include "clock.h"
#include "frame.h"
#include "renderer.h"
#include "theme.h"
#include "view_builders.h"

namespace orvel {

namespace {

constexpr float list_gap = 4;     // between the field and the list
constexpr float panel_inset = 5;  // the 1-pixel border and the 4-pixel padding
constexpr float default_width = 380;
constexpr int64_t anim_ns = 120000000;

// The option buttons' automatic ids live in a scope of the select's own.
uint64_t option_scope(Widget_ID select_id) {
    // The multiplier is odd, so two different select ids never give the same scope.
    return select_id * 0x94d049bb133111ebull;
}

bool focus_on_option(const Widget_Store& s, Widget_ID select_id, size_t n_options) {
    // Recomputes the ids instead of storing them: select_build resets the counter to 0 and builds
    // one button per option, so the ids run from 1 to n in this scope.
    for (size_t k = 1; k <= n_options; ++k)
        if (s.focused_id == auto_id_at(k, option_scope(select_id))) return true;
    return false;
}

bool rect_within(Rect a, Rect o) {
    // Edges are inclusive, so a rectangle is within itself.
    return a.x >= o.x && a.y >= o.y && a.x + a.w <= o.x + o.w && a.y + a.h <= o.y + o.h;
}

// An option button's height: the line the label takes and the button's vertical padding.
float row_height(const Frame_Ctx& ctx) {
    const Theme& th = *ctx.theme;
    float lh = ctx.renderer ? measure_text(*ctx.renderer, "Ag", 0, th.font_size_md).height : th.font_size_md;
    // The padding must stay equal to the one select_build gives its option buttons, or the list's
    // height and scroll offset no longer match the rows.
    return lh + 2 * th.space_sm;
}

}  // namespace

View overlay(Rect anchor, const View& child, Overlay_Placement placement, Vec2 offset, float opacity) {
    View_Overlay o;
    o.anchor = anchor;
    o.placement = placement;
    o.offset = offset;
    o.child = frame_new(child);
    o.opacity = opacity;
    return o;
}

Widget_ID select_scroll_id(Widget_ID select_id) {
    // Depends on the select's id alone, so the offset stored on opening and the scroll area built
    // later in the frame meet under one id.
    return (select_id * 0x1e3779b97f4a7c15ull + 0x3f58476d1ce4e5b9ull) | widget_id_top_bit;
}

Select_Geometry select_geometry(const Frame_Ctx& ctx, Rect field, size_t n_options, const Vec2* window) {
    Select_Geometry g;
    g.row_h = row_height(ctx);
    float h = float(n_options) * g.row_h + 2 * panel_inset;
    // A field that has no width yet gets the default one.
    float w = field.w > 0 ? field.w : default_width;
    float bottom = field.y + field.h;
    // With no window to fit into, the list goes straight below the field and is never cut.
    if (!window) {
        g.list = {field.x, bottom + list_gap, w, h};
        return g;
    }
    const float W = (*window)[0], H = (*window)[1];
    const float sp = ctx.theme->space_sm;
    // Takes the larger side. With H 600, a field at y 400 of height 30 and sp 8, below leaves 158
    // and above 388, so a longer list is cut to 388.
    float room = std::max(H - bottom - list_gap - sp, field.y - list_gap - sp);
    if (room > 0 && room < h) {
        h = room;
        g.fits = false;
    }
    float y = bottom + list_gap;
    // Flips above only when the bottom overflows and the list fits there. In the example 434 + 388
    // passes 600, so y becomes 400 - 388 - 4 = 8.
    if (y + h > H && field.y - h >= 0) y = field.y - h - list_gap;
    float x = field.x;
    if (x + w > W) x = W - w;
    if (y + h > H) y = H - h;
    // The clamp to 0 comes last, so a list larger than the window keeps its top left corner
    // visible.
    g.list = {std::max(0.0f, x), std::max(0.0f, y), w, h};
    return g;
}

View select_build(Frame_Ctx& ctx, std::string_view key, std::string_view value,
                  std::span<const std::string_view> options, int* chosen) {
    const Theme& th = *ctx.theme;
    Widget_Store& s = *ctx.widgets;
    Input& in = *ctx.input;
    *chosen = -1;
    const Widget_ID id = hash_id(key);
    const Widget_ID scroll_id = select_scroll_id(id);
    widget_make_focusable(s, id, 0);
    Widget_State st = widget_get(s, id, Widget_Kind::Select);

    bool open = st.open;
    // While a modal is up, a select outside its rectangle counts as closed.
    if (rect_nonempty(s.modal_rect_prev) && !rect_within(st.last_rect, s.modal_rect_prev)) open = false;

    const bool hovered = widget_hovered(s, in, id);
    Vec2 window{};
    if (ctx.renderer && ctx.target) window = {float(ctx.target->fb_size[0]), float(ctx.target->fb_size[1])};
    const Select_Geometry g = select_geometry(ctx, st.last_rect, options.size(), ctx.renderer ? &window : nullptr);
    const Rect list = g.list;
    const bool inside = rect_contains(list, in.mouse_pos);
    // Tests `open`, not `next`: on the frame that opens the list nothing is stamped yet.
    if (open && list.h > 0) widget_stamp_overlay_rect(s, list);

    bool next = open;
    if (in.pressed(Mouse_Button::Left)) {
        if (hovered) {
            next = !open;
            s.focused_id = id;
        } else {
            // A press outside both field and list closes it; one inside keeps it open so that the
            // option can still see the release.
            next = open && inside;
        }
    }
    if (s.focused_id == id) {
        // A held key's repeats must not flap the list.
        if (in.keys_pressed_fresh.contains(Key::Enter) || in.keys_pressed_fresh.contains(Key::Space)) next = !next;
        if (in.keys_pressed.contains(Key::Escape)) next = false;
    } else if (open && in.keys_pressed.contains(Key::Escape) && focus_on_option(s, id, options.size())) {
        // Escape leaves the list from any of its options, back to the field.
        next = false;
        s.focused_id = id;
    }

    const size_t n = options.size();
    const float visible = list.h - 2 * panel_inset;
    // Runs only on the opening frame, so later scrolling by the user is kept. A value that matches
    // no option leaves i at 0, the top.
    if (!open && next && !g.fits) {
        size_t i = 0;
        for (size_t k = 0; k < n; ++k)
            if (options[k] == value) {
                i = k;
                break;
            }
        float max = std::max(0.0f, float(n) * g.row_h - visible);
        // Centres the chosen row. With 20 rows of 30 and 200 visible, row 10 gives 300 - 85 = 215,
        // within the range 0 to 400.
        float offset = std::clamp(float(i) * g.row_h - (visible - g.row_h) / 2, 0.0f, max);
        Widget_State sc = widget_get(s, scroll_id, Widget_Kind::Scroll);
        sc.scroll_y = offset;
        widget_set(s, scroll_id, sc);
    }

    View_Select f;
    f.id = id;
    f.value = frame_string(value);
    const std::string& ph = ctx.labels ? ctx.labels->select_placeholder : std::string();
    f.placeholder = frame_string(ph.empty() ? std::string_view("Select\u2026") : std::string_view(ph));
    f.color_bg = th.panel;
    f.color_fg = th.foreground;
    f.color_placeholder = th.foreground_muted;
    f.color_border = th.border;
    f.color_focus = focus_ring_color(th, th.panel);
    f.color_caret = th.foreground_muted;
    f.radius = th.radius_sm;
    f.padding = {th.space_md, th.space_sm};
    f.font_size = th.font_size_md;
    f.width = default_width;
    f.hover = hovered;

    if (!next) {
        st.open = false;
        st.anim_t = 0;
        st.anim_prev_ns = 0;
        widget_set(s, id, st);
        f.open = false;
        f.focused = s.focused_id == id;
        return f;
    }

    const int64_t now = monotonic_now_ns();
    const int64_t since = now - st.anim_prev_ns;
    // The first frame and gaps of 200 ms or more add nothing, so the fade cannot jump. A gap of 30
    // ms adds 0.03 / 0.12 = 0.25 to t.
    float dt = st.anim_prev_ns != 0 && since > 0 && since < 200000000 ? float(since) / 1e9f : 0;
    float t = std::min(1.0f, st.anim_t + dt / (float(anim_ns) / 1e9f));
    if (t < 1) widget_request_frame(s, now + 16000000);

    // The option buttons: ids of their own scope, so they are the same every frame.
    const Widget_ID saved_auto = s.auto_id;
    const uint64_t saved_scope = s.auto_id_scope;
    // The counter and scope are shared by the whole store, so they are put back after the loop;
    // otherwise the automatic ids of later widgets would change when the list opens.
    s.auto_id = 0;
    s.auto_id_scope = option_scope(id);
    std::vector<View> rows;
    rows.reserve(n);
    for (size_t k = 0; k < n; ++k) {
        Button_Opts o;
        o.bg = options[k] == value ? th.primary_soft : th.panel_raised;
        o.fg = th.foreground;
        o.padding = {th.space_md, th.space_sm};
        o.font_size = th.font_size_md;
        bool fired = false;
        rows.push_back(button_view(ctx, options[k], 0, o, &fired));
        if (fired && *chosen < 0) *chosen = int(k);
    }
    s.auto_id = saved_auto;
    s.auto_id_scope = saved_scope;
    // A choice, by pointer or by key, closes the list and hands the focus back to the field.
    if (*chosen >= 0) {
        next = false;
        s.focused_id = id;
    }

    View content = col(std::span<const View>(rows), {.cross_align = Cross_Align::Stretch});
    if (!g.fits) {
        Scroll_Opts so;
        so.wheel_step = 40;
        so.reveal_focus = true;
        content = scroll(ctx, {list.w - 2 * panel_inset, visible}, content, scroll_id, so);
    }
    // The padding of 4 here and 1 in the panel add up to panel_inset, which the list's height and
    // the scroll width rely on.
    View inner = col({content}, {.padding = 4,
                                 .width = list.w - 2,
                                 .cross_align = Cross_Align::Stretch,
                                 .bg = th.panel_raised,
                                 .radius = th.radius_sm});
    View panel = col(
        {inner},
        {.padding = 1, .width = list.w, .cross_align = Cross_Align::Stretch, .bg = th.border, .radius = th.radius_sm});

    // The list's click is its own: widgets built later must not see it. A release closes the
    // list unless the scroll bar holds the pointer (thumb or track).
    if (inside && in.released(Mouse_Button::Left)) {
        bool scrolling = !g.fits && s.pointer_capture_id == scroll_id;
        if (!scrolling) {
            next = false;
            s.focused_id = id;
        }
    }
    // Must follow the buttons and the scroll area, which are built from the same input.
    if (inside) {
        in.mouse_pressed[size_t(Mouse_Button::Left)] = false;
        in.mouse_released[size_t(Mouse_Button::Left)] = false;
    }

    st.open = next;
    st.anim_t = next ? t : 0;
    st.anim_prev_ns = next ? now : 0;
    widget_set(s, id, st);
    f.open = next;
    f.focused = s.focused_id == id;
    if (!next) return f;
    float e = 1 - t;
    // The anchor has no height, so placing the panel below it with no offset puts its top at
    // list.y. The opacity eases out: t = 0.5 gives 1 - 0.125 = 0.875.
    View ov = overlay({list.x, list.y, list.w, 0}, panel, Overlay_Placement::Below, {0, 0}, 1 - e * e * e);
    return col({f, ov}, {.cross_align = Cross_Align::Stretch});
}

}  // namespace orvel
