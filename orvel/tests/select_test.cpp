// The drop-down select over scripted frames: the open list is drawn exactly where it is stamped
// for hit testing, scrolls to the current option, and keeps its clicks from the widgets under it.
#include <gtest/gtest.h>

#include <string>

#include "select.h"
#include "widget_harness.h"

using namespace orvel;
using orvel_test::Msg;
using orvel_test::Widget_Harness;

namespace {

// 61 options in an 860 × 640 window, the field `top` pixels down, a button under the list.
struct Picker {
    Widget_Harness h;
    std::vector<std::string> names;
    // Views into the strings of `names`, which must therefore neither grow nor be destroyed while
    // these are in use.
    std::vector<std::string_view> options;
    // Stays at the initial option: a pick is only recorded as a message, never written back here.
    std::string value;
    float top = 0;
    const Widget_ID id = hash_id("zone");
    int select_msgs = 0, under_msgs = 0;
    std::vector<Msg> sent;

    // Fills `names` completely before taking views, since a reallocation would leave them
    // dangling, then runs one frame so that field() has a laid-out rectangle to return.
    Picker(float top_, size_t current) : top(top_) {
        h.t.fb_size = {860, 640};
        h.t.fb_size_px = {860, 640};
        for (int i = 0; i < 61; ++i) names.push_back("Zone " + std::to_string(i));
        for (const auto& n : names) options.push_back(n);
        value = names[current];
        frame();
    }
    void frame() {
        // Leaves only this frame's messages to be counted below, while `sent` keeps those of the
        // whole test in order.
        h.msgs.clear();
        h.frame([&](Ctx<Msg>& c) {
            // Picking "Zone 7" sends 107, the number after the five-character prefix plus 100, so
            // options use 100 to 160 and cannot be confused with the button's 1.
            View sel = select_simple(c, "zone", value, std::span<const std::string_view>(options),
                                     [](std::string o) { return 100 + std::stoi(o.substr(5)); });
            View under = button(c, "Under", 1, hash_id("under"), {.width = 380});
            return col({View_Spacer{top}, sel, under, View_Spacer{400}});
        });
        for (Msg m : h.msgs) (m == 1 ? under_msgs : select_msgs) += 1;
        sent.insert(sent.end(), h.msgs.begin(), h.msgs.end());
    }
    Rect field() { return h.state(id).last_rect; }
    bool open() { return h.state(id).open; }
    // Press and release each get their own frame, so the widgets see two separate changes of the
    // button.
    void click(float x, float y) {
        h.move(x, y);
        h.press();
        frame();
        h.release();
        frame();
    }
    // A failed ASSERT here returns from this helper only; the calling test carries on.
    void open_list() {
        click(field().x + 10, field().y + 5);
        ASSERT_TRUE(open());
    }
    // Gives the id under which row k's state is looked up. It has to agree with the id the select
    // gives that row, or the tests would read the state of some other widget.
    Widget_ID option_id(size_t k) {
        return (uint64_t(k + 1) * 0x1e3779b97f4a7c15ull ^ (id * 0x94d049bb133111ebull)) | widget_id_top_bit;
    }
    // Expects exactly one overlay stamped for hit testing; with none it records a failure and
    // returns an empty rectangle rather than indexing an empty list.
    Rect stamped() {
        EXPECT_EQ(h.s->overlay_rects.size(), 1u);
        return h.s->overlay_rects.empty() ? Rect{} : h.s->overlay_rects[0];
    }
};

// Exact float comparison, without tolerance: drawing and hit testing must agree to the bit.
bool same(Rect a, Rect b) {
    return a.x == b.x && a.y == b.y && a.w == b.w && a.h == b.h;
}
std::string str(Rect r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" + std::to_string(r.h);
}

bool within(Rect a, Rect o) {
    return a.x >= o.x && a.y >= o.y && a.x + a.w <= o.x + o.w && a.y + a.h <= o.y + o.h;
}

// Cuts the widget's rectangle to its clip. A row at y 100, 30 high, under a clip starting at y 110
// gives y 110 and height 20; one wholly outside gets height 0, which callers take as not shown.
Rect visible(const Widget_State& st) {
    if (!st.clipped) return st.last_rect;
    Rect a = st.last_rect, c = st.clip_rect;
    float x0 = std::max(a.x, c.x), y0 = std::max(a.y, c.y);
    float x1 = std::min(a.x + a.w, c.x + c.w), y1 = std::min(a.y + a.h, c.y + c.h);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

}  // namespace

TEST(Select, OpenListIsDrawnWhereItIsStampedWithTheCurrentOptionCentred) {
    struct Case {
        const char* name;
        float top;
        size_t current;
        bool above;
    };
    // In the 640 px window a field at 600 has at most 40 px beneath it, so its list must open
    // upwards. Options 3 and 59 lie near the ends, where the scroll offset may hit its limit
    // before the row is centred.
    const std::vector<Case> cases = {
        {"field at the top, option near the start", 0, 3, false},
        {"field at the top, option in the middle", 0, 30, false},
        {"field in the middle, option near the end", 300, 59, false},
        {"field at the bottom", 600, 30, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picker p(c.top, c.current);
        p.open_list();
        p.frame();  // the scroll area has its sizes now
        const Rect list = p.stamped();
        ASSERT_EQ(p.h.t.overlays.size(), 1u);
        // The overlay entry holds what is drawn and `list` what is hit tested, so comparing the
        // two catches a click landing on a different row from the one seen.
        const Overlay_Entry& e = p.h.t.overlays[0];
        Rect drawn{e.origin[0], e.origin[1], e.size[0], e.size[1]};
        EXPECT_TRUE(same(drawn, list)) << "drawn " << str(drawn) << " stamped " << str(list);
        EXPECT_LE(list.y + list.h, 640);
        EXPECT_GE(list.y, 0);
        EXPECT_EQ(list.y < p.field().y, c.above);
        const Widget_State sc = p.h.state(select_scroll_id(p.id));
        // The scroll viewport is the list inset by 5 px on each side, hence 10 less in width and
        // height.
        EXPECT_TRUE(same(sc.last_rect, {list.x + 5, list.y + 5, list.w - 10, list.h - 10}))
            << "viewport " << str(sc.last_rect) << " in " << str(list);
        const float row = p.h.state(p.option_id(0)).last_rect.h;
        // Rows are equally high and stacked without gaps or padding.
        EXPECT_EQ(sc.content_h, 61 * row);
        size_t shown = 0;
        // Rows scrolled out of view are skipped; the visible part of the others must not spill
        // over the viewport.
        for (size_t k = 0; k < 61; ++k) {
            Rect v = visible(p.h.state(p.option_id(k)));
            if (v.h <= 0) continue;
            shown += 1;
            EXPECT_TRUE(within(v, sc.last_rect)) << "row " << k;
        }
        EXPECT_GT(shown, 5u);
        const Rect cur = p.h.state(p.option_id(c.current)).last_rect;
        float max = sc.content_h - sc.last_rect.h;
        // Centring is demanded only when the offset is more than half a pixel from both 0 and the
        // maximum. At a limit the list cannot scroll further, so the current row need only be
        // fully in view.
        if (sc.scroll_y > 0.5f && sc.scroll_y < max - 0.5f)
            EXPECT_NEAR(cur.y + cur.h / 2, sc.last_rect.y + sc.last_rect.h / 2, 0.5f) << "centred";
        else
            EXPECT_TRUE(within(cur, sc.last_rect)) << "at an end and in view";
    }
}

TEST(Select, WithoutARendererTheListGoesBelowTheField) {
    Theme th;
    th.space_sm = 8;
    th.font_size_md = 14;
    Frame_Ctx c;
    c.theme = &th;
    // The field ends at 20 + 30 = 50 and the list starts 4 px lower, at 54. Three 30 px rows plus
    // 5 px of inset at top and bottom make it 100 high.
    Select_Geometry g = select_geometry(c, {10, 20, 200, 30}, 3, nullptr);
    EXPECT_TRUE(same(g.list, {10, 54, 200, 3 * 30 + 10})) << str(g.list);
    EXPECT_TRUE(g.fits);
    // A field of zero width and no options still gives a list 380 px wide.
    EXPECT_EQ(select_geometry(c, {0, 0, 0, 0}, 0, nullptr).list.w, 380);
}

TEST(Select, ClickingAnOptionSendsItsMessageOnceClosesAndKeepsTheClickFromTheWidgetUnder) {
    Picker p(0, 5);
    p.open_list();
    p.frame();
    // The "Under" button lies beneath the list: click the option over it.
    const Rect under = p.h.state(hash_id("under")).last_rect;
    size_t k = 0;
    Rect o;
    // Finds a row whose click point, 4 px below its visible top, also falls on the button. Using
    // the visible part passes over rows scrolled away; if none fits, k ends at 61 and the
    // assertion stops the test.
    for (; k < 61; ++k) {
        o = visible(p.h.state(p.option_id(k)));
        if (o.h > 0 && o.y + 4 >= under.y && o.y + 4 < under.y + under.h) break;
    }
    ASSERT_LT(k, 61u);
    p.click(o.x + 20, o.y + 4);
    // Comparing the whole history shows that the option's message came once and that the button's
    // 1 never did.
    EXPECT_EQ(p.sent, (std::vector<Msg>{int(100 + k)}));
    EXPECT_FALSE(p.open());
    EXPECT_EQ(p.h.s->focused_id, p.id);
}

TEST(Select, KeysOpenAndCloseIt) {
    Picker p(0, 5);
    p.h.s->focused_id = p.id;
    p.h.key(Key::Enter);
    p.frame();
    EXPECT_TRUE(p.open());
    for (int i = 0; i < 20; ++i) {  // held: repeats only
        p.h.key(Key::Enter, true);
        p.frame();
    }
    EXPECT_TRUE(p.open()) << "a held Enter toggles once";
    p.h.key(Key::Escape);
    p.frame();
    EXPECT_FALSE(p.open());
    // Opening with Enter and closing with Escape picks nothing.
    EXPECT_EQ(p.select_msgs, 0);
    p.h.key(Key::Space);
    p.frame();
    EXPECT_TRUE(p.open());
    p.h.key(Key::Space);
    p.frame();
    EXPECT_FALSE(p.open());
}

// Tab walks into the open list; from any option Enter or Space chooses and Escape leaves, and
// either way the list closes with the focus back on the field. Arrow keys do nothing.
TEST(Select, ByKeyboardAChoiceOrEscapeClosesTheListAndRefocusesTheField) {
    struct Case {
        const char* name;
        int tabs;  // into the list: 1 is the first option
        Key key;
        int want_msg;  // 0: none
        bool open_after;
        bool field_focused_after;
    };
    const Case cases[] = {
        {"enter on the first option", 1, Key::Enter, 100, false, true},
        {"space on the third option", 3, Key::Space, 102, false, true},
        {"escape on the second option", 2, Key::Escape, 0, false, true},
        {"escape on the field", 0, Key::Escape, 0, false, true},
        {"down on an option", 2, Key::Down, 0, true, false},
        {"up on the field", 0, Key::Up, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picker p(0, 5);
        p.h.s->focused_id = p.id;
        p.h.key(Key::Enter);
        p.frame();
        ASSERT_TRUE(p.open());
        p.frame();  // the options are focusable from here on
        for (int i = 0; i < c.tabs; ++i) {
            p.h.key(Key::Tab);
            p.frame();
        }
        if (c.tabs > 0) {
            ASSERT_EQ(p.h.s->focused_id, p.option_id(size_t(c.tabs - 1)));
        }
        p.sent.clear();
        p.h.key(c.key);
        p.frame();
        p.frame();
        EXPECT_EQ(p.sent, c.want_msg ? std::vector<Msg>{c.want_msg} : std::vector<Msg>{});
        EXPECT_EQ(p.open(), c.open_after);
        EXPECT_EQ(p.h.s->focused_id == p.id, c.field_focused_after);
        EXPECT_EQ(p.under_msgs, 0);
    }
}

TEST(Select, WheelAndThumbScrollTheListWithoutClosingIt) {
    Picker p(0, 0);
    p.open_list();
    p.frame();
    const Widget_ID sid = select_scroll_id(p.id);
    Rect vp = p.h.state(sid).last_rect;
    EXPECT_EQ(p.h.state(sid).scroll_y, 0);
    p.h.move(vp.x + 50, vp.y + 50);
    p.h.in.scroll[1] = -2;
    p.frame();
    p.frame();
    // Two wheel steps down move the content 80 px, 40 for each.
    EXPECT_EQ(p.h.state(sid).scroll_y, 80);
    // The thumb sits at the right edge, its top about 30 px down at this offset: drag it down
    // and release inside the list.
    float tx = vp.x + vp.w - 4, ty = vp.y + 80;
    p.h.move(tx, ty);
    p.frame();
    // Press, move and release are fed in separate frames, so the select sees a drag in progress.
    // Letting go over a row must neither pick it nor close the list.
    p.h.press();
    p.frame();
    p.h.move(tx, ty + 100);
    p.frame();
    p.h.release();
    p.frame();
    p.frame();
    EXPECT_GT(p.h.state(sid).scroll_y, 80);
    EXPECT_TRUE(p.open());
    EXPECT_EQ(p.select_msgs, 0);
    // A press outside closes it.
    p.click(850, 630);
    EXPECT_FALSE(p.open());
}

TEST(Select, OpeningAnimatesOverTheMonotonicClockAndAsksForFrames) {
    Picker p(0, 0);
    p.open_list();
    // A nonzero deadline means another frame has been requested, without which the animation would
    // stall when no input arrives.
    EXPECT_NE(p.h.s->next_frame_deadline_ns, 0);
    EXPECT_LT(p.h.state(p.id).anim_t, 1);
    // Real time has to pass because the animation follows the clock, not the frame count. Each
    // turn sleeps 10 ms, allowing about 400 ms in all, and the loop ends early once anim_t reaches
    // 1.
    for (int i = 0; i < 40 && p.h.state(p.id).anim_t < 1; ++i) {
        struct timespec ts {
            0, 10000000
        };
        nanosleep(&ts, nullptr);
        p.frame();
    }
    EXPECT_EQ(p.h.state(p.id).anim_t, 1);
}
