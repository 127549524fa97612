/*
 * Opens an SDL window and works out its logical size, pixel size and scale. window_open settles
 * the video driver before SDL_Init, and picks an X11 visual, if one is needed, between SDL_Init
 * and the window's creation. Once the handle is stored, window_refresh_metrics reads the sizes
 * from SDL and window_metrics turns them into usable values.
 */
#include "platform.h"

#include <SDL3/SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform_visual_linux.h"

namespace orvel {

namespace {
bool env_empty(const char* name) {
    const char* v = std::getenv(name);
    return !v || !*v;
}
}  // namespace

void window_choose_video_driver() {
    if (!env_empty("WAYLAND_DISPLAY") && env_empty("SDL_VIDEODRIVER") && env_empty("SDL_VIDEO_DRIVER")) {
        // Not overwriting: a set but empty SDL_VIDEODRIVER stays as it is.
        setenv("SDL_VIDEODRIVER", "wayland", 0);
    }
}

// Each side is chosen alone: a size of 800 x 600 with a stored width of 1000 and height 0 opens at
// 1000 x 600.
std::array<int32_t, 2> window_initial_size(std::array<int32_t, 2> size, const Window_Geometry& g) {
    return {g.width > 0 ? g.width : size[0], g.height > 0 ? g.height : size[1]};
}

// Zero asks for the defaults, which include a resizable window; any other value must name that
// flag itself.
uint64_t window_effective_flags(uint64_t flags) {
    if (flags == 0) return SDL_WINDOW_RESIZABLE_FLAG | SDL_WINDOW_HIGH_PIXEL_DENSITY_FLAG | SDL_WINDOW_VULKAN_FLAG;
    return flags | SDL_WINDOW_HIGH_PIXEL_DENSITY_FLAG | SDL_WINDOW_VULKAN_FLAG;
}

// Averages the two axis ratios: 800 x 600 logical at 1200 x 900 pixels gives 1.5. Logical sides
// are at least 1, so the division is never by zero, and a missing pixel side takes the logical
// one. The scale never drops below 1.
Window_Metrics window_metrics(int logical_w, int logical_h, int px_w, int px_h) {
    Window_Metrics m{};
    m.size_logical = {static_cast<uint32_t>(std::max(logical_w, 1)), static_cast<uint32_t>(std::max(logical_h, 1))};
    m.size_px = {px_w < 1 ? m.size_logical[0] : static_cast<uint32_t>(px_w),
                 px_h < 1 ? m.size_logical[1] : static_cast<uint32_t>(px_h)};
    float s = (static_cast<float>(m.size_px[0]) / static_cast<float>(m.size_logical[0]) +
               static_cast<float>(m.size_px[1]) / static_cast<float>(m.size_logical[1])) /
              2.0f;
    m.scale = std::max(s, 1.0f);
    return m;
}

void window_refresh_metrics(Window& w) {
    int lw = 0, lh = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(w.handle, &lw, &lh);
    SDL_GetWindowSizeInPixels(w.handle, &pw, &ph);
    Window_Metrics m = window_metrics(lw, lh, pw, ph);
    w.size_logical = m.size_logical;
    w.size_px = m.size_px;
    w.scale = m.scale;
}

namespace {
// SDL names a driver only once video is initialised, so ask after SDL_Init.
bool driver_is_x11() {
    const char* d = SDL_GetCurrentVideoDriver();
    return d && std::strcmp(d, "x11") == 0;
}
}  // namespace

bool window_open(Window& out, std::string_view title, std::array<int32_t, 2> size, const Window_Geometry& geometry,
                 uint64_t flags) {
    out = Window{};
    window_choose_video_driver();
    // SDL 3 reads its own copy of the environment, taken at its first use: hand it the choice.
    if (const char* driver = std::getenv("SDL_VIDEODRIVER"))
        SDL_SetEnvironmentVariable(SDL_GetEnvironment(), "SDL_VIDEODRIVER", driver, true);
    else
        SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), "SDL_VIDEODRIVER");
    SDL_SetHint("SDL_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR", "0");
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "orvel: SDL.Init failed: %s\n", SDL_GetError());
        return false;
    }
    std::array<int32_t, 2> wh = window_initial_size(size, geometry);
    uint64_t f = window_effective_flags(flags);
    // An X11 window's visual is fixed when it is created, so this cannot wait until later.
    if ((f & SDL_WINDOW_TRANSPARENT_FLAG) && driver_is_x11()) pick_argb_visual_for_x11();
    // A string_view need not end in a zero byte, which SDL expects.
    std::string title_z(title);
    SDL_Window* handle = SDL_CreateWindow(title_z.c_str(), wh[0], wh[1], static_cast<SDL_WindowFlags>(f));
    if (!handle) {
        std::fprintf(stderr, "orvel: SDL.CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    if (driver_is_x11()) {
        SDL_PropertiesID props = SDL_GetWindowProperties(handle);
        auto* dpy = static_cast<Display*>(SDL_GetPointerProperty(props, "SDL.window.x11.display", nullptr));
        auto xwin = static_cast<::Window>(SDL_GetNumberProperty(props, "SDL.window.x11.window", 0));
        if (dpy && xwin) {
            Atom net_wm_name = XInternAtom(dpy, "_NET_WM_NAME", False);
            Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
            XChangeProperty(dpy, xwin, net_wm_name, utf8, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        }
    }
    // Position 0, 0 counts as not given and leaves the placement to the system.
    if (geometry.x != 0 || geometry.y != 0) SDL_SetWindowPosition(handle, geometry.x, geometry.y);
    if (geometry.maximized) SDL_MaximizeWindow(handle);
    out.handle = handle;
    window_refresh_metrics(out);
    out.transparent = (f & SDL_WINDOW_TRANSPARENT_FLAG) != 0;
    return true;
}

}  // namespace orvel
