/*
 * Keeps each window's widget records across frames, keyed by id, and works out from them hover,
 * focus, pointer capture and in-application drags. widget_store_begin_frame advances the frame
 * number and moves last frame's overlay, modal and scroll rectangles into their `_prev` fields;
 * builders then read and write records, and the render pass stamps where things were drawn. Hover
 * tests during a build therefore work on the geometry of the frame before. Records and pointer
 * captures expire by comparing frame numbers, so both must be renewed every frame.
 * widget_store_end_frame runs last, so that a drag outlives the build in which its button went up.
 */
#include "widget.h"

#include <algorithm>

#include "renderer.h"
#include "undo.h"

namespace orvel {

// ---- ids --------------------------------------------------------------------------------------

Widget_ID hash_id(std::string_view key) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3ull;
    // With the top bit set a hash can never be 0, the value that means no widget.
    return h | widget_id_top_bit;
}

// The odd multiplier maps distinct counters to distinct products modulo 2^64, so ids within one
// scope can only coincide through the forced top bit.
Widget_ID auto_id_at(uint64_t counter, uint64_t scope) {
    return (counter * 0x1e3779b97f4a7c15ull ^ scope) | widget_id_top_bit;
}

// The counter restarts at 0 every frame, so a widget keeps its automatic id only while the same
// number of automatic ids is taken before it in its scope. A builder added earlier shifts all the
// later ones.
Widget_ID auto_id(Widget_Store& s) {
    s.auto_id += 1;
    return auto_id_at(s.auto_id, s.auto_id_scope);
}

// ---- life of a store --------------------------------------------------------------------------

void link_rects_free(std::vector<Link_Rect>* list) {
    delete list;
}

// Widget_State has no destructor, so a record must pass through here before it is erased or
// overwritten. The pointers are nulled because the record may live on in the map.
void widget_state_free_owned(Widget_State& st) {
    undo_free(st.undo);
    st.undo = nullptr;
    delete st.virtual_heights;
    st.virtual_heights = nullptr;
    // Clearing alone would keep the capacity; shrink_to_fit asks for the memory back.
    st.text_buffer.clear();
    st.text_buffer.shrink_to_fit();
    link_rects_free(st.link_rects);
    st.link_rects = nullptr;
    vline_cache_free(st.vline_cache);
    st.vline_cache = nullptr;
}

Widget_Store* widget_store_init() {
    return new Widget_Store{};
}

void widget_store_destroy(Widget_Store* store) {
    if (!store) return;
    // Deleting the store would drop the map without freeing what the raw pointers in its records
    // own.
    for (auto& [id, st] : store->states) widget_state_free_owned(st);
    _drag_end_store(*store);
    delete store;
}

Widget_Store_Hooks widget_store_hooks() {
    return {widget_store_init, widget_store_destroy};
}

// ---- access -----------------------------------------------------------------------------------

Widget_State widget_get(Widget_Store& s, Widget_ID id, Widget_Kind kind) {
    auto it = s.states.find(id);
    // At frame 10 a record stamped 9 or 10 is kept and one stamped 8 starts afresh. The copy
    // returned shares its owned pointers with the stored record.
    if (it != s.states.end() && it->second.kind == kind && it->second.last_frame + 1 >= s.frame) return it->second;
    if (it != s.states.end()) {
        widget_state_free_owned(it->second);
        it->second = Widget_State{};
    } else {
        it = s.states.emplace(id, Widget_State{}).first;
    }
    it->second.kind = kind;
    return it->second;
}

// Replaces the whole record without freeing the old owned pointers, so `st` has to carry on those
// that widget_get returned for this id. The stamp is what keeps the record alive into the next
// frame.
void widget_set(Widget_Store& s, Widget_ID id, const Widget_State& st) {
    Widget_State& slot = s.states[id];
    slot = st;
    slot.last_frame = s.frame;
}

namespace {

// The part of a widget that was visible when it was drawn: clipped away entirely it is empty.
Rect visible_part(const Widget_State& st) {
    // A row from y 90 to 110 under a clip that ends at 100 yields a height of 10.
    if (!st.clipped) return st.last_rect;
    Rect a = st.last_rect, c = st.clip_rect;
    float l = std::max(a.x, c.x), t = std::max(a.y, c.y);
    float r = std::min(a.x + a.w, c.x + c.w), b = std::min(a.y + a.h, c.y + c.h);
    if (r <= l || b <= t) return {};
    return {l, t, r - l, b - t};
}

bool rect_inside(Rect a, Rect o) {
    return a.x >= o.x && a.y >= o.y && a.x + a.w <= o.x + o.w && a.y + a.h <= o.y + o.h;
}

}  // namespace

bool widget_hovered(const Widget_Store& s, const Input& in, Widget_ID id) {
    // Another widget's capture blocks hover only in the frame it was taken and the one after; a
    // holder that stops renewing it loses it without a release.
    if (s.pointer_capture_id != 0 && s.pointer_capture_id != id && s.pointer_capture_frame + 1 >= s.frame) return false;
    auto it = s.states.find(id);
    if (it == s.states.end()) return false;
    const Widget_State& st = it->second;
    if (!rect_contains(st.last_rect, in.mouse_pos)) return false;
    // Under an empty clip nothing was drawn, so nothing can be hit.
    if (st.clipped && !rect_contains(st.clip_rect, in.mouse_pos)) return false;
    // Overlay membership is recorded while drawing, so during a build the newest possible stamp is
    // the previous frame's.
    bool in_overlay = st.last_overlay_frame + 1 == s.frame;
    if (rect_nonempty(s.modal_rect_prev) && !in_overlay) return false;
    // Every overlay under the pointer must contain the widget's visible part. A widget in a lower
    // overlay is thus blocked where a smaller one covers it.
    for (const Rect& o : s.overlay_rects_prev) {
        if (!rect_contains(o, in.mouse_pos)) continue;
        // Half-scrolled rows of a list count by what is visible of them.
        if (!in_overlay || !rect_inside(visible_part(st), o)) return false;
    }
    return true;
}

void widget_make_focusable(Widget_Store& s, Widget_ID id, int tab_index) {
    s.focusables.push_back({id, tab_index});
}

void widget_stamp_overlay_rect(Widget_Store& s, Rect r) {
    s.overlay_rects.push_back(r);
}

void link_rects_stamp(Widget_Store& s, Widget_ID id, const std::vector<Link_Rect>& rects) {
    Widget_State& st = s.states[id];
    if (st.link_rects)
        st.link_rects->clear();
    else
        st.link_rects = new std::vector<Link_Rect>();
    st.link_rects->reserve(rects.size());
    for (const Link_Rect& l : rects) st.link_rects->push_back(l);
    // Kind and frame are stamped here so that the next widget_get for Rich_Text finds the record
    // current and does not free the list.
    st.kind = Widget_Kind::Rich_Text;
    st.last_frame = s.frame;
}

void widget_capture_pointer(Widget_Store& s, Widget_ID id) {
    s.pointer_capture_id = id;
    s.pointer_capture_frame = s.frame;
}

void widget_release_pointer(Widget_Store& s, Widget_ID id) {
    if (s.pointer_capture_id == id) s.pointer_capture_id = 0;
}

void widget_request_frame(Widget_Store& s, int64_t deadline_ns) {
    // The earliest request wins; reset_frame clears it, so a running animation has to ask again
    // every frame.
    if (s.next_frame_deadline_ns == 0 || s.next_frame_deadline_ns > deadline_ns) s.next_frame_deadline_ns = deadline_ns;
}

void widget_record_rect_in(Widget_Store& s, Widget_ID id, Rect rect, Rect clip, bool clipped) {
    // Creates the record if there is none. Drawing leaves `last_frame` alone, so it does not by
    // itself keep a record from expiring.
    Widget_State& st = s.states[id];
    st.last_rect = rect;
    st.clip_rect = clipped ? clip : Rect{};
    st.clipped = clipped;
    st.scroll_parent = s.render_scroll_id;
    if (s.inside_overlay_depth > 0) st.last_overlay_frame = s.frame;
}

void widget_record_rect(Renderer& r, Widget_ID id, Rect rect) {
    if (!r.cur || !r.cur->widgets) return;
    const std::vector<Rect>& clips = r.cur->batch.clip_stack;
    widget_record_rect_in(*r.cur->widgets, id, rect, clips.empty() ? Rect{} : clips.back(), !clips.empty());
}

void _drag_end_store(Widget_Store& s) {
    if (!s.drag.active) return;
    // Assigning a fresh drag also drops the payload, export bytes and icon pixels.
    s.drag = Active_Drag{};
}

// ---- per frame --------------------------------------------------------------------------------

void widget_advance_focus(Widget_Store& s, bool backwards) {
    std::vector<Focusable_Entry> cand;
    bool modal = rect_nonempty(s.modal_rect);
    for (const Focusable_Entry& e : s.focusables) {
        if (modal) {
            auto it = s.states.find(e.id);
            if (it == s.states.end() || !rect_nonempty(it->second.last_rect)) continue;
            Rect f = it->second.last_rect;
            // A widget belongs to the modal when its centre lies inside, so one that sticks out a
            // little still takes part.
            if (!rect_contains(s.modal_rect, {f.x + f.w * 0.5f, f.y + f.h * 0.5f})) continue;
        }
        cand.push_back(e);
    }
    if (cand.empty()) return;
    // Positive tab indices first, ascending; then natural order; ties keep build order.
    std::stable_sort(cand.begin(), cand.end(), [](const Focusable_Entry& a, const Focusable_Entry& b) {
        // Tab indices 0, 2, 1, -1 in build order are visited as 1, 2, 0, -1: negative ones rank
        // with zero.
        if (a.tab_index > 0 && b.tab_index > 0) return a.tab_index < b.tab_index;
        return a.tab_index > 0 && b.tab_index <= 0;
    });
    int n = int(cand.size());
    int step = backwards ? -1 : 1;
    // Used when the focused widget is not a candidate: traversal enters at the first, or backwards
    // at the last.
    int next = backwards ? n - 1 : 0;
    for (int i = 0; i < n; ++i)
        if (cand[size_t(i)].id == s.focused_id) {
            // The second modulo handles a negative step: from 0 backwards among 3, -1 becomes 2.
            next = ((i + step) % n + n) % n;
            break;
        }
    s.focused_id = cand[size_t(next)].id;
}

void widget_store_evict_stale(Widget_Store& s) {
    // Ids are collected first because erasing during the range loop would invalidate its iterator.
    std::vector<Widget_ID> stale;
    for (const auto& [id, st] : s.states)
        if (id != s.focused_id && st.last_frame + 7200 < s.frame) stale.push_back(id);
    for (Widget_ID id : stale) {
        auto it = s.states.find(id);
        widget_state_free_owned(it->second);
        s.states.erase(it);
    }
}

namespace {

void reset_frame(Widget_Store& s) {
    s.wants_text_input = false;
    s.wants_cursor = Cursor_Shape::Default;
    s.next_frame_deadline_ns = 0;
    s.auto_id = 0;
    s.auto_id_scope = 0;
    s.frame += 1;
    s.focusables.clear();
    // The visual points into frame memory, so last frame's pointer must not be carried over.
    s.drag.visual = nullptr;
    s.drag.visual_valid = false;
    // Swapping and then clearing hands the rectangles on while both vectors keep their capacity.
    std::swap(s.overlay_rects, s.overlay_rects_prev);
    s.overlay_rects.clear();
    std::swap(s.scroll_rects, s.scroll_rects_prev);
    s.scroll_rects.clear();
    s.modal_rect_prev = s.modal_rect;
    s.modal_rect = {};
    s.render_scroll_id = 0;
}

bool inside_any(const std::vector<Rect>& rects, std::array<float, 2> p) {
    for (const Rect& r : rects)
        if (rect_contains(r, p)) return true;
    return false;
}

void lose_focus_on_outside_click(Widget_Store& s, const Input& in) {
    if (s.focused_id == 0 || !in.pressed(Mouse_Button::Left)) return;
    if (inside_any(s.overlay_rects_prev, in.mouse_pos)) return;
    // A click outside the modal is about to be swallowed, so it must not take the focus either.
    if (rect_nonempty(s.modal_rect_prev) && !rect_contains(s.modal_rect_prev, in.mouse_pos)) return;
    auto it = s.states.find(s.focused_id);
    if (it != s.states.end() && it->second.last_frame + 1 >= s.frame &&
        rect_contains(it->second.last_rect, in.mouse_pos))
        return;
    s.focused_id = 0;
}

}  // namespace

void widget_store_begin_frame(Widget_Store& s, Input& in) {
    // Tab has to run before reset_frame, which clears the focusables and modal rectangle that the
    // traversal reads.
    if (in.keys_pressed.contains(Key::Tab) && !s.focusables.empty())
        widget_advance_focus(s, in.pressed_with(Key::Tab, Modifier::Shift));
    reset_frame(s);
    if (s.frame % 600 == 0) widget_store_evict_stale(s);
    lose_focus_on_outside_click(s, in);
    if (s.drag.active) {
        if (in.keys_pressed.contains(Key::Escape)) {
            _drag_end_store(s);
            in.keys_pressed.remove(Key::Escape);
            in.keys_pressed_fresh.remove(Key::Escape);
        } else {
            // Renewed every frame of the drag, as a capture lapses otherwise.
            widget_capture_pointer(s, s.drag.source_id);
        }
    }
    // Comes after the focus check, which still needs to see the press. Only the press and release
    // edges are removed, not the held state.
    if (rect_nonempty(s.modal_rect_prev) && in.pressed(Mouse_Button::Left) &&
        !rect_contains(s.modal_rect_prev, in.mouse_pos) && !inside_any(s.overlay_rects_prev, in.mouse_pos)) {
        in.mouse_pressed[size_t(Mouse_Button::Left)] = false;
        in.mouse_released[size_t(Mouse_Button::Left)] = false;
    }
}

void widget_store_end_frame(Widget_Store& s, const Input& in) {
    if (s.drag.active && !in.button(Mouse_Button::Left)) _drag_end_store(s);
}

}  // namespace orvel
