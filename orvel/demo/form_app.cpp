/*
 * Builds a one-page form that runs as a cycle of state, view and message. form_view turns the
 * current State into a tree of views, and each field reads the frame's input while it is being
 * built. An edit is sent as a Msg holding the whole new text; update stores it in State, and the
 * next view shows it. Fields keep no text themselves: it comes in as an argument, while focus
 * lives in the shared Widget_Store. make_app ties theme, initial state, update and view together.
 */
#include "form_app.h"

#include <string_view>
#include <vector>

#include "quor/utf8.h"
#include "view_builders.h"

namespace form_demo {

using orvel::Ctx;
using orvel::View;

namespace {

// Keep the alpha of foreground_muted above 0: label reads an alpha of 0 as no color given and
// would fall back to foreground.
orvel::Theme light_theme() {
    orvel::Theme t;
    t.background = {0.93f, 0.94f, 0.95f, 1};
    t.panel = {1, 1, 1, 1};
    t.panel_raised = {1, 1, 1, 1};
    t.border = {0.55f, 0.57f, 0.6f, 1};
    t.foreground = {0.02f, 0.02f, 0.03f, 1};
    t.foreground_muted = {0.3f, 0.31f, 0.33f, 1};
    t.primary = {0.05f, 0.2f, 0.7f, 1};
    t.on_primary = {1, 1, 1, 1};
    t.primary_soft = {0.7f, 0.78f, 0.95f, 1};
    t.success = {0.1f, 0.5f, 0.2f, 1};
    t.warning = {0.8f, 0.5f, 0.05f, 1};
    t.danger = {0.7f, 0.08f, 0.08f, 1};
    t.radius_sm = 4;
    t.radius_md = 6;
    t.radius_lg = 10;
    t.space_xs = 4;
    t.space_sm = 8;
    t.space_md = 12;
    t.space_lg = 20;
    t.space_xl = 32;
    t.font_size_sm = 13;
    t.font_size_md = 15;
    t.font_size_lg = 18;
    t.font_size_xl = 24;
    return t;
}

// Drops the last UTF-8 character.
void pop_char(std::string& s) {
    // On an empty string size() - 1 would wrap round, hence the check. For "né", 3 bytes long, the
    // last character starts at byte 1, so one byte is left.
    if (!s.empty()) s.resize(utf8_char_start(s, s.size() - 1));
}

// A one-line field: a click or Tab focuses it, typing and Backspace edit it. The framework's own
// text input does far more; this is what a form page needs to be measured.
View field(Ctx<Msg>& ctx, std::string_view key, const std::string& text, std::string_view placeholder,
           Msg::Kind on_edit) {
    orvel::Widget_Store& s = *ctx.widgets;
    const orvel::Input& in = *ctx.input;
    const orvel::Theme& th = *ctx.theme;
    // The ID is the key's hash, so two fields with the same key would share focus and state.
    orvel::Widget_ID id = orvel::hash_id(key);
    orvel::Widget_State st = orvel::widget_get(s, id, orvel::Widget_Kind::Text_Input);
    orvel::widget_make_focusable(s, id, 0);
    bool hovered = orvel::widget_hovered(s, in, id);
    // Focus is set before it is read below, so text that arrives in the same frame as the click
    // already goes into this field.
    if (hovered && in.pressed(orvel::Mouse_Button::Left)) s.focused_id = id;
    if (hovered) s.wants_cursor = orvel::Cursor_Shape::Text;
    bool focused = s.focused_id == id;
    std::string edited = text;
    if (focused) {
        s.wants_text_input = true;
        // Backspace goes first, then the typed text: "ab" with Backspace and "c" in one frame
        // becomes "ac". One frame removes at most one character.
        if (in.keys_pressed.contains(orvel::Key::Backspace)) pop_char(edited);
        edited += in.text;
        if (edited != text) orvel::send(&ctx, Msg{on_edit, edited});
    }
    orvel::widget_set(s, id, st);

    orvel::View_Text_Input f;
    f.id = id;
    // Shows the edited text, not the stored one, so a keystroke is visible before update has
    // handled its message.
    f.text = orvel::frame_string(edited);
    f.placeholder = orvel::frame_string(placeholder);
    f.color_bg = th.panel;
    f.color_fg = th.foreground;
    f.color_placeholder = th.foreground_muted;
    f.color_border = th.primary;
    f.color_border_idle = th.border;
    f.color_caret = th.primary;
    f.color_selection = th.primary_soft;
    f.radius = th.radius_sm;
    f.padding = {th.space_sm, th.space_sm};
    f.font_size = th.font_size_md;
    f.width = 360;
    f.height = 38;  // a text input measures as the size it is given
    f.focused = focused;
    // The caret stays at the end, counted in bytes, because edits happen there; an anchor equal to
    // it means an empty selection.
    f.cursor_pos = int(edited.size());
    f.selection_anchor = f.cursor_pos;
    return f;
}

View label(std::string_view text, const orvel::Theme& th, float size, orvel::Font font = 0, float max_width = 0,
           orvel::Color color = {}) {
    orvel::View_Text t;
    t.str = orvel::frame_string(text);
    // A default Color has alpha 0 and selects the theme's foreground, so a fully transparent label
    // cannot be asked for.
    t.color = color[3] == 0 ? th.foreground : color;
    t.size = size;
    t.font = font;
    t.max_width = max_width;
    return t;
}

View labelled(Ctx<Msg>& ctx, std::string_view caption, View input) {
    const orvel::Theme& th = *ctx.theme;
    return orvel::col({label(caption, th, th.font_size_sm, 1), input}, {.spacing = th.space_xs});
}

View form_view(const State& st, Ctx<Msg>& ctx) {
    const orvel::Theme& th = *ctx.theme;
    std::vector<View> rows;
    rows.push_back(labelled(ctx, "Full name", field(ctx, "name", st.name, "Ada Lovelace", Msg::Kind::Name)));
    rows.push_back(labelled(ctx, "Email", field(ctx, "email", st.email, "ada@example.org", Msg::Kind::Email)));
    rows.push_back(labelled(ctx, "Computer name", field(ctx, "host", st.host, "analytical-engine", Msg::Kind::Host)));
    rows.push_back(labelled(ctx, "Note", field(ctx, "note", st.note, "Anything else", Msg::Kind::Note)));
    rows.push_back(
        label("The computer name is how this machine appears to others on the network. It may hold "
              "letters, digits and hyphens, and cannot begin with a hyphen.",
              th, th.font_size_sm, 0, 420, th.foreground_muted));
    // These rows have no place in State: they pass an empty text and Kind::None, so whatever is
    // typed is gone at the next view. The index in the key keeps their IDs apart.
    for (int i = 0; i < 6; ++i)
        rows.push_back(labelled(ctx, "Extra line " + std::to_string(i + 1),
                                field(ctx, "extra" + std::to_string(i), "", "Optional", Msg::Kind::None)));
    View form = orvel::col(rows, {.spacing = th.space_md, .padding = th.space_lg});

    std::string status = st.saves == 0 ? "Not saved yet." : "Saved " + std::to_string(st.saves) + " times.";
    View buttons = orvel::row({orvel::button(ctx, "Reset", Msg{Msg::Kind::Reset, {}}, 0, {.bg = th.border}),
                               orvel::button(ctx, "Save", Msg{Msg::Kind::Save, {}}),
                               label(status, th, th.font_size_sm, 0, 0, th.foreground_muted)},
                              {.spacing = th.space_md, .cross_align = orvel::Cross_Align::Center});
    // The scroll area takes the size it is given: stretched across the page, the rest of its height.
    View area = orvel::flex(orvel::scroll(ctx, {0, 0}, form, orvel::hash_id("form"), {.focusable = false}));
    return orvel::col({label("Your account", th, th.font_size_xl, 1), area, buttons},
                      {.spacing = th.space_md, .padding = th.space_lg, .cross_align = orvel::Cross_Align::Stretch});
}

}  // namespace

orvel::App<State, Msg> make_app() {
    orvel::App<State, Msg> app;
    app.title = "Form";
    app.size = {640, 520};
    app.theme = light_theme();
    app.init = [] { return State{}; };
    app.update = [](State s, Msg m) {
        switch (m.kind) {
            case Msg::Kind::Name:
                s.name = m.text;
                break;
            case Msg::Kind::Email:
                s.email = m.text;
                break;
            case Msg::Kind::Host:
                s.host = m.text;
                break;
            case Msg::Kind::Note:
                s.note = m.text;
                break;
            case Msg::Kind::Save:
                // Saving just counts; the text is not written anywhere.
                ++s.saves;
                break;
            case Msg::Kind::Reset:
                // Clears the count along with the fields, so the status goes back to "Not saved
                // yet."
                s = State{};
                break;
            case Msg::Kind::None:
                break;
        }
        return std::pair{std::move(s), orvel::Command<Msg>{}};
    };
    app.view = form_view;
    return app;
}

}  // namespace form_demo
