// The widget store without a display: ids, state life, focus traversal, eviction, the
// per-frame work and the hover test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "undo.h"
#include "view.h"
#include "widget.h"

using namespace orvel;

namespace {

// Fixture with a store and an input of its own; gtest builds a new one for each test, so no ids,
// focus or frame count carry over between tests.
struct Store : ::testing::Test {
    Widget_Store* s = widget_store_init();
    Input in;
    ~Store() override { widget_store_destroy(s); }

    // One frame as the run loop runs it: the store's work, then what the builders do, then
    // the input of the next iteration starts empty.
    void frame(const std::function<void()>& build = {}) {
        // Begin comes before the builders because they depend on its work: it restarts automatic
        // ids, takes a dragging Escape out of the input and swallows clicks outside a modal.
        widget_store_begin_frame(*s, in);
        // An empty function is skipped, so a plain `frame()` stands for a frame in which no widget
        // is built.
        if (build) build();
        widget_store_end_frame(*s, in);
        // Clears the events of this iteration but not a held mouse button, so tests that press one
        // also let it go by hand.
        input_reset_iteration(in);
    }
    // A widget built and drawn this frame at `r`.
    void show(Widget_ID id, Rect r, Widget_Kind kind = Widget_Kind::Button) {
        // Getting and setting the state marks the widget as seen in this frame. The rectangle is
        // recorded without a clip, and the focus, click and hover tests of the following frame
        // work from it.
        Widget_State st = widget_get(*s, id, kind);
        widget_set(*s, id, st);
        widget_record_rect_in(*s, id, r, {}, false);
    }
};

}  // namespace

// Fixed answers, those of 64-bit FNV-1a, pin the hash down: another algorithm would give each
// named widget a different id.
TEST(Widget_Id, HashKnownAnswers) {
    struct Case {
        const char* key;
        uint64_t want;
    };
    for (Case c : {Case{"", 0xcbf29ce484222325ull},
                   {"a", 0xaf63dc4c8601ec8cull},
                   {"foobar", 0x85944171f73967e8ull},
                   {"disk-0", 0xd9ebc3506342f4e1ull}})
        EXPECT_EQ(hash_id(c.key), c.want) << c.key;
}

TEST_F(Store, AutomaticIdsRepeatEveryFrameAndHonourTheScope) {
    std::vector<Widget_ID> first, second;
    frame([&] {
        first.push_back(auto_id(*s));
        first.push_back(auto_id(*s));
        s->auto_id_scope = 0x55;
        // Restarting the counter makes the next id number 1 again, so it differs from `first[0]`
        // by the scope alone: first[2] is first[0] ^ 0x55.
        s->auto_id = 0;
        first.push_back(auto_id(*s));
    });
    // Neither counter nor scope is reset here, so equal ids show that the store restarts both
    // between frames. Otherwise a widget without a key would lose its state from frame to frame.
    frame([&] {
        second.push_back(auto_id(*s));
        second.push_back(auto_id(*s));
    });
    EXPECT_EQ(first[0], second[0]);
    EXPECT_EQ(first[1], second[1]);
    // The first id is number 1 times the multiplier, with the top bit set. XOR with 0x55 touches
    // low bits only, so a scoped id keeps that bit.
    EXPECT_EQ(first[0], (1 * 0x1e3779b97f4a7c15ull) | widget_id_top_bit);
    EXPECT_EQ(first[2], first[0] ^ 0x55);
    EXPECT_NE(first[0], first[1]);
}

TEST_F(Store, SkippedOrRekindedStatesComeBackFreshWithTheirPartsFreed) {
    Widget_ID id = hash_id("w");
    frame([&] {
        // `st` is a copy: changes to it reach the store only through widget_set.
        Widget_State st = widget_get(*s, id, Widget_Kind::Button);
        st.pressed = true;
        widget_set(*s, id, st);
    });
    frame();  // not built
    // One frame without the widget is enough to lose `pressed`; the state does not have to be
    // evicted first.
    frame([&] { EXPECT_FALSE(widget_get(*s, id, Widget_Kind::Button).pressed); });

    // Owned parts go with a kind change (LSan reports them otherwise).
    frame([&] {
        Widget_State st = widget_get(*s, id, Widget_Kind::Text_Input);
        // These three parts are raw pointers. widget_set hands them to the store, which has to
        // free them when the state is reset.
        st.undo = undo_stack_new();
        st.undo->undo.push_back({"some text long enough to be allocated on the heap", 1, 1});
        st.virtual_heights = new std::vector<float>{1, 2, 3};
        st.vline_cache = new Visual_Line_Cache{{{0, 4, false}}};
        st.text_buffer = "a buffer";
        st.cursor_pos = 7;
        widget_set(*s, id, st);
    });
    frame([&] {
        // Asking for the same id as a Button discards the Text_Input state: plain fields return to
        // their defaults and the pointers to null.
        Widget_State st = widget_get(*s, id, Widget_Kind::Button);
        EXPECT_EQ(st.undo, nullptr);
        EXPECT_EQ(st.cursor_pos, 0);
        EXPECT_EQ(st.kind, Widget_Kind::Button);
        widget_set(*s, id, st);
    });
    // Links go with the store.
    link_rects_stamp(*s, hash_id("rich"), {{{1, 2, 3, 4}, "https://example.invalid/a-long-enough-link"}});
    // Stamping the same id again replaces the list instead of adding to it, so one link is left
    // and the earlier list must be freed.
    link_rects_stamp(*s, hash_id("rich"), {{{1, 2, 3, 4}, "https://example.invalid/another-long-link"}});
    ASSERT_EQ(s->states[hash_id("rich")].link_rects->size(), 1u);
    EXPECT_EQ(s->states[hash_id("rich")].kind, Widget_Kind::Rich_Text);
}

TEST_F(Store, TwoKindsOnOneIdResetEachOtherEveryFrame) {
    Widget_ID id = hash_id("shared");
    // Each get finds the kind the other widget left behind and starts afresh, so `pressed` is lost
    // twice a frame. Several rounds show that neither kind ever wins the id.
    for (int i = 0; i < 3; ++i)
        frame([&] {
            Widget_State a = widget_get(*s, id, Widget_Kind::Button);
            EXPECT_FALSE(a.pressed);
            a.pressed = true;
            widget_set(*s, id, a);
            Widget_State b = widget_get(*s, id, Widget_Kind::Checkbox);
            EXPECT_FALSE(b.pressed);
            b.pressed = true;
            widget_set(*s, id, b);
        });
}

TEST_F(Store, TabOrder) {
    const Widget_ID A = hash_id("A"), B = hash_id("B"), C = hash_id("C"), D = hash_id("D"), M = hash_id("M");
    auto build = [&](bool with_modal) {
        // Captures by value, since the returned function runs after `with_modal` has gone out of
        // scope.
        return [=, this] {
            // The numbers work like tab indexes: positive ones come first in rising order, C (1)
            // then A (3), and those with 0 follow in the order they were registered, B then D.
            widget_make_focusable(*s, A, 3);
            widget_make_focusable(*s, B, 0);
            widget_make_focusable(*s, C, 1);
            widget_make_focusable(*s, D, 0);
            show(A, {0, 0, 10, 10});
            show(B, {100, 100, 10, 10});  // centre inside the modal below
            show(C, {0, 20, 10, 10});
            show(D, {100, 120, 10, 10});  // centre inside the modal below
            if (with_modal) {
                widget_make_focusable(*s, M, 0);  // never drawn: no rectangle, never a candidate
                // The modal spans x 90 to 130 and y 90 to 140. The centres of B (105, 105) and D
                // (105, 125) lie in it, those of A (5, 5) and C (5, 25) do not.
                s->modal_rect = {90, 90, 40, 50};
            }
        };
    };
    auto tab = [&](bool shift, bool modal) {
        // The key has to be in the input before the frame runs, as the reset at the frame's end
        // clears it.
        input_key_down(in, Key::Tab, std::nullopt, shift ? Modifier_Set{Modifier::Shift} : Modifier_Set{}, false);
        frame(build(modal));
        return s->focused_id;
    };
    // Registers the widgets and their rectangles before the first Tab, and shows that building
    // alone gives nobody the focus.
    frame(build(false));
    EXPECT_EQ(s->focused_id, 0u);
    std::vector<Widget_ID> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(tab(false, false));
    EXPECT_EQ(seen, (std::vector<Widget_ID>{C, A, B, D, C}));  // wraps around
    EXPECT_EQ(tab(true, false), D);                            // Shift+Tab from C wraps back

    s->focused_id = 0;
    EXPECT_EQ(tab(true, false), D);  // nothing focused: Shift+Tab takes the last

    frame(build(true));  // a modal is drawn: only B and D lie in it
    // Starts from no focus again, so that the first Tab must pick the modal's first candidate.
    s->focused_id = 0;
    seen.clear();
    for (int i = 0; i < 3; ++i) seen.push_back(tab(false, true));
    EXPECT_EQ(seen, (std::vector<Widget_ID>{B, D, B}));
}

TEST_F(Store, EvictionOnlyAtMultiplesOf600AfterTheLimitAndNeverTheFocused) {
    const Widget_ID gone = hash_id("gone"), kept = hash_id("kept");
    frame([&] {
        show(gone, {0, 0, 1, 1});
        show(kept, {0, 0, 1, 1});
        // `kept` goes unseen exactly as long as `gone`; the focus is the only difference between
        // them.
        s->focused_id = kept;
    });
    uint64_t last = s->frame;  // both were set in this frame
    // Unseen for more than 7200 frames from frame last + 7201 on; examined at multiples of 600.
    uint64_t first_due = last + 7201;
    // Rounds up to the next multiple of 600: with `last` = 2 the state is due from 7203, and (7203
    // + 599) / 600 * 600 = 7800. The loop below stops one frame short of that.
    uint64_t evicted_at = (first_due + 599) / 600 * 600;
    while (s->frame + 1 < evicted_at) frame();
    EXPECT_TRUE(s->states.count(gone)) << "still there at frame " << s->frame;
    frame();
    EXPECT_EQ(s->frame, evicted_at);
    EXPECT_FALSE(s->states.count(gone));
    EXPECT_TRUE(s->states.count(kept));
}

TEST_F(Store, OutsideClickDropsFocusButAnOpenOverlayKeepsIt) {
    const Widget_ID field = hash_id("field");
    auto page = [&](bool overlay) {
        return [=, this] {
            // Covers x 10 to 110 and y 10 to 40 with the far edges excluded, so a click at x = 110
            // misses it. The overlay continues below, from y = 40 to 240.
            show(field, {10, 10, 100, 30}, Widget_Kind::Text_Input);
            if (overlay) widget_stamp_overlay_rect(*s, {10, 40, 100, 200});
        };
    };
    struct Case {
        const char* name;
        bool overlay;
        std::array<float, 2> click;
        bool keeps;
    };
    for (Case c : {Case{"inside the field", false, {50, 20}, true},
                   {"the field's right edge is outside", false, {110, 20}, false},
                   {"elsewhere", false, {300, 300}, false},
                   {"inside the open drop-down list", true, {50, 100}, true},
                   {"outside field and list", true, {300, 300}, false}}) {
        SCOPED_TRACE(c.name);
        // Draws the page before and after the focus is set, so the click is judged against
        // rectangles that are already recorded, including the overlay's.
        frame(page(c.overlay));
        s->focused_id = field;
        frame(page(c.overlay));
        in.mouse_pos = c.click;
        in.mouse_pressed[0] = in.mouse_buttons[0] = true;
        frame(page(c.overlay));
        // The fixture is shared by the cases of this loop, so a button left down would carry over
        // into the next one.
        in.mouse_buttons[0] = false;
        EXPECT_EQ(s->focused_id, c.keeps ? field : 0u);
    }
}

TEST_F(Store, EscapeEndsADragAndNoWidgetSeesIt) {
    s->drag.active = true;
    s->drag.source_id = hash_id("src");
    s->drag.payload_kind = "disk with a kind name long enough for the heap";
    // A drag lives only while the button is down. Holding it here makes Escape the one thing that
    // can end the drag below.
    in.mouse_buttons[0] = true;
    frame();
    EXPECT_TRUE(s->drag.active);
    EXPECT_EQ(s->pointer_capture_id, hash_id("src"));  // the source holds the pointer

    in.keys_pressed.add(Key::Escape);
    in.keys_pressed_fresh.add(Key::Escape);
    // Starts as true so that the check below also fails if the builder is never run.
    bool widget_saw = true;
    // Reads the input from within the builder, where widgets would look, so Escape must already be
    // gone from both key sets by then.
    frame([&] { widget_saw = in.keys_pressed.contains(Key::Escape) || in.keys_pressed_fresh.contains(Key::Escape); });
    EXPECT_FALSE(s->drag.active);
    EXPECT_FALSE(widget_saw);
    EXPECT_TRUE(s->drag.payload_kind.empty());

    // Without Escape a drag ends once the button is up after the frame.
    s->drag.active = true;
    in.mouse_buttons[0] = false;
    frame();
    EXPECT_FALSE(s->drag.active);
}

TEST_F(Store, ModalSwallowsClicksOutsideItAndItsOverlays) {
    struct Case {
        const char* name;
        std::array<float, 2> click;
        bool swallowed;
    };
    for (Case c : {Case{"outside the dialog", {5, 5}, true},
                   {"inside the dialog", {150, 150}, false},
                   {"inside an overlay opened from the dialog", {450, 450}, false}}) {
        SCOPED_TRACE(c.name);
        frame([&] {
            s->modal_rect = {100, 100, 200, 200};
            widget_stamp_overlay_rect(*s, {400, 400, 100, 100});
        });
        in.mouse_pos = c.click;
        // Press and release arrive in one iteration, so letting either of them through is noticed.
        in.mouse_pressed[0] = in.mouse_released[0] = true;
        bool seen = false;
        // This frame stamps neither modal nor overlay: the click is judged by what the previous
        // frame recorded.
        frame([&] { seen = in.pressed(Mouse_Button::Left) || in.released(Mouse_Button::Left); });
        EXPECT_EQ(seen, !c.swallowed);
    }
}

TEST_F(Store, HoverTests) {
    const Widget_ID w = hash_id("w"), other = hash_id("other");
    struct Case {
        const char* name;
        std::function<void(Widget_Store&)> drawn;  // what the last render recorded
        std::array<float, 2> pointer;
        bool want;
    };
    // Covers x 10 to 110 and y 10 to 30; the pointers of the edge cases sit exactly on these
    // limits.
    const Rect r{10, 10, 100, 20};
    auto plain = [=](Widget_Store& st) { widget_record_rect_in(st, w, r, {}, false); };
    auto in_overlay = [=](Widget_Store& st, Rect wr, Rect clip, bool clipped, Rect overlay) {
        // The depth is raised only while the widget is recorded, which marks it as drawn inside an
        // overlay. With the depth at 0, the same overlay would cover the widget and block its
        // hover.
        st.inside_overlay_depth = 1;
        widget_record_rect_in(st, w, wr, clip, clipped);
        st.inside_overlay_depth = 0;
        widget_stamp_overlay_rect(st, overlay);
    };
    const std::vector<Case> cases = {
        {"inside", plain, {50, 20}, true},
        {"left and top edges belong to it", plain, {10, 10}, true},
        {"right edge does not", plain, {110, 20}, false},
        {"bottom edge does not", plain, {50, 30}, false},
        {"another widget holds the pointer",
         [=](Widget_Store& st) {
             plain(st);
             widget_capture_pointer(st, other);
         },
         {50, 20},
         false},
        {"its own capture",
         [=](Widget_Store& st) {
             plain(st);
             widget_capture_pointer(st, w);
         },
         {50, 20},
         true},
        {"inside a clip",
         [=](Widget_Store& st) {
             widget_record_rect_in(st, w, r, {0, 0, 60, 100}, true);
         },
         {50, 20},
         true},
        {"clipped part",
         [=](Widget_Store& st) {
             widget_record_rect_in(st, w, r, {0, 0, 60, 100}, true);
         },
         {70, 20},
         false},
        {"clipped away entirely (empty clip)",
         [=](Widget_Store& st) { widget_record_rect_in(st, w, r, {}, true); },
         {50, 20},
         false},
        {"under a modal",
         [=](Widget_Store& st) {
             plain(st);
             st.modal_rect = {0, 0, 500, 500};
         },
         {50, 20},
         false},
        {"inside an overlay",
         [=](Widget_Store& st) {
             in_overlay(st, r, {}, false, {0, 0, 200, 200});
         },
         {50, 20},
         true},
        {"under an overlay it is not drawn in",
         [=](Widget_Store& st) {
             plain(st);
             widget_stamp_overlay_rect(st, {40, 0, 200, 200});
         },
         {50, 20},
         false},
        {"beside an overlay it is not drawn in",
         [=](Widget_Store& st) {
             plain(st);
             // An overlay blocks only what it covers: it starts at x = 80 and the pointer is at
             // 50, although the widget reaches to 110.
             widget_stamp_overlay_rect(st, {80, 0, 200, 200});
         },
         {50, 20},
         true},
        {"half-scrolled row of an overlay list reacts by its visible part",
         [=](Widget_Store& st) {
             // The row spans y 190 to 210 but the list's clip ends at 200, so the row's visible
             // part is 190 to 200 and the pointer at 195 hits it.
             in_overlay(st, {10, 190, 100, 20}, {10, 50, 100, 150}, true, {10, 50, 100, 150});
         },
         {50, 195},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A store for each case, because a capture or a modal left by one would decide the next.
        // It is not the fixture's, so the loop destroys it itself.
        Widget_Store* fresh = widget_store_init();
        Input pin;
        widget_store_begin_frame(*fresh, pin);  // frame 2: what the render pass of frame 2 records
        c.drawn(*fresh);
        // The second begin turns the recorded rectangles, overlays and modal into those of the
        // last frame, which is what widget_hovered tests against.
        widget_store_begin_frame(*fresh, pin);  // frame 3: the builders test
        pin.mouse_pos = c.pointer;
        EXPECT_EQ(widget_hovered(*fresh, pin, w), c.want);
        widget_store_destroy(fresh);
    }
}
