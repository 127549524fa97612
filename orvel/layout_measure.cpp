// The natural size of every view, and the height a view needs at a given width.
#include <algorithm>

#include "layout.h"
#include "renderer.h"

namespace orvel {

namespace {

// Computes how much room a view wants, from its own fields, its text and its children. view_size
// works from the leaves up and gives the natural size, while view_height_for_width asks again once
// a width is known and follows the content that can reflow. Wrap rows break into lines in
// wrap_row_lines, which both the measuring and the drawing call, so the two agree. Results are not
// kept between calls here, so a deep tree is measured again at each level that asks.
bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Three cases, tried in order. With max_width the text is wrapped and the full max_width is
// reported even if the lines are shorter: 200 wide with three lines of 18 gives 200 by 54.
// Otherwise the text's own line breaks count and the widest line sets the width, and text without
// breaks is one line. The line height comes from an empty string, so empty text is still one line
// high.
Vec2 text_size(Renderer& r, const View_Text& t) {
    float lh = measure_text(r, "", t.font, t.size).height;
    if (t.max_width > 0) return {t.max_width, float(wrap_text(r, t.str, t.font, t.max_width, t.size).size()) * lh};
    if (has_line_break(t.str)) {
        std::vector<std::string_view> lines = split_lines(t.str);
        float w = 0;
        // The buffer is reused from line to line, so an expanded line is measured before the next
        // one is expanded.
        std::string storage;
        for (std::string_view l : lines)
            w = std::max(w, measure_text(r, expand_tabs(l, storage), t.font, t.size).width);
        return {w, lh * float(lines.size())};
    }
    std::string storage;
    return {measure_text(r, expand_tabs(t.str, storage), t.font, t.size).width, lh};
}

// A labelled control: its mark or track beside the label, as tall as the taller of the two.
Vec2 labelled(Renderer& r, std::string_view label, float font_size, float mark_w, float mark_h, float gap) {
    // Without a label the gap goes too. With a mark of 16 by 16, a gap of 8 and a label of 50 by
    // 18 the result is 74 by 18.
    if (label.empty()) return {mark_w, mark_h};
    Text_Size m = measure_text(r, label, 0, font_size);
    return {mark_w + gap + m.width, std::max(mark_h, m.height)};
}

Vec2 stack_size(Renderer& r, const View_Stack& s) {
    // With both sides fixed the children need no measuring, which cuts the recursion short.
    if (s.width > 0 && s.height > 0) return {s.width, s.height};
    size_t main = s.direction == Stack_Direction::Row ? 0 : 1, cross = 1 - main;
    float main_sum = 0, cross_max = 0;
    for (size_t i = 0; i < s.children.size(); ++i) {
        const View& c = s.children[i];
        Vec2 cs = view_size(r, c);
        main_sum += cs[main];
        if (i + 1 < s.children.size()) main_sum += s.spacing;
        // A spacer reports its size on both axes but is meant for the main one. Counting it here
        // would make a row with a spacer of 40 at least 40 high.
        if (!c.as<View_Spacer>()) cross_max = std::max(cross_max, cs[cross]);
    }
    Vec2 out{};
    out[main] = main_sum + 2 * s.padding;
    out[cross] = cross_max + 2 * s.padding;
    // A fixed side replaces the computed one and already includes the padding.
    if (s.width > 0) out[0] = s.width;
    if (s.height > 0) out[1] = s.height;
    return out;
}

Vec2 wrap_row_size(Renderer& r, const View_Wrap_Row& w) {
    // With a fixed width the height follows from the line breaks at that width; without one the
    // row is measured as a single unbroken line.
    if (w.width > 0) return {w.width, wrap_row_measure_height(r, w, w.width)};
    float sum = 0, tallest = 0;
    for (const View& c : w.children) {
        Vec2 cs = view_size(r, c);
        sum += cs[0];
        tallest = std::max(tallest, cs[1]);
    }
    // The check keeps size() - 1 from wrapping around when there are no children.
    if (!w.children.empty()) sum += w.spacing * float(w.children.size() - 1);
    return {sum + 2 * w.padding, tallest + 2 * w.padding};
}

Vec2 rich_text_size(const View_Rich_Text& t) {
    float h = 0, widest = 0;
    for (const Rich_Line& l : t.lines) {
        h += l.height;
        widest = std::max(widest, l.width);
    }
    // Comes down to the larger of max_width and the widest line, so a line that is too long still
    // widens the view.
    return {t.max_width > 0 && widest < t.max_width ? t.max_width : widest, h};
}

}  // namespace

Vec2 view_size(Renderer& r, const View& v) {
    return std::visit(
        [&](const auto& x) -> Vec2 {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, View_Rect> || std::is_same_v<T, View_Gradient_Rect> ||
                          std::is_same_v<T, View_Clip> || std::is_same_v<T, View_Image> ||
                          std::is_same_v<T, View_Scroll>) {
                // A scroll area reports its own size and not its content's. An axis left at 0
                // takes no room here and is filled from the parent when drawn.
                return x.size;
            } else if constexpr (std::is_same_v<T, View_Spacer>) {
                return {x.size, x.size};
            } else if constexpr (std::is_same_v<T, View_Text>) {
                return text_size(r, x);
            } else if constexpr (std::is_same_v<T, View_Stack>) {
                return stack_size(r, x);
            } else if constexpr (std::is_same_v<T, View_Wrap_Row>) {
                return wrap_row_size(r, x);
            } else if constexpr (std::is_same_v<T, View_Flex> || std::is_same_v<T, View_Zone> ||
                                 std::is_same_v<T, View_Opacity> || std::is_same_v<T, View_Tooltip>) {
                return x.child ? view_size(r, *x.child) : Vec2{};
            } else if constexpr (std::is_same_v<T, View_Button>) {
                Text_Size m = measure_text(r, x.label, 0, x.font_size);
                // A fixed width is the whole button, padding included; the height always follows
                // the label.
                return {x.width != 0 ? x.width : m.width + 2 * x.padding[0], m.height + 2 * x.padding[1]};
            } else if constexpr (std::is_same_v<T, View_Text_Input> || std::is_same_v<T, View_Slider>) {
                return {x.width, x.height};
            } else if constexpr (std::is_same_v<T, View_Progress>) {
                return {x.width, x.height};
            } else if constexpr (std::is_same_v<T, View_Checkbox> || std::is_same_v<T, View_Radio>) {
                return labelled(r, x.label, x.font_size, x.box_size, x.box_size, x.gap);
            } else if constexpr (std::is_same_v<T, View_Toggle>) {
                return labelled(r, x.label, x.font_size, x.track_w, x.track_h, x.gap);
            } else if constexpr (std::is_same_v<T, View_Select>) {
                // The height uses the font size itself, not a measured text height, so it does not
                // depend on the font's line height.
                return {x.width != 0 ? x.width : 160, 2 * x.padding[1] + x.font_size};
            } else if constexpr (std::is_same_v<T, View_Link>) {
                Text_Size m = measure_text(r, x.label, 0, x.font_size);
                return {m.width, m.height};
            } else if constexpr (std::is_same_v<T, View_Deferred>) {
                // The content does not exist until the render pass builds it, so this minimum
                // stands in for it.
                return x.min;
            } else if constexpr (std::is_same_v<T, View_Canvas>) {
                // Decided per axis, so a canvas can fix its width and leave its height to `min`.
                return {x.size[0] != 0 ? x.size[0] : x.min[0], x.size[1] != 0 ? x.size[1] : x.min[1]};
            } else if constexpr (std::is_same_v<T, View_Spinner>) {
                return {x.size, x.size};
            } else if constexpr (std::is_same_v<T, View_Rich_Text>) {
                return rich_text_size(x);
            } else {
                // The empty view; overlays, dialogs, splits and toasts take no room in their parent.
                return {0, 0};
            }
        },
        v.v);
}

// Fixed heights win, then columns add up their children at the width they will get. A column 300
// wide with padding 10 and spacing 5, holding a wrap row that needs 60 at 280 and a rectangle of
// 40, gives 20 + 5 + 60 + 40 = 125. Views whose height does not follow the width fall through to
// view_size.
float view_height_for_width(Renderer& r, const View& v, float w) {
    if (const View_Stack* s = v.as<View_Stack>()) {
        if (s->height > 0) return s->height;
        // A row splits its width among its children, which is not worked out here, so its natural
        // height is used.
        if (s->direction == Stack_Direction::Row) return view_size(r, v)[1];
        // Must come before the sum below, where size() - 1 would wrap around for an empty stack.
        if (s->children.empty()) return 2 * s->padding;
        float inner = std::max(0.0f, w - 2 * s->padding);
        float h = 2 * s->padding + s->spacing * float(s->children.size() - 1);
        for (const View& c : s->children)
            h += view_height_for_width(r, c, s->cross_align == Cross_Align::Stretch ? inner : view_size(r, c)[0]);
        return h;
    }
    if (const View_Wrap_Row* wr = v.as<View_Wrap_Row>())
        return wrap_row_measure_height(r, *wr, wr->width > 0 ? wr->width : w);
    if (const View_Clip* c = v.as<View_Clip>()) return c->size[1];
    // These wrappers add nothing of their own, so the question goes to the child. A view holds one
    // type, so at most one of the four lines sets `child`.
    const View* child = nullptr;
    if (const View_Flex* f = v.as<View_Flex>()) child = f->child;
    if (const View_Zone* z = v.as<View_Zone>()) child = z->child;
    if (const View_Opacity* o = v.as<View_Opacity>()) child = o->child;
    if (const View_Tooltip* t = v.as<View_Tooltip>()) child = t->child;
    if (child) return view_height_for_width(r, *child, w);
    if (v.as<View_Flex>() || v.as<View_Zone>() || v.as<View_Opacity>() || v.as<View_Tooltip>()) return 0;
    return view_size(r, v)[1];
}

// Fills lines greedily. With 100 available, spacing 10 and widths 40, 40 and 30, the first two
// reach 90; the third would reach 130 and starts a new line. `sizes` must not be null, and it is
// overwritten.
std::vector<Wrap_Line> wrap_row_lines(Renderer& r, const View_Wrap_Row& row, float w, std::vector<Vec2>* sizes) {
    std::vector<Wrap_Line> lines;
    sizes->clear();
    for (const View& c : row.children) sizes->push_back(view_size(r, c));
    if (row.children.empty()) return lines;
    float avail = std::max(0.0f, w - 2 * row.padding);
    float x = (*sizes)[0][0];
    // The first child is placed without a width test, so no line is ever empty and a child wider
    // than the row still gets a place.
    lines.push_back({0, 1, std::max(0.0f, (*sizes)[0][1])});
    for (size_t i = 1; i < sizes->size(); ++i) {
        float cw = (*sizes)[i][0], ch = (*sizes)[i][1];
        Wrap_Line& cur = lines.back();
        // An exact fit stays on the line. The break adds no spacing, because the child now starts
        // its line.
        if (x + row.spacing + cw > avail) {
            lines.push_back({i, 1, std::max(0.0f, ch)});
            x = cw;
        } else {
            x += row.spacing + cw;
            cur.count += 1;
            cur.height = std::max(cur.height, ch);
        }
    }
    return lines;
}

// Two lines of 20 and 30 with line spacing 6 and padding 4 give 20 + 30 + 6 + 8 = 64. The early
// return for no children also guarantees at least one line for the subtraction below.
float wrap_row_measure_height(Renderer& r, const View_Wrap_Row& row, float w) {
    if (row.children.empty()) return 2 * row.padding;
    std::vector<Vec2> sizes;
    std::vector<Wrap_Line> lines = wrap_row_lines(r, row, w, &sizes);
    float total = 0;
    for (const Wrap_Line& l : lines) total += l.height;
    total += row.line_spacing * float(lines.size() - 1);
    return total + 2 * row.padding;
}

}  // namespace orvel
