// The view records an application's view procedure returns: a tagged union of plain records that
// describes one frame. Children, strings and slices live in the iteration's frame memory.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "orvel.h"
#include "text.h"
#include "widget.h"

namespace orvel {

// View is declared ahead of the records because they hold children as pointers or spans to it. A
// child held by value would make the type contain itself, since View stores a variant of these
// same records.
struct Renderer;
struct View;

enum class Stack_Direction : uint64_t { Row = 0, Column = 1 };
enum class Main_Align : uint64_t { Start = 0, Center = 1, End = 2, Space_Between = 3, Space_Around = 4 };
enum class Cross_Align : uint64_t { Start = 0, Center = 1, End = 2, Stretch = 3 };
enum class Text_Overflow : uint8_t { Visible = 0, Clip = 1, Ellipsis = 2 };
enum class Mark_Style : uint8_t { Squiggle = 0, Underline = 1, Highlight = 2 };
enum class Overlay_Placement : uint64_t { Below = 0, Above = 1 };
enum class Image_Fit : uint64_t { Fill = 0, Contain = 1, Cover = 2, None = 3 };
// The values run left to right, top row first, so value / 3 gives the row and value % 3 the
// column: Bottom_Center is 4, which gives row 1 (bottom) and column 1 (center). Reordering the
// names would break that pattern.
enum class Toast_Anchor : uint64_t {
    Top_Left = 0,
    Top_Center = 1,
    Top_Right = 2,
    Bottom_Left = 3,
    Bottom_Center = 4,
    Bottom_Right = 5
};

struct Visual_Line {
    int64_t start = 0, end = 0;
    bool consume_space = false;
};

// A text input's wrapped lines as last built; owned by its widget state.
struct Visual_Line_Cache {
    // A vector fits here because the cache is not a View alternative. The records themselves
    // borrow through spans instead, as a View must need no destructor.
    std::vector<Visual_Line> lines;
};

struct Text_Mark {
    int start = 0, end = 0;
    Mark_Style style = Mark_Style::Squiggle;
    Color color{};
};

// The text and the link are borrowed, so copying a span copies two pointers and no characters. The
// bytes have to stay in place until the last reader of the view is done.
struct Text_Span {
    std::string_view str;
    Color color{};
    float size = 0;
    Font font = 0;
    Text_Weight weight = Text_Weight::Regular;
    bool italic = false;
    Color bg{};
    bool underline = false, strike = false;
    std::string_view link;
};

struct Rich_Segment {
    int span_idx = 0;
    int byte_start = 0, byte_end = 0;
    float x_offset = 0, width = 0;
};

// Borrowing is nested here: the segments live in an array of their own, so keeping a copy of a
// line does not keep its segments alive.
struct Rich_Line {
    std::span<const Rich_Segment> segments;
    float width = 0, ascent = 0, height = 0;
};

struct View_Rect {
    Vec2 size{};
    Color color{};
    float radius = 0;
};

struct View_Gradient_Rect {
    Vec2 size{};
    Color c_tl{}, c_tr{}, c_br{}, c_bl{};
    float radius = 0;
};

struct View_Text {
    std::string_view str;
    Color color{};
    float size = 0;
    Font font = 0;
    float max_width = 0;
    Text_Overflow overflow = Text_Overflow::Visible;
    Cross_Align align = Cross_Align::Start;
    Widget_ID id = 0;
    bool selectable = false;
    int sel_start = 0, sel_end = 0;
    bool focused = false;
    Color color_selection{};
};

// One record serves both rows and columns, and only `direction` tells them apart. The children
// span does not own its elements; the stack builders point it at a frame copy, so a record filled
// by hand needs an array that lives as long.
struct View_Stack {
    Stack_Direction direction = Stack_Direction::Column;
    float spacing = 0, padding = 0;
    float width = 0, height = 0;
    Main_Align main_align = Main_Align::Start;
    Cross_Align cross_align = Cross_Align::Start;
    Color bg{};
    float radius = 0;
    float shadow = 0;
    Color shadow_color{};
    float shadow_y = 0;
    std::span<const View> children;
};

struct View_Wrap_Row {
    float spacing = 0, line_spacing = 0, padding = 0, width = 0;
    Color bg{};
    float radius = 0;
    std::span<const View> children;
};

struct View_Clip {
    Vec2 size{};
    const View* child = nullptr;
};

struct View_Opacity {
    float factor = 1;
    const View* child = nullptr;
};

struct View_Spacer {
    float size = 0;
};

// The record's own weight starts at 0, while the flex() builder passes 1 unless told otherwise, so
// a record made directly behaves differently from a built one until its weight is set.
struct View_Flex {
    float weight = 0, min_main = 0;
    const View* child = nullptr;
};

// By the time button_view returns this, the zero "use the theme" options have been replaced by
// theme values. The hover, pressed and focused flags are a snapshot of this frame; the press that
// must survive to the next frame is kept in the widget store under `id`, so writing to the flags
// here changes no state.
struct View_Button {
    Widget_ID id = 0;
    std::string_view label;
    Color color{}, fg{}, color_focus{};
    float radius = 0;
    Vec2 padding{};
    float font_size = 0, width = 0;
    Cross_Align text_align = Cross_Align::Center;
    Text_Overflow overflow = Text_Overflow::Visible;
    bool hover = false, pressed = false, focused = false;
};

// The caret bar's width in a text field.
inline constexpr float text_caret_width = 1.5f;

struct View_Text_Input {
    Widget_ID id = 0;
    std::string_view text, placeholder;
    Color color_bg{}, color_fg{}, color_placeholder{}, color_border{}, color_border_idle{}, color_caret{},
        color_selection{}, color_track{}, color_thumb{};
    float radius = 0;
    Vec2 padding{};
    float font_size = 0;
    Font font = 0;
    float width = 0, height = 0;
    bool focused = false;
    int cursor_pos = 0, selection_anchor = 0;
    bool multiline = false;
    // Single line: how far the text is shifted left so that the caret stays inside the field.
    float scroll_x = 0;
    float scroll_y = 0, content_h = 0, line_spacing = 0;
    // The five spans from here to the line ascents are borrowed views of arrays kept elsewhere.
    // Resizing or rebuilding one of those arrays while this record is still in use would leave its
    // span dangling.
    std::span<const Visual_Line> visual_lines;
    std::span<const Text_Mark> marks;
    std::span<const Text_Style> styles;
    std::span<const float> line_tops, line_ascents;
    bool invalid = false, sb_hover = false, sb_dragging = false, show_clear = false, clear_hovered = false,
         chevron = false;
};

struct View_Checkbox {
    Widget_ID id = 0;
    bool checked = false;
    std::string_view label;
    Color color_box{}, color_fill{}, color_check{}, color_border{}, color_focus{}, color_fg{};
    float font_size = 0, box_size = 0, gap = 0;
    bool hover = false, pressed = false, focused = false;
};

struct View_Radio {
    Widget_ID id = 0;
    bool selected = false;
    std::string_view label;
    Color color_bg{}, color_dot{}, color_border{}, color_focus{}, color_fg{};
    float font_size = 0, box_size = 0, gap = 0;
    bool hover = false, pressed = false, focused = false;
};

struct View_Toggle {
    Widget_ID id = 0;
    bool on = false;
    std::string_view label;
    Color color_off{}, color_on{}, color_knob{}, color_focus{}, color_fg{};
    float font_size = 0, track_w = 0, track_h = 0, knob_pad = 0, gap = 0;
    bool hover = false, pressed = false, focused = false;
};

struct View_Slider {
    Widget_ID id = 0;
    float value = 0, min_value = 0, max_value = 0;
    Color color_track{}, color_fill{}, color_thumb{}, color_focus{};
    float track_h = 0, thumb_r = 0, width = 0, height = 0;
    bool dragging = false, focused = false;
};

struct View_Progress {
    float value = 0;
    Color color_bg{}, color_fill{};
    float radius = 0, width = 0, height = 0;
    float chip = 0, chip_pos = 0;
};

// What a scroll area whose content is taller than it keeps free at its right for the bar.
inline constexpr float scroll_bar_room = 10;

struct View_Scroll {
    Widget_ID id = 0;
    Vec2 size{};
    const View* content = nullptr;
    float offset_y = 0, wheel_step = 0;
    Color track_color{}, thumb_color{};
    bool hover_thumb = false, dragging = false;
};

struct View_Overlay {
    Rect anchor;
    Overlay_Placement placement = Overlay_Placement::Below;
    Vec2 offset{};
    const View* child = nullptr;
    float opacity = 0;
};

struct View_Select {
    Widget_ID id = 0;
    std::string_view value, placeholder;
    Color color_bg{}, color_fg{}, color_placeholder{}, color_border{}, color_focus{}, color_caret{};
    float radius = 0;
    Vec2 padding{};
    float font_size = 0, width = 0;
    bool open = false, hover = false, focused = false;
};

struct View_Tooltip {
    Widget_ID id = 0;
    const View* child = nullptr;
    std::string_view text;
    bool show = false;
    Color color_bg{}, color_fg{};
    float radius = 0;
    Vec2 padding{};
    float font_size = 0;
    float shadow = -1;
};

// The zone carries no click state. clickable_left gives the same id to clickable_update and to
// this record, and that shared id is what ties the stored click state to the area; two different
// ids would separate them.
struct View_Zone {
    Widget_ID id = 0;
    const View* child = nullptr;
};

struct View_Dialog {
    Widget_ID id = 0;
    bool open = false;
    const View* child = nullptr;
    Color color_scrim{}, color_bg{}, color_border{};
    float radius = 0, padding = 0, max_width = 0, width = 0;
};

struct View_Image {
    std::string_view path;
    Vec2 size{};
    Image_Fit fit = Image_Fit::Fill;
    // Opaque white, unlike the zero Color the other records start with, whose alpha is 0.
    Color tint{1, 1, 1, 1};
    float radius = 0, border = 0;
    Color border_color{};
};

struct View_Split {
    Widget_ID id = 0;
    Stack_Direction direction = Stack_Direction::Row;
    const View* first = nullptr;
    const View* second = nullptr;
    float first_size = 0, divider_thickness = 0;
    Color color_divider{}, color_divider_hover{}, color_divider_pressed{};
    bool hover = false, pressed = false;
};

struct View_Link {
    Widget_ID id = 0;
    std::string_view label;
    Color color{}, color_hover{}, color_focus{};
    float font_size = 0;
    bool underline = false, hover = false, focused = false;
};

struct View_Toast {
    bool visible = false;
    const View* child = nullptr;
    Toast_Anchor anchor = Toast_Anchor::Bottom_Center;
    float margin = 0;
};

// Built by the render pass once the size is known. `ctx` and `data` live only for the frame.
using Raw_Build = void (*)();
using Deferred_Trampoline = View (*)(void* ctx, void* data, Raw_Build build_raw, Vec2 size);
// A type-erased call: sized() stores the typed build function as a Raw_Build and supplies a
// trampoline that knows the real types and casts everything back. The four members therefore
// belong together, and replacing `build_raw` or `ctx` without the matching trampoline would call a
// function through the wrong type. A plain function pointer is used rather than std::function,
// which would need a destructor.
struct View_Deferred {
    void* ctx = nullptr;
    void* data = nullptr;
    Raw_Build build_raw = nullptr;
    Deferred_Trampoline trampoline = nullptr;
    Vec2 min{};
};

struct Canvas_Painter {
    Renderer* r = nullptr;
    Rect bounds;
};
// `user` is handed back to `draw` untouched and is not owned, so what it points to has to outlive
// the drawing. The painter is passed by value, but the renderer inside it is only a pointer and is
// good for the call alone.
struct View_Canvas {
    Widget_ID id = 0;
    void* user = nullptr;
    void (*draw)(void* user, Canvas_Painter painter) = nullptr;
    Vec2 size{}, min{};
    Cursor_Shape cursor = Cursor_Shape::Default;
};

// spinner() sets `phase` to the elapsed fraction of the current period. It starts at 0 and
// approaches 1; rounding to float can make it exactly 1, so a reader should not count on it
// staying below.
struct View_Spinner {
    float size = 0;
    Color color{};
    float phase = 0;
};

// Three arrays have to stay alive together: the spans, the lines, and the segments each line
// refers to. Copying the record copies none of them.
struct View_Rich_Text {
    std::span<const Text_Span> spans;
    std::span<const Rich_Line> lines;
    Color base{};
    float size = 0;
    Font font = 0;
    float max_width = 0;
    Widget_ID id = 0;
    bool selectable = false;
    int sel_start = 0, sel_end = 0;
    bool focused = false;
    Color color_selection{};
};

// The alternatives sit in tag order, so a view's tag is its index (0 = the empty view).
using View_Variant = std::variant<std::monostate, View_Rect, View_Gradient_Rect, View_Text, View_Stack, View_Wrap_Row,
                                  View_Clip, View_Spacer, View_Flex, View_Button, View_Text_Input, View_Checkbox,
                                  View_Radio, View_Toggle, View_Slider, View_Progress, View_Scroll, View_Overlay,
                                  View_Select, View_Tooltip, View_Zone, View_Dialog, View_Image, View_Split, View_Link,
                                  View_Toast, View_Deferred, View_Canvas, View_Spinner, View_Rich_Text, View_Opacity>;

// A default View holds the monostate alternative, so its tag is 0. Copies are shallow: two copies
// of a stack share the same children array.
struct View {
    View_Variant v;
    View() = default;
    // Not explicit on purpose of use: builders declared to return View can simply return a filled
    // record. A type that is not an alternative of the variant fails to compile here.
    template <class T>
    View(const T& record) : v(record) {}
    size_t tag() const { return v.index(); }
    // Null when the view holds another record, so it serves as test and access in one. The pointer
    // leads into this View and is lost when the View is assigned or goes away.
    template <class T>
    const T* as() const {
        return std::get_if<T>(&v);
    }
};
// A record that gains a std::string or std::vector member stops the build here, since its
// destructor would make the whole variant non-trivial. Use a string_view or span over frame memory
// instead.
static_assert(std::is_trivially_destructible_v<View>, "views live in frame memory");

}  // namespace orvel
