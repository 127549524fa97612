// The render pass: containers lay their children out as they draw them, widgets record where
// they went (next frame's builders hit-test those rectangles), and views that float above the
// page are queued as overlay entries for the pass after the tree.
//
//   dispatch ........ render_view by variant
//   stacks .......... flex distribution, alignment, placement
//   wrap rows, scroll areas, splits
//   queued views .... overlays, toasts, tooltips, dialogs
//   overlay pass
#include <algorithm>
#include <cmath>

#include "frame.h"
#include "layout.h"
#include "renderer.h"
#include "widget_draw.h"

namespace orvel {

namespace {

Widget_Store* store_of(Renderer& r) {
    return r.cur ? r.cur->widgets : nullptr;
}

// Without a store nothing is recorded and drawing goes on as usual, so a view can be rendered on a
// target that has no widgets. store_of also covers the case of no current target.
void record(Renderer& r, Widget_ID id, Vec2 pos, Vec2 size) {
    if (store_of(r)) widget_record_rect(r, id, {pos[0], pos[1], size[0], size[1]});
}

// Needs a current target: unlike store_of, it reads r.cur unchecked. The queued views below place
// themselves against this size.
Vec2 fb_of(Renderer& r) {
    return {float(r.cur->fb_size[0]), float(r.cur->fb_size[1])};
}

// Callers pass views built in their own scope, such as the tooltip's bubble or the dialog's panel,
// and the entry is drawn after they have returned. The entry therefore holds what frame_new gives
// back, not the address of child. Entries draw in the order they were queued, later ones on top.
void queue(Renderer& r, Vec2 origin, Vec2 size, const View& child, float shadow, float opacity) {
    r.cur->overlays.push_back({origin, size, frame_new(child), shadow, opacity});
}

// ---- stacks -------------------------------------------------------------------------------------

void render_stack(Renderer& r, const View_Stack& s, Vec2 pos, Vec2 size) {
    // Shadow first, then background, then children: each is painted over the one before.
    if (s.shadow > 0) {
        // An alpha of 0 means no colour was chosen and gives black at 28%. To have no shadow, set
        // s.shadow to 0.
        Color sc = s.shadow_color[3] == 0 ? Color{0, 0, 0, 0.28f} : s.shadow_color;
        draw_shadow(r, pos, size, s.radius, s.shadow, sc, {0, s.shadow_y});
    }
    if (s.bg[3] > 0) draw_rect(r, pos, size, s.bg, s.radius);
    size_t n = s.children.size();
    if (n == 0) return;
    // main and cross index into Vec2 (0 is x, 1 is y), so the code below serves rows and columns
    // alike.
    const size_t main = s.direction == Stack_Direction::Row ? 0 : 1, cross = 1 - main;
    Vec2 inner{size[0] - 2 * s.padding, size[1] - 2 * s.padding};
    float main_avail = inner[main], cross_avail = inner[cross];

    std::vector<Vec2> sz(n);
    std::vector<float> weight(n, 0);
    std::vector<const View_Flex*> flex(n, nullptr);
    float total_weight = 0, fixed = 0;
    for (size_t i = 0; i < n; ++i) {
        const View& c = s.children[i];
        // A flex child is measured for its cross size and left out of fixed; a share of the free
        // space replaces its main size further down.
        if (const View_Flex* f = c.as<View_Flex>()) {
            flex[i] = f;
            weight[i] = f->weight;
            total_weight += f->weight;
            sz[i] = f->child ? view_size(r, *f->child) : Vec2{};
            continue;
        }
        sz[i] = view_size(r, c);
        // A stretched column child gets the full inner width, where its content may need another
        // height than at its natural width. The larger of the two heights is kept, so stretching
        // never shortens a child.
        if (s.direction == Stack_Direction::Column && s.cross_align == Cross_Align::Stretch && cross_avail > 0)
            sz[i][1] = std::max(sz[i][1], view_height_for_width(r, c, cross_avail));
        fixed += sz[i][main];
    }
    // n is at least 1 here because of the early return, so n - 1 cannot wrap around.
    float gaps = s.spacing * float(n - 1);
    float free = std::max(0.0f, main_avail - fixed - gaps);

    // Shares the free space by weight while honouring minimums. A child whose share falls below
    // min_main is pinned at that minimum, and the rest is shared again among the others. With 300
    // free, three weights of 1 and a minimum of 150 on the first, round one offers 100 each and
    // pins the first at 150; round two splits the remaining 150 into 75 and 75. Each further round
    // needs a newly pinned child, so the loop ends.
    if (total_weight > 0) {
        std::vector<bool> pinned(n, false);
        for (;;) {
            float remaining = free;
            for (size_t i = 0; i < n; ++i)
                if (flex[i] && pinned[i]) remaining -= sz[i][main];
            float total = 0;
            for (size_t i = 0; i < n; ++i)
                if (flex[i] && !pinned[i] && weight[i] > 0) total += weight[i];
            // No unpinned weight is left once all weighted children sit at their minimum; stopping
            // here also avoids dividing by zero.
            if (total == 0) break;
            bool pinned_any = false;
            for (size_t i = 0; i < n; ++i) {
                if (!flex[i] || pinned[i] || weight[i] == 0) continue;
                // Minimums can add up to more than the free space. The others then get 0 instead
                // of a negative size, and the children run past the end of the stack.
                float share = weight[i] / total * std::max(0.0f, remaining);
                if (flex[i]->min_main > 0 && share < flex[i]->min_main) {
                    pinned[i] = true;
                    pinned_any = true;
                    share = flex[i]->min_main;
                }
                sz[i][main] = share;
            }
            if (!pinned_any) break;
        }
    }

    // lead goes before the first child, extra between neighbours on top of the spacing. Both stay
    // 0 when there are weights, since flex children have already taken the free space.
    float lead = 0, extra = 0;
    if (total_weight == 0 && free > 0) {
        switch (s.main_align) {
            case Main_Align::End:
                lead = free;
                break;
            case Main_Align::Center:
                lead = free / 2;
                break;
            case Main_Align::Space_Between:
                // A single child has no gap to widen, and n - 1 would divide by zero, so it is
                // centred.
                if (n >= 2)
                    extra = free / float(n - 1);
                else
                    lead = free / 2;
                break;
            case Main_Align::Space_Around:
                // Half a gap at each end: with 60 free and three children, extra is 20 and lead is
                // 10, which uses 10 + 20 + 20 + 10.
                extra = free / float(n);
                lead = free / float(2 * n);
                break;
            default:
                break;
        }
    }

    Vec2 cursor{pos[0] + s.padding, pos[1] + s.padding};
    cursor[main] += lead;
    for (size_t i = 0; i < n; ++i) {
        if (s.cross_align == Cross_Align::Stretch) sz[i][cross] = cross_avail;
        // Goes negative when the child is larger than the inner cross size: End then overflows at
        // the start side, Center equally on both.
        float off = 0;
        if (s.cross_align == Cross_Align::End)
            off = cross_avail - sz[i][cross];
        else if (s.cross_align == Cross_Align::Center)
            off = (cross_avail - sz[i][cross]) / 2;
        Vec2 at = cursor;
        at[cross] += off;
        render_view(r, s.children[i], at, sz[i]);
        cursor[main] += sz[i][main];
        if (i + 1 < n) cursor[main] += s.spacing + extra;
    }
}

// ---- wrap rows, scroll areas, splits ------------------------------------------------------------

void render_wrap_row(Renderer& r, const View_Wrap_Row& w, Vec2 pos, Vec2 size) {
    if (w.bg[3] > 0) draw_rect(r, pos, size, w.bg, w.radius);
    std::vector<Vec2> sizes;
    // The lines come from the function that measuring uses too, so the breaks here match the
    // measured height for the same width. sizes runs parallel to w.children.
    std::vector<Wrap_Line> lines = wrap_row_lines(r, w, size[0], &sizes);
    float y = pos[1] + w.padding;
    for (size_t li = 0; li < lines.size(); ++li) {
        float x = pos[0] + w.padding;
        for (size_t i = lines[li].first; i < lines[li].first + lines[li].count; ++i) {
            render_view(r, w.children[i], {x, y}, sizes[i]);
            x += sizes[i][0] + w.spacing;
        }
        y += lines[li].height;
        if (li + 1 < lines.size()) y += w.line_spacing;
    }
}

void render_scroll(Renderer& r, const View_Scroll& s, Vec2 pos, Vec2 parent) {
    // An axis without a size of its own takes the space the parent offers.
    Vec2 size{s.size[0] > 0 ? s.size[0] : parent[0], s.size[1] > 0 ? s.size[1] : parent[1]};
    record(r, s.id, pos, size);
    Vec2 cs = s.content ? view_size(r, *s.content) : Vec2{};
    float max = std::max(0.0f, cs[1] - size[1]);
    float scale = r.cur->scale > 0 ? r.cur->scale : 1;
    float offset = std::min(std::max(0.0f, s.offset_y), max);
    // Snaps down to a whole device pixel, which cannot push the offset above max. At scale 1.5 an
    // offset of 10.5 is 15.75 device pixels, cut to 15, hence 10.
    offset = std::floor(offset * scale) / scale;
    float content_w = std::max(size[0], cs[0]);
    // Leaves the bar its own strip, but only when there is something to scroll and the strip does
    // not use up the whole width.
    if (content_w > scroll_bar_room && max > 0) content_w -= scroll_bar_room;

    Widget_Store* st = store_of(r);
    Widget_ID outer = 0;
    if (st) {
        Widget_State& ws = st->states[s.id];
        // The store gets the clamped and snapped offset, not the requested one, so a request
        // beyond the end is not carried on.
        ws.scroll_y = offset;
        ws.content_h = cs[1];
        // Scroll areas can nest: the outer id is put back after the content, so that what follows
        // an inner area belongs to the outer one again.
        outer = st->render_scroll_id;
        st->render_scroll_id = s.id;
    }
    push_clip(r, {pos[0], pos[1], size[0], size[1]});
    if (s.content) render_view(r, *s.content, {pos[0], pos[1] - offset}, {content_w, cs[1]});
    pop_clip(r);
    if (st) st->render_scroll_id = outer;
    // Drawn after pop_clip and after the content, so the bar lies on top.
    if (max > 0) draw_scroll_bar(r, s, pos, size, cs[1], offset, max);
}

void render_split(Renderer& r, const View_Split& s, Vec2 pos, Vec2 size) {
    record(r, s.id, pos, size);
    float t = s.divider_thickness;
    Color c = s.pressed ? s.color_divider_pressed : s.hover ? s.color_divider_hover : s.color_divider;
    const size_t a = s.direction == Stack_Direction::Column ? 1 : 0, b = 1 - a;  // a: split axis
    // The inner max keeps the upper bound at 0 or more, as std::clamp needs low <= high. With a
    // size of 400 and a divider of 6, a first_size of 500 becomes 394 and the second pane gets 0.
    float f = std::clamp(s.first_size, 0.0f, std::max(0.0f, size[a] - t));
    Vec2 first_size = size, second_pos = pos, second_size = size;
    first_size[a] = f;
    second_pos[a] = pos[a] + f + t;
    second_size[a] = std::max(0.0f, size[a] - f - t);
    if (s.first) render_view(r, *s.first, pos, first_size);
    if (s.second) render_view(r, *s.second, second_pos, second_size);
    float inset = size[b] >= 24 ? 8 : std::max(0.0f, (size[b] - 8) / 2);
    Vec2 gp = pos, gs{};
    gp[a] = pos[a] + f + (t - 2) / 2;
    gp[b] = pos[b] + inset;
    gs[a] = 2;
    gs[b] = size[b] - 2 * inset;
    draw_rect(r, gp, gs, c, 1);
}

// ---- queued views -------------------------------------------------------------------------------

void queue_overlay(Renderer& r, const View_Overlay& o) {
    if (!o.child) return;
    Vec2 c = view_size(r, *o.child);
    Vec2 fb = fb_of(r);
    const Rect& a = o.anchor;
    float y = 0;
    if (o.placement == Overlay_Placement::Below) {
        y = a.y + a.h + o.offset[1];
        // Flips above the anchor when the bottom would be cut off and there is room above. In a
        // window 600 high, an anchor at y 500 with height 30, a child of 100 and an offset of 4
        // give 534, which would end at 634, so y becomes 396.
        if (fb[1] < y + c[1] && a.y - c[1] >= 0) y = a.y - c[1] - o.offset[1];
    } else if (o.placement == Overlay_Placement::Above) {
        y = a.y - c[1] - o.offset[1];
        if (y < 0 && fb[1] >= a.y + a.h + c[1]) y = a.y + a.h + o.offset[1];
    }
    Vec2 origin{a.x + o.offset[0], y};
    for (size_t i = 0; i < 2; ++i) {
        // The far edge is corrected first and the near edge last, so an overlay larger than the
        // window keeps its top left corner in view.
        if (origin[i] + c[i] > fb[i]) origin[i] = fb[i] - c[i];
        origin[i] = std::max(0.0f, origin[i]);
    }
    // An opacity of 0 counts as not set and draws fully opaque; it does not hide the overlay.
    queue(r, origin, c, *o.child, 8, o.opacity == 0 ? 1 : o.opacity);
}

void queue_toast(Renderer& r, const View_Toast& t) {
    if (!t.visible || !t.child) return;
    Vec2 c = view_size(r, *t.child);
    Vec2 fb = fb_of(r);
    float w = std::min(c[0], std::max(0.0f, fb[0] - 2 * t.margin));
    float x = 0, y = 0;
    switch (t.anchor) {
        case Toast_Anchor::Top_Left:
        case Toast_Anchor::Top_Center:
        case Toast_Anchor::Top_Right:
        case Toast_Anchor::Bottom_Left:
        case Toast_Anchor::Bottom_Center:
        case Toast_Anchor::Bottom_Right: {
            // Relies on the anchors being numbered in the order of the cases above, three to a
            // row: the remainder picks left, centre or right, and values below 3 are the top row.
            int col = int(t.anchor) % 3;
            x = col == 0 ? t.margin : col == 1 ? (fb[0] - w) / 2 : fb[0] - w - t.margin;
            y = int(t.anchor) < 3 ? t.margin : fb[1] - c[1] - t.margin;
            break;
        }
    }
    queue(r, {x, y}, {w, c[1]}, *t.child, 8, 1);
}

void queue_tooltip(Renderer& r, const View_Tooltip& t, Vec2 pos, Vec2 size) {
    if (!t.show || t.text.empty()) return;
    std::vector<std::string_view> lines;
    size_t b = 0;
    // Runs one step past the last character so that the final line, which has no newline after it,
    // is added too. A trailing newline yields an empty last line.
    for (size_t i = 0; i <= t.text.size(); ++i)
        if (i == t.text.size() || t.text[i] == '\n') {
            lines.push_back(t.text.substr(b, i - b));
            b = i + 1;
        }
    // One height serves for all lines, so an empty line takes as much room as a full one.
    float lh = measure_text(r, "", 0, t.font_size).height;
    float widest = 0;
    for (std::string_view l : lines) widest = std::max(widest, measure_text(r, l, 0, t.font_size).width);
    Vec2 box{widest + 2 * t.padding[0], lh * float(lines.size()) + 2 * t.padding[1]};
    Vec2 fb = fb_of(r);
    float y = pos[1] + size[1] + 4;
    // Moves above the widget only when the box fits there; when neither side has room it stays
    // below.
    if (y + box[1] > fb[1] && pos[1] - box[1] - 4 >= 0) y = pos[1] - box[1] - 4;
    float x = pos[0] + (size[0] - box[0]) / 2;
    if (x + box[0] > fb[0]) x = fb[0] - box[0];
    x = std::max(0.0f, x);

    // The bubble is drawn in the overlay pass, after this function has returned, so its children
    // need frame storage; a local vector would be gone by then.
    std::span<View> texts = frame_array<View>(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        View_Text tx;
        tx.str = lines[i];
        tx.color = t.color_fg;
        tx.size = t.font_size;
        texts[i] = tx;
    }
    View_Stack bubble;
    bubble.direction = Stack_Direction::Column;
    bubble.width = box[0];
    bubble.height = box[1];
    bubble.main_align = Main_Align::Center;
    bubble.cross_align = Cross_Align::Center;
    bubble.bg = t.color_bg;
    bubble.radius = t.radius;
    bubble.children = texts;
    // A negative shadow means not set and falls back to the corner radius; 0 draws none.
    queue(r, {x, y}, box, bubble, t.shadow >= 0 ? t.shadow : t.radius, 1);
}

// Queues two entries, the scrim and above it the panel. Overlays queued later, such as those of
// widgets inside the panel, are drawn on top of both.
void queue_dialog(Renderer& r, const View_Dialog& d) {
    if (!d.open) return;
    // A dialog hides the drop-downs, tooltips and toasts of the page under it.
    r.cur->overlays.clear();
    Vec2 fb = fb_of(r);
    queue(r, {0, 0}, fb, View_Rect{fb, d.color_scrim, 0}, 0, 1);
    Vec2 c = d.child ? view_size(r, *d.child) : Vec2{};
    float w = d.width > 0 ? d.width : c[0] + 2 * d.padding;
    if (d.max_width > 0 && d.max_width < w) w = d.max_width;
    float h = c[1] + 2 * d.padding;
    // Keeps at least 8 free on each side: a width of 500 in a window of 400 becomes 384, with the
    // origin at 8.
    Vec2 box{std::min(w, fb[0] - 16), std::min(h, fb[1] - 16)};
    Vec2 origin{(fb[0] - box[0]) / 2, (fb[1] - box[1]) / 2};
    if (Widget_Store* st = store_of(r)) st->modal_rect = {origin[0], origin[1], box[0], box[1]};
    record(r, d.id, origin, box);
    View_Stack panel;
    panel.direction = Stack_Direction::Column;
    panel.width = box[0];
    panel.height = box[1];
    panel.padding = d.padding;
    panel.cross_align = Cross_Align::Stretch;
    panel.bg = d.color_bg;
    panel.radius = d.radius;
    // The span points at the dialog's own child without copying it, so that view has to live until
    // the overlay pass.
    if (d.child) panel.children = std::span<const View>(d.child, 1);
    queue(r, origin, box, panel, 8, 1);
}

// The callback paints between push_clip and pop_clip, which keeps it inside bounds. An id of 0
// means the canvas is not recorded.
void render_canvas(Renderer& r, const View_Canvas& c, Vec2 pos, Vec2 parent) {
    if (!c.draw) return;
    Vec2 size{c.size[0] != 0 ? c.size[0] : parent[0], c.size[1] != 0 ? c.size[1] : parent[1]};
    if (c.id != 0) record(r, c.id, pos, size);
    Rect bounds{pos[0], pos[1], size[0], size[1]};
    push_clip(r, bounds);
    c.draw(c.user, Canvas_Painter{&r, bounds});
    pop_clip(r);
}

}  // namespace

// ---- dispatch -----------------------------------------------------------------------------------

void render_view(Renderer& r, const View& v, Vec2 pos, Vec2 size) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, View_Flex>) {
                // The weight and minimum were used by the enclosing stack; here the wrapper just
                // passes its rectangle on.
                if (x.child) render_view(r, *x.child, pos, size);
            } else if constexpr (std::is_same_v<T, View_Opacity>) {
                float saved = r.cur->alpha_multiplier;
                // Multiplying makes nested opacities combine: 0.5 inside 0.5 draws at 0.25. The
                // saved value is restored so that siblings are unaffected.
                r.cur->alpha_multiplier = saved * std::clamp(x.factor, 0.0f, 1.0f);
                if (x.child) render_view(r, *x.child, pos, size);
                r.cur->alpha_multiplier = saved;
            } else if constexpr (std::is_same_v<T, View_Zone>) {
                if (x.child) render_view(r, *x.child, pos, size);
                record(r, x.id, pos, size);
            } else if constexpr (std::is_same_v<T, View_Tooltip>) {
                if (x.child) render_view(r, *x.child, pos, size);
                record(r, x.id, pos, size);
                queue_tooltip(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Clip>) {
                // Clips to the view's own size, not the size handed down, and lays the child out
                // in that same size.
                push_clip(r, {pos[0], pos[1], x.size[0], x.size[1]});
                if (x.child) render_view(r, *x.child, pos, x.size);
                pop_clip(r);
            } else if constexpr (std::is_same_v<T, View_Stack>) {
                render_stack(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Wrap_Row>) {
                render_wrap_row(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Scroll>) {
                render_scroll(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Overlay>) {
                // Overlays, toasts and dialogs ignore pos and size: they place themselves by their
                // anchor or the window.
                queue_overlay(r, x);
            } else if constexpr (std::is_same_v<T, View_Toast>) {
                queue_toast(r, x);
            } else if constexpr (std::is_same_v<T, View_Dialog>) {
                queue_dialog(r, x);
            } else if constexpr (std::is_same_v<T, View_Split>) {
                render_split(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Deferred>) {
                if (x.trampoline) {
                    // The builder runs only now because it needs the final size. Its result lives
                    // just for this call, which is enough for drawing it directly.
                    View built = x.trampoline(x.ctx, x.data, x.build_raw, size);
                    render_view(r, built, pos, size);
                }
            } else if constexpr (std::is_same_v<T, View_Canvas>) {
                render_canvas(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Button> || std::is_same_v<T, View_Text_Input> ||
                                 std::is_same_v<T, View_Checkbox> || std::is_same_v<T, View_Radio> ||
                                 std::is_same_v<T, View_Toggle> || std::is_same_v<T, View_Slider> ||
                                 std::is_same_v<T, View_Select> || std::is_same_v<T, View_Link>) {
                record(r, x.id, pos, size);
                draw_leaf(r, v, pos, size);
            } else if constexpr (std::is_same_v<T, View_Text>) {
                // Plain text is left out of the recorded rectangles; only selectable text with an
                // id needs one.
                if (x.selectable && x.id != 0) record(r, x.id, pos, size);
                draw_leaf(r, v, pos, size);
            } else if constexpr (std::is_same_v<T, std::monostate> || std::is_same_v<T, View_Spacer>) {
            } else {
                // Rect, Gradient_Rect, Progress, Image, Spinner and Rich_Text (which records
                // itself once it knows its links).
                draw_leaf(r, v, pos, size);
            }
        },
        v.v);
}

// ---- overlay pass -------------------------------------------------------------------------------

void render_overlays(Renderer& r) {
    // Entries queued while overlays draw are drawn in the same pass, after the others.
    for (size_t i = 0; i < r.cur->overlays.size(); ++i) {
        // Taken by value: rendering the child can queue more entries, and the growing list may
        // move its elements, leaving a reference dangling.
        Overlay_Entry e = r.cur->overlays[i];
        if (e.opacity <= 0) continue;
        float saved = r.cur->alpha_multiplier;
        r.cur->alpha_multiplier = saved * e.opacity;
        // The argument order is that of render_stack: the entry's shadow_radius serves as the
        // corner radius, while the shadow's extent is fixed at 16.
        if (e.shadow_radius > 0) draw_shadow(r, e.origin, e.size, e.shadow_radius, 16, {0, 0, 0, 0.28f}, {0, 4});
        Widget_Store* st = store_of(r);
        // Raised only while the child renders, so widgets recorded meanwhile can be told from
        // those of the page.
        if (st) st->inside_overlay_depth += 1;
        if (e.child) render_view(r, *e.child, e.origin, e.size);
        if (st) st->inside_overlay_depth -= 1;
        r.cur->alpha_multiplier = saved;
    }
}

void render_window(Renderer& r, const View& root, Vec2 size) {
    // The tree has to go first, since walking it is what fills the overlay list.
    render_view(r, root, {0, 0}, size);
    render_overlays(r);
}

}  // namespace orvel
