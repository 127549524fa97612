#include "gpu_window.h"

#include <SDL3/SDL.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

using namespace orvel;

namespace orvel_test {

std::vector<std::string> g_validation;

// The Vulkan loader unloads the driver and the layer when the instance goes, and SDL unloads the
// loader and libdbus: pinned here, what they leak at exit is reported under their own names (lsan.supp)
// instead of as unknown code.
namespace {
const bool g_libraries_pinned = [] {
    for (const char* lib : {"libvulkan.so.1", "libvulkan_lvp.so", "libVkLayer_khronos_validation.so", "libdbus-1.so.3"})
        dlopen(lib, RTLD_NOW | RTLD_NODELETE);
    return true;
}();

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* d, void*) {
    std::string line = (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) ? "error: " : "warning: ";
    line += d && d->pMessage ? d->pMessage : "(no text)";
    std::fprintf(stderr, "validation %s\n", line.c_str());
    g_validation.push_back(line);
    return VK_FALSE;
}

}  // namespace

void Gpu_Window_Test::SetUp() {
    // A frame that waits forever on a fence must end the test, not hang it; SDL would otherwise
    // turn the termination signal into a quit event.
    alarm(120);
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    g_validation.clear();
    ASSERT_TRUE(xvfb.start()) << "Xvfb did not start";
    unsetenv("WAYLAND_DISPLAY");
    setenv("SDL_VIDEODRIVER", "x11", 1);
    debug.callback = on_validation;
    debug.synchronization_validation = true;
}

void Gpu_Window_Test::TearDown() {
    if (renderer_up || r.instance) renderer_destroy(r);
    if (win.handle) SDL_DestroyWindow(win.handle);
    win.handle = nullptr;
    SDL_Quit();
    xvfb.stop();
    EXPECT_TRUE(g_validation.empty()) << g_validation.size() << " validation messages, first: " << g_validation[0];
    unsetenv("SDL_VIDEODRIVER");
    alarm(0);
}

void Gpu_Window_Test::open(std::array<int32_t, 2> size) {
    ASSERT_TRUE(window_open(win, "orvel ✓ test", size, Window_Geometry{}, 0));
    ASSERT_TRUE(renderer_init(r, win, true, &debug));
    renderer_up = true;
}

void Gpu_Window_Test::pump(std::vector<Window*> windows) {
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
    targets_rebuild_resized(r);
    for (Window* w : windows) w->resized = false;
}

bool Gpu_Window_Test::frame(Window& w, const std::function<void(Renderer&)>& draw) {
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
