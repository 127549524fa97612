// Each leaf's batch: the rectangles and colours its drawing appends (glyph quads are the text
// API's and are left out here).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "widget_draw.h"
#include "widget_harness.h"

using namespace orvel;
using orvel_test::Widget_Harness;

namespace {

// One drawn quad read back from its four vertices. Colour components and the radius are the
// batch's own values, so expected quads can be written as plain literals.
struct Quad {
    Rect rect;
    Color color;
    float radius;
    float kind;
};

// The non-glyph quads appended since `from` (a vertex index).
std::vector<Quad> quads(const Batch& b, size_t from = 0) {
    std::vector<Quad> out;
    // Every quad takes four consecutive vertices, so `from` has to be a multiple of four. Writing
    // the bound as i + 3 < size keeps an empty batch from wrapping the unsigned subtraction that
    // size - 3 would need.
    for (size_t i = from; i + 3 < b.vertices.size(); i += 4) {
        const Vertex& a = b.vertices[i];
        const Vertex& c = b.vertices[i + 2];
        // Glyph quads depend on the font, and flat ones may be slanted strokes, which two opposite
        // corners cannot describe as a rectangle.
        if (a.kind == KIND_GLYPH || a.kind == KIND_FLAT) continue;
        // Vertices 0 and 2 are opposite corners, so their difference is the width and height.
        // Colour, radius and kind are read from the first vertex alone.
        out.push_back({{a.pos[0], a.pos[1], c.pos[0] - a.pos[0], c.pos[1] - a.pos[1]},
                       {a.color[0], a.color[1], a.color[2], a.color[3]},
                       a.radius,
                       a.kind});
    }
    return out;
}

void expect_quads(const std::vector<Quad>& got, const std::vector<Quad>& want, const std::string& name) {
    // A failed ASSERT returns from this helper only, so the indexing below stays in range while
    // the calling test goes on to its next case.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (size_t i = 0; i < want.size(); ++i) {
        // The loop compares by index, so drawing order counts: a background expected before its
        // border must also be appended before it.
        SCOPED_TRACE(name + ", quad " + std::to_string(i));
        EXPECT_NEAR(got[i].rect.x, want[i].rect.x, 1e-4);
        EXPECT_NEAR(got[i].rect.y, want[i].rect.y, 1e-4);
        EXPECT_NEAR(got[i].rect.w, want[i].rect.w, 1e-4);
        EXPECT_NEAR(got[i].rect.h, want[i].rect.h, 1e-4);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[i].color[k], want[i].color[k], 1e-5) << "channel " << k;
        EXPECT_FLOAT_EQ(got[i].radius, want[i].radius);
    }
}

const Color white{1, 1, 1, 1}, dark{0.1f, 0.1f, 0.1f, 1}, ring{0.2f, 0.4f, 0.9f, 1}, red{1, 0, 0, 1},
    grey{0.5f, 0.5f, 0.5f, 1};

// Darkens by multiplying the three colour channels and leaves alpha alone: white at 0.85 becomes
// 0.85 grey, still opaque.
Color scaled(Color c, float k) {
    return {c[0] * k, c[1] * k, c[2] * k, c[3]};
}
// Moves each channel the fraction a of its way to 1, alpha excepted: 0.1 with a = 0.15 gives 0.1 +
// 0.9 * 0.15 = 0.235.
Color lighter(Color c, float a) {
    return {c[0] + (1 - c[0]) * a, c[1] + (1 - c[1]) * a, c[2] + (1 - c[2]) * a, c[3]};
}

View_Button a_button(Color bg) {
    View_Button b;
    b.label = "";
    b.color = bg;
    b.color_focus = ring;
    b.radius = 6;
    b.padding = {12, 8};
    return b;
}

}  // namespace

// Draws a single leaf per case and checks its complete list of non-glyph quads, so an extra or
// missing rectangle fails as surely as a wrong colour.
TEST(Widget_Draw, LeavesAndTheirColours) {
    struct Case {
        std::string name;
        View v;
        Vec2 pos, size;
        std::vector<Quad> want;
    };
    // The press tint goes opposite ways: a light background gets darker and a dark one lighter, so
    // the change is visible on both. One button of each sort covers the two branches.
    View_Button pressed_light = a_button(white);
    pressed_light.pressed = true;
    View_Button pressed_dark = a_button(dark);
    pressed_dark.pressed = true;
    View_Button hovered = a_button(white);
    hovered.hover = true;
    View_Button focused = a_button(dark);
    focused.focused = true;

    // The 20-pixel box is centred in the 30-high slot, hence y = (30 - 20) / 2 = 5. Its border is
    // four strips; the side ones are 18 high and start one pixel down, so the corners are not
    // painted twice.
    View_Checkbox off;
    off.box_size = 20;
    off.color_box = white;
    off.color_border = grey;
    off.color_fill = ring;
    // The border colour is copied along with the rest, so the single quad expected for this case
    // shows that being checked drops the border.
    View_Checkbox on = off;
    on.checked = true;
    // Focus puts two quads between box and border: the ring at full size, then the box colour
    // again inset by 2 on each side, 16 wide with its radius down from 5 to 3.
    View_Checkbox off_focused = off;
    off_focused.focused = true;
    off_focused.color_focus = red;

    View_Slider empty_range;
    // With min equal to max, value - min over max - min would be 0 / 0. The case pins the outcome
    // to a finite position, the left end.
    empty_range.min_value = empty_range.max_value = 5;
    empty_range.value = 5;
    // The track is inset by the thumb radius at both ends, 200 - 2 * 8 = 184 wide from x = 8, so
    // the thumb centred on its left end spans 0 to 16. The fill is still appended, with zero
    // width.
    empty_range.thumb_r = 8;
    empty_range.track_h = 4;
    empty_range.color_track = grey;
    empty_range.color_fill = ring;
    empty_range.color_thumb = white;

    View_Progress chip;
    // The chip would run from 0.85 to 1.15 and is cut at 1 without wrapping round: on a 200-wide
    // bar starting at x = 10 it covers x = 180 to 210.
    chip.chip = 0.3f;
    chip.chip_pos = 0.85f;
    chip.height = 6;
    chip.color_bg = grey;
    chip.color_fill = ring;

    View_Image missing;
    missing.path = "/nonexistent/logo.png";
    // A width of 0 takes the slot's 300, while the given height of 40 wins over the slot's 200.
    missing.size = {0, 40};
    missing.radius = 4;

    View_Radio radio;
    // The dot is half the box, 8 of 16, and so starts 4 in from each edge. A radius of half the
    // side turns both squares into discs.
    radio.box_size = 16;
    radio.selected = true;
    radio.color_bg = white;
    radio.color_dot = ring;

    View_Toggle toggle;
    toggle.on = true;
    // The knob's diameter is the track height less the padding on both sides, 20 - 2 * 2 = 16, and
    // when on it starts at 40 - 2 - 16 = 22.
    toggle.track_w = 40;
    toggle.track_h = 20;
    toggle.knob_pad = 2;
    toggle.color_on = ring;
    toggle.color_knob = white;

    const std::vector<Case> cases = {
        {"button", a_button(white), {10, 10}, {100, 30}, {{{10, 10, 100, 30}, white, 6, 0}}},
        {"pressed light button is 15 % darker",
         pressed_light,
         {0, 0},
         {100, 30},
         {{{0, 0, 100, 30}, scaled(white, 0.85f), 6, 0}}},
        {"pressed dark button is 15 % lighter",
         pressed_dark,
         {0, 0},
         {100, 30},
         {{{0, 0, 100, 30}, lighter(dark, 0.15f), 6, 0}}},
        {"hovered button tint 0.08", hovered, {0, 0}, {100, 30}, {{{0, 0, 100, 30}, scaled(white, 0.92f), 6, 0}}},
        {"focused button: a 2-pixel ring around the background",
         focused,
         {10, 10},
         {100, 30},
         {{{10, 10, 100, 30}, dark, 6, 0}, {{10, 10, 100, 30}, ring, 6, 0}, {{12, 12, 96, 26}, dark, 4, 0}}},
        {"check box off: the box and a square 1-pixel border",
         off,
         {0, 0},
         {100, 30},
         {{{0, 5, 20, 20}, white, 5, 0},
          {{0, 5, 20, 1}, grey, 0, 0},
          {{0, 24, 20, 1}, grey, 0, 0},
          {{0, 6, 1, 18}, grey, 0, 0},
          {{19, 6, 1, 18}, grey, 0, 0}}},
        {"check box on: the fill and no border", on, {0, 0}, {100, 30}, {{{0, 5, 20, 20}, ring, 5, 0}}},
        {"check box focused",
         off_focused,
         {0, 0},
         {20, 20},
         {{{0, 0, 20, 20}, white, 5, 0},
          {{0, 0, 20, 20}, red, 5, 0},
          {{2, 2, 16, 16}, white, 3, 0},
          {{0, 0, 20, 1}, grey, 0, 0},
          {{0, 19, 20, 1}, grey, 0, 0},
          {{0, 1, 1, 18}, grey, 0, 0},
          {{19, 1, 1, 18}, grey, 0, 0}}},
        {"slider with an empty range: no fill, the thumb at the left end",
         empty_range,
         {0, 0},
         {200, 20},
         {{{8, 8, 184, 4}, grey, 2, 0},
          {{8, 8, 0, 4}, ring, 0, 0},
          {{0, 2, 16, 16}, ring, 8, 0},
          {{2, 4, 12, 12}, white, 6, 0}}},
        {"progress chip 0.3 at 0.85 draws 0.85 to 1",
         chip,
         {10, 0},
         {200, 6},
         {{{10, 0, 200, 6}, grey, 0, 0}, {{10 + 200 * 0.85f, 0, 200 * 0.15f, 6}, ring, 0, 0}}},
        {"an image that cannot be had is a magenta rectangle of its size",
         missing,
         {5, 5},
         {300, 200},
         {{{5, 5, 300, 40}, {1, 0, 1, 1}, 4, 0}}},
        {"radio: disc and a centred dot",
         radio,
         {0, 0},
         {100, 16},
         {{{0, 0, 16, 16}, white, 8, 0}, {{4, 4, 8, 8}, ring, 4, 0}}},
        {"toggle on: knob at the right",
         toggle,
         {0, 0},
         {40, 20},
         {{{0, 0, 40, 20}, ring, 10, 0}, {{22, 2, 16, 16}, white, 8, 0}}},
    };
    for (const Case& c : cases) {
        // A new harness for each case keeps anything a draw leaves behind from reaching the next
        // one.
        Widget_Harness h;
        batch_frame_reset(h.t);
        draw_leaf(h.r, c.v, c.pos, c.size);
        expect_quads(quads(h.t.batch), c.want, c.name);
    }
}

TEST(Widget_Draw, ScrollBarWidensWhileHoveredOrDragged) {
    struct Case {
        const char* name;
        bool hover, dragging;
        float bw;
        Color thumb;
    };
    // Hovering and dragging share the wider bar of 12 and differ only in the thumb's tint: grey
    // 0.5 becomes 0.56 when hovered and 0.625 when dragged.
    for (Case c : {Case{"idle", false, false, 8, grey},
                   {"hovered", true, false, 12, lighter(grey, 0.12f)},
                   {"dragged", false, true, 12, lighter(grey, 0.25f)}}) {
        Widget_Harness h;
        batch_frame_reset(h.t);
        View_Scroll s;
        s.track_color = white;
        s.thumb_color = grey;
        s.hover_thumb = c.hover;
        s.dragging = c.dragging;
        // A 300-high view over 1000 of content, scrolled to the end.
        draw_scroll_bar(h.r, s, {0, 0}, {200, 300}, 1000, 700, 700);
        // The track is the view's height less 2 pixels at each end, 300 - 4 = 296. The thumb takes
        // the visible share of it, 0.3 * 296 = 88.8, and at the end of the scroll starts at 2 +
        // 296 - 88.8 = 209.2, flush with the track's bottom.
        float L = 296, T = 300.f / 1000.f * L;
        expect_quads(quads(h.t.batch),
                     {{{200 - c.bw - 2, 2, c.bw, L}, white, c.bw / 2, 0},
                      {{200 - c.bw - 2, 2 + L - T, c.bw, T}, c.thumb, c.bw / 2, 0}},
                     c.name);
    }
}

TEST(Widget_Draw, SpinnerDotsFadeBehindThePhase) {
    Widget_Harness h;
    batch_frame_reset(h.t);
    View_Spinner sp;
    sp.size = 30;
    sp.color = {0, 0, 1, 1};
    sp.phase = 0;
    // The slot is empty, so the dots' positions must come from the spinner's own size.
    draw_leaf(h.r, sp, {0, 0}, {0, 0});
    std::vector<Quad> q = quads(h.t.batch);
    ASSERT_EQ(q.size(), 8u);
    // Here d is a dot's radius, 3.6, and the orbit of 11.4 makes the outermost dot touch the edge:
    // its centre is at 26.4, its left side at 22.8 and its right side at 30.
    float d = 0.12f * 30, orbit = 15 - d;
    EXPECT_NEAR(q[0].rect.x, 15 + orbit - d, 1e-4);  // angle 0 points right
    EXPECT_NEAR(q[2].rect.y, 15 + orbit - d, 1e-4);  // a quarter turn on points down
    EXPECT_FLOAT_EQ(q[0].color[3], 1);
    // Alpha falls with the square of the remaining share of the turn: one dot of eight behind the
    // phase leaves 7/8, squared about 0.766.
    EXPECT_NEAR(q[1].color[3], 0.875f * 0.875f, 1e-5);
}

namespace {

size_t glyph_quads(const Batch& b) {
    size_t n = 0;
    for (size_t i = 0; i + 3 < b.vertices.size(); i += 4)
        if (b.vertices[i].kind == KIND_GLYPH) ++n;
    return n;
}

// Accepts text that ends in the three bytes of an ellipsis and has only complete characters before
// it. The ellipsis alone passes too, since an empty head never enters the loop.
bool valid_utf8_prefix_then_ellipsis(std::string_view s) {
    if (s.size() < 3 || s.substr(s.size() - 3) != "\xE2\x80\xA6") return false;
    std::string_view head = s.substr(0, s.size() - 3);
    for (size_t i = 0; i < head.size();) {
        unsigned char c = static_cast<unsigned char>(head[i]);
        // The lead byte gives the character's length. A head ending in a lone 0xC3 asks for two
        // bytes with one left, which is how a split "Ü" is caught.
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        if (i + n > head.size()) return false;
        i += n;
    }
    return true;
}

}  // namespace

TEST(Widget_Draw, ElideToWidth) {
    Widget_Harness h;
    Renderer& r = h.r;
    const float size = 14;
    float ell = measure_text(r, "\xE2\x80\xA6", 0, size).width;
    std::string_view text = "Überprüfung läuft";
    float full = measure_text(r, text, 0, size).width;
    // The widths tried below are built from this measurement, so a font that measures nothing must
    // stop the test here.
    ASSERT_GT(ell, 1);
    EXPECT_EQ(elide_to_width(r, text, 0, full, size), text) << "fits exactly";
    EXPECT_EQ(elide_to_width(r, text, 0, 0, size), text) << "no width: unchanged";
    EXPECT_EQ(elide_to_width(r, "", 0, 5, size), "");
    EXPECT_EQ(elide_to_width(r, text, 0, ell, size), "\xE2\x80\xA6") << "a slot no wider than the ellipsis";
    // These widths run from room for hardly more than the ellipsis to one pixel short of the whole
    // text, so each must cut something.
    for (float w : {ell + 1, full / 3, full - 1}) {
        std::string_view got = elide_to_width(r, text, 0, w, size);
        EXPECT_TRUE(valid_utf8_prefix_then_ellipsis(got)) << w << ": " << got;
        EXPECT_LE(measure_text(r, got, 0, size).width, w + 0.01f) << got;
        // Appending the ellipsis to the uncut text would give exactly size + 3 bytes, so a smaller
        // result proves that something was dropped.
        EXPECT_LT(got.size(), text.size() + 3);
    }
    // The cut never splits "Ü" (two bytes) however tight.
    std::string_view cut = elide_to_width(r, "ÜÜÜÜÜÜ", 0, ell + measure_text(r, "Ü", 0, size).width + 0.5f, size);
    EXPECT_EQ(cut, "Ü\xE2\x80\xA6");
}

TEST(Widget_Draw, TextWithEllipsisAndCheckMark) {
    Widget_Harness h;
    batch_frame_reset(h.t);
    View_Text t;
    t.str = "A long line that does not fit";
    t.size = 14;
    t.overflow = Text_Overflow::Ellipsis;
    t.color = {0, 0, 0, 1};
    draw_leaf(h.r, t, {0, 0}, {60, 20});
    size_t elided = glyph_quads(h.t.batch);
    // Without this reset the second count would include the first drawing's glyphs and the
    // comparison would prove nothing.
    batch_frame_reset(h.t);
    t.overflow = Text_Overflow::Visible;
    draw_leaf(h.r, t, {0, 0}, {60, 20});
    EXPECT_LT(elided, glyph_quads(h.t.batch));
    // More than one glyph means some of the text survives beside the ellipsis.
    EXPECT_GT(elided, 1u);

    View_Checkbox on;
    on.checked = true;
    on.box_size = 20;
    on.font_size = 14;
    batch_frame_reset(h.t);
    draw_leaf(h.r, on, {0, 0}, {20, 20});
    EXPECT_EQ(glyph_quads(h.t.batch), 1u) << "the check mark";
}

// A wrapped text aligns each of its lines on its own: centred, every line's glyphs move by half
// of what that line leaves free in the slot.
TEST(Widget_Draw, WrappedLinesAlignEachOnItsOwn) {
    Widget_Harness h;
    View_Text t;
    t.str = "one two three four five six seven";
    t.size = 14;
    t.max_width = 90;
    t.color = {0, 0, 0, 1};
    // Wrapped here with the same width and size the leaf is given, so that the lines measured
    // below are the lines drawn.
    const std::vector<std::string_view> lines = wrap_text(h.r, t.str, 0, t.max_width, t.size);
    ASSERT_GE(lines.size(), 3u);
    // The left edge of each line's first glyph, by line (glyphs of one line share a baseline band).
    const float lh = measure_text(h.r, "", 0, t.size).height;
    // Redraws the same text with another alignment and returns the smallest glyph x of each line.
    // It changes t and clears the batch, so only the returned copy outlives a call.
    auto left_edges = [&](Cross_Align align) {
        t.align = align;
        batch_frame_reset(h.t);
        // The slot is 200 wide although lines wrap at 90, which leaves each line plenty of free
        // space to be shifted by.
        draw_leaf(h.r, t, {10, 0}, {200, lh * float(lines.size())});
        std::vector<float> left(lines.size(), 1e9f);
        for (size_t i = 0; i + 3 < h.t.batch.vertices.size(); i += 4) {
            const Vertex& v = h.t.batch.vertices[i];
            if (v.kind != KIND_GLYPH) continue;
            const size_t line = std::min(lines.size() - 1, size_t(std::max(0.0f, v.pos[1]) / lh));
            left[line] = std::min(left[line], v.pos[0]);
        }
        return left;
    };
    const std::vector<float> start = left_edges(Cross_Align::Start), centre = left_edges(Cross_Align::Center),
                             end = left_edges(Cross_Align::End);
    // Glyphs sit on whole pixels: within half of one.
    for (size_t l = 0; l < lines.size(); ++l) {
        const float free = 200 - measure_text(h.r, lines[l], 0, t.size).width;
        EXPECT_NEAR(centre[l] - start[l], free / 2, 0.5) << "line " << l;
        EXPECT_NEAR(end[l] - start[l], free, 0.5) << "line " << l;
    }
}

TEST(Widget_Draw, SquiggleMarks) {
    Widget_Harness h;
    struct Case {
        const char* name;
        std::string_view text;
        float size;
        bool drawn;
    };
    for (Case c : {Case{"wide enough", "mmmm", 14, true}, {"narrower than 2 pixels", "i", 2, false}}) {
        SCOPED_TRACE(c.name);
        batch_frame_reset(h.t);
        float w = measure_text(h.r, c.text, 0, c.size).width;
        // Checks the case's premise first: if the font put the text on the other side of the
        // 2-pixel limit, the result below would mean something else.
        ASSERT_EQ(w >= 2, c.drawn) << w;
        Text_Mark m{0, int(c.text.size()), Mark_Style::Squiggle, {1, 0, 0, 1}};
        draw_input_marks(h.r, std::span<const Text_Mark>(&m, 1), 0, int(c.text.size()), c.text, 10, 0, 16, 12, c.size,
                         0, {});
        const auto& v = h.t.batch.vertices;
        EXPECT_EQ(!v.empty(), c.drawn);
        if (c.drawn) {
            // A zigzag 1.2 wide between baseline + 1 and + 4, from the mark's start to its end.
            EXPECT_EQ(v[0].kind, KIND_FLAT);
            // The stroke has thickness, so two neighbouring vertices lie on either side of its
            // centre line, and their mean gives the point the line passes through.
            EXPECT_NEAR((v[0].pos[1] + v[1].pos[1]) / 2, 12 + 1, 1e-4);
            EXPECT_NEAR((v[2].pos[1] + v[3].pos[1]) / 2, 12 + 4, 0.7);
            EXPECT_NEAR((v[v.size() - 2].pos[0] + v.back().pos[0]) / 2, 10 + w, 0.7);
        }
    }
}

TEST(Widget_Draw, TextInputPlaceholderCaretAndWrappedLines) {
    Widget_Harness h;
    View_Text_Input f;
    f.placeholder = "Computer name";
    f.font_size = 14;
    f.padding = {10, 8};
    f.color_placeholder = {0.5f, 0.5f, 0.5f, 1};
    f.color_caret = {1, 0, 0, 1};
    batch_frame_reset(h.t);
    draw_leaf(h.r, f, {0, 0}, {200, 38});
    EXPECT_GT(glyph_quads(h.t.batch), 5u) << "the placeholder while empty and unfocused";

    // Focus alone hides the placeholder; the text is still empty.
    f.focused = true;
    batch_frame_reset(h.t);
    draw_leaf(h.r, f, {0, 0}, {200, 38});
    EXPECT_EQ(glyph_quads(h.t.batch), 0u) << "focused: nothing but the caret";
    std::vector<Quad> q = quads(h.t.batch);
    // The caret is the last non-glyph quad appended, so back() finds it whatever backgrounds or
    // rings come before. Its x of 10 is the left padding.
    ASSERT_FALSE(q.empty());
    EXPECT_FLOAT_EQ(q.back().rect.w, 1.5f);
    EXPECT_FLOAT_EQ(q.back().rect.x, 10);

    // Multi-line: "abc def" wrapped after "abc " with the caret at byte 4, the end of the first
    // visual line, which the second starts at: the caret is drawn on the second line.
    View_Text_Input m = f;
    m.multiline = true;
    m.text = "abc def";
    // Cursor and anchor are equal, so nothing is selected.
    m.cursor_pos = m.selection_anchor = 4;
    // Each entry holds a start and an end byte, and byte 4 is both the end of the first line and
    // the start of the second.
    Visual_Line lines[] = {{0, 4, false}, {4, 7, false}};
    m.visual_lines = lines;
    batch_frame_reset(h.t);
    draw_leaf(h.r, m, {0, 0}, {200, 80});
    q = quads(h.t.batch);
    ASSERT_FALSE(q.empty());
    float lh = measure_text(h.r, "", 0, 14).height;
    EXPECT_FLOAT_EQ(q.back().rect.w, 1.5f);
    EXPECT_FLOAT_EQ(q.back().rect.x, 10) << "at the start of the second line";
    // One line height below the top padding of 8 is the top of the second line.
    EXPECT_FLOAT_EQ(q.back().rect.y, 8 + lh);
    // Looking at the last quad alone would miss a second caret at the end of the first line, so
    // the quads of caret width are counted too.
    size_t carets = 0;
    for (const Quad& x : q)
        if (x.rect.w == 1.5f) ++carets;
    EXPECT_EQ(carets, 1u);
}
