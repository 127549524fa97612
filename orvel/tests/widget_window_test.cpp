// Widgets in a real window: a private Xvfb, lavapipe with the validation layers (any report fails
// the test), real input sent through XTEST with xdotool, and a gallery of every leaf read back by
// its pixels. A small loop stands in for the run loop: events, the store's frame work, the view,
// the render pass, the frame, the messages.
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app.h"
#include "frame.h"
#include "layout.h"
#include "platform_events.h"
#include "renderer.h"
#include "renderer_debug.h"
#include "view_builders.h"
#include "widget.h"
#include "xvfb.h"

namespace orvel {
namespace {

std::vector<std::string> g_validation;

// Pinned so that what these libraries leak at exit carries their names (see lsan.supp).
const bool g_libraries_pinned = [] {
    for (const char* lib : {"libvulkan.so.1", "libvulkan_lvp.so", "libVkLayer_khronos_validation.so", "libdbus-1.so.3"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    return true;
}();

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT, VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* d, void*) {
    std::string line = d && d->pMessage ? d->pMessage : "(no text)";
    std::fprintf(stderr, "validation: %s\n", line.c_str());
    g_validation.push_back(line);
    return VK_FALSE;
}

int srgb_byte(float linear) {
    float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return int(std::lround(s * 255));
}

using Msg = std::string;

class Widget_Window : public ::testing::Test {
  protected:
    void SetUp() override {
        alarm(150);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        g_validation.clear();
        ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start";
        unsetenv("WAYLAND_DISPLAY");
        setenv("SDL_VIDEODRIVER", "x11", 1);
        debug_.callback = on_validation;
        ASSERT_TRUE(window_open(win_, "widgets", {480, 360}, Window_Geometry{}, 0));
        r_.widget_hooks = widget_store_hooks();
        ASSERT_TRUE(renderer_init(r_, win_, true, &debug_));
        up_ = true;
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
        xid_ = std::to_string(SDL_GetNumberProperty(SDL_GetWindowProperties(win_.handle), "SDL.window.x11.window", 0));
        SDL_SyncWindow(win_.handle);
        ASSERT_EQ(xdotool("mousemove --window " + xid_ + " 470 350"), 0);
        ASSERT_EQ(xdotool("windowfocus --sync " + xid_), 0);
    }
    void TearDown() override {
        frame_memory_reset();
        if (up_) renderer_destroy(r_);
        if (win_.handle) SDL_DestroyWindow(win_.handle);
        SDL_Quit();
        xvfb_.stop();
        EXPECT_TRUE(g_validation.empty()) << g_validation.size() << " validation messages";
        unsetenv("SDL_VIDEODRIVER");
        alarm(0);
    }

    int xdotool(const std::string& args) { return orvel_test::run(std::string(ORVEL_XDOTOOL) + " " + args); }

    // One loop iteration: events, the store's frame work, the view, the render pass, the frame,
    // then the messages the builders sent.
    void iterate(const std::function<View(Ctx<Msg>&)>& view) {
        window_reset_iteration(win_);
        Window* list[] = {&win_};
        window_poll_events(list);
        if (win_.resized) targets_rebuild_resized(r_);
        Window_Target* t = r_.targets[0];
        widget_store_begin_frame(*t->widgets, win_.input);
        if (frame_begin(r_, win_, theme_.background)) {
            Ctx<Msg> ctx = make_ctx(theme_, labels_, win_, msgs_, t->widgets, &r_, t);
            View v = view(ctx);
            render_window(r_, v, {float(win_.size_logical[0]), float(win_.size_logical[1])});
            frame_end(r_);
        }
        widget_store_end_frame(*t->widgets, win_.input);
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

    orvel_test::Image screenshot(const std::string& name) {
        vkf.DeviceWaitIdle(r_.device);
        SDL_Delay(100);
        std::string base = std::string(ORVEL_SHOT_DIR) + "/" + name;
        std::string display = " -display :" + std::to_string(xvfb_.display()) + " -window " + xid_;
        orvel_test::Image img;
        EXPECT_EQ(orvel_test::run(std::string(ORVEL_IMPORT) + display + " -depth 8 ppm:" + base + ".ppm"), 0);
        EXPECT_TRUE(orvel_test::read_ppm(base + ".ppm", &img));
        orvel_test::run(std::string(ORVEL_IMPORT) + display + " png:" + base + ".png");
        return img;
    }

    orvel_test::Xvfb xvfb_;
    Window win_;
    Renderer r_;
    Renderer_Debug debug_;
    bool up_ = false;
    Theme theme_;
    Labels labels_;
    std::string xid_;
    std::vector<Msg> msgs_, seen_;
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
    ASSERT_NE(r_.targets[0]->widgets->focused_id, 0u) << "Tab focused the button";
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
    Widget_Store& s = *r_.targets[0]->widgets;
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
    orvel_test::Image img = screenshot("widget-gallery");
    ASSERT_GT(img.width, 0);

    Widget_Store& s = *r_.targets[0]->widgets;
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
    auto find = [&](int r, int g, int bl) {
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const uint8_t* px = img.at(x, y);
                if (std::abs(px[0] - r) < 3 && std::abs(px[1] - g) < 3 && std::abs(px[2] - bl) < 3) return true;
            }
        return false;
    };
    EXPECT_TRUE(find(255, 0, 255)) << "magenta placeholder";
    EXPECT_TRUE(find(255, 0, 0)) << "progress fill";
    EXPECT_TRUE(find(0, 255, 0)) << "toggle track";
}

}  // namespace
}  // namespace orvel
