// The text API on the text engine back end: each text laid out as one paragraph in its font's
// stack, drawn from the glyph cache, measured and given caret positions from the same layout.
#include <algorithm>
#include <cmath>

#include "draw.h"
#include "image.h"
#include "quor/layout.h"
#include "quor/utf8.h"
#include "renderer.h"
#include "text_quor.h"

namespace orvel {

namespace {

float target_scale(const Renderer& r) {
    float s = r.cur ? r.cur->scale : 1.0f;
    return s > 0 ? s : 1.0f;
}

bool valid_font(const Text_Quor& q, Font font) {
    return font >= 0 && static_cast<size_t>(font) < q.fonts.size();
}

void draw_glyph(Renderer& r, Text_Quor& q, const Quor_Glyph& g, float gx, float pen_y, float px, float s, Color color) {
    uint8_t phase = static_cast<uint8_t>((gx - std::floor(gx)) * 4);
    if (phase > 3) phase = 0;
    std::optional<raster::Atlas_Slot> found = text_quor_get_slot(q, g.font, g.glyph_id, px, phase);
    if (!found || found->px_size[0] == 0 || found->px_size[1] == 0) return;
    const raster::Atlas_Slot& slot = *found;
    // Offsets are y-up in the font; the pen's y grows downwards.
    const float x0 = std::floor(gx + slot.bearing[0]), y0 = std::floor(pen_y - g.y_offset + slot.bearing[1]);
    const float x1 = x0 + slot.px_size[0], y1 = y0 + slot.px_size[1];
    const float* uv = slot.uv_rect;
    if (slot.is_color) {
        if (!text_quor_ensure_color_atlas(q, r, slot.page_index)) return;
        Image_Entry* e = image_cache_get(r, text_quor_color_key(slot.page_index));
        if (!e) return;
        batch_push_image(r, e->dset, {x0 / s, y0 / s}, {(x1 - x0) / s, (y1 - y0) / s}, {uv[0], uv[1]}, {uv[2], uv[3]},
                         {1, 1, 1, 1}, 0);
    } else if (slot.page_index == 0) {
        batch_push_glyph(r, x0 / s, y0 / s, x1 / s, y1 / s, uv[0], uv[1], uv[2], uv[3], color);
    } else if (Quor_Alpha_Page* page = text_quor_ensure_alpha_page(q, r, slot.page_index)) {
        batch_push_glyph_paged(r, page->dset, x0 / s, y0 / s, x1 / s, y1 / s, uv[0], uv[1], uv[2], uv[3], color);
    }
}

}  // namespace

void draw_text_quor(Renderer& r, Text_Quor& q, std::string_view text, Font font, float x, float y, Color color,
                    float size) {
    if (!r.cur || !valid_font(q, font)) return;
    const float s = target_scale(r);
    const float px = text_quor_pixel_size(*q.fonts[static_cast<size_t>(font)], size, s);
    // Glyphs are cached by quarter pixels in 32 bits: a size past a million pixels (or NaN) draws nothing.
    if (!(px > 0) || !(px <= 1000000.0f)) return;
    const Quor_Layout* laid = text_quor_layout(q, text, font, px);
    if (!laid || !laid->usable) return;
    // One baseline for every line: callers split lines themselves.
    float pen_x = x * s, pen_y = y * s;
    for (const Quor_Glyph& g : laid->glyphs) {
        if (!g.invisible) draw_glyph(r, q, g, pen_x + g.x_offset, pen_y, px, s, color);
        pen_x += g.advance;
        pen_y -= g.y_advance;
    }
}

Text_Size measure_text_quor(Renderer& r, Text_Quor& q, std::string_view text, Font font, float size) {
    if (!valid_font(q, font)) return {};
    const float s = target_scale(r);
    const quor::Font& f = *q.fonts[static_cast<size_t>(font)];
    const float px = text_quor_pixel_size(f, size, s);
    if (!(px > 0) || !std::isfinite(px)) return {};
    const Quor_Layout* laid = text_quor_layout(q, text, font, px);
    if (!laid || !laid->usable) return {};
    const float width = laid->width;
    const float height = f.ascent - f.descent;
    const float line_height = height > 0 ? size * (height + f.line_gap) / height : size;
    return {width / s, line_height};
}

float text_ascent_quor(Text_Quor& q, Font font, float size) {
    if (!valid_font(q, font)) return 0;
    const quor::Font& f = *q.fonts[static_cast<size_t>(font)];
    const float height = f.ascent - f.descent;
    if (f.units_per_em == 0 || !(height > 0)) return 0;
    return size * f.ascent / height;
}

std::vector<float> text_line_advances_quor(Renderer& r, Text_Quor& q, std::string_view text, Font font, float size) {
    const size_t n = text.size();
    std::vector<float> c(n + 1, 0.0f);
    if (n == 0 || !valid_font(q, font)) return c;
    const float s = target_scale(r);
    const float px = text_quor_pixel_size(*q.fonts[static_cast<size_t>(font)], size, s);
    if (!(px > 0) || !std::isfinite(px)) return c;
    const Quor_Layout* laid = text_quor_layout(q, text, font, px);
    if (!laid || !laid->usable) return c;
    std::vector<float> per_byte(n + 1, 0.0f);
    std::vector<bool> starts(n + 1, false);
    for (const Quor_Glyph& g : laid->glyphs) {
        if (g.cluster > n) continue;
        per_byte[g.cluster] += g.advance;
        starts[g.cluster] = true;
    }
    // Entry i: everything before byte i. Bytes inside a character take the caret of its start (a
    // stray continuation byte is a character of its own and has a glyph there).
    float sum = 0;
    for (size_t i = 0; i <= n; i++) {
        const bool inside = i < n && !starts[i] && utf8_char_start(text, i) != i;
        c[i] = inside ? c[i - 1] : sum / s;
        sum += per_byte[i];
    }
    return c;
}

}  // namespace orvel
