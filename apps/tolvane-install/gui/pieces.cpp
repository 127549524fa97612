/*
 * Builds the small parts the wizard's pages are put together from: texts, labelled fields, notes,
 * clickable zones, toggles, key and value rows, and the progress bar. Nothing is stored here:
 * values come in as arguments, colours and font sizes from the theme in `ctx`, and changes go out
 * as messages. The labelled controls take a function that turns new text into a message, and the
 * oc_ functions at the end are those. Zones and toggles are given a finished message instead, and
 * read the focus from `ctx`. Wrapping needs a renderer to measure with, so without one texts stay
 * unwrapped.
 */
#include "pieces.h"

#include <algorithm>
#include <string>

#include "select.h"
#include "text.h"
#include "text_input.h"
#include "view_builders.h"

namespace wizard {

namespace {

// A label above a control: the column both labelled pieces share.
orvel::View labeled(Ctx& ctx, std::string_view label, const orvel::View& control) {
    // The column has the fixed field width and stretches its children, so inputs and selects line
    // up below each other whatever their content.
    return orvel::col(
        {text_view(label, ctx.theme->font_size_xs, ctx.theme->foreground_muted), orvel::View_Spacer{4}, control},
        {.width = k_field_width, .cross_align = orvel::Cross_Align::Stretch});
}

}  // namespace

// The result always holds a View_Text, and wrapped_text and log_area rely on that: their std::get
// would throw on any other kind. No max_width is set, so wrapping is up to the caller.
orvel::View text_view(std::string_view str, float size, const orvel::Color& colour) {
    orvel::View_Text t;
    t.str = str;
    t.size = size;
    t.color = colour;
    return t;
}

orvel::View wrapped_text(Ctx& ctx, std::string_view str, float size, const orvel::Color& colour, float width) {
    orvel::View v = text_view(str, size, colour);
    // The limit is set only on a text that is too wide; a shorter one keeps its natural width. For
    // a width of 392, a text of 300 is left alone and one of 500 wraps at 392. A width of zero or
    // less turns wrapping off.
    if (ctx.renderer && width > 0 && orvel::measure_text(*ctx.renderer, str, 0, size).width > width)
        std::get<orvel::View_Text>(v.v).max_width = width;
    return v;
}

orvel::View labeled_input(Ctx& ctx, std::string_view label, std::string_view value, On_Change on_change,
                          std::string_view id, size_t max_bytes, std::string_view placeholder, bool masked) {
    orvel::View field = orvel::_text_input_impl(ctx, id, value, on_change, placeholder, masked, max_bytes);
    // 38 high, or taller when a large font scale's line would not fit inside the padding.
    if (auto* input = std::get_if<orvel::View_Text_Input>(&field.v)) {
        // "Ag" has both a tall letter and one that reaches below the line, so its height stands
        // for any line of text. At 20 with a padding of 8 the sum is 36 and the field stays at 38;
        // at 30 it grows to 46.
        const float line = ctx.renderer ? orvel::measure_text(*ctx.renderer, "Ag", 0, input->font_size).height : 0;
        input->height = std::max(38.0f, line + 2 * input->padding[1]);
    }
    return labeled(ctx, label, field);
}

orvel::View labeled_select(Ctx& ctx, std::string_view label, std::string_view value, const std::vector<Choice>& choices,
                           On_Change on_change, std::string_view id) {
    // The stored value is turned into its label for display, so `value` must be one that
    // choice_label can find in `choices`.
    const std::string_view shown = choice_label(choices, value);
    const std::vector<std::string_view> labels = labels_of(choices);
    return labeled(ctx, label, orvel::select_simple(ctx, id, shown, labels, on_change));
}

orvel::View field_note(Ctx& ctx, std::string_view note, const orvel::Color& colour) {
    // No text, no height, not even the gap of 4. Pages can therefore add a note below every field
    // without asking first.
    if (note.empty()) return orvel::View_Spacer{0};
    const orvel::Stack_Opts column{.width = k_field_width, .cross_align = orvel::Cross_Align::Stretch};
    return orvel::col(
        {orvel::View_Spacer{4}, orvel::col({wrapped_text(ctx, note, ctx.theme->font_size_xs, colour, k_field_width)},
                                           {.width = k_field_width})},
        column);
}

orvel::View keyed_zone(Ctx& ctx, std::string_view key, const Msg& message,
                       const std::function<orvel::View(bool focused)>& build) {
    // The same id serves the focus test and the clickable zone. If they differed, the zone could
    // hold the focus without ever showing it. Keys must be unique on a page for the same reason.
    const orvel::Widget_ID id = orvel::hash_id(key);
    // `build` is called right here and not kept, so callers can pass lambdas that capture their
    // locals by reference.
    return orvel::clickable_left(ctx, build(ctx.widgets->focused_id == id), message, id, false, true);
}

orvel::View toggle_pill(Ctx& ctx, std::string_view on_text, std::string_view off_text, bool on, std::string_view id,
                        const Msg& message) {
    const orvel::Theme& th = *ctx.theme;
    // `on` picks the text and the colours, but the message is the same in both states: the
    // receiver has to flip the value, as nothing here says which way it goes.
    return keyed_zone(ctx, id, message, [&](bool focused) {
        orvel::View pill =
            orvel::col({text_view(on ? on_text : off_text, th.font_size_sm, on ? th.on_primary : th.foreground_muted)},
                       {.padding = th.space_sm,
                        .cross_align = orvel::Cross_Align::Center,
                        .bg = on ? th.primary : th.panel,
                        .radius = 100});
        // The focus ring is always there and merely transparent without the focus, so the pill
        // does not jump. Its radius is the pill's 100 plus the padding of 2.
        return orvel::col(
            {pill}, {.padding = 2, .bg = focused ? th.foreground_muted : orvel::Color{0, 0, 0, 0}, .radius = 102});
    });
}

orvel::View kv_row(Ctx& ctx, std::string_view key, std::string_view value, float key_width, float value_width) {
    const orvel::Theme& th = *ctx.theme;
    // A fixed key column makes the values of all rows start at the same place. The key itself does
    // not wrap, so `key_width` has to be at least as wide as the longest key.
    return orvel::row({orvel::col({text_view(key, th.font_size_sm, th.foreground_muted)}, {.width = key_width}),
                       wrapped_text(ctx, value, th.font_size_sm, th.foreground, value_width)},
                      {.spacing = th.space_md, .cross_align = orvel::Cross_Align::Center});
}

orvel::View progress_bar(Ctx& ctx, float value) {
    const orvel::Theme& th = *ctx.theme;
    orvel::View_Progress p;
    p.value = value;
    // The track is the panel colour with 8% of the foreground mixed in, which keeps it visible on
    // the panel in light and dark themes: 0.2 and 1.0 give 0.184 + 0.08 = 0.264. The alpha is
    // mixed the same way.
    for (size_t i = 0; i < 4; ++i) p.color_bg[i] = 0.92f * th.panel[i] + 0.08f * th.foreground[i];
    p.color_fill = th.primary;
    p.radius = 5;
    p.width = 440;
    p.height = 10;
    return p;
}

// Keeps the order of `choices` and copies no text: the views last only as long as the strings
// behind the labels.
std::vector<std::string_view> labels_of(const std::vector<Choice>& choices) {
    std::vector<std::string_view> out;
    out.reserve(choices.size());
    for (const Choice& c : choices) out.push_back(c.label);
    return out;
}

// clang-format off
Msg oc_full(std::string_view t) { return Set_Fullname{std::string(t)}; }
// Each of these functions copies the text into a string that the message owns, so the message can
// be handled after the memory behind `t` is gone.
Msg oc_user(std::string_view t) { return Set_Username{std::string(t)}; }
Msg oc_pass(std::string_view t) { return Set_Password{std::string(t)}; }
Msg oc_pass2(std::string_view t) { return Set_Password2{std::string(t)}; }
Msg oc_host(std::string_view t) { return Set_Hostname{std::string(t)}; }
Msg oc_lpw(std::string_view t) { return Set_LuksPw{std::string(t)}; }
Msg oc_lpw2(std::string_view t) { return Set_LuksPw2{std::string(t)}; }
// No choice list is consulted here: the message carries the text just as the select hands it over.
Msg oc_loc(std::string_view t) { return Pick_Locale{std::string(t)}; }
Msg oc_km(std::string_view t) { return Pick_Keymap{std::string(t)}; }
Msg oc_tz(std::string_view t) { return Pick_Timezone{std::string(t)}; }
// clang-format on

}  // namespace wizard
