// The small pieces the wizard's pages are built from.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "app.h"
#include "model.h"
#include "view.h"

namespace wizard {

using Ctx = orvel::Ctx<Msg>;
using On_Change = Msg (*)(std::string_view text);

// A text at `size` in `colour`; the string must live for the frame.
orvel::View text_view(std::string_view str, float size, const orvel::Color& colour);
// The same, wrapped at `width` when it is wider (a word wider than that is cut between
// characters); the lines of a text that fits are left alone.
orvel::View wrapped_text(Ctx& ctx, std::string_view str, float size, const orvel::Color& colour, float width);

// The width of a labelled field, and of the notes under it.
inline constexpr float k_field_width = 380;

// A field with its label above it, k_field_width wide, holding at most `max_bytes` of text.
orvel::View labeled_input(Ctx& ctx, std::string_view label, std::string_view value, On_Change on_change,
                          std::string_view id, size_t max_bytes, std::string_view placeholder = {},
                          bool masked = false);
// A drop-down over a table: shows the label of the entry whose code is `value` (else `value`
// itself) and reports the chosen label.
orvel::View labeled_select(Ctx& ctx, std::string_view label, std::string_view value, const std::vector<Choice>& choices,
                           On_Change on_change, std::string_view id);

// A click zone that Tab reaches and a fresh Enter or Space works as well as a left click: the
// disk cards and the pills must not need a mouse. `build` makes the child, told whether the
// zone has the focus, so that it can show it.
orvel::View keyed_zone(Ctx& ctx, std::string_view key, const Msg& message,
                       const std::function<orvel::View(bool focused)>& build);

// The line under a field, `colour` (danger for refusals); an empty text takes no room.
orvel::View field_note(Ctx& ctx, std::string_view text, const orvel::Color& colour);
// An on/off switch drawn as a pill; a left click, or Enter or Space once Tab reached it, sends
// `message`. `id` is the widget's key. A thin ring around it shows the keyboard focus.
orvel::View toggle_pill(Ctx& ctx, std::string_view on_text, std::string_view off_text, bool on, std::string_view id,
                        const Msg& message);
// A summary row: the key in a column of its own, `key_width` wide, then the value, wrapped at
// `value_width` when that is positive.
orvel::View kv_row(Ctx& ctx, std::string_view key, std::string_view value, float key_width = 130,
                   float value_width = 0);
// The installation's progress, 0 to 1.
orvel::View progress_bar(Ctx& ctx, float value);

// A table's labels, in table order: what a select shows and reports.
std::vector<std::string_view> labels_of(const std::vector<Choice>& choices);

// A field's new text as the message for it.
Msg oc_full(std::string_view text);
Msg oc_user(std::string_view text);
Msg oc_pass(std::string_view text);
Msg oc_pass2(std::string_view text);
Msg oc_host(std::string_view text);
Msg oc_lpw(std::string_view text);
Msg oc_lpw2(std::string_view text);
Msg oc_loc(std::string_view text);
Msg oc_km(std::string_view text);
Msg oc_tz(std::string_view text);

}  // namespace wizard
