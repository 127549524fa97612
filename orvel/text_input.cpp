#include "text_input.h"

#include <SDL3/SDL_clipboard.h>
#include <SDL3/SDL_stdinc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "frame.h"
#include "itemize/grapheme.h"
#include "quor/utf8.h"
#include "theme.h"

namespace orvel {

// ---- string helpers -----------------------------------------------------------------------------

namespace {

// Frame memory for n bytes; null when it cannot be had.
char* frame_bytes(size_t n) {
    // The exception stops here, so running out of memory becomes a failed edit instead of
    // unwinding through the frame.
    try {
        return static_cast<char*>(frame_memory()->allocate(n, 1));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace

// A position past the end appends. An empty result can mean either nothing to hold or no memory;
// Edit::replace tells them apart by the expected length.
std::string_view string_insert_at(std::string_view s, size_t pos, std::string_view ins) {
    pos = std::min(pos, s.size());
    size_t n = s.size() + ins.size();
    if (n == 0) return {};
    char* p = frame_bytes(n);
    if (!p) return {};
    // Empty views may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!s.empty()) std::memcpy(p, s.data(), pos);
    if (!ins.empty()) std::memcpy(p + pos, ins.data(), ins.size());
    if (!s.empty()) std::memcpy(p + pos + ins.size(), s.data() + pos, s.size() - pos);
    return {p, n};
}

// Both ends are clamped, so a reversed range removes nothing. Removing 1 to 3 from "hello" leaves
// "hlo".
std::string_view string_remove_range(std::string_view s, size_t start, size_t end) {
    end = std::min(end, s.size());
    start = std::min(start, end);
    size_t n = s.size() - (end - start);
    if (n == 0) return {};
    char* p = frame_bytes(n);
    if (!p) return {};
    std::memcpy(p, s.data(), start);
    std::memcpy(p + start, s.data() + end, s.size() - end);
    return {p, n};
}

// ---- clipboard ----------------------------------------------------------------------------------

void clipboard_set(std::string_view text) {
    std::string z(text);  // SDL wants the NUL
    SDL_SetClipboardText(z.c_str());
}

std::string clipboard_get() {
    char* c = SDL_GetClipboardText();
    if (!c) return {};
    std::string out;
    for (const char* p = c; *p; ++p) {
        // Drops the CR of a CR LF pair and keeps a lone CR, which single_line removes later on
        // paste.
        if (p[0] == '\r' && p[1] == '\n') continue;
        out.push_back(*p);
    }
    // SDL hands over ownership of the string, so it is freed here once copied.
    SDL_free(c);
    return out;
}

// ---- caret --------------------------------------------------------------------------------------

int64_t resolve_click_idx(Renderer* r, std::string_view text, float font_size, float x,
                          std::span<const Text_Style> styles) {
    if (!r || x <= 0 || text.empty()) return 0;
    const size_t len = text.size();
    std::vector<size_t> ends;  // the end of each UTF-8 sequence
    for (size_t i = 0; i < len;) {
        i += utf8_decode_strict(text, i).len;
        ends.push_back(i);
    }
    auto width = [&](size_t b) {
        return styles.empty() ? measure_text(*r, text.substr(0, b), 0, font_size).width
                              : styled_width(*r, text, 0, uint32_t(b), 0, font_size, styles);
    };
    // Widths grow with the prefix: the first boundary that reaches x is found by halving, so a
    // click costs a few measurements, not one per character of a long text.
    size_t lo = 0, hi = ends.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        if (width(ends[mid]) >= x)
            hi = mid;
        else
            lo = mid + 1;
    }
    if (lo == ends.size()) return int64_t(len);
    const size_t b = ends[lo], p = lo == 0 ? 0 : ends[lo - 1];
    const float w = width(b), wp = lo == 0 ? 0 : width(p);
    return int64_t(w - x > x - wp ? p : b);
}

std::vector<Visual_Line> build_visual_lines(std::string_view text) {
    std::vector<Visual_Line> lines;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        // The end of the text closes a line as a break does, so "a\n" gives two lines, the second
        // empty, and "" gives one. The caret can thus stand on a line after a final break.
        if (i == text.size() || text[i] == '\n') {
            lines.push_back({int64_t(start), int64_t(i), false});
            start = i + 1;
        }
    }
    return lines;
}

// ---- undo ---------------------------------------------------------------------------------------

namespace {

// The kinds of edit whose unbroken runs share one undo entry.
bool joins(Edit_Kind k) {
    return k == Edit_Kind::Type || k == Edit_Kind::Back || k == Edit_Kind::Del;
}

// Moves the newest entry of `from` into `cur`, saving `cur` on `to`.
bool undo_step(std::vector<Undo_Entry>& from, std::vector<Undo_Entry>& to, Undo_Stack& u, Edit_Snapshot& cur) {
    if (from.empty()) return false;
    Undo_Entry e = std::move(from.back());
    from.pop_back();
    // Copied into a string of its own, as the history outlives the frame memory that `cur.text`
    // may lie in.
    to.push_back({std::string(cur.text), cur.cursor, cur.anchor});
    // Typing after an undo must open a new entry and not join the run from before it.
    u.last_kind = Edit_Kind::Other;
    // `e` dies with this function, so the text is copied to frame memory for the caller.
    cur.text = frame_string(e.text);
    cur.cursor = e.cursor;
    cur.anchor = e.anchor;
    return true;
}

}  // namespace

void undo_push(Undo_Stack& u, const Edit_Snapshot& before, const Edit_Snapshot& after, Edit_Kind kind) {
    if (before.text != after.text) {
        // A new edit leaves the old future without meaning, so redo is emptied even when the edit
        // joins a run.
        u.redo.clear();
        // The entry on top already holds the text from before the run. Typing "abc" over three
        // frames into an empty field leaves one entry, "", and a single undo clears the lot.
        if (!u.undo.empty() && joins(kind) && kind == u.last_kind) return;
        u.undo.push_back({std::string(before.text), before.cursor, before.anchor});
        u.last_kind = kind;
    } else if (before.cursor != after.cursor || before.anchor != after.anchor) {
        // Moving the caret ends the run, so typing before and after the move is undone separately.
        u.last_kind = Edit_Kind::Other;
    }
}

bool undo_undo(Undo_Stack& u, Edit_Snapshot& cur) {
    return undo_step(u.undo, u.redo, u, cur);
}

bool undo_redo(Undo_Stack& u, Edit_Snapshot& cur) {
    return undo_step(u.redo, u.undo, u, cur);
}

// ---- builder ------------------------------------------------------------------------------------

namespace {

// A single-line field holds no line breaks: CR LF and CR become LF, then every LF goes.
std::string_view single_line(std::string_view s) {
    if (s.find_first_of("\r\n") == std::string_view::npos) return s;
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' || s[i] == '\n') continue;
        out.push_back(s[i]);
    }
    // `out` is local, so its content moves to frame memory before a view is returned.
    return frame_string(out);
}

// Back to the start of the character `pos` lies in.
int64_t snap_to_sequence(std::string_view t, int64_t pos) {
    return int64_t(utf8_char_start(t, size_t(pos)));
}

size_t code_points(std::string_view t) {
    size_t n = 0;
    for (size_t i = 0; i < t.size(); ++n) i += utf8_decode_strict(t, i).len;
    return n;
}

// The byte offset of code point number `k`.
size_t code_point_offset(std::string_view t, size_t k) {
    size_t i = 0;
    for (size_t n = 0; n < k && i < t.size(); ++n) i += utf8_decode_strict(t, i).len;
    return std::min(i, t.size());
}

std::string_view dots(size_t n) {
    std::string out;
    out.reserve(3 * n);
    // The bullet takes three bytes in UTF-8, so offsets into this text are three times the code
    // point index. pointer_idx and the view's caret rely on that three.
    for (size_t i = 0; i < n; ++i) out += "\u2022";
    return frame_string(out);
}

// The start of the last grapheme cluster of t[0:caret].
size_t cluster_before(std::string_view t, size_t caret) {
    itemize::Grapheme_Iterator it{t.substr(0, caret), 0};
    size_t start = 0;
    // Clusters are found from the start of the text, and the last start seen is the answer. With
    // "e" and a combining accent before caret 3 it is 0, so Backspace takes both. At caret 0 it is
    // 0.
    for (auto c = itemize::grapheme_iter_next(it); c.ok; c = itemize::grapheme_iter_next(it)) start = c.start;
    return start;
}

// The length of the first grapheme cluster of t[caret:], at least 1.
size_t cluster_after(std::string_view t, size_t caret) {
    itemize::Grapheme_Iterator it{t.substr(caret), 0};
    auto c = itemize::grapheme_iter_next(it);
    // If no cluster is reported, the rest of the text counts as one.
    size_t n = c.ok ? c.end - c.start : t.size() - caret;
    return std::max<size_t>(1, n);
}

// The longest start of `ins` that fits in `room` bytes and ends between two characters (a
// cluster the user sees as one is never split).
std::string_view fitting_start(std::string_view ins, size_t room) {
    if (ins.size() <= room) return ins;
    itemize::Grapheme_Iterator it{ins, 0};
    size_t end = 0;
    for (auto c = itemize::grapheme_iter_next(it); c.ok && c.end <= room; c = itemize::grapheme_iter_next(it))
        end = c.end;
    return ins.substr(0, end);
}

bool word_byte(char ch) {
    auto c = uint8_t(ch);
    // Bytes from 0x80 up count as word bytes, so accented letters do not break a word and a word
    // edge cannot fall inside a multi-byte character.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

struct Edit {
    std::string_view text;
    int64_t caret = 0, anchor = 0;
    Edit_Kind kind = Edit_Kind::None;
    size_t max_bytes = text_input_default_max_bytes;

    int64_t len() const { return int64_t(text.size()); }
    bool has_selection() const { return caret != anchor; }
    int64_t sel_lo() const { return std::min(caret, anchor); }
    int64_t sel_hi() const { return std::max(caret, anchor); }

    // A failed allocation leaves the text as it was.
    bool replace(std::string_view next, size_t expected_len) {
        if (next.size() != expected_len) return false;
        text = next;
        return true;
    }
    void remove(int64_t lo, int64_t hi) {
        if (replace(string_remove_range(text, size_t(lo), size_t(hi)), text.size() - size_t(hi - lo)))
            caret = anchor = lo;
    }
    void remove_selection() {
        if (!has_selection()) return;
        remove(sel_lo(), sel_hi());
        kind = Edit_Kind::Other;
    }
    // Only what fits under the maximum goes in; false when nothing did.
    bool insert(std::string_view ins) {
        ins = fitting_start(ins, text.size() >= max_bytes ? 0 : max_bytes - text.size());
        if (ins.empty()) return false;
        if (!replace(string_insert_at(text, size_t(caret), ins), text.size() + ins.size())) return false;
        caret = anchor = caret + int64_t(ins.size());
        return true;
    }
    void select_word(int64_t idx) {
        if (text.empty()) return;
        int64_t p = std::clamp<int64_t>(idx, 0, len());
        bool c = word_byte(text[size_t(std::min(p, len() - 1))]);
        int64_t start = p, end = p;
        while (start > 0 && word_byte(text[size_t(start - 1)]) == c) --start;
        while (end < len() && word_byte(text[size_t(end)]) == c) ++end;
        anchor = start;
        caret = end;
    }
};

struct Field_Metrics {
    float pad_x = 0, pad_y = 0, font_size = 0;
    Color focus_border{};
};

Field_Metrics metrics_of(const Theme& th) {
    Field_Metrics m;
    m.pad_x = th.space_sm == 0 ? th.space_md : th.space_sm;
    m.pad_y = th.space_sm;
    m.focus_border = focus_ring_color(th, th.panel);
    m.font_size = th.font_size_md;
    return m;
}

// The pointer's caret in the working text; a masked field resolves over its dots.
int64_t pointer_idx(Frame_Ctx& ctx, const Edit& e, std::string_view display, bool masked, float local_x, float fs) {
    int64_t idx = resolve_click_idx(ctx.renderer, display, fs, local_x);
    if (!masked) return idx;
    if (idx < 3 || e.text.empty()) return 0;
    // Turns a display offset back into one in the real text: offset 6 is after two bullets, hence
    // the start of code point 2, however many bytes the first two take.
    return int64_t(code_point_offset(e.text, size_t(idx / 3)));
}

// The smallest change to the last shift that keeps the caret bar inside the field's inner width,
// in whole pixels, and never more shift than the text needs to fill the field.
float caret_scroll(float prev, float caret_x, float text_w, float inner_w) {
    if (inner_w <= text_caret_width) return 0;
    float sx = prev;
    if (caret_x + text_caret_width - sx > inner_w) sx = std::ceil(caret_x + text_caret_width - inner_w);
    if (caret_x < sx) sx = std::floor(caret_x);
    return std::clamp(sx, 0.0f, std::max(0.0f, std::ceil(text_w + text_caret_width - inner_w)));
}

void pointer(Frame_Ctx& ctx, Widget_ID id, Widget_State& st, Edit& e, std::string_view display, bool masked,
             bool hovered, float local_x, float fs) {
    Widget_Store& s = *ctx.widgets;
    const Input& in = *ctx.input;
    if (in.pressed(Mouse_Button::Left)) {
        if (hovered) {
            s.focused_id = id;
            int64_t idx = pointer_idx(ctx, e, display, masked, local_x, fs);
            int n = in.mouse_click_count[size_t(Mouse_Button::Left)];
            // A double click on a masked field acts as a single one, because selecting by word
            // would show where the hidden words end.
            if (masked && n == 2) n = 1;
            if (n >= 3) {
                e.anchor = 0;
                e.caret = e.len();
            } else if (n == 2) {
                e.select_word(idx);
            } else {
                e.caret = idx;
                // Shift leaves the anchor in place, so the click extends the selection from there.
                if (!in.modifiers.contains(Modifier::Shift)) e.anchor = idx;
                // Only a single click starts a drag. After a double or triple click the drag step
                // below would replace the caret and spoil the selection just made.
                st.mouse_selecting = true;
            }
        } else if (s.focused_id == id) {
            // Only a field that holds the focus gives it up; otherwise this would take it from the
            // widget just clicked.
            s.focused_id = 0;
        }
    }
    // Hovering is not asked for, so a drag goes on outside the field. Without a renderer the index
    // would resolve to 0 and pull the caret to the start.
    if (st.mouse_selecting && in.button(Mouse_Button::Left) && ctx.renderer)
        e.caret = pointer_idx(ctx, e, display, masked, local_x, fs);
    if (in.released(Mouse_Button::Left)) st.mouse_selecting = false;
}

// Letter shortcuts by the key's meaning in the user's layout.
bool shortcut(const Input& in, Key k) {
    return in.letter_pressed_with(k, Modifier::Ctrl);
}

// False after an undo or redo (no bookkeeping then).
bool keyboard(Frame_Ctx& ctx, Widget_State& st, Edit& e, bool masked) {
    Widget_Store& s = *ctx.widgets;
    const Input& in = *ctx.input;
    s.wants_text_input = true;
    // The history is made when the field is first focused, so untouched fields carry none.
    if (!st.undo) st.undo = undo_stack_new();
    Undo_Stack& u = *st.undo;
    Edit_Snapshot cur{e.text, e.caret, e.anchor};
    if (shortcut(in, Key::Z) && undo_undo(u, cur)) {
        e.text = cur.text, e.caret = cur.cursor, e.anchor = cur.anchor;
        // Returning false keeps undo_push from recording the undo as an edit, which would empty
        // the redo list just filled.
        return false;
    }
    if (shortcut(in, Key::Y) && undo_redo(u, cur)) {
        e.text = cur.text, e.caret = cur.cursor, e.anchor = cur.anchor;
        return false;
    }
    if (shortcut(in, Key::A)) {
        e.anchor = 0;
        e.caret = e.len();
    }
    // A masked field gives nothing to the clipboard, by copy or by cut.
    if ((shortcut(in, Key::C) || shortcut(in, Key::X)) && !masked && e.has_selection()) {
        clipboard_set(e.text.substr(size_t(e.sel_lo()), size_t(e.sel_hi() - e.sel_lo())));
        if (shortcut(in, Key::X)) {
            e.remove(e.sel_lo(), e.sel_hi());
            e.kind = Edit_Kind::Other;
        }
    }
    if (shortcut(in, Key::V)) {
        // Cleaned as typed text is, so the caret lands after what is really inserted.
        std::string_view v = single_line(frame_string(clipboard_get()));
        // An empty clipboard, or one holding only line breaks, leaves the selection standing.
        if (!v.empty()) {
            e.remove_selection();
            if (e.insert(v)) e.kind = Edit_Kind::Other;
        }
    }
    // With Ctrl held the text is ignored, so a shortcut does not also type its letter.
    if (!in.text.empty() && !in.modifiers.contains(Modifier::Ctrl)) {
        // Read before the selection goes. Typing over a selection is kind Other and gets its own
        // undo entry, while plain typing may join the run before it.
        bool replaced = e.has_selection();
        e.remove_selection();
        std::string_view typed = single_line(in.text);
        if (!typed.empty() && e.insert(typed)) e.kind = replaced ? Edit_Kind::Other : Edit_Kind::Type;
    }
    const Key_Set& k = in.keys_pressed;
    if (k.contains(Key::Backspace)) {
        if (e.has_selection()) {
            e.remove_selection();
        } else if (e.caret > 0) {
            int64_t n = std::max<int64_t>(1, e.caret - int64_t(cluster_before(e.text, size_t(e.caret))));
            e.remove(e.caret - n, e.caret);
            e.kind = Edit_Kind::Back;
        }
    }
    if (k.contains(Key::Delete)) {
        if (e.has_selection()) {
            e.remove_selection();
        } else if (e.caret < e.len()) {
            e.remove(e.caret, e.caret + int64_t(cluster_after(e.text, size_t(e.caret))));
            e.kind = Edit_Kind::Del;
        }
    }
    if (k.contains(Key::Left)) {
        const bool shift = in.pressed_with(Key::Left, Modifier::Shift);
        // Without Shift, a selection collapses to its left edge and the caret does not step
        // further; otherwise it moves one cluster. With Shift the anchor stays and the selection
        // grows or shrinks.
        if (!shift && e.has_selection())
            e.caret = e.sel_lo();
        else if (e.caret > 0)
            e.caret -= std::max<int64_t>(1, e.caret - int64_t(cluster_before(e.text, size_t(e.caret))));
        if (!shift) e.anchor = e.caret;
    }
    if (k.contains(Key::Right)) {
        const bool shift = in.pressed_with(Key::Right, Modifier::Shift);
        // The mirror of Left: a selection collapses to its right edge.
        if (!shift && e.has_selection())
            e.caret = e.sel_hi();
        else if (e.caret < e.len())
            e.caret += int64_t(cluster_after(e.text, size_t(e.caret)));
        if (!shift) e.anchor = e.caret;
    }
    if (k.contains(Key::Home)) {
        const bool shift = in.pressed_with(Key::Home, Modifier::Shift);
        e.caret = 0;
        if (!shift) e.anchor = 0;
    }
    if (k.contains(Key::End)) {
        const bool shift = in.pressed_with(Key::End, Modifier::Shift);
        e.caret = e.len();
        if (!shift) e.anchor = e.caret;
    }
    // Only the focus goes; edits made earlier in this frame stay and are still recorded.
    if (k.contains(Key::Escape)) s.focused_id = 0;
    return true;
}

}  // namespace

View_Text_Input text_input_build(Frame_Ctx& ctx, std::string_view key, std::string_view text,
                                 std::string_view placeholder, bool masked, size_t max_bytes, Text_Input_Edit* edit) {
    const Theme& th = *ctx.theme;
    Widget_Store& s = *ctx.widgets;
    const Input& in = *ctx.input;
    const Widget_ID id = hash_id(key);
    const Field_Metrics m = metrics_of(th);
    const float fs = m.font_size;

    widget_make_focusable(s, id, 0);
    Widget_State st = widget_get(s, id, Widget_Kind::Text_Input);

    Edit e;
    e.max_bytes = max_bytes;
    e.text = single_line(text);
    // An outside change can leave the caret past the end or inside a character.
    e.caret = snap_to_sequence(e.text, std::clamp<int64_t>(st.cursor_pos, 0, e.len()));
    e.anchor = snap_to_sequence(e.text, std::clamp<int64_t>(st.selection_anchor, 0, e.len()));
    const Edit_Snapshot before{e.text, e.caret, e.anchor};

    const bool hovered = widget_hovered(s, in, id);
    // From the start of the text as it was drawn, shifted.
    const float local_x = in.mouse_pos[0] - (st.last_rect.x + m.pad_x) + st.scroll_x;
    const float line_h = ctx.renderer ? measure_text(*ctx.renderer, "Ag", 0, fs).height : fs;

    std::string_view display = masked ? dots(code_points(e.text)) : e.text;
    pointer(ctx, id, st, e, display, masked, hovered, local_x, fs);

    bool bookkeeping = true;
    if (s.focused_id == id) bookkeeping = keyboard(ctx, st, e, masked);
    if (st.undo && bookkeeping) undo_push(*st.undo, before, {e.text, e.caret, e.anchor}, e.kind);

    display = masked ? dots(code_points(e.text)) : e.text;
    std::vector<Visual_Line> lines = build_visual_lines(display);
    const int view_caret = masked ? int(3 * code_points(e.text.substr(0, size_t(e.caret)))) : int(e.caret);
    const int view_anchor = masked ? int(3 * code_points(e.text.substr(0, size_t(e.anchor)))) : int(e.anchor);
    if (ctx.renderer) {
        const float caret_x = measure_text(*ctx.renderer, display.substr(0, size_t(view_caret)), 0, fs).width;
        const float text_w = measure_text(*ctx.renderer, display, 0, fs).width;
        st.scroll_x = caret_scroll(st.scroll_x, caret_x, text_w, st.last_rect.w - 2 * m.pad_x);
    } else {
        st.scroll_x = 0;
    }

    st.cursor_pos = int(e.caret);
    st.selection_anchor = int(e.anchor);
    st.tg_text = std::string(display);  // never the secret of a masked field
    st.tg_fs = fs;
    st.tg_font = 0;
    st.tg_pad = {m.pad_x, m.pad_y};
    st.tg_line_h = line_h;
    st.tg_stride = line_h;
    st.tg_multiline = false;
    st.scroll_y = 0;
    st.content_h = 0;
    widget_set(s, id, st);

    if (edit) {
        edit->changed = e.text != text;
        edit->text = e.text;
    }

    View_Text_Input v;
    v.id = id;
    v.text = display;
    v.placeholder = frame_string(placeholder);
    v.color_bg = th.panel;
    v.color_fg = th.foreground;
    v.color_placeholder = th.foreground_muted;
    v.color_border = m.focus_border;
    v.color_border_idle = th.border;
    v.color_caret = th.foreground;
    v.color_selection = th.primary_soft;
    v.color_track = th.panel;
    v.color_thumb = th.foreground_muted;
    v.radius = th.radius_sm;
    v.padding = {m.pad_x, m.pad_y};
    v.font_size = fs;
    v.font = 0;
    v.width = 0;
    v.height = 38;
    v.focused = s.focused_id == id;
    v.cursor_pos = view_caret;
    v.selection_anchor = view_anchor;
    v.scroll_x = st.scroll_x;
    v.content_h = line_h * float(lines.size());
    v.visual_lines = frame_copy(std::span<const Visual_Line>(lines));
    v.sb_dragging = st.pressed;
    return v;
}

}  // namespace orvel
