// The builders over scripted frames: buttons, click zones and scroll areas react to input
// through the rectangles the previous frame's render pass recorded.
#include <gtest/gtest.h>

#include "widget_harness.h"

using namespace orvel;
using orvel_test::Msg;
using orvel_test::Widget_Harness;

namespace {

// A button at the top left: (tw + 24) x (lh + 16) with the harness's theme.
View one_button(Ctx<Msg>& c, Msg m = 1) {
    return col({button(c, "OK", m)});
}

}  // namespace

TEST(Button, SendsOnceOnPressAndReleaseInsideAndNeverOnReleaseOutside) {
    struct Case {
        const char* name;
        // Each step runs just before one frame, so a press and a release in separate steps land in
        // separate frames, while the "both" step puts them into a single frame.
        std::vector<std::function<void(Widget_Harness&)>> steps;  // input before each frame
        size_t want;
    };
    // The inner lambda captures x and y by value because it runs long after the call to at has
    // returned.
    auto at = [](float x, float y) { return [=](Widget_Harness& h) { h.move(x, y); }; };
    auto press = [](Widget_Harness& h) { h.press(); };
    auto release = [](Widget_Harness& h) { h.release(); };
    auto both = [](Widget_Harness& h) {
        h.press();
        h.release();
    };
    const std::vector<Case> cases = {
        {"press and release inside", {at(10, 10), press, release}, 1},
        {"press and release inside in one iteration", {at(10, 10), both}, 1},
        {"press inside, release outside",
         {at(10, 10), press,
          [](Widget_Harness& h) {
              h.move(300, 300);
              h.release();
          }},
         0},
        {"press outside, release inside",
         {at(300, 300), press,
          [](Widget_Harness& h) {
              h.move(10, 10);
              h.release();
          }},
         0},
        {"right button",
         {at(10, 10), [](Widget_Harness& h) { h.press(Mouse_Button::Right); },
          [](Widget_Harness& h) { h.release(Mouse_Button::Right); }},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Widget_Harness h;
        // This frame has to come before any input: hit testing uses the rectangle recorded by the
        // previous frame, and a button that has never been drawn has none.
        h.frame([](Ctx<Msg>& ctx) { return one_button(ctx); });  // gets its rectangle
        for (const auto& step : c.steps) {
            step(h);
            h.frame([](Ctx<Msg>& ctx) { return one_button(ctx); });
        }
        // Messages pile up over all frames of the case, so the count also catches a message sent
        // too early or sent twice.
        EXPECT_EQ(h.msgs.size(), c.want);
    }
}

TEST(Button, KeysFireOnAFreshPressOnlyAndOnceAFrame) {
    Widget_Harness h;
    auto page = [](Ctx<Msg>& ctx) { return one_button(ctx); };
    h.frame(page);
    h.key(Key::Tab);
    h.frame(page);  // Tab focuses the only button
    // The key checks below need a focused button, so the test stops here if Tab found nothing.
    ASSERT_NE(h.s->focused_id, 0u);
    EXPECT_TRUE(h.msgs.empty());

    // Both keys are fresh presses within one frame. The button may answer only once, so the result
    // is one message and not two.
    h.key(Key::Enter);
    h.key(Key::Space);
    h.frame(page);
    EXPECT_EQ(h.msgs.size(), 1u) << "Enter and Space in one frame";

    // Clearing here makes the next count cover only the held key.
    h.msgs.clear();
    h.key(Key::Enter);
    h.frame(page);
    for (int i = 0; i < 20; ++i) {  // held: the system repeats it
        // The second argument marks the event as a repeat. The fresh press above sends one message
        // and these 20 repeats add none, so the total stays 1.
        h.key(Key::Enter, true);
        h.frame(page);
    }
    EXPECT_EQ(h.msgs.size(), 1u) << "a held Enter";
}

TEST(Button, FocusColourFollowsTheBackground) {
    Widget_Harness h;
    Ctx<Msg> c = h.ctx();
    bool fired = false;
    View_Button primary = button_view(c, "a", 0, {}, &fired);
    // A background equal to on_primary switches the focus colour to primary, because on_primary
    // would vanish against it. The default and danger backgrounds both keep on_primary.
    View_Button danger_like = button_view(c, "b", 0, {.bg = h.theme.on_primary}, &fired);
    h.theme.danger = {0.8f, 0.1f, 0.1f, 1};
    View_Button danger = button_view(c, "c", 0, {.bg = h.theme.danger}, &fired);
    EXPECT_EQ(primary.color_focus, h.theme.on_primary);
    EXPECT_EQ(danger.color_focus, h.theme.on_primary);
    EXPECT_EQ(danger_like.color_focus, h.theme.primary);
}

TEST(Zone, ReactsToTheLeftButtonOnlyOnTheReleaseFrame) {
    // An explicit id lets the test look up the same widget state that the zone writes.
    const Widget_ID id = hash_id("zone");
    auto page = [&](Ctx<Msg>& ctx) {
        return col({clickable_left(ctx, View_Rect{{100, 50}, {1, 0, 0, 1}, 0}, Msg(7), id)});
    };
    for (Mouse_Button b : {Mouse_Button::Left, Mouse_Button::Middle, Mouse_Button::Right}) {
        SCOPED_TRACE(int(b));
        // A new harness for each button keeps click counts and messages from carrying over between
        // rounds.
        Widget_Harness h;
        h.move(20, 20);
        h.frame(page);
        h.press(b);
        h.frame(page);
        EXPECT_TRUE(h.msgs.empty()) << "nothing on the press frame";
        // The press is already counted in this frame even though no message has gone out.
        EXPECT_EQ(h.state(id).click_count[size_t(b)], 1);
        h.release(b);
        h.frame(page);
        EXPECT_EQ(h.msgs.size(), b == Mouse_Button::Left ? 1u : 0u);
        // The fired bit is recorded for whichever button was released, but only the left one also
        // sends the message. Middle and right therefore show a bit here and zero messages.
        EXPECT_EQ(h.state(id).click_fired, mouse_bit(b));
        h.frame(page);
        EXPECT_EQ(h.state(id).click_fired, 0) << "rebuilt every frame";
    }
}

TEST(Zone, AFocusableZoneWorksByAFreshEnterOrSpace) {
    // Focus reaches it by Tab; keys then do what a click does, a held key's repeats nothing.
    struct Case {
        const char* what;
        bool focusable;
        Key key;
        bool repeat;
        size_t msgs;
    };
    const Case cases[] = {
        {"Enter", true, Key::Enter, false, 1},
        {"Space", true, Key::Space, false, 1},
        {"a held Enter's repeat", true, Key::Enter, true, 0},
        {"another key", true, Key::A, false, 0},
        {"not focusable", false, Key::Enter, false, 0},
    };
    const Widget_ID id = hash_id("zone");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto page = [&](Ctx<Msg>& ctx) {
            return col({clickable_left(ctx, View_Rect{{100, 50}, {1, 0, 0, 1}, 0}, Msg(7), id, false, c.focusable)});
        };
        Widget_Harness h;
        // The pointer rests outside the 100 x 50 zone, so a message can only come from the key.
        h.move(300, 300);
        h.frame(page);
        // Focus is set directly instead of through Tab, so the row that is not focusable holds it
        // as well and shows that Enter still does nothing there.
        h.s->focused_id = id;
        // A frame with focus but no key proves that focus alone sends nothing.
        h.frame(page);
        EXPECT_TRUE(h.msgs.empty());
        h.key(c.key, c.repeat);
        h.frame(page);
        EXPECT_EQ(h.msgs.size(), c.msgs);
    }
}

namespace {

// A plain block 100 wide, used as content higher than the area that scrolls it.
View tall(float h) {
    return View_Rect{{100, h}, {0, 0, 1, 1}, 0};
}

}  // namespace

TEST(Scroll, DeferredUntilTheRenderPassKnowsItsSize) {
    Widget_Harness h;
    Widget_ID id = 0;
    h.frame([&](Ctx<Msg>& ctx) {
        // A width of 0 means the size is not known yet, so scroll returns a deferred view instead
        // of a finished one.
        View v = scroll(ctx, {0, 300}, tall(1000));
        const View_Deferred* d = v.as<View_Deferred>();
        EXPECT_NE(d, nullptr);
        if (d) {
            EXPECT_EQ(view_size(h.r, v), (Vec2{0, 300}));
        }
        // No id was passed to scroll, so the test repeats the automatic id computation in order to
        // find the state after the frame.
        id = (1 * 0x1e3779b97f4a7c15ull) | widget_id_top_bit;  // the frame's first automatic id
        // The laid-out size with a zero component yields an empty spacer.
        if (d) {
            // Calls the deferred builder by hand with the width still 0, as happens when layout
            // has no room to give.
            EXPECT_TRUE(d->trampoline(d->ctx, d->data, d->build_raw, {0, 300}).as<View_Spacer>());
        }
        // Stretch is what fills in the missing width: the recorded rectangle below is 800 wide,
        // while the height stays at the requested 300.
        return col({v}, {.cross_align = Cross_Align::Stretch});
    });
    Widget_State st = h.state(id);
    EXPECT_EQ(st.kind, Widget_Kind::Scroll);
    EXPECT_EQ(st.last_rect.w, 800);
    EXPECT_EQ(st.last_rect.h, 300);
    EXPECT_EQ(st.content_h, 1000);
}

TEST(Scroll, NestedWheelRouting) {
    const Widget_ID outer = hash_id("outer"), inner = hash_id("inner");
    struct Case {
        const char* name;
        bool inner_deferred;
        bool outer_moves;
    };
    for (Case c : {Case{"both sizes known: the outer one, registered last, takes it", false, true},
                   {"a deferred inner one is built at render time, after the outer one, and takes it", true, false}}) {
        SCOPED_TRACE(c.name);
        Widget_Harness h;
        auto page = [&](Ctx<Msg>& ctx) {
            // A height of 0 makes the inner area deferred; 100 lets it be built at once, before
            // the outer one.
            View in = scroll(ctx, {200, c.inner_deferred ? 0.0f : 100.0f}, tall(500), inner);
            View content = col({View_Flex{0, 0, frame_new(in)}, tall(1000)});
            // The clip gives the deferred area a 200 x 100 box, since its own height is 0.
            if (c.inner_deferred) content = col({View_Clip{{200, 100}, frame_new(in)}, tall(1000)});
            return scroll(ctx, {200, 200}, content, outer);
        };
        // The point (50, 50) lies inside the outer 200 x 200 area and inside the inner one's 100
        // pixels at the top, so both are candidates for the wheel.
        h.move(50, 50);  // over both
        // Wheel input is routed by recorded rectangles, so several frames run before the wheel
        // moves.
        for (int i = 0; i < 3; ++i) h.frame(page);
        h.in.scroll[1] = -1;  // one wheel step down
        h.frame(page);
        // One wheel step is 40 pixels. Exactly one area may take it; the other must stay at 0, or
        // a single step would scroll both.
        EXPECT_EQ(h.state(outer).scroll_y, c.outer_moves ? 40.f : 0.f);
        EXPECT_EQ(h.state(inner).scroll_y, c.outer_moves ? 0.f : 40.f);
    }
}

TEST(Scroll, ThumbDraggedToTheBottomGivesTheLastOffsetExactly) {
    Widget_Harness h;
    const Widget_ID id = hash_id("list");
    auto page = [&](Ctx<Msg>& ctx) { return scroll(ctx, {200, 300}, tall(1000), id); };
    h.frame(page);
    h.frame(page);
    // The thumb: track 296 long, thumb max(16, 300 / 1000 * 296) = 88.8, at the top.
    h.move(195, 10);
    h.press();
    h.frame(page);
    EXPECT_TRUE(h.state(id).pressed);
    // Capture ties the pointer to this area, which lets the drag go on after the pointer has left
    // it.
    EXPECT_EQ(h.s->pointer_capture_id, id);
    // This is far below the 300 pixel area, so the offset has to be clamped to content height
    // minus view height, 1000 - 300 = 700. The comparison is exact, so rounding in the thumb
    // arithmetic may not leave the list short of its end.
    h.move(195, 5000);
    h.frame(page);
    EXPECT_EQ(h.last_built.as<View_Scroll>()->offset_y, 1000 - 300);
    h.release();
    h.frame(page);
    EXPECT_FALSE(h.state(id).pressed);
}

TEST(Scroll, TrackClickPagesAndKeysMoveAFocusedArea) {
    Widget_Harness h;
    const Widget_ID id = hash_id("list");
    auto page = [&](Ctx<Msg>& ctx) { return scroll(ctx, {200, 300}, tall(1000), id, {.focusable = true}); };
    h.frame(page);
    h.frame(page);
    h.move(195, 250);  // on the track, below the thumb
    h.press();
    h.frame(page);
    h.release();
    h.frame(page);
    // A click on the track below the thumb moves by one view height, from 0 to 300.
    EXPECT_EQ(h.state(id).scroll_y, 300);
    // The press on the track also focuses the area, which the key steps below depend on.
    EXPECT_EQ(h.s->focused_id, id);
    struct Step {
        Key key;
        float want;
    };
    // Each step starts where the one before ended: 300 + 40 = 340, End goes to 1000 - 300 = 700,
    // Page_Up takes off 300 and gives 400, Home gives 0, and Up stays at 0 instead of going
    // negative.
    for (Step s : {Step{Key::Down, 340}, {Key::End, 700}, {Key::Page_Up, 400}, {Key::Home, 0}, {Key::Up, 0}}) {
        h.key(s.key, true);  // repeats count for scrolling
        h.frame(page);
        EXPECT_EQ(h.state(id).scroll_y, s.want) << int(s.key);
    }
}

TEST(Scroll, TabRevealsAWidgetBelowTheViewWithAnEightPixelMargin) {
    const Widget_ID id = hash_id("page");
    struct Case {
        const char* name;
        bool inside;
    };
    for (Case c : {Case{"below the visible part", true}, {"outside the area: nothing scrolls", false}}) {
        SCOPED_TRACE(c.name);
        Widget_Harness h;
        float built_offset = -1;
        auto page = [&](Ctx<Msg>& ctx) {
            View b = button(ctx, "Next", Msg(1));
            // Inside, the button starts at 500, below the 300 pixel view. The 300 pixels after it
            // leave enough scroll range for the margin to fit.
            View content = c.inside ? col({tall(500), b, tall(300)}) : col({tall(800)});
            View area = scroll(ctx, {300, 300}, content, id, {.reveal_focus = true});
            // Keeps the offset used in this very build, so the checks can tell in which frame the
            // reveal took effect.
            built_offset = area.as<View_Scroll>()->offset_y;
            return c.inside ? col({area}) : col({area, tall(200), b});
        };
        h.frame(page);
        h.frame(page);
        h.key(Key::Tab);
        h.frame(page);  // focus moves
        Widget_ID b = h.s->focused_id;
        ASSERT_NE(b, 0u);
        // The button's height depends on the font, so it is read from the recorded rectangle.
        float bh = h.state(b).last_rect.h;
        h.frame(page);  // the area reveals it
        // The button's bottom edge is at 500 + bh. Adding the margin of 8 and taking off the view
        // height of 300 gives the smallest offset that shows it whole; with bh = 36 that would be
        // 244.
        EXPECT_FLOAT_EQ(built_offset, c.inside ? 500 + bh + 8 - 300 : 0);
        h.frame(page);
        Rect f = h.state(b).last_rect;
        if (c.inside)
            EXPECT_NEAR(f.y + f.h, 300 - 8, 1) << "drawn at whole pixels";
        else
            EXPECT_EQ(f.y, 300 + 200) << "where the page put it";
    }
}

TEST(Scroll, APresetOffsetSurvivesTheFirstFrame) {
    Widget_Harness h;
    const Widget_ID id = hash_id("options");
    auto page = [&](Ctx<Msg>& ctx) {
        // The condition holds in one frame only, so the second frame shows whether the offset
        // persists without being set again.
        if (h.s->frame == 2) {  // a select presets where its list opens
            // This is a local copy, so the change counts only once widget_set writes it back. That
            // must happen before scroll is called below.
            Widget_State st = widget_get(*h.s, id, Widget_Kind::Scroll);
            st.scroll_y = 120;
            widget_set(*h.s, id, st);
        }
        return scroll(ctx, {200, 100}, tall(1000), id);
    };
    h.frame(page);
    // The offset is used in the same frame that preset it. 120 lies within the possible range of 0
    // to 1000 - 100 = 900, so clamping must leave it alone.
    EXPECT_EQ(h.last_built.as<View_Scroll>()->offset_y, 120);
    EXPECT_EQ(h.state(id).scroll_y, 120);
    h.frame(page);
    EXPECT_EQ(h.state(id).scroll_y, 120);
}

TEST(Spinner, AsksForTheNextFrameOnTheMonotonicClock) {
    Widget_Harness h;
    Ctx<Msg> c = h.ctx();
    // The clock is read before and after the call. The spinner's own reading falls between the
    // two, which brackets the deadline of 16 ms without needing a fake clock.
    int64_t before = monotonic_now_ns();
    View v = spinner(c);
    const View_Spinner* sp = v.as<View_Spinner>();
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->size, 30);
    EXPECT_EQ(sp->color, h.theme.primary);
    EXPECT_GE(sp->phase, 0);
    EXPECT_LT(sp->phase, 1);
    EXPECT_GE(h.s->next_frame_deadline_ns, before + 16000000);
    EXPECT_LE(h.s->next_frame_deadline_ns, monotonic_now_ns() + 16000000);
}

TEST(Scroll, APressOnAWidgetOfItsContentLeavesThatWidgetFocused) {
    Widget_Harness h;
    const Widget_ID id = hash_id("list");
    auto page = [&](Ctx<Msg>& ctx) {
        return scroll(ctx, {200, 300}, col({button(ctx, "Row", Msg(3)), tall(1000)}), id, {.focusable = true});
    };
    h.frame(page);
    h.frame(page);
    h.move(5, 5);  // on the button
    h.press();
    h.frame(page);
    // The point is inside both the button and the focusable area. The button must keep the focus,
    // and the area may not take it over.
    EXPECT_NE(h.s->focused_id, id);
    EXPECT_NE(h.s->focused_id, 0u);
    h.release();
    h.frame(page);
    EXPECT_EQ(h.msgs.size(), 1u);
    h.move(100, 200);  // on the area's own content, below the button
    h.press();
    h.frame(page);
    // With no widget of the content under the pointer, the same kind of press focuses the area
    // itself.
    EXPECT_EQ(h.s->focused_id, id);
}
