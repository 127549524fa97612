// The drop-down select over plain text options: a field showing the value and, while open, a
// list of option buttons drawn as an overlay exactly where it was stamped for hit testing.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.h"
#include "view.h"

namespace orvel {

// The child drawn above the rest of the window, placed by the overlay pass.
View overlay(Rect anchor, const View& child, Overlay_Placement placement = Overlay_Placement::Below, Vec2 offset = {},
             float opacity = 1);

// Where the open list goes, for hit testing and drawing alike.
struct Select_Geometry {
    Rect list;         // the panel, border included
    float row_h = 0;   // one option button
    bool fits = true;  // false: the list is cut and scrolls
};
// `field` is the field's last rectangle; `window` the target's size, or none without a renderer.
Select_Geometry select_geometry(const Frame_Ctx& ctx, Rect field, size_t n_options, const Vec2* window);

// The list's scroll area: its own id derived from the select's.
Widget_ID select_scroll_id(Widget_ID select_id);

// The select without its messages: `chosen` is the option clicked this frame, or -1.
View select_build(Frame_Ctx& ctx, std::string_view key, std::string_view value,
                  std::span<const std::string_view> options, int* chosen);

template <class Msg>
View _select_impl(Ctx<Msg>& ctx, std::string_view key, std::string_view value,
                  std::span<const std::string_view> options, std::span<Msg> messages) {
    int chosen = -1;
    View v = select_build(ctx, key, value, options, &chosen);
    if (chosen >= 0 && size_t(chosen) < messages.size()) send(&ctx, std::move(messages[size_t(chosen)]));
    return v;
}

// `on_change` (an option's text → the application's message) runs for every option, every frame.
template <class Msg, class F>
View select_simple(Ctx<Msg>& ctx, std::string_view key, std::string_view value,
                   std::span<const std::string_view> options, F&& on_change) {
    std::vector<Msg> messages;
    messages.reserve(options.size());
    for (std::string_view o : options) messages.push_back(on_change(std::string(o)));
    return _select_impl(ctx, key, value, options, std::span<Msg>(messages));
}

}  // namespace orvel
