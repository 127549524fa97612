// The drag icon drawn off screen on a real device (lavapipe under the validation layers, any report
// fails) and read back: its size, transparent clear, colours in ARGB8888's byte order, and the
// window's next frame unharmed by the borrowed draw state.
#include <gtest/gtest.h>

#include <cmath>

#include "frame.h"
#include "gpu_window.h"
#include "layout.h"
#include "offscreen.h"
#include "view_builders.h"
#include "widget.h"

namespace orvel {
namespace {

int srgb_byte(float linear) {
    float s = linear <= 0.0031308f ? linear * 12.92f : 1.055f * std::pow(linear, 1 / 2.4f) - 0.055f;
    return int(std::lround(s * 255));
}

class Offscreen_Window : public orvel_test::Gpu_Window_Test {
  protected:
    void SetUp() override {
        Gpu_Window_Test::SetUp();
        r.widget_hooks = widget_store_hooks();
        open({200, 120});
    }
    void TearDown() override {
        frame_memory_reset();
        Gpu_Window_Test::TearDown();
    }
    // B, G, R, A of the icon's pixel (x, y).
    static std::array<int, 4> at(const Active_Drag& d, int x, int y) {
        const uint8_t* p = &d.icon_px[(size_t(y) * d.icon_w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

TEST_F(Offscreen_Window, IconIsTheVisualOnTransparencyInArgbOrder) {
    Widget_Store& store = *r.targets[0]->widgets;
    // 10 px of padding round a 30 x 20 orange block: measured 50 x 40.
    const Color orange{1, 0.25f, 0, 1};
    View visual = col({View(View_Rect{{30, 20}, orange, 0})}, Stack_Opts{.padding = 10});
    ASSERT_TRUE(frame(win, [&](Renderer& rr) {
        render_view(rr, View(View_Rect{{200, 120}, {0, 0, 1, 1}, 0}), {0, 0}, {200, 120});
    }));
    store.drag.active = true;
    store.drag.visual = &visual;
    store.drag.visual_valid = true;
    store.drag.need_icon = true;
    offscreen_drag_icon(r, store);
    EXPECT_FALSE(store.drag.need_icon);
    ASSERT_EQ(store.drag.icon_w, 50);
    ASSERT_EQ(store.drag.icon_h, 40);
    ASSERT_EQ(store.drag.icon_px.size(), 50u * 40 * 4);
    EXPECT_EQ(at(store.drag, 2, 2), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(store.drag, 47, 37), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(at(store.drag, 25, 20), (std::array<int, 4>{0, srgb_byte(0.25f), 255, 255}));

    // The next frame draws the whole window again, at its own size.
    ASSERT_TRUE(frame(win, [&](Renderer& rr) {
        render_view(rr, View(View_Rect{{200, 120}, {0, 1, 0, 1}, 0}), {0, 0}, {200, 120});
    }));
    ASSERT_TRUE(frame(win, [&](Renderer& rr) {
        render_view(rr, View(View_Rect{{200, 120}, {0, 1, 0, 1}, 0}), {0, 0}, {200, 120});
    }));
    orvel_test::Image shot = screenshot(win, "offscreen_after_icon");
    for (auto [x, y] : {std::pair{1, 1}, std::pair{198, 118}, std::pair{100, 60}}) {
        const uint8_t* p = shot.at(x, y);
        EXPECT_EQ((std::array<int, 3>{p[0], p[1], p[2]}), (std::array<int, 3>{0, 255, 0})) << x << ", " << y;
    }
}

TEST_F(Offscreen_Window, NoIconUnlessWantedAndStillInTheWindow) {
    Widget_Store& store = *r.targets[0]->widgets;
    View visual = View(View_Rect{{400, 50}, {1, 0, 0, 1}, 0});
    ASSERT_TRUE(frame(win, [&](Renderer&) {}));
    struct Case {
        const char* name;
        bool promoted, visual_valid, need_icon;
        int want_w;
    } cases[] = {
        {"wanted, clamped to 320", false, true, true, 320},
        {"promoted", true, true, true, 0},
        {"no visual this frame", false, false, true, 0},
        {"not asked for", false, true, false, 0},
    };
    for (const Case& c : cases) {
        store.drag = Active_Drag{};
        store.drag.active = true;
        store.drag.visual = &visual;
        store.drag.promoted = c.promoted;
        store.drag.visual_valid = c.visual_valid;
        store.drag.need_icon = c.need_icon;
        offscreen_drag_icon(r, store);
        EXPECT_FALSE(store.drag.need_icon) << c.name;
        EXPECT_EQ(store.drag.icon_w, c.want_w) << c.name;
        if (c.want_w) {
            EXPECT_EQ(store.drag.icon_h, 50) << c.name;
            EXPECT_EQ(at(store.drag, 319, 49), (std::array<int, 4>{0, 0, 255, 255})) << c.name;
        }
    }
}

}  // namespace
}  // namespace orvel
