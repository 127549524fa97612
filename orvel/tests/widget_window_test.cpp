// Widgets in a real window: a private Xvfb, lavapipe with the validation layers (any report fails
// the test), real input sent through XTEST with xdotool, and a gallery of every leaf read back by
// its pixels. A small loop stands in for the run loop: events, the store's frame work, the view,
// the render pass, the frame, the messages.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app.h"
#include "frame.h"
#include "gpu_window.h"
#include "layout.h"
#include "platform_events.h"
#include "select.h"
#include "text_input.h"
#include "text_window.h"
#include "view_builders.h"
#include "widget.h"

namespace orvel {
namespace {

int srgb_byte(float linear) {
    float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return int(std::lround(s * 255));
}

using Msg = std::string;

class Widget_Window : public orvel_test::Gpu_Window_Test {
  protected:
    void SetUp() override {
        Gpu_Window_Test::SetUp();
        r.widget_hooks = widget_store_hooks();
        open(window_size());
        theme_.background = {0.9f, 0.9f, 0.9f, 1};
        theme_.primary = {0, 0, 1, 1};
        theme_.on_primary = {1, 1, 1, 1};
        theme_.panel = {1, 1, 1, 1};
        theme_.foreground = {0, 0, 0, 1};
        theme_.foreground_muted = {0.3f, 0.3f, 0.3f, 1};
        theme_.radius_md = 6;
        theme_.space_md = 12;
        theme_.space_sm = 8;
        theme_.font_size_md = 14;
        labels_ = default_labels();
        xid_ = std::to_string(x11_id(win));
        SDL_SyncWindow(win.handle);
        ASSERT_EQ(xdotool("mousemove --window " + xid_ + " 470 350"), 0);
        ASSERT_EQ(xdotool("windowfocus --sync " + xid_), 0);
    }
    virtual std::array<int32_t, 2> window_size() const { return {480, 360}; }
    void TearDown() override {
        frame_memory_reset();
        Gpu_Window_Test::TearDown();
    }

    int xdotool(const std::string& args) { return orvel_test::run(std::string(ORVEL_XDOTOOL) + " " + args); }

    // One loop iteration: events, the store's frame work, the view, the render pass, the frame,
    // then the messages the builders sent.
    void iterate(const std::function<View(Ctx<Msg>&)>& view) {
        window_reset_iteration(win);
        Window* list[] = {&win};
        window_poll_events(list);
        if (win.resized) targets_rebuild_resized(r);
        Window_Target* t = r.targets[0];
        widget_store_begin_frame(*t->widgets, win.input);
        if (frame_begin(r, win, theme_.background)) {
            Ctx<Msg> ctx = make_ctx(theme_, labels_, win, msgs_, t->widgets, &r, t);
            View v = view(ctx);
            render_window(r, v, {float(win.size_logical[0]), float(win.size_logical[1])});
            frame_end(r);
        }
        widget_store_end_frame(*t->widgets, win.input);
        // The run loop's part: text events only while a field asks for them.
        if (t->widgets->wants_text_input != text_on_) {
            text_on_ = t->widgets->wants_text_input;
            text_on_ ? SDL_StartTextInput(win.handle) : SDL_StopTextInput(win.handle);
        }
        for (Msg& m : msgs_) seen_.push_back(m);
        msgs_.clear();
        frame_memory_reset();
    }
    // Iterations for a while, as the loop would run them.
    void run_for(int ms, const std::function<View(Ctx<Msg>&)>& view) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            iterate(view);
            SDL_Delay(8);
        }
    }
    size_t count(const Msg& m) { return size_t(std::count(seen_.begin(), seen_.end(), m)); }

    Theme theme_;
    Labels labels_;
    std::string xid_;
    std::vector<Msg> msgs_, seen_;
    bool text_on_ = false;
};

// Two pages whose right-hand buttons take the same automatic id, and so the same focus: the
// second page's starts something that must not run by accident.
TEST_F(Widget_Window, HeldEnterChangesThePageOnceAndNeverStarts) {
    int page = 1;
    int repeats_seen = 0;
    auto view = [&](Ctx<Msg>& ctx) {
        if (ctx.input->keys_pressed.contains(Key::Enter) && !ctx.input->keys_pressed_fresh.contains(Key::Enter))
            ++repeats_seen;
        View title = View_Rect{{200, 40}, page == 1 ? Color{0, 1, 0, 1} : Color{1, 0, 0, 1}, 0};
        View b = page == 1 ? button(ctx, "Next", Msg("next")) : button(ctx, "Install Tolvane", Msg("start"));
        return col({title, b}, {.spacing = 20, .padding = 20});
    };
    auto step = [&](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            iterate(view);
            if (count("next") > 0) page = 2;
            SDL_Delay(8);
        }
    };
    step(300);
    ASSERT_EQ(xdotool("key Tab"), 0);
    step(300);
    ASSERT_NE(r.targets[0]->widgets->focused_id, 0u) << "Tab focused the button";
    // In the background, so that the loop runs while the key is held.
    ASSERT_EQ(xdotool("keydown Return sleep 1.5 keyup Return &"), 0);
    step(2200);
    EXPECT_EQ(count("next"), 1u);
    EXPECT_EQ(count("start"), 0u);
    EXPECT_EQ(page, 2);
    EXPECT_GT(repeats_seen, 3) << "the key did repeat while held";
    // A fresh press on the second page does start.
    ASSERT_EQ(xdotool("key Return"), 0);
    step(300);
    EXPECT_EQ(count("start"), 1u);
}

TEST_F(Widget_Window, ClicksAndTheWheelReachAScrollArea) {
    const Widget_ID area = hash_id("area");
    auto view = [&](Ctx<Msg>& ctx) {
        std::vector<View> rows;
        for (int i = 0; i < 12; ++i)
            rows.push_back(button(ctx, "Row " + std::to_string(i), "row" + std::to_string(i), 0, {.width = 200}));
        View content = col(rows, {.spacing = 10, .padding = 10});
        return col({scroll(ctx, {300, 200}, content, area)}, {.padding = 20});
    };
    run_for(300, view);
    Widget_Store& s = *r.targets[0]->widgets;
    ASSERT_GT(s.states[area].content_h, 200);
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " 100 125"), 0);
    run_for(200, view);
    ASSERT_EQ(xdotool("click 5"), 0);  // one wheel step down
    run_for(300, view);
    EXPECT_EQ(s.states[area].scroll_y, 40);
    // The click lands on whichever row is now under the pointer, as drawn after the scroll.
    ASSERT_EQ(xdotool("click 1"), 0);
    run_for(300, view);
    ASSERT_EQ(seen_.size(), 1u);
    // Row 2 was at 110..140 before the scroll; 40 pixels on, row 3 is.
    EXPECT_EQ(seen_[0], "row3");
    Widget_ID hit = 0;
    for (auto& [id, st] : s.states)
        if (st.kind == Widget_Kind::Button && rect_contains(st.last_rect, {100, 125}) &&
            rect_contains(st.clip_rect, {100, 125}))
            hit = id;
    EXPECT_NE(hit, 0u);
    EXPECT_EQ(s.focused_id, hit);
}

// Every leaf on one page; checked at points inside plain fills, and kept as a picture.
TEST_F(Widget_Window, Gallery) {
    const Color green{0, 1, 0, 1}, red{1, 0, 0, 1}, white{1, 1, 1, 1}, black{0, 0, 0, 1};
    auto view = [&](Ctx<Msg>& ctx) {
        View_Checkbox on;
        on.checked = true;
        on.label = "Encrypt";
        on.box_size = 20;
        on.gap = 8;
        on.font_size = 14;
        on.color_fill = theme_.primary;
        on.color_check = white;
        on.color_fg = black;
        View_Checkbox off = on;
        off.checked = false;
        off.label = "Off";
        off.color_box = white;
        off.color_border = black;
        View_Radio radio;
        radio.selected = true;
        radio.box_size = 20;
        radio.gap = 8;
        radio.font_size = 14;
        radio.label = "ext4";
        radio.color_bg = white;
        radio.color_dot = theme_.primary;
        radio.color_fg = black;
        View_Toggle toggle;
        toggle.on = true;
        toggle.track_w = 44;
        toggle.track_h = 24;
        toggle.knob_pad = 3;
        toggle.color_on = green;
        toggle.color_knob = white;
        View_Slider slider;
        slider.value = 0.5f;
        slider.max_value = 1;
        slider.width = 160;
        slider.height = 24;
        slider.track_h = 6;
        slider.thumb_r = 9;
        slider.color_track = white;
        slider.color_fill = theme_.primary;
        slider.color_thumb = white;
        View_Progress progress;
        progress.value = 0.5f;
        progress.width = 160;
        progress.height = 10;
        progress.radius = 5;
        progress.color_bg = white;
        progress.color_fill = red;
        View_Select select;
        select.placeholder = "Select…";
        select.width = 160;
        select.padding = {10, 8};
        select.font_size = 14;
        select.color_bg = white;
        select.color_border = black;
        select.color_placeholder = theme_.foreground_muted;
        select.color_caret = black;
        View_Text_Input input;
        input.placeholder = "Computer name";
        input.width = 200;
        input.height = 38;
        input.padding = {10, 8};
        input.font_size = 14;
        input.color_bg = white;
        input.color_border = black;
        input.color_placeholder = theme_.foreground_muted;
        View_Image missing;
        missing.path = "/nonexistent/branding-logo.png";
        missing.size = {60, 40};
        View_Link link;
        link.label = "Release notes";
        link.font_size = 14;
        link.color = theme_.primary;
        link.underline = true;
        View_Text text;
        text.str = "Install Tolvane OS";
        text.size = 18;
        text.color = black;
        View_Stack page = {};
        View left = col({text, button(ctx, "Next", Msg("next")), View(on), View(off), View(radio), View(toggle)},
                        {.spacing = 12});
        View right = col({View(slider), View(progress), View(select), View(input), View(missing), View(link),
                          spinner(ctx, 30, {}, 900)},
                         {.spacing = 12});
        (void)page;
        return row({left, right}, {.spacing = 40, .padding = 20});
    };
    // Focus the button with Tab so that its ring shows.
    run_for(200, view);
    ASSERT_EQ(xdotool("key Tab"), 0);
    run_for(300, view);
    orvel_test::Image img = screenshot(win, "widget-gallery");
    ASSERT_GT(img.width, 0);

    Widget_Store& s = *r.targets[0]->widgets;
    auto rect_of = [&](Widget_Kind kind) {
        for (auto& [id, st] : s.states)
            if (st.kind == kind) return st.last_rect;
        return Rect{};
    };
    struct Point {
        const char* what;
        int x, y;
        Color want;
    };
    Rect b = rect_of(Widget_Kind::Button);
    ASSERT_GT(b.w, 0);
    std::vector<Point> points = {
        {"focused button's fill inside its ring", int(b.x + 5), int(b.y + b.h / 2), theme_.primary},
        {"focused button's ring (on_primary)", int(b.x + b.w / 2), int(b.y + 1), theme_.on_primary},
        {"page background", 470, 350, theme_.background},
    };
    for (const Point& p : points) {
        const uint8_t* px = img.at(p.x, p.y);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(px[c], srgb_byte(p.want[c]), 2) << p.what << " at (" << p.x << ", " << p.y << ") channel " << c;
    }
    // The missing image is magenta, the progress fill red and the toggle's track green.
    auto find = [&](int red_, int green_, int blue_) {
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* px = img.at(x, y);
                if (std::abs(px[0] - red_) < 3 && std::abs(px[1] - green_) < 3 && std::abs(px[2] - blue_) < 3)
                    return true;
            }
        return false;
    };
    EXPECT_TRUE(find(255, 0, 255)) << "magenta placeholder";
    EXPECT_TRUE(find(255, 0, 0)) << "progress fill";
    EXPECT_TRUE(find(0, 255, 0)) << "toggle track";
}

// Two fields on one page, typed into, drag-selected past the end and copied through the real
// clipboard of the X server.
TEST_F(Widget_Window, TypeDragSelectCopyAndPasteBetweenFields) {
    std::string a, b;
    auto view = [&](Ctx<Msg>& ctx) {
        View fa = _text_input_impl(ctx, "a", a, [](std::string t) { return "a=" + t; });
        View fb = _text_input_impl(ctx, "b", b, [](std::string t) { return "b=" + t; });
        return col({fa, fb}, {.spacing = 20, .padding = 20, .width = 300, .cross_align = Cross_Align::Stretch});
    };
    auto keep = [&]() {
        for (const Msg& m : seen_) (m[0] == 'a' ? a : b) = m.substr(2);
    };
    auto step = [&](int ms) {
        run_for(ms, view);
        keep();
    };
    step(300);
    Widget_Store& s = *r.targets[0]->widgets;
    Rect ra = s.states[hash_id("a")].last_rect, rb = s.states[hash_id("b")].last_rect;
    ASSERT_GT(ra.w, 0);
    auto at = [&](float x, float y) { return std::to_string(int(x)) + " " + std::to_string(int(y)); };
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(ra.x + 20, ra.y + ra.h / 2) + " click 1"), 0);
    step(200);
    ASSERT_EQ(xdotool("type --delay 30 hello"), 0);
    step(400);
    EXPECT_EQ(a, "hello");
    // From the very start of the text to past the window's right edge of the field.
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(ra.x + 2, ra.y + ra.h / 2) + " mousedown 1"), 0);
    step(150);
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(470, ra.y + ra.h / 2)), 0);
    step(150);
    ASSERT_EQ(xdotool("mouseup 1"), 0);
    step(150);
    EXPECT_EQ(s.states[hash_id("a")].selection_anchor, 0);
    EXPECT_EQ(s.states[hash_id("a")].cursor_pos, 5);
    // Ctrl held across iterations, as a hand holds it.
    auto ctrl = [&](const char* letter) {
        ASSERT_EQ(xdotool("keydown ctrl"), 0);
        step(100);
        ASSERT_EQ(xdotool(std::string("key ") + letter), 0);
        step(100);
        ASSERT_EQ(xdotool("keyup ctrl"), 0);
        step(100);
    };
    ctrl("c");
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(rb.x + 20, rb.y + rb.h / 2) + " click 1"), 0);
    step(200);
    ctrl("v");
    EXPECT_EQ(b, "hello");
    EXPECT_EQ(a, "hello");
}

// Typed past its width, a field shows its end where the caret is; Home brings its start back.
// Tesseract reads the field as drawn.
TEST_F(Widget_Window, ATextWiderThanItsFieldShowsWhereTheCaretIs) {
    theme_.background = theme_.panel = {0, 0, 0, 1};
    theme_.foreground = {1, 1, 1, 1};
    theme_.border = {0.4f, 0.4f, 0.4f, 1};
    std::string a;
    auto view = [&](Ctx<Msg>& ctx) {
        View f = _text_input_impl(ctx, "a", a, [](std::string t) { return t; });
        return col({col({f}, {.width = 240, .cross_align = Cross_Align::Stretch})}, {.padding = 20});
    };
    // The application keeps each iteration's text before the next, as the run loop has it.
    auto step = [&](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            iterate(view);
            if (!seen_.empty()) a = seen_.back();
            seen_.clear();
            SDL_Delay(8);
        }
    };
    step(300);
    const Rect ra = r.targets[0]->widgets->states[hash_id("a")].last_rect;
    ASSERT_GT(ra.w, 0);
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + std::to_string(int(ra.x + 20)) + " " +
                      std::to_string(int(ra.y + ra.h / 2)) + " click 1"),
              0);
    step(200);
    const std::string typed = "alpha bravo charlie delta echo foxtrot golf hotel india juliet";
    ASSERT_EQ(xdotool("type --delay 15 '" + typed + "'"), 0);
    for (int i = 0; i < 40 && a != typed; ++i) step(100);
    ASSERT_EQ(a, typed);
    const std::string dir = orvel_test::scratch_dir("field-scroll");
    auto read_field = [&](const std::string& name) {
        screenshot(win, "field-scroll/" + name);
        return orvel_test::ocr_line(dir + "/" + name + ".png", int(win.size_logical[0]), int(ra.y), int(ra.h),
                                    dir + "/" + name + "-line");
    };
    const std::string end = read_field("end");
    EXPECT_NE(end.find("india"), std::string::npos) << end;
    EXPECT_EQ(end.find("alpha"), std::string::npos) << end;
    ASSERT_EQ(xdotool("key Home"), 0);
    step(300);
    const std::string start = read_field("start");
    EXPECT_NE(start.find("bravo charlie"), std::string::npos) << start;
    EXPECT_EQ(start.find("juliet"), std::string::npos) << start;
}

// Each shortcut sent as xdotool sends it: the whole chord, modifier press to modifier release,
// arrives within one iteration, which ends with no modifier held.
TEST_F(Widget_Window, ChordsWithinOneIterationKeepTheirModifiers) {
    std::map<char, std::string> text;
    auto view = [&](Ctx<Msg>& ctx) {
        std::vector<View> fields;
        for (char f : {'a', 'b', 'c'}) {
            fields.push_back(_text_input_impl(ctx, std::string(1, f), text[f],
                                              [f](std::string t) { return std::string(1, f) + "=" + t; }));
        }
        return col(fields, {.spacing = 20, .padding = 20, .width = 300, .cross_align = Cross_Align::Stretch});
    };
    // The application takes each iteration's messages before the next, as the run loop has it.
    auto step = [&](int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            iterate(view);
            for (const Msg& m : seen_) text[m[0]] = m.substr(2);
            seen_.clear();
            SDL_Delay(8);
        }
    };
    step(300);
    Widget_Store& s = *r.targets[0]->widgets;
    const Rect ra = s.states[hash_id("a")].last_rect;
    ASSERT_GT(ra.w, 0);
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + std::to_string(int(ra.x + 20)) + " " +
                      std::to_string(int(ra.y + ra.h / 2)) + " click 1"),
              0);
    step(200);
    ASSERT_EQ(xdotool("type --delay 30 hello"), 0);
    step(300);
    ASSERT_EQ(text['a'], "hello");

    struct Step {
        const char* keys;  // one xdotool call, read by the next iterations
        char focused;
        std::map<char, std::string> want;
    };
    const Step steps[] = {
        {"ctrl+a ctrl+x", 'a', {{'a', ""}, {'b', ""}, {'c', ""}}},
        {"ctrl+z", 'a', {{'a', "hello"}, {'b', ""}, {'c', ""}}},
        {"shift+Tab", 'c', {{'a', "hello"}, {'b', ""}, {'c', ""}}},  // backwards from the first wraps
        {"ctrl+v", 'c', {{'a', "hello"}, {'b', ""}, {'c', "hello"}}},
        {"space w", 'c', {{'a', "hello"}, {'b', ""}, {'c', "hello w"}}},
        {"ctrl+a ctrl+c", 'c', {{'a', "hello"}, {'b', ""}, {'c', "hello w"}}},
        {"shift+Tab", 'b', {{'a', "hello"}, {'b', ""}, {'c', "hello w"}}},
        {"ctrl+v", 'b', {{'a', "hello"}, {'b', "hello w"}, {'c', "hello w"}}},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.keys);
        ASSERT_EQ(xdotool(std::string("key ") + st.keys), 0);
        step(200);
        EXPECT_EQ(s.focused_id, hash_id(std::string(1, st.focused)));
        for (const auto& [f, want] : st.want) EXPECT_EQ(text[f], want) << "field " << f;
    }
    EXPECT_TRUE(win.input.modifiers.empty());
}

// The 61-option list in an 860 × 640 window, with a button under it.
class Select_Window : public Widget_Window {
  protected:
    std::array<int32_t, 2> window_size() const override { return {860, 640}; }
};

TEST_F(Select_Window, OpenWheelDragClickEscapeAndHeldEnter) {
    theme_.border = {1, 0, 0, 1};
    theme_.panel_raised = {1, 1, 1, 1};
    theme_.primary_soft = {0.8f, 0.8f, 1, 1};
    std::vector<std::string> names;
    for (int i = 0; i < 61; ++i) names.push_back("Zone " + std::to_string(i));
    std::vector<std::string_view> options(names.begin(), names.end());
    std::string value = names[30];
    int toggles = 0;
    bool was_open = false;
    const Widget_ID id = hash_id("zone");
    auto view = [&](Ctx<Msg>& ctx) {
        View sel = select_simple(ctx, "zone", value, std::span<const std::string_view>(options),
                                 [](std::string o) { return "pick " + o; });
        View under = button(ctx, "Under", Msg("under"), hash_id("under"), {.width = 380});
        bool open = ctx.widgets->states[id].open;
        if (open != was_open) ++toggles;
        was_open = open;
        return col({sel, under}, {.padding = 40});
    };
    run_for(300, view);
    Widget_Store& s = *r.targets[0]->widgets;
    Rect f = s.states[id].last_rect;
    ASSERT_GT(f.w, 0);
    auto at = [&](float x, float y) { return std::to_string(int(x)) + " " + std::to_string(int(y)); };
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(f.x + 30, f.y + f.h / 2) + " click 1"), 0);
    run_for(400, view);
    // The list fades in over 120 ms of frame time, and a loaded machine's long gaps don't count.
    for (int i = 0; i < 200 && s.states[id].anim_t < 1; ++i) run_for(20, view);
    ASSERT_TRUE(s.states[id].open);
    ASSERT_GE(s.states[id].anim_t, 1.0f);
    ASSERT_EQ(s.overlay_rects_prev.size(), 1u);
    const Rect list = s.overlay_rects_prev[0];
    orvel_test::Image img = screenshot(win, "select-open");
    ASSERT_GT(img.width, 0);
    // The border's left column is where the list was stamped; the pixel before it is the page.
    auto near = [&](int x, int y, Color c) {
        const uint8_t* px = img.at(x, y);
        for (int k = 0; k < 3; ++k)
            if (std::abs(px[k] - srgb_byte(c[k])) > 2) return false;
        return true;
    };
    int mid = int(list.y + list.h / 2);
    EXPECT_TRUE(near(int(list.x), mid, theme_.border)) << "left border";
    EXPECT_TRUE(near(int(list.x + list.w - 1), mid, theme_.border)) << "right border";
    // Past the panel's shadow.
    EXPECT_TRUE(near(int(list.x) - 30, mid, theme_.background)) << "left of the panel";
    EXPECT_TRUE(near(int(list.x + list.w) + 30, mid, theme_.background)) << "right of the panel";
    EXPECT_TRUE(near(int(list.x + list.w / 2), int(list.y), theme_.border)) << "top border";
    EXPECT_TRUE(near(int(list.x + list.w / 2), int(list.y + list.h - 1), theme_.border)) << "bottom border";

    const Widget_ID sid = select_scroll_id(id);
    Rect vp = s.states[sid].last_rect;
    float y0 = s.states[sid].scroll_y;
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(vp.x + 60, vp.y + 40) + " click 5"), 0);
    run_for(300, view);
    EXPECT_EQ(s.states[sid].scroll_y, y0 + 40) << "one wheel step";
    // The thumb: from its middle, 60 px down.
    float content = s.states[sid].content_h, off = s.states[sid].scroll_y;
    float L = vp.h - 4, T = std::min(L, std::max(16.0f, vp.h / content * L));
    float thumb_mid = vp.y + 2 + (L - T) * off / (content - vp.h) + T / 2;
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(vp.x + vp.w - 4, thumb_mid) + " mousedown 1"), 0);
    run_for(150, view);
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(vp.x + vp.w - 4, thumb_mid + 60)), 0);
    run_for(150, view);
    ASSERT_EQ(xdotool("mouseup 1"), 0);
    run_for(200, view);
    EXPECT_GT(s.states[sid].scroll_y, off + 40) << "dragged";
    EXPECT_TRUE(s.states[id].open) << "a release on the scroll bar keeps the list";
    EXPECT_TRUE(seen_.empty());

    // The option over the "Under" button, which must not see the click.
    const Rect ur = s.states[hash_id("under")].last_rect;
    std::array<float, 2> pt{ur.x + 40, ur.y + ur.h / 2};
    ASSERT_TRUE(rect_contains(vp, pt));
    Widget_ID hit = 0;
    for (auto& [wid, st] : s.states)
        if (st.kind == Widget_Kind::Button && wid != hash_id("under") && rect_contains(st.last_rect, pt)) hit = wid;
    ASSERT_NE(hit, 0u);
    ASSERT_EQ(xdotool("mousemove --window " + xid_ + " " + at(pt[0], pt[1])), 0);
    run_for(150, view);  // the pointer leaves the scroll bar, which lets go of it
    ASSERT_EQ(xdotool("click 1"), 0);
    run_for(300, view);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].rfind("pick Zone ", 0), 0u);
    EXPECT_FALSE(s.states[id].open);
    EXPECT_EQ(s.focused_id, id);

    // Keys: Enter opens, Escape closes; Enter held for 1.5 s toggles once.
    seen_.clear();
    ASSERT_EQ(xdotool("key Return"), 0);
    run_for(300, view);
    EXPECT_TRUE(s.states[id].open);
    ASSERT_EQ(xdotool("key Escape"), 0);
    run_for(300, view);
    EXPECT_FALSE(s.states[id].open);
    toggles = 0;
    ASSERT_EQ(xdotool("keydown Return sleep 1.5 keyup Return &"), 0);
    run_for(2200, view);
    EXPECT_EQ(toggles, 1);
    EXPECT_TRUE(s.states[id].open);
    EXPECT_TRUE(seen_.empty());
}

}  // namespace
}  // namespace orvel
