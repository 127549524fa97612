// How each leaf view and widget record looks: shapes, text, buttons, check boxes, radios,
// toggles, sliders, progress bars, the drop-down field, links, images, the spinner, rich text,
// the scroll bar and the text input.
#pragma once

#include <span>
#include <string_view>

#include "orvel.h"
#include "view.h"

namespace orvel {

struct Renderer;

// Draws a leaf record into (pos, size); containers are the render pass's.
void draw_leaf(Renderer& r, const View& v, Vec2 pos, Vec2 size);

// The scroll bar of a scroll area at (pos, size) whose content is `content_h` high.
void draw_scroll_bar(Renderer& r, const View_Scroll& s, Vec2 pos, Vec2 size, float content_h, float offset, float max);

// The widget shape in the focus colour, then again 2 pixels inside in the fill colour.
void draw_focus_ring(Renderer& r, Vec2 pos, Vec2 size, float radius, Color focus, Color fill);

// The text shortened to `width` with "…" (frame memory); unchanged when it fits.
std::string_view elide_to_width(Renderer& r, std::string_view text, Font font, float width, float size);

// Styled runs of [start, end) from x on the baseline; returns x after them.
float draw_input_text(Renderer& r, std::string_view text, int start, int end, Font font, float x, float baseline,
                      Color color, float size, std::span<const Text_Style> styles);

void draw_input_marks(Renderer& r, std::span<const Text_Mark> marks, int line_start, int line_end,
                      std::string_view text, float x_origin, float line_top, float line_height, float ascent,
                      float size, Font font, std::span<const Text_Style> styles);

}  // namespace orvel
