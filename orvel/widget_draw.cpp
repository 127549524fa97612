// Leaf drawing. Every record is drawn from its own fields only; interaction state (hover,
// pressed, focused) was worked out by its builder.
//
//   helpers ......... borders, focus rings, fonts, elision
//   shapes and text
//   controls ........ button, check box, radio, toggle, slider, progress, drop-down field, link
//   image, spinner, rich text, scroll bar
//   text input ...... styled runs, marks, the field
#include "widget_draw.h"

#include <algorithm>
#include <cmath>

#include "frame.h"
#include "quor/utf8.h"
#include "renderer.h"
#include "widget.h"

namespace orvel {

// ---- helpers ------------------------------------------------------------------------------------

namespace {

// A single character of three bytes, which elide_to_width counts when it sizes its buffer.
constexpr std::string_view ellipsis = "\xE2\x80\xA6";

// A 1-pixel square border inside (x, y, w, h).
void draw_border(Renderer& r, float x, float y, float w, float h, Color c) {
    // The sides leave out the top and bottom rows, so a translucent colour is not blended twice at
    // the corners. With h = 20 they run from y + 1 over 18 pixels.
    draw_rect(r, {x, y}, {w, 1}, c, 0);
    draw_rect(r, {x, y + h - 1}, {w, 1}, c, 0);
    draw_rect(r, {x, y + 1}, {1, h - 2}, c, 0);
    draw_rect(r, {x + w - 1, y + 1}, {1, h - 2}, c, 0);
}

Color shaded(Color c, bool pressed, bool hover) {
    // Pressed is tested first, since a pressed widget is normally hovered as well.
    if (pressed) return color_tint(c, 0.12f);
    if (hover) return color_tint(c, 0.06f);
    return c;
}

// The face for a weight and slant; an explicit font wins.
Font face(const Renderer& r, Font explicit_font, Text_Weight weight, bool italic, Font regular) {
    // An explicit font is used as it is: weight and slant are then ignored.
    if (explicit_font != 0) return explicit_font;
    if (weight == Text_Weight::Bold) return italic ? r.text.bold_italic_font : r.text.bold_font;
    if (italic) return r.text.italic_font;
    return regular;
}

float line_height(Renderer& r, Font font, float size) {
    // Measuring an empty string gives a height that does not depend on the text, so rows line up
    // whatever they hold.
    return measure_text(r, "", font, size).height;
}

// The byte offset of `part` inside `whole`, or -1 when it is a copy elsewhere.
long offset_in(std::string_view whole, std::string_view part) {
    // Compares addresses, not contents. The end of `whole` is accepted too, as an empty last line
    // may point there.
    if (part.data() < whole.data() || part.data() > whole.data() + whole.size()) return -1;
    return long(part.data() - whole.data());
}

// Four rows 8, 6, 4 and 2 pixels wide, each one pixel further in, form a triangle pointing down.
// Callers rely on its box of 8 by 4 when they place it.
void chevron(Renderer& r, float x0, float y0, Color c) {
    for (int i = 0; i < 4; ++i) draw_rect(r, {x0 + float(i), y0 + float(i)}, {8 - 2 * float(i), 1}, c, 0);
}

void label_beside(Renderer& r, std::string_view label, float x, Vec2 pos, Vec2 size, float font_size, Color c) {
    if (label.empty()) return;
    float lh = line_height(r, 0, font_size);
    // draw_text takes a baseline, so the ascent is added to the centred top. In a row 24 high with
    // a line height of 16 the top is 4 pixels down.
    draw_text(r, label, 0, x, pos[1] + (size[1] - lh) / 2 + text_ascent(r, 0, font_size), c, font_size);
}

}  // namespace

// Paints the whole area and then refills its inside, so it covers anything drawn there before.
// Call it before the content, with the same fill as the widget's background. The inner radius is 2
// smaller to keep the ring evenly thick around the corners.
void draw_focus_ring(Renderer& r, Vec2 pos, Vec2 size, float radius, Color focus, Color fill) {
    draw_rect(r, pos, size, focus, radius);
    draw_rect(r, {pos[0] + 2, pos[1] + 2}, {size[0] - 4, size[1] - 4}, fill, std::max(0.0f, radius - 2));
}

// Returns `text` itself when it fits or the width is not positive. A shortened result lives in a
// buffer from frame_array, so byte offsets into it match `text` only up to the cut.
std::string_view elide_to_width(Renderer& r, std::string_view text, Font font, float width, float size) {
    if (width <= 0 || text.empty() || measure_text(r, text, font, size).width <= width) return text;
    float ew = measure_text(r, ellipsis, font, size).width;
    // With no room for anything more the ellipsis is returned even if it is too wide itself, so a
    // caller that must not overflow still needs a clip.
    if (width <= ew) return ellipsis;
    std::vector<float> carets = text_line_advances(r, text, font, size);
    size_t cut = 0;
    // Finds the last caret position that leaves room for the ellipsis: with a width of 100 and an
    // ellipsis of 12, the last one at or below 88. The index serves as a byte offset into the
    // text.
    for (size_t i = 0; i < carets.size() && i <= text.size(); ++i)
        if (carets[i] <= width - ew) cut = i;
    // Moves the cut back to the start of a character, so that no multi-byte sequence is split.
    cut = utf8_char_start(text, cut);
    std::span<char> out = frame_array<char>(cut + ellipsis.size());
    std::copy(text.begin(), text.begin() + long(cut), out.begin());
    std::copy(ellipsis.begin(), ellipsis.end(), out.begin() + long(cut));
    return {out.data(), out.size()};
}

// ---- shapes and text ----------------------------------------------------------------------------

namespace {

Vec2 or_parent(Vec2 own, Vec2 parent) {
    // Zero means unset, and each axis is decided alone: a size of {0, 20} in a slot of {300, 50}
    // becomes {300, 20}.
    return {own[0] != 0 ? own[0] : parent[0], own[1] != 0 ? own[1] : parent[1]};
}

// Highlights the part of [lo, hi) inside a line that starts at byte `ls` of the text.
void line_selection(Renderer& r, const View_Text& t, std::string_view line, long ls, int lo, int hi, float x, float y,
                    float lh) {
    // A negative offset means the line is not a piece of the original text, so selection bytes
    // cannot be placed in it.
    if (ls < 0) return;
    // For a selection of 3 to 12 and a line of 5 bytes starting at 10, the range is 10 to 12: the
    // line's first two bytes.
    long a = std::max<long>(lo, ls), b = std::min<long>(hi, ls + long(line.size()));
    if (b <= a) return;
    float x0 = measure_text(r, line.substr(0, size_t(a - ls)), t.font, t.size).width;
    float w = measure_text(r, line.substr(size_t(a - ls), size_t(b - a)), t.font, t.size).width;
    draw_rect(r, {x + x0, y}, {w, lh}, t.color_selection, 0);
}

void draw_text_view(Renderer& r, const View_Text& t, Vec2 pos, Vec2 size) {
    // The selection may have been dragged backwards, so its ends are put in order first.
    int lo = std::min(t.sel_start, t.sel_end), hi = std::max(t.sel_start, t.sel_end);
    bool sel = t.selectable && lo != hi;
    float lh = line_height(r, t.font, t.size), ascent = text_ascent(r, t.font, t.size);
    bool breaks = t.str.find_first_of("\r\n") != std::string_view::npos;
    // Text with a wrap width or line breaks is drawn line by line here; the overflow setting has
    // no effect on this path.
    if (t.max_width > 0 || breaks) {
        std::vector<std::string_view> lines =
            t.max_width > 0 ? wrap_text(r, t.str, t.font, t.max_width, t.size) : split_lines(t.str);
        float y = pos[1];
        // Each line is aligned on its own, in the slot (or the wrap width when the slot is unknown).
        const float room = size[0] > 0 ? size[0] : t.max_width;
        for (std::string_view line : lines) {
            // `shown` may point into `storage`, which therefore has to live until the line is
            // drawn.
            std::string storage;
            std::string_view shown = t.max_width > 0 ? line : expand_tabs(line, storage);
            float x = pos[0];
            if (t.align == Cross_Align::Center || t.align == Cross_Align::End) {
                const float free = room - measure_text(r, shown, t.font, t.size).width;
                // A line wider than the room stays at the left edge instead of being moved out to
                // the left.
                if (free > 0) x += t.align == Cross_Align::Center ? free / 2 : free;
            }
            if (sel) line_selection(r, t, line, offset_in(t.str, line), lo, hi, x, y, lh);
            draw_text(r, shown, t.font, x, y + ascent, t.color, t.size);
            y += lh;
        }
        return;
    }
    std::string storage;
    std::string_view shown = expand_tabs(t.str, storage);
    // Elision works on the text with tabs expanded, since that is what gets measured and drawn.
    if (t.overflow == Text_Overflow::Ellipsis && size[0] > 0) shown = elide_to_width(r, shown, t.font, size[0], t.size);
    float tw = measure_text(r, shown, t.font, t.size).width;
    float dx = 0;
    if ((t.align == Cross_Align::Center || t.align == Cross_Align::End) && size[0] > 0 && tw < size[0])
        dx = t.align == Cross_Align::Center ? (size[0] - tw) / 2 : size[0] - tw;
    if (sel) {
        // Both ends are limited to what is shown, which can be shorter than the text after
        // elision: a selection of 5 to 40 over 20 shown bytes covers 5 to 20.
        size_t a = std::min(size_t(std::max(lo, 0)), shown.size()), b = std::min(size_t(std::max(hi, 0)), shown.size());
        float x0 = measure_text(r, shown.substr(0, a), t.font, t.size).width;
        float x1 = measure_text(r, shown.substr(0, b), t.font, t.size).width;
        draw_rect(r, {pos[0] + dx + x0, pos[1]}, {x1 - x0, lh}, t.color_selection, 0);
    }
    // A slot width of 0 means unknown here; clipping to it would hide the text altogether.
    bool clip = t.overflow == Text_Overflow::Clip && size[0] > 0;
    if (clip) push_clip(r, {pos[0], pos[1], size[0], size[1]});
    draw_text(r, shown, t.font, pos[0] + dx, pos[1] + ascent, t.color, t.size);
    if (clip) pop_clip(r);
}

// ---- controls -----------------------------------------------------------------------------------

void draw_button(Renderer& r, const View_Button& b, Vec2 pos, Vec2 size) {
    // `bg` keeps the tinted colour because the focus ring needs it again to refill the inside.
    Color bg = b.pressed ? color_tint(b.color, 0.15f) : b.hover ? color_tint(b.color, 0.08f) : b.color;
    draw_rect(r, pos, size, bg, b.radius);
    if (b.focused) draw_focus_ring(r, pos, size, b.radius, b.color_focus, bg);
    std::string_view label = b.label;
    float room = size[0] - 2 * b.padding[0];
    // Without positive room between the paddings the label is left whole and the clip below cuts
    // it.
    if (b.overflow == Text_Overflow::Ellipsis && room > 0) label = elide_to_width(r, label, 0, room, b.font_size);
    Text_Size m = measure_text(r, label, 0, b.font_size);
    // Every alignment other than Start and End is centred.
    float x = b.text_align == Cross_Align::Start ? pos[0] + b.padding[0]
              : b.text_align == Cross_Align::End ? pos[0] + size[0] - m.width - b.padding[0]
                                                 : pos[0] + (size[0] - m.width) / 2;
    float y = pos[1] + (size[1] - m.height) / 2 + text_ascent(r, 0, b.font_size);
    // Clips to the whole button rather than the padded area, so a label that is slightly too long
    // may run into the padding.
    push_clip(r, {pos[0], pos[1], size[0], size[1]});
    draw_text(r, label, 0, x, y, b.fg, b.font_size);
    pop_clip(r);
}

void draw_checkbox(Renderer& r, const View_Checkbox& c, Vec2 pos, Vec2 size) {
    // The box is centred vertically in the slot, while the slot's width only matters to the
    // layout.
    float B = c.box_size, x = pos[0], y = pos[1] + (size[1] - B) / 2;
    Color f = shaded(c.checked ? c.color_fill : c.color_box, c.pressed, c.hover);
    draw_rect(r, {x, y}, {B, B}, f, B / 4);
    // The ring repaints the box, so it comes before the mark and is given the same shaded fill.
    if (c.focused) draw_focus_ring(r, {x, y}, {B, B}, B / 4, c.color_focus, f);
    if (c.checked) {
        constexpr std::string_view mark = "\xE2\x9C\x93";
        Text_Size m = measure_text(r, mark, 0, c.font_size);
        // The mark is centred by its measured size, and the ascent turns its top into the baseline
        // draw_text expects.
        draw_text(r, mark, 0, x + (B - m.width) / 2, y + (B - m.height) / 2 + text_ascent(r, 0, c.font_size),
                  c.color_check, c.font_size);
    } else {
        draw_border(r, x, y, B, B, c.color_border);
    }
    label_beside(r, c.label, pos[0] + B + c.gap, pos, size, c.font_size, c.color_fg);
}

void draw_radio(Renderer& r, const View_Radio& c, Vec2 pos, Vec2 size) {
    float B = c.box_size, x = pos[0], y = pos[1] + (size[1] - B) / 2;
    Color f = shaded(c.color_bg, c.pressed, c.hover);
    draw_rect(r, {x, y}, {B, B}, f, B / 2);
    if (c.focused) draw_focus_ring(r, {x, y}, {B, B}, B / 2, c.color_focus, f);
    // A box of 16 gets a dot 8 wide, 4 pixels in from each side; its radius of 4 makes it a full
    // circle.
    if (c.selected) draw_rect(r, {x + B / 4, y + B / 4}, {B / 2, B / 2}, c.color_dot, B / 4);
    label_beside(r, c.label, pos[0] + B + c.gap, pos, size, c.font_size, c.color_fg);
}

void draw_toggle(Renderer& r, const View_Toggle& t, Vec2 pos, Vec2 size) {
    float top = pos[1] + (size[1] - t.track_h) / 2;
    Color f = shaded(t.on ? t.color_on : t.color_off, t.pressed, t.hover);
    draw_rect(r, {pos[0], top}, {t.track_w, t.track_h}, f, t.track_h / 2);
    if (t.focused) draw_focus_ring(r, {pos[0], top}, {t.track_w, t.track_h}, t.track_h / 2, t.color_focus, f);
    // The knob fills the track's height less the padding on both sides and never goes below one
    // pixel. A track 36 by 20 with padding 2 has a knob of 16, at 2 when off and at 36 - 2 - 16 =
    // 18 when on.
    float d = std::max(1.0f, t.track_h - 2 * t.knob_pad);
    float kx = t.on ? pos[0] + t.track_w - t.knob_pad - d : pos[0] + t.knob_pad;
    draw_rect(r, {kx, top + t.knob_pad}, {d, d}, t.color_knob, d / 2);
    label_beside(r, t.label, pos[0] + t.track_w + t.gap, pos, size, t.font_size, t.color_fg);
}

void disc(Renderer& r, Vec2 c, float radius, Color color) {
    // A square whose corner radius is half its side comes out as a circle.
    draw_rect(r, {c[0] - radius, c[1] - radius}, {2 * radius, 2 * radius}, color, radius);
}

void draw_slider(Renderer& r, const View_Slider& s, Vec2 pos, Vec2 size) {
    float rr = s.thumb_r, h = s.track_h;
    // The track is inset by the thumb's radius at both ends, so the thumb stays within the slot at
    // either extreme. With a width of 200 and a radius of 8 it is 184 long, and a value halfway
    // puts the thumb's centre at 8 + 92 = 100.
    Vec2 track{pos[0] + rr, pos[1] + (size[1] - h) / 2};
    float w = std::max(1.0f, size[0] - 2 * rr);
    draw_rect(r, track, {w, h}, s.color_track, h / 2);
    float range = s.max_value - s.min_value;
    // An empty or reversed range would divide by zero or flip the slider, so the thumb then rests
    // at the start. Values outside the range stop at the ends.
    float t = range > 0 ? std::clamp((s.value - s.min_value) / range, 0.0f, 1.0f) : 0;
    draw_rect(r, track, {w * t, h}, s.color_fill, h / 2);
    Vec2 c{track[0] + w * t, track[1] + h / 2};
    // Three discs are stacked from large to small, so the focus colour and the fill colour stay
    // visible as rims around the thumb.
    if (s.focused) disc(r, c, rr + 3, s.color_focus);
    disc(r, c, rr, s.color_fill);
    disc(r, c, std::max(1.0f, rr - 2), s.color_thumb);
}

void draw_progress(Renderer& r, const View_Progress& p, Vec2 pos, Vec2 size) {
    // A width of 0 takes the slot's width; the height always comes from the record.
    float w = p.width != 0 ? p.width : size[0], h = p.height;
    draw_rect(r, pos, {w, h}, p.color_bg, p.radius);
    // A positive chip draws a moving piece instead of the value. Position and length are fractions
    // of the width and are cut at both ends: a chip of 0.3 at -0.1 shows from 0 to 0.2, and one
    // wholly outside shows nothing.
    if (p.chip > 0) {
        float s = std::max(0.0f, p.chip_pos), e = std::min(1.0f, p.chip_pos + p.chip);
        if (e > s) draw_rect(r, {pos[0] + w * s, pos[1]}, {w * (e - s), h}, p.color_fill, p.radius);
    } else {
        draw_rect(r, pos, {w * std::clamp(p.value, 0.0f, 1.0f), h}, p.color_fill, p.radius);
    }
}

void draw_select(Renderer& r, const View_Select& s, Vec2 pos, Vec2 size) {
    Color bg = s.hover ? color_tint(s.color_bg, 0.08f) : s.color_bg;
    draw_rect(r, pos, size, bg, s.radius);
    // The ring replaces the border, and an open list counts as focus.
    if (s.open || s.focused)
        draw_focus_ring(r, pos, size, s.radius, s.color_focus, bg);
    else
        draw_border(r, pos[0], pos[1], size[0], size[1], s.color_border);
    bool empty = s.value.empty();
    float lh = line_height(r, 0, s.font_size);
    float y = pos[1] + s.padding[1] + (size[1] - 2 * s.padding[1] - lh) / 2 + text_ascent(r, 0, s.font_size);
    // The 14 pixels kept free on the right hold the 8-pixel chevron and a gap of 6 before it.
    push_clip(r, {pos[0] + s.padding[0], pos[1] + s.padding[1], std::max(0.0f, size[0] - 2 * s.padding[0] - 14),
                  size[1] - 2 * s.padding[1]});
    draw_text(r, empty ? s.placeholder : s.value, 0, pos[0] + s.padding[0], y, empty ? s.color_placeholder : s.color_fg,
              s.font_size);
    pop_clip(r);
    chevron(r, pos[0] + size[0] - s.padding[0] - 8, pos[1] + (size[1] - 4) / 2, s.color_caret);
}

void draw_link(Renderer& r, const View_Link& l, Vec2 pos) {
    Color c = l.hover || l.focused ? l.color_hover : l.color;
    float ascent = text_ascent(r, 0, l.font_size);
    Text_Size m = measure_text(r, l.label, 0, l.font_size);
    draw_text(r, l.label, 0, pos[0], pos[1] + ascent, c, l.font_size);
    // The frame lies 2 pixels outside the text on each side, so focus does not move the label.
    if (l.focused) draw_border(r, pos[0] - 2, pos[1] - 2, m.width + 4, m.height + 4, l.color_focus);
    if (l.underline) {
        // The underline sits 2 pixels below the baseline but stays within the line's last pixel:
        // with an ascent of 12 and a height of 14 it is drawn at 13, not 14.
        float u = std::min(pos[1] + ascent + 2, pos[1] + m.height - 1);
        draw_rect(r, {pos[0], u}, {m.width, 1}, c, 0);
    }
}

// ---- image, spinner, rich text ------------------------------------------------------------------

void draw_image(Renderer& r, const View_Image& im, Vec2 pos, Vec2 parent) {
    Vec2 s = or_parent(im.size, parent);
    Image_Entry* e = image_cache_get(r, im.path);
    // With no cache entry a solid magenta rectangle fills the slot, so a missing picture is
    // noticeable and its place is still visible.
    if (!e) {
        draw_rect(r, pos, s, {1, 0, 1, 1}, im.radius);
        return;
    }
    Vec2 p = pos;
    float radius = im.radius;
    // The border is a filled rectangle under the image, which is then inset by the border's width.
    // Where the image is transparent the border colour shows through.
    if (im.border > 0 && im.border_color[3] > 0) {
        draw_rect(r, pos, s, im.border_color, im.radius);
        p = {pos[0] + im.border, pos[1] + im.border};
        s = {std::max(0.0f, s[0] - 2 * im.border), std::max(0.0f, s[1] - 2 * im.border)};
        radius = std::max(0.0f, radius - im.border);
    }
    float iw = float(e->width), ih = float(e->height), w = s[0], h = s[1];
    // The fits below divide by these sizes. A border already drawn stays.
    if (iw <= 0 || ih <= 0 || w <= 0 || h <= 0) return;
    Vec2 dp = p, ds = s, uv0{0, 0}, uv1{1, 1};
    switch (im.fit) {
        case Image_Fit::Fill:
            break;
        case Image_Fit::Contain: {
            // The smaller ratio makes the whole image fit: 200 by 100 in a square of 100 gives k =
            // 0.5, so 100 by 50, placed 25 pixels down.
            float k = std::min(w / iw, h / ih);
            ds = {iw * k, ih * k};
            dp = {p[0] + (w - ds[0]) / 2, p[1] + (h - ds[1]) / 2};
            break;
        }
        case Image_Fit::Cover:
            // Cover keeps the full destination and crops the texture coordinates instead. An image
            // of 200 by 100 in a square of 100 is too wide, so c = (1 - 1 / 2) / 2 = 0.25 and the
            // middle half, 0.25 to 0.75, is used.
            if (iw / ih > w / h) {
                float c = (1 - (w / h) / (iw / ih)) / 2;
                uv0[0] = c;
                uv1[0] = 1 - c;
            } else {
                float c = (1 - (iw / ih) / (w / h)) / 2;
                uv0[1] = c;
                uv1[1] = 1 - c;
            }
            break;
        case Image_Fit::None:
            // The image keeps its own size, centred. When it is larger than the slot the offsets
            // are negative and the clip below trims it evenly.
            ds = {iw, ih};
            dp = {p[0] + (w - iw) / 2, p[1] + (h - ih) / 2};
            break;
        default:
            return;
    }
    push_clip(r, {p[0], p[1], w, h});
    batch_push_image(r, e->dset, dp, ds, uv0, uv1, im.tint, radius);
    pop_clip(r);
}

void draw_spinner(Renderer& r, const View_Spinner& s, Vec2 pos) {
    // `d` is a dot's radius; the orbit is shortened by it so that the dots just touch the edge of
    // the square.
    float S = s.size, d = 0.12f * S, orbit = S / 2 - d;
    Vec2 c{pos[0] + S / 2, pos[1] + S / 2};
    for (int i = 0; i < 8; ++i) {
        float angle = float(i) / 8 * 2 * float(M_PI);
        float f = float(i) * 0.125f - s.phase;
        // Taking away the floor wraps the difference into 0 to 1 even when it is negative. At
        // phase 0 dot 0 is fully opaque and dot 4 has a = 0.5, squared to 0.25. As the phase grows
        // the brightest dot moves on clockwise, and a phase raised by a whole turn looks the same.
        float a = 1 - (f - std::floor(f));
        Color col{s.color[0], s.color[1], s.color[2], a * a * s.color[3]};
        draw_rect(r, {c[0] + orbit * std::cos(angle) - d, c[1] + orbit * std::sin(angle) - d}, {2 * d, 2 * d}, col, d);
    }
}

void draw_rich_text(Renderer& r, const View_Rich_Text& t, Vec2 pos, Vec2 size) {
    float def_size = t.size > 0 ? t.size : 14;
    int lo = std::min(t.sel_start, t.sel_end), hi = std::max(t.sel_start, t.sel_end);
    bool sel = t.selectable && lo != hi;
    // Byte offsets of selections count over all spans' strings in order.
    std::vector<int> span_base(t.spans.size(), 0);
    // Spans of 5 and 3 bytes get the bases 0 and 5, so byte 1 of the second span is byte 6 of the
    // selection's count.
    for (size_t i = 1; i < t.spans.size(); ++i) span_base[i] = span_base[i - 1] + int(t.spans[i - 1].str.size());
    std::vector<Link_Rect> links;
    float y = pos[1];
    for (const Rich_Line& line : t.lines) {
        for (const Rich_Segment& seg : line.segments) {
            // A segment that names no existing span is skipped, not drawn with borrowed
            // properties.
            if (seg.span_idx < 0 || size_t(seg.span_idx) >= t.spans.size()) continue;
            const Text_Span& sp = t.spans[size_t(seg.span_idx)];
            Font font = face(r, sp.font, sp.weight, sp.italic, t.font);
            // The size falls back from the span to the whole text and then to 14.
            float fs = sp.size > 0 ? sp.size : def_size;
            // A fully transparent span colour means unset and takes the base colour.
            Color c = sp.color[3] != 0 ? sp.color : t.base;
            float x = pos[0] + seg.x_offset;
            // The end is clamped from `bs` upwards, so a reversed range becomes empty and the
            // substr length cannot wrap around.
            int bs = std::clamp(seg.byte_start, 0, int(sp.str.size())),
                be = std::clamp(seg.byte_end, bs, int(sp.str.size()));
            std::string_view bytes = sp.str.substr(size_t(bs), size_t(be - bs));
            // Background, selection and text are drawn in this order, so the selection stays
            // visible on a coloured span and the glyphs stay on top.
            if (sp.bg[3] > 0) draw_rect(r, {x - 3, y - 1}, {seg.width + 6, line.height + 2}, sp.bg, 3);
            if (sel) {
                // Segment offsets count within their span and are moved to the common count before
                // comparing. With a base of 5, segment bytes 2 to 6 become 7 to 11; a selection of
                // 9 to 20 leaves 9 to 11, measured from the segment's third byte.
                int g0 = span_base[size_t(seg.span_idx)] + bs, g1 = span_base[size_t(seg.span_idx)] + be;
                int a = std::max(lo, g0), b = std::min(hi, g1);
                if (b > a) {
                    float x0 = measure_text(r, bytes.substr(0, size_t(a - g0)), font, fs).width;
                    float w = measure_text(r, bytes.substr(size_t(a - g0), size_t(b - a)), font, fs).width;
                    draw_rect(r, {x + x0, y}, {w, line.height}, t.color_selection, 0);
                }
            }
            draw_text(r, bytes, font, x, y + line.ascent, c, fs);
            if (sp.underline) draw_rect(r, {x, y + line.ascent + 2}, {seg.width, 1}, c, 0);
            // The strike runs at 62 percent of the ascent below the line's top, so it follows the
            // line's font size.
            if (sp.strike) draw_rect(r, {x, y + line.ascent - 0.38f * line.ascent}, {seg.width, 1}, c, 0);
            // Each segment adds its own rectangle, so a link wrapped over two lines is listed
            // twice. The target is copied because the store keeps the list after this frame's
            // records are gone.
            if (!sp.link.empty()) links.push_back({{x, y, seg.width, line.height}, std::string(sp.link)});
        }
        y += line.height;
    }
    Widget_Store* st = r.cur ? r.cur->widgets : nullptr;
    if (st && t.id != 0) {
        // Stamped even when there are no links, so that rectangles of an earlier text do not stay
        // behind.
        link_rects_stamp(*st, t.id, links);
        // The rectangle is recorded only for selectable text; other rich text keeps just its link
        // rectangles.
        if (t.selectable) widget_record_rect(r, t.id, {pos[0], pos[1], size[0], size[1]});
    }
}

// ---- text input ---------------------------------------------------------------------------------

struct Field {
    Renderer& r;
    const View_Text_Input& f;
    // Measures bytes a to b with the field's own font and styles, so selection and caret agree
    // with the drawn runs. Negative offsets are raised to 0 first, as the cast to unsigned would
    // make them huge.
    float width(int a, int b) const {
        return styled_width(r, f.text, uint32_t(std::max(a, 0)), uint32_t(std::max(b, 0)), f.font, f.font_size,
                            f.styles);
    }
};

// Draws from back to front: background and ring or border, then under a clip the selection, marks,
// text and caret, and after the clip the clear sign, chevron and scroll bar. The caret and
// selection show only while the field is focused.
void draw_text_input(Renderer& r, const View_Text_Input& f, Vec2 pos, Vec2 size) {
    draw_rect(r, pos, size, f.color_bg, f.radius);
    if (f.focused) {
        // A thin ring in the focus colour, as every other focusable widget shows it.
        draw_focus_ring(r, pos, size, f.radius, f.color_border, f.color_bg);
    } else {
        // An invalid field, or one whose idle colour is fully transparent, shows the main border
        // colour even without focus.
        Color border = f.invalid || f.color_border_idle[3] == 0 ? f.color_border : f.color_border_idle;
        draw_border(r, pos[0], pos[1], size[0], size[1], border);
    }
    Rect in{pos[0] + f.padding[0], pos[1] + f.padding[1], size[0] - 2 * f.padding[0], size[1] - 2 * f.padding[1]};
    // A field with no room inside its padding ends here, before the clip is pushed, so push and
    // pop stay paired.
    if (in.w <= 0 || in.h <= 0) return;
    // Each sign at the right takes one strip off the text area. With a font size of 14 and a
    // padding of 8 a strip is 18, so both signs together take 36.
    float strip = f.font_size + f.padding[0] / 2;
    if (f.show_clear) in.w = std::max(0.0f, in.w - strip);
    if (f.chevron) in.w = std::max(0.0f, in.w - strip);
    push_clip(r, in);

    const Field fw{r, f};
    const int len = int(f.text.size());
    // Focus alone counts as text, which hides the placeholder of an empty single-line field as
    // soon as it is focused. The multi-line branch below keeps its placeholder under focus.
    bool show_text = !f.text.empty() || f.focused;
    bool show_placeholder = !show_text && !f.placeholder.empty();
    float lh = line_height(r, f.font, f.font_size), ascent = text_ascent(r, f.font, f.font_size);
    bool sel = f.focused && f.selection_anchor != f.cursor_pos && len > 0;
    // The cursor and anchor may lie beyond a text that has become shorter, so both ends are held
    // within it before they are used for measuring.
    int lo = std::clamp(std::min(f.selection_anchor, f.cursor_pos), 0, len);
    int hi = std::clamp(std::max(f.selection_anchor, f.cursor_pos), 0, len);

    // Shared by both layouts. Without styles a single draw call is enough; otherwise the range is
    // split into runs.
    auto draw_run = [&](int a, int b, float x, float baseline) {
        if (f.styles.empty())
            draw_text(r, f.text.substr(size_t(a), size_t(b - a)), f.font, x, baseline, f.color_fg, f.font_size);
        else
            draw_input_text(r, f.text, a, b, f.font, x, baseline, f.color_fg, f.font_size, f.styles);
    };

    if (!f.multiline) {
        float y = in.y + (in.h - lh) / 2;
        // The text, its selection, marks and caret all move with the sideways shift.
        const float x = in.x - f.scroll_x;
        if (sel) {
            // Both edges are measured from the start of the text, so they fall where the glyphs of
            // the one long run do.
            float x0 = fw.width(0, lo), x1 = fw.width(0, hi);
            draw_rect(r, {x + x0, y}, {x1 - x0, lh}, f.color_selection, 0);
        }
        // Marks come before the text, so a highlight lies behind the glyphs.
        draw_input_marks(r, f.marks, 0, len, f.text, x, y, lh, ascent, f.font_size, f.font, f.styles);
        if (show_placeholder)
            draw_text(r, f.placeholder, f.font, in.x, y + ascent, f.color_placeholder, f.font_size);
        else if (show_text)
            draw_run(0, len, x, y + ascent);
        if (f.focused) {
            // A cursor at 0 or out of range puts the caret at the start of the text.
            float cx = f.cursor_pos <= 0 || f.cursor_pos > len ? 0 : fw.width(0, f.cursor_pos);
            draw_rect(r, {x + cx, y}, {text_caret_width, lh}, f.color_caret, 0);
        }
    } else if (f.text.empty()) {
        // An alpha of 0 switches the placeholder off.
        if (f.color_placeholder[3] != 0)
            draw_text(r, f.placeholder, f.font, in.x, in.y + ascent, f.color_placeholder, f.font_size);
        if (f.focused) draw_rect(r, {in.x, in.y}, {text_caret_width, lh}, f.color_caret, 0);
    } else {
        const auto& lines = f.visual_lines;
        // The per-line arrays are used only when complete. Tops need one entry more than there are
        // lines, because a line's height is taken from the top of the next.
        bool tops = f.line_tops.size() >= lines.size() + 1 && f.line_ascents.size() >= lines.size();
        for (size_t l = 0; l < lines.size(); ++l) {
            // Line ranges are limited to the text and kept from running backwards, since they
            // serve as substr bounds below.
            int start = int(std::clamp<int64_t>(lines[l].start, 0, len));
            int end = int(std::clamp<int64_t>(lines[l].end, start, len));
            float top = tops ? f.line_tops[l] : float(l) * (lh + f.line_spacing);
            // The spacing is part of the step between tops but not of the line: tops of 0 and 22
            // with a spacing of 4 give a height of 18.
            float height = tops ? f.line_tops[l + 1] - top - f.line_spacing : lh;
            float la = tops ? f.line_ascents[l] : ascent;
            float y = in.y - f.scroll_y + top;
            bool newline_end = end > start && f.text[size_t(end - 1)] == '\n';
            if (sel && start < hi && end >= lo) {
                float x0 = fw.width(start, std::max(lo, start)), x1 = fw.width(start, std::min(hi, end));
                // A selection that goes on past a newline gets a short extra piece, 5.6 pixels at
                // a font size of 14, so that a selected blank line is visible too.
                if (hi > end && newline_end) x1 += 0.4f * f.font_size;
                if (x1 - x0 > 0) draw_rect(r, {in.x + x0, y}, {x1 - x0, height}, f.color_selection, 0);
            }
            draw_input_marks(r, f.marks, start, end, f.text, in.x, y, height, la, f.font_size, f.font, f.styles);
            draw_run(start, end, in.x, y + la);
            // With wrapped lines of 0 to 10 and 10 to 20, a cursor at 10 matches both; the first
            // passes it on and the second draws it at its left edge.
            if (f.focused && start <= f.cursor_pos && f.cursor_pos <= end) {
                // At a wrapped line's end the caret belongs to the next line, which starts there.
                bool next_owns =
                    f.cursor_pos == end && !newline_end && l + 1 < lines.size() && lines[l + 1].start == int64_t(end);
                if (!next_owns)
                    draw_rect(r, {in.x + fw.width(start, f.cursor_pos), y}, {text_caret_width, height}, f.color_caret,
                              0);
            }
        }
    }
    // The signs and the scroll bar lie outside the text area, so the clip has to end first.
    pop_clip(r);

    if (f.show_clear) {
        constexpr std::string_view times = "\xC3\x97";
        float tw = measure_text(r, times, f.font, f.font_size).width;
        // The sign is centred in the strip next to the text; if there is a chevron too, it has the
        // outer strip.
        float x = in.x + in.w + (strip - tw) / 2;
        draw_text(r, times, f.font, x, in.y + (in.h - lh) / 2 + ascent,
                  f.clear_hovered ? f.color_fg : f.color_placeholder, f.font_size);
    }
    if (f.chevron) chevron(r, pos[0] + size[0] - f.padding[0] - 8, pos[1] + (size[1] - 4) / 2, f.color_placeholder);
    if (f.content_h > size[1]) {
        float L = size[1] - 2;
        // The thumb is as long as the visible share of the content, at least 16 pixels but never
        // longer than the track. With a height of 102 and content of 408 the track is 100 and the
        // thumb 25.
        float T = std::min(L, std::max(16.0f, size[1] / f.content_h * L));
        Color c = f.sb_dragging ? color_tint(f.color_thumb, 0.25f)
                  : f.sb_hover  ? color_tint(f.color_thumb, 0.12f)
                                : f.color_thumb;
        // The thumb travels over the track's free part: for that field, scrolled by 153 of 306, it
        // starts 37.5 pixels down. The test above keeps the divisor positive.
        draw_rect(r, {pos[0] + size[0] - 7, pos[1] + 1 + (L - T) * f.scroll_y / (f.content_h - size[1])}, {4, T}, c, 2);
    }
}

}  // namespace

// Draws bytes start to end as a sequence of runs of one style each and returns the x after the
// last. The range is cut to the text; an empty one draws nothing and returns `x` unchanged.
float draw_input_text(Renderer& r, std::string_view text, int start, int end, Font font, float x, float baseline,
                      Color color, float size, std::span<const Text_Style> styles) {
    end = std::min(end, int(text.size()));
    int pos = std::max(start, 0);
    while (pos < end) {
        const Text_Style* st = nullptr;
        // Where styles overlap, the first in the list that covers the position wins.
        for (const Text_Style& s : styles)
            if (int(s.start) <= pos && pos < int(s.end)) {
                st = &s;
                break;
            }
        // The run lasts until the nearest style boundary after `pos`. A style on 3 to 6 in ten
        // bytes gives runs of 0 to 3, 3 to 6 and 6 to 10. Only boundaries beyond `pos` count, so
        // each turn moves forward and the loop ends.
        int run_end = end;
        for (const Text_Style& s : styles) {
            if (int(s.start) > pos) run_end = std::min(run_end, int(s.start));
            if (int(s.end) > pos) run_end = std::min(run_end, int(s.end));
        }
        Font rf = st ? face(r, st->font, st->weight, st->italic, font) : font;
        // A size of 0 falls back to the field's, but a style's colour is taken as it is, even when
        // transparent.
        float rs = st && st->size > 0 ? st->size : size;
        Color rc = st ? st->color : color;
        std::string_view run = text.substr(size_t(pos), size_t(run_end - pos));
        draw_text(r, run, rf, x, baseline, rc, rs);
        x += measure_text(r, run, rf, rs).width;
        pos = run_end;
    }
    return x;
}

// Draws the part of each mark that falls on one line; a mark over several lines is completed by
// the calls for the others. Marks are drawn in list order, so later ones cover earlier ones.
void draw_input_marks(Renderer& r, std::span<const Text_Mark> marks, int line_start, int line_end,
                      std::string_view text, float x_origin, float line_top, float line_height, float ascent,
                      float size, Font font, std::span<const Text_Style> styles) {
    int len = int(text.size());
    for (const Text_Mark& m : marks) {
        int a = std::clamp(std::max(m.start, line_start), 0, len), b = std::clamp(std::min(m.end, line_end), 0, len);
        if (b <= a) continue;
        uint32_t ls = uint32_t(std::max(line_start, 0));
        // Both ends are measured from the line's start with the same styles as the text, so marks
        // stay aligned under runs of mixed sizes.
        float xs = x_origin + styled_width(r, text, ls, uint32_t(a), font, size, styles);
        float xe = x_origin + styled_width(r, text, ls, uint32_t(b), font, size, styles);
        float base = line_top + ascent;
        switch (m.style) {
            case Mark_Style::Underline:
                draw_rect(r, {xs, base + 1.5f}, {xe - xs, 1.5f}, m.color, 0);
                break;
            case Mark_Style::Highlight:
                draw_rect(r, {xs, line_top}, {xe - xs, line_height}, m.color, 0);
                break;
            case Mark_Style::Squiggle: {
                // Under 2 pixels a zigzag is only a smudge.
                if (xe - xs < 2) break;
                std::vector<Stroke_Point> pts;
                bool low = false;
                float x = xs;
                // Points are 4 pixels apart and alternate between 1 and 4 pixels below the
                // baseline; the last is put exactly at the end. A width of 10 gives points at 0,
                // 4, 8 and 10 with depths 1, 4, 1 and 4.
                while (x < xe) {
                    pts.push_back({{x, base + (low ? 4.0f : 1.0f)}, 1});
                    low = !low;
                    x += 4;
                }
                pts.push_back({{xe, base + (low ? 4.0f : 1.0f)}, 1});
                draw_stroke(r, pts, 1.2f, m.color);
                break;
            }
        }
    }
}

// Draws track and thumb along the right edge. `content_h` and `max` are divisors, so this must
// only be called when there is something to scroll.
void draw_scroll_bar(Renderer& r, const View_Scroll& s, Vec2 pos, Vec2 size, float content_h, float offset, float max) {
    float bw = s.hover_thumb || s.dragging ? 12 : 8;
    // The bar keeps 2 pixels from the right edge, so when hovered or dragged it grows to the left.
    float x = pos[0] + size[0] - bw - 2, ty = pos[1] + 2, L = size[1] - 4;
    draw_rect(r, {x, ty}, {bw, L}, s.track_color, bw / 2);
    // With a height of 104 the track is 100. Content of 416 gives a thumb of 25, while content of
    // 2080 would give 5 and is raised to 16 to stay easy to grab.
    float T = std::min(L, std::max(16.0f, size[1] / content_h * L));
    Color c = s.dragging      ? color_tint(s.thumb_color, 0.25f)
              : s.hover_thumb ? color_tint(s.thumb_color, 0.12f)
                              : s.thumb_color;
    // Only the track's length less the thumb is travelled, so at `offset` equal to `max` the thumb
    // ends exactly with the track.
    draw_rect(r, {x, ty + (L - T) * offset / max}, {bw, T}, c, bw / 2);
}

// Picks the drawing function at compile time for each alternative of the view's variant. An
// alternative without a branch draws nothing and raises no error, so a new leaf type needs its
// branch here.
void draw_leaf(Renderer& r, const View& v, Vec2 pos, Vec2 size) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, View_Rect>) {
                draw_rect(r, pos, or_parent(x.size, size), x.color, x.radius);
            } else if constexpr (std::is_same_v<T, View_Gradient_Rect>) {
                Vec2 s = or_parent(x.size, size);
                // The radius is limited to half the shorter side, after a size of 0 has been
                // replaced by the slot's.
                draw_gradient_rect(r, pos, s, x.c_tl, x.c_tr, x.c_br, x.c_bl, std::min({x.radius, s[0] / 2, s[1] / 2}));
            } else if constexpr (std::is_same_v<T, View_Text>) {
                draw_text_view(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Button>) {
                draw_button(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Text_Input>) {
                draw_text_input(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Checkbox>) {
                draw_checkbox(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Radio>) {
                draw_radio(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Toggle>) {
                draw_toggle(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Slider>) {
                draw_slider(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Progress>) {
                draw_progress(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Select>) {
                draw_select(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Link>) {
                draw_link(r, x, pos);
            } else if constexpr (std::is_same_v<T, View_Image>) {
                draw_image(r, x, pos, size);
            } else if constexpr (std::is_same_v<T, View_Spinner>) {
                draw_spinner(r, x, pos);
            } else if constexpr (std::is_same_v<T, View_Rich_Text>) {
                draw_rich_text(r, x, pos, size);
            }
        },
        v.v);
}

}  // namespace orvel
