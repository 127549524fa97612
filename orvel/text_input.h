// The single-line text field: editing, selection, undo, the clipboard and masking. The field
// edits a copy of the application's text each frame and reports a changed text back once.
//
//   string helpers .... frame-memory edits of a text
//   clipboard ......... SDL's clipboard, line endings cleaned on the way in
//   caret ............. the byte nearest a pointer offset; visual lines
//   undo .............. push, undo, redo over the widget's Undo_Stack
//   builder ........... one field per call
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "undo.h"
#include "view.h"

namespace orvel {

// ---- string helpers (frame memory; the empty string when the allocation fails) ----------------

std::string_view string_insert_at(std::string_view s, size_t pos, std::string_view ins);
std::string_view string_remove_range(std::string_view s, size_t start, size_t end);

// ---- clipboard ----------------------------------------------------------------------------------

void clipboard_set(std::string_view text);
// "" when the clipboard holds nothing; "\r\n" read as "\n".
std::string clipboard_get();

// ---- caret --------------------------------------------------------------------------------------

// The byte offset of the caret position nearest `x` (from the start of the text); 0 without a
// renderer.
int64_t resolve_click_idx(Renderer* r, std::string_view text, float font_size, float x,
                          std::span<const Text_Style> styles = {});
// Single-line form: one line per "\n"-separated piece, one empty line for an empty text.
std::vector<Visual_Line> build_visual_lines(std::string_view text);

// ---- undo ---------------------------------------------------------------------------------------

struct Edit_Snapshot {
    std::string_view text;
    int64_t cursor = 0, anchor = 0;
};
// Records the edit from `before` to `after` of this frame.
void undo_push(Undo_Stack& u, const Edit_Snapshot& before, const Edit_Snapshot& after, Edit_Kind kind);
// Both replace `cur` (text in frame memory); false when there is nothing to undo or redo.
bool undo_undo(Undo_Stack& u, Edit_Snapshot& cur);
bool undo_redo(Undo_Stack& u, Edit_Snapshot& cur);

// ---- builder ------------------------------------------------------------------------------------

// What a field holds unless its builder says otherwise: typed and pasted text beyond it is cut
// at a character boundary.
inline constexpr size_t text_input_default_max_bytes = 4096;

struct Text_Input_Edit {
    bool changed = false;
    std::string_view text;  // the final text, frame memory
};

// The field without its message: what `_text_input_impl` sends goes through `edit`.
View_Text_Input text_input_build(Frame_Ctx& ctx, std::string_view key, std::string_view text,
                                 std::string_view placeholder, bool masked, size_t max_bytes, Text_Input_Edit* edit);

// `on_change` (the new text → the application's message) is called at most once a frame. The
// field takes in no more than `max_bytes` bytes of text; an application's own longer text is
// shown as it is, and only shortening edits go in until it fits.
template <class Msg, class F>
View _text_input_impl(Ctx<Msg>& ctx, std::string_view key, std::string_view text, F&& on_change,
                      std::string_view placeholder = {}, bool masked = false,
                      size_t max_bytes = text_input_default_max_bytes) {
    Text_Input_Edit e;
    View_Text_Input v = text_input_build(ctx, key, text, placeholder, masked, max_bytes, &e);
    if (e.changed) send(&ctx, on_change(std::string(e.text)));
    return v;
}

}  // namespace orvel
