// Widget identity and the per-window store of what widgets remember between frames.
//
//   ids ............ string keys and automatic ids
//   records ........ Widget_State, Active_Drag, Widget_Store
//   access ......... get, set, hover test, rectangles the render pass records
//   per frame ...... the store's work before a window's view is built and after it is drawn
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "input.h"
#include "orvel.h"
#include "text.h"

namespace orvel {

struct Renderer;
struct View;
struct Undo_Stack;

// ---- ids --------------------------------------------------------------------------------------

using Widget_ID = uint64_t;  // 0 = no widget
inline constexpr Widget_ID widget_id_top_bit = uint64_t(1) << 63;

// 64-bit FNV-1a over the key's bytes with the top bit set.
Widget_ID hash_id(std::string_view key);

enum class Widget_Kind : uint8_t {
    None = 0,
    Button = 1,
    Text_Input = 2,
    Checkbox = 3,
    Radio = 4,
    Toggle = 5,
    Slider = 6,
    Scroll = 7,
    Select = 8,
    Tooltip = 9,
    Click_Zone = 10,
    Dialog = 11,
    Split = 12,
    Link = 13,
    Toast = 14,
    Number_Input = 15,
    Date_Picker = 16,
    Time_Picker = 17,
    Menu_Bar = 18,
    Tree = 19,
    Color_Picker = 20,
    Emoji_Picker = 21,
    Combobox = 22,
    Canvas = 23,
    Command_Palette = 24,
    Rich_Text = 25,
    Text = 26,
};

enum class Cursor_Shape : uint64_t {
    Default = 0,
    Pointer = 1,
    Text = 2,
    Crosshair = 3,
    Move = 4,
    NS_Resize = 5,
    EW_Resize = 6,
    NWSE_Resize = 7,
    NESW_Resize = 8,
    Not_Allowed = 9,
};

// ---- records ----------------------------------------------------------------------------------

struct Link_Rect {
    Rect rect;
    std::string link;
};

struct Visual_Line_Cache;  // wrapped lines of a text input; only ever freed here
void vline_cache_free(Visual_Line_Cache* cache);

using Mouse_Set = uint8_t;  // bit per Mouse_Button
inline constexpr Mouse_Set mouse_bit(Mouse_Button b) {
    return Mouse_Set(1u << unsigned(b));
}

// Copied by value in and out of the store; the owned pointers stay with the stored copy and are
// freed on reset, eviction and destruction.
struct Widget_State {
    Widget_Kind kind = Widget_Kind::None;
    Rect last_rect;
    Rect clip_rect;
    uint64_t last_frame = 0;
    bool pressed = false;
    int cursor_pos = 0, selection_anchor = 0;
    bool mouse_selecting = false;
    float scroll_y = 0;
    float scroll_x = 0;  // a single-line text field's sideways shift, as last drawn
    float content_h = 0;
    float drag_anchor = 0;
    int drag_donor = 0, reveal_marker = 0;
    uint64_t reveal_focus_id = 0;
    bool open = false;
    std::array<float, 2> anchor_pos{};
    float anim_t = 0;
    int64_t anim_prev_ns = 0;  // monotonic clock
    bool was_focused = false;
    int64_t hover_start_ns = 0, visible_start_ns = 0;
    Undo_Stack* undo = nullptr;
    std::vector<float>* virtual_heights = nullptr;
    std::string text_buffer;
    int nav_year = 0, nav_month = 0;
    std::vector<Link_Rect>* link_rects = nullptr;
    std::array<float, 2> press_pos{};
    int press_link_idx = 0;
    int64_t link_fire_at_ns = 0;
    Mouse_Set click_held = 0;
    Mouse_Set click_fired = 0;
    std::array<uint8_t, mouse_button_count> click_count{};
    Visual_Line_Cache* vline_cache = nullptr;
    std::string tg_text;
    float tg_fs = 0;
    Font tg_font = 0;
    std::array<float, 2> tg_pad{};
    float tg_line_h = 0, tg_stride = 0;
    bool tg_multiline = false;
    uint64_t last_overlay_frame = 0;
    // A clip was in force when it was drawn; an empty one leaves clip_rect all zero.
    bool clipped = false;
    // The scroll area whose content it was drawn in, 0 for none.
    Widget_ID scroll_parent = 0;
};

struct Focusable_Entry {
    Widget_ID id = 0;
    int tab_index = 0;
};

struct Scroll_Rect {
    Widget_ID id = 0;
    Rect rect;
};

struct Active_Drag {
    bool active = false;
    Widget_ID source_id = 0;
    std::string payload_kind;
    uint64_t payload_id = 0;
    std::array<float, 2> start_pos{}, grab_offset{};
    const View* visual = nullptr;  // frame memory, rebuilt every frame
    bool visual_valid = false;
    std::string export_mime;
    std::vector<uint8_t> export_data;
    bool promoted = false;
    bool need_icon = false;
    std::vector<uint8_t> icon_px;
    int icon_w = 0, icon_h = 0;
};

struct Widget_Store {
    std::unordered_map<Widget_ID, Widget_State> states;
    Widget_ID auto_id = 0;
    uint64_t auto_id_scope = 0;
    Widget_ID focused_id = 0;
    Widget_ID focus_return_id = 0;
    bool wants_text_input = false;
    Cursor_Shape wants_cursor = Cursor_Shape::Default;
    Widget_ID pointer_capture_id = 0;
    uint64_t pointer_capture_frame = 0;
    Active_Drag drag;
    bool wants_dragout = false;
    uint64_t frame = 1;
    std::vector<Focusable_Entry> focusables;
    Rect modal_rect;
    Rect modal_rect_prev;
    std::vector<Rect> overlay_rects;
    std::vector<Rect> overlay_rects_prev;
    int inside_overlay_depth = 0;
    std::vector<Scroll_Rect> scroll_rects;
    std::vector<Scroll_Rect> scroll_rects_prev;
    int64_t next_frame_deadline_ns = 0;  // monotonic clock, 0 = none
    bool inspector_open = false;
    std::array<float, 2> inspector_pos{};
    bool inspector_dragging = false;
    std::array<float, 2> inspector_drag_offset{};
    bool inspector_pinned = false;
    Widget_ID inspector_pinned_id = 0;
    Widget_Kind inspector_pinned_kind = Widget_Kind::None;
    Rect inspector_pinned_rect;
    // The scroll area whose content the render pass is drawing now (0 outside any).
    Widget_ID render_scroll_id = 0;

    Widget_Store() = default;
    Widget_Store(const Widget_Store&) = delete;
    Widget_Store& operator=(const Widget_Store&) = delete;
};

// The next automatic id of this frame (builders called without an id).
Widget_ID auto_id(Widget_Store& s);
// The automatic id number `counter` (1 for the first) takes inside `scope`.
Widget_ID auto_id_at(uint64_t counter, uint64_t scope);

// ---- life of a store (heap; one per window target) --------------------------------------------

Widget_Store* widget_store_init();
void widget_store_destroy(Widget_Store* store);
// For the renderer, so that every window target gets a store (set before renderer_init).
struct Widget_Store_Hooks;
Widget_Store_Hooks widget_store_hooks();

// Frees what the state owns and leaves those fields empty.
void widget_state_free_owned(Widget_State& st);
void link_rects_free(std::vector<Link_Rect>* list);

// ---- access -----------------------------------------------------------------------------------

// A copy of the state; fresh (zero, with `kind`) when absent, of another kind, or not built in
// the previous frame.
Widget_State widget_get(Widget_Store& s, Widget_ID id, Widget_Kind kind);
void widget_set(Widget_Store& s, Widget_ID id, const Widget_State& st);
bool widget_hovered(const Widget_Store& s, const Input& in, Widget_ID id);
void widget_make_focusable(Widget_Store& s, Widget_ID id, int tab_index);
void widget_stamp_overlay_rect(Widget_Store& s, Rect r);
void link_rects_stamp(Widget_Store& s, Widget_ID id, const std::vector<Link_Rect>& rects);
void widget_capture_pointer(Widget_Store& s, Widget_ID id);
void widget_release_pointer(Widget_Store& s, Widget_ID id);
// Asks for another frame by `deadline_ns` (monotonic clock).
void widget_request_frame(Widget_Store& s, int64_t deadline_ns);

// The render pass: where `id` was drawn, with the clip in force. `clipped` tells an empty clip
// (a zero rectangle) from none.
void widget_record_rect_in(Widget_Store& s, Widget_ID id, Rect rect, Rect clip, bool clipped);
// The same on the store of the renderer's current target, with that target's top clip.
void widget_record_rect(Renderer& r, Widget_ID id, Rect rect);

void _drag_end_store(Widget_Store& s);

// ---- per frame --------------------------------------------------------------------------------

void widget_advance_focus(Widget_Store& s, bool backwards);
void widget_store_evict_stale(Widget_Store& s);

// Before a window's view is built: Tab traversal, the frame reset, eviction, focus loss on an
// outside click, Escape of an in-application drag, and the clicks a modal swallows. It may
// remove Escape and the left button's press and release from the window's input.
void widget_store_begin_frame(Widget_Store& s, Input& in);
// After the window's frame was drawn: a drag whose button is up ends.
void widget_store_end_frame(Widget_Store& s, const Input& in);

// Half-open containment: x <= px < x + w.
inline bool rect_contains(Rect r, std::array<float, 2> p) {
    return p[0] >= r.x && p[0] < r.x + r.w && p[1] >= r.y && p[1] < r.y + r.h;
}
inline bool rect_nonempty(Rect r) {
    return r.w > 0 && r.h > 0;
}

}  // namespace orvel
