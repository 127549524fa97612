// Measuring and the render pass as one table: each case lays a small tree out in a window with
// no GPU and reads back where its widgets were recorded (zones record their rectangle) and what
// the pass queued and drew.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "widget_harness.h"

using namespace orvel;
using orvel_test::Msg;
using orvel_test::Widget_Harness;

namespace {

Widget_ID id_of(const std::string& name) {
    return hash_id(name);
}

// A marker: a zone of a fixed natural size whose recorded rectangle the case checks.
View box(const std::string& name, float w, float h) {
    // The name is both the zone's id and the key a Want is looked up by, so it must be unique
    // within one case.
    return zone(id_of(name), View_Rect{{w, h}, {1, 1, 1, 1}, 0});
}
// A marker that takes whatever size its parent gives it.
View fill(const std::string& name) {
    // With a natural size of 0 by 0, a side that the parent neither flexes nor stretches stays 0.
    // That is why "b" in the main-alignment case is 250 wide and 0 high.
    return zone(id_of(name), View_Rect{{0, 0}, {1, 1, 1, 1}, 0});
}

// The root view always gets the whole window; a stack's own size counts where it is measured.
View in_window(const View& v) {
    return col({v});
}

// An expected rectangle in window coordinates as x, y, width, height. The name is hashed with
// id_of to find the widget's state after the frame.
struct Want {
    std::string name;
    Rect rect;
};

// One row of the table in EdgeCases. The build function runs inside the harness's frame, so it can
// allocate nodes with frame_new and frame_array. The rectangles in want are compared first, then
// check runs if it is set. An empty want leaves the whole case to check.
struct Layout_Case {
    std::string name;
    std::function<View(Ctx<Msg>&)> build;
    std::vector<Want> want;
    std::function<void(Widget_Harness&)> check = {};  // more to check after the frame
    // Passed to the harness constructor. Expected rectangles stay in logical units at any scale.
    float scale = 1;
};

// Uses EXPECT rather than ASSERT, so one wrong coordinate still lets the other three be reported,
// each tagged with the widget's name.
void expect_rect(Rect got, Rect want, const std::string& what) {
    EXPECT_FLOAT_EQ(got.x, want.x) << what;
    EXPECT_FLOAT_EQ(got.y, want.y) << what;
    EXPECT_FLOAT_EQ(got.w, want.w) << what;
    EXPECT_FLOAT_EQ(got.h, want.h) << what;
}

}  // namespace

TEST(Measure, NaturalSizes) {
    Widget_Harness h;
    Renderer& r = h.r;
    // The line height is measured rather than written as a number, so the expected button height
    // follows whatever font the harness loads.
    float lh14 = measure_text(r, "", 0, 14).height;
    View_Wrap_Row wr;
    std::vector<View> five(5, View(View_Rect{{30, 20}, {}, 0}));
    wr.children = five;
    wr.width = 100;
    wr.spacing = 10;
    wr.line_spacing = 6;
    View_Wrap_Row wide = wr;
    // The middle child, 150 wide, cannot fit in the row's 100. It takes a line alone and pushes
    // the third child onto another, giving line heights of 20, 25 and 20.
    std::vector<View> with_wide = {View_Rect{{30, 20}, {}, 0}, View_Rect{{150, 25}, {}, 0}, View_Rect{{30, 20}, {}, 0}};
    wide.children = with_wide;
    View_Button empty_button;
    empty_button.padding = {12, 8};
    empty_button.font_size = 14;
    // A width of 0 measures as 160 whatever the value's length. The height is twice the vertical
    // padding plus the font size, 2 * 6 + 14 = 26, not the measured line height that the button
    // uses.
    View_Select select;
    select.value = "a rather long value that does not matter";
    select.padding = {8, 6};
    select.font_size = 14;
    View_Deferred deferred;
    deferred.min = {-5, 300};
    View_Overlay overlay;
    View child = View_Rect{{70, 70}, {}, 0};
    // The overlay holds a pointer, so child has to stay alive until the loop below has measured
    // the case.
    overlay.child = &child;
    struct Case {
        const char* name;
        View v;
        Vec2 want;
    };
    // Expected sizes are written as sums where that shows the rule. The first row keeps its set
    // width of 200 and is 50 + 2 * 4 = 58 high. The column is 10 + 4 + 24 + 4 + 10 = 52 high, with
    // the spacer adding nothing to its width of 10. In the wrap row two children need 70 and a
    // third would need 110, so five break as 2, 2, 1.
    const std::vector<Case> cases = {
        {"row of fixed width",
         row({View_Rect{{10, 30}, {}, 0}, View_Rect{{10, 50}, {}, 0}}, {.padding = 4, .width = 200}),
         {200, 58}},
        {"a spacer counts on the main axis only",
         col({View_Rect{{10, 10}, {}, 0}, View_Spacer{24}, View_Rect{{10, 10}, {}, 0}}, {.spacing = 4}),
         {10, 52}},
        {"wrap row: 30+10+30 fits in 100, a third breaks", wr, {100, 3 * 20 + 2 * 6}},
        {"wrap row: a child wider than the row is a line of its own", wide, {100, 20 + 25 + 20 + 2 * 6}},
        {"wrap row without a width: one line",
         [&] {
             // Without a width nothing breaks: five children and four gaps make 190, and padding
             // of 2 on each side makes 194 by 24.
             View_Wrap_Row w = wr;
             w.width = 0;
             w.padding = 2;
             return View(w);
         }(),
         {5 * 30 + 4 * 10 + 4, 24}},
        {"button with an empty label", empty_button, {24, 16 + lh14}},
        {"select of width 0", select, {160, 12 + 14}},
        {"deferred: its min, negative or not", deferred, {-5, 300}},
        {"overlays take no room", overlay, {0, 0}},
        {"dialogs, splits and toasts take no room in a stack",
         col({View_Dialog{}, View_Split{}, View_Toast{}, View_Rect{{10, 10}, {}, 0}}),
         {10, 10}},
        {"a fixed stack is not measured inside",
         col({View_Rect{{500, 500}, {}, 0}}, {.width = 20, .height = 30}),
         {20, 30}},
        {"flex measures as its child", flex(View_Rect{{7, 9}, {}, 0}, 3), {7, 9}},
    };
    for (const Case& c : cases) {
        Vec2 got = view_size(r, c.v);
        EXPECT_FLOAT_EQ(got[0], c.want[0]) << c.name;
        EXPECT_FLOAT_EQ(got[1], c.want[1]) << c.name;
    }
    // Height for width: stretched column children get the inner width.
    View wrap_in_col = col({View(wr)}, {.padding = 10, .cross_align = Cross_Align::Stretch});
    // The width of 120 less 10 of padding on each side leaves 100, so the row breaks 2, 2, 1
    // again: 72 high, plus 20 of padding, is 92.
    EXPECT_FLOAT_EQ(view_height_for_width(r, wrap_in_col, 120), 20 + 3 * 20 + 2 * 6);
}

// The expected numbers assume the harness's window of 800 by 600. Each case runs a single frame,
// so nothing here depends on a second pass to settle.
TEST(Layout, EdgeCases) {
    const std::vector<Layout_Case> cases = {
        {"flex 1, 1, 1 in 300",
         [](Ctx<Msg>&) {
             return in_window(col({flex(fill("a")), flex(fill("b")), flex(fill("c"))},
                                  {.width = 800, .height = 300, .cross_align = Cross_Align::Stretch}));
         },
         {{"a", {0, 0, 800, 100}}, {"b", {0, 100, 800, 100}}, {"c", {0, 200, 800, 100}}}},
        {"flex 1, 1, 1 in 300, the first at least 150",
         [](Ctx<Msg>&) {
             // An equal share would be 100, below the first child's minimum. It is held at 150 and
             // the other two split the remaining 150 into 75 each.
             return in_window(col({flex(fill("a"), 1, 150), flex(fill("b")), flex(fill("c"))},
                                  {.width = 800, .height = 300, .cross_align = Cross_Align::Stretch}));
         },
         {{"a", {0, 0, 800, 150}}, {"b", {0, 150, 800, 75}}, {"c", {0, 225, 800, 75}}}},
        {"with a flex child the main alignment is ignored",
         [](Ctx<Msg>&) {
             // The flex child takes the 250 left beside "a", so End has no free space to put in
             // front.
             return in_window(row({box("a", 50, 10), flex(fill("b"))}, {.width = 300, .main_align = Main_Align::End}));
         },
         {{"a", {0, 0, 50, 10}}, {"b", {50, 0, 250, 0}}}},
        {"End with 100 free",
         [](Ctx<Msg>&) {
             return in_window(
                 row({box("a", 100, 10), box("b", 100, 10)}, {.width = 300, .main_align = Main_Align::End}));
         },
         {{"a", {100, 0, 100, 10}}, {"b", {200, 0, 100, 10}}}},
        {"Space_Between with three children",
         [](Ctx<Msg>&) {
             // The children use 200 of 300. The free 100 is split over two gaps of 50, so "b"
             // starts at 50 + 50 = 100 and "c" at 150 + 50 = 200.
             return in_window(row({box("a", 50, 10), box("b", 50, 10), box("c", 100, 10)},
                                  {.width = 300, .main_align = Main_Align::Space_Between}));
         },
         {{"a", {0, 0, 50, 10}}, {"b", {100, 0, 50, 10}}, {"c", {200, 0, 100, 10}}}},
        {"Space_Around with two children",
         [](Ctx<Msg>&) {
             // The free 100 gives each child 50, half on either side: 25 before "a", 50 between
             // the two and 25 after "b".
             return in_window(
                 row({box("a", 100, 10), box("b", 100, 10)}, {.width = 300, .main_align = Main_Align::Space_Around}));
         },
         {{"a", {25, 0, 100, 10}}, {"b", {175, 0, 100, 10}}}},
        {"Space_Between with one child centres it",
         [](Ctx<Msg>&) {
             // With no gap to fill, the free 200 is halved around the child instead of being left
             // at the end.
             return in_window(row({box("a", 100, 10)}, {.width = 300, .main_align = Main_Align::Space_Between}));
         },
         {{"a", {100, 0, 100, 10}}}},
        {"cross alignment may go negative",
         [](Ctx<Msg>&) {
             // The inner height is 20 - 2 * 5 = 10. Centring 40 in it gives (10 - 40) / 2 = -15,
             // and the padding of 5 brings y to -10. The overflow is shared by both sides rather
             // than clamped to the top.
             return in_window(row({box("a", 10, 40)},
                                  {.padding = 5, .width = 100, .height = 20, .cross_align = Cross_Align::Center}));
         },
         {{"a", {5, -10, 10, 40}}}},
        {"a clip lays its child out at its own size and cuts the rest",
         [](Ctx<Msg>&) {
             View_Clip c;
             c.size = {50, 50};
             c.child = frame_new(fill("a"));
             return col({View_Spacer{20}, View(c)});
         },
         {{"a", {0, 20, 50, 50}}},
         [](Widget_Harness& h) {
             // The rectangle is drawn in a range whose scissor is the clip.
             bool seen = false;
             // Searches all ranges instead of indexing one, so the check does not depend on how
             // many ranges the pass opened before the clip.
             for (const Batch_Range& br : h.t.batch.ranges)
                 if (br.clip[0] == 0 && br.clip[1] == 20 && br.clip[2] == 50 && br.clip[3] == 50) seen = true;
             EXPECT_TRUE(seen);
             EXPECT_TRUE(h.state(id_of("a")).clipped);
         }},
        {"scroll offset clamped to the content",
         [](Ctx<Msg>&) {
             // The furthest offset is 1000 - 300 = 700, so 800 becomes 700 and the content starts
             // at -700. The content is laid out 190 wide, 10 less than the scroll's 200, not at
             // its natural 100.
             View_Scroll s;
             s.id = id_of("s");
             s.size = {200, 300};
             s.offset_y = 800;
             s.content = frame_new(box("c", 100, 1000));
             return View(s);
         },
         {{"s", {0, 0, 200, 300}}, {"c", {0, -700, 190, 1000}}}},
        {"scroll offset snapped to device pixels at scale 1.5",
         [](Ctx<Msg>&) {
             // At scale 1.5 the offset is 15.75 device pixels. It snaps down to 15, which is 10
             // logical units, and the snapped value is also what the state keeps in scroll_y.
             View_Scroll s;
             s.id = id_of("s");
             s.size = {200, 300};
             s.offset_y = 10.5f;
             s.content = frame_new(box("c", 100, 1000));
             return View(s);
         },
         {{"c", {0, -10, 190, 1000}}},
         [](Widget_Harness& h) { EXPECT_FLOAT_EQ(h.state(id_of("s")).scroll_y, 10); },
         1.5f},
        {"overlay below a field near the bottom opens above it",
         [](Ctx<Msg>&) {
             // Below the field the list would span 534 to 684, past the window's 600, so it flips
             // above and keeps the same gap of 4.
             View_Overlay o;
             o.anchor = {100, 500, 200, 30};
             o.offset = {0, 4};
             o.child = frame_new(box("list", 200, 150));
             return View(o);
         },
         {{"list", {100, 500 - 150 - 4, 200, 150}}}},
        {"overlay wider than the window starts at 0",
         [](Ctx<Msg>&) {
             // Shifting the list left until its right edge fits would put x at -200. The left edge
             // wins, so it starts at 0 and runs past the right side.
             View_Overlay o;
             o.anchor = {100, 10, 200, 30};
             o.child = frame_new(box("list", 1000, 50));
             return View(o);
         },
         {{"list", {0, 40, 1000, 50}}}},
        {"toast at the bottom right",
         [](Ctx<Msg>&) {
             View_Toast t;
             t.visible = true;
             t.anchor = Toast_Anchor::Bottom_Right;
             t.margin = 16;
             t.child = frame_new(box("toast", 200, 40));
             return View(t);
         },
         {{"toast", {584, 544, 200, 40}}}},
        {"a dialog 2000 wide in 800 is 784 wide, 8 from each edge, and hides an earlier tooltip",
         [](Ctx<Msg>&) {
             // The tooltip comes before the dialog in the tree and asks to be shown, so its bubble
             // has to be dropped once the dialog opens. The dialog's height is 100 + 2 * 20 = 140,
             // centred at (600 - 140) / 2 = 230, and its content is 784 - 2 * 20 = 744 wide.
             View_Tooltip tip;
             tip.id = id_of("tip");
             tip.child = frame_new(box("under", 50, 20));
             tip.text = "help";
             tip.show = true;
             View_Dialog d;
             d.id = id_of("dialog");
             d.open = true;
             d.child = frame_new(box("content", 2000, 100));
             d.padding = 20;
             return col({View(tip), View(d)});
         },
         {{"dialog", {8, 230, 784, 140}}, {"content", {28, 250, 744, 100}}},
         [](Widget_Harness& h) {
             // ASSERT, because the next line indexes the list. Entry 0 is the scrim, as wide as
             // the window.
             ASSERT_EQ(h.t.overlays.size(), 2u) << "scrim and dialog only";
             EXPECT_FLOAT_EQ(h.t.overlays[0].size[0], 800);
             // The modal rectangle is the dialog's outer box, padding included.
             expect_rect(h.s->modal_rect, {8, 230, 784, 140}, "modal");
             EXPECT_EQ(h.state(id_of("content")).last_overlay_frame, h.s->frame);
         }},
        {"nested opacity inside an overlay multiplies",
         [](Ctx<Msg>&) {
             View_Opacity inner;
             inner.factor = 0.5f;
             inner.child = frame_new(View(View_Rect{{10, 10}, {1, 0, 0, 0.8f}, 0}));
             View_Overlay o;
             o.anchor = {0, 0, 0, 0};
             o.child = frame_new(View(inner));
             o.opacity = 0.5f;
             return View(o);
         },
         {},
         [](Widget_Harness& h) {
             ASSERT_GE(h.t.batch.vertices.size(), 4u);
             // The red rectangle is the last thing drawn, so the last vertex carries its alpha:
             // 0.8 * 0.5 * 0.5 = 0.2.
             const Vertex& v = h.t.batch.vertices.back();
             EXPECT_FLOAT_EQ(v.color[3], 0.8f * 0.25f);
             // The multiplier has to be back at 1 after the frame, or later drawing would inherit
             // the fade.
             EXPECT_FLOAT_EQ(h.t.alpha_multiplier, 1);
         }},
        {"split side by side",
         [](Ctx<Msg>&) {
             View_Split s;
             s.id = id_of("split");
             s.first = frame_new(fill("left"));
             s.second = frame_new(fill("right"));
             s.first_size = 300;
             s.divider_thickness = 6;
             // A split measures as nothing in a stack, so flex has to give it the height and
             // Stretch the width. The second pane starts at 300 + 6 and gets the remaining 494.
             return col({flex(View(s))}, {.cross_align = Cross_Align::Stretch});
         },
         {{"left", {0, 0, 300, 600}}, {"right", {306, 0, 494, 600}}}},
        {"a tooltip near the bottom opens above its widget, its bubble one text a line",
         [](Ctx<Msg>&) {
             View_Tooltip tip;
             tip.id = id_of("tip");
             tip.child = frame_new(box("under", 100, 20));
             tip.text = "first line\nsecond";
             tip.show = true;
             tip.padding = {8, 4};
             tip.font_size = 12;
             tip.radius = 4;
             return col({View_Spacer{570}, View(tip)});
         },
         {{"tip", {0, 570, 100, 20}}},
         [](Widget_Harness& h) {
             ASSERT_EQ(h.t.overlays.size(), 1u);
             const Overlay_Entry& e = h.t.overlays[0];
             float lh = measure_text(h.r, "", 0, 12).height;
             // The wider of the two lines sets the bubble's width, plus 8 of padding on each side.
             float w = measure_text(h.r, "first line", 0, 12).width + 16;
             EXPECT_FLOAT_EQ(e.size[0], w);
             EXPECT_FLOAT_EQ(e.size[1], 2 * lh + 8);
             EXPECT_FLOAT_EQ(e.origin[1], 570 - e.size[1] - 4) << "above: below would pass the window";
             // Centred on the widget's 100, but held at the window's left edge when the bubble is
             // wider than that.
             EXPECT_FLOAT_EQ(e.origin[0], (100 - w) / 2 < 0 ? 0 : (100 - w) / 2);
             EXPECT_FLOAT_EQ(e.shadow_radius, 4) << "no shadow of its own: the radius";
             const View_Stack* bubble = e.child->as<View_Stack>();
             ASSERT_NE(bubble, nullptr);
             // The newline splits the text into one child per line.
             EXPECT_EQ(bubble->children.size(), 2u);
         }},
        {"rich text stamps its link areas",
         [](Ctx<Msg>&) {
             // These arrays come from frame memory because the render pass reads them after this
             // function has returned; local arrays would be gone by then.
             std::span<Text_Span> spans = frame_array<Text_Span>(2);
             spans[0].str = "Read the ";
             spans[1].str = "notes";
             spans[1].link = "https://example.invalid/notes";
             std::span<Rich_Segment> segs = frame_array<Rich_Segment>(2);
             segs[0] = {0, 0, 9, 0, 60};
             // The link's segment starts at x 60 and is 40 wide. With the line height of 16 and
             // the spacer's 10 above, that gives the expected link area {60, 10, 40, 16}.
             segs[1] = {1, 0, 5, 60, 40};
             std::span<Rich_Line> lines = frame_array<Rich_Line>(1);
             lines[0] = {segs, 100, 12, 16};
             View_Rich_Text rt;
             rt.spans = spans;
             rt.lines = lines;
             rt.id = id_of("rich");
             return col({View_Spacer{10}, View(rt)});
         },
         {},
         [](Widget_Harness& h) {
             Widget_State st = h.state(id_of("rich"));
             ASSERT_NE(st.link_rects, nullptr);
             ASSERT_EQ(st.link_rects->size(), 1u);
             expect_rect((*st.link_rects)[0].rect, {60, 10, 40, 16}, "link");
             EXPECT_EQ((*st.link_rects)[0].link, "https://example.invalid/notes");
         }},
        {"wrap row places lines top-aligned",
         [](Ctx<Msg>&) {
             View_Wrap_Row w;
             w.spacing = 10;
             w.line_spacing = 5;
             w.padding = 2;
             std::span<View> kids = frame_array<View>(3);
             kids[0] = box("a", 60, 20);
             kids[1] = box("b", 30, 30);
             kids[2] = box("c", 60, 10);
             w.children = kids;
             // The inner width is 104 - 2 * 2 = 100, which "a", the gap and "b" fill exactly, so a
             // line breaks only when it would exceed the width. The first line is as high as "b",
             // so "c" starts at 2 + 30 + 5 = 37.
             return in_window(col({View(w)}, {.width = 104, .cross_align = Cross_Align::Stretch}));
         },
         {{"a", {2, 2, 60, 20}}, {"b", {72, 2, 30, 30}}, {"c", {2, 37, 60, 10}}}},
    };
    for (const Layout_Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new harness for each case keeps widget state and queued overlays apart, which lets
        // cases reuse names such as "a" and "tip".
        Widget_Harness h(c.scale);
        h.frame(c.build);
        for (const Want& w : c.want) expect_rect(h.state(id_of(w.name)).last_rect, w.rect, w.name);
        if (c.check) c.check(h);
    }
}
