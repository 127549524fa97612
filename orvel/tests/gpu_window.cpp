/*
 * Gives each test a private X display, and on request a window with a renderer on it. SetUp starts
 * the display and arms the validation callback, which open then passes to the renderer, so pump,
 * frame and screenshot need a successful open first. TearDown counts the validation reports last,
 * so those made while the renderer is destroyed fail the test too.
 */
#include "gpu_window.h"

#include <SDL3/SDL.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace orvel;

namespace orvel_test {

void Gpu_Window_Test::SetUp() {
    // A frame that waits forever on a fence must end the test, not hang it.
    g_validation.clear();
    ASSERT_TRUE(start_x11_session(xvfb, 120)) << "Xvfb did not start";
    debug.callback = on_validation;
    debug.synchronization_validation = true;
}

void Gpu_Window_Test::TearDown() {
    // The instance check also covers a renderer_init that failed partway, when the flag was never
    // set. The renderer goes before its window, and the window before SDL and the X server.
    if (renderer_up || r.instance) renderer_destroy(r);
    if (win.handle) SDL_DestroyWindow(win.handle);
    win.handle = nullptr;
    SDL_Quit();
    end_x11_session(xvfb);
    expect_no_validation();
}

void Gpu_Window_Test::open(std::array<int32_t, 2> size) {
    ASSERT_TRUE(window_open(win, "orvel ✓ test", size, Window_Geometry{}, 0));
    ASSERT_TRUE(renderer_init(r, win, true, &debug));
    renderer_up = true;
}

void Gpu_Window_Test::pump(std::vector<Window*> windows) {
    // The fixture's own window is added here; callers pass only further ones.
    windows.insert(windows.begin(), &win);
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type != SDL_EVENT_WINDOW_RESIZED && e.type != SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED) continue;
        for (Window* w : windows) {
            if (SDL_GetWindowID(w->handle) == e.window.windowID) {
                window_refresh_metrics(*w);
                w->resized = true;
            }
        }
    }
    // Relies on the flags set above, so they are cleared only afterwards.
    targets_rebuild_resized(r);
    for (Window* w : windows) w->resized = false;
}

bool Gpu_Window_Test::frame(Window& w, const std::function<void(Renderer&)>& draw) {
    // On a skipped frame neither `draw` nor frame_end runs.
    if (!frame_begin(r, w, background)) return false;
    draw(r);
    frame_end(r);
    return true;
}

unsigned long Gpu_Window_Test::x11_id(const Window& w) {
    return static_cast<unsigned long>(
        SDL_GetNumberProperty(SDL_GetWindowProperties(w.handle), "SDL.window.x11.window", 0));
}

Image Gpu_Window_Test::screenshot(const Window& w, const std::string& name) {
    vkf.DeviceWaitIdle(r.device);
    SDL_Delay(100);
    std::string base = std::string(ORVEL_SHOT_DIR) + "/" + name;
    std::string cmd = std::string(ORVEL_IMPORT) + " -display :" + std::to_string(xvfb.display()) + " -window " +
                      std::to_string(x11_id(w)) + " -depth 8 ppm:" + base + ".ppm";
    Image img;
    EXPECT_EQ(orvel_test::run(cmd), 0) << cmd;
    EXPECT_TRUE(orvel_test::read_ppm(base + ".ppm", &img));
    orvel_test::run(std::string(ORVEL_IMPORT) + " -display :" + std::to_string(xvfb.display()) + " -window " +
                    std::to_string(x11_id(w)) + " png:" + base + ".png");
    return img;
}

}  // namespace orvel_test
