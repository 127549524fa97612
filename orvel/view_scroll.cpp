// The scroll area's builder: keyboard, wheel routing among nested areas, the scroll bar's
// thumb and track, and revealing the focused widget.
#include <algorithm>

#include "theme.h"
#include "view_builders.h"

namespace orvel {

namespace {

// Runs once layout has settled the size and calls scroll again, which then takes its normal path.
// A size still not positive gives an empty spacer, because scroll would only defer once more.
View fill_builder(Frame_Ctx& ctx, void* data, Vec2 size) {
    const Scroll_Params& p = *static_cast<const Scroll_Params*>(data);
    if (size[0] <= 0 || size[1] <= 0) return View_Spacer{0};
    return scroll(ctx, size, p.content, p.id, p.opts);
}

float clampf(float v, float lo, float hi) {
    return std::min(std::max(v, lo), hi);
}

// Whether the last render drew `widget` somewhere inside the content of scroll area `area`,
// directly or inside scroll areas nested in it.
bool drawn_inside(const Widget_Store& s, const Widget_State& widget, Widget_ID area) {
    Widget_ID p = widget.scroll_parent;
    // The depth limit ends the walk should the parent links form a loop; a widget nested deeper
    // than 64 areas counts as outside.
    for (int depth = 0; p != 0 && depth < 64; ++depth) {
        if (p == area) return true;
        auto it = s.states.find(p);
        if (it == s.states.end()) return false;
        p = it->second.scroll_parent;
    }
    return false;
}

}  // namespace

View scroll(Frame_Ctx& ctx, Vec2 size, const View& content, Widget_ID id, const Scroll_Opts& o) {
    Widget_Store& s = *ctx.widgets;
    Input& in = *ctx.input;
    // The id is settled before the size test, so the deferred record carries the final one: when
    // fill_builder passes it back it is not 0, and setting the bit again changes nothing.
    if (id == 0) id = auto_id(s);
    id |= widget_id_top_bit;

    if (size[0] <= 0 || size[1] <= 0) {
        Scroll_Params* p = frame_new(Scroll_Params{content, id, o, size});
        return sized<Frame_Ctx>(ctx, p, fill_builder, size[0], size[1]);
    }
    float wheel_step = o.wheel_step > 0 ? o.wheel_step : 40;

    Widget_State st = widget_get(s, id, Widget_Kind::Scroll);
    Rect rect = st.last_rect;
    float content_h = st.content_h;
    bool hovered = widget_hovered(s, in, id);
    float offset = st.scroll_y;
    const float start_offset = offset;
    const float max = content_h - rect.h;

    if (o.focusable) {
        widget_make_focusable(s, id, 0);
        // A press on the area focuses it, unless the press went to a widget of its content
        // (whose builder ran first).
        if (hovered && in.pressed(Mouse_Button::Left)) {
            auto f = s.states.find(s.focused_id);
            bool content_took_it = f != s.states.end() && f->first != id && drawn_inside(s, f->second, id);
            if (!content_took_it) s.focused_id = id;
        }
        float kmax = content_h - size[1];
        const Key_Set& k = in.keys_pressed;
        if (s.focused_id == id && kmax > 0 &&
            (k.contains(Key::Up) || k.contains(Key::Down) || k.contains(Key::Home) || k.contains(Key::End) ||
             k.contains(Key::Page_Up) || k.contains(Key::Page_Down))) {
            // End beats Home, Home beats Page Down, and the arrows add to whatever came out. With
            // a view of 300 and content of 1000, kmax is 700, so Page Down from 600 gives 900 and
            // is cut to 700.
            float v = offset;
            if (k.contains(Key::Page_Up)) v -= size[1];
            if (k.contains(Key::End))
                v = kmax;
            else if (k.contains(Key::Home))
                v = 0;
            else if (k.contains(Key::Page_Down))
                v += size[1];
            if (k.contains(Key::Up)) v -= wheel_step;
            if (k.contains(Key::Down)) v += wheel_step;
            offset = clampf(v, 0, kmax);
        }
    }

    // Areas whose content fits stay off the list, so they cannot keep the wheel from one that does
    // scroll.
    if (rect.h > 0 && content_h > rect.h && rect.w > 0) s.scroll_rects.push_back({id, rect});

    float d = in.scroll[1];
    if (content_h > rect.h && hovered && d != 0) {
        const Scroll_Rect* first = nullptr;
        for (auto it = s.scroll_rects_prev.rbegin(); it != s.scroll_rects_prev.rend(); ++it)
            if (rect_contains(it->rect, in.mouse_pos)) {
                first = &*it;
                break;
            }
        if (!first || first->id == id) {
            // Zeroing the wheel consumes it: areas built later this frame see no movement.
            in.scroll[1] = 0;
            offset -= d * wheel_step;
        }
    }

    bool dragging = st.pressed;
    bool hover_thumb = false;
    if (content_h > rect.h && rect.w > 0 && rect.h > 0) {
        float L = rect.h - 4;
        // The thumb is to the track as the view is to the content, at least 16 pixels but not
        // longer than the track. A view of 104 over content of 416 gives L 100, T 25 and travel
        // 75; at offset 156 of 312 the thumb starts 37.5 below the track's top.
        float T = std::min(L, std::max(16.0f, rect.h / content_h * L));
        float travel = L - T;
        float thumb_top = rect.y + 2 + travel * clampf(offset, 0, max) / max;
        float R = rect.x + rect.w;
        float px = in.mouse_pos[0], py = in.mouse_pos[1];
        // The thumb reacts across the right 20 pixels, the track only on a strip 6 wide. The thumb
        // is tested first, so a press on it drags and does not page.
        bool on_thumb = px >= R - 20 && px < R && py >= thumb_top && py < thumb_top + T;
        bool on_track = px >= R - 8 && px < R - 2 && py >= rect.y + 2 && py < rect.y + 2 + L;
        bool was_dragging = dragging;
        if (hovered && in.pressed(Mouse_Button::Left)) {
            if (on_thumb) {
                dragging = true;
                st.drag_anchor = py - thumb_top;
            } else if (on_track) {
                offset += py < thumb_top ? -rect.h : rect.h;
            }
        }
        if (!in.button(Mouse_Button::Left))
            dragging = false;
        else if (dragging && travel > 0)
            offset = max * clampf((py - st.drag_anchor - (rect.y + 2)) / travel, 0, 1);
        hover_thumb = hovered && on_thumb;
        // was_dragging still holds the capture in the frame the button comes up, when dragging is
        // already false.
        if (was_dragging || (hovered && (on_thumb || on_track)))
            widget_capture_pointer(s, id);
        else
            widget_release_pointer(s, id);
    } else {
        widget_release_pointer(s, id);
    }

    // An area never drawn knows no sizes yet: a preset offset waits for the render pass, which
    // clamps it with the real ones.
    bool rendered = rect.w > 0 || rect.h > 0 || content_h > 0;
    if (rendered) offset = clampf(offset, 0, std::max(0.0f, content_h - rect.h));

    st.pressed = dragging;
    st.scroll_y = offset;
    st.content_h = content_h;
    widget_set(s, id, st);

    // Acts once per change of focus, so the user can scroll away from the focused widget
    // afterwards.
    if (o.reveal_focus && s.focused_id != st.reveal_focus_id && rect_nonempty(rect)) {
        Widget_ID f = s.focused_id;
        bool known = f == 0 || f == id;
        if (!known) {
            auto it = s.states.find(f);
            if (it != s.states.end() && rect_nonempty(it->second.last_rect)) {
                known = true;
                Rect fr = it->second.last_rect;
                if (max > 0 && drawn_inside(s, it->second, id)) {
                    // Turns the screen position into one within the content, using the offset from
                    // before this frame's input. In a view of 200 at offset 0, a widget 250 down
                    // and 20 high gives bottom 278 and a new offset of 78. For a widget taller
                    // than the view, the min with top - 8 favours its top edge.
                    float top = start_offset + (fr.y - rect.y);
                    float bottom = top + fr.h + 8;
                    float v = bottom > rect.h + offset ? bottom - rect.h : offset;
                    v = std::min(top - 8, v);
                    offset = std::min(std::max(0.0f, v), max);
                }
            }
        }
        // Only once the widget's rectangle is known: a widget focused before it was first drawn
        // is revealed in the frame after.
        if (known) {
            st.reveal_focus_id = f;
            st.scroll_y = offset;
            widget_set(s, id, st);
        }
    }

    View_Scroll v;
    v.id = id;
    v.size = size;
    v.content = frame_new(content);
    v.offset_y = offset;
    v.wheel_step = wheel_step;
    // Alpha 0 stands for unset and takes the theme's colour.
    v.track_color = o.track_color[3] == 0 ? ctx.theme->panel : o.track_color;
    v.thumb_color = o.thumb_color[3] == 0 ? ctx.theme->foreground_muted : o.thumb_color;
    v.hover_thumb = hover_thumb;
    v.dragging = dragging;
    return v;
}

}  // namespace orvel
